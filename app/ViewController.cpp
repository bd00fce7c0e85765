/*
 * A one-shot timer set in viewDidLoad leads off this screen. Coming back runs only viewWillAppear,
 * which hides the bar again but starts no second segue.
 */
#include "ViewController.h"

#include "ui_ViewController.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(ViewController)

void ViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // The pending block holds no ownership: if the controller is gone when it fires, lock() gives
    // null and nothing happens.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    dispatch_after(0.5, dispatch_get_main_queue(), [weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (UINavigationController* navigation = self->navigationController())
            navigation->setNavigationBarHidden(false);
        self->performSegueWithIdentifier(QStringLiteral("segue_start"));
    });
}

void ViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UINavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(true);
}
