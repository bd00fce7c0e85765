// The automation interface's commands and state against a real window: outlets of the top
// screen by name, grid cells, edits through the delegate, taps through the real widgets, and
// "blocked" while the progress overlay is up.
#include "UiTestSupport.h"

#include "platform/automation/AutomationCommands.h"
#include "platform/hud/ProgressHUD.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>

namespace {

// A grid cell with one label and one image view, built in code. Its children carry the same names
// as its outlets, and those names are also the keys under which the state command reports a cell's
// contents.
class Cell : public UICollectionViewCell {
    Q_OBJECT
public:
    Cell()
    {
        (new QLabel(this))->setObjectName("lblSize");
        (new UIImageView(this))->setObjectName("ivImage");
        // This comes last because the children must exist and have their names first. The outlet
        // members are already constructed by then, since members are initialised before the
        // constructor's body runs.
        bindOutlets(this);
    }
    Outlet<QLabel> lblSize {this, "lblSize"};
    Outlet<UIImageView> ivImage {this, "ivImage"};
};

// A screen with one outlet of every kind; it filters its field to digits and records taps.
class ProbeScreen : public UIViewController, public UITextFieldDelegate, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    Q_OBJECT
public:
    Outlet<QLabel> lblMsg {this, "lblMsg"};
    Outlet<UIImageView> ivSwitch {this, "ivSwitch"};
    Outlet<UITextField> tfWidth {this, "tfWidth"};
    Outlet<UICollectionView> collectionViewItems {this, "collectionViewItems"};
    // loadView creates no widget of this name, so the outlet stays unfilled and the state has to
    // report it as null.
    Outlet<QLabel> lblMissing {this, "lblMissing"};

    int items = 200;
    std::vector<int> selected;
    // Each edit offered to the delegate, as location,length:text. Refused edits are recorded too,
    // which lets a test see what was attempted as well as what got into the field.
    std::vector<QString> edits;
    int doneTaps = 0;

    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField*, NSRange range, const QString& string) override
    {
        edits.push_back(QStringLiteral("%1,%2:%3").arg(range.location).arg(range.length).arg(string));
        // all_of is true for an empty string, so deletions, which replace a range with nothing,
        // are accepted. A text with even one character that is not a digit is refused whole.
        return std::all_of(string.begin(), string.end(), [](QChar c) { return c.isDigit(); });
    }
    int collectionViewNumberOfItemsInSection(UICollectionView*, int) override { return items; }
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override
    {
        auto* cell = view->dequeueReusableCell<Cell>("Cell", path);
        cell->lblSize->setText(QStringLiteral("%1 KB").arg(path.item));
        // Even items have an image and odd ones none. The odd case must clear the image
        // explicitly, because a reused cell would otherwise still show the one from its earlier
        // item.
        if (path.item % 2 == 0)
            cell->ivImage->setImage(UIImage::imageNamed("select"));
        else
            cell->ivImage->setImage(nullptr);
        return cell;
    }
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* view, UICollectionViewLayout*, const NSIndexPath&) override
    {
        // In a window 375 wide, with no margins around the column, this gives (375 - 48) / 3 =
        // 109, the item size the state test expects.
        const double side = (view->frame().width() - 48) / 3;
        return QSizeF(side, side);
    }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override { selected.push_back(path.item); }

public slots:
    void btnDone() { ++doneTaps; }

protected:
    void loadView() override
    {
        auto* view = new UIView();
        view->setProperty("tessScreenRoot", true);
        auto* column = new QVBoxLayout(view);
        column->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel("No photos", view);
        label->setObjectName("lblMsg");
        // Hidden but still bound, so the state can be checked for reporting a hidden outlet along
        // with its text.
        label->hide();
        auto* image = new UIImageView(view);
        image->setObjectName("ivSwitch");
        image->setImageName("on");
        auto* field = new UITextField(view);
        field->setObjectName("tfWidth");
        auto* grid = new UICollectionView(view);
        grid->setObjectName("collectionViewItems");
        grid->registerClassForCellWithReuseIdentifier<Cell>("Cell");
        grid->setSectionInsetLeft(12);
        grid->setSectionInsetRight(12);
        // No connect call is made here. The button and the btnDone slot share a name, and the tap
        // test expects a click to reach the slot, so the two names have to change together.
        auto* done = new QPushButton("Done", view);
        done->setObjectName("btnDone");
        auto* hidden = new QPushButton("Hidden", view);
        hidden->setObjectName("btnHidden");
        hidden->hide();
        auto* disabled = new QPushButton("Disabled", view);
        disabled->setObjectName("btnDisabled");
        disabled->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*> {label, image, field, grid, done, hidden, disabled})
            column->addWidget(w);
        // The grid takes the spare height, while the other widgets keep to what they need.
        column->setStretchFactor(grid, 1);
        setView(view);
    }
};

