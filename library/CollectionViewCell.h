// CollectionViewCell: the one grid cell class of every grid. Five outlets, filled by the screen
// that configures the cell; each grid uses some of them (its reuse identifier's layout has all
// five). No behaviour of its own.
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
};
