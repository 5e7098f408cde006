/*
 * Runs the capture interface against a real engine with one virtual camera, and checks both the
 * return value of a call and the code that LastError() then gives. The fixture builds a new engine
 * for each test, so ids and errors do not carry over. One test goes through listing, allocating
 * and releasing devices by unique id. The other brings its own camera module and walks through
 * connect, start, stop and disconnect, trying the wrong order at each stage.
 */
#include "morva/video_engine/viecaptureimpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_modules/video_capture/refcountedmodule.h"
#include "morva/video_modules/video_capture/videocaptureimpl.h"
#include "platform/dez/dez.h"

namespace morva {
namespace {

// A module the application made that starts and stops.
class VieCaptureApiTestCamera : public videocapturemodule::VideoCaptureImpl {
 public:
  VieCaptureApiTestCamera() : VideoCaptureImpl(2) {}
  // The capability is ignored, so the test does not depend on which format ViECapturer picks.
  int32_t StartCapture(const VideoCaptureCapability&) override {
    started = true;
    return 0;
  }
  int32_t StopCapture() override {
    started = false;
    return 0;
  }
  // This must follow the two methods above, since ViECapturer::Started() passes on this answer.
  bool CaptureStarted() override { return started; }
  bool started = false;
};

class ViECaptureImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cameras_.resize(1);
    cameras_[0].name = "Front";
    cameras_[0].id = "\\\\?\\usb#vid_1&pid_2&mi_0";
    // The platform layer gets a pointer to the fixture's vector, so TearDown sets it back to null
    // before the vector goes away.
    platform::DezSetCamerasForTesting(&cameras_);
    engine_ = VideoEngine::Create();
    base_ = ViEBase::GetInterface(engine_);
    capture_ = ViECapture::GetInterface(engine_);
    ASSERT_TRUE(base_ && capture_);
  }
  void TearDown() override {
    // Both interfaces are given back before Delete, which is expected to succeed only after that.
    EXPECT_EQ(0, capture_->Release());
    EXPECT_EQ(0, base_->Release());
    EXPECT_TRUE(VideoEngine::Delete(engine_));
    platform::DezSetCamerasForTesting(nullptr);
  }
  std::vector<platform::DezVirtualCamera> cameras_;
  VideoEngine* engine_ = nullptr;
  ViEBase* base_ = nullptr;
  ViECapture* capture_ = nullptr;
};

TEST_F(ViECaptureImplTest, DevicesAndTheirCodes) {
  // Before Init() even the device count fails, with 12000.
  EXPECT_EQ(-1, capture_->NumberOfCaptureDevices());
  EXPECT_EQ(12000, base_->LastError());
  ASSERT_EQ(0, base_->Init());
  EXPECT_EQ(1, capture_->NumberOfCaptureDevices());
  const char* uniqueId = cameras_[0].id.c_str();
  const unsigned length = static_cast<unsigned>(std::strlen(uniqueId));
  int id = 0;
  EXPECT_EQ(-1, capture_->AllocateCaptureDevice(uniqueId, 1025, id));
  EXPECT_EQ(-1, base_->LastError());  // the manager's own answer
  // The length 7 matches the string, so it is the unknown name that leads to 12301.
  EXPECT_EQ(-1, capture_->AllocateCaptureDevice("nothing", 7, id));
  EXPECT_EQ(12301, base_->LastError());
  ASSERT_EQ(0, capture_->AllocateCaptureDevice(uniqueId, length, id));
  // A device can be allocated once at a time; the second try gives 12306 and leaves the first id
  // usable.
  EXPECT_EQ(-1, capture_->AllocateCaptureDevice(uniqueId, length, id));
  EXPECT_EQ(12306, base_->LastError());
  EXPECT_EQ(0, capture_->ReleaseCaptureDevice(id));
  // Releasing ends the id, so a second release finds no capturer and gives 12301, just like the
  // made-up id 4200 below.
  EXPECT_EQ(-1, capture_->ReleaseCaptureDevice(id));
  EXPECT_EQ(12301, base_->LastError());
  EXPECT_EQ(-1, capture_->StartCapture(4200));
  EXPECT_EQ(12301, base_->LastError());
}

TEST_F(ViECaptureImplTest, ConnectStartAndStop) {
  ASSERT_EQ(0, base_->Init());
  int channel = -1, receiveOnly = -1;
  ASSERT_EQ(0, base_->CreateChannel(channel));
  ASSERT_EQ(0, base_->CreateReceiveChannel(receiveOnly, channel));
  auto* camera =
      new videocapturemodule::RefCountedModule<VieCaptureApiTestCamera>();
  int id = 0;
  ASSERT_EQ(0, capture_->AllocateCaptureDevice(*camera, id));
  // Capture ids start at 4097 here, well away from small channel numbers such as the 9 used below.
  EXPECT_EQ(4097, id);
  EXPECT_EQ(-1, capture_->DisconnectCaptureDevice(channel));
  EXPECT_EQ(12303, base_->LastError());
  ASSERT_EQ(0, capture_->ConnectCaptureDevice(id, channel));
  // Connecting the same pair again gives 12300, a different code from the 12302 for an unsuitable
  // channel.
  EXPECT_EQ(-1, capture_->ConnectCaptureDevice(id, channel));
  EXPECT_EQ(12300, base_->LastError());
  // A receive-only channel has nothing to send the camera's frames with, and is refused with the
  // same 12302 as channel 9, which was not created.
  EXPECT_EQ(-1, capture_->ConnectCaptureDevice(id, receiveOnly));
  EXPECT_EQ(12302, base_->LastError());
  EXPECT_EQ(-1, capture_->ConnectCaptureDevice(id, 9));
  EXPECT_EQ(12302, base_->LastError());
  // Connecting does not start the camera, so stopping now gives 12304.
  EXPECT_EQ(-1, capture_->StopCapture(id));
  EXPECT_EQ(12304, base_->LastError());
  ASSERT_EQ(0, capture_->StartCapture(id));
  EXPECT_EQ(-1, capture_->StartCapture(id));
  EXPECT_EQ(12305, base_->LastError());
  ASSERT_EQ(0, capture_->StopCapture(id));
  ASSERT_EQ(0, capture_->DisconnectCaptureDevice(channel));
  EXPECT_EQ(-1, capture_->DeregisterObserver(id));
  EXPECT_EQ(12309, base_->LastError());
  ASSERT_EQ(0, capture_->ReleaseCaptureDevice(id));
}

}  // namespace
}  // namespace morva
