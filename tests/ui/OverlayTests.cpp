// In-window modals: alerts run their handler after closing, once; the share sheet saves real
// files without overwriting; the settings URL opens the app's settings page; the progress
// overlay's timing and blocking.
#include "UiTestSupport.h"

#include "platform/hud/ProgressHUD.h"
#include "platform/hud/ProgressHUDView.h"
#include "platform/ui/LabelTruncation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Puts alerts, the share sheet, the settings page and the progress overlay into a window whose
// root is a plain UIViewController, then reads the result both from the owning class and from the
// widget tree. The fixture keeps that root in screen, which presents the modals and parents the
// test buttons. Where work may still be queued, settle() runs the event loop before widgets are
// inspected. ProgressHUD is static and outlives the window, so the tests that show it choose their
// own mask type first and dismiss it at the end.
struct Screen : WindowFixture {
    std::shared_ptr<UIViewController> screen;
    Screen()
        : WindowFixture(std::make_shared<UIViewController>())
    {
        screen = navigation->viewControllers().front();
    }
};

} // namespace

TEST(Alert, ButtonClosesTheAlertThenRunsItsHandlerOnce)
{
    Screen s;
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Opps", "Enter Width For Image", UIAlertControllerStyleAlert);
    int handled = 0;
    // Starts as true, so the false expected later proves both that the handler ran and that the
    // alert was already gone when it did.
    bool presentedDuringHandler = true;
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyleDefault, [&](UIAlertAction&) {
        ++handled;
        presentedDuringHandler = s.screen->presentedViewController() != nullptr;
    }));
    s.screen->presentViewController(alert, true);
    EXPECT_EQ(s.screen->presentedViewController(), alert.get());
    EXPECT_EQ(s.window->presentedViewControllers().size(), 1u);
    EXPECT_TRUE(alert->view()->isVisible());

    // A title no button carries returns false and has to leave the alert up, since the next press
    // still needs it.
    EXPECT_FALSE(alert->pressButtonWithTitle("Cancel"));
    EXPECT_TRUE(alert->pressButtonWithTitle("OK"));
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(presentedDuringHandler);
    // The local shared_ptr keeps the closed alert alive, so this press is a valid call that finds
    // nothing left to do.
    EXPECT_FALSE(alert->pressButtonWithTitle("OK"));
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(s.window->presentedViewControllers().empty());
}

TEST(Alert, ASecondPresentationStacksOnTheFirst)
{
    Screen s;
    auto first = UIAlertController::alertControllerWithTitleMessagePreferredStyle("A", "", UIAlertControllerStyleAlert);
    auto second = UIAlertController::alertControllerWithTitleMessagePreferredStyle("B", "", UIAlertControllerStyleAlert);
    s.screen->presentViewController(first, true);
    s.screen->presentViewController(second, true);
    // Both alerts are presented from the screen, yet the second hangs off the first, giving the
    // chain screen, first, second. The window lists them bottom first, so back() is the alert on
    // top.
    EXPECT_EQ(first->presentedViewController(), second.get());
    ASSERT_EQ(s.window->presentedViewControllers().size(), 2u);
    EXPECT_EQ(s.window->presentedViewControllers().back(), second.get());
    // Dismissing from the screen closes both.
    s.screen->dismissViewControllerAnimated(true);
    EXPECT_TRUE(s.window->presentedViewControllers().empty());
}

