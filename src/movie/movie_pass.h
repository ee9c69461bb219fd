// The movie filters (movie_filters.h) over the stream's newest frame, as the movie background
// calls them: once for the first frame of a movie just opened, once per requested frame that
// completed. The frame surface is filtered in place while locked; marking the frame filtered is
// the caller's.
#pragma once

#include <cstdint>

namespace movie_pass {

// The first frame of a movie just opened: the minimum filter time becomes this pass's time.
void filterFirstFrame();
// A requested frame that has completed.
void filterFrame();
// A pass would change the frames (a 32-bit display and a setting off its neutral value).
bool filtersWouldRun();
// The time of the last pass and the smallest since the filter tables were last rebuilt.
uint32_t filterMs();
uint32_t filterMinMs();
void reset();

}  // namespace movie_pass
