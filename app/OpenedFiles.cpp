/*
 * Carries paths from open() to a tool's screen. sortFiles() makes the assets on a background
 * queue; the screens are touched on the main queue only. There askWhenHomeIsUp() waits for a
 * HomeScreen on the stack, ask() presents the offer, and choose() returns to the home screen and
 * passes the files to openPhotos() or openVideo(). The callbacks hold their own copies of the
 * files but only a weak pointer to the home screen, which may be gone before an answer or a loaded
 * photo arrives.
 */
#include "OpenedFiles.h"

#include "HomeScreen.h"
#include "OpenChoices.h"

#include "library/PickerGrid.h"
#include "photo/CompressImageScreen.h"
#include "photo/ResizeImageScreen.h"
#include "video/CompressVideoScreen.h"
#include "video/ResizeVideoScreen.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/photos/OutsideFile.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIWindow.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Each list keeps the order of the given paths, so front() is the first file of its kind: the one
// the question names and the one openVideo() receives.
struct SortedFiles {
    std::vector<PHAssetPtr> photos;
    std::vector<PHAssetPtr> videos;
    std::size_t unreadable = 0;
};

SortedFiles sortFiles(const QStringList& paths)
{
    SortedFiles sorted;
    for (const QString& path : paths) {
        QString error;
        PHAssetPtr asset = assetForFileOutsideLibrary(path, &error);
        if (!asset) {
            ++sorted.unreadable;
            Console::log(QStringLiteral("Error: %1 cannot be opened: %2").arg(path, error));
        } else if (asset->mediaType() == PHAssetMediaTypeVideo) {
            sorted.videos.push_back(std::move(asset));
        } else {
            sorted.photos.push_back(std::move(asset));
        }
    }
    return sorted;
}

UINavigationController* navigation()
{
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    // Null without a key window or when its root is another kind of controller; each caller tests
    // for that.
    return window ? dynamic_cast<UINavigationController*>(window->rootViewController().get()) : nullptr;
}

HomeScreen* homeScreen(UINavigationController* stack)
{
    // Searches from the root. The pointer returned is owned by the stack, so code that runs later
    // must hold a weak pointer instead.
    for (const UIViewControllerPtr& controller : stack->viewControllers())
        if (auto* home = dynamic_cast<HomeScreen*>(controller.get()))
            return home;
    return nullptr;
}

// The tool's screen, made from the storyboard.
template <class Screen>
std::shared_ptr<Screen> makeTool(HomeScreen& home, const QString& identifier)
{
    std::shared_ptr<UIStoryboard> storyboard = home.storyboard();
    // The cast also gives null when the identifier belongs to a screen of another type, so that
    // case is logged and refused as well.
    auto screen = storyboard ? std::dynamic_pointer_cast<Screen>(storyboard->instantiateViewControllerWithIdentifier(identifier)) : nullptr;
    if (!screen) {
        Console::log(QStringLiteral("Error: the storyboard has no screen %1").arg(identifier));
        return nullptr;
    }
    return screen;
}

// The tool above the home screen, with the navigation bar (and its Back) that the home screen hides.
void showTool(UINavigationController& stack, UIViewControllerPtr screen)
{
    stack.pushViewController(std::move(screen), true);
    stack.setNavigationBarHidden(false);
}

void openPhotos(HomeScreen& home, OpenTool tool, std::vector<PHAssetPtr> photos)
{
    // Shown before the load starts; the block on the main queue ends it on each path, by an error
    // or by dismiss().
    ProgressHUD::show();
    std::weak_ptr<UIViewController> weakHome = home.weak_from_this();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [weakHome, tool, photos = std::move(photos)] {
        std::vector<UIImagePtr> images;
        for (const PHAssetPtr& photo : photos) {
            QString error;
            if (UIImagePtr image = PickerGrid::loadFullSizeImage(photo, &error))
                images.push_back(std::move(image));
            else
                Console::log(QStringLiteral("Error: photo %1 could not be loaded: %2").arg(photo->filePath(), error));
        }
        // Counted here because the next statement moves images away: five photos with three loaded
        // give 2.
        const std::size_t unloaded = photos.size() - images.size();
        // mutable allows the images to be moved on into the screen rather than copied.
        dispatch_async(dispatch_get_main_queue(), [weakHome, tool, images = std::move(images), unloaded]() mutable {
            auto home = std::dynamic_pointer_cast<HomeScreen>(weakHome.lock());
            UINavigationController* stack = home ? home->navigationController() : nullptr;
            if (!stack || images.empty()) {
                ProgressHUD::showErrorWithStatus(PickerGrid::unloadedPhotosText(unloaded));
                return;
            }
            ProgressHUD::dismiss();
            if (tool == OpenTool::ResizePhoto) {
                if (auto screen = makeTool<ResizeImageScreen>(*home, QStringLiteral("ResizeImageScreen"))) {
                    // The input is set before the push, so the screen has it by the time it comes
                    // up.
                    screen->selectedImage = images.front();
                    showTool(*stack, screen);
                }
            } else if (auto screen = makeTool<CompressImageScreen>(*home, QStringLiteral("CompressImageScreen"))) {
                screen->arrOfSelectedImages = std::move(images);
                showTool(*stack, screen);
            }
            // Some photos loaded and some did not: the tool opens with those that did. The message
            // must follow dismiss() above, which would otherwise take it away.
            if (unloaded > 0)
                ProgressHUD::showErrorWithStatus(PickerGrid::unloadedPhotosText(unloaded));
        });
    });
}

