// The sound device: the default SDL2 audio output, opened at start-up and closed at
// the end. Movies queue their PCM samples on it.
//
// The PCM functions (queue, clearQueue, queuedFrames, pause) may be called from another
// thread than open() and close() (the movie decoder feeds the device); close() must not
// run while another thread is still using the device.
//
// Opening never blocks start-up for long: the device query runs on a helper thread
// and is given up after a bounded wait (a sound server that does not answer makes
// sound unavailable, as does a machine without any device).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::audio {

struct Format {
  int sampleRate = 48000;
  int channels = 2;      // interleaved signed 16-bit samples
  int bufferFrames = 0;  // frames the device takes at a time (its latency beyond the queue)
};

// Asks for a particular SDL audio driver ("dummy" offscreen, where nobody listens);
// empty: SDL's own choice. Takes effect at the next open().
void setDriver(const char* name);

// Opens the default output device (paused). Returns false when there is none, or
// when it did not answer within timeoutMs.
bool open(int timeoutMs = 2000);
void close();
bool isOpen();
Format format();

// Queues interleaved signed 16-bit samples in format(). Playback runs while not paused.
bool queue(const int16_t* samples, size_t frames);
// Drops whatever is still queued (seek, stop).
void clearQueue();
// Frames queued and not yet handed to the device.
size_t queuedFrames();
// Frames the device has taken from the queue since it opened.
uint64_t framesTaken();
// Holds (true) or runs (false) playback; the device opens held.
void pause(bool on);

}  // namespace platform::audio
