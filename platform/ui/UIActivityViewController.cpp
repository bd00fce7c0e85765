/*
 * Builds a share sheet over a list of items and carries out the chosen activity on them. The
 * buttons, the folder chooser and Escape lead to performActivity, which runs the copy, save or
 * open step and then finish(), where m_done makes the sheet answer only once. Save takes a detour:
 * its button opens the chooser, and the folder picked there comes back through performActivity.
 * File output goes through uniquePath for a free name and, for images and texts, through
 * writeFile. The popover must be given its source view before loadView runs, because the layout is
 * chosen there.
 */
#include "UIActivityViewController.h"

#include "OverlayView.h"
#include "UIApplication.h"
#include "UIFont.h"
#include "UIWindow.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

struct ActivityTitle {
    const char* name;
    const char* title;
};
// The name serves as the key in performActivity and as the button's object name, so a new entry
// also needs a branch there; otherwise its button does nothing. Titles are read as UTF-8.
constexpr ActivityTitle kActivities[] = {
    {"copy", "Copy"},
    {"save", "Save to folder\u2026"},
    {"open", "Open with default app"},
};

// Tries the plain name first, then counts up from 2: with "photo.jpg" and "photo 2.jpg" present,
// the result is "photo 3.jpg". Only the last suffix is split off, so a taken "a.tar.gz" becomes
// "a.tar 2.gz". Nothing is created here, so the caller has to write the file before asking for the
// next name.
QString uniquePath(const QString& folder, const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    QString candidate = QDir(folder).absoluteFilePath(fileName);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = QDir(folder).absoluteFilePath(QStringLiteral("%1 %2%3").arg(base).arg(n).arg(suffix));
    return candidate;
}

// Returns the encoded image and sets suffix to match the encoding. A null image or one without
// pixels gives empty bytes and leaves suffix untouched, so callers test the bytes before they use
// the file.
QByteArray imageBytes(const UIImagePtr& image, QString* suffix)
{
    if (!image)
        return {};
    const QByteArray source = image->sourceData();
    // FF D8 is the marker that opens a JPEG stream. Such data is passed on as it is, which avoids
    // the loss of a second compression.
    if (source.startsWith("\xFF\xD8")) {
        *suffix = QStringLiteral("jpg");
        return source;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QImage pixels = image->qImage();
    if (pixels.isNull())
        return {};
    // JPEG has no alpha channel, so an image with one is written as PNG to keep its transparency.
    if (pixels.hasAlphaChannel()) {
        *suffix = QStringLiteral("png");
        pixels.save(&buffer, "PNG");
    } else {
        *suffix = QStringLiteral("jpg");
        pixels.save(&buffer, "JPEG", 95);
    }
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    AtomicFile::PartFile out(path);
    QString error;
    // The steps short-circuit: a failed open skips the write, a failed write skips the commit, and
    // error then describes the step that failed.
    if (!out.open(&error) || !out.write(bytes, &error) || !out.commit(AtomicFile::Existing::Keep, &error)) {
        Console::log(QStringLiteral("Error: could not write %1: %2").arg(path, error));
        return false;
    }
    return true;
}

// Texts and web links, one per line, in item order.
QString textOf(const std::vector<UIActivityItem>& items)
{
    QStringList lines;
    for (const auto& item : items) {
        if (const auto* text = std::get_if<QString>(&item))
            lines << *text;
        else if (const auto* url = std::get_if<NSURL>(&item); url && !url->isFileURL())
            lines << url->absoluteString();
    }
    return lines.join('\n');
}

} // namespace

std::shared_ptr<UIActivityViewController> UIActivityViewController::initWithActivityItemsApplicationActivities(std::vector<UIActivityItem> items)
{
    auto sheet = std::make_shared<UIActivityViewController>();
    sheet->m_items = std::move(items);
    return sheet;
}

// The window's width is examined on the first call only, and the outcome holds for the life of the
// sheet: 600 gives a popover, 599 gives null, even if the window is resized later. The pointer
// refers to a member, so the caller can fill in its source through it but must not delete it.
UIPopoverPresentationController* UIActivityViewController::popoverPresentationController()
{
    // A separate flag is needed because an empty m_popover can mean either not yet asked or too
    // narrow.
    if (!m_popoverChecked) {
        m_popoverChecked = true;
        UIWindow* window = UIApplication::sharedApplication().keyWindow();
        if (window && window->width() >= 600)
            m_popover = UIPopoverPresentationController {};
    }
    return m_popover ? &*m_popover : nullptr;
}

QStringList UIActivityViewController::activityNames()
{
    QStringList names;
    for (const auto& activity : kActivities)
        names << QLatin1String(activity.name);
    return names;
}

QString UIActivityViewController::defaultSaveFolder()
{
    const QString sandbox = AppPaths::launchOptions().sandbox;
    if (!sandbox.isEmpty())
        return AppPaths::ensure(QDir(sandbox).absoluteFilePath(QStringLiteral("Downloads")));
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::home().absoluteFilePath(QStringLiteral("Downloads"));
    return AppPaths::ensure(downloads);
}

