/*
 * Tests the input manager's capture ids, its device questions, and how deletion waits for use. A
 * fixture builds a manager with a process thread; external capturers stand for devices where no
 * camera is needed, test cameras are installed in the platform layer for the allocation test, and
 * a fake device information object answers for orientation and capabilities. Lookups go through
 * ViEInputManagerScoped, whose shared lock has to be released before the same thread destroys a
 * device, since DestroyCaptureDevice waits for it.
 */
#include "morva/video_engine/vieinputmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "morva/system/processthread.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/viecapturer.h"
#include "morva/video_engine/vieframecallback.h"
#include "platform/dez/dez.h"

namespace morva {
namespace {

// Device information of one camera mounted upside down.
class VieInputTestDeviceInfo : public VideoCaptureDeviceInfo {
 public:
  // The count agrees with the other answers here, which ignore the device number or id they are
  // given, so any id passed by a test reaches this one camera.
  uint32_t NumberOfDevices() override { return 1; }
  int32_t GetDeviceName(uint32_t, char* name, uint32_t nameLength, char* id,
                        uint32_t idLength, char*, uint32_t) override {
    std::strncpy(name, "Upside", nameLength);
    std::strncpy(id, "upside-cam", idLength);
    return 0;
  }
  int32_t NumberOfCapabilities(const char*) override { return 1; }
  // Only index 0 exists, matching the count of 1 above; index 1 gives the -1 that the test expects
  // the manager to pass on. The codec type is not written, so the caller's initial value shows
  // through.
  int32_t GetCapability(const char*, const uint32_t number,
                        VideoCaptureCapability& capability) override {
    if (number != 0)
      return -1;
    capability.width = 640;
    capability.height = 360;
    capability.maxFPS = 30;
    capability.rawType = kVideoYUY2;
    return 0;
  }
  int32_t GetOrientation(const char*,
                         VideoCaptureRotation& orientation) override {
    orientation = kCameraRotate180;
    return 0;
  }
  int32_t GetBestMatchedCapability(const char*, const VideoCaptureCapability&,
                                   VideoCaptureCapability&) override {
    return -1;
  }
  int32_t DisplayCaptureSettingsDialogBox(const char*, const char*, void*,
                                          uint32_t, uint32_t) override {
    return -1;
  }
};

// A callback that records the id of the provider that went away. destroyedId is a plain int
// although the destroying thread writes it, so a test may read it only after joining that thread.
class VieInputTestSink : public ViEFrameCallback {
 public:
  void DeliverFrame(int, VideoFrame&, int, const uint32_t*) override {
    ++frames;
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int id) override { destroyedId = id; }
  std::atomic<int> frames{0};
  int destroyedId = 0;
};

class ViEInputManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_.reset(ProcessThread::CreateProcessThread());
    manager_ = std::make_unique<ViEInputManager>(0);
    manager_->SetModuleProcessThread(*thread_);
  }
  // Declared before manager_ so that it is destroyed after it: the manager keeps a raw pointer to
  // this thread.
  std::unique_ptr<ProcessThread> thread_;
  std::unique_ptr<ViEInputManager> manager_;
};

// Ids run from 0x1001 = 4097 to 4097 + 10 - 1 = 4106. With all ten taken the next request gets
// 12307, and once 4100 is freed it is the only free id, so the next creation must return it.
TEST_F(ViEInputManagerTest, TenCaptureIdsAndReuse) {
  std::vector<int> ids;
  for (int i = 0; i < 10; ++i) {
    ExternalCapture* external = nullptr;
    int id = 0;
    ASSERT_EQ(0, manager_->CreateExternalCaptureDevice(external, id));
    EXPECT_TRUE(external);
    ids.push_back(id);
  }
  EXPECT_EQ(4097, ids.front());
  EXPECT_EQ(4106, ids.back());
  ExternalCapture* external = nullptr;
  int id = 0;
  EXPECT_EQ(12307, manager_->CreateExternalCaptureDevice(external, id));
  ASSERT_EQ(0, manager_->DestroyCaptureDevice(4100));
  // A second destruction of the same id finds no capturer and fails, so an id cannot be given back
  // twice.
  EXPECT_EQ(-1, manager_->DestroyCaptureDevice(4100));
  ASSERT_EQ(0, manager_->CreateExternalCaptureDevice(external, id));
  EXPECT_EQ(4100, id);
  {
    ViEInputManagerScoped scoped(*manager_);
    EXPECT_TRUE(scoped.Capture(4100));
    // 4107 is below kViECaptureIdMax (0x10FF = 4351) but beyond the ten ids handed out, while 1
    // lies under the base; neither lookup may find a capturer.
    EXPECT_FALSE(scoped.Capture(4107));
    EXPECT_FALSE(scoped.Capture(1));
  }
}

