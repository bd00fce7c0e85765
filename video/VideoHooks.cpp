/*
 * Connects the transcoder's messages and the automation interface to the user interface. The
 * player hooks keep no controller of their own but look up the one on screen at each call, so they
 * stay valid as players come and go.
 */
#include "VideoHooks.h"

#include "platform/automation/Automation.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/AVPlayerViewController.h"
#include "engine/transcoder/CompressionInfo.h"

#include <QJsonObject>

void installVideoHooks()
{
    setCompressionInfoPresenter([](const QString& text) { ProgressHUD::showInfoWithStatus(text); });

    Automation::PlayerHooks hooks;
    hooks.state = []() -> QJsonValue {
        AVPlayerViewController* controller = AVPlayerViewController::playerOnScreen();
        if (!controller || !controller->player())
            return QJsonValue::Null;
        const AVPlayerPtr& player = controller->player();
        QJsonObject state {{"url", player->url().absoluteString()}, {"playing", player->rate() > 0}, {"position", player->currentTimeSeconds()}};
        // The key is present only when the player reports an error; without a player the whole
        // state is null.
        if (!player->error().isEmpty())
            state.insert("error", player->error());
        return state;
    };
    hooks.close = [] {
        AVPlayerViewController* controller = AVPlayerViewController::playerOnScreen();
        return controller && controller->close();
    };
    Automation::setPlayerHooks(std::move(hooks));
}