bool UIActivityViewController::performActivity(const QString& name, const QString& folder)
{
    // A second click or a late call after the sheet has finished must not run an activity again.
    if (m_done)
        return false;
    QString key = name.trimmed().toLower();
    // Keys match after trimming and lowercasing, so " Save " works; a title has to match exactly
    // as given.
    for (const auto& activity : kActivities)
        if (name == QString::fromUtf8(activity.title))
            key = QLatin1String(activity.name);
    if (key == "cancel") {
        finish();
        return true;
    }
    if (key == "copy") {
        copyItems();
    } else if (key == "save") {
        saveItems(folder.isEmpty() ? defaultSaveFolder() : folder);
    } else if (key == "open") {
        openItems();
    } else {
        return false;
    }
    // The sheet closes even when single items failed; those failures are only logged, and the
    // result is still true.
    finish();
    return true;
}

bool UIActivityViewController::accessibilityPerformEscape()
{
    if (isViewLoaded())
        if (auto* chooser = view()->findChild<QFileDialog*>(QStringLiteral("folderChooser")); chooser && chooser->isVisible()) {
            // Rejecting removes just the chooser, through the connection made in
            // showFolderChooser, and leaves the sheet open for another choice.
            chooser->reject();
            return true;
        }
    return performActivity(QStringLiteral("cancel"));
}

void UIActivityViewController::finish()
{
    if (m_done)
        return;
    // Set before the dismissal, so that a call arriving during it returns at once.
    m_done = true;
    // The dismissal may drop the last other reference to this sheet; keep holds the object until
    // the function ends.
    auto keep = shared_from_this();
    dismissViewControllerAnimated(true);
}

// Puts all formats into one QMimeData, so the pasting application can pick the one it understands.
// Further images are ignored once one with pixels has been found.
void UIActivityViewController::copyItems() const
{
    auto mime = std::make_unique<QMimeData>();
    const QString text = textOf(m_items);
    QList<QUrl> urls;
    bool haveImage = false;
    for (const auto& item : m_items) {
        if (const auto* url = std::get_if<NSURL>(&item); url && url->isFileURL())
            urls << url->qUrl();
        if (const auto* image = std::get_if<UIImagePtr>(&item); image && *image && !haveImage) {
            const QImage pixels = (*image)->qImage();
            if (!pixels.isNull()) {
                mime->setImageData(pixels);
                haveImage = true;
            }
        }
    }
    if (!text.isEmpty())
        mime->setText(text);
    if (!urls.isEmpty())
        mime->setUrls(urls);
    // The clipboard takes ownership of the data, hence release().
    QApplication::clipboard()->setMimeData(mime.release());
}

// Handles files and images one by one and continues past a failure, so the returned list can be
// shorter than the items. Texts and web links are skipped in the loop and joined into one file at
// the end.
QStringList UIActivityViewController::saveItems(const QString& folder) const
{
    QStringList written;
    if (!QDir().mkpath(folder)) {
        Console::log(QStringLiteral("Error: could not create folder %1").arg(folder));
        return written;
    }
    int imageNumber = 0;
    for (const auto& item : m_items) {
        if (const auto* url = std::get_if<NSURL>(&item); url && url->isFileURL()) {
            const QString target = uniquePath(folder, QFileInfo(url->path()).fileName());
            QString error;
            if (AtomicFile::copyFile(url->path(), target, &error))
                written << target;
            else
                Console::log(QStringLiteral("Error: could not copy %1 to %2: %3").arg(url->path(), target, error));
        } else if (const auto* image = std::get_if<UIImagePtr>(&item)) {
            QString suffix;
            const QByteArray bytes = imageBytes(*image, &suffix);
            if (bytes.isEmpty()) {
                Console::log(QStringLiteral("Error: an empty image was not saved"));
                continue;
            }
            // The number rises only for images that have bytes: with an empty one between two good
            // ones, the names are "Image 1" and "Image 2". If "Image 1.jpg" already exists,
            // uniquePath makes it "Image 1 2.jpg".
            const QString target = uniquePath(folder, QStringLiteral("Image %1.%2").arg(++imageNumber).arg(suffix));
            if (writeFile(target, bytes))
                written << target;
        }
    }
    const QString text = textOf(m_items);
    if (!text.isEmpty()) {
        const QString target = uniquePath(folder, QStringLiteral("Shared Text.txt"));
        if (writeFile(target, text.toUtf8() + '\n'))
            written << target;
    }
    return written;
}

// URLs are opened directly, while images and texts first need a file in the caches folder. Unlike
// saveItems, each text gets a file of its own, so a second one becomes "Shared Text 2.txt".
void UIActivityViewController::openItems() const
{
    UIApplication& application = UIApplication::sharedApplication();
    const QString scratch = AppPaths::ensure(QDir(AppPaths::caches()).absoluteFilePath(QStringLiteral("Shared")));
    for (const auto& item : m_items) {
        if (const auto* url = std::get_if<NSURL>(&item)) {
            application.openURL(*url);
        } else if (const auto* image = std::get_if<UIImagePtr>(&item)) {
            QString suffix;
            const QByteArray bytes = imageBytes(*image, &suffix);
            const QString target = uniquePath(scratch, QStringLiteral("Image.%1").arg(suffix));
            if (!bytes.isEmpty() && writeFile(target, bytes))
                application.openURL(NSURL::fileURLWithPath(target));
        } else if (const auto* text = std::get_if<QString>(&item)) {
            const QString target = uniquePath(scratch, QStringLiteral("Shared Text.txt"));
            if (writeFile(target, text->toUtf8() + '\n'))
                application.openURL(NSURL::fileURLWithPath(target));
        }
    }
}

