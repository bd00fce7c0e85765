// The window's keys (UIKeyCommands, grid keys) sent as real key events to the focused widget,
// the alert's default and cancel buttons, grid geometry for any width, and tool choices for
// files opened from the desktop.
#include "UiTestSupport.h"

#include "app/CommandLine.h"
#include "app/OpenChoices.h"
#include "platform/ui/UIGridSizing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

namespace {

// Presses `key` where the window's keyboard focus is, as a keyboard does.
void pressKey(UIWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // With no focused widget the window itself receives the key.
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    // Focus is looked up again because the press may have moved it or closed the alert that held
    // the target, which may then be gone.
    QApplication::sendEvent(window.focusWidget() ? window.focusWidget() : &window, &release);
    settle();
}

using Style = UIAlertActionStyle;

// One row of the table: the buttons in the order they are added, the key to press, and the title
// whose handler should run.
struct AlertCase {
    const char* name;
    std::vector<std::pair<QString, Style>> buttons;
    int key;
    QString pressed; // empty: none
};

class AlertKeys : public ::testing::TestWithParam<AlertCase> { };

} // namespace

// Each button's handler records its own title, so the recorded string tells which one the key
// pressed, if any. The alert must close exactly when a button was pressed.
TEST_P(AlertKeys, PressTheDefaultOrCancelButton)
{
    const AlertCase& c = GetParam();
    WindowFixture f(std::make_shared<UIViewController>());
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Title", "Message", UIAlertControllerStyleAlert);
    QString pressed;
    // The handler copies the title through an init capture, because a structured binding can't be
    // captured by name before C++20.
    for (const auto& [title, style] : c.buttons)
        alert->addAction(UIAlertAction::actionWithTitleStyleHandler(title, style, [&pressed, title = title](UIAlertAction&) { pressed = title; }));
    f.navigation->topViewController()->presentViewController(alert, false);
    settle();
    pressKey(*f.window, c.key);
    EXPECT_EQ(pressed, c.pressed);
    // An empty expected title means the alert must still be presented, so a key that presses
    // nothing may not dismiss it either.
    EXPECT_EQ(f.window->presentedViewControllers().empty(), !c.pressed.isEmpty());
}

// Without a cancel style, position decides: Return takes the last button and Escape the first,
// whatever the titles say. A button of cancel style takes Escape even when it was added last, as
// "Don't" shows. A lone button answers to both keys. The final function names each test after its
// row, so row names must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Table, AlertKeys,
    ::testing::Values(
        AlertCase {"ReturnPressesTheOnlyButton", {{"OK", UIAlertActionStyleDefault}}, Qt::Key_Return, "OK"},
        AlertCase {"KeypadEnterPressesTheOnlyButton", {{"OK", UIAlertActionStyleDefault}}, Qt::Key_Enter, "OK"},
        AlertCase {"EscapePressesTheOnlyButton", {{"OK", UIAlertActionStyleDefault}}, Qt::Key_Escape, "OK"},
        AlertCase {"ReturnPressesTheRightOfTwo", {{"Cancel", UIAlertActionStyleDefault}, {"Setting", UIAlertActionStyleDefault}}, Qt::Key_Return, "Setting"},
        AlertCase {"EscapePressesTheLeftOfTwo", {{"Cancel", UIAlertActionStyleDefault}, {"Setting", UIAlertActionStyleDefault}}, Qt::Key_Escape, "Cancel"},
        AlertCase {"EscapePressesTheCancelStyle", {{"Delete", UIAlertActionStyleDestructive}, {"Don't", UIAlertActionStyleCancel}}, Qt::Key_Escape, "Don't"},
        AlertCase {"ReturnSkipsTheCancelStyle", {{"Don't Allow", UIAlertActionStyleCancel}, {"Allow", UIAlertActionStyleDefault}}, Qt::Key_Return, "Allow"},
        AlertCase {"OtherKeysPressNothing", {{"Cancel", UIAlertActionStyleCancel}, {"Delete", UIAlertActionStyleDestructive}}, Qt::Key_A, ""}),
    [](const ::testing::TestParamInfo<AlertCase>& info) { return std::string(info.param.name); });

