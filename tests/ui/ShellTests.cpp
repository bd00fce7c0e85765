// The application shell's pure parts: command line, store links, colour constants.
#include "app/AppDelegate.h"
#include "app/Appearance.h"
#include "app/CommandLine.h"
#include "app/StoreLinks.h"

#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <QUrl>

// Feeds fixed argument lists to the parser and direct calls to the app delegate, then compares the
// plain values that come back. The parser returns one result holding the options, an error text
// and a help flag, and an empty error text marks success. Launching leaves its results in shared
// places, the navigation bar's appearance proxy and the overlay's defaults, so the launch test
// reads them there and not from the delegate. The colours it expects come from the same functions
// whose numbers the colour test pins.
TEST(CommandLine, ParsesEveryOption)
{
    // The first element stands for the program name, as in argv. An option with a value takes the
    // next element, so "/tmp/s" belongs to --sandbox.
    const ParsedCommandLine parsed = parseCommandLine({"tessarin", "--ui-test", "--sandbox", "/tmp/s", "--library", "/tmp/l", "--demo", "--photos-access", "denied"});
    EXPECT_TRUE(parsed.error.isEmpty()) << qPrintable(parsed.error);
    EXPECT_TRUE(parsed.options.uiTest);
    EXPECT_TRUE(parsed.options.demo);
    EXPECT_EQ(parsed.options.sandbox, "/tmp/s");
    EXPECT_EQ(parsed.options.library, "/tmp/l");
    EXPECT_EQ(parsed.options.photosAccess, "denied");
}

TEST(CommandLine, RejectsWhatItDoesNotKnow)
{
    // Each list fails for its own reason: a value outside the accepted set, a missing value, an
    // unknown option, and a value that is there but empty.
    const std::vector<QStringList> wrong = {
        {"tessarin", "--photos-access", "maybe"},
        {"tessarin", "--sandbox"},
        {"tessarin", "--frobnicate"},
        {"tessarin", "--sandbox", ""},
    };
    for (const QStringList& arguments : wrong)
        EXPECT_FALSE(parseCommandLine(arguments).error.isEmpty()) << qPrintable(arguments.join(' '));
    // Qt's own options pass.
    EXPECT_TRUE(parseCommandLine({"tessarin", "-platform", "offscreen"}).error.isEmpty());
}

TEST(CommandLine, HelpListsEveryOption)
{
    EXPECT_TRUE(parseCommandLine({"tessarin", "--help"}).showHelp);
    const QString help = commandLineHelp();
    // The list is kept by hand, so a new option is covered only once it is added here.
    for (const char* option : {"--help", "--version", "--ui-test", "--sandbox", "--library", "--demo", "--photos-access"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.startsWith("Usage: tessarin"));
}

TEST(StoreLinks, AreThisAppsHttpsStorePages)
{
    const QUrl store(StoreLinks::appStoreURL());
    const QUrl developer(StoreLinks::developerPageURL());
    ASSERT_TRUE(store.isValid());
    EXPECT_EQ(store.scheme(), "https");
    EXPECT_EQ(developer.scheme(), "https");
    EXPECT_TRUE(store.path().contains("tessarin"));
    EXPECT_TRUE(developer.path().contains("tessarin"));
    // The query is appended as plain text, which works only while the store address carries no
    // query of its own.
    EXPECT_EQ(StoreLinks::appReviewURL(), StoreLinks::appStoreURL() + "?mt=8&action=write-review");
}

TEST(Appearance, ColourConstants)
{
    EXPECT_EQ(themeColor(), QColor(0, 0, 0, 255));
    EXPECT_EQ(barBackgroundColor().red(), 200);
    EXPECT_EQ(barBackgroundColor().green(), 200);
    EXPECT_EQ(barBackgroundColor().blue(), 200);
    EXPECT_EQ(barBackgroundColor().alpha(), 255);
    // Equal addresses show that both calls return a reference to one object.
    EXPECT_EQ(&themeColor(), &themeColor()); // made once
}

TEST(AppDelegate, LaunchSetsTheBarLookAndTheOverlayDefaults)
{
    AppDelegate delegate;
    EXPECT_EQ(delegate.window, nullptr);
    EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions(UIApplication::sharedApplication(), {}));
    const auto& proxy = UINavigationBar::appearance();
    // Both optionals are dereferenced in the loop below, so the test must stop here if either is
    // unset.
    ASSERT_TRUE(proxy.standardAppearance().has_value());
    ASSERT_TRUE(proxy.scrollEdgeAppearance().has_value());
    // At rest and with content scrolled beneath: the same look.
    for (const UINavigationBarAppearance& look : {*proxy.standardAppearance(), *proxy.scrollEdgeAppearance()}) {
        EXPECT_EQ(look.backgroundColor(), barBackgroundColor());
        EXPECT_EQ(look.shadowColor().alpha(), 0);
        EXPECT_EQ(look.titleColor(), themeColor());
        // QFont reports a pixel size of -1 when the size was given in points, so this also checks
        // how the size was set.
        EXPECT_EQ(look.titleFont().pixelSize(), 18);
        EXPECT_TRUE(look.titleFont().bold());
    }
    EXPECT_EQ(proxy.tintColor(), std::optional<QColor>(themeColor()));
    EXPECT_EQ(ProgressHUD::defaultStyle(), ProgressHUDStyle::Dark);
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskType::Gradient);
    EXPECT_DOUBLE_EQ(ProgressHUD::minimumDismissTimeInterval(), 3.0);
    // A window the size of the screen, never shown.
    ASSERT_NE(delegate.window, nullptr);
    EXPECT_EQ(delegate.window->size(), QSize(390, 844));
    EXPECT_FALSE(delegate.window->isVisible());
}

TEST(AppDelegate, SceneConfigurationKeepsTheSessionsRole)
{
    AppDelegate delegate;
    // The second role catches a method that returns the application role whatever session it is
    // given.
    for (const QString& role : {UIWindowSceneSessionRoleApplication, QStringLiteral("UIWindowSceneSessionRoleExternalDisplay")}) {
        const UISceneConfiguration configuration = delegate.applicationConfigurationForConnectingSceneSessionOptions(UIApplication::sharedApplication(), UISceneSession(role), {});
        EXPECT_EQ(configuration.name(), "Default Configuration");
        EXPECT_EQ(configuration.role(), role);
    }
}
