// SelectVideosToCompress: the picker of one video to compress or resize.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"

class SelectVideosToCompress : public UIViewController {
    Q_OBJECT
public:

public slots:
    void btnBack();
};
