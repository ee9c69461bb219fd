// The display on a real X window (Xvfb): Present draws the back buffer into the window.
#include <gtest/gtest.h>

#include <memory>

#include "gfx/draw/zu_draw.h"
#include "platform/display/context.h"
#include "platform/gdi/gdi.h"
#include "platform/win/win.h"
#include "support/xvfb.h"
#include "zu_draw_fixture.h"

namespace {

namespace win = platform::win;
using zudrawtest::DisplayTest;

// Handles the messages that are waiting and returns when there are none, so it does not block.
void pump() {
  win::Msg m;
  while (win::peekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::dispatchMessage(&m);
}

TEST_F(DisplayTest, PresentDrawsIntoTheXWindow) {
  // Held by pointer so that the test can end the server itself, after the connection to it is
  // closed.
  auto server = std::make_unique<Xvfb>(320, 240, 24);
  ASSERT_TRUE(server->ok());
  ASSERT_TRUE(win::useX11Backend());
  win::WndClass wc;
  wc.proc = win::defWindowProc;
  wc.className = "ZUDRAW_TEST";
  ASSERT_NE(win::registerClass(wc), 0);
  const win::Hwnd hwnd =
      win::createWindow("ZUDRAW_TEST", "zudraw", win::WS_POPUP | win::WS_VISIBLE, 40, 30, 64, 48);
  ASSERT_NE(hwnd, 0u);
  pump();

  zuDraw::SetWindow(hwnd);
  // The same place as the window's own, 40,30.
  zuDraw::SetWindowOrigin(40, 30);
  ASSERT_EQ(zuDraw::Screen(64, 48), 1);
  EXPECT_TRUE(platform::display::onWindow());
  EXPECT_EQ(zuDraw::GetColorBits(), 32);  // a 24-bit screen keeps 32-bit pixels
  const int k = zuDraw::CreateObject(8, 8, 2);
  zuDraw::ObjectSurface(k)->colorFill(nullptr, 0x00FF00);
  zuDraw::BackBuffer()->colorFill(nullptr, 0xFF0000);
  zuDraw::PutObject(4, 4, k, 0, 0, 8, 8);
  zuDraw::Present();
  pump();

  platform::gdi::Bitmap shot;
  ASSERT_TRUE(platform::gdi::grabX11Screen(shot, server->display().c_str()));
  // The shot is of the whole screen, so window positions are shifted by 40,30. Points 1,1 and
  // 63,47 lie on the red fill, and 6,6 lies inside the green object, which covers 4..11 both ways.
  EXPECT_EQ(shot.pixel(40 + 1, 30 + 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.pixel(40 + 63, 30 + 47) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.pixel(40 + 6, 30 + 6) & 0xFFFFFF, 0x00FF00u);
  // A point outside the window, which the fill must not reach.
  EXPECT_NE(shot.pixel(20, 20) & 0xFFFFFF, 0xFF0000u);

  // The display lets go of the window before the window is destroyed.
  zuDraw::Release();
  zuDraw::SetWindow(0);
  win::destroyWindow(hwnd);
  win::unregisterClass("ZUDRAW_TEST");
  win::useHeadlessBackend(64, 64);  // closes our connection before the server goes
  server.reset();
}

}  // namespace
