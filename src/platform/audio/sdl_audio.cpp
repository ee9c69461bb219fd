#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio/audio.h"

namespace platform::audio {
namespace {

// Published with release after `current` is set, so the decoder thread that sees a device
// sees its format too.
std::atomic<SDL_AudioDeviceID> device{0};
Format current;
std::string driver;
std::atomic<uint64_t> queuedTotal{0};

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
  // The program owns SIGINT and SIGTERM (platform/os); SDL would turn them into a quit event
  // nobody reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
  r.format.bufferFrames = have.samples;
  return r;
}

}  // namespace

bool open(int timeoutMs) {
  if (device) return true;
  // A hung sound server must not hang start-up: ask on a helper thread and give up
  // after the time-out, leaving that thread to finish (or not) on its own. SDL frees its
  // per-thread state (the error text) only for threads it made itself, so the helper frees it.
  auto task = std::make_shared<std::packaged_task<OpenResult()>>([wanted = driver] {
    OpenResult r = openBlocking(wanted);
    SDL_TLSCleanup();
    return r;
  });
  std::future<OpenResult> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return false;
  OpenResult r = result.get();
  if (!r.id) return false;
  current = r.format;
  queuedTotal.store(0, std::memory_order_relaxed);
  device.store(r.id, std::memory_order_release);
  return true;
}

void close() {
  const SDL_AudioDeviceID id = device.exchange(0);
  if (!id) return;
  SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void setDriver(const char* name) { driver = name ? name : ""; }

bool isOpen() { return device.load(std::memory_order_acquire) != 0; }

Format format() { return current; }

bool queue(const int16_t* samples, size_t frames) {
  const SDL_AudioDeviceID id = device.load(std::memory_order_acquire);
  if (!id) return false;
  size_t bytes = frames * size_t(current.channels) * sizeof(int16_t);
  if (SDL_QueueAudio(id, samples, Uint32(bytes)) != 0) return false;
  queuedTotal.fetch_add(frames, std::memory_order_relaxed);
  return true;
}

void clearQueue() {
  const SDL_AudioDeviceID id = device.load(std::memory_order_acquire);
  if (!id) return;
  // Dropped frames were never taken by the device.
  const size_t dropped = queuedFrames();
  SDL_ClearQueuedAudio(id);
  queuedTotal.fetch_sub(std::min<uint64_t>(dropped, queuedTotal.load()), std::memory_order_relaxed);
}

size_t queuedFrames() {
  const SDL_AudioDeviceID id = device.load(std::memory_order_acquire);
  if (!id) return 0;
  return SDL_GetQueuedAudioSize(id) / (size_t(current.channels) * sizeof(int16_t));
}

uint64_t framesTaken() {
  const uint64_t total = queuedTotal.load(std::memory_order_relaxed);
  const uint64_t queued = queuedFrames();
  return total > queued ? total - queued : 0;
}

void pause(bool on) {
  if (const SDL_AudioDeviceID id = device.load(std::memory_order_acquire))
    SDL_PauseAudioDevice(id, on ? 1 : 0);
}

}  // namespace platform::audio
