// SettingScreen: recommend the application through the share sheet, rate it on its store page,
// open the developer's store page, go back. It shows the navigation bar.
#pragma once

#include "platform/ui/UIViewController.h"

class SettingScreen : public UIViewController {
    Q_OBJECT
public:
    static inline const QString shareText = QStringLiteral("Download this awesome Tessarin App.");

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

public slots:
    void btnBack();
    void btnShareApp();
    void btnRateApp();
    void btnRate();
};
