/*
 * Makes sure a headless GL context is current before a test body runs, reusing an active one and
 * turning a failed creation into a failed assertion.
 */
#include "support/gl_test_fixture.h"

#include "platform/gpu/context.h"

namespace testsupport {

::testing::AssertionResult ensureHeadlessContext() {
  if (platform::gpu::active()) return ::testing::AssertionSuccess();
  if (platform::gpu::createHeadless()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "headless EGL/OpenGL 3.3 context: " << platform::gpu::lastError();
}

void GlTest::SetUp() { ASSERT_TRUE(ensureHeadlessContext()); }

}  // namespace testsupport
