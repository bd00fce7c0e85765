// CompressImageScreen: the photo compression tool.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"
#include "platform/graphics/UIImage.h"
#include <vector>

class CompressImageScreen : public UIViewController {
    Q_OBJECT
public:
    // the chosen photos at full size, in marking order (from the picker)
    std::vector<UIImagePtr> arrOfSelectedImages;

public slots:
    void btnBack();
};
