#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/system/zu_system.h"
#include "platform/audio/audio.h"
#include "platform/ui/ui.h"

namespace {

TEST(Sound, OpensTheDummyDeviceAndReleasesOnce) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(zuSystem::InitSound(), 1);
  EXPECT_EQ(zuSystem::SoundAvailable(), 1);
  EXPECT_TRUE(platform::audio::isOpen());
  int16_t silence[2 * 64] = {};
  EXPECT_TRUE(platform::audio::queue(silence, 64));
  zuSystem::ReleaseSound();
  EXPECT_FALSE(platform::audio::isOpen());
  zuSystem::ReleaseSound();  // harmless when already released
  EXPECT_EQ(zuSystem::SoundAvailable(), 0);
}

TEST(Sound, NoDeviceMeansUnavailable) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(zuSystem::InitSound(), 0);
  EXPECT_EQ(zuSystem::SoundAvailable(), 0);
  EXPECT_FALSE(platform::audio::queue(nullptr, 0));
  zuSystem::ReleaseSound();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(Sound, AMachineWithoutSoundPrintsNothing) {
  // ALSA's own probe diagnostics ("ALSA lib ... cannot find card '0'") must not reach
  // stderr: on a machine with a card nothing fails, without one nothing is ours to say.
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  testing::internal::CaptureStderr();
  zuSystem::InitSound();
  zuSystem::ReleaseSound();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(ErrorBox, ComposesFunctionAndMessageWithinLimit) {
  EXPECT_EQ(zuSystem::ComposeErrorText("zuDraw::LoadObject", "BMPファイルを読み込めません"),
            "zuDraw::LoadObject : BMPファイルを読み込めません");
  std::string longMessage;
  for (int i = 0; i < 100; ++i) longMessage += "あ";  // 3 bytes each
  std::string text = zuSystem::ComposeErrorText("f", longMessage);
  EXPECT_LE(text.size(), 255u);
  EXPECT_EQ((text.size() - 4) % 3, 0u) << "a character was split";
}

std::vector<std::string> gBoxes;

// One failure, one box: the 3D device's failure shows, what fails for want of it (no display,
// no device here) only writes its line.
TEST(ErrorBox, OneBoxForADeviceFailureAndItsConsequences) {
  zuSystem::ResetErrorBoxes();
  gBoxes.clear();
  platform::ui::setMessageBoxHandler([](uintptr_t, const std::string& text, const std::string&, uint32_t) {
    gBoxes.push_back(text);
    return 1;
  });
  testing::internal::CaptureStderr();
  zuSystem::Error("zu4D::Init", "Direct3D IMが取得できません");
  EXPECT_EQ(zuSystem::Error("zuDraw::CreateObject", "スプライトを作成できません"), 0);
  zuSystem::Error("zu4D::Init", "Direct3D IMが使用できません");
  std::string err = testing::internal::GetCapturedStderr();
  std::erase(err, '\a');  // the box's beep
  platform::ui::setMessageBoxHandler(nullptr);
  zuSystem::ResetErrorBoxes();
  const std::vector<std::string> want = {"zu4D::Init : Direct3D IMが取得できません"};
  EXPECT_EQ(gBoxes, want);
  EXPECT_EQ(err,
            "エラー発生: zuDraw::CreateObject : スプライトを作成できません\n"
            "エラー発生: zu4D::Init : Direct3D IMが使用できません\n");
}

TEST(ErrorBox, HeadlessLineOnStderrAndResultZero) {
  zuSystem::ResetErrorBoxes();
  testing::internal::CaptureStderr();
  int r = zuSystem::Error("zuDraw::Screen", "裏画面が生成できません");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(err, "エラー発生: zuDraw::Screen : 裏画面が生成できません\n");
}

}  // namespace
