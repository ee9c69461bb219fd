// The scene's bitmaps: which one each mode loads, and the loader that prefers a file
// beside the program to the built-in resource.
#include <cstdio>
#include <string>

#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/system/zu_system.h"
#include "platform/os/os.h"
#include "resources/resources.h"
#include "scene/scene.h"

int32_t bitmapFromFile = 0;

int loadSceneBitmap(const char* fileName, const char* resourceName) {
  int index = 0;
  // The file in any case ("VYREL_L.BMP" too). One that cannot be read has been named in
  // a box by the loader; the built-in bitmap, where there is one, takes its place as if
  // there were no file.
  const std::string path = zuSystem::FindProgramFile(fileName);
  std::string refused;
  const bool file = !path.empty() && platform::os::isRegularFile(path, &refused);
  // A directory or a FIFO of that name is no bitmap: the built-in one is used, and we say so.
  if (!refused.empty())
    std::fprintf(stderr, "vyrel2: %s: %s; it is not used\n", path.c_str(), refused.c_str());
  if (file) {
    index = zu4D::Texture::Load(fileName, 1);
    if (index) bitmapFromFile = 1;
  }
  if (!index && (!file || resources::findResource(resourceName, resources::ResourceType::Bitmap)))
    index = zu4D::Texture::Load(resourceName, 1);
  platform::os::sleepMs(2);
  return index;
}

void petalBitmapNames(const char** fileName, const char** resourceName) {
  const bool large = settings.SNOWSIZE >= 6;
  if (settings.SAKURAEDGE == 1) {
    *fileName = large ? "SakuraEdge2.bmp" : "SakuraMEdge2.bmp";
    *resourceName = large ? "SAKURAEDGE2" : "SAKURAMEDGE2";
  } else {
    *fileName = large ? "Sakura2.bmp" : "SakuraM2.bmp";
    *resourceName = large ? "SAKURA2" : "SAKURAM2";
  }
}

void flakeBitmapNames(const char** fileName, const char** resourceName) {
  if (settings.CONFETTI == 1) {
    *fileName = "confetti.bmp";
    *resourceName = "CONFETTI";
  } else if (settings.HANDPAINTED == 1) {
    const bool large = settings.SNOWSIZE >= 6;
    *fileName = large ? "vyrel_MEdge.bmp" : "vyrel_SEdge.bmp";
    *resourceName = large ? "VYREL_MEDGE" : "VYREL_SEDGE";
  } else {
    *fileName = "vyrel_L.bmp";
    *resourceName = "VYREL_L";
  }
}
