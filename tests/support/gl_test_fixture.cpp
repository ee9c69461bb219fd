#include "support/gl_test_fixture.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu.h"

namespace testsupport {

void pinGlDriver() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* name = info->dlpi_name;
        size_t n = name ? std::strlen(name) : 0;
        if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0) {
          static_cast<std::vector<std::string>*>(data)->push_back(name);
        }
        return 0;
      },
      &drivers);
  // RTLD_NOLOAD only takes another reference to what is loaded; NODELETE keeps it for good.
  for (const std::string& d : drivers) dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

::testing::AssertionResult ensureHeadlessContext() {
  if (platform::gpu::active()) return ::testing::AssertionSuccess();
  if (!platform::gpu::createHeadless()) {
    return ::testing::AssertionFailure() << "headless EGL/OpenGL 3.3 context: " << platform::gpu::lastError();
  }
  pinGlDriver();
  return ::testing::AssertionSuccess();
}

void GlTest::SetUp() { ASSERT_TRUE(ensureHeadlessContext()); }

}  // namespace testsupport
