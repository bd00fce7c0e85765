/*
 * Each button handler runs on its own: it fetches a link's text from StoreLinks when tapped and
 * goes on only if that text parses as a URL. The one thing written to storage is the showRate
 * default.
 */
#include "SettingScreen.h"

#include "StoreLinks.h"
#include "ui_SettingScreen.h"

#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(SettingScreen)

namespace {

// The standard user defaults, obtained once and kept for the process.
const std::shared_ptr<NSUserDefaults>& userDefaults()
{
    static const std::shared_ptr<NSUserDefaults> defaults = NSUserDefaults::standardUserDefaults();
    return defaults;
}

} // namespace

void SettingScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
}

void SettingScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // Repeated on each appearance because ViewController, lower in the same stack, hides the
    // shared bar. The pointer is null outside a navigation stack.
    if (UINavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(false);
}

void SettingScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void SettingScreen::btnShareApp()
{
    const std::optional<NSURL> url = NSURL::URLWithString(StoreLinks::appStoreURL());
    if (!url)
        return;
    auto sheet = UIActivityViewController::initWithActivityItemsApplicationActivities({shareText, *url});
    // Null when the sheet is not shown as a popover. A popover needs its anchor set before it is
    // presented.
    if (UIPopoverPresentationController* popover = sheet->popoverPresentationController()) {
        popover->sourceView = view();
        // A strip across the top of the view: a 400-wide view gives (0, 0, 400, 300).
        popover->sourceRect = QRectF(0, 0, view()->frame().width(), 300);
    }
    presentViewController(sheet, true);
}

void SettingScreen::btnRateApp()
{
    // Stored as the text "true", not a boolean, and before the link is parsed, so it stays set
    // even when no page opens.
    userDefaults()->setObjectForKey(QStringLiteral("true"), QStringLiteral("showRate"));
    userDefaults()->synchronize();
    if (const std::optional<NSURL> url = NSURL::URLWithString(StoreLinks::appReviewURL()))
        UIApplication::sharedApplication().openURL(*url, {}, {});
}

// Opens the developer's page and leaves showRate alone, unlike btnRateApp.
void SettingScreen::btnRate()
{
    if (const std::optional<NSURL> url = NSURL::URLWithString(StoreLinks::developerPageURL()))
        UIApplication::sharedApplication().openURL(*url, {}, {});
}
