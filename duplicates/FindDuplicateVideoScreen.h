// FindDuplicateVideoScreen: finds videos of the library that are copies of one another (by
// frames spread over their whole length, see DuplicateGrouping.h) and deletes the ones the user
// marks (DuplicateFinderScreen.h has the whole flow). The cells show each video's still.
//
// Its own part: once access is granted, on the main thread, the overlay shows "Find Duplicate
// Videos." and the scan moves to a global queue of default quality of service. There it fetches
// the library's smart album of videos; without one the scan ends at once on the main thread
// (overlay dismissed, lblMsg shown). Otherwise it empties assets and arrayID (nothing else
// touches them until the scan's results come back to the main thread), fetches the album's
// videos oldest first by creation date and compares them as videos. Deleted
// videos are named by URLs of the MOV form. Access restricted or denied: the alert
// "Can not access Videos!".
//
// Main thread, except the scan's start described above.
#pragma once

#include "duplicates/DuplicateFinderScreen.h"

class FindDuplicateVideoScreen : public DuplicateFinderScreen {
    Q_OBJECT
public:
    FindDuplicateVideoScreen();

    Outlet<UICollectionView> collectionviewDuplicateVideo {this, "collectionviewDuplicateVideo"};

protected:
    UICollectionView* grid() const override { return collectionviewDuplicateVideo; }
    void startScan() override;

private:
    void scanVideos();
};
