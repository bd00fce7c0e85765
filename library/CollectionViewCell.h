// CollectionViewCell: the one grid cell class of every grid. Six outlets, filled by the screen
// that configures the cell; each grid uses some of them (a layout holds those its grid uses;
// lblGroup, a copy group's badge, only the duplicate finders'). No behaviour of its own.
#pragma once

#include "platform/ui/UICollectionViewCell.h"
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
};
