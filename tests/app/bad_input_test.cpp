// Bad pictures of the user's, through the program itself offscreen: each is told in one
// line of ours (or, for a wallpaper that does not load, in none), and no library's own words
// (GdkPixbuf, GLib, libpng, libjpeg) reach stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string replaceDir(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// What the program printed, without the sanitizers' note on the leak suppressions they used.
std::string ours(const std::string& err) {
  const size_t note = err.find("-----------------------------------------------------\nSuppressions used:");
  return note == std::string::npos ? err : err.substr(0, note);
}

struct Row {
  const char* what;
  const char* file;  // written beside the program
  std::string bytes;
  const char* ini;
  std::vector<std::string> args;
  int exitCode;
  const char* err;  // exactly, {dir} for the program's directory
};

TEST(BadInput, OneLineOfOursAndNoLibraryText) {
  const std::string cutGif("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13);
  const std::string cutPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02", 24);
  const Row rows[] = {
      {"--desktop an empty file",
       "empty.png",
       "",
       "",
       {"--desktop", "{dir}/empty.png"},
       2,
       "vyrel2: cannot use the desktop picture {dir}/empty.png: the file is empty\n"},
      {"--desktop a GIF cut short",
       "cut.gif",
       cutGif,
       "",
       {"--desktop", "{dir}/cut.gif"},
       2,
       "vyrel2: cannot use the desktop picture {dir}/cut.gif: GIF image was truncated or incomplete.\n"},
      {"--desktop a PNG cut short",
       "cut.png",
       cutPng,
       "",
       {"--desktop", "{dir}/cut.png"},
       2,
       "vyrel2: cannot use the desktop picture {dir}/cut.png: PNG: read beyond end of data\n"},
      {"--desktop text under a .jpg name",
       "text.jpg",
       "hello\n",
       "",
       {"--desktop", "{dir}/text.jpg"},
       2,
       "vyrel2: cannot use the desktop picture {dir}/text.jpg: not a picture file of a known format\n"},
      {"an empty wallpaper",
       "wall.webp",
       "",
       "[Vyrel2]\nWALLPAPERBLEND=10\nWALLPAPER={dir}/wall.webp\n",
       {},
       0,
       ""},
      {"a wallpaper GIF cut short",
       "wall.gif",
       cutGif,
       "[Vyrel2]\nWALLPAPERBLEND=5\nWALLPAPER={dir}/wall.gif\n",
       {},
       0,
       ""},
      {"an empty flake bitmap",
       "vyrel_L.bmp",
       "",
       "",
       {},
       0,
       "エラー発生: zuDraw::LoadObject : BMPファイルを読み込めません: {dir}/vyrel_L.bmp\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    fs::create_symlink(VYREL2_EXE, dir.file("vyrel2.scr"));
    dir.write(r.file, r.bytes);
    if (*r.ini) dir.write("vyrel2.ini", replaceDir(r.ini, dir.path()));
    std::vector<std::string> args = {"/s", "--offscreen", "96x54", "--frames", "2", "--out", dir.file("out")};
    for (const std::string& a : r.args) args.push_back(replaceDir(a, dir.path()));
    const ProgramResult p = runProgramFile(dir.file("vyrel2.scr"), args, dir.path(),
                                           {"DISPLAY=", "XDG_CONFIG_HOME=" + dir.file("cfg")});
    EXPECT_EQ(p.exitCode, r.exitCode) << p.err;
    EXPECT_EQ(ours(p.err), replaceDir(r.err, dir.path()));
  }
}

}  // namespace
