// Movie and picture files for the movie tests, made with the `ffmpeg` command on first use
// and kept in a per-user cache directory (made under a temporary name and renamed, so tests
// running side by side share them safely).
//
// The numbered clips show their own frame number N as 16 cells 8 pixels wide across the
// picture, cell i white when bit i of N is set, else black; at 25 frames per second, frame N
// starts at N * 0.04 s. frameNumber() reads it back from an X8R8G8B8 picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testmedia {

struct Clip {
  const char* name;   // file name in the cache, e.g. "h264.mp4"
  int width, height;  // picture size
  double seconds;     // length; 0 for a still picture
  bool sound;         // has an audio track
  bool numbered;      // shows its frame numbers
};

// The clips the tests know by name: "h264.mp4", "h264.mkv", "vp8.webm", "vp9.webm",
// "mpeg4.avi", "mpeg2.mpg", "wmv2.wmv", "h264.mov", "anim.gif", "sound.mp4" (with a sine
// tone), "long.mp4" (60 s, 128 x 16), "redblue.mp4" (160 x 120, red for 1 s, then blue for
// 1 s), the stills "still.png", "still.jpg", "still.bmp", "still.gif", "still.tga",
// "still.webp" (one colour: 200, 100, 50) and "odd.png" (the same at 201 x 301), and
// "silent.m4a" (sound only); colour patches "bt709.mp4", "bt709full.mp4", "bt709-10bit.mkv",
// "bt601.mp4", "untagged-hd.mp4", "untagged-sd.mp4", "bt2020-10bit.mkv" (red, green, blue, grey
// at 75 % side by side); quadrants (red, green / blue, white) "dvd-wide.mpg", "dvd-43.mpg"
// (non-square pixels), "phone.mp4", "phone180.mp4", "phone270.mp4" (display matrices); and
// "bframes.ts" (MPEG-TS, B-frames, one key frame).
const Clip& clip(const std::string& name);
// The clip's file, made when missing. Fails the calling test (and returns "") when ffmpeg
// cannot make it.
std::string path(const std::string& name);

// The first picture of `file` as ffmpeg converts it through `filter` (e.g.
// "scale=in_color_matrix=bt709:in_range=tv"), X8R8G8B8 rows of `width` pixels; empty (and
// the calling test failed) when ffmpeg cannot.
std::vector<uint32_t> ffmpegPicture(const std::string& file, const std::string& filter, int width,
                                    int height);

// The frame number shown in an X8R8G8B8 picture (pitch in bytes).
int frameNumber(const uint8_t* pixels, int pitch, int width, int height);

constexpr uint32_t kStillColor = 0x00C86432;  // the stills' colour as X8R8G8B8

}  // namespace testmedia
