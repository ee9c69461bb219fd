#!/usr/bin/env bash
# Regenerates the reference frames in tests/app/reference/ from the program as it renders
# now (Release build in build/release, made or brought up to date here), after an intended
# rendering change. Look at every changed picture before committing it.
#   tools/update_reference_frames.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${VYREL2_JOBS:-8}" --target vyrel2 test_app
VYREL2_UPDATE_REFERENCE_FRAMES=1 SDL_AUDIODRIVER=dummy \
  build/release/tests/test_app --gtest_filter='Modes/ReferenceFrames.*' --gtest_brief=1
git status --short tests/app/reference/
