// CompressVideoScreen: the video compression tool.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"
#include <memory>
class PHAsset;

class CompressVideoScreen : public UIViewController {
    Q_OBJECT
public:
    // the chosen library video (from the picker); may be null
    std::shared_ptr<PHAsset> selectedAsset;

public slots:
    void btnBack();
};