void UIActivityViewController::showFolderChooser()
{
    // A folder chooser drawn inside the sheet, without a nested event loop.
    auto* chooser = new QFileDialog(view(), tr("Save to folder"), defaultSaveFolder());
    chooser->setObjectName(QStringLiteral("folderChooser"));
    // A QFileDialog is a window by default; this turns it into an ordinary child placed by
    // setGeometry, which also requires the non-native dialog set below.
    chooser->setWindowFlags(Qt::Widget);
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setFileMode(QFileDialog::Directory);
    // Opaque: the sheet beneath must not show between the chooser's widgets.
    chooser->setAttribute(Qt::WA_StyledBackground, true);
    chooser->setAutoFillBackground(true);
    chooser->setStyleSheet(QStringLiteral("QFileDialog#folderChooser { background: #ffffff; border-radius: 10px; }"));
    QPalette palette = chooser->palette();
    palette.setColor(QPalette::Window, Qt::white);
    chooser->setPalette(palette);
    chooser->setGeometry(view()->rect().adjusted(8, 60, -8, -8));
    // Saving also finishes the sheet, whereas a rejected chooser deletes only itself.
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& folder) { performActivity(QStringLiteral("save"), folder); });
    connect(chooser, &QFileDialog::rejected, chooser, &QWidget::deleteLater);
    chooser->show();
    chooser->raise();
    chooser->setFocus(Qt::OtherFocusReason);
}

void UIActivityViewController::loadView()
{
    auto* root = new OverlayView(0.4);
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(8, 8, 8, 8);

    auto* panel = new QFrame(root);
    panel->setObjectName(QStringLiteral("sharePanel"));
    panel->setStyleSheet(QStringLiteral("#sharePanel { background: #f2f2f2; border-radius: 14px; }"
                                        "QPushButton { border: none; border-top: 1px solid #d0d0d0; padding: 12px; color: #007aff; background: transparent; }"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 6);
    column->setSpacing(4);

    for (const auto& item : m_items) {
        QString line;
        if (const auto* text = std::get_if<QString>(&item))
            line = *text;
        else if (const auto* url = std::get_if<NSURL>(&item))
            line = url->isFileURL() ? url->lastPathComponent() : url->absoluteString();
        else if (const auto* image = std::get_if<UIImagePtr>(&item))
            line = *image ? tr("Image %1 \u00d7 %2").arg(int((*image)->size().width())).arg(int((*image)->size().height())) : tr("Image");
        auto* label = new QLabel(line, panel);
        label->setObjectName(QStringLiteral("shareItem"));
        label->setWordWrap(true);
        label->setFont(UIFont::systemFontOfSize(13));
        label->setStyleSheet(QStringLiteral("color: #333;"));
        column->addWidget(label);
    }
    column->addSpacing(6);
    for (const auto& activity : kActivities) {
        auto* button = new QPushButton(QString::fromUtf8(activity.title), panel);
        button->setObjectName(QLatin1String(activity.name));
        button->setFont(UIFont::systemFontOfSize(17));
        const QString name = QLatin1String(activity.name);
        connect(button, &QPushButton::clicked, this, [this, name] {
            // Saving needs a folder first, so this button opens the chooser instead of calling
            // performActivity, which would use the default folder.
            if (name == "save")
                showFolderChooser();
            else
                performActivity(name);
        });
        column->addWidget(button);
    }
    auto* cancel = new QPushButton(tr("Cancel"), panel);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setFont(UIFont::boldSystemFontOfSize(17));
    connect(cancel, &QPushButton::clicked, this, [this] { performActivity(QStringLiteral("cancel")); });
    column->addWidget(cancel);

    if (UIPopoverPresentationController* popover = popoverPresentationController(); popover && popover->sourceView) {
        // Anchored below the source rectangle, at most as wide as it.
        const QRect source = popover->sourceRect.toRect();
        const QPoint origin = popover->sourceView->mapTo(popover->sourceView->window(), source.topLeft());
        // The top margin drops the panel below the source by its height, but by no more than 40,
        // so a tall source is partly covered.
        outer->setContentsMargins(origin.x() + 8, origin.y() + std::min(source.height(), 40), 8, 8);
        // A source 400 wide allows 384; one 200 wide would allow 184, so the floor of 300 applies.
        panel->setMaximumWidth(std::max(300, source.width() - 16));
        outer->addWidget(panel, 0, Qt::AlignTop | Qt::AlignHCenter);
        outer->addStretch(1);
    } else {
        // The stretch above the panel takes the spare height and pushes it to the bottom edge.
        outer->addStretch(1);
        outer->addWidget(panel);
    }
    setView(root);
}
