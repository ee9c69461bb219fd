#include "app/initialise.h"

#include <algorithm>
#include <cmath>

#include "app/frame_driver.h"
#include "app/frame_state.h"
#include "app/overlay.h"
#include "app/shutdown.h"
#include "background/background_build.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gpu/device.h"
#include "platform/os/os.h"
#include "platform/shell/shell.h"
#include "platform/win/win.h"
#include "scene/scene.h"

namespace win = platform::win;

int32_t logoSurface = 0;

namespace {

constexpr float kDegrees = 0.017453289f;

bool wallpaperRun() { return settings.wallpaperMode && !appState.configMode && !appState.previewMode; }

void configBranch() {
  const DialogHooks& dialog = dialogHooks();
  if (settings.displayModes.last != -1 && dialog.open) dialog.open();
  zuDraw::Screen(1, 1);
  if (settings.displayModes.last == -1 && dialog.fillDisplayModes) dialog.fillDisplayModes();
  appState.exitOnMouse = 0;
  appState.exitOnKey = 0;
  appState.runState = 2;
  appState.prevRunState = 0;
  if (!appState.dialogWindow && dialog.open) dialog.open();
  // Without a dialog in this build nothing could ever end the run: end it at once.
  if (!appState.dialogWindow) shutdown();
}

void placeWindow() {
  const win::Hwnd w = appState.mainWindow;
  if (wallpaperRun()) {
    // Embedding behind the desktop icons belongs to the desktop-embedding module, which
    // this build does not have: the window stays at the bottom of the z-order.
    win::setWindowPos(w, win::HWND_BOTTOM, 0, 0, 0, 0, win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    win::setWindowPos(w, 0, 0, 0, zuDraw::Width(), zuDraw::Height(),
                      win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    if (!appState.cursorShown) {
      win::showCursor(true);
      appState.cursorShown = 1;
    }
  } else {
    win::setWindowPos(w, win::HWND_TOPMOST, 0, 0, 0, 0,
                      win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_SHOWWINDOW);
  }
  zuDraw::SetWaitVB(0);
  if (!wallpaperRun()) zuDraw::Present();
}

void setProjectionAndCamera() {
  const float w = static_cast<float>(zuDraw::Width()), h = static_cast<float>(zuDraw::Height());
  zu4D::SetProjection(1.0f, 30.0f, w > 0 ? h / w : 1.0f, 0.1597222f * 3.14159265f);
  zu4D::MeshObject& camera = zu4D::Mesh(0);
  camera.position[2] = 6.0f;
  zu4D::D3DMATRIX move = zu4D::Identity();
  move.m[3][0] = camera.position[0];
  move.m[3][1] = camera.position[1];
  move.m[3][2] = 6.0f;
  zu4D::D3DMATRIX product;
  zu4D::MatrixMultiply(product, camera.transform, move);
  camera.transform = product;
  zu4D::InitTransforms();
}

}  // namespace

void fillObjectFrameOffsets() {
  for (int i = 0; i < 100; ++i) objectFrameOffset[i] = 99 - 10 * (i % 10) - i / 10;
}

void computeObjectShading() {
  float maxDepth = 0.0f;
  for (float d : objectDepth) maxDepth = std::max(maxDepth, d);
  const float u = 0.1f * maxDepth;
  float s[100];
  float m = 100.0f;
  for (int i = 0; i < 100; ++i) {
    const float o = u > 0 ? objectDepth[i] / u : 0.0f;
    float v = std::sin((o / 11.0f * 160.0f + 20.0f) * kDegrees);
    if (o >= 3.0f) v *= 1.0f - (o - 3.0f) / 7.0f * 0.2f;
    if (settings.HANDPAINTED == 1 || settings.LOGOMODE == 1) {
      const float b = static_cast<float>(settings.DESKTOPBRIGHTNESS);
      v = std::cos(o * 9.0f * kDegrees) * ((10.0f - b) * 0.1f * 0.7f) + (b * 0.1f * 0.7f + 0.3f);
    }
    if (settings.LIGHTING == 0) v = 1.0f;
    s[i] = v;
    m = std::min(m, v);
  }
  const float stretch = static_cast<float>(settings.SNOWSIZE) * 0.05f + 0.8f;
  for (int i = 0; i < 100; ++i) objectShade[i] = m + (s[i] - m) * stretch;
}

void computeMotionConstants() {
  const float size = static_cast<float>(settings.SNOWSIZE) * 0.2f;
  flakeScale = size * size;
  const float move = static_cast<float>(settings.MOVESPEED) * 0.2f;
  const float fall = static_cast<float>(settings.FALLSPEED) * 0.2f;
  swayAmplitude = move * move * move * 0.02f * flakeScale;
  bobAmplitude = move * 0.02f * flakeScale;
  fallStep = fall * fall * fall * 0.02f * flakeScale;
}

void initialise() {
  // The overlay's rate measurement counts from here (the clock is chosen by now).
  resetOverlay(platform::os::timeGetTime());
  if (wallpaperRun()) {  // 1
    appState.exitOnMouse = 0;
    appState.exitOnKey = 0;
  }
  if (appState.configMode) {  // 2
    configBranch();
    return;
  }
  // While we run the system's own screen saver stays away, and a suspend ends us.
  platform::shell::suspendOtherSavers(true);
  platform::shell::startPowerEvents(appState.mainWindow);

  if (settings.FORCECOLORBIT)
    zuDraw::SetColorBits(settings.COLORBIT, 0, 0);  // 3
  else if (zuDraw::GetColorBits() > 16)
    zuDraw::SetColorBits(32, 24, 0);
  if (appState.previewMode) {  // 4: in memory only
    settings.FORCESIZE = 1;
    settings.WIDTH = appState.previewWidth;
    settings.HEIGHT = appState.previewHeight;
  }
  if (settings.FORCESIZE == 1) {  // 5
    zuDraw::Screen(settings.WIDTH, settings.HEIGHT);
  } else {
    win::Rect desk;
    win::getWindowRect(win::getDesktopWindow(), &desk);
    zuDraw::Screen(desk.width(), desk.height());
  }
  buildBackground();                                                  // 6 to 8
  if (!settings.FORCESIZE && !settings.FORCECOLORBIT) placeWindow();  // 9
  setProjectionAndCamera();                                           // 10
  zu4D::SetZEnable(0);                                                // 11
  zu4D::SetZWrite(0);
  zu4D::SetSpecular(0);
  zu4D::SetShadeMode(2);
  if (settings.ANTIALIAS == 1) zu4D::SetAntialias(1);
  if (!appState.previewMode) {  // 12
    appState.exitOnMouse = settings.CHECKMOUSE;
    appState.exitOnKey = settings.CHECKKEYBOARD;
    if (wallpaperRun()) appState.exitOnMouse = appState.exitOnKey = 0;
    zuDraw::SetWaitVB(settings.WAITVB);
  }
  zuDraw::LoadFont();  // 13
  logoSurface = zuDraw::LoadObject("LOGO", 2);
  if (settings.flakesPerObject != 0 && !buildFlakeField()) {  // 14
    shutdown();
    return;
  }
  fillObjectFrameOffsets();                                    // 15
  computeObjectShading();                                      // 16
  computeMotionConstants();                                    // 17
  if (platform::gpu::Device* device = zu4D::Cache().device) {  // 18
    device->SetRenderState(platform::gpu::RENDERSTATE_CLIPPING, 0);
    device->SetRenderState(platform::gpu::RENDERSTATE_LOCALVIEWER, 0);
    device->SetRenderState(platform::gpu::RENDERSTATE_COLORKEYENABLE, 0);
  }
  applySceneStates();  // 19
  // The text drawing yields on the frame driver's counter and interval.
  zuDraw::SetGlyphYield(&frameState.glyphYieldCount, &frameState.yieldInterval, [] { waitMicro(1, 1); });
  appState.runState = 1;  // 20
  appState.prevRunState = 0;
}
