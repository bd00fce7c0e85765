// What a person sees of the bar, alerts and screen changes: titles placed between the bar's
// buttons (centred, moved or cut with "…"), alerts as tall as their texts (scrolling only past
// the window), and the slide and fade that play over screen changes while idle waits last.
#include "UiTestSupport.h"

#include "platform/ui/TransitionCover.h"
#include "platform/ui/UIFont.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Checks the geometry of bar titles and alerts, and the timing of screen changes. Title placement
// is a plain calculation, so its results are compared with font measurements without showing a
// window. Alerts are presented in real windows of given sizes and their panel, buttons and labels
// are measured once the layout has settled. For screen changes, the test counts the covers lying
// over the window and expects the dispatcher to report idle only after they are gone.
struct TitleCase {
    const char* name;
    QString title;
    // Edges of the free space as x positions on the bar, not widths: 70 and 320 leave 250 pixels.
    int freeLeft, freeRight;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const TitleCase& c, std::ostream* out)
{
    *out << c.name;
}

class TitlePlacementTest : public ::testing::TestWithParam<TitleCase> { };

TEST_P(TitlePlacementTest, StaysBetweenTheButtonsCentredWhenItCanAndCutOnlyWithoutRoom)
{
    const TitleCase& c = GetParam();
    constexpr int kBar = 390;
    // The same font is measured here and handed to the placement, otherwise the widths below would
    // not be comparable.
    const QFont font = UIFont::boldSystemFontOfSize(18);
    const QFontMetrics metrics(font);
    const auto placed = UINavigationBar::placeTitle(c.title, font, kBar, c.freeLeft, c.freeRight);

    // Inside the free space, and the drawn text inside the label.
    EXPECT_GE(placed.x, c.freeLeft);
    EXPECT_LE(placed.x + placed.width, c.freeRight);
    EXPECT_LE(metrics.horizontalAdvance(placed.text), placed.width);

    // Two pixels more than the measured text. The position check below is exact, so the placement
    // has to reckon with the same width.
    const int whole = metrics.horizontalAdvance(c.title) + 2;
    const int room = c.freeRight - c.freeLeft;
    if (whole > room) {
        // Cut at its end with "…".
        EXPECT_TRUE(placed.text.endsWith(QChar(0x2026))) << placed.text.toStdString();
        // With the "…" taken off, what remains must be the beginning of the title; an empty
        // remainder passes as well, for room too small to hold a letter.
        EXPECT_TRUE(c.title.startsWith(placed.text.chopped(1))) << placed.text.toStdString();
        return;
    }
    EXPECT_EQ(placed.text, c.title);
    const int centredX = (kBar - whole) / 2;
    // The centre is the bar's, not that of the free space. With the space 74 to 262 on a bar of
    // 390, the centre 195 lies 67 pixels from the right edge, so only a title up to 134 wide can
    // stay centred.
    if (centredX >= c.freeLeft && centredX + whole <= c.freeRight) {
        EXPECT_EQ(placed.x, centredX) << "centred on the bar when that leaves the buttons clear";
    } else {
        // A title that fits but cannot be centred must touch one edge of the free space, so it
        // moves no further than needed.
        EXPECT_TRUE(placed.x == c.freeLeft || placed.x + placed.width == c.freeRight) << "moved just clear of the nearer button";
    }
}

// The free space of the first two cases is symmetric about the bar's centre, (70 + 320) / 2 = 195,
// while the wide-button cases shift it to one side. The last two leave too little room or nearly
// none.
INSTANTIATE_TEST_SUITE_P(Titles, TitlePlacementTest,
    ::testing::Values(
        TitleCase {"shortTitleBetweenEqualButtons", "Settings", 70, 320},
        TitleCase {"noButtons", "Select Photos", 8, 382},
        // a wide right button: the centred title would run under it
        TitleCase {"wideRightButton", "Compress Video", 74, 262},
        TitleCase {"wideLeftButton", "Compress Video", 150, 382},
        TitleCase {"longerThanTheRoom", "Find the duplicates among every video of the library", 74, 300},
        TitleCase {"roomForALetter", "Resize Video", 175, 215}),
    [](const auto& info) { return std::string(info.param.name); });

