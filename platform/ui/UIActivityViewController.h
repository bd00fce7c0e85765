// UIActivityViewController: the share sheet, drawn inside the window. It lists what it was
// given (texts, URLs, images, in order) and offers real actions on them:
//
//   "copy"  Copy                   texts and links as text, files as file URLs, the first image
//                                  as image data, to the clipboard
//   "save"  Save to folder…        writes every item into a folder: files are copied, images
//                                  written as JPEG (or their original bytes), texts and web links
//                                  into one "Shared Text.txt"; never over an existing file
//   "open"  Open with default app  opens each item with the desktop's default application
//                                  (through UIApplication::openURL, so it is recorded)
//   "cancel" Cancel
//
// Choosing an activity dismisses the sheet. Save asks for the folder with a folder chooser
// drawn inside the sheet; performActivity can name the folder directly.
// On a wide window (at least 600 points) the sheet is a popover anchored to
// popoverPresentationController()'s source rectangle; on a phone-sized one that is null and the
// sheet rises from the bottom. Main thread only.
#pragma once

#include "UIViewController.h"

#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"

#include <QPointer>
#include <variant>
#include <vector>

using UIActivityItem = std::variant<QString, NSURL, UIImagePtr>;

struct UIPopoverPresentationController {
    QPointer<QWidget> sourceView;
    QRectF sourceRect;
};

class UIActivityViewController : public UIViewController {
    Q_OBJECT
public:
    // `initWithActivityItems:applicationActivities:` (no application activities are supported).
    static std::shared_ptr<UIActivityViewController> initWithActivityItemsApplicationActivities(std::vector<UIActivityItem> items);

    const std::vector<UIActivityItem>& activityItems() const { return m_items; }
    // Null on a phone-sized window.
    UIPopoverPresentationController* popoverPresentationController();

    // Activity names, in the order shown: "copy", "save", "open".
    static QStringList activityNames();
    // Performs an activity by name ("copy", "save", "open", "cancel"; titles are accepted too).
    // `folder` is where "save" writes (empty: the default save folder). False when the name is
    // unknown or the sheet is no longer shown.
    bool performActivity(const QString& name, const QString& folder = {});
    // The default folder for "save": the sandbox's Downloads folder, else the user's.
    static QString defaultSaveFolder();
    // Writes the items into `folder`; returns the paths written. Errors go to the console.
    QStringList saveItems(const QString& folder) const;
    // Escape: closes the folder chooser when it is open, else the sheet (as Cancel).
    bool accessibilityPerformEscape() override;

protected:
    void loadView() override;

private:
    void copyItems() const;
    void openItems() const;
    void showFolderChooser();
    void finish();

    std::vector<UIActivityItem> m_items;
    std::optional<UIPopoverPresentationController> m_popover;
    bool m_popoverChecked = false;
    bool m_done = false;
};
