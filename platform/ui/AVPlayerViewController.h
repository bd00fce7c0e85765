// AVPlayerViewController: the movie player, drawn inside the window over everything else (a
// black overlay with the picture, a Done button that closes it and a play/pause button).
//
//   auto controller = std::make_shared<AVPlayerViewController>();
//   controller->setPlayer(AVPlayer::playerWithURL(url));
//   screen->presentViewController(controller, true, [controller] { controller->player()->play(); });
//
// Closing (Done, or close()) pauses the player and dismisses the controller. A movie that
// cannot be played shows its reason on the overlay (and the player writes it to the console).
// playerOnScreen() finds the player overlay the window shows, for the automation interface.
// Main thread only.
#pragma once

#include "UIViewController.h"

#include "platform/av/AVPlayer.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QVideoWidget;

class AVPlayerViewController : public UIViewController {
    Q_OBJECT
public:
    AVPlayerViewController() = default;
    ~AVPlayerViewController() override;

    AVPlayerPtr player() const { return m_player; }
    // Shows `player`'s picture; the controller holds the player while it has it.
    void setPlayer(AVPlayerPtr player);

    // Pauses and dismisses this player. False when it is not on screen.
    bool close();
    bool accessibilityPerformEscape() override { return close(); }

    void viewDidDisappear(bool animated) override;

    // The topmost player overlay in the key window, else null.
    static AVPlayerViewController* playerOnScreen();

protected:
    void loadView() override;

private:
    void attachPlayer();
    void refreshControls();

    AVPlayerPtr m_player;
    QPointer<QVideoWidget> m_video;
    QPointer<QPushButton> m_playPause;
    QPointer<QLabel> m_error;
    QMetaObject::Connection m_rateConnection;
};
