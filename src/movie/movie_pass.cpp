#include "movie/movie_pass.h"

// The filters themselves are not part of this build yet: frames are drawn as decoded, and
// the pass takes no time.
namespace movie_pass {

void filterFirstFrame() {}
void filterFrame() {}
uint32_t filterMs() { return 0; }
uint32_t filterMinMs() { return 0; }
void reset() {}

}  // namespace movie_pass
