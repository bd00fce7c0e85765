/*
 * Each button slot performs a segue by its identifier, which must match the storyboard's. The two
 * video buttons share one segue and differ only in the value they leave in videoToolMode. An event
 * filter on the view refits the buttons at every resize, and popToHomeScreen() lets other screens
 * return here without holding a pointer to this one.
 */
#include "HomeScreen.h"

#include "VideoToolMode.h"
#include "ui_HomeScreen.h"

#include <QEvent>
#include <QPushButton>

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(HomeScreen)

namespace {

// On a phone-sized window or larger the tool buttons keep their layout's size; on a shorter or
// narrower window (down to 320 x 480) they give some of it up, and the Settings button some of
// its padding, so that every button and the title still show in full.
class CompactFit final : public QObject {
public:
    explicit CompactFit(QWidget* view)
        : QObject(view)
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            apply(static_cast<QWidget*>(watched));
        // False lets the view go on to handle its own resize.
        return false;
    }

private:
    static void apply(QWidget* view)
    {
        // Width and height count separately: a 400 x 600 window gives buttons of at least 140 x
        // 72, a 320 x 480 one 120 x 72.
        const bool narrow = view->width() < 360;
        const bool low = view->height() < 640;
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            if (button->objectName() == QLatin1String("btnSetting"))
                button->setStyleSheet(narrow ? QStringLiteral("padding: 12px 4px;") : QString());
            else
                button->setMinimumSize(narrow ? 120 : 140, low ? 72 : 120);
        }
    }
};

} // namespace

void HomeScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // The view is its parent and deletes it.
    new CompactFit(view());
}

void HomeScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // Done at each appearance, not once at load, because a tool opened above this screen may have
    // shown the bar.
    if (UINavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(true);
}

void HomeScreen::popToHomeScreen(UIViewController& from, bool animated)
{
    UINavigationController* navigation = from.navigationController();
    if (!navigation)
        return;
    for (const UIViewControllerPtr& controller : navigation->viewControllers()) {
        if (dynamic_cast<HomeScreen*>(controller.get())) {
            navigation->popToViewController(controller.get(), animated);
            return;
        }
    }
}

void HomeScreen::btnPhotoCompress()
{
    performSegueWithIdentifier(QStringLiteral("selectImageToCompress"));
}

void HomeScreen::btnPhotoResize()
{
    performSegueWithIdentifier(QStringLiteral("segue_selectImageToResize"));
}

void HomeScreen::btnVideoCompress()
{
    // Set before the segue, so that the mode is in place for the screen it brings up.
    videoToolMode = 0;
    performSegueWithIdentifier(QStringLiteral("selectVideo"));
}

void HomeScreen::btnVideoResize()
{
    videoToolMode = 1;
    performSegueWithIdentifier(QStringLiteral("selectVideo"));
}

void HomeScreen::btnDuplicateImages()
{
    performSegueWithIdentifier(QStringLiteral("segue_findDuplicateImage"));
}

void HomeScreen::btnDuplicateVideos()
{
    performSegueWithIdentifier(QStringLiteral("segue_findDuplicateVideo"));
}

void HomeScreen::btnSetting()
{
    performSegueWithIdentifier(QStringLiteral("segue_setting"));
}
