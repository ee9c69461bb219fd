// Whether windows cover an area: what is left of it after each rectangle is cut away.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/win/desktop_backend.h"

namespace platform::win {

int64_t uncoveredArea(const Rect& area, const std::vector<Rect>& covers) {
  std::vector<Rect> left;
  if (area.width() > 0 && area.height() > 0) left.push_back(area);
  for (const Rect& c : covers) {
    std::vector<Rect> next;
    for (const Rect& r : left) {
      const Rect cut{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
                     std::min(r.bottom, c.bottom)};
      if (cut.width() <= 0 || cut.height() <= 0) {
        next.push_back(r);
        continue;
      }
      // What lies above, below, left and right of the cut.
      if (r.top < cut.top) next.push_back({r.left, r.top, r.right, cut.top});
      if (cut.bottom < r.bottom) next.push_back({r.left, cut.bottom, r.right, r.bottom});
      if (r.left < cut.left) next.push_back({r.left, cut.top, cut.left, cut.bottom});
      if (cut.right < r.right) next.push_back({cut.right, cut.top, r.right, cut.bottom});
    }
    left.swap(next);
    if (left.empty()) return 0;
  }
  int64_t sum = 0;
  for (const Rect& r : left) sum += static_cast<int64_t>(r.width()) * r.height();
  return sum;
}

bool coveredBy(const Rect& area, const std::vector<Rect>& covers) {
  // Rounded corners of the windows that cover it leave a few pixels: nobody sees those.
  const int64_t all = static_cast<int64_t>(std::max(area.width(), 0)) * std::max(area.height(), 0);
  return uncoveredArea(area, covers) <= all / 1000;
}

}  // namespace platform::win
