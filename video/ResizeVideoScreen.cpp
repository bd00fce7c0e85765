/*
 * Collects a target size for a library video and hands it to TranscodeRun. Loading fills asst and,
 * when the file has a picture, widVideo and heiVideo; the text field delegate uses those two to
 * compute the partner side while isAspectRatioOn is set. btnDone needs asst, stores the new file's
 * place in outputPath and starts the run. When the run finishes, the segue is performed and
 * prepareForSegue passes outputPath to the preview.
 */
#include "ResizeVideoScreen.h"

#include "ui_ResizeVideoScreen.h"

#include "video/DetailsLoader.h"
#include "video/ResizeVideoArithmetic.h"
#include "video/ResizeVideoPreview.h"
#include "video/TranscodeRun.h"
#include "video/VideoPlayback.h"
#include "video/VideoTexts.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/ReservedLabelHeight.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIWindow.h"

#include <QDateTime>

TESS_REGISTER_SCREEN(ResizeVideoScreen)

using namespace ResizeVideoArithmetic;

namespace {

// weak_from_this yields a pointer to the base class, hence the cast back. The result is null once
// the screen is gone; otherwise it keeps the screen alive for as long as the caller holds it.
std::shared_ptr<ResizeVideoScreen> lockScreen(const std::weak_ptr<UIViewController>& screen)
{
    return std::dynamic_pointer_cast<ResizeVideoScreen>(screen.lock());
}

} // namespace

QString ResizeVideoScreen::aspectRatioMessage()
{
    return QStringLiteral("You can specify only one dimentions (Width or Height). The second one will calculated to preserve video aspect ratio.");
}

void ResizeVideoScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // Held weakly so that the pending delay does not keep a closed screen alive; loadVideo is then
    // simply not called.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    dispatch_after(0.1, dispatch_get_main_queue(), [weakSelf] {
        if (const auto screen = lockScreen(weakSelf))
            screen->loadVideo();
    });

    auto* toolbar = new UIToolbar(QRectF(0, 0, UIScreen::mainScreen().bounds().width(), 50));
    toolbar->setBarStyle(UIBarStyleDefault);
    // The flexible space takes up the free width and pushes Done to the right edge. The action is
    // given as a string, so renaming the slot doneButtonAction means changing this text too.
    toolbar->setItems({UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemFlexibleSpace),
                       UIBarButtonItem::initWithTitleStyleTargetAction(QStringLiteral("Done"), UIBarButtonItemStyleDone, this,
                                                                        QStringLiteral("doneButtonAction"))});
    toolbar->sizeToFit();
    for (UITextField* field : {txtFieldEnterWidth.get(), txtFieldEnterHeight.get()}) {
        if (!field)
            continue;
        field->setKeyboardType(UIKeyboardTypeNumberPad);
        field->setInputAccessoryView(toolbar);
    }
    // The switch's picture toggles it too, and the message keeps its room when it goes.
    if (ivSwitvhImage)
        UITapGestureRecognizer::addToView(ivSwitvhImage.get(), [this] { btnMaintainAspectRatio(); });
    ReservedLabelHeight::reserve(lblMsg.get(), aspectRatioMessage());
}

void ResizeVideoScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UIBarButtonItemPtr done = navigationItem()->rightBarButtonItem())
        done->setTintColor(UIColor::blueColor());
}

void ResizeVideoScreen::loadVideo()
{
    DetailsLoader::loadLibraryVideo<ResizeVideoScreen>(
        *this, selectedAsset,
        // The screen was pushed: without a movie it leaves the way it came.
        [](ResizeVideoScreen& screen) { screen.btnBack(); },
        [](ResizeVideoScreen& screen, const MovieDetails::Details& details) {
            // Set before showDetails, which may return early: from here on btnDone works even for
            // a file whose display size is unknown.
            screen.asst = details.url;
            screen.showDetails(details);
        });
}

