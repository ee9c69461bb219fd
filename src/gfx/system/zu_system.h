// zuSystem: the error box every library function reports through, the sound
// device, and the program directory.
#pragma once

#include <cstdint>
#include <string>

namespace zuSystem {

// Composes "function : message" (at most 255 bytes), beeps, shows the box titled
// "エラー発生" and returns 0, so a failing function can return its result.
// One failure gets one box: after the box for a display or 3D device that could not be made
// (zuDraw::Screen's or zu4D::Init's own message, or the first error while the display asked
// for is missing), errors raised while either is missing go to stderr only, as
// "エラー発生: function : message". Once the display is lost nothing is said: the loss was.
int Error(const std::string& function, const std::string& message, int32_t code = 0);
// Forgets that a device failure was shown (tests that run several displays in one process).
void ResetErrorBoxes();

// The composed text of the box, cut at 255 bytes without splitting a character.
std::string ComposeErrorText(const std::string& function, const std::string& message);

// The window that owns the box (the render window once it exists).
void SetErrorOwner(uintptr_t window);

// Runs before the box shows, so a full-screen display gives way to it.
using BeforeErrorHook = void (*)();
void SetBeforeErrorHook(BeforeErrorHook hook);

// Opens the default sound device: 1 on success, 0 when there is none (or it does
// not answer in time).
int InitSound();
// Closes it; nothing when sound is unavailable.
void ReleaseSound();
int SoundAvailable();

// The program's directory with a trailing separator.
const char* GetProgramDir();

// The path of the file `name` (parts separated by '\' or '/', as in "Frame\Frame1\Frame.bmp")
// in the program's directory, each part found without regard to ASCII case: bitmaps made for
// Windows come as "VYREL_L.BMP" or "vyrel_l.bmp" for "vyrel_L.bmp". A part that exists exactly
// as written wins. Empty when there is no such file.
std::string FindProgramFile(const std::string& name);

}  // namespace zuSystem
