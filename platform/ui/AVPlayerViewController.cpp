/*
 * Connects a shared AVPlayer to a video widget and a few controls. The player and the view can
 * arrive in either order, so setPlayer and loadView both end in attachPlayer, which links the two
 * once both exist. After that the player's rateChanged signal drives refreshControls, and the
 * buttons act on the player without touching their own labels. The widgets are held by QPointer,
 * so a missing or deleted view reads as null.
 */
#include "AVPlayerViewController.h"

#include "OverlayView.h"
#include "UIApplication.h"
#include "UIFont.h"
#include "UIWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

AVPlayerViewController::~AVPlayerViewController()
{
    // The player is shared and may outlive this controller, so it must not keep drawing into the
    // controller's video widget.
    if (m_player && m_player->mediaPlayer())
        m_player->mediaPlayer()->setVideoOutput(nullptr);
}

void AVPlayerViewController::setPlayer(AVPlayerPtr player)
{
    // The old player may still be held elsewhere; without this it would keep the widget as its
    // output beside the new one.
    if (m_player && m_player->mediaPlayer())
        m_player->mediaPlayer()->setVideoOutput(nullptr);
    // Otherwise an old player that lives on would still refresh the controls. On the first call
    // the connection is empty and this does nothing.
    QObject::disconnect(m_rateConnection);
    m_player = std::move(player);
    if (m_player)
        m_rateConnection = connect(m_player.get(), &AVPlayer::rateChanged, this, &AVPlayerViewController::refreshControls);
    attachPlayer();
}

void AVPlayerViewController::loadView()
{
    auto* root = new OverlayView(1.0);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QString buttonStyle = QStringLiteral("QPushButton { border: none; color: white; background: transparent; padding: 12px; }");
    auto* topBar = new QHBoxLayout;
    auto* done = new QPushButton(tr("Done"), root);
    done->setObjectName(QStringLiteral("btnClose"));
    done->setFont(UIFont::boldSystemFontOfSize(17));
    done->setStyleSheet(buttonStyle);
    connect(done, &QPushButton::clicked, this, [this] { close(); });
    topBar->addWidget(done);
    topBar->addStretch(1);
    column->addLayout(topBar);

    m_video = new QVideoWidget(root);
    m_video->setObjectName(QStringLiteral("videoView"));
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_video->setStyleSheet(QStringLiteral("background: black;"));
    // The stretch of 1 gives the picture all the height that the rows above and below do not need.
    column->addWidget(m_video, 1);

    m_error = new QLabel(root);
    m_error->setObjectName(QStringLiteral("lblPlayerError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: white; padding: 12px;"));
    m_error->hide();
    column->addWidget(m_error);

    m_playPause = new QPushButton(root);
    m_playPause->setObjectName(QStringLiteral("btnPlayPause"));
    m_playPause->setFont(UIFont::systemFontOfSize(17));
    m_playPause->setStyleSheet(buttonStyle);
    // The rate is read at the moment of the click, so the button acts on what the player is doing
    // and not on its label.
    connect(m_playPause, &QPushButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->rate() > 0)
            m_player->pause();
        else
            m_player->play();
    });
    column->addWidget(m_playPause, 0, Qt::AlignHCenter);

    setView(root);
    attachPlayer();
}

void AVPlayerViewController::attachPlayer()
{
    // Does nothing until both player and view exist; the later of setPlayer and loadView makes the
    // link. The controls are refreshed either way, so without a player they show Play and no
    // error.
    if (m_player && m_video && m_player->mediaPlayer())
        m_player->mediaPlayer()->setVideoOutput(m_video.data());
    refreshControls();
}

void AVPlayerViewController::refreshControls()
{
    if (m_playPause)
        m_playPause->setText(m_player && m_player->rate() > 0 ? tr("Pause") : tr("Play"));
    if (m_error) {
        const QString error = m_player ? m_player->error() : QString();
        m_error->setText(error);
        m_error->setVisible(!error.isEmpty());
    }
}

bool AVPlayerViewController::close()
{
    // Without a presenting controller there is nothing to dismiss, and the player is left as it
    // is.
    if (!presentingViewController())
        return false;
    if (m_player)
        m_player->pause();
    dismissViewControllerAnimated(true);
    return true;
}

void AVPlayerViewController::viewDidDisappear(bool animated)
{
    // Covers a dismissal that did not go through close(); after close() this is a second pause.
    UIViewController::viewDidDisappear(animated);
    if (m_player)
        m_player->pause();
}

AVPlayerViewController* AVPlayerViewController::playerOnScreen()
{
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    if (!window)
        return nullptr;
    const std::vector<UIViewController*> presented = window->presentedViewControllers();
    // Searched from the back, so the last player in the list wins when several are presented.
    for (auto it = presented.rbegin(); it != presented.rend(); ++it) {
        if (auto* player = dynamic_cast<AVPlayerViewController*>(*it))
            return player;
    }
    return nullptr;
}
