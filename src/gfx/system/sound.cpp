/*
 * Opens and closes the sound device, remembering success in one flag that makes ReleaseSound
 * harmless without an open device.
 */
#include "gfx/system/zu_system.h"
#include "platform/audio/audio.h"

namespace zuSystem {
namespace {
int soundAvailable = 0;
}

int InitSound() {
  soundAvailable = platform::audio::open() ? 1 : 0;
  return soundAvailable;
}

void ReleaseSound() {
  if (!soundAvailable) return;
  platform::audio::close();
  soundAvailable = 0;
}

int SoundAvailable() { return soundAvailable; }

}  // namespace zuSystem
