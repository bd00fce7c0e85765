// AVPlayer: plays one movie file, picture and sound, on Qt Multimedia (QMediaPlayer with a
// QAudioOutput). It has no window of its own: AVPlayerViewController (platform/ui) shows its
// picture.
//
//   auto player = AVPlayer::playerWithURL(NSURL::fileURLWithPath(path));
//   controller->setPlayer(player);  // the view attaches its video output
//   player->play();
//
// Contract
// - Main thread only (the Qt player lives on the GUI thread and reports through its event loop).
// - The file is opened lazily by the media backend; a file that cannot be played (missing,
//   damaged, no playable stream) never crashes: rate() stays 0, error() holds the reason and one
//   console line "Error: <reason>" is written.
// - A machine without a sound device plays the picture silently.
// - Ownership: shared (AVPlayerPtr); the player view holds it while it shows it. Destroying the
//   player stops playback.
#pragma once

#include "platform/foundation/NSURL.h"

#include <QObject>
#include <QString>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

class AVPlayer : public QObject {
    Q_OBJECT
public:
    // `initWithURL:`
    explicit AVPlayer(const NSURL& url);
    ~AVPlayer() override;
    static std::shared_ptr<AVPlayer> playerWithURL(const NSURL& url) { return std::make_shared<AVPlayer>(url); }

    // The movie this player plays.
    const NSURL& url() const { return m_url; }

    void play();
    void pause();
    // 1.0 while playing, 0.0 when paused, stopped, at the end or failed.
    float rate() const;
    // The playback position in seconds.
    double currentTimeSeconds() const;
    // Why the movie cannot be played; empty while all is well.
    QString error() const { return m_error; }

    // For the player view: the Qt player whose picture it shows (owned by this player).
    QMediaPlayer* mediaPlayer() const { return m_player; }

signals:
    // Playback started, paused, stopped or failed.
    void rateChanged();

private:
    NSURL m_url;
    QMediaPlayer* m_player = nullptr;   // child of this object
    QAudioOutput* m_audio = nullptr;    // child of this object
    QString m_error;
};
using AVPlayerPtr = std::shared_ptr<AVPlayer>;
