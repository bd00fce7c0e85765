/*
 * Drives a QMediaPlayer and turns its state changes and errors into the single signal rateChanged.
 * A stored error text also holds rate() at 0, and nothing here clears it.
 */
#include "AVPlayer.h"

#include "platform/foundation/Console.h"

#include <QAudioOutput>
#include <QMediaPlayer>

AVPlayer::AVPlayer(const NSURL& url)
    : m_url(url)
    , m_player(new QMediaPlayer(this))
    , m_audio(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_audio);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &AVPlayer::rateChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error == QMediaPlayer::NoError)
            return;
        const QString reason = text.isEmpty() ? QStringLiteral("The movie cannot be played") : text;
        // A repeat of the stored reason is neither logged nor signalled again; a different reason
        // replaces it.
        if (reason == m_error)
            return;
        m_error = reason;
        Console::log(QStringLiteral("Error: ") + reason);
        emit rateChanged();
    });
    // Set after the connections, so an error raised while opening is not missed.
    m_player->setSource(url.qUrl());
}

AVPlayer::~AVPlayer()
{
    m_player->stop();
}

void AVPlayer::play()
{
    m_player->play();
}

void AVPlayer::pause()
{
    m_player->pause();
}

float AVPlayer::rate() const
{
    return m_error.isEmpty() && m_player->playbackState() == QMediaPlayer::PlayingState ? 1.0f : 0.0f;
}

double AVPlayer::currentTimeSeconds() const
{
    // position() counts milliseconds: 1500 gives 1.5.
    return static_cast<double>(m_player->position()) / 1000.0;
}
