// FindDuplicateVideoScreen: finds look-alike videos and deletes the marked ones.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"

class FindDuplicateVideoScreen : public UIViewController {
    Q_OBJECT
public:

public slots:
    void btnBack();
};
