// SelectImageToResize: the picker of one photo to resize.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"

class SelectImageToResize : public UIViewController {
    Q_OBJECT
public:

public slots:
    void btnBack();
};