TEST(ShareSheet, SavesEveryItemWithoutOverwriting)
{
    Screen s;
    QTemporaryDir folder;
    QTemporaryDir source;
    // The movie lies in a folder of its own, so a Video_1.mp4 in the target folder can only have
    // come from saveItems.
    const QString movie = QDir(source.path()).absoluteFilePath("Video_1.mp4");
    {
        QFile out(movie);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("movie bytes");
    }
    QImage pixels(40, 30, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    // Four items become three files: the string and the web link share one text file, a line each,
    // while the movie is copied and the image is written as a JPEG.
    auto sheet = UIActivityViewController::initWithActivityItemsApplicationActivities(
        {QString("Download this awesome Tessarin App."), *NSURL::URLWithString("https://example.org/app"), NSURL::fileURLWithPath(movie), UIImage::imageWithQImage(pixels)});
    EXPECT_EQ(sheet->popoverPresentationController(), nullptr); // a phone-sized window
    const QStringList first = sheet->saveItems(folder.path());
    const QStringList second = sheet->saveItems(folder.path());
    ASSERT_EQ(first.size(), 3);
    ASSERT_EQ(second.size(), 3);
    // The two lists may not share a path: a repeated save into the same folder has to pick new
    // names.
    for (const QString& path : second)
        EXPECT_FALSE(first.contains(path)) << qPrintable(path);
    QFile text(QDir(folder.path()).absoluteFilePath("Shared Text.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), QByteArray("Download this awesome Tessarin App.\nhttps://example.org/app\n"));
    QFile copy(QDir(folder.path()).absoluteFilePath("Video_1.mp4"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("movie bytes"));
    // Only the size is compared, because JPEG is lossy and the pixels need not come back exactly.
    EXPECT_EQ(QImage(QDir(folder.path()).absoluteFilePath("Image 1.jpg")).size(), QSize(40, 30));
}

TEST(ShareSheet, OpenRecordsTheLinkAndClosesTheSheet)
{
    Screen s;
    auto sheet = UIActivityViewController::initWithActivityItemsApplicationActivities({*NSURL::URLWithString("https://example.org/x")});
    s.screen->presentViewController(sheet, true);
    // The shared application may already hold links opened by earlier tests, so the old length is
    // kept and only what was added after it is compared.
    const int before = UIApplication::sharedApplication().openedURLs().size();
    // An activity the sheet does not offer returns false and must leave it open, because "open" is
    // performed on the same sheet next.
    EXPECT_FALSE(sheet->performActivity("print"));
    EXPECT_TRUE(sheet->performActivity("open"));
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs().mid(before), QStringList({"https://example.org/x"}));
    EXPECT_TRUE(s.window->presentedViewControllers().empty());
    EXPECT_FALSE(sheet->performActivity("cancel"));
}

TEST(AppSettings, SettingsURLOpensTheSettingsPageWithItsChoices)
{
    Screen s;
    QString value = "denied";
    // The two lambdas tie the choice to value: the first reads it, the second stores a picked
    // option. Each option is a pair of stored value and label, and its button is found by the key,
    // a dot and the stored value, as in photosAccess.authorized.
    UIApplication::addSettingsChoice({"photosAccess", "Photos", {}, {{"authorized", "Allow"}, {"denied", "Don't Allow"}}, [&] { return value; }, [&](const QString& v) { value = v; }});
    UIApplication::sharedApplication().openURL(*NSURL::URLWithString(UIApplicationOpenSettingsURLString));
    ASSERT_EQ(s.window->presentedViewControllers().size(), 1u);
    UIViewController* page = s.window->presentedViewControllers().front();
    EXPECT_EQ(page->className(), "AppSettingsPage");
    auto* allow = page->view()->findChild<QAbstractButton*>("photosAccess.authorized");
    ASSERT_NE(allow, nullptr);
    EXPECT_FALSE(allow->isChecked());
    allow->click();
    EXPECT_EQ(value, "authorized");
    settle();
    // Searched again after the event loop has run, so the test holds whether the page updates its
    // buttons or builds new ones after a choice.
    allow = page->view()->findChild<QAbstractButton*>("photosAccess.authorized");
    ASSERT_NE(allow, nullptr);
    EXPECT_TRUE(allow->isChecked());
    page->view()->findChild<QAbstractButton*>("btnCloseSettings")->click();
    EXPECT_TRUE(s.window->presentedViewControllers().empty());
}

TEST(ProgressOverlay, DisplayTimeGrowsWithTheTextAboveTheMinimum)
{
    ProgressHUD::setMinimumDismissTimeInterval(3.0);
    // These 28 characters would give 0.5 + 0.06 * 28 = 2.18 seconds, below the minimum, so 3.0 is
    // used.
    EXPECT_DOUBLE_EQ(ProgressHUD::displayDurationForString("Video saved to photo library"), 3.0);
    const QString longText(100, QChar('x'));
    // 100 characters give 6.5 seconds, above the minimum, so the text's own time is used. With a
    // minimum of 3.0 the change comes between 41 characters (2.96) and 42 (3.02).
    EXPECT_DOUBLE_EQ(ProgressHUD::displayDurationForString(longText), 0.5 + 0.06 * 100);
}

TEST(ProgressOverlay, KindsTextsAndSelfDismissal)
{
    Screen s;
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskType::Gradient);
    // Lowered to keep the wait short: "ok" then takes its own 0.5 + 0.06 * 2 = 0.62 seconds
    // instead of 3.0. The setting is static, so the last line of the test puts 3.0 back for the
    // tests that follow.
    ProgressHUD::setMinimumDismissTimeInterval(0.2);

    ProgressHUD::show();
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::state().kind, ProgressHUD::Kind::Spinner);
    ProgressHUD::showWithStatus("Compressing Video...");
    EXPECT_EQ(ProgressHUD::state().kind, ProgressHUD::Kind::Status);
    EXPECT_EQ(ProgressHUD::state().text, "Compressing Video...");

    // A success dismisses itself...
    ProgressHUD::showSuccessWithStatus("ok");
    EXPECT_EQ(ProgressHUD::state().kind, ProgressHUD::Kind::Success);
    EXPECT_TRUE(runUntil([] { return !ProgressHUD::isVisible(); }, 10));

    // ...but not a status shown after it: its pending dismissal is void.
    ProgressHUD::showErrorWithStatus("Video size too large...");
    ProgressHUD::showWithStatus("Saving Video...");
    // Waits for the queues to run empty so that the error's pending dismissal has had its chance
    // to fire. A check made right away would pass even if that dismissal still hid the new status.
    runUntil([] { return dispatch_is_idle(0.0); }, 10);
    settle();
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::state().text, "Saving Video...");
    ProgressHUD::dismiss();
    EXPECT_FALSE(ProgressHUD::isVisible());
    ProgressHUD::setMinimumDismissTimeInterval(3.0);
}

