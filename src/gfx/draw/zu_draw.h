// zuDraw: the 2D half of the graphics library.
//
// The display (one back buffer of the display size that every frame is composed into,
// presented into the window or handed to the frame sink offscreen), the surface table of
// 24 DrawObject entries (0 to 3 the library's own screen-sized objects, 4 to 23 handed
// out by the loaders), bitmap loading (a file beside the program first, then the
// built-in resource of the same name), colour keys, copies between the back buffer and
// the objects, and the fixed-cell bitmap font.
//
// Conventions: operations return 1 for success and 0 for failure, allocators the new
// table index or 0 after an error box; the clears and the bitmap copy, whose callers look
// at what went wrong, return the surface's own platform::surface::Result (Failed when the
// display or the entry has no surface). Every operation does nothing when the display or
// the surface it needs is missing. A copy or present that finds a lost surface runs
// Restore and drops that copy.
//
// Limits: one display per process, one thread. There is no real display-mode switch: a
// full-screen display of a forced size renders at that size and is scaled to the screen;
// 16 and 32 bits are the depths offered.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/draw/pixel_layout.h"
#include "platform/gdi/gdi.h"
#include "platform/surface/pixel_format.h"
#include "platform/surface/surface.h"

namespace platform::framesink {
class FrameSink;
}

