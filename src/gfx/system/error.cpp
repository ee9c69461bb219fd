#include <cstdio>

#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/ui/ui.h"
#include "platform/win/win.h"

namespace zuSystem {
namespace {
uintptr_t owner = 0;
BeforeErrorHook beforeError = nullptr;
// A box has been shown for a display or 3D device that could not be made.
bool deviceFailureShown = false;

bool deviceFunction(const std::string& function) {
  return function == "zuDraw::Screen" || function == "zu4D::Init";
}

bool deviceMissing() { return !zuDraw::DisplayExists() || !zu4D::Cache().device; }
}  // namespace

void SetErrorOwner(uintptr_t window) { owner = window; }
void ResetErrorBoxes() { deviceFailureShown = false; }
void SetBeforeErrorHook(BeforeErrorHook hook) { beforeError = hook; }

std::string ComposeErrorText(const std::string& function, const std::string& message) {
  std::string text;
  text.reserve(function.size() + 3 + message.size());
  text.append(function).append(" : ").append(message);
  constexpr size_t kMax = 255;
  if (text.size() > kMax) {
    size_t cut = kMax;
    // Back off continuation bytes so a UTF-8 character is never split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

int Error(const std::string& function, const std::string& message, int32_t) {
  // Without a display every failure is a consequence of its loss, which has been said.
  if (platform::win::displayLost()) return 0;
  std::string text = ComposeErrorText(function, message);
  // One failure, one box: once the display or the 3D device has failed and said so, what fails
  // for want of it goes to stderr only (without GL every surface and bitmap would have a box).
  const bool missing = deviceMissing();
  if (deviceFailureShown && (deviceFunction(function) || missing)) {
    std::fprintf(stderr, "エラー発生: %s\n", text.c_str());
    std::fflush(stderr);
    return 0;
  }
  // The display asked for and not there (its own failure may be silent), or its own message.
  if (deviceFunction(function) || (missing && zuDraw::Width() > 0)) deviceFailureShown = true;
  if (beforeError) beforeError();
  platform::ui::beep();
  platform::ui::messageBox(owner, text, "エラー発生",
                           platform::ui::MB_ICONWARNING | platform::ui::MB_SYSTEMMODAL);
  return 0;
}

}  // namespace zuSystem
