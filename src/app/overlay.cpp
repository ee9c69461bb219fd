/*
 * Draws the status column from cached strings held in overlayState, working downwards from one
 * anchor point in steps of 12 pixels. Each call rebuilds the settings texts if a watched setting
 * changed, then updates the rate and use figures when their own intervals have run out, and prints
 * whatever strings are current. Processor and graphics sums come from frameState, where they are
 * cleared once shown, so each figure covers just the time since the last refresh.
 */
#include "app/overlay.h"

#include <cstdio>

#include "app/frame_state.h"
#include "app/initialise.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/draw/zu_draw.h"
#include "movie/movie.h"
#include "platform/gpu/memory.h"
#include "platform/os/os.h"

OverlayState overlayState;

namespace {

// The rate's first update is due at the program's start.
const bool startTimeRecorded = [] {
  // overlayState must stay defined above this initialiser: within one source file globals are
  // constructed in order, and a later construction would wipe the time stored here.
  overlayState.nextFpsTime = platform::os::timeGetTime();
  return true;
}();

// Text beyond 127 characters is cut off. Arguments go through C varargs, so strings must be passed
// as c_str().
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char text[128];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// The setting counts in tenths: 7 gives "(Limit 70%)", and 10 means no limit.
std::string limitText(int32_t use) { return use == 10 ? "(No Limit)" : format("(Limit %d%%)", use * 10); }

void rebuildCache(OverlayState& o) {
  o.limiterText = settings.FPSLIMITER == 1 ? format("(Limit %d fps)", settings.FPSLIMITFRAME) : "(NoLimit)";
  o.cpuLimitText = limitText(settings.CPUUSE);
  o.gpuLimitText = limitText(settings.GPUUSE);
  // With flakesPerObject 5, DRAWNUM_PER4 4 gives "500" and 3 gives "500 x 3/4".
  const int32_t count = settings.flakesPerObject * 100;
  o.countText =
      settings.DRAWNUM_PER4 == 4 ? format("%d", count) : format("%d x %d/4", count, settings.DRAWNUM_PER4);
  o.vsyncText = settings.WAITVB == 1 ? "V-Sync on" : "V-Sync off";
  // SHOWFPS_X and SHOWFPS_Y are fractions of the display size: 0.5 on a width of 1024 puts the
  // column at 512.
  o.overlayX = static_cast<int32_t>(static_cast<float>(zuDraw::Width()) * settings.SHOWFPS_X);
  o.overlayY = static_cast<int32_t>(static_cast<float>(zuDraw::Height()) * settings.SHOWFPS_Y);
  o.cachedFpsLimiter = settings.FPSLIMITER;
  o.cachedCpuUse = settings.CPUUSE;
  o.cachedGpuUse = settings.GPUUSE;
  o.cachedDrawNumPer4 = settings.DRAWNUM_PER4;
  o.cachedWaitVB = settings.WAITVB;
  o.cacheValid = 1;
}

bool cacheStale(const OverlayState& o) {
  return !o.cacheValid || o.cachedFpsLimiter != settings.FPSLIMITER || o.cachedCpuUse != settings.CPUUSE ||
         o.cachedGpuUse != settings.GPUUSE || o.cachedDrawNumPer4 != settings.DRAWNUM_PER4 ||
         o.cachedWaitVB != settings.WAITVB;
}

bool wallpaperRun() { return settings.wallpaperMode && !appState.configMode && !appState.previewMode; }

void drawLogo(int x, int y) {
  const zuDraw::DrawObject& logo = zuDraw::Object(logoSurface);
  if (logoSurface) zuDraw::PutObject(x, y, logoSurface, 0, 0, logo.width, logo.height);
}

}  // namespace

void resetOverlay(uint32_t startTime) {
  (void)startTimeRecorded;
  // This also clears cacheValid and refreshed, so the next draw rebuilds the settings texts and
  // restarts the 500 ms interval.
  overlayState = OverlayState{};
  overlayState.nextFpsTime = startTime;
}