TEST(AlertKeys, TabStaysAmongTheAlertsButtons)
{
    WindowFixture f(std::make_shared<UIViewController>());
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("T", "M", UIAlertControllerStyleAlert);
    QString pressed;
    for (const QString title : {"Cancel", "Setting"})
        alert->addAction(UIAlertAction::actionWithTitleStyleHandler(title, UIAlertActionStyleDefault, [&pressed, title](UIAlertAction&) { pressed = title; }));
    f.navigation->topViewController()->presentViewController(alert, false);
    settle();
    // Focus starts on the default (right) button; Tab walks to the other and back, never out.
    for (int i = 0; i < 3; ++i) {
        pressKey(*f.window, Qt::Key_Tab);
        ASSERT_TRUE(alert->view()->isAncestorOf(f.window->focusWidget()));
    }
    // Three Tabs lead from Setting to Cancel, Setting and Cancel. Return then presses the focused
    // button, not the default one, so Cancel is expected although Setting would be pressed without
    // the Tabs.
    pressKey(*f.window, Qt::Key_Return);
    EXPECT_EQ(pressed, "Cancel");
}

namespace {

// A screen whose two bar buttons count their presses through the caller's pointers. The counters
// must outlive the screen. The right button's action name varies, because it decides which keys
// press it.
class BarScreen : public UIViewController {
public:
    BarScreen(int* back, int* done, QString rightAction)
    {
        navigationItem()->setLeftBarButtonItem(UIBarButtonItem::itemWithHandler("Back", "btnBack", [back] { ++*back; }));
        navigationItem()->setRightBarButtonItem(UIBarButtonItem::itemWithHandler("Done", rightAction, [done] { ++*done; }));
    }
};

} // namespace

TEST(ScreenKeys, EscapeGoesBackReturnIsTheMainActionDeleteOnlyDeletes)
{
    // The last two fields are the expected number of presses of the left and right buttons.
    struct Case {
        QString rightAction;
        int key;
        int back, right;
    };
    // Return and keypad Enter press the right button when its action is btnDone but not when it is
    // btnDelete, where only the Delete key works. Each button is thus tested with the other's key
    // as well, expecting no press.
    const std::vector<Case> cases = {
        {"btnDone", Qt::Key_Escape, 1, 0},
        {"btnDone", Qt::Key_Return, 0, 1},
        {"btnDone", Qt::Key_Enter, 0, 1},
        {"btnDone", Qt::Key_Delete, 0, 0},
        {"btnDelete", Qt::Key_Return, 0, 0},
        {"btnDelete", Qt::Key_Delete, 0, 1},
    };
    for (const Case& c : cases) {
        // Declared before the fixture, so they are destroyed after the window and the screen that
        // points at them. Each case gets new counters and a new window.
        int back = 0, right = 0;
        WindowFixture f(std::make_shared<UIViewController>());
        f.navigation->pushViewController(std::make_shared<BarScreen>(&back, &right, c.rightAction), false);
        settle();
        pressKey(*f.window, c.key);
        EXPECT_EQ(back, c.back) << c.rightAction.toStdString() << " key " << c.key;
        EXPECT_EQ(right, c.right) << c.rightAction.toStdString() << " key " << c.key;
    }
}

TEST(ScreenKeys, OverlayTakesEveryKeyButEscape)
{
    int back = 0, right = 0;
    WindowFixture f(std::make_shared<UIViewController>());
    f.navigation->pushViewController(std::make_shared<BarScreen>(&back, &right, "btnDone"), false);
    auto* layer = new QWidget;
    f.window->addTopLayer(layer);
    // A widget added to a window that is already shown stays hidden until it is shown itself.
    layer->show();
    settle();
    pressKey(*f.window, Qt::Key_Return);
    pressKey(*f.window, Qt::Key_Escape);
    // While the layer is visible neither key reaches the bar buttons: Return doesn't press Done,
    // and Escape doesn't go back either.
    EXPECT_EQ(back + right, 0);
    // Hiding the layer is enough to give the keys back to the screen below; it needn't be removed.
    layer->hide();
    pressKey(*f.window, Qt::Key_Return);
    EXPECT_EQ(right, 1);
}

