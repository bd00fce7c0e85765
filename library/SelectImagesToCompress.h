// SelectImagesToCompress: the picker of several photos to compress.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"

class SelectImagesToCompress : public UIViewController {
    Q_OBJECT
public:

public slots:
    void btnBack();
};
