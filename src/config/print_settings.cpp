#include "config/print_settings.h"

#include <cstdio>

#include "config/settings.h"

namespace {

void lineInt(std::string& out, const char* key, long long v) {
  out += key;
  out += '=';
  out += std::to_string(v);
  out += '\n';
}

void lineFloat(std::string& out, const char* key, float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s=%g\n", key, double(v));
  out += buf;
}

void lineText(std::string& out, const std::string& key, const std::string& v) { out += key + "=" + v + "\n"; }

}  // namespace

std::string formatSettings(const Settings& s, const std::string& runMode) {
  std::string out;
  lineInt(out, "WIDTH", s.WIDTH);
  lineInt(out, "HEIGHT", s.HEIGHT);
  lineInt(out, "COLORBIT", s.COLORBIT);
  lineInt(out, "FORCESIZE", s.FORCESIZE);
  lineInt(out, "FORCECOLORBIT", s.FORCECOLORBIT);
  lineInt(out, "BLUR_AND_NO_WINDCHANGE", s.BLUR_AND_NO_WINDCHANGE);
  lineInt(out, "HANDPAINTED", s.HANDPAINTED);
  lineInt(out, "SNOWNUM", s.SNOWNUM);
  lineInt(out, "SNOWSIZE", s.SNOWSIZE);
  lineInt(out, "DESKTOPBRIGHTNESS", s.DESKTOPBRIGHTNESS);
  lineInt(out, "WALLPAPERBLEND", s.WALLPAPERBLEND);
  lineInt(out, "SHADE", s.SHADE);
  lineInt(out, "CPUUSE", s.CPUUSE);
  lineInt(out, "FPSLIMITER", s.FPSLIMITER);
  lineInt(out, "FPSLIMITFRAME", s.FPSLIMITFRAME);
  lineInt(out, "GPUUSE", s.GPUUSE);
  lineInt(out, "BLACKANDWHITE", s.BLACKANDWHITE);
  lineInt(out, "MOVESPEED", s.MOVESPEED);
  lineInt(out, "FALLSPEED", s.FALLSPEED);
  lineInt(out, "SHOWFPS", s.SHOWFPS);
  lineFloat(out, "SHOWFPS_X", s.SHOWFPS_X);
  lineFloat(out, "SHOWFPS_Y", s.SHOWFPS_Y);
  lineInt(out, "WAITVB", s.WAITVB);
  lineInt(out, "CHECKMOUSE", s.CHECKMOUSE);
  lineInt(out, "CHECKKEYBOARD", s.CHECKKEYBOARD);
  lineInt(out, "STRIPELEMENTS", s.STRIPELEMENTS);
  lineInt(out, "FARSNOW", s.FARSNOW);
  lineInt(out, "LIGHTING", s.LIGHTING);
  lineInt(out, "ADDBLEND", s.ADDBLEND);
  lineInt(out, "SAKURA", s.SAKURA);
  lineInt(out, "SAKURAEDGE", s.SAKURAEDGE);
  lineInt(out, "STEREOEYE_CROSS", s.STEREOEYE_CROSS);
  lineInt(out, "WIREFRAME", s.WIREFRAME);
  lineInt(out, "PRIORITYCLASS", s.PRIORITYCLASS);
  lineInt(out, "LOGOMODE", s.LOGOMODE);
  lineInt(out, "FRAME", s.FRAME);
  lineInt(out, "CONFETTI", s.CONFETTI);
  lineInt(out, "SHOWICON", s.SHOWICON);
  lineInt(out, "ANTIALIAS", s.ANTIALIAS);
  lineInt(out, "DRAWNUM_PER4", s.DRAWNUM_PER4);
  lineInt(out, "SLOWMOTION", s.SLOWMOTION);
  lineInt(out, "Movie_EDGE", s.Movie_EDGE);
  lineInt(out, "Movie_POSTERIZE", s.Movie_POSTERIZE);
  lineInt(out, "Movie_SATURATION", s.Movie_SATURATION);
  lineInt(out, "Movie_BRIGHTNESS", s.Movie_BRIGHTNESS);
  lineInt(out, "Movie_SEPIA", s.Movie_SEPIA);
  for (int i = 0; i <= s.displayModes.last; ++i) {
    const DisplayMode& m = s.displayModes.entries[i];
    char key[16], value[64];
    std::snprintf(key, sizeof key, "RES%02d", i);
    std::snprintf(value, sizeof value, "%dx%d,%dbit", m.width, m.height, m.bitsPerPixel);
    lineText(out, key, value);
  }
  lineText(out, "runMode", runMode);
  lineInt(out, "captureDesktop", s.captureDesktop);
  lineInt(out, "drawMask", s.drawMask);
  lineInt(out, "flakesPerObject", s.flakesPerObject);
  lineText(out, "movieFile", s.movieFile);
  lineInt(out, "movieStartTime", static_cast<long long>(s.movieStartTime));
  lineInt(out, "wallpaperMode", s.wallpaperMode);
  for (int i = 0; i < 8; ++i) {
    if (s.recentMovies[i].empty() || s.recentMovies[i][0] == '*') break;
    lineText(out, "recentMovies[" + std::to_string(i) + "]", s.recentMovies[i]);
  }
  return out;
}
