// The application's storyboard: every scene's class and layout is registered, the segue table
// is complete, and performing a segue builds the destination, prepares it, then pushes it.
#include "UiTestSupport.h"

#include "platform/foundation/Console.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Loads the application's storyboard and some small JSON ones written here, and checks that
// scenes, segues and registered classes agree. A segue is found by its source scene and
// identifier; performing it builds the destination, hands it to the source's prepareForSegue, and
// then pushes it on the navigation stack. A recording screen keeps what it saw during that call,
// so the test can compare it with the stack afterwards. Screen classes have to be registered
// before a scene naming them is built. The console log is shared by the tests, so each check on it
// starts from the line count taken beforehand.
struct SegueRow {
    const char* identifier;
    const char* source;
    const char* destination;
};

// The expected segue table. The test compares its size with the storyboard's and looks up each
// row, so a segue added, removed or redirected in the storyboard needs the same change here.
const SegueRow kSegues[] = {
    {"segue_start", "ViewController", "HomeScreen"},
    {"selectImageToCompress", "HomeScreen", "SelectImagesToCompress"},
    {"segue_selectImageToResize", "HomeScreen", "SelectImageToResize"},
    {"selectVideo", "HomeScreen", "SelectVideosToCompress"},
    {"segue_findDuplicateImage", "HomeScreen", "FindDuplicateImageScreen"},
    {"segue_findDuplicateVideo", "HomeScreen", "FindDuplicateVideoScreen"},
    {"segue_setting", "HomeScreen", "SettingScreen"},
    {"segue_compressImages", "SelectImagesToCompress", "CompressImageScreen"},
    {"segue_resizeImage", "SelectImageToResize", "ResizeImageScreen"},
    {"segue_compressVideo", "SelectVideosToCompress", "CompressVideoScreen"},
    {"segue_resizeVideo", "SelectVideosToCompress", "ResizeVideoScreen"},
    {"segue_previewCompressImage", "CompressImageScreen", "CompressImagesPreview"},
    {"segue_previewImage", "ResizeImageScreen", "ResizeImagePreviewScreen"},
    {"segue_videoPreview", "CompressVideoScreen", "CompressVideoPreview"},
    {"segue_videoResizePreview", "ResizeVideoScreen", "ResizeVideoPreview"},
};

} // namespace

TEST(Storyboard, MainStoryboardIsCompleteAndConsistent)
{
    auto storyboard = UIStoryboard::storyboardWithName("Main");
    ASSERT_NE(storyboard, nullptr);
    // Comparing with an empty list, instead of asking whether the list is empty, makes a failure
    // print the problems themselves.
    EXPECT_EQ(storyboard->problems(), QStringList());
    EXPECT_EQ(storyboard->initialRootScene(), "ViewController");
    EXPECT_EQ(storyboard->segues().size(), std::size(kSegues));
    for (const SegueRow& row : kSegues) {
        // The lookup needs the source as well as the identifier, because a segue belongs to the
        // scene it starts from.
        const UIStoryboardSegueInfo* segue = storyboard->segue(row.source, row.identifier);
        ASSERT_NE(segue, nullptr) << row.identifier;
        EXPECT_EQ(segue->destination, row.destination) << row.identifier;
    }
    // Every scene can be built and loads its layout, outlets and cells without complaint from
    // the storyboard (what the screens themselves log without their data does not count).
    const int consoleBefore = Console::lines().size();
    for (const UIStoryboardScene& scene : storyboard->scenes()) {
        UIViewControllerPtr screen = storyboard->instantiateViewControllerWithIdentifier(scene.id);
        ASSERT_NE(screen, nullptr) << qPrintable(scene.id);
        EXPECT_EQ(screen->className(), scene.className);
        // Building the controller does not load its view; this call does, and with it the layout
        // and outlets.
        screen->loadViewIfNeeded();
    }
    // Work queued while loading may still write to the console, so it runs before the log is read.
    settle();
    // Skips the lines logged before the loop and keeps those that match one of the phrases. The
    // phrases have to follow the wording of the logged messages, or a complaint would go
    // uncounted.
    const QStringList complaints = Console::lines().mid(consoleBefore).filter(
        QRegularExpression("not registered|has no grid|unknown cell class|unknown class|no scene|no cell registered"));
    EXPECT_EQ(complaints, QStringList());
}

TEST(Storyboard, InitialControllerIsANavigationStackOnTheSplash)
{
    auto storyboard = UIStoryboard::storyboardWithName("Main");
    ASSERT_NE(storyboard, nullptr);
    // The cast gives null when the initial controller is of another class, which the next
    // assertion turns into a failure.
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(storyboard->instantiateInitialViewController());
    ASSERT_NE(navigation, nullptr);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->viewControllers().front()->className(), "ViewController");
}

