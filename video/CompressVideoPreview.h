// CompressVideoPreview: the compressed video: play, share, save, home.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"
#include "platform/foundation/NSURL.h"

class CompressVideoPreview : public UIViewController {
    Q_OBJECT
public:
    // the finished MPEG-4 file (from CompressVideoScreen)
    NSURL outputPath;

public slots:
    void btnHome();
};
