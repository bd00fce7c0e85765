/*
 * Gives ApplicationQuit a handler that reports through `answer`: true quits, false keeps the job
 * running. The handler returns while the alert is still up, so both buttons capture `answer` by
 * value.
 */
#include "QuitQuestion.h"

#include "platform/hud/ProgressHUD.h"
#include "platform/ui/ApplicationQuit.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace QuitQuestion {

QString text(const QString& job)
{
    return QStringLiteral("%1 is still running. Stop it and quit?").arg(job);
}

void install()
{
    ApplicationQuit::setQuestion([](const QString& job, std::function<void(bool)> answer) {
        UIWindow* window = UIApplication::sharedApplication().keyWindow();
        if (!window || !window->rootViewController()) {
            answer(true); // nowhere to ask
            return;
        }
        // Comes after the window test, so the overlay is not left aside when no alert is shown.
        ProgressHUD::setAside(true);
        auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(text(job), QString(), UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitleStyleHandler(kCancelTitle, UIAlertActionStyleCancel, [answer](UIAlertAction&) {
            // The overlay is restored before the answer is given.
            ProgressHUD::setAside(false);
            answer(false);
        }));
        alert->addAction(UIAlertAction::actionWithTitleStyleHandler(kQuitTitle, UIAlertActionStyleDestructive, [answer](UIAlertAction&) {
            // The overlay stays aside here, as the application is about to quit.
            answer(true);
        }));
        window->rootViewController()->presentViewController(alert, true);
    });
}

} // namespace QuitQuestion
