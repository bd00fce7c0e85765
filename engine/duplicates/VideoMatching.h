// VideoMatching: which videos are copies of one another — whole copies (re-encoded, resized,
// cropped by up to about a tenth on each side, with a logo burnt in, at another frame rate or
// in another container) and clips of at least kMinClipSeconds cut out of a longer video at any
// point — and where each clip sits.
//
// Two videos S (the one with fewer frames) and L pair when S lies inside L at one time offset:
//   - Frames match when some pair of their windows (VideoSequence.h), S's window k against L's
//     window k + d for one shift d in −kMaxScaleShift … kMaxScaleShift (one d for the whole
//     video: a crop scales every frame alike), has hashes within kFrameDistance bits. S's frame
//     i is compared with L's frames i + o − 1 … i + o + 1 (a clip starts anywhere between two
//     of L's samples).
//   - At the best offset o and shift d, at least kMinCoverage of S's frames must be found in L:
//     a frame with something to show by a matching frame, a frame with little to show (black,
//     one colour) by one with little to show of about the same brightness. Of S's frames with
//     something to show, at least kMinClipSeconds' worth must match when S is a clip (shorter
//     than kWholeCopy of L), kMinShownFrames when it is a whole copy.
//   So a video sharing only an opening, an ending or black stretches with another does not
//   pair (the rest of the shorter one is not found), sound takes no part, and a video with
//   nothing to show pairs with nothing.
//
// Candidates: the pairs of videos having at least one pair of window hashes within
// kCandidateDistance bits (multi-index hash search over a few frames of each stretch), most
// such hits first; then each is verified as above, and groups grow as for photos.
//
// Thread: any; pure. The work spreads over `threads` threads (0 = every core).
#pragma once

#include "engine/duplicates/DuplicateGrouping.h"
#include "engine/duplicates/VideoSequence.h"

#include <atomic>
#include <optional>
#include <span>

namespace DuplicateScan {

inline constexpr int kFrameDistance = 12;
inline constexpr int kCandidateDistance = 9;
inline constexpr int kMaxScaleShift = 3;
inline constexpr double kMinCoverage = 0.85;
inline constexpr int kMinShownFrames = 4;
inline constexpr double kMinClipSeconds = 3;
inline constexpr double kWholeCopy = 0.9;

// How the shorter video lies in the longer one: its frame i faces the longer one's frame
// i + offset, window k facing window k + scaleShift.
struct VideoAlignment {
    int offset = 0;
    int scaleShift = 0;
    std::size_t found = 0;     // frames of the shorter one found
    std::size_t compared = 0;  // frames of the shorter one
};

// The alignment of `shorter` inside `longer` when it lies there (see above); nothing otherwise.
std::optional<VideoAlignment> alignVideos(const VideoSequence& shorter, const VideoSequence& longer);

// True when the two are copies (either may be the shorter).
bool videosMatch(const VideoSequence& a, const VideoSequence& b);

// Groups of copies; placeOf gives each clip's place in the longest video of its group (a video
// more than a second shorter than that one, found inside it).
Groups groupVideos(std::span<const VideoSequence> sequences, unsigned threads = 0, const std::atomic<bool>* cancelled = nullptr);

} // namespace DuplicateScan
