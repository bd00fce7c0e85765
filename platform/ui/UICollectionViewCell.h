// UICollectionViewCell: one cell of a grid. A cell class declares its outlets (Outlet<>) and is
// registered by name (TESS_REGISTER_CELL); its layout comes from the storyboard's cell prototype
// for the reuse identifier. Cells are owned by their grid and reused: a screen fills every
// outlet it uses each time it configures a cell. Main thread only.
#pragma once

#include "Outlet.h"

#include <QWidget>

class UICollectionViewCell : public QWidget, public OutletOwner {
    Q_OBJECT
public:
    explicit UICollectionViewCell(QWidget* parent = nullptr);

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    // Called after the cell's layout is built and its outlets are bound.
    virtual void awakeFromNib() { }
    // Called before a cell leaves the reuse pool for another item.
    virtual void prepareForReuse() { }

    void setReuseIdentifier(const QString& identifier) { m_reuseIdentifier = identifier; }

private:
    QString m_reuseIdentifier;
};
