// FindDuplicateImageScreen: finds photos of the library that look alike and deletes the ones the
// user marks (DuplicateFinderScreen.h has the whole flow).
//
// Its own part: once access is granted, on the main thread, the overlay shows "Find Duplicate
// Images."; then, on a global queue, once the library's first index has ended, the scan empties
// assets and arrayID, fetches every photo oldest first by creation date and compares them as
// photos. Deleted photos are named by URLs of the JPG form.
// Access restricted or denied: the alert "Can not access Photos!".
//
// Main thread, except the scan's start as said.
#pragma once

#include "duplicates/DuplicateFinderScreen.h"

class FindDuplicateImageScreen : public DuplicateFinderScreen {
    Q_OBJECT
public:
    FindDuplicateImageScreen();

    Outlet<UICollectionView> collectionviewDuplicateImages {this, "collectionviewDuplicateImages"};

protected:
    UICollectionView* grid() const override { return collectionviewDuplicateImages; }
    void startScan() override;
};