TEST_F(ViEInputManagerTest, CamerasAllocatedOnceAndUnknownOnesRefused) {
  std::vector<platform::DezVirtualCamera> cameras(1);
  cameras[0].name = "Front";
  cameras[0].id = "\\\\?\\usb#vid_1&pid_2&mi_0";
  platform::DezSetCamerasForTesting(&cameras);
  // Replaces the fixture's manager, so that this one creates its device information with the test
  // camera already installed.
  manager_ = std::make_unique<ViEInputManager>(0);
  manager_->SetModuleProcessThread(*thread_);
  ASSERT_EQ(1, manager_->NumberOfCaptureDevices());
  const char* uniqueId = cameras[0].id.c_str();
  const uint32_t length = static_cast<uint32_t>(std::strlen(uniqueId));
  int id = 0;
  EXPECT_EQ(12301, manager_->CreateCaptureDevice("no such camera", 14, id));
  // The string is the valid id and only the length is too big, so the -1 comes from the length
  // argument and not from an unknown device.
  EXPECT_EQ(-1, manager_->CreateCaptureDevice(uniqueId, 1025, id));
  ASSERT_EQ(0, manager_->CreateCaptureDevice(uniqueId, length, id));
  EXPECT_EQ(4097, id);  // the refusals took no id
  // A separate variable keeps the first id intact for the destruction below.
  int again = 0;
  EXPECT_EQ(12306, manager_->CreateCaptureDevice(uniqueId, length, again));
  ASSERT_EQ(0, manager_->DestroyCaptureDevice(id));
  // The manager goes first, then the camera list is withdrawn, because the platform layer was
  // given a pointer to a vector local to this test.
  manager_.reset();
  platform::DezSetCamerasForTesting(nullptr);
}

// Uses no fixture: device questions need no process thread. The manager takes ownership of the
// fake, and turns kCameraRotate180 into the number 180.
TEST(ViEInputManagerDeviceTest, OrientationAndCapabilities) {
  ViEInputManager manager(0, new VieInputTestDeviceInfo);
  int orientation = 0;
  ASSERT_EQ(0, manager.GetOrientation("upside-cam", orientation));
  EXPECT_EQ(180, orientation);
  CaptureCapability capability;
  ASSERT_EQ(0, manager.GetCaptureCapability("upside-cam", 0, capability));
  EXPECT_EQ(640u, capability.width);
  EXPECT_EQ(360u, capability.height);
  EXPECT_EQ(kVideoYUY2, capability.rawType);
  EXPECT_EQ(kVideoCodecUnknown, capability.codecType);
  EXPECT_EQ(-1, manager.GetCaptureCapability("upside-cam", 1, capability));
  EXPECT_EQ(-1, manager.DisplayCaptureSettingsDialogBox("upside-cam", "t",
                                                        nullptr, 0, 0));
}

TEST_F(ViEInputManagerTest, DestroyWarnsAboutCallbacksAndWaitsForAccess) {
  // Must exist before the destruction so that it can collect the warning traced there.
  TraceLines lines;
  ExternalCapture* external = nullptr;
  int id = 0;
  ASSERT_EQ(0, manager_->CreateExternalCaptureDevice(external, id));
  VieInputTestSink sink;
  {
    ViEInputManagerScoped scoped(*manager_);
    ASSERT_EQ(0, scoped.Capture(id)->RegisterFrameCallback(1, &sink));
    // A capturer is itself a frame provider, so looking up by the registered callback must lead
    // back to the same object.
    EXPECT_EQ(scoped.Capture(id), scoped.FrameProvider(&sink));
  }
  std::atomic<bool> destroyed{false};
  std::thread destroyer;
  {
    ViEInputManagerScoped scoped(*manager_);
    destroyer = std::thread([&] {
      EXPECT_EQ(0, manager_->DestroyCaptureDevice(id));
      destroyed = true;
    });
    // Gives the destroyer time to reach the lock. A slow start cannot fail the check, as destroyed
    // stays false until the shared access ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);  // the call in progress keeps the device
    EXPECT_TRUE(scoped.Capture(id));
  }
  // Joined only after the scope above has ended; joining inside it would wait forever for a thread
  // that waits for this one's lock. The join also makes destroyedId readable here.
  destroyer.join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(id, sink.destroyedId);
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(),
                                 "1 registered callbacks when destroying"));
  ViEInputManagerScoped scoped(*manager_);
  EXPECT_FALSE(scoped.Capture(id));
  EXPECT_FALSE(scoped.FrameProvider(&sink));
}

}  // namespace
}  // namespace morva
