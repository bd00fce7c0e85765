// CompressImagesPreview: the compressed photos: save, share, home.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"
#include "photo/CompressedPhotoRecord.h"
#include <vector>

class CompressImagesPreview : public UIViewController {
    Q_OBJECT
public:
    // one record per compressed photo (from CompressImageScreen)
    std::vector<CompressedPhotoRecord> arrOfCompressImage;

public slots:
    void btnHome();
};