void ResizeVideoScreen::showDetails(const MovieDetails::Details& details)
{
    if (ivImage)
        ivImage->setImage(details.thumbnail);
    if (!details.displaySize) {
        // A file without a picture: nothing to show, and the size stays unknown.
        if (lblOriginalSize)
            lblOriginalSize->clear();
        return;
    }
    if (lblOriginalSize)
        lblOriginalSize->setText(VideoTexts::originalSizeText(details.displaySize->width, details.displaySize->height));
    // These feed the ratio in the text field delegate. They stay 0 after the early return above.
    widVideo = details.displaySize->width;
    heiVideo = details.displaySize->height;
}

void ResizeVideoScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void ResizeVideoScreen::btnPlay()
{
    VideoPlayback::playLibraryVideo(*this, selectedAsset);
}

void ResizeVideoScreen::btnMaintainAspectRatio()
{
    // Only later edits see the new state: numbers already in the two fields are not recomputed
    // when the lock is switched on.
    isAspectRatioOn = !isAspectRatioOn;
    if (ivSwitvhImage)
        ivSwitvhImage->setImage(UIImage::imageNamed(isAspectRatioOn ? QStringLiteral("on") : QStringLiteral("off")));
    if (lblMsg)
        lblMsg->setText(isAspectRatioOn ? aspectRatioMessage() : QString());
    view()->layoutIfNeeded();
}

void ResizeVideoScreen::doneButtonAction()
{
    view()->endEditing(false);
}

// Called before the edit is applied, so textField->text() is still the old text and string is what
// is being put in. The digit check comes first and therefore holds with the lock off as well.
// Returning true leaves the edit itself to the field; with the lock on, this method additionally
// updates the other side as fillInForEdit decides.
bool ResizeVideoScreen::textFieldShouldChangeCharactersInRangeReplacementString(UITextField* textField, NSRange, const QString& string)
{
    if (!isDecimalDigitText(string))
        return false;
    if (!isAspectRatioOn)
        return true;

    const bool editingWidth = textField == txtFieldEnterWidth.get();
    const FillIn fill = fillInForEdit(editingWidth ? Field::Width : Field::Height, textField->text(), string, widVideo, heiVideo);
    switch (fill.kind) {
    // Both fields are emptied here, the edited one included, and the method still returns true
    // afterwards.
    case FillIn::Kind::ClearBoth:
        if (txtFieldEnterWidth)
            txtFieldEnterWidth->setText(QString());
        if (txtFieldEnterHeight)
            txtFieldEnterHeight->setText(QString());
        break;
    case FillIn::Kind::SetPartner:
        // Only the other field is written, as the edited one receives its change from the edit
        // itself. With width being typed the partner is the height field, and the reverse.
        if (UITextField* partner = editingWidth ? txtFieldEnterHeight.get() : txtFieldEnterWidth.get())
            partner->setText(fill.partnerText);
        break;
    case FillIn::Kind::None:
        break;
    }
    return true;
}

void ResizeVideoScreen::btnDone()
{
    // Nothing to resize until the library has delivered the movie.
    if (!asst)
        return;
    // Kept in the member, not just a local, because prepareForSegue reads it after the run has
    // ended.
    outputPath = VideoTexts::outputURL(NSFileManager::documentsDirectoryURL(), QDateTime::currentSecsSinceEpoch());
    // A field that is not connected counts as an empty one. A size is passed in every case, so the
    // run never falls back to the source's own frame size.
    const TranscodeRun::FrameSize size {fieldValue(txtFieldEnterWidth ? txtFieldEnterWidth->text() : QString()),
                                        fieldValue(txtFieldEnterHeight ? txtFieldEnterHeight->text() : QString())};
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    TranscodeRun::start(*asst, outputPath, size, QStringLiteral("Resizing Video..."), [weakSelf] {
        if (const auto screen = lockScreen(weakSelf))
            screen->performSegueWithIdentifier(QStringLiteral("segue_videoResizePreview"));
    });
}

void ResizeVideoScreen::prepareForSegue(UIStoryboardSegue& segue, QObject*)
{
    // Other segues pass through untouched. The preview reads outputPath while its view loads, so
    // it must be handed over here.
    if (segue.identifier() != QStringLiteral("segue_videoResizePreview"))
        return;
    if (auto* preview = segue.destination<ResizeVideoPreview>())
        preview->outputPath = outputPath;
}
