// A test fixture with the headless GL context current. The context is created once per
// test process and kept; a machine where it cannot be created fails every GL test with
// the reason (never skips), since CI runs on the same kind of machine.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// Creates the headless context if none is current; the EGL reason on failure.
::testing::AssertionResult ensureHeadlessContext();

}  // namespace testsupport
