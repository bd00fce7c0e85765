// CollectionViewCell: the one grid cell class of every grid. Seven outlets, filled by the screen
// that configures the cell; each grid uses some of them (a layout holds those its grid uses;
// lblGroup, a copy group's badge, only the duplicate finders'; lblPlace, where a clip sits in
// its source, only the duplicate video finder's). No behaviour of its own; the two
// thumbnail fields belong to GridThumbnail.h.
#pragma once

#include "platform/ui/UICollectionViewCell.h"
#include "platform/photos/PHImageManager.h"
#include "platform/ui/UIImageView.h"

#include <QLabel>

class CollectionViewCell : public UICollectionViewCell {
    Q_OBJECT
public:
    Outlet<UIImageView> ivImage {this, "ivImage"};
    Outlet<UIImageView> ivSelect {this, "ivSelect"};
    Outlet<QLabel> lblTime {this, "lblTime"};
    Outlet<QLabel> lblTitle {this, "lblTitle"};
    Outlet<QLabel> lblSize {this, "lblSize"};
    Outlet<QLabel> lblGroup {this, "lblGroup"};
    Outlet<QLabel> lblPlace {this, "lblPlace"};

    // The item whose picture this cell shows or waits for, the request it waits for, and a
    // ticket that changes with every new request.
    QString thumbnailItem;
    PHImageRequestID thumbnailRequest = PHInvalidImageRequestID;
    quint64 thumbnailTicket = 0;
};
