/*
 * Feeds frames to an external capture module and checks what arrives at its callbacks. The fixture
 * registers one sink for both callback interfaces, and the sink keeps a copy of the last frame and
 * a list of each kind of report. Time comes from a fake clock that the tests move by hand, so
 * render times, intervals and rates can be compared exactly. A new test has to give successive
 * frames different times, by capture time or by moving the clock, because the module drops a frame
 * whose time repeats.
 */
#include "morva/video_modules/video_capture/videocaptureimpl.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_capture/videocapturefactory.h"
#include "pixan/from_i420.h"
#include "platform/clock.h"

namespace morva {
namespace videocapturemodule {
namespace {

class CaptureImplSink : public CaptureDataCallback,
                        public CaptureFeedbackCallback {
 public:
  void OnIncomingCapturedFrame(const int32_t, VideoFrame& frame,
                               VideoCodecType codec) override {
    ++frames;
    // The bytes are copied because the module reuses the same frame object for its next delivery.
    last.assign(frame.Buffer(), frame.Buffer() + frame.Length());
    width = frame.Width();
    height = frame.Height();
    renderTime = frame.RenderTimeMs();
    codecType = codec;
  }
  void OnCaptureDelayChanged(const int32_t, const int32_t d) override {
    delays.push_back(d);
  }
  void OnCaptureFrameRate(const int32_t, const uint32_t rate) override {
    rates.push_back(rate);
  }
  void OnNoPictureAlarm(const int32_t, const VideoCaptureAlarm a) override {
    alarms.push_back(a);
  }
  int frames = 0;
  std::vector<uint8_t> last;
  uint32_t width = 0, height = 0;
  int64_t renderTime = 0;
  VideoCodecType codecType = kVideoCodecUnknown;
  std::vector<int32_t> delays;
  std::vector<uint32_t> rates;
  std::vector<VideoCaptureAlarm> alarms;
};

// An external module on a fake clock with both callbacks registered.
class VideoCaptureImplTest : public ::testing::Test {
 protected:
  VideoCaptureImplTest() {
    // The clock must be set before the module is made, since its constructor reads the time into
    // several fields.
    platform::SetFakeClockMs(100000);
    module_ = VideoCaptureImpl::CreateExternal(7, input_);
    module_->AddRef();
    module_->RegisterCaptureDataCallback(sink_);
    module_->RegisterCaptureCallback(sink_);
  }
  ~VideoCaptureImplTest() override {
    // A result of 0 shows that the fixture's reference was the last. The sink is a member and so
    // still exists while this body runs.
    EXPECT_EQ(0, module_->Release());
    platform::ClearFakeClock();
  }
  // Leaves codecType at its default, which sends the frame down the raw path; the test for encoded
  // frames sets it afterwards.
  static VideoCaptureCapability Info(int w, int h, RawVideoType type) {
    VideoCaptureCapability c;
    c.width = w;
    c.height = h;
    c.rawType = type;
    return c;
  }
  // A w x h I420 frame of the value |v|, fed with capture time |t|.
  int32_t FeedI420(int w, int h, uint8_t v, int64_t t) {
    // The length is exactly what the format needs, so the frame passes the module's length check.
    std::vector<uint8_t> frame(I420FrameLength(w, h), v);
    return input_->IncomingFrame(frame.data(), static_cast<int32_t>(frame.size()),
                                 Info(w, h, kVideoI420), t);
  }

  VideoCaptureInput* input_ = nullptr;
  VideoCaptureModule* module_ = nullptr;
  CaptureImplSink sink_;
};

TEST_F(VideoCaptureImplTest, RawFramesAreCheckedConvertedAndDelivered) {
  TraceLines trace;
  // YUY2 of the wrong length and sides out of range are refused.
  std::vector<uint8_t> yuy2(64 * 48 * 2, 0x80);
  const VideoCaptureCapability info = Info(64, 48, kVideoYUY2);
  EXPECT_EQ(-1, input_->IncomingFrame(yuy2.data(), 64 * 48 * 2 - 1, info, 0));
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "Wrong incoming frame length."));
  // These are refused in different ways. As a width, all four fail the range check. As a height,
  // -1 counts as one row and passes it, but 64 x 1 YUY2 needs 128 bytes and only 16 are given.
  for (int32_t bad : {0, -1, 16385, INT32_MIN}) {
    EXPECT_EQ(-1, input_->IncomingFrame(yuy2.data(), 16,
                                        Info(bad, 48, kVideoYUY2), 0));
    EXPECT_EQ(-1, input_->IncomingFrame(yuy2.data(), 16,
                                        Info(64, bad, kVideoYUY2), 0));
  }
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "Failed to allocate frame buffer."));
  EXPECT_EQ(0, sink_.frames);

  // A good YUY2 frame becomes I420 (a millisecond after the module was
  // made, which counts as its last render time).
  platform::AdvanceFakeClockMs(1);
  EXPECT_EQ(0, input_->IncomingFrame(yuy2.data(), 64 * 48 * 2, info, 0));
  ASSERT_EQ(1, sink_.frames);
  EXPECT_EQ(64u, sink_.width);
  EXPECT_EQ(48u, sink_.height);
  EXPECT_EQ(I420FrameLength(64, 48), sink_.last.size());
  // With capture time 0 the frame gets the clock's time, 100000 + 1.
  EXPECT_EQ(100001, sink_.renderTime);

  // The same capture time again: dropped, still 0.
  EXPECT_EQ(0, FeedI420(64, 48, 1, 5000));
  EXPECT_EQ(0, FeedI420(64, 48, 2, 5000));
  EXPECT_EQ(2, sink_.frames);
  // The second frame was filled with 2; the 1 shows that it never reached the sink.
  EXPECT_EQ(1, sink_.last[0]);
}

