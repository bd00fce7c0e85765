// SceneDelegate: the delegate of the one window scene. The window, its navigation controller
// and the first screen come from the storyboard; the scene callbacks do nothing.
#pragma once

#include "platform/ui/UIApplication.h"

class SceneDelegate : public UIResponder, public UIWindowSceneDelegate {
public:
    std::shared_ptr<UIWindow> window() const override { return m_window; }
    void setWindow(std::shared_ptr<UIWindow> window) override { m_window = std::move(window); }

    void sceneWillConnectToSessionOptions(UIScene& scene, const UISceneSession& session, const UISceneConnectionOptions& options) override { }
    void sceneDidDisconnect(UIScene& scene) override { }
    void sceneDidBecomeActive(UIScene& scene) override { }
    void sceneWillResignActive(UIScene& scene) override { }
    void sceneWillEnterForeground(UIScene& scene) override { }
    void sceneDidEnterBackground(UIScene& scene) override { }

private:
    std::shared_ptr<UIWindow> m_window;
};
