#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio/audio.h"

namespace platform::audio {
namespace {

SDL_AudioDeviceID device = 0;
Format current;
std::string driver;

struct OpenResult {
  SDL_AudioDeviceID id = 0;
  Format format;
};

// ALSA's library reports every failed probe (no card, no "default" device) on stderr
// through its own error handler; a machine without sound is not an error of ours, and
// xscreensaver copies each line into its log at every start. The library is opened here
// before SDL opens it, so SDL's dlopen gets the same copy with the quiet handler in place.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;  // no ALSA: nothing will print
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set) set(quietAlsa);
  // Kept open for the process, as SDL keeps its own reference.
}

OpenResult openBlocking(const std::string& wanted) {
  OpenResult r;
  silenceAlsa();
  if (!wanted.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, wanted.c_str());
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return r;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioSpec have{};
  r.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (r.id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return r;
  }
  r.format.sampleRate = have.freq;
  r.format.channels = have.channels;
  return r;
}

}  // namespace

bool open(int timeoutMs) {
  if (device) return true;
  // A hung sound server must not hang start-up: ask on a helper thread and give up
  // after the time-out, leaving that thread to finish (or not) on its own.
  auto task =
      std::make_shared<std::packaged_task<OpenResult()>>([wanted = driver] { return openBlocking(wanted); });
  std::future<OpenResult> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return false;
  OpenResult r = result.get();
  if (!r.id) return false;
  device = r.id;
  current = r.format;
  return true;
}

void close() {
  if (!device) return;
  SDL_CloseAudioDevice(device);
  device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void setDriver(const char* name) { driver = name ? name : ""; }

bool isOpen() { return device != 0; }

Format format() { return current; }

bool queue(const int16_t* samples, size_t frames) {
  if (!device) return false;
  size_t bytes = frames * size_t(current.channels) * sizeof(int16_t);
  if (SDL_QueueAudio(device, samples, Uint32(bytes)) != 0) return false;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void clearQueue() {
  if (device) SDL_ClearQueuedAudio(device);
}

size_t queuedFrames() {
  if (!device) return 0;
  return SDL_GetQueuedAudioSize(device) / (size_t(current.channels) * sizeof(int16_t));
}

}  // namespace platform::audio