TEST_F(VideoCaptureImplTest, MjpegOfAnyLengthReachesTheDecoderAndBadOnesFail) {
  TraceLines trace;
  std::vector<uint8_t> junk(37, 0xAB);
  // 37 bytes match no 64 x 48 raw size, yet no length error is expected: the data gets as far as
  // the conversion and fails there. The 10 in the expected text is the number of kVideoMJPEG.
  EXPECT_EQ(-1, input_->IncomingFrame(junk.data(), 37,
                                      Info(64, 48, kVideoMJPEG), 0));
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "Failed to convert capture frame from type 10 to I420"));
  EXPECT_EQ(0, sink_.frames);
}

TEST_F(VideoCaptureImplTest, RotationTurnsTheNextFrameAndSwapsItsSides) {
  // A 4 x 2 picture whose luma counts 0..7 row by row.
  std::vector<uint8_t> frame(I420FrameLength(4, 2), 128);
  for (int i = 0; i < 8; ++i) frame[i] = static_cast<uint8_t>(i);
  // 7 is none of the four rotations, so the call answers 0 and the angle stays at 0.
  EXPECT_EQ(0, module_->SetCaptureRotation(static_cast<VideoCaptureRotation>(7)));
  EXPECT_EQ(0, input_->IncomingFrame(frame.data(), static_cast<int32_t>(frame.size()),
                                     Info(4, 2, kVideoI420), 1));
  EXPECT_EQ(4u, sink_.width);
  EXPECT_EQ(1, sink_.last[1]) << "rotation 7 left it unturned";
  // The rows 0 1 2 3 and 4 5 6 7 become 4 0, 5 1, 6 2 and 7 3, so the output begins 4, 0, 5. The
  // capture time moves from 1 to 2 to keep the second frame from being dropped.
  EXPECT_EQ(0, module_->SetCaptureRotation(kCameraRotate90));
  EXPECT_EQ(0, input_->IncomingFrame(frame.data(), static_cast<int32_t>(frame.size()),
                                     Info(4, 2, kVideoI420), 2));
  EXPECT_EQ(2u, sink_.width);
  EXPECT_EQ(4u, sink_.height);
  // Turned clockwise: the first row reads the left column bottom up.
  EXPECT_EQ(4, sink_.last[0]);
  EXPECT_EQ(0, sink_.last[1]);
  EXPECT_EQ(5, sink_.last[2]);
}

TEST_F(VideoCaptureImplTest, PlanarInputCopiesRowsAndOddChroma) {
  // 3 x 3 with pitches wider than the rows: chroma is 2 x 2.
  std::vector<uint8_t> y(5 * 3), u(4 * 2), v(4 * 2);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(100 + i);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(200 + i);
  VideoFrameI420 f;
  f.y_plane = y.data();
  f.u_plane = u.data();
  f.v_plane = v.data();
  f.y_pitch = 5;
  f.u_pitch = 4;
  f.v_pitch = 4;
  f.width = 3;
  f.height = 3;
  EXPECT_EQ(0, input_->IncomingFrameI420(f, 9));
  // The luma bytes 3, 4, 8 and 9 are padding and must be missing, as must 102, 103, 202 and 203 in
  // the chroma. The total is 9 + 4 + 4 = 17 bytes.
  const std::vector<uint8_t> want = {0, 1, 2, 5, 6, 7, 10, 11, 12,
                                     100, 101, 104, 105, 200, 201, 204, 205};
  EXPECT_EQ(want, sink_.last);
  // A side of 0 gives no usable frame size, so the input is refused although its planes are valid.
  f.width = 0;
  EXPECT_EQ(-1, input_->IncomingFrameI420(f, 10));
}

TEST_F(VideoCaptureImplTest, EncodedFramesAreCopiedAsTheyAre) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  VideoCaptureCapability info = Info(64, 48, kVideoUnknown);
  // Setting a codec selects the copying branch, where 5 bytes are not measured against 64 x 48.
  info.codecType = kVideoCodecVP8;
  EXPECT_EQ(0, input_->IncomingFrame(data.data(), 5, info, 3));
  EXPECT_EQ(data, sink_.last);
  EXPECT_EQ(kVideoCodecVP8, sink_.codecType);
}

