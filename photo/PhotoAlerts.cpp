/*
 * Builds an alert with a single OK action and presents it, animated, over the given presenter; the
 * action is given no handler.
 */
#include "PhotoAlerts.h"

#include "platform/ui/UIAlertController.h"

void presentAlert(UIViewController& presenter, const QString& title, const QString& message)
{
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, message, UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(QStringLiteral("OK"), UIAlertActionStyleDefault));
    presenter.presentViewController(alert, true);
}
