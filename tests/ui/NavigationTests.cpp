// The navigation stack: life-cycle order of pushes and pops, release of popped screens, the
// navigation bar, and the home buttons' pop to HomeScreen.
#include "UiTestSupport.h"

#include "app/HomeScreen.h"

#include <gtest/gtest.h>

// Drives a real window through its navigation controller and checks what the screens report back.
// JournalScreens write their life-cycle calls into one QStringList per test, so a single list
// shows how the calls of several screens interleave; where order matters, it is cleared just
// before the step under test. The list is declared before the fixture and so outlives it, because
// the screens are given its address. The parameterized suite at the end builds a stack from names,
// goes home through HomeScreen::popToHomeScreen and compares the depth that is left.
TEST(Navigation, PushAndPopCallTheLifeCycleInOrder)
{
    QStringList journal;
    auto root = std::make_shared<JournalScreen>("root", &journal);
    WindowFixture fixture(root);
    EXPECT_EQ(journal, QStringList({"root.viewDidLoad", "root.viewWillAppear", "root.viewDidAppear"}));

    journal.clear();
    auto next = std::make_shared<JournalScreen>("next", &journal);
    fixture.navigation->pushViewController(next, true);
    // The new screen loads first, then both will-calls come before both did-calls, and in each
    // pair the leaving screen goes first. The list is compared right after the call although the
    // push is animated, so the whole sequence has to be finished when pushViewController returns.
    EXPECT_EQ(journal, QStringList({"next.viewDidLoad", "root.viewWillDisappear", "next.viewWillAppear", "root.viewDidDisappear", "next.viewDidAppear"}));
    EXPECT_EQ(fixture.navigation->topViewController(), next.get());
    EXPECT_TRUE(next->view()->isVisible());
    EXPECT_FALSE(root->view()->isVisible());
    EXPECT_EQ(next->navigationController(), fixture.navigation.get());

    journal.clear();
    UIViewControllerPtr popped = fixture.navigation->popViewControllerAnimated(true);
    EXPECT_EQ(popped, next);
    EXPECT_EQ(journal, QStringList({"next.viewWillDisappear", "root.viewWillAppear", "next.viewDidDisappear", "root.viewDidAppear"}));
    EXPECT_EQ(next->navigationController(), nullptr);
    EXPECT_TRUE(root->view()->isVisible());

    // The root is never popped.
    EXPECT_EQ(fixture.navigation->popViewControllerAnimated(true), nullptr);
    EXPECT_EQ(fixture.navigation->viewControllers().size(), 1u);
}

TEST(Navigation, PoppedScreensAreReleasedAfterTheEventLoopTurns)
{
    QStringList journal;
    WindowFixture fixture(std::make_shared<JournalScreen>("root", &journal));
    std::weak_ptr<UIViewController> weak;
    {
        // The inner scope drops the test's own strong reference, which leaves the navigation stack
        // as the owner; the weak pointer then measures the stack's hold alone.
        auto screen = std::make_shared<JournalScreen>("next", &journal);
        weak = screen;
        fixture.navigation->pushViewController(screen, false);
    }
    // The returned pointer is discarded at once, so whatever keeps the screen alive on the next
    // check is the navigation code and not the test.
    fixture.navigation->popViewControllerAnimated(true);
    // Still alive for the rest of this turn (an action may pop its own screen)...
    EXPECT_FALSE(weak.expired());
    settle();
    // ...then gone with its view.
    EXPECT_TRUE(weak.expired());
}

TEST(Navigation, BarHiddenStateAndContentArea)
{
    QStringList journal;
    auto root = std::make_shared<JournalScreen>("root", &journal);
    WindowFixture fixture(root);
    fixture.navigation->setNavigationBarHidden(false);
    EXPECT_FALSE(fixture.navigation->isNavigationBarHidden());
    // mapTo turns the view's origin into window coordinates, so y is the space above the content:
    // the bar's height while it shows, 0 once hidden. The view's height has to change by the same
    // amount, or the content would run past the bottom edge.
    EXPECT_EQ(root->view()->mapTo(fixture.window.get(), QPoint(0, 0)).y(), UINavigationBar::kHeight);
    EXPECT_EQ(root->view()->height(), fixture.window->height() - UINavigationBar::kHeight);
    fixture.navigation->setNavigationBarHidden(true);
    EXPECT_TRUE(fixture.navigation->isNavigationBarHidden());
    EXPECT_EQ(root->view()->mapTo(fixture.window.get(), QPoint(0, 0)).y(), 0);
    EXPECT_EQ(root->view()->height(), fixture.window->height());
}