void drawOverlay(const scene::DrawFigures& scene) {
  OverlayState& o = overlayState;
  FrameState& f = frameState;
  const uint32_t t0 = platform::os::timeGetTime();
  const uint32_t now = t0;
  if (!o.refreshed) {
    o.lastRefresh = now;
    o.refreshed = 1;
  }
  if (cacheStale(o)) rebuildCache(o);

  int y = o.overlayY;
  if (wallpaperRun() && logoSurface) {
    drawLogo(o.overlayX, y);
    y += zuDraw::Object(logoSurface).height;
  }

  // The signed difference keeps the test right when the millisecond counter wraps past 32 bits.
  if (static_cast<int32_t>(now - o.nextFpsTime) >= 0) {
    // Frames are counted over about two seconds, hence the half: 120 frames give 60.0 fps. The
    // first update finds no frames and shows 0.0.
    o.fps = static_cast<float>(o.fpsFrames) * 0.5f;
    o.nextFpsTime = now + 2000;
    o.fpsFrames = 0;
    o.fpsText = format("%3.1f fps %s", o.fps, o.limiterText.c_str());
  }
  // The cap limits the displayed rate to 499.5.
  if (o.fpsFrames < 999) ++o.fpsFrames;
  zuDraw::Print(o.overlayX, y, o.fpsText.c_str());

  // Three indices make a triangle: 3000 indices are 1000 ppf, or 60000 pps at 60 fps.
  const uint32_t polygons = scene.drawnIndices / 3;
  o.polygonText = format("%ld ppf ( %ld pps )", static_cast<long>(polygons),
                         static_cast<long>(static_cast<float>(polygons) * o.fps));
  zuDraw::Print(o.overlayX, y + 12, o.polygonText.c_str());

  if (now - o.lastRefresh > 500) {
    o.cpuText = format("CPU %03d%% %s", f.cpuPercentCount ? f.cpuPercentSum / f.cpuPercentCount : 0,
                       o.cpuLimitText.c_str());
    o.lastRefresh = now;
    f.cpuPercentSum = f.cpuPercentCount = 0;
    // Busy time as a share of wall time: 150 of 600 gives 25. With no wall time recorded it shows
    // 100 and avoids dividing by zero.
    const uint32_t gpu =
        f.wallTotal ? static_cast<uint32_t>(f.gpuBusyTotal) * 100u / static_cast<uint32_t>(f.wallTotal)
                    : 100u;
    o.gpuText = format("GPU %03d%% %s", static_cast<int>(gpu), o.gpuLimitText.c_str());
    f.gpuBusyTotal = f.wallTotal = 0;
    // True on the first refresh, then on every fourth.
    if ((o.refreshCount & 3) == 0) {
      const platform::gpu::VideoMemory vram = platform::gpu::videoMemory();
      o.vramText =
          format("VRAM Free/Total %4.3f MB/%4.3f MB", static_cast<double>(vram.freeBytes) / 1048576.0,
                 static_cast<double>(vram.totalBytes) / 1048576.0);
    }
    ++o.refreshCount;
  }

  // Steps past the rate and polygon lines already printed.
  y += 24;
  zuDraw::Print(o.overlayX, y, zuDraw::AdapterDescription());
  for (const std::string* line : {&o.vramText, &o.countText, &o.cpuText, &o.gpuText, &o.vsyncText}) {
    y += 12;
    zuDraw::Print(o.overlayX, y, line->c_str());
  }
  y += 12;

  if (settings.SAKURA == 1 && settings.SLOWMOTION != 0) {
    zuDraw::Printf(o.overlayX, y, "%s%s", "SlowMotion ", settings.SLOWMOTION == 1 ? "x2" : "x4");
    y += 12;
  }
  zuDraw::Printf(o.overlayX, y, "Back to Front %03dms", f.presentMs);
  y += 12;

  // Outside a wallpaper run the logo sits in the bottom right corner and takes no room in the
  // column.
  if (!wallpaperRun() && logoSurface) {
    const zuDraw::DrawObject& logo = zuDraw::Object(logoSurface);
    drawLogo(zuDraw::Width() - logo.width, zuDraw::Height() - logo.height);
  }

  const MovieFigures movie = movieFigures();
  zuDraw::Printf(o.overlayX, y, "MovieSize %dx%d", movie.width, movie.height);
  y += 12;
  zuDraw::Printf(o.overlayX, y, "MovieDec %03dms", int(movie.decodeMs));
  y += 12;
  zuDraw::Printf(o.overlayX, y, "Filter %03dms (Min %03dms)", int(movie.filterMs), int(movie.filterMinMs));
  y += 12;
  zuDraw::Printf(o.overlayX, y, "This Text %03dms", o.overlayMs);

  // Measured after the last print, so the "This Text" line shows the previous call's duration.
  o.overlayMs = static_cast<int32_t>(platform::os::timeGetTime() - t0);
}
