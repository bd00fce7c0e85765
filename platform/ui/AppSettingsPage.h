// AppSettingsPage: the application's own settings page, opened by the URL
// UIApplicationOpenSettingsURLString ("app-settings:"). It shows every AppSettingsChoice
// registered with UIApplication::addSettingsChoice as a group of option buttons (object names
// "<key>.<value>"; the current one is checked) and a Done button ("btnCloseSettings") that
// closes the page. Main thread only.
#pragma once

#include "UIViewController.h"

class AppSettingsPage : public UIViewController {
    Q_OBJECT
public:
    AppSettingsPage() = default;

public slots:
    void btnCloseSettings();

protected:
    void loadView() override;

private:
    void rebuild();
    QWidget* m_list = nullptr;
};