// Runs a command in this process by looking it up by name and passing it the arguments with cmd
// added. The arguments are taken by value, so the insertion does not touch the caller's object. An
// unknown name gives an ordinary failed reply, which a test can check like any other.
QJsonObject run(const QString& name, QJsonObject arguments = {})
{
    arguments.insert("cmd", name);
    auto command = AutomationCommands::find(name);
    return command ? command(arguments) : QJsonObject {{"ok", false}, {"error", "no such command"}};
}

// Takes a fresh state and steps down to the top screen's outlets. A missing level turns into an
// empty object, so a wrong state shows up as failed expectations and not as a crash.
QJsonObject topOutlets()
{
    return run("state").value("state").toObject().value("top").toObject().value("outlets").toObject();
}

// Puts a ProbeScreen at the root of a real window. The screen is handed to the base and then
// fetched back from the navigation controller; the static cast holds because the front controller
// is the one passed in.
struct ProbeFixture : WindowFixture {
    std::shared_ptr<ProbeScreen> screen;
    ProbeFixture()
        : WindowFixture(std::make_shared<ProbeScreen>())
    {
        screen = std::static_pointer_cast<ProbeScreen>(navigation->viewControllers().front());
        // The width fixes the item size at 109, and settling afterwards lets the new layout take
        // effect before a test looks at it.
        window->resize(375, 812);
        settle();
    }
};

} // namespace

TEST(AutomationState, ReportsEveryOutletOfTheTopScreenByName)
{
    ProbeFixture f;
    const QJsonObject outlets = topOutlets();
    // The whole object is compared, so an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(outlets.value("lblMsg").toObject(), QJsonObject({{"kind", "label"}, {"text", "No photos"}, {"hidden", true}}));
    const QJsonObject image = outlets.value("ivSwitch").toObject();
    EXPECT_EQ(image.value("kind").toString(), "image");
    EXPECT_EQ(image.value("image").toObject().value("name").toString(), "on");
    EXPECT_EQ(outlets.value("tfWidth").toObject().value("kind").toString(), "textField");
    EXPECT_TRUE(outlets.contains("lblMissing"));
    // An unfilled outlet must be listed with a null value. A key that is absent would read as
    // undefined, for which isNull is false.
    EXPECT_TRUE(outlets.value("lblMissing").isNull());

    const QJsonObject grid = outlets.value("collectionViewItems").toObject();
    EXPECT_EQ(grid.value("kind").toString(), "grid");
    EXPECT_EQ(grid.value("count").toInt(), 200);
    EXPECT_EQ(grid.value("itemSize").toArray().at(0).toDouble(), 109.0);
    EXPECT_EQ(grid.value("itemSize").toArray().at(1).toDouble(), 109.0);
    const QJsonArray cells = grid.value("cells").toArray();
    ASSERT_EQ(cells.size(), 60); // the first 60 by default
    EXPECT_EQ(cells[0].toObject().value("lblSize").toObject().value("text").toString(), "0 KB");
    EXPECT_EQ(cells[0].toObject().value("ivImage").toObject().value("image").toObject().value("name").toString(), "select");
    EXPECT_FALSE(cells[1].toObject().contains("ivImage")); // no image: not a filled outlet
}

TEST(AutomationState, CellRangeReachesItemsFarOffScreen)
{
    ProbeFixture f;
    // The range runs past the end on purpose: with 200 items, only 190 to 199 exist, so ten cells
    // come back, each with its own index.
    const QJsonObject state = run("state", {{"cells", QJsonArray {190, 250}}}).value("state").toObject();
    const QJsonArray cells = state.value("top").toObject().value("outlets").toObject().value("collectionViewItems").toObject().value("cells").toArray();
    ASSERT_EQ(cells.size(), 10);
    EXPECT_EQ(cells[0].toObject().value("index").toInt(), 190);
    EXPECT_EQ(cells[9].toObject().value("lblSize").toObject().value("text").toString(), "199 KB");
    // Looking did not scroll the grid or leave extra cells on screen.
    EXPECT_EQ(f.screen->collectionViewItems->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(195, 0)), nullptr);
}

