// BorderTrim: where the picture itself lies inside an image that may carry a frame — a uniform
// or near-uniform border (a white mat, a soft gradient), letterbox bars, or the bars of a phone
// screenshot (a status bar with the time and icons at the top, a navigation bar below).
//
// Rows (then columns, then rows again within the columns found) are classed as plain when every
// channel stays within kPlainRange levels along them and neighbouring pixels differ by little.
// The runs of non-plain rows that plain gaps of at least 3 % of the side separate are the
// picture's candidates; the content runs from the first to the last run that is at least 12 % of
// the side long, so a thin status bar, a caption strip or a logo in the frame is dropped with
// the frame. A plain band whose colour runs on into the picture's edge (within 20 levels: fog, a
// clear sky) is the picture's own and is kept. The content keeps at least 20 % of each side; an
// image without such a run (one colour, a faint gradient) is its own content.
//
// Thread: any; pure.
#pragma once

#include "platform/similarity/JpegThumbnail.h"

namespace similarity {

struct ContentBox {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ContentBox&, const ContentBox&) = default;
};

ContentBox findContent(const RgbImage& image);

// The pixels of `box` (which must lie inside the image).
RgbImage cropImage(const RgbImage& image, const ContentBox& box);

} // namespace similarity