// The actions have no handlers, since the tests look only at layout and at the alert going away.
// The transition test presses "Allow" by its title.
std::shared_ptr<UIAlertController> alertWith(const QString& message)
{
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("\u201CTessarin\u201D Would Like to Access Your Photos", message,
                                                                                  UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Don't Allow", UIAlertActionStyleCancel));
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Allow", UIAlertActionStyleDefault));
    return alert;
}

// The label's text laid out at its width fits its height.
void expectWholeText(const QLabel* label)
{
    ASSERT_TRUE(label);
    // The height of 100000 is no real limit, so the result is the height the wrapped text needs at
    // the label's present width.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000), Qt::AlignCenter | Qt::TextWordWrap, label->text());
    EXPECT_LE(needed.height(), label->height()) << label->objectName().toStdString();
    EXPECT_LE(needed.width(), label->width() + 1) << label->objectName().toStdString();
}

} // namespace

TEST(Alerts, GrowToTheirTextsAndScrollOnlyPastTheWindow)
{
    struct Case {
        const char* name;
        QString message;
        QSize window;
        bool scrolls;
    };
    const QString paragraph = "Tessarin compresses, resizes and finds duplicates among the photos and videos of your library. ";
    const Case cases[] = {
        {"two lines", paragraph, QSize(390, 844), false},
        {"a long message", paragraph.repeated(6), QSize(390, 844), false},
        {"longer than the window", paragraph.repeated(40), QSize(390, 600), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<UIViewController>();
        WindowFixture fixture(root);
        // Resized before the alert is presented, so the alert is laid out for this window size.
        fixture.window->resize(c.window);
        auto alert = alertWith(c.message);
        // Presented without animation, so the panel is measured in its final place once settle()
        // has run the pending layout.
        root->presentViewController(alert, false);
        settle();
        QWidget* view = alert->view();
        auto* panel = view->findChild<QWidget*>("alertPanel");
        auto* texts = view->findChild<QScrollArea*>("alertTexts");
        ASSERT_TRUE(panel && texts);
        // The panel stays inside the window with every button in view.
        EXPECT_TRUE(view->rect().contains(panel->geometry())) << panel->geometry().height();
        for (QPushButton* button : view->findChildren<QPushButton*>("alertButton")) {
            // The button's position is mapped into the alert view, so it can be compared with the
            // panel's geometry in that view.
            const QRect inWindow(button->mapTo(view, QPoint(0, 0)), button->size());
            EXPECT_TRUE(panel->geometry().contains(inWindow)) << button->text().toStdString();
        }
        EXPECT_EQ(texts->verticalScrollBar()->isVisible(), c.scrolls);
        // The labels are checked for whole text only where nothing scrolls.
        if (!c.scrolls) {
            expectWholeText(view->findChild<QLabel*>("alertTitle"));
            expectWholeText(view->findChild<QLabel*>("alertMessage"));
        }
        alert->dismissViewControllerAnimated(false);
    }
}

TEST(Transitions, PushPopAndAlertsAnimateAndKeepTheAppBusyUntilDone)
{
    auto root = std::make_shared<UIViewController>();
    WindowFixture fixture(root);
    settle();
    QWidget* container = fixture.navigation->view();
    // Searches the whole window at every call, so a finished cover counts until its widget is
    // deleted.
    auto covers = [&] { return fixture.window->findChildren<TransitionCover*>().size(); };

    struct Step {
        const char* name;
        std::function<void()> change;
        bool animated;
    };
    auto next = std::make_shared<UIViewController>();
    auto alert = alertWith("A message.");
    // The order matters: the pop takes off what the first push added, and the alert must be up
    // before it is answered. The functions capture by reference, so the controllers above have to
    // outlive the loop.
    const Step steps[] = {
        {"push", [&] { fixture.navigation->pushViewController(next, true); }, true},
        {"pop", [&] { fixture.navigation->popViewControllerAnimated(true); }, true},
        {"push without animation", [&] { fixture.navigation->pushViewController(std::make_shared<UIViewController>(), false); }, false},
        {"alert", [&] { root->presentViewController(alert, true); }, true},
        {"alert answered", [&] { alert->pressButtonWithTitle("Allow"); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Starts each step from idle, so a cover from the step before cannot be counted.
        settle();
        step.change();
        // The change is complete at once; the animation plays over it.
        if (step.animated) {
            EXPECT_EQ(covers(), 1);
            // Waiting code such as settle() relies on this: while an animation plays, the
            // dispatcher must not report idle.
            EXPECT_FALSE(dispatch_is_idle(0.0));
            // Idle only once the animation is over and its cover gone.
            EXPECT_TRUE(runUntil([&] { return dispatch_is_idle(0.0); }, 5));
        }
        // After a change without animation this runs at once, so no cover may have been made at
        // all; after an animated one it runs when idle is reached.
        EXPECT_EQ(covers(), 0);
    }
    EXPECT_TRUE(container->isVisible());
}
