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

// Keeps the loaded Mesa DRI driver in memory after its display is terminated. The driver
// keeps allocations in its own globals; once it is unloaded, LeakSanitizer no longer sees
// those roots and reports the blocks as leaks of an unknown module, which no suppression
// can name. Call it once a context exists.
void pinGlDriver();

}  // namespace testsupport
