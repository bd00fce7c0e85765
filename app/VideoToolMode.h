// videoToolMode: which video tool the user opened from the home screen.
// 0 = compress a video, any other value = resize a video; 0 when the process starts.
// Written only by HomeScreen's two video buttons, read only by the video picker. Main thread.
#pragma once

#include <cstdint>

inline std::int64_t videoToolMode = 0;
