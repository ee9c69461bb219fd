/*
 * Makes small test clips on demand by running ffmpeg through the shell, and reads frame numbers
 * back out of decoded pictures. A table keyed by file name pairs what a test may expect of a clip
 * with the arguments that produce it. Asking for a path looks in the cache directory first and
 * encodes only when the file is missing; asking for the description touches no files. The pattern
 * drawn into the numbered clips and the routine that decodes it must agree on cell width and bit
 * order.
 */
#include "test_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace testmedia {
namespace {

// Frame number N in binary, cell i (8 pixels wide) white for bit i.
const std::string kNumbered =
    "format=yuv444p,geq=lum='if(mod(floor(N/pow(2,floor(X/8))),2),235,16)':cb=128:cr=128,format=yuv420p";

struct Recipe {
  Clip clip;
  std::string args;  // ffmpeg arguments before the output name
};

// The numbered picture as the first input; `more` adds inputs, the filter comes after them.
std::string numberedInput(int w, int h, double seconds, const std::string& more = "") {
  // The double quotes are for the shell; the single quotes inside kNumbered keep the commas of its
  // expression from being taken by ffmpeg as filter separators.
  return "-f lavfi -i color=c=black:s=" + std::to_string(w) + "x" + std::to_string(h) +
         ":r=25:d=" + std::to_string(seconds) + " " + more + " -vf \"" + kNumbered + "\"";
}

// Built on the first call and kept until the process ends, so the references clip() hands out stay
// valid.
const std::map<std::string, Recipe>& recipes() {
  static const std::map<std::string, Recipe> r = [] {
    std::map<std::string, Recipe> m;
    const auto add = [&m](Clip c, std::string args) { m[c.name] = {c, std::move(args)}; };
    const std::string small = numberedInput(128, 32, 2);
    add({"h264.mp4", 128, 32, 2, false, true},
        small + " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p");
    add({"h264.mkv", 128, 32, 2, false, true},
        small + " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p");
    add({"h264.mov", 128, 32, 2, false, true},
        small + " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p");
    add({"vp8.webm", 128, 32, 2, false, true},
        small + " -c:v libvpx -deadline realtime -cpu-used 8 -b:v 2M -crf 4");
    add({"vp9.webm", 128, 32, 2, false, true},
        small + " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -lossless 1");
    add({"mpeg4.avi", 128, 32, 2, false, true}, small + " -c:v mpeg4 -q:v 2");
    add({"mpeg2.mpg", 128, 32, 2, false, true}, small + " -c:v mpeg2video -q:v 2");
    add({"wmv2.wmv", 128, 32, 2, false, true}, small + " -c:v wmv2 -q:v 2");
    add({"anim.gif", 128, 32, 2, false, true}, small);
    add({"sound.mp4", 128, 32, 2, true, true},
        numberedInput(128, 32, 2, "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2") +
            " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a aac -shortest");
    // 60 s at 25 frames per second is 1500 frames, which needs 11 of the 16 cells. With -g 250 key
    // frames may lie up to 10 s apart, so a seek can have many frames to decode.
    add({"long.mp4", 128, 16, 60, false, true},
        numberedInput(128, 16, 60) + " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -g 250");
    // Two inputs of 25 frames each are joined, so the colour changes at frame 25.
    add({"redblue.mp4", 160, 120, 2, false, false},
        "-f lavfi -i color=c=red:s=160x120:r=25:d=1 -f lavfi -i color=c=blue:s=160x120:r=25:d=1 "
        "-filter_complex \"[0][1]concat=n=2:v=1:a=0\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    add({"silent.m4a", 0, 0, 2, true, false}, "-f lavfi -i sine=frequency=440:duration=2 -c:a aac");
    const std::string still = "-f lavfi -i color=c=0xC86432:s=64x48:d=1 -frames:v 1";
    add({"still.png", 64, 48, 0, false, false}, still);
    add({"still.jpg", 64, 48, 0, false, false}, still + " -q:v 1");
    add({"still.bmp", 64, 48, 0, false, false}, still);
    add({"still.gif", 64, 48, 0, false, false},
        still + " -vf \"split[a][b];[a]palettegen[p];[b][p]paletteuse\"");
    add({"still.tga", 64, 48, 0, false, false}, still);
    add({"still.webp", 64, 48, 0, false, false}, still + " -lossless 1");
    // A width the converter's vector loops do not divide.
    add({"odd.png", 201, 301, 0, false, false},
        "-f lavfi -i \"color=c=0xC86432:s=201x301:d=1,format=rgb24\" -frames:v 1");
    return m;
  }();
  return r;
}

std::string cacheDirectory() {
  // The user id keeps users of one machine out of each other's files. An existing file is reused
  // whatever its recipe says now, so a changed recipe needs a new directory name.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("vyrel2-media-v2-" + std::to_string(getuid()))).string();
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

const Clip& clip(const std::string& name) {
  // Unknown names get this empty clip rather than a failure; path() is the one that reports them.
  static const Clip none{"", 0, 0, 0, false, false};
  const auto it = recipes().find(name);
  return it == recipes().end() ? none : it->second.clip;
}

std::string path(const std::string& name) {
  const auto it = recipes().find(name);
  if (it == recipes().end()) {
    ADD_FAILURE() << "no test clip " << name;
    return "";
  }
  const std::string file = cacheDirectory() + "/" + name;
  if (std::filesystem::exists(file)) return file;
  const std::string ext = name.substr(name.rfind('.'));
  // The process id keeps parallel tests from writing the same partial file. The extension is kept
  // because ffmpeg picks the container from it.
  const std::string temp = cacheDirectory() + "/.part-" + std::to_string(getpid()) + ext;
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y " + it->second.args + " '" + temp + "'";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(temp)) {
    ADD_FAILURE() << "ffmpeg could not make " << name << ": " << command;
    return "";
  }
  // Both names are in one directory, so the rename replaces the target in one step and other tests
  // never see a half-written clip.
  std::filesystem::rename(temp, file);
  return file;
}

// Samples the middle row at the centre of each cell, x = bit * 8 + 4, away from edges that lossy
// coding blurs. At width 128 the last sample is x = 124, so all 16 bits are read; a narrower
// picture yields fewer. White cells 0 and 2 give 1 + 4 = frame 5.
int frameNumber(const uint8_t* pixels, int pitch, int width, int height) {
  const uint8_t* row = pixels + size_t(height / 2) * size_t(pitch);
  int n = 0;
  for (int bit = 0; bit < 16 && bit * 8 + 4 < width; ++bit) {
    // pitch counts bytes but this index counts 4-byte pixels.
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[bit * 8 + 4];
    const int green = int((p >> 8) & 0xFF);
    if (green > 128) n |= 1 << bit;
  }
  return n;
}

}  // namespace testmedia
