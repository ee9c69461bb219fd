/*
 * Opens five FFmpeg libraries with dlopen and fills a table of function pointers with dlsym. The
 * first call of library() runs load() under a once_flag; every call then reads the same static
 * result, so a failure is not retried.
 */
#include "platform/ffmpeg/library.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::ffmpeg {
namespace {

// Two levels are needed because # does not expand its argument: the outer macro first turns a
// version macro into its number, so a major of 12 ends up as "12".
#define VYREL2_STRINGIFY2(x) #x
#define VYREL2_STRINGIFY(x) VYREL2_STRINGIFY2(x)

// File names by the sonames of the major versions in the headers.
constexpr const char* kAvutil = "libavutil.so." VYREL2_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = "libavcodec.so." VYREL2_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = "libavformat.so." VYREL2_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kSwscale = "libswscale.so." VYREL2_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kSwresample = "libswresample.so." VYREL2_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);

struct Loaded {
  Library functions;
  bool ok = false;
  std::string error;
};

Loaded load() {
  Loaded l;
  void* avutil = dlopen(kAvutil, RTLD_NOW | RTLD_LOCAL);
  // Each open depends on the one before, so a null at the end of the chain means some step failed,
  // and no later dlopen has replaced its dlerror() text.
  void* avcodec = avutil ? dlopen(kAvcodec, RTLD_NOW | RTLD_LOCAL) : nullptr;
  void* avformat = avcodec ? dlopen(kAvformat, RTLD_NOW | RTLD_LOCAL) : nullptr;
  void* swscale = avformat ? dlopen(kSwscale, RTLD_NOW | RTLD_LOCAL) : nullptr;
  void* swresample = swscale ? dlopen(kSwresample, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!swresample) {
    const char* why = dlerror();
    l.error = std::string("cannot load FFmpeg: ") + (why ? why : "unknown error");
    return l;
  }
  // Kept open: nothing is ever unloaded, so what the libraries keep stays valid.
  const auto resolve = [&l](void* handle, const char* symbol) {
    void* p = dlsym(handle, symbol);
    // The first missing function is the one reported; the rest of the table is still resolved.
    if (!p && l.error.empty())
      l.error = std::string("cannot load FFmpeg: the function ") + symbol + " is missing";
    return p;
  };
#define VYREL2_FFMPEG_RESOLVE(lib, name) \
  l.functions.name = reinterpret_cast<decltype(&::name)>(resolve(lib, #name));
  VYREL2_FFMPEG_FUNCTIONS(VYREL2_FFMPEG_RESOLVE)
#undef VYREL2_FFMPEG_RESOLVE
  if (!l.error.empty()) return l;
  l.ok = true;
  return l;
}

}  // namespace

const Library* library(std::string* error) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok && error) *error = loaded.error;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace platform::ffmpeg