TEST(ProgressOverlay, TakesEveryTouchWhileShown)
{
    Screen s;
    auto* button = new QPushButton("tap", s.screen->view());
    button->setGeometry(100, 100, 100, 40);
    button->show();
    int taps = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++taps; });
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskType::Gradient);
    ProgressHUD::show();
    const QPoint center = button->mapTo(s.window.get(), button->rect().center());
    // childAt gives the topmost visible child at a point, so finding the overlay there shows that
    // it covers the button without a click being sent. After the dismissal the same point has to
    // give the button again, which proves that the point was right.
    QWidget* hit = s.window->childAt(center);
    ASSERT_NE(hit, nullptr);
    EXPECT_NE(hit, button);
    EXPECT_EQ(hit->objectName(), "progressHUD");
    ProgressHUD::dismiss();
    EXPECT_EQ(s.window->childAt(center), button);
    EXPECT_EQ(taps, 0);
}

TEST(ProgressOverlay, RingLabelIsTheWholePercentRoundedDown)
{
    // The fraction is held within 0 to 1 and the percentage is cut, not rounded: 0.129 is 12.9
    // percent and reads 12%, and 0.999 reads 99%, so unfinished work does not claim 100%. Out of
    // range, -0.3 and 4.0 land on the two ends. NaN compares false with everything, so a plain
    // clamp may let it through; it has to read 0%.
    const std::vector<std::pair<double, QString>> cases = {
        {0.0, "0%"}, {0.004, "0%"}, {0.01, "1%"}, {0.129, "12%"}, {0.5, "50%"}, {0.999, "99%"},
        {1.0, "100%"}, {-0.3, "0%"}, {4.0, "100%"}, {std::nan(""), "0%"},
    };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(ProgressHUDView::percentText(fraction), text) << fraction;
}

TEST(ProgressOverlay, CancelButtonIsTheOneTouchLetThrough)
{
    Screen s;
    auto* button = new QPushButton("tap", s.screen->view());
    button->setGeometry(10, 10, 60, 30);
    button->show();
    int taps = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++taps; });
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskType::Gradient);
    int cancels = 0;
    ProgressHUD::showProgress(0.3, "Compressing Video...");
    // The offer to cancel is made after the ring is up and belongs to that showing; the end of
    // this test shows that a show of another kind takes it away.
    ProgressHUD::setCancelHandler([&] { ++cancels; });
    settle();

    auto* cancel = s.window->findChild<QPushButton*>("hudCancel");
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isVisible());
    const QPoint onCancel = cancel->mapTo(s.window.get(), cancel->rect().center());
    const QPoint onScreenButton = button->mapTo(s.window.get(), button->rect().center());
    EXPECT_EQ(s.window->childAt(onCancel), cancel);
    // Away from the cancel button the overlay still takes the touch, here above the screen's own
    // button.
    EXPECT_EQ(s.window->childAt(onScreenButton)->objectName(), "progressHUD");

    // A real press and release on the button (as a finger would) runs the handler once.
    const auto click = [](QWidget* target, QPoint at) {
        // The press names the left button both as the one that changed and as held; the release
        // names it as changed with none held. A QPushButton needs both inside its area to emit
        // clicked. sendEvent delivers at once, so the counts can be read straight after.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    };
    click(cancel, cancel->rect().center());
    EXPECT_EQ(cancels, 1);
    // Cancelling uses up the offer: the flag clears, the button hides, and a further cancel()
    // returns false without calling the handler again.
    EXPECT_FALSE(ProgressHUD::state().cancellable);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(ProgressHUD::cancel());
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(ProgressHUD::isVisible()); // the handler decides what the overlay does next

    // Moving the ring keeps the offer; a new kind of show removes it.
    ProgressHUD::showProgress(0.4, "Resizing Video...");
    ProgressHUD::setCancelHandler([&] { ++cancels; });
    ProgressHUD::showProgress(0.6, "Resizing Video...");
    EXPECT_TRUE(ProgressHUD::state().cancellable);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_DOUBLE_EQ(*ProgressHUD::state().progress, 0.6);
    ProgressHUD::showErrorWithStatus("Video size too large...");
    EXPECT_FALSE(ProgressHUD::state().cancellable);
    EXPECT_FALSE(ProgressHUD::state().progress.has_value());
    EXPECT_FALSE(cancel->isVisible());
    ProgressHUD::dismiss();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(taps, 0);
}