TEST(GridKeys, ArrowsGoToTheNeighbourInTheRowOrColumn)
{
    // Two rows of three 100-point items, then one item alone in a third row.
    std::vector<QRectF> frames;
    // Item k sits in column k % 3 and row k / 3 at steps of 110, so item 6 is at (0, 220).
    for (int k = 0; k < 7; ++k)
        frames.emplace_back((k % 3) * 110, (k / 3) * 110, 100, 100);
    struct Case {
        int from, key, to;
    };
    // Right runs on into the next row, from 2 to 3, but stops at the last item. Left on the first
    // item and Up in the first row stay put. Down from 4 or 5 lands on 6, the only item of a
    // shorter row, though it isn't below them. A start of -1, meaning no item yet, gives item 0.
    for (const Case& c : std::vector<Case> {
             {0, Qt::Key_Right, 1}, {2, Qt::Key_Right, 3}, {6, Qt::Key_Right, 6}, {0, Qt::Key_Left, 0},
             {1, Qt::Key_Down, 4}, {4, Qt::Key_Down, 6}, {5, Qt::Key_Down, 6}, {6, Qt::Key_Down, 6},
             {4, Qt::Key_Up, 1}, {1, Qt::Key_Up, 1}, {-1, Qt::Key_Down, 0}})
        EXPECT_EQ(UICollectionView::neighbourItem(frames, c.from, c.key), c.to) << c.from << " key " << c.key;
    // With no items there is nothing to go to, and the result is -1.
    EXPECT_EQ(UICollectionView::neighbourItem({}, 0, Qt::Key_Right), -1);
}

namespace {

// A screen that is data source and delegate of its own grid and records what the keys made the
// grid report.
class MarkingGrid : public UIViewController, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    std::vector<int> selected;
    bool markedAll = false;
    // Null until viewDidLoad has run, so a test pushes the screen before using it.
    UICollectionView* grid = nullptr;

    void viewDidLoad() override
    {
        grid = new UICollectionView(view());
        grid->setGeometry(0, 0, 390, 600);
        grid->registerClassForCellWithReuseIdentifier<UICollectionViewCell>("cell");
        grid->setDataSource(this);
        grid->setDelegate(this);
    }
    int collectionViewNumberOfItemsInSection(UICollectionView*, int) override { return 10; }
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override
    {
        return view->dequeueReusableCellWithReuseIdentifierForIndexPath("cell", path);
    }
    // Three items take 342 of the grid's 390 points and a fourth would need 456, so a row holds
    // three. The key test relies on this when it moves down by one row.
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*, const NSIndexPath&) override { return {114, 114}; }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override { selected.push_back(path.item); }
    // The assignment both records the call and supplies the returned true.
    bool collectionViewMarkAllItems(UICollectionView*) override { return markedAll = true; }
};

} // namespace

