/*
 * Makes small media files with the ffmpeg command line on first request and keeps them in a cache
 * directory for later runs. recipes() maps a file name to the properties a test expects and the
 * arguments that produce the file; clip() hands out the former, path() runs the latter if the file
 * is not there yet. Two helpers give tests something to compare with: ffmpegPicture() converts one
 * frame to pixels, and frameNumber() reads back the number drawn into a frame of the numbered
 * clips.
 */
#include "test_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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
  std::string args;   // ffmpeg arguments before the output name
  std::string remux;  // when set: output options of a second pass that copies the streams
};

// The numbered picture as the first input; `more` adds inputs, the filter comes after them.
std::string numberedInput(int w, int h, double seconds, const std::string& more = "") {
  // The extra inputs land before -vf, which is an output option and must follow the inputs. Frame
  // 5, binary 101, gets luma 235, 16, 235 in its first three cells and 16 in the rest; at 25
  // frames a second, 2 seconds give frames 0 to 49.
  return "-f lavfi -i color=c=black:s=" + std::to_string(w) + "x" + std::to_string(h) +
         ":r=25:d=" + std::to_string(seconds) + " " + more + " -vf \"" + kNumbered + "\"";
}

const std::map<std::string, Recipe>& recipes() {
  // Built on the first call and kept for the whole run, so references into the map, such as those
  // clip() returns, stay valid.
  static const std::map<std::string, Recipe> r = [] {
    std::map<std::string, Recipe> m;
    const auto add = [&m](Clip c, std::string args, std::string remux = "") {
      m[c.name] = {c, std::move(args), std::move(remux)};
    };
    // 128 pixels hold 16 cells of 8, one for each bit that frameNumber() can read.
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
    // The tone is a second input; -shortest ends the file with the shorter stream.
    add({"sound.mp4", 128, 32, 2, true, true},
        numberedInput(128, 32, 2, "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2") +
            " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a aac -shortest");
    // 60 seconds are 1500 frames, which need 11 of the 16 bits. With -g 250 key frames may lie 10
    // seconds apart, so a seek may have to decode many frames to reach its target.
    add({"long.mp4", 128, 16, 60, false, true},
        numberedInput(128, 16, 60) + " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -g 250");
    // One second of red, then one of blue: frames 0 to 24 and 25 to 49.
    add({"redblue.mp4", 160, 120, 2, false, false},
        "-f lavfi -i color=c=red:s=160x120:r=25:d=1 -f lavfi -i color=c=blue:s=160x120:r=25:d=1 "
        "-filter_complex \"[0][1]concat=n=2:v=1:a=0\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    add({"silent.m4a", 0, 0, 2, true, false}, "-f lavfi -i sine=frequency=440:duration=2 -c:a aac");
    // The colour is red 200, green 100, blue 50.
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
    // Colour patches (red, green, blue and grey at 75 %) encoded with a matrix and range,
    // tagged as stated or not at all; each is read back against ffmpeg's own conversion.
    const auto patches = [](int w, int h, const std::string& matrix, const std::string& range,
                            const std::string& pixfmt) {
      // Four patches share the width: 1280 by 720 gives four of 320 by 720.
      const std::string size = std::to_string(w / 4) + "x" + std::to_string(h);
      std::string graph;
      const char* colours[] = {"0xBF0000", "0x00BF00", "0x0000BF", "0xBFBFBF"};
      for (int i = 0; i < 4; ++i)
        graph += std::string("color=c=") + colours[i] + ":s=" + size + ":r=25[p" + char('0' + i) + "];";
      // The patches are joined and made RGB first, so that the scale filter does the conversion to
      // YUV with the matrix and range asked for. Five frames at 25 a second make the 0.2 seconds
      // in the recipes.
      graph += "[p0][p1][p2][p3]hstack=4,format=rgb24,scale=out_color_matrix=" + matrix +
               ":out_range=" + range + ",format=" + pixfmt;
      return "-filter_complex \"" + graph + "\" -frames:v 5";
    };
    const std::string x264 = " -c:v libx264 -preset ultrafast -qp 0";
    // These options state in the stream what patches() did to the pixels, so a tagged recipe needs
    // matching values in both places.
    const std::string tags709 = " -colorspace bt709 -color_primaries bt709 -color_trc bt709";
    add({"bt709.mp4", 1280, 720, 0.2, false, false},
        patches(1280, 720, "bt709", "tv", "yuv420p") + x264 + tags709 + " -color_range tv");
    add({"bt709full.mp4", 1280, 720, 0.2, false, false},
        patches(1280, 720, "bt709", "pc", "yuv420p") + x264 + tags709 + " -color_range pc");
    add({"bt709-10bit.mkv", 1280, 720, 0.2, false, false},
        patches(1280, 720, "bt709", "tv", "yuv420p10le") + x264 + tags709 + " -color_range tv");
    add({"bt601.mp4", 640, 480, 0.2, false, false},
        patches(640, 480, "bt601", "tv", "yuv420p") + x264 +
            " -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -color_range tv");
    // The picture of bt709.mp4 without its colour options, so a reader has to choose the matrix
    // without a tag.
    add({"untagged-hd.mp4", 1280, 720, 0.2, false, false},
        patches(1280, 720, "bt709", "tv", "yuv420p") + x264);
    add({"untagged-sd.mp4", 640, 480, 0.2, false, false}, patches(640, 480, "bt601", "tv", "yuv420p") + x264);
    add({"bt2020-10bit.mkv", 1280, 720, 0.2, false, false},
        patches(1280, 720, "bt2020", "tv", "yuv420p10le") +
            " -c:v libx265 -preset ultrafast -x265-params lossless=1:log-level=none -colorspace bt2020nc "
            "-color_primaries bt2020 -color_trc bt709 -color_range tv");
    // Shapes: quadrants red, green / blue, white (top-left, top-right / bottom-left, bottom-right).
    const auto quadrants = [](int w, int h) {
      // Each quadrant is half the stored size: 720 by 576 gives four of 360 by 288. The recipes
      // below state the size as shown, not as stored.
      const std::string q = ":s=" + std::to_string(w / 2) + "x" + std::to_string(h / 2) + ":r=25";
      return "-filter_complex \"color=c=red" + q + "[a];color=c=lime" + q + "[b];color=c=blue" + q +
             "[c];color=c=white" + q +
             "[d];[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack,format=yuv420p\" -frames:v 5";
    };
    // DVD pictures: 720 x 576 stored, shown at 16:9 (1024 x 576) and 4:3 (768 x 576).
    add({"dvd-wide.mpg", 1024, 576, 0.2, false, false},
        quadrants(720, 576) + " -c:v mpeg2video -q:v 2 -aspect 16:9");
    add({"dvd-43.mpg", 768, 576, 0.2, false, false},
        quadrants(720, 576) + " -c:v mpeg2video -q:v 2 -aspect 4:3");
    // A phone clip: stored 320 x 240 with a display matrix that turns it a quarter (shown 240 x 320).
    add({"phone.mp4", 240, 320, 0.2, false, false}, quadrants(320, 240) + x264, "-metadata:s:v:0 rotate=90");
    // A half turn leaves width and height as stored; the quarter turns swap them.
    add({"phone180.mp4", 320, 240, 0.2, false, false}, quadrants(320, 240) + x264,
        "-metadata:s:v:0 rotate=180");
    add({"phone270.mp4", 240, 320, 0.2, false, false}, quadrants(320, 240) + x264,
        "-metadata:s:v:0 rotate=270");
    // An MPEG-TS capture with B-frames and a single key frame (its first picture's decoding
    // time lies before its presentation time).
    add({"bframes.ts", 1280, 720, 2, false, false},
        "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 -c:v libx264 -preset veryfast -pix_fmt "
        "yuv420p "
        "-g 1000 -f mpegts");
    return m;
  }();
  return r;
}

std::string cacheDirectory() {
  // One directory per user. Files are looked up by name alone, so after a change to a recipe the
  // old file is still used until it is removed or the directory gets a new name.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("vyrel2-media-v2-" + std::to_string(getuid()))).string();
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

// An unknown name gives an entry with an empty name and zero sizes, without the test failure that
// path() reports.
const Clip& clip(const std::string& name) {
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
  // ffmpeg picks the container from the extension, so the temporary name keeps it; the names in
  // recipes() each have one.
  const std::string ext = name.substr(name.rfind('.'));
  // Written under a name with the process id and renamed when complete, within one directory: test
  // processes running side by side do not write to the same file, and a clip cut short is not
  // found under its final name.
  const std::string temp = cacheDirectory() + "/.part-" + std::to_string(getpid()) + ext;
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y " + it->second.args + " '" + temp + "'";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(temp)) {
    ADD_FAILURE() << "ffmpeg could not make " << name << ": " << command;
    return "";
  }
  if (!it->second.remux.empty()) {
    // Encoding drops a display matrix; copying the streams keeps it.
    const std::string copied = cacheDirectory() + "/.part2-" + std::to_string(getpid()) + ext;
    const std::string remux = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + temp + "' -c copy " +
                              it->second.remux + " '" + copied + "'";
    if (std::system(remux.c_str()) != 0 || !std::filesystem::exists(copied)) {
      ADD_FAILURE() << "ffmpeg could not make " << name << ": " << remux;
      return "";
    }
    std::filesystem::remove(temp);
    std::filesystem::rename(copied, file);
    return file;
  }
  std::filesystem::rename(temp, file);
  return file;
}

// Returns the first frame after the filter as 0x00RRGGBB values on a little-endian machine, where
// the bytes of bgr0 are blue, green, red and padding. width and height must be those the filter
// puts out; a failure gives an empty vector.
std::vector<uint32_t> ffmpegPicture(const std::string& file, const std::string& filter, int width,
                                    int height) {
  const std::string out = cacheDirectory() + "/.ref-" + std::to_string(getpid()) + ".raw";
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + file +
                              "' -frames:v 1 -vf \"" + filter + ",format=bgr0\" -f rawvideo '" + out + "'";
  std::vector<uint32_t> pixels;
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "ffmpeg could not convert " << file << ": " << command;
    return pixels;
  }
  FILE* f = std::fopen(out.c_str(), "rb");
  if (!f) return pixels;
  pixels.resize(size_t(width) * size_t(height));
  const size_t got = std::fread(pixels.data(), 4, pixels.size(), f);
  std::fclose(f);
  std::filesystem::remove(out);
  if (got != pixels.size()) {
    ADD_FAILURE() << "ffmpeg gave " << got << " pixels of " << file << ", not " << pixels.size();
    pixels.clear();
  }
  // Clears the padding byte so that whole values can be compared.
  for (uint32_t& p : pixels) p &= 0x00FFFFFFu;
  return pixels;
}

// Samples the middle row at the middle of each 8-pixel cell, away from edges that lossy coding
// blurs: bit 0 at x = 4, bit 1 at x = 12, up to bit 15 at x = 124. White at 4 and 20 alone gives 1
// + 4 = 5. A narrower picture yields fewer bits; pitch is in bytes.
int frameNumber(const uint8_t* pixels, int pitch, int width, int height) {
  const uint8_t* row = pixels + size_t(height / 2) * size_t(pitch);
  int n = 0;
  for (int bit = 0; bit < 16 && bit * 8 + 4 < width; ++bit) {
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[bit * 8 + 4];
    const int green = int((p >> 8) & 0xFF);
    if (green > 128) n |= 1 << bit;
  }
  return n;
}

}  // namespace testmedia
