#include "vesk/session/phone/channelmanager.h"

#include <gtest/gtest.h>

#include "vesk/base/thread.h"

namespace phone {
namespace {

class FakeCameras : public ChannelManager {
 public:
  explicit FakeCameras(vesk_base::Thread* thread) : ChannelManager(thread) {}
  bool GetVideoCaptureDevices(std::vector<std::string>* names) override {
    *names = cameras;
    return true;
  }
  std::vector<std::string> cameras;
};

TEST(ChannelManagerTest, InitNeedsARunningWorkerAndHappensOnce) {
  vesk_base::Thread worker;
  ChannelManager manager(&worker);
  EXPECT_FALSE(manager.Init());
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(manager.Init());
  EXPECT_TRUE(manager.initialized());
  EXPECT_FALSE(manager.Init());
  manager.Terminate();
  EXPECT_FALSE(manager.initialized());
  EXPECT_TRUE(manager.Init());
  worker.Stop();
}

TEST(ChannelManagerTest, NothingToOfferWithoutEngineOrDevices) {
  ChannelManager manager(nullptr);
  EXPECT_FALSE(manager.Init());
  EXPECT_EQ(0, manager.GetCapabilities());
  std::vector<AudioCodec> audio(1);
  manager.GetSupportedAudioCodecs(&audio);
  EXPECT_TRUE(audio.empty());
  std::vector<VideoCodec> video(1);
  manager.GetSupportedVideoCodecs(&video);
  EXPECT_TRUE(video.empty());
  std::vector<std::string> names(1);
  EXPECT_TRUE(manager.GetAudioInputDevices(&names));
  EXPECT_TRUE(names.empty());
  names.assign(1, "x");
  EXPECT_TRUE(manager.GetAudioOutputDevices(&names));
  EXPECT_TRUE(names.empty());
  names.assign(1, "x");
  EXPECT_TRUE(manager.GetVideoCaptureDevices(&names));
  EXPECT_TRUE(names.empty());
  std::string camera = "unchanged";
  EXPECT_FALSE(manager.GetCaptureDevice(&camera));
  EXPECT_EQ("unchanged", camera);

  manager.SetVoiceLogging(-1, "recordEC \"/tmp/x\"");
  manager.SetVideoLogging(3, "");
  EXPECT_EQ(-1, manager.voice_log_level());
  EXPECT_EQ("recordEC \"/tmp/x\"", manager.voice_log_filter());
  EXPECT_EQ(3, manager.video_log_level());
}

TEST(ChannelManagerTest, DefaultCameraBecomesCurrent) {
  FakeCameras manager(nullptr);
  manager.cameras = {"Cam A", "Cam B"};
  std::string camera;
  EXPECT_TRUE(manager.GetCaptureDevice(&camera));
  EXPECT_EQ("Cam A", camera);
  // Kept once chosen, even when the device order changes.
  manager.cameras = {"Cam B", "Cam A"};
  EXPECT_TRUE(manager.GetCaptureDevice(&camera));
  EXPECT_EQ("Cam A", camera);
}

}  // namespace
}  // namespace phone