TEST(GridKeys, ArrowFocusesTheGridSpaceSelectsCtrlAMarksAll)
{
    WindowFixture f(std::make_shared<UIViewController>());
    auto screen = std::make_shared<MarkingGrid>();
    f.navigation->pushViewController(screen, false);
    settle();
    // The first arrow only enters the grid, at item 0. Right then goes to 1 and Down to 4, one row
    // of three further, which is the item Space must select.
    pressKey(*f.window, Qt::Key_Down); // into the grid, on its first item
    ASSERT_EQ(f.window->focusWidget(), screen->grid);
    EXPECT_EQ(screen->grid->focusedItem(), 0);
    pressKey(*f.window, Qt::Key_Right);
    pressKey(*f.window, Qt::Key_Down);
    pressKey(*f.window, Qt::Key_Space);
    EXPECT_EQ(screen->selected, std::vector<int>({4}));
    auto* ring = screen->grid->viewport()->findChild<QWidget*>("gridFocusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    // The ring's position in the viewport can be compared directly with a layout frame because the
    // grid hasn't scrolled.
    EXPECT_TRUE(ring->geometry().contains(screen->grid->layoutFrameForItem(4).translated(0, 0).toRect().center()));
    pressKey(*f.window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(screen->markedAll);
}

TEST(GridSizing, PhoneColumnsAtPhoneWidthsMoreAsTheWindowWidens)
{
    struct Case {
        double width;
        int phoneColumns;
        double gutter;
        int columns;
    };
    // The phone's column count is the least a row gets: 3 at 320 and 428, and even at width 0, but
    // 7 at 1280 and 20 at 3840. The rows with 2 phone columns and a wider gutter show that both
    // arguments matter.
    for (const Case& c : std::vector<Case> {{390, 3, 16, 3}, {320, 3, 16, 3}, {375, 3, 16, 3}, {428, 3, 16, 3}, {1280, 3, 16, 7},
             {1500, 3, 16, 8}, {3840, 3, 16, 20}, {390, 2, 18, 2}, {1500, 2, 18, 8}, {0, 3, 16, 3}}) {
        EXPECT_EQ(UIGridSizing::columns(c.width, c.phoneColumns, c.gutter), c.columns) << c.width;
        const double side = UIGridSizing::squareItem(c.width, c.phoneColumns, c.gutter).width();
        EXPECT_LE(side, UIGridSizing::kMaxItemSide) << c.width;
        // Narrower phones fall below this bound: at 375 three columns give (375 - 48) / 3 = 109,
        // while 390 gives 114.
        if (c.width >= 390) {
            EXPECT_GE(side, 110) << c.width;
        }
        // The items and the layout's gaps (the gutter's share less 6 points a column) fit a row.
        if (c.width > 0) {
            // For 390 with 3 columns and a gutter of 16 this is 3 * 114 + 3 * 10 = 372, which
            // fits. Width 0 is left out because the gaps alone would exceed it. The tiny allowance
            // absorbs floating-point rounding.
            EXPECT_LE(c.columns * side + c.columns * (c.gutter - 6), c.width + 1e-9) << c.width;
        }
    }
    // The phone's arithmetic at the phone's width.
    EXPECT_DOUBLE_EQ(UIGridSizing::squareItem(390, 3, 16).width(), (390 - 48) / 3.0);
    EXPECT_DOUBLE_EQ(UIGridSizing::squareItem(390, 2, 18).width(), (390 - 36) / 2.0);
}

// The first argument is the program's name and never counts as a file. The values after --sandbox
// and -platform belong to those options, so they aren't files either. After a bare -- even a name
// that starts with a dash is one.
TEST(CommandLine, FilesAreThePositionalArgumentsLessQtOptionValues)
{
    struct Case {
        QStringList arguments;
        QStringList files;
    };
    for (const Case& c : std::vector<Case> {
             {{"tessarin"}, {}},
             {{"tessarin", "a.jpg", "b c.png"}, {"a.jpg", "b c.png"}},
             {{"tessarin", "--sandbox", "/tmp/s", "clip.mp4"}, {"clip.mp4"}},
             {{"tessarin", "-platform", "offscreen", "a.jpg"}, {"a.jpg"}},
             {{"tessarin", "--", "-dash.jpg"}, {"-dash.jpg"}}}) {
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        EXPECT_TRUE(parsed.error.isEmpty()) << qPrintable(parsed.error);
        EXPECT_EQ(parsed.files, c.files) << qPrintable(c.arguments.join(' '));
    }
}

TEST(OpenChoices, ToolsOfferedForWhatWasOpened)
{
    using T = OpenTool;
    struct Case {
        const char* name;
        // How many files of each kind were opened. They are passed as counts, with a single file
        // name beside them for the title.
        std::size_t photos, videos, unreadable;
        std::vector<OpenTool> tools;
        QString title;
        bool mentionsLeftOut;
    };
    // Photos win over videos: with 2 photos and 1 video only the photo tool is offered, and the
    // message says something was left out. Resizing a photo needs exactly one. Two videos still
    // give a title with one name, and the message mentions the rest. With nothing readable there
    // are no tools, and the message must not speak of files left out.
    for (const Case& c : std::vector<Case> {
             {"OnePhoto", 1, 0, 0, {T::CompressPhotos, T::ResizePhoto}, "Open first.jpg", false},
             {"SeveralPhotos", 3, 0, 0, {T::CompressPhotos}, "Open 3 photos", false},
             {"PhotosAndAVideo", 2, 1, 0, {T::CompressPhotos}, "Open 2 photos", true},
             {"OneVideo", 0, 1, 0, {T::CompressVideo, T::ResizeVideo}, "Open first.jpg", false},
             {"TwoVideos", 0, 2, 0, {T::CompressVideo, T::ResizeVideo}, "Open first.jpg", true},
             {"PhotoAndUnreadable", 1, 0, 2, {T::CompressPhotos, T::ResizePhoto}, "Open first.jpg", true},
             {"NothingReadable", 0, 0, 1, {}, "Cannot Open", false}}) {
        const OpenOffer offer = offerFor(c.photos, c.videos, "first.jpg", c.unreadable);
        EXPECT_EQ(offer.tools, c.tools) << c.name;
        EXPECT_EQ(offer.title, c.title) << c.name;
        EXPECT_EQ(offer.message.contains("Left out"), c.mentionsLeftOut) << c.name << ": " << offer.message.toStdString();
        // Even the case without tools must explain itself, so an empty message fails in each row.
        EXPECT_FALSE(offer.message.isEmpty()) << c.name;
    }
    EXPECT_EQ(openToolTitle(OpenTool::ResizeVideo), "Resize Video");
}