TEST(Overlay, ALongNameInAMessageIsCutInItsMiddleNotAtItsEdges)
{
    // One word of 256 characters with no space in it, so wrapping at spaces cannot fit it into 200
    // pixels.
    const QString longName = "\u201CIMG_" + QString(240, QLatin1Char('x')) + "_final.jpg\u201D";
    const QFontMetrics metrics(QApplication::font());
    const int width = 200;
    struct Case {
        const char* row;
        QString text;
        bool cut;
    } cases[] = {
        {.row = "short text stays", .text = "1 item was moved to the Trash.", .cut = false},
        {.row = "a long name in a sentence", .text = "1 item was not deleted: " + longName + " (permission denied).", .cut = true},
        {.row = "a long name alone", .text = longName, .cut = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QString shown = LabelTruncation::elideLongWords(c.text, metrics, width);
        if (!c.cut) {
            // A text whose words all fit comes back unchanged, character for character.
            EXPECT_EQ(shown, c.text);
            continue;
        }
        EXPECT_NE(shown, c.text);
        // Each word has to fit the width by itself, because a label that wraps at spaces can then
        // show every line whole.
        for (const QString& word : shown.split(' '))
            EXPECT_LE(metrics.horizontalAdvance(word), width) << word.toStdString();
        // The name keeps its start and its end; the words around it stay whole.
        const QString name = shown.split(' ').filter(QString(QChar(0x2026))).value(0);
        // The name is found as the first word holding an ellipsis. value(0) gives an empty string
        // when there is none, so a missing cut fails here as an ordinary expectation instead of
        // reading past the list.
        EXPECT_TRUE(name.startsWith("\u201CIMG_")) << name.toStdString();
        EXPECT_TRUE(name.endsWith("_final.jpg\u201D")) << name.toStdString();
        // An equal word count shows that the cut stayed inside the name: the sentence has 8 words
        // before and after.
        EXPECT_EQ(shown.split(' ').size(), c.text.split(' ').size());
    }

    // The alert shows it so; its message stays whole for the automation.
    Screen s;
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Error", cases[1].text, UIAlertControllerStyleAlert);
    // A null handler is allowed; pressing OK below still reports success.
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyleDefault, nullptr));
    s.screen->presentViewController(alert, true);
    const QLabel* message = alert->view()->findChild<QLabel*>("alertMessage");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(QChar(0x2026)));
    EXPECT_TRUE(message->text().contains("_final.jpg\u201D (permission denied)."));
    EXPECT_EQ(alert->message(), cases[1].text);
    EXPECT_TRUE(alert->pressButtonWithTitle("OK"));
}

namespace {

// Counts the paints of a widget and the area they covered.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // The union of all painted regions. The test compares its bounding rectangle with the panel,
    // so one stray paint outside the panel is enough to fail.
    QRegion painted;
    // Returns false so that each event still reaches the widget; counting must not change what is
    // painted. The cast is valid because only events of type Paint get that far.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

} // namespace

TEST(ProgressOverlay, ManySmallStepsRepaintOnlyTheRingAndOnlyForANewPercentage)
{
    Screen s;
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskType::Gradient);
    ProgressHUD::showProgress(0.30, "Scanning...");
    // Lets the paints of the first showing pass before the counter is installed; they would
    // otherwise be counted against the small steps.
    settle();
    auto* view = s.window->findChild<ProgressHUDView*>("progressHUD");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    PaintCounter counter;
    view->installEventFilter(&counter);

    // The steps run from 0.301 to 0.309 and all read 30%, so no paint is due, yet the stored
    // progress has to follow each of them and end at 0.309.
    for (int step = 1; step < 10; ++step)
        ProgressHUD::showProgress(0.30 + step * 0.001, "Scanning...");
    settle();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_DOUBLE_EQ(*ProgressHUD::state().progress, 0.309);

    ProgressHUD::showProgress(0.31, "Scanning...");
    settle();
    // At least one paint and not exactly one, since Qt decides how updates are merged into paint
    // events.
    EXPECT_GE(counter.paints, 1);
    EXPECT_TRUE(QRegion(view->panelRect()).contains(counter.painted.boundingRect())) << counter.painted.boundingRect().width() << " x " << counter.painted.boundingRect().height();
    view->removeEventFilter(&counter);
    ProgressHUD::dismiss();
}