TEST(Navigation, BarShowsTheTopScreensItemAndItsTint)
{
    QStringList journal;
    auto root = std::make_shared<JournalScreen>("root", &journal);
    WindowFixture fixture(root);
    fixture.navigation->setNavigationBarHidden(false);
    // Title and button are set while the bar is already showing, so the bar has to follow later
    // changes of the top screen's item and not just read it when the screen arrives.
    root->setTitle("Select Photos");
    int taps = 0;
    auto done = UIBarButtonItem::itemWithHandler("Done", "btnDone", [&] { ++taps; });
    root->navigationItem()->setRightBarButtonItem(done);
    UINavigationBar* bar = fixture.navigation->navigationBar();
    EXPECT_EQ(bar->title(), "Select Photos");
    auto* button = bar->findChild<QAbstractButton*>("btnDone");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(taps, 1);

    done->setEnabled(false);
    settle();
    // Looked up afresh, so the test does not depend on the bar keeping the same widget when an
    // item changes.
    button = bar->findChild<QAbstractButton*>("btnDone");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    done->trigger(); // a disabled item does nothing
    EXPECT_EQ(taps, 1);

    done->setTintColor(UIColor::blueColor());
    EXPECT_EQ(UIColor::hexString(bar->tintFor(done)), "#0000ff");
}

namespace {

// One row of the suite. The name becomes part of the gtest case name through the lambda at the
// end, so it must be unique and hold only letters, digits and underscores.
struct HomeCase {
    const char* name;
    std::vector<const char*> stack; // bottom first; "Home" is a HomeScreen
    int expectedDepth;              // stack size after the home button
};

class HomeButton : public ::testing::TestWithParam<HomeCase> { };

// A kind other than "Home" becomes a JournalScreen of that name. A HomeScreen gets no journal, so
// its own appearance after the pop leaves no entry and cannot trip the check on the screens in
// between.
UIViewControllerPtr make(const char* kind, QStringList* journal)
{
    if (QString(kind) == "Home")
        return std::make_shared<HomeScreen>();
    return std::make_shared<JournalScreen>(kind, journal);
}

} // namespace

TEST_P(HomeButton, PopsToTheFirstHomeScreenInOneStep)
{
    const HomeCase& c = GetParam();
    QStringList journal;
    // The front entry becomes the root, which is why the loop below pushes from index 1. A case
    // needs at least one entry, since front() on an empty vector is undefined.
    WindowFixture fixture(make(c.stack.front(), &journal));
    for (size_t i = 1; i < c.stack.size(); ++i)
        fixture.navigation->pushViewController(make(c.stack[i], &journal), false);
    UIViewController* top = fixture.navigation->topViewController();
    journal.clear();
    HomeScreen::popToHomeScreen(*top, true);
    EXPECT_EQ(int(fixture.navigation->viewControllers().size()), c.expectedDepth);
    // One step: the screens in between never appear.
    for (const QString& entry : journal) {
        EXPECT_FALSE(entry.endsWith("viewWillAppear")) << qPrintable(entry);
    }
    // Checked only when something was popped: noHomeScreen keeps its 3 screens, and its top is not
    // a HomeScreen.
    if (c.expectedDepth < int(c.stack.size())) {
        EXPECT_NE(dynamic_cast<HomeScreen*>(fixture.navigation->topViewController()), nullptr);
    }
}

// With a HomeScreen in the stack, the expected depth is the index of the lowest one plus one. In
// firstOfTwo they sit at indexes 1 and 3, so 5 screens shrink to 2, not 4; in homeOnTop index 1 is
// already the top, and the depth stays 2.
INSTANTIATE_TEST_SUITE_P(Stacks, HomeButton,
    ::testing::Values(
        HomeCase {"resultScreen", {"splash", "Home", "picker", "tool", "preview"}, 2},
        HomeCase {"directlyAbove", {"splash", "Home", "preview"}, 2},
        HomeCase {"noHomeScreen", {"splash", "picker", "preview"}, 3},
        HomeCase {"firstOfTwo", {"splash", "Home", "picker", "Home", "preview"}, 2},
        HomeCase {"homeOnTop", {"splash", "Home"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });
