/*
 * Sets process-wide defaults at launch. One bar appearance is filled in and installed through
 * UINavigationBar::appearance(), then the progress overlay gets its defaults and QuitQuestion its
 * handler. Connecting scenes are all given the same configuration name, with the role taken from
 * their session.
 */
#include "AppDelegate.h"

#include "Appearance.h"
#include "QuitQuestion.h"

#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIWindow.h"

bool AppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const QVariantMap&)
{
    UINavigationBarAppearance appearance;
    appearance.configureWithOpaqueBackground();
    // A clear shadow colour takes away the hairline below the bar.
    appearance.setShadowColor(UIColor::clearColor());
    // "Product Sans Bold" when the system has it, else a bold sans of the same size.
    const QFont titleFont = UIFont::fontWithNameSize(QStringLiteral("Product Sans Bold"), 18.0).value_or(UIFont::boldSystemFontOfSize(18.0));
    appearance.setTitleTextAttributes({themeColor(), titleFont});
    appearance.setBackgroundColor(barBackgroundColor());
    // Both states get the same appearance, so the bar keeps its grey whether or not content has
    // scrolled under it.
    UINavigationBar::appearance().setStandardAppearance(appearance);
    UINavigationBar::appearance().setScrollEdgeAppearance(appearance);
    UINavigationBar::appearance().setTintColor(themeColor());

    window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());

    ProgressHUD::setDefaultStyle(ProgressHUDStyle::Dark);
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskType::Gradient);
    ProgressHUD::setMinimumDismissTimeInterval(3.0);
    QuitQuestion::install();
    return true;
}

UISceneConfiguration AppDelegate::applicationConfigurationForConnectingSceneSessionOptions(UIApplication&, const UISceneSession& session, const UISceneConnectionOptions&)
{
    return UISceneConfiguration(QStringLiteral("Default Configuration"), session.role());
}

void AppDelegate::applicationDidDiscardSceneSessions(UIApplication&, const std::set<QString>&)
{
}