TEST(AutomationCommands, TypeBackspaceAndPasteAreEditsThroughTheDelegate)
{
    ProbeFixture f;
    // Typing goes in one character at a time. The a is offered at position 1 and refused, so the
    // field still holds one character and the 2 is offered at position 1 as well.
    EXPECT_EQ(run("type", {{"target", "tfWidth"}, {"text", "1a2"}}).value("text").toString(), "12");
    EXPECT_EQ(f.screen->edits, std::vector<QString>({"0,0:1", "1,0:a", "1,0:2"}));
    f.screen->edits.clear();
    EXPECT_EQ(run("paste", {{"target", "tfWidth"}, {"text", "345"}}).value("text").toString(), "12345");
    // Pasting is a single edit: all of 345 is offered at once, at the end of the 12 already there.
    EXPECT_EQ(f.screen->edits, std::vector<QString>({"2,0:345"}));
    f.screen->edits.clear();
    EXPECT_EQ(run("backspace", {{"target", "tfWidth"}, {"count", 2}}).value("text").toString(), "123");
    // Each backspace is an edit of its own that replaces the last character with nothing. From
    // 12345 the first removes position 4 and the second position 3, which leaves 123.
    EXPECT_EQ(f.screen->edits, std::vector<QString>({"4,1:", "3,1:"}));
    // A target that exists but is not a text field fails in the same way as a name that no outlet
    // has.
    EXPECT_FALSE(run("type", {{"target", "lblMsg"}, {"text", "1"}}).value("ok").toBool());
    EXPECT_FALSE(run("type", {{"target", "tfNowhere"}, {"text", "1"}}).value("ok").toBool());
}

TEST(AutomationCommands, SelectTapsTheItemEvenWhenOffScreen)
{
    ProbeFixture f;
    EXPECT_TRUE(run("select", {{"target", "collectionViewItems"}, {"item", 4}}).value("ok").toBool());
    EXPECT_TRUE(run("select", {{"target", "collectionViewItems"}, {"item", 187}}).value("ok").toBool());
    EXPECT_EQ(f.screen->selected, std::vector<int>({4, 187}));
    // Items are numbered from 0, so 200 is the first one past the end.
    EXPECT_FALSE(run("select", {{"target", "collectionViewItems"}, {"item", 200}}).value("ok").toBool());
    EXPECT_FALSE(run("select", {{"target", "lblMsg"}, {"item", 0}}).value("ok").toBool());
    // The refused commands must not have reached the delegate, so only the two valid selections
    // are there.
    EXPECT_EQ(f.screen->selected.size(), 2u);
}

TEST(AutomationCommands, TapFindsVisibleEnabledButtonsByAction)
{
    ProbeFixture f;
    EXPECT_TRUE(run("tap", {{"target", "btnDone"}}).value("ok").toBool());
    EXPECT_EQ(f.screen->doneTaps, 1);
    EXPECT_EQ(run("tap", {{"target", "btnDisabled"}}).value("error").toString(), "btnDisabled is disabled");
    EXPECT_FALSE(run("tap", {{"target", "btnHidden"}}).value("ok").toBool());

    // An alert covers the screen: only the alert command reaches it.
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Opps", "Enter Height For Image", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyleDefault));
    f.screen->presentViewController(alert, true);
    // The button itself is still visible and enabled; it is the alert above it that makes the tap
    // fail, and the counter shows that the slot did not run.
    EXPECT_FALSE(run("tap", {{"target", "btnDone"}}).value("ok").toBool());
    EXPECT_EQ(f.screen->doneTaps, 1);
    const QJsonObject shown = run("state").value("state").toObject().value("alert").toObject();
    EXPECT_EQ(shown, QJsonObject({{"title", "Opps"}, {"message", "Enter Height For Image"}, {"buttons", QJsonArray {"OK"}}}));
    // A button the alert does not have is refused and leaves the alert up, which is why the OK on
    // the next line can still succeed.
    EXPECT_FALSE(run("alert", {{"button", "Cancel"}}).value("ok").toBool());
    EXPECT_TRUE(run("alert", {{"button", "OK"}}).value("ok").toBool());
    EXPECT_TRUE(run("state").value("state").toObject().value("alert").isNull());
    EXPECT_TRUE(run("tap", {{"target", "btnDone"}}).value("ok").toBool());
    EXPECT_EQ(f.screen->doneTaps, 2);
}