void openVideo(HomeScreen& home, OpenTool tool, const PHAssetPtr& video)
{
    // Not tested for null, because choose() has already done so and leaves the home screen on its
    // stack.
    UINavigationController* stack = home.navigationController();
    if (tool == OpenTool::ResizeVideo) {
        if (auto screen = makeTool<ResizeVideoScreen>(home, QStringLiteral("ResizeVideoScreen"))) {
            screen->selectedAsset = video;
            showTool(*stack, screen);
        }
    } else if (auto screen = makeTool<CompressVideoScreen>(home, QStringLiteral("CompressVideoScreen"))) {
        screen->selectedAsset = video;
        showTool(*stack, screen);
    }
}

void choose(HomeScreen& home, OpenTool tool, const SortedFiles& files)
{
    UINavigationController* stack = home.navigationController();
    if (!stack)
        return;
    // Drops whatever lies above the home screen, so the new tool sits directly on it. Not
    // animated, because the tool's own push follows.
    stack->popToViewController(&home, false);
    if (tool == OpenTool::CompressPhotos || tool == OpenTool::ResizePhoto)
        openPhotos(home, tool, files.photos);
    else if (!files.videos.empty())
        openVideo(home, tool, files.videos.front());
}

void ask(const SortedFiles& files)
{
    UINavigationController* stack = navigation();
    HomeScreen* home = stack ? homeScreen(stack) : nullptr;
    if (!home)
        return;
    // Photos first, then videos, the same precedence as in offerFor(), so that the name in the
    // title belongs to a file that will be opened.
    const PHAssetPtr first = !files.photos.empty() ? files.photos.front() : (!files.videos.empty() ? files.videos.front() : nullptr);
    const OpenOffer offer = offerFor(files.photos.size(), files.videos.size(), first ? QFileInfo(first->filePath()).fileName() : QString(), files.unreadable);
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(offer.title, offer.message, UIAlertControllerStyleAlert);
    std::weak_ptr<UIViewController> weakHome = home->weak_from_this();
    // Each action copies the files, which keeps the assets alive until the person answers.
    for (OpenTool tool : offer.tools)
        alert->addAction(UIAlertAction::actionWithTitleStyleHandler(openToolTitle(tool), UIAlertActionStyleDefault, [weakHome, tool, files](UIAlertAction&) {
            if (auto strong = std::dynamic_pointer_cast<HomeScreen>(weakHome.lock()))
                choose(*strong, tool, files);
        }));
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(offer.tools.empty() ? QStringLiteral("OK") : QStringLiteral("Cancel"), UIAlertActionStyleCancel));
    // Another screen may lie above the home screen by now, so the alert goes on the topmost one.
    if (UIViewController* top = stack->topViewController())
        top->presentViewController(alert, true);
}

// Asks once the home screen is up (at launch the splash screen shows first).
void askWhenHomeIsUp(const SortedFiles& files)
{
    UINavigationController* stack = navigation();
    if (!stack)
        return;
    if (homeScreen(stack)) {
        ask(files);
        return;
    }
    // The slot must disconnect itself, but connect() returns the connection only after the lambda
    // is made. Sharing it through a pointer lets the lambda see the value assigned afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(stack, &UINavigationController::stackChanged, stack, [connection, files] {
        UINavigationController* current = navigation();
        // A change that brings no home screen, such as one during the splash screen, leaves the
        // connection waiting.
        if (!current || !homeScreen(current))
            return;
        // Without this, each later push or pop would ask again about the same files.
        QObject::disconnect(*connection);
        // After the push that brought the home screen has finished.
        dispatch_async(dispatch_get_main_queue(), [files] { ask(files); });
    });
}

} // namespace

namespace OpenedFiles {

void open(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [paths] {
        SortedFiles files = sortFiles(paths);
        dispatch_async(dispatch_get_main_queue(), [files = std::move(files)] { askWhenHomeIsUp(files); });
    });
}

} // namespace OpenedFiles
