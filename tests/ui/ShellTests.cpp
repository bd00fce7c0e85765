// The application shell's pure parts: command line, store links, colour constants.
#include "app/Appearance.h"
#include "app/CommandLine.h"
#include "app/StoreLinks.h"

#include <gtest/gtest.h>

#include <QUrl>

TEST(CommandLine, ParsesEveryOption)
{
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
    EXPECT_EQ(StoreLinks::appReviewURL(), StoreLinks::appStoreURL() + "?mt=8&action=write-review");
}

TEST(Appearance, ColourConstants)
{
    EXPECT_EQ(themeColor(), QColor(0, 0, 0, 255));
    EXPECT_EQ(barBackgroundColor().red(), 200);
    EXPECT_EQ(barBackgroundColor().green(), 200);
    EXPECT_EQ(barBackgroundColor().blue(), 200);
    EXPECT_EQ(barBackgroundColor().alpha(), 255);
    EXPECT_EQ(&themeColor(), &themeColor()); // made once
}
