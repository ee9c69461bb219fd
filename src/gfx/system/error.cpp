#include "gfx/system/zu_system.h"
#include "platform/ui/ui.h"

namespace zuSystem {
namespace {
uintptr_t owner = 0;
BeforeErrorHook beforeError = nullptr;
}  // namespace

void SetErrorOwner(uintptr_t window) { owner = window; }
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
  std::string text = ComposeErrorText(function, message);
  if (beforeError) beforeError();
  platform::ui::beep();
  platform::ui::messageBox(owner, text, "エラー発生",
                           platform::ui::MB_ICONWARNING | platform::ui::MB_SYSTEMMODAL);
  return 0;
}

}  // namespace zuSystem