TEST(AutomationCommands, TheProgressOverlayBlocksEveryTouch)
{
    ProbeFixture f;
    ProgressHUD::showWithStatus("Compressing Video...");
    // Some of these would fail anyway, as no alert, share sheet or player is open. Expecting
    // exactly "blocked" shows that the overlay is tested before the command looks for its target.
    for (const auto& [name, arguments] : std::vector<std::pair<QString, QJsonObject>> {
             {"tap", {{"target", "btnDone"}}},
             {"select", {{"target", "collectionViewItems"}, {"item", 0}}},
             {"type", {{"target", "tfWidth"}, {"text", "1"}}},
             {"backspace", {{"target", "tfWidth"}}},
             {"paste", {{"target", "tfWidth"}, {"text", "1"}}},
             {"alert", {{"button", "OK"}}},
             {"share", {{"activity", "cancel"}}},
             {"player", {{"action", "close"}}},
         }) {
        EXPECT_EQ(run(name, arguments).value("error").toString(), "blocked") << qPrintable(name);
    }
    EXPECT_EQ(f.screen->doneTaps, 0);
    EXPECT_TRUE(f.screen->selected.empty());
    // Reading the state is not a touch, so it has to work while the overlay is up.
    const QJsonObject hud = run("state").value("state").toObject().value("hud").toObject();
    EXPECT_EQ(hud, QJsonObject({{"visible", true}, {"kind", "status"}, {"text", "Compressing Video..."}, {"cancellable", false}}));
    // The overlay is driven through static calls and does not belong to the fixture, so it is
    // taken down here; the tap that follows shows that touches get through again.
    ProgressHUD::dismiss();
    EXPECT_TRUE(run("tap", {{"target", "btnDone"}}).value("ok").toBool());
    EXPECT_EQ(run("state").value("state").toObject().value("hud").toObject(), QJsonObject({{"visible", false}}));
}

TEST(AutomationCommands, HudCancelTapsTheOverlaysCancelOnlyWhenOffered)
{
    ProbeFixture f;
    int cancels = 0;
    const auto hudState = [] { return run("state").value("state").toObject().value("hud").toObject(); };
    const auto cancel = [] { return run("hud", {{"action", "cancel"}}); };

    // Nothing shown, a spinner without a handler, a mark: nothing to cancel.
    EXPECT_EQ(cancel().value("error").toString(), "not cancellable");
    ProgressHUD::showWithStatus("Saving Video...");
    EXPECT_EQ(cancel().value("error").toString(), "not cancellable");
    ProgressHUD::showSuccessWithStatus("Done");
    // A handler set while a success mark is showing must not become an offer, as the state and the
    // refused cancel below confirm.
    ProgressHUD::setCancelHandler([&] { ++cancels; });
    EXPECT_FALSE(hudState().value("cancellable").toBool());
    EXPECT_EQ(cancel().value("error").toString(), "not cancellable");
    EXPECT_EQ(run("hud", {{"action", "dismiss"}}).value("ok").toBool(), false);

    // A progress ring with Cancel: state reports both; the progress moves without losing the offer.
    ProgressHUD::showProgress(0.25, "Compressing Video...");
    // The handler is set after the ring is shown, because the offer belongs to what is on screen
    // at that moment. Later progress updates keep it, while a new status drops it.
    ProgressHUD::setCancelHandler([&] { ++cancels; });
    // 0.25 has an exact binary value, so comparing the whole object for equality is reliable.
    EXPECT_EQ(hudState(), QJsonObject({{"visible", true}, {"kind", "status"}, {"text", "Compressing Video..."}, {"progress", 0.25}, {"cancellable", true}}));
    ProgressHUD::showProgress(0.5, "Compressing Video...");
    EXPECT_EQ(hudState().value("progress").toDouble(), 0.5);
    EXPECT_TRUE(hudState().value("cancellable").toBool());
    // Other touches stay blocked while Cancel is offered.
    EXPECT_EQ(run("tap", {{"target", "btnDone"}}).value("error").toString(), "blocked");

    // A cancel uses up the offer: the handler runs once, the state no longer shows it, and a
    // second cancel is refused without running the handler again.
    EXPECT_TRUE(cancel().value("ok").toBool());
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(hudState().value("cancellable").toBool());
    EXPECT_EQ(cancel().value("error").toString(), "not cancellable");
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(f.screen->doneTaps, 0);

    // A new show drops the ring and the offer.
    ProgressHUD::showWithStatus("Compressing Video...");
    EXPECT_FALSE(hudState().contains("progress"));
    EXPECT_FALSE(hudState().value("cancellable").toBool());
    ProgressHUD::dismiss();
    EXPECT_EQ(hudState(), QJsonObject({{"visible", false}}));
}

#include "AutomationTests.moc"