namespace {

// A source screen that records what prepareForSegue saw.
class PreparingScreen : public UIViewController {
public:
    void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) override
    {
        seenIdentifier = segue.identifier();
        seenDestination = segue.destinationViewController();
        // Compares the top of the stack during the call itself; after the push the same comparison
        // would be true.
        destinationOnStackWhilePreparing = navigationController()->topViewController() == segue.destinationViewController();
        destinationLoadedWhilePreparing = segue.destinationViewController()->isViewLoaded();
        seenSender = sender;
    }
    QString seenIdentifier;
    UIViewController* seenDestination = nullptr;
    // This flag and the next start as true, the opposite of what the test expects, so they read
    // false only if prepareForSegue really ran.
    bool destinationOnStackWhilePreparing = true;
    bool destinationLoadedWhilePreparing = true;
    // A made-up address that is never dereferenced. It tells a null sender that was received from
    // a call that never came.
    QObject* seenSender = reinterpret_cast<QObject*>(1);
};

// A two-scene storyboard: the recording screen is the root, and its one segue leads to a real
// application screen with a title and a bar button to check.
const char* kTestStoryboard = R"({
  "initialViewController": {"class": "UINavigationController", "root": "Source"},
  "scenes": [
    {"id": "Source", "class": "PreparingScreen"},
    {"id": "Settings", "class": "SettingScreen", "layout": "SettingScreen.ui", "title": "Settings",
     "leftBarButton": {"action": "btnBack", "title": "Back"}}
  ],
  "segues": [{"identifier": "go", "source": "Source", "destination": "Settings"}]
})";

} // namespace

TEST(Storyboard, PerformSeguePreparesTheNewDestinationThenPushesIt)
{
    // Has to come before the initial controller is built, since that is when the scene's class
    // name is turned into an object.
    UIStoryboard::registerViewControllerClass<PreparingScreen>("PreparingScreen");
    auto storyboard = UIStoryboard::storyboardWithJSON(kTestStoryboard);
    ASSERT_NE(storyboard, nullptr);
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(storyboard->instantiateInitialViewController());
    ASSERT_NE(navigation, nullptr);
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // A borrowed pointer. The screen is the root of the stack and stays there through the push and
    // the pop, so the pointer holds until the end of the test.
    auto* source = dynamic_cast<PreparingScreen*>(navigation->topViewController());
    ASSERT_NE(source, nullptr);

    source->performSegueWithIdentifier("go");
    EXPECT_EQ(source->seenIdentifier, "go");
    EXPECT_EQ(source->seenSender, nullptr);
    EXPECT_FALSE(source->destinationOnStackWhilePreparing);
    EXPECT_FALSE(source->destinationLoadedWhilePreparing);
    // No event loop has run since the segue was performed, so the push must have changed the stack
    // before the call returned.
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->topViewController(), source->seenDestination);
    EXPECT_EQ(navigation->topViewController()->className(), "SettingScreen");
    // The storyboard's title and bar button reached the new screen.
    EXPECT_EQ(navigation->topViewController()->navigationItem()->title(), "Settings");
    ASSERT_NE(navigation->topViewController()->navigationItem()->leftBarButtonItem(), nullptr);
    EXPECT_EQ(navigation->topViewController()->navigationItem()->leftBarButtonItem()->action(), "btnBack");

    // Its bar button is wired to the screen's action: Back pops it.
    navigation->topViewController()->navigationItem()->leftBarButtonItem()->trigger();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // An identifier the scene has no segue for: a console line, nothing pushed.
    const int consoleBefore = Console::lines().size();
    // Differs from the real identifier "go" only in case, so this also shows that identifiers are
    // matched case-sensitively.
    source->performSegueWithIdentifier("Go");
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    ASSERT_EQ(Console::lines().size(), consoleBefore + 1);
    EXPECT_TRUE(Console::lines().last().contains("'Go'"));

    // This test builds its window by hand, so it also detaches the stack, clears the shared key
    // window and lets queued releases run, leaving nothing for the next test.
    window->setRootViewController(nullptr);
    UIApplication::sharedApplication().setKeyWindow(nullptr);
    settle();
}

TEST(Storyboard, RejectsBrokenFiles)
{
    QString error;
    EXPECT_EQ(UIStoryboard::storyboardWithJSON("{not json", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    // Well-formed JSON is not enough: without an initial controller and with no scenes, loading
    // still returns null.
    EXPECT_EQ(UIStoryboard::storyboardWithJSON(R"({"scenes": []})", &error), nullptr);
    // Broken references inside a well-formed storyboard do not stop it from loading. The
    // unregistered class and the missing scene B are reported by problems(), and building scene A
    // then gives null.
    auto dangling = UIStoryboard::storyboardWithJSON(R"({"initialViewController": {"root": "A"},
        "scenes": [{"id": "A", "class": "NoSuchClass"}],
        "segues": [{"identifier": "x", "source": "A", "destination": "B"}]})");
    ASSERT_NE(dangling, nullptr);
    const QStringList problems = dangling->problems();
    EXPECT_TRUE(problems.join('\n').contains("NoSuchClass"));
    EXPECT_TRUE(problems.join('\n').contains("no destination scene B"));
    EXPECT_EQ(dangling->instantiateViewControllerWithIdentifier("A"), nullptr);
}