namespace zuDraw {

using COLORREF = uint32_t;  // 0x00BBGGRR

constexpr int kObjectCount = 24;
constexpr int kFirstLoadedObject = 4;
constexpr int kBufferObject = 0;  // the scratch surface for scaled copies

// ---- The surface table -----------------------------------------------------------------

struct DrawObject {
  std::unique_ptr<platform::surface::Surface> surface;  // null when none
  char name[32] = {};                                   // empty: free; "*": made by CreateObject
  int32_t loadMode = 2;
  COLORREF keyColor = 0;
  uint16_t width = 0, height = 0;
};

// Entry `index` (0..23); an index outside the table gives a spare empty entry that no
// operation uses, so a caller's unchecked 0 or garbage never touches memory it should not.
DrawObject& Object(int index);
platform::surface::Surface* ObjectSurface(int index);

int LoadObject(const char* name, int mode);
int CreateObject(unsigned width, unsigned height, int mode);
int SwapObject(const char* name, int index, int mode);
void ReleaseObject(int index);
void SetKeyColor(COLORREF color);
COLORREF GetKeyColor();
void SetColorKey(platform::surface::Surface* surface, COLORREF color);
uint32_t MatchColor(platform::surface::Surface* surface, COLORREF color);
// Stretches (sx, sy, sw, sh) of the bitmap over the whole surface; sw or sh 0 means the
// bitmap's own size.
platform::surface::Result CopyBitmap(platform::surface::Surface* surface, platform::gdi::Bitmap* bitmap,
                                     int sx, int sy, int sw, int sh);
// A new surface holding the BMP file at `path` ('\' read as '/'), made by `mode` and the
// texture rules; its final size goes to *width / *height. Null when there is none.
std::unique_ptr<platform::surface::Surface> LoadBitmapSurface(const char* path, int mode,
                                                              bool useChosenFormat, uint16_t* width,
                                                              uint16_t* height);

// What the 3D device tells the loaders about textures (filled by the 3D library; the
// defaults describe our GL device, which asks for nothing).
struct TextureCaps {
  int hardwareRasterization = 1;  // 0: textures live in system memory
  int managedTextures = 0;
  int powerOfTwo = 0;  // sizes rounded up to powers of two
  int squareOnly = 0;  // both sides the larger one
  uint32_t minWidth = 1, minHeight = 1;
  uint32_t maxWidth = 0, maxHeight = 0;  // 0: the GL limit
  int useChosenFormat = 0;               // set while an alpha texture is loaded
  platform::PixelFormat chosenFormat = platform::PixelFormat::Unknown;
};
TextureCaps& TextureCapabilities();

// ---- The display -----------------------------------------------------------------------

// Start-up sets these before Screen.
void SetWindow(uintptr_t hwnd);
void SetDefaultSize(int width, int height);
// The frames a second the display will be asked for (0: no limit): Screen tells a software
// renderer, which starts as many threads as draw a frame of the display's size that often.
void SetFrameRate(int framesPerSecond);
void SetFullScreen(int flag);                      // exclusive full-screen display
void SetPreview(int flag, int width, int height);  // the preview window and its client size
void SetDesktopFullScreen(int flag);               // a window covering the desktop
void SetScaleToWindow(int flag);                   // presents fill the window at its size now
// The window client area's top-left corner in screen coordinates; also moves the present
// destination rectangle with it (the window procedure calls this when the window moves).
void SetWindowOrigin(int x, int y);

// Seams the 3D library, the movie component and the program fill in. Null entries are
// skipped.
struct Hooks {
  int (*init3D)() = nullptr;                     // zu4D::Init
  void (*resetInput)() = nullptr;                // the program's input reset (last key 0)
  int (*initStream)() = nullptr;                 // zuStream::Init
  void (*restoreVertexBuffers)() = nullptr;      // vertex buffers of every 3D object after a loss
  void (*restoreMovieSurface)() = nullptr;       // the movie frame surface after a loss
  void (*textureReloaded)(int index) = nullptr;  // a texture entry was reloaded after a loss
};
void SetHooks(const Hooks& hooks);
const Hooks& GetHooks();

// Where presented frames go besides the window (offscreen: the only place). Not owned.
void SetFrameSink(platform::framesink::FrameSink* sink);

int Screen(int width, int height);
void Present();
// Shows only rectangle (left, top, right, bottom) of the back buffer in the window, as the
// whole frame would show it there, and leaves the rest of the window as it is: a few changed
// pixels cost a few pixels instead of the whole frame. No frame of the run (the frame sink
// gets none). Where it cannot (no window yet shown in full, a preview or scaled display, a
// 16-bit back buffer, a window of another depth) it presents the whole frame.
void PresentRect(int left, int top, int right, int bottom);
void Restore();
void Release();
platform::surface::Result Clear();
platform::surface::Result ClearObject(int index);
platform::surface::Result ClearRect(int left, int top, int right, int bottom);
void PutObject(int x, int y, int index, int left, int top, int right, int bottom);
void StretchObject(int x, int y, int index, int left, int top, int right, int bottom, int width, int height);
void GrabScreen(int x, int y, int index, int left, int top, int right, int bottom, int width, int height);
void Line(int x1, int y1, int x2, int y2, COLORREF color, int penWidth);
void SetClip(int left, int top, int right, int bottom);
void SetColorBits(int first, int second, int third);
int SetWaitVB(int flag);
int GetColorBits();
platform::gdi::DC* GetScreenDC();
void ReleaseScreenDC();

// Display state others read.
bool DisplayExists();
platform::surface::Surface* BackBuffer();
int Width();
int Height();
int FirstColorBits();
int& StretchFlag();  // callers may save, clear and restore it to force the GDI path
int HardwareFlag();
const char* AdapterDescription();       // at most 127 characters
platform::PixelFormat DisplayFormat();  // the format new surfaces get

// ---- The bitmap font -------------------------------------------------------------------

int LoadFont();
int FontObject();
void Print(int x, int y, const char* text);
void Printf(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The frame driver's glyph yield counter, its interval and its short wait. Null
// arguments go back to the library's own counter, an interval of 10 and a yield of 1 us.
void SetGlyphYield(int* counter, const int* interval, void (*wait)());

// ---- The background filters (filters.cpp) ----------------------------------------------
//
// The drawing target is the surface the filters write into and CopyToObject reads from:
// the back buffer, or while SetDrawingTarget names a table entry, that entry's surface
// (looked up at every use, so a released entry simply makes the filters return 0).
// Blend, Brightness and Monochrome put the source rectangle (left, top, right, bottom) of
// entry `index` at (x, y) of the drawing target, cut by the clip rectangle; they return 1,
// also when nothing is left, and 0 when a surface cannot be locked or the source and the
// target do not have the display's pixel layout. The 32-bit forms serve displays of 24
// bits or more. InitFilterTables (filter_kernels.h) fills the default weights.
void SetDrawingTarget(int index);  // -1: the back buffer again
platform::surface::Surface* DrawingTarget();
int Blend(int x, int y, float f, int index, int left, int top, int right, int bottom);
int Brightness(int x, int y, float f, int index, int left, int top, int right, int bottom);
int Monochrome(int x, int y, int index, int left, int top, int right, int bottom);
// Softens the area (x, y, width, height) of the drawing target in place: Shade for
// 32-bit pixels, Shade16 for 16-bit ones. 1, or 0 when the target cannot be locked or
// has the other layout.
int Shade(int x, int y, int width, int height);
int Shade16(int x, int y, int width, int height);
// BltFast of (left, top, right, bottom) of the drawing target into entry `index` at (0, 0).
void CopyToObject(int index, int left, int top, int right, int bottom);

}  // namespace zuDraw
