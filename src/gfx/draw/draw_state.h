// Internals shared by the zuDraw files: the display record, what a reload needs, the
// device context of a surface, result codes.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/draw/zu_draw.h"
#include "platform/gdi/gdi.h"
#include "platform/surface/surface.h"

namespace zuDraw::detail {

using platform::surface::Rect;
using platform::surface::Surface;

struct DisplayState {
  bool display = false;  // the display object exists (Screen got past its creation)
  std::unique_ptr<Surface> backBuffer;
  int width = 0, height = 0;
  int defaultWidth = 640, defaultHeight = 480;
  int colorBits[3] = {16, 0, 0};
  Rect clip{};
  Rect presentSrc{}, presentDst{};
  int originX = 0, originY = 0;
  int stretch = 0;
  int hardware3D = 0;
  char adapter[128] = {};
  int waitVB = 1;
  int frameRate = 0;       // frames a second the frame driver will ask for (0: no limit)
  bool presented = false;  // a whole frame went to the window since Screen

  uintptr_t window = 0;
  int fullScreen = 0;
  int preview = 0, previewWidth = 0, previewHeight = 0;
  int desktopFullScreen = 0;
  int scaleToWindow = 0;

  Hooks hooks;
  platform::framesink::FrameSink* sink = nullptr;
  bool ownsContext = false;

  // GetScreenDC's context and the lock under it.
  std::unique_ptr<platform::gdi::DC> screenDC;
  Surface* screenDCSurface = nullptr;
};

DisplayState& display();

// PutObject's clip: the copy of r to (x, y) cut by the clip rectangle, moving (x, y) and r
// together; false when nothing is left to copy.
bool clipCopy(int& x, int& y, Rect& r);

// What Restore needs to rebuild an entry as it was made: a texture stays a texture and
// keeps the pixel format it was given (the entry's load mode alone would reload it as a
// plain surface).
struct ReloadInfo {
  int mode = 2;
  platform::PixelFormat format = platform::PixelFormat::Unknown;
};
ReloadInfo& reloadInfo(int index);

// Clears entries first..23 (no surface, empty name, load mode 2, key colour 0, size 0).
void clearEntries(int first);
void resetEntry(DrawObject& entry);
// Reloads an entry the way it was made (used by Restore).
int reloadEntry(int index);

// A GDI device context on a locked surface (GetDC / ReleaseDC); the lock is given back
// when this goes.
class SurfaceDC {
 public:
  // readOnly: the surface is only read through the context, so nothing is written back.
  // area: only that rectangle (inside the surface) is locked, and the context's (0, 0) is
  // its top-left corner; null locks the whole surface.
  explicit SurfaceDC(Surface* surface, bool readOnly = false, const platform::surface::Rect* area = nullptr);
  ~SurfaceDC();
  SurfaceDC(const SurfaceDC&) = delete;
  SurfaceDC& operator=(const SurfaceDC&) = delete;
  platform::gdi::DC* get() const { return dc_.get(); }
  platform::surface::Result result() const { return result_; }

 private:
  Surface* surface_ = nullptr;
  std::unique_ptr<platform::gdi::DC> dc_;
  platform::surface::Result result_ = platform::surface::Result::Failed;
};

// Locks the whole surface, waiting while it is still drawing.
platform::surface::Result lockWhole(Surface* surface, platform::PixelBuffer* out, uint32_t flags = 0);

}  // namespace zuDraw::detail
