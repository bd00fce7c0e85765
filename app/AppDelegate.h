// AppDelegate: the application's delegate. At launch it sets up the global look (navigation
// bars, progress overlay defaults); it names the scene configuration to connect.
#pragma once

#include "platform/ui/UIApplication.h"

#include <memory>

class AppDelegate : public UIResponder, public UIApplicationDelegate {
public:
    // A window the size of the screen made at launch; never shown (the scene has the visible one).
    std::shared_ptr<UIWindow> window;

    bool applicationDidFinishLaunchingWithOptions(UIApplication& application, const QVariantMap& launchOptions) override;
    UISceneConfiguration applicationConfigurationForConnectingSceneSessionOptions(UIApplication& application, const UISceneSession& session, const UISceneConnectionOptions& options) override;
    void applicationDidDiscardSceneSessions(UIApplication& application, const std::set<QString>& sceneSessions) override;
};
