// UIWindow and UIScreen: the application's one window and the phone-sized screen it models.
//
// The window shows its root view controller filling it. Presented controllers (alerts, the
// share sheet, the player, the settings page) are drawn above the root, each filling the
// window, in presentation order; "top layers" (the progress overlay) stay above all of them.
// Making a window installs LabelTruncation: one-line labels cut what does not fit with "…".
// Closing the key window, or Ctrl+Q in it, asks the application to quit (ApplicationQuit): the
// window stays until the way out is done.
// Main thread only.
#pragma once

#include "UIKitTypes.h"
#include "UIViewController.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

struct UIScreen {
    static UIScreen& mainScreen();
    // The default window size in points: 390 × 844.
    QRectF bounds() const { return QRectF(0, 0, 390, 844); }
};

class UIWindow : public QWidget {
    Q_OBJECT
public:
    explicit UIWindow(const QRectF& frame = UIScreen::mainScreen().bounds());
    ~UIWindow() override;

    void setRootViewController(UIViewControllerPtr controller);
    UIViewControllerPtr rootViewController() const { return m_root; }
    // Shows the window and makes it the application's key window; the root screen appears.
    void makeKeyAndVisible();

    // The presented controllers, bottom first.
    std::vector<UIViewController*> presentedViewControllers() const;

    // Files dropped on the window (local files only) go to `handler`. A drop is refused while a
    // presentation (alert, sheet, player) or a top layer (the progress overlay) is up.
    static void setFileDropHandler(std::function<void(const QStringList& paths)> handler);
    // Whether a top layer is visible now (the progress overlay is up).
    bool hasVisibleTopLayer() const;

    // A widget kept above every screen and presentation (the progress overlay). The window
    // keeps it sized to the whole window while it is visible.
    void addTopLayer(QWidget* layer);

    // --- for UIViewController's presentation ---------------------------------------------
    void showPresentedView(UIViewController* controller);
    void removePresentedView(UIViewController* controller);

signals:
    // A presentation began or ended.
    void presentationsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void restack();

    UIViewControllerPtr m_root;
    std::vector<QPointer<UIViewController>> m_presented;
    std::vector<QPointer<QWidget>> m_topLayers;
};