TEST_F(VideoCaptureImplTest, FrameRateHistoryAndItsWindow) {
  module_->EnableFrameRateCallback(true);
  // One frame only: the rate is 0.
  FeedI420(16, 16, 0, 0);
  // The frame just fed has the time of the module's construction, so it is not delivered, but it
  // is still recorded in the history. 1001 ms is the shortest step that passes the strict
  // one-second limit.
  platform::AdvanceFakeClockMs(1001);
  module_->Process();
  ASSERT_EQ(1u, sink_.rates.size());
  EXPECT_EQ(0u, sink_.rates[0]);
  // 100 frames 33 ms apart: 90 are kept, those within 2 s count.
  for (int i = 0; i < 100; ++i) {
    platform::AdvanceFakeClockMs(33);
    FeedI420(16, 16, 0, 0);
  }
  platform::AdvanceFakeClockMs(1001);
  module_->Process();
  ASSERT_EQ(2u, sink_.rates.size());
  // Entries 1.. within 2000 ms of now: times now-1034 .. now-1001-33*29.
  // 30 entries (1034..1991 ms old) over 1991 ms, rounded.
  EXPECT_EQ(static_cast<uint32_t>(30 * 1000.0 / (1001 + 33 * 30) + 0.5),
            sink_.rates[1]);
}

TEST_F(VideoCaptureImplTest, NoPictureAlarmRaisedOnceClearedAfterAFrame) {
  module_->EnableNoPictureAlarm(true);
  // The first run only notes that no frame has come yet; the second finds that unchanged and
  // raises the alarm.
  module_->Process();
  module_->Process();
  ASSERT_EQ(1u, sink_.alarms.size());
  EXPECT_EQ(Raised, sink_.alarms[0]);
  platform::AdvanceFakeClockMs(5);
  FeedI420(16, 16, 0, 0);
  // A frame does not clear the alarm by itself. The next Process() does, when it sees a newer
  // arrival time.
  EXPECT_EQ(1u, sink_.alarms.size());
  module_->Process();
  ASSERT_EQ(2u, sink_.alarms.size());
  EXPECT_EQ(Cleared, sink_.alarms[1]);
}

TEST_F(VideoCaptureImplTest, StartImageRepeatsUntilTheFirstFrame) {
  VideoFrame image;
  image.VerifyAndAllocate(I420FrameLength(16, 16));
  image.SetLength(I420FrameLength(16, 16));
  std::memset(image.Buffer(), 77, image.Length());
  // 0 and 61 lie just outside the accepted range of 1 to 60.
  EXPECT_EQ(-1, module_->StartSendImage(image, 0));
  EXPECT_EQ(-1, module_->StartSendImage(image, 61));
  EXPECT_EQ(0, module_->StartSendImage(image, 60));
  // 1000 / 60 in whole numbers is 16, sooner than the normal 300 ms.
  EXPECT_EQ(16, module_->TimeUntilNextProcess());
  platform::AdvanceFakeClockMs(16);
  EXPECT_EQ(0, module_->TimeUntilNextProcess());
  module_->Process();
  ASSERT_EQ(1, sink_.frames);
  EXPECT_EQ(77, sink_.last[0]);
  FeedI420(16, 16, 1, 0);
  EXPECT_EQ(2, sink_.frames);
  // 40 ms is more than the 16 ms interval, so a start image still switched on would be sent by
  // this run.
  platform::AdvanceFakeClockMs(40);
  module_->Process();
  EXPECT_EQ(2, sink_.frames) << "the first real frame ended the start image";
  EXPECT_EQ(300 - 0, module_->TimeUntilNextProcess());
}

TEST_F(VideoCaptureImplTest, CaptureDelayIsReportedWithTheNextFrame) {
  EXPECT_EQ(0, module_->SetCaptureDelay(200));
  // The new delay is pending until a frame is delivered, so the old value is still answered.
  EXPECT_EQ(0, module_->CaptureDelay());
  FeedI420(16, 16, 0, 1);
  EXPECT_EQ(200, module_->CaptureDelay());
  ASSERT_EQ(1u, sink_.delays.size());
  EXPECT_EQ(200, sink_.delays[0]);
  FeedI420(16, 16, 0, 2);
  // The delay has not changed since the last frame, so no second report is made.
  EXPECT_EQ(1u, sink_.delays.size());
}

TEST(VideoCaptureImplBaseTest, TheBaseModuleHasNoDevice) {
  VideoCaptureInput* input = nullptr;
  VideoCaptureModule* module = VideoCaptureFactory::Create(1, input);
  // The cast picks the overload that takes a device id; without an id there is no module.
  EXPECT_EQ(nullptr, VideoCaptureFactory::Create(1, static_cast<const char*>(nullptr)));
  ASSERT_NE(nullptr, input);
  EXPECT_EQ(1, module->AddRef());
  EXPECT_EQ(nullptr, module->CurrentDeviceName());
  VideoCaptureCapability c;
  // With no device behind it, the base class refuses to start, stop or give settings.
  EXPECT_EQ(-1, module->StartCapture(c));
  EXPECT_EQ(-1, module->StopCapture());
  EXPECT_FALSE(module->CaptureStarted());
  EXPECT_EQ(-1, module->CaptureSettings(c));
  EXPECT_EQ(0, module->Release());
}

}  // namespace
}  // namespace videocapturemodule
}  // namespace morva
