/*
 * Checks camera capture against made-up cameras, from the device listing and its capability map,
 * through the sink filter's input pin, up to whole modules delivering frames. A test sets a camera
 * list, opens a module, registers a CaptureDsSink and starts capture; with manual pacing on,
 * StepVirtualCameras hands over frames on request, so frame counts are exact. Camera frames reach
 * the sink on the capture thread, so its frame callback locks a mutex that tests take too. The
 * camera list outlives the modules opened from it. The last test alone leaves pacing to the
 * source's own thread.
 */
#include "morva/video_modules/video_capture/videocaptureds.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_capture/sinkfilter.h"
#include "platform/camera/cameraclasses.h"
#include "platform/camera/camerasample.h"
#include "platform/dez/dez.h"
#include "platform/threads.h"

namespace morva {
namespace videocapturemodule {
namespace {

platform::DezCameraFormat CaptureDsFormat(const char* subtype, int w, int h,
                                          int fps = 30) {
  platform::DezCameraFormat f;
  f.subtype = subtype;
  f.width = w;
  f.height = h;
  // The duration is in units of 100 ns and rounds down: 30 frames a second give 333333, 15 give
  // 666666. A rate of 0 gives 0 instead of dividing by zero.
  f.frame_duration = fps ? 10000000 / fps : 0;
  return f;
}

platform::DezVirtualCamera CaptureDsCamera(const std::string& name,
                                           const std::string& id) {
  platform::DezVirtualCamera c;
  c.name = name;
  c.id = id;
  return c;
}

// Cameras set for the test, paced by hand.
class CaptureDsCameras {
 public:
  // The cameras are registered by pointer, so the list is copied into a member first; callers pass
  // temporaries that are gone after the constructor.
  explicit CaptureDsCameras(const std::vector<platform::DezVirtualCamera>& c)
      : cameras_(c) {
    platform::DezSetCamerasForTesting(&cameras_);
    platform::SetVirtualCameraManualPacing(true);
  }
  // The destructor's body runs before cameras_ is destroyed, so the registered pointer is
  // withdrawn while the list still exists. Modules opened from the list are released before this
  // point.
  ~CaptureDsCameras() {
    platform::SetVirtualCameraManualPacing(false);
    platform::DezSetCamerasForTesting(nullptr);
  }

 private:
  std::vector<platform::DezVirtualCamera> cameras_;
};

// Keeps a count of the frames but only the newest picture. The bytes are copied in the callback,
// so checks made later do not depend on how long the frame's buffer lives.
class CaptureDsSink : public CaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(const int32_t, VideoFrame& frame,
                               VideoCodecType) override {
    std::lock_guard<std::mutex> lock(mu);
    ++frames;
    width = frame.Width();
    height = frame.Height();
    last.assign(frame.Buffer(), frame.Buffer() + frame.Length());
    thread = platform::CurrentThreadName();
  }
  void OnCaptureDelayChanged(const int32_t, const int32_t d) override {
    delay = d;
  }
  std::mutex mu;
  int frames = 0;
  uint32_t width = 0, height = 0;
  // Starts at -1 so that a delay never reported cannot pass for a reported one.
  int32_t delay = -1;
  std::vector<uint8_t> last;
  std::string thread;
};

// Codec type, interlacing and expected delay keep their defaults; a test that needs another value
// sets it on the returned copy.
VideoCaptureCapability CaptureDsWanted(int w, int h, int fps, RawVideoType t) {
  VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = fps;
  c.rawType = t;
  return c;
}

// Four cameras are set but two are counted: the VFW one and the adapter are left out by name. The
// rest are numbered without gaps, Front as 0 and NoPath as 1, so index 2 is already out of range.
TEST(DeviceInfoWindowsTest, ListsCamerasSkippingWrappers) {
  CaptureDsCameras cams({CaptureDsCamera("Old Cam (VFW)", "vfw"),
                         CaptureDsCamera("Front", "\\\\?\\usb#vid_1&pid_2&mi_0"),
                         CaptureDsCamera("orvane camera adapter 2", "adapter"),
                         CaptureDsCamera("NoPath", "")});
  TraceLines trace;
  DeviceInfoWindows info(1);
  ASSERT_EQ(0, info.Init());
  EXPECT_EQ(2u, info.NumberOfDevices());
  char name[64], id[64], product[64];
  ASSERT_EQ(0, info.GetDeviceName(0, name, sizeof(name), id, sizeof(id),
                                  product, sizeof(product)));
  EXPECT_STREQ("Front", name);
  EXPECT_STREQ("\\\\?\\usb#vid_1&pid_2&mi_0", id);
  // The product id is the unique id without its leading path marker and without the interface part
  // "&mi_0".
  EXPECT_STREQ("usb#vid_1&pid_2", product);
  // Without a path the name stands for the unique id.
  ASSERT_EQ(0, info.GetDeviceName(1, name, sizeof(name), id, sizeof(id),
                                  product, sizeof(product)));
  EXPECT_STREQ("NoPath", id);
  EXPECT_TRUE(TraceLines::Has(trace.Drain(),
                              "Failed to get deviceUniqueIdUTF8 using deviceNameUTF8"));
  EXPECT_EQ(-1, info.GetDeviceName(2, name, sizeof(name), id, sizeof(id),
                                   nullptr, 0));
  // A product id must leave room for its terminator.
  char small[16];
  info.GetProductId("\\\\?\\usb#vid_1&pid_2&mi_0", small, 16);
  EXPECT_STREQ("usb#vid_1&pid_2", small) << "15 bytes and the zero fit in 16";
  info.GetProductId("\\\\?\\usb#vid_1&pid_2&mi_0", small, 15);
  EXPECT_STREQ("", small);
  // Fills the buffer again, since the call before left it empty. Only then does the empty string
  // below show that an id without the path marker clears the buffer.
  info.GetProductId("\\\\?\\usb#vid_1&pid_2&mi_0", small, 16);
  info.GetProductId("usb#vid_1&pid_2&mi_0", small, 16);
  EXPECT_STREQ("", small);
  EXPECT_EQ(-1, info.DisplayCaptureSettingsDialogBox("\\\\?\\usb", "t",
                                                     nullptr, 0, 0));
}

// An empty camera list is no failure of Init: it succeeds, counts 0 devices and leaves a trace
// line. Bad ids come back as null from GetDeviceFilter and as -1 from NumberOfCapabilities,
// whether too long or merely unknown.
TEST(DeviceInfoWindowsTest, NoCamerasAndBadIds) {
  CaptureDsCameras cams({});
  TraceLines trace;
  DeviceInfoWindows info(1);
  ASSERT_EQ(0, info.Init());
  EXPECT_EQ(0u, info.NumberOfDevices());
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(),
      "Failed to enumerate CLSID_SystemDeviceEnum, error 0x1. No webcam exist?"));
  EXPECT_EQ(nullptr, info.GetDeviceFilter(std::string(1025, 'a').c_str()));
  EXPECT_EQ(-1, info.NumberOfCapabilities(std::string(1025, 'a').c_str()));
  EXPECT_EQ(-1, info.NumberOfCapabilities("none"));

  // A thread in another threading model: a warning, and the device
  // information works all the same.
  platform::SetComInitializeResultForTesting(static_cast<int32_t>(0x80010106u));
  {
    // Lives in a block of its own so that it is destroyed before the forced initialization result
    // is set back to 0.
    DeviceInfoWindows other(2);
    EXPECT_EQ(0, other.Init());
    EXPECT_EQ(1, TraceLines::Count(trace.Drain(), "RPC_E_CHANGED_MODE"));
  }
  platform::SetComInitializeResultForTesting(0);
}

// Six formats give five capabilities, because ABCD is no known type. The map's own index therefore
// parts from the camera's: entry 2 of the map is the camera's format 3, and
// directShowCapabilityIndex must keep the latter for the format to be found again.
TEST(DeviceInfoWindowsTest, CapabilityMapFromTheCamerasFormats) {
  platform::DezVirtualCamera table =
      CaptureDsCamera("Table", "\\\\?\\usb#vid_045e&pid_075d&mi_00#7");
  table.formats = {CaptureDsFormat("YUY2", 1280, 720),
                   CaptureDsFormat("MJPG", 1920, 1080, 15),
                   CaptureDsFormat("ABCD", 640, 480),
                   CaptureDsFormat("RGB24", 320, 240, 10),
                   CaptureDsFormat("HDYC", 640, 480),
                   CaptureDsFormat("dvsd", 720, 480)};
  // Without a rate list the RGB24 format reports no frame rate control, and its 10 frames a second
  // have to agree with the frame duration of 1000000 units.
  table.formats[3].rate_list = false;
  table.external = true;
  platform::DezVirtualCamera interlaced = CaptureDsCamera("Tape", "tape");
  interlaced.formats = {CaptureDsFormat("YUY2", 640, 480),
                        CaptureDsFormat("UYVY", 720, 576)};
  interlaced.formats[1].video_info2 = true;
  interlaced.formats[1].interlaced = true;
  CaptureDsCameras cams({table, interlaced});
  TraceLines trace;
  DeviceInfoWindows info(1);
  ASSERT_EQ(0, info.Init());
  ASSERT_EQ(5, info.NumberOfCapabilities(table.id.c_str()));
  const std::vector<std::string> lines = trace.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "This is an external device"));
  EXPECT_TRUE(TraceLines::Has(lines, "Device support HDYC."));
  EXPECT_EQ(1, TraceLines::Count(lines, "Device support unknown media type"));
  EXPECT_EQ(1, TraceLines::Count(lines, "GetMaxAvailableFrameRate NOT SUPPORTED"));
  struct Want { int w, h, fps; RawVideoType type; int delay; bool rateControl; int index; };
  // HDYC is listed as UYVY and dvsd as YUY2, so a caller asks for a DV camera's pictures as YUY2.
  // The expected delay goes with the size here: 116 at 320x240, 125 at 640x480 and 720x480, 166
  // for the two larger ones.
  const Want want[] = {{1280, 720, 30, kVideoYUY2, 166, true, 0},
                       {1920, 1080, 15, kVideoMJPEG, 166, true, 1},
                       {320, 240, 10, kVideoRGB24, 116, false, 3},
                       {640, 480, 30, kVideoUYVY, 125, true, 4},
                       {720, 480, 30, kVideoYUY2, 125, true, 5}};
  for (int i = 0; i < 5; ++i) {
    VideoCaptureCapabilityWindows c;
    ASSERT_EQ(0, info.GetWindowsCapability(i, c));
    EXPECT_EQ(want[i].w, c.width);
    EXPECT_EQ(want[i].h, c.height);
    EXPECT_EQ(want[i].fps, c.maxFPS) << i;
    EXPECT_EQ(want[i].type, c.rawType);
    EXPECT_EQ(want[i].delay, c.expectedCaptureDelay) << i;
    EXPECT_EQ(want[i].rateControl, c.supportFrameRateControl) << i;
    EXPECT_EQ(want[i].index, c.directShowCapabilityIndex);
  }
  // An interlaced VideoInfo2 format makes VideoInfo2 the type read.
  ASSERT_EQ(1, info.NumberOfCapabilities("tape"));
  VideoCaptureCapability c;
  ASSERT_EQ(0, info.GetCapability("tape", 0, c));
  // Entry 0 is the camera's second format, 720x576. The 640x480 one is a plain VideoInfo format
  // and is not counted.
  EXPECT_EQ(576, c.height);
  EXPECT_TRUE(c.interlaced);
  EXPECT_EQ(120, c.expectedCaptureDelay);
}

// Takes the module's place as the frame input the sink filter is built with. The test declares it
// before the filter, and it outlives the filter.
class CaptureDsObserver : public VideoCaptureInput {
 public:
  int32_t IncomingFrame(uint8_t*, int32_t length,
                        const VideoCaptureCapability& info, int64_t) override {
    lengths.push_back(length);
    infos.push_back(info);
    return 0;
  }
  int32_t IncomingFrameI420(const VideoFrameI420&, int64_t) override { return 0; }
  std::vector<int32_t> lengths;
  std::vector<VideoCaptureCapability> infos;
};

TEST(CaptureSinkFilterTest, OffersAndAcceptsItsFormats) {
  CaptureDsObserver observer;
  // Starts as a failure code, so S_OK below must have been written by the constructor.
  platform::HRESULT hr = -1;
  CaptureSinkFilter* filter = new CaptureSinkFilter(u"SinkFilter", &hr, observer, 1);
  // A new filter holds no reference yet. This one makes the count 1, which is why the Release at
  // the end must return 0.
  filter->AddRef();
  ASSERT_EQ(platform::S_OK, hr);
  // The pin belongs to the filter and is used here without a reference of its own, so it may be
  // touched only until the filter's last Release.
  auto* pin = static_cast<CaptureInputPin*>(filter->GetPin(0));
  EXPECT_EQ(nullptr, filter->GetPin(1));
  // Turns the media type at a position into text for comparison. The format block is read only
  // after S_OK, because the other results need not fill the type.
  auto subtypeAt = [&](int position, uint32_t* compression) {
    platform::CMediaType mt;
    const platform::HRESULT r = pin->GetMediaType(position, &mt);
    if (r != platform::S_OK)
      return std::string(r == platform::VFW_S_NO_MORE_ITEMS ? "none" : "error");
    *compression = reinterpret_cast<platform::VIDEOINFOHEADER*>(mt.Format())
                       ->bmiHeader.biCompression;
    // For FOURCC subtypes the first four bytes of the GUID are the code's own characters, so Data1
    // reads as "YUY2" or "MJPG". RGB24 has a GUID without such text and is compared whole.
    return mt.subtype == platform::MEDIASUBTYPE_RGB24
               ? std::string("RGB24")
               : std::string(reinterpret_cast<const char*>(&mt.subtype.Data1), 4);
  };
  uint32_t compression = 0;
  pin->SetMatchingMediaType(CaptureDsWanted(640, 480, 30, kVideoYUY2));
  const char* raw[] = {"YUY2", "RGB24", "UYVY", "MJPG", "none"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(raw[i], subtypeAt(i, &compression)) << i;
  // An encoded request puts I420 in front and moves the raw types back by one, so the list ends at
  // position 5 instead of 4. Its maxFPS of 0 also serves the check of the frame time below.
  VideoCaptureCapability encoded = CaptureDsWanted(640, 480, 0, kVideoI420);
  encoded.codecType = kVideoCodecVP8;
  pin->SetMatchingMediaType(encoded);
  const char* coded[] = {"I420", "YUY2", "RGB24", "UYVY", "MJPG", "none"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(coded[i], subtypeAt(i, &compression)) << i;
  // A negative position is an error, distinct from the end of the list.
  EXPECT_EQ("error", subtypeAt(-1, &compression));
  platform::CMediaType zeroRate;
  ASSERT_EQ(platform::S_OK, pin->GetMediaType(0, &zeroRate));
  // A frame rate of 0 must give a frame time of 0, not a division by zero.
  EXPECT_EQ(0, reinterpret_cast<platform::VIDEOINFOHEADER*>(zeroRate.Format())
                   ->AvgTimePerFrame);

  // Bottom-up RGB24 arrives with a negative height, top-down with a
  // positive one; YUY2 must say YUY2 in its compression.
  struct { const char* subtype; int h; bool video_info2; platform::HRESULT hr; int wantH; } cases[] = {
      {"RGB24", 480, false, platform::S_OK, -480},
      {"RGB24", -480, false, platform::S_OK, 480},
      {"RGB24", 480, true, platform::S_OK, -480},
      {"UYVY", 480, true, platform::S_OK, 480},
      {"YUY2", 480, false, platform::S_OK, 480},
  };
  // CheckMediaType records what it accepted, and ResultingCapability reads that back, so the two
  // calls go in pairs. RGB24 of height 480 becomes -480 and the reverse, with either header kind,
  // while the YUV types keep their 480.
  for (const auto& c : cases) {
    platform::DezCameraFormat f = CaptureDsFormat(c.subtype, 640, c.h);
    f.video_info2 = c.video_info2;
    platform::CMediaType mt;
    platform::CameraFormatMediaType(f, &mt);
    EXPECT_EQ(c.hr, pin->CheckMediaType(&mt)) << c.subtype;
    EXPECT_EQ(c.wantH, pin->ResultingCapability().height) << c.subtype << c.h;
  }
  platform::CMediaType yuy2;
  platform::CameraFormatMediaType(CaptureDsFormat("YUY2", 640, 480), &yuy2);
  // The subtype still says YUY2 but the header now says UYVY, and such a contradiction has to be
  // refused.
  reinterpret_cast<platform::VIDEOINFOHEADER*>(yuy2.Format())
      ->bmiHeader.biCompression = platform::MakeFourcc('U', 'Y', 'V', 'Y');
  EXPECT_EQ(platform::E_INVALIDARG, pin->CheckMediaType(&yuy2));
  platform::CMediaType unknown;
  platform::CameraFormatMediaType(CaptureDsFormat("ABCD", 640, 480), &unknown);
  EXPECT_EQ(platform::E_INVALIDARG, pin->CheckMediaType(&unknown));
  unknown.SetType(&platform::GUID_NULL);
  EXPECT_EQ(platform::E_INVALIDARG, pin->CheckMediaType(&unknown));
  // Names the VideoInfo format but carries no format block, so the pin has to refuse it without
  // reading a header.
  platform::CMediaType noFormat;
  noFormat.SetType(&platform::MEDIATYPE_Video);
  noFormat.SetSubtype(&platform::MEDIASUBTYPE_RGB24);
  noFormat.SetFormatType(&platform::FORMAT_VideoInfo);
  EXPECT_EQ(platform::E_INVALIDARG, pin->CheckMediaType(&noFormat));

  // Unconnected, Pause runs at once; Stop stops.
  EXPECT_EQ(platform::S_OK, filter->Pause());
  EXPECT_EQ(platform::State_Running, filter->State());
  EXPECT_EQ(platform::S_OK, filter->Stop());
  EXPECT_EQ(platform::State_Stopped, filter->State());
  EXPECT_EQ(0u, filter->Release());
}

// Three of the camera's formats share the size 64x48, so there only the raw type can tell them
// apart; UYVY differs in size as well. The sink is a member of the fixture and so outlives the
// modules a test releases.
class VideoCaptureDsTest : public ::testing::Test {
 protected:
  static platform::DezVirtualCamera Camera() {
    platform::DezVirtualCamera c = CaptureDsCamera("Front", "\\\\?\\usb#vid_1&pid_2&mi_0");
    c.formats = {CaptureDsFormat("YUY2", 64, 48), CaptureDsFormat("RGB24", 64, 48),
                 CaptureDsFormat("MJPG", 64, 48), CaptureDsFormat("UYVY", 32, 24)};
    return c;
  }
  VideoCaptureModule* Open(const char* id) {
    VideoCaptureModule* m = VideoCaptureImpl::Create(1, id);
    if (m) {
      // Create returns a module without a reference. The one taken here passes to the test, whose
      // single Release then returns 0.
      m->AddRef();
      m->RegisterCaptureDataCallback(sink_);
    }
    return m;
  }
  CaptureDsSink sink_;
};

TEST_F(VideoCaptureDsTest, OnlyListedCamerasOpen) {
  platform::DezVirtualCamera busy = CaptureDsCamera("Busy", "busy");
  busy.busy = true;
  CaptureDsCameras cams({Camera(), busy});
  TraceLines trace;
  EXPECT_EQ(nullptr, VideoCaptureImpl::Create(1, nullptr));
  EXPECT_EQ(nullptr, VideoCaptureImpl::Create(1, std::string(1025, '\\').c_str()));
  EXPECT_EQ(nullptr, VideoCaptureImpl::Create(1, "/dev/video0"));
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "Failed to create capture filter."));
  // The busy camera is listed, so its filter is created and opening fails only when the graph is
  // paused. That is why its trace line differs from the one for an unlisted id.
  EXPECT_EQ(nullptr, VideoCaptureImpl::Create(1, "busy"));
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "Failed to Pause the Capture device. Is it already occupied? "
                     "-2147024726."));
  // A prefix of a listed id selects that camera.
  VideoCaptureModule* m = Open("\\\\?\\usb#vid_1");
  ASSERT_NE(nullptr, m);
  // The module reports the id it was asked for, not the camera's full id.
  EXPECT_STREQ("\\\\?\\usb#vid_1", m->CurrentDeviceName());
  EXPECT_FALSE(m->CaptureStarted());
  EXPECT_EQ(0, m->Release());
}

// One module goes through all four formats by calling StartCapture again, with no StopCapture
// between them, so each start must replace the running format.
TEST_F(VideoCaptureDsTest, CapturesEachFormatOnTheCaptureThread) {
  CaptureDsCameras cams({Camera()});
  VideoCaptureModule* m = Open("\\\\?\\usb#vid_1&pid_2&mi_0");
  ASSERT_NE(nullptr, m);
  // Paused after Init: nothing is delivered.
  EXPECT_EQ(0, platform::StepVirtualCameras());
  std::vector<uint8_t> pattern;
  struct { RawVideoType type; int w, h; int tolerance; } cases[] = {
      {kVideoYUY2, 64, 48, 0}, {kVideoRGB24, 64, 48, 6},
      {kVideoMJPEG, 64, 48, 10}, {kVideoUYVY, 32, 24, 0}};
  // Runs on over all cases. Frame n is compared with pattern n - 1, so the camera's numbering must
  // not restart on a format change: UYVY, the fourth case, expects pattern 3.
  int frames = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(0, m->StartCapture(CaptureDsWanted(c.w, c.h, 30, c.type)));
    EXPECT_TRUE(m->CaptureStarted());
    VideoCaptureCapability settings;
    m->CaptureSettings(settings);
    EXPECT_EQ(c.type, settings.rawType);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(1, platform::StepVirtualCameras());
    // Held to the end of the loop body and released before the next StartCapture, so it never
    // blocks the capture thread during a change of format.
    std::lock_guard<std::mutex> lock(sink_.mu);
    ASSERT_EQ(++frames, sink_.frames) << c.type;
    EXPECT_EQ(static_cast<uint32_t>(c.w), sink_.width);
    EXPECT_EQ(static_cast<uint32_t>(c.h), sink_.height);
    EXPECT_EQ("capture_thread", sink_.thread);
    EXPECT_EQ(120, sink_.delay);
    // The picture is the camera's next pattern frame, upright.
    platform::FillCameraPattern(c.w, c.h, static_cast<uint32_t>(frames - 1),
                                &pattern);
    // Mean luma error (the RGB and JPEG round trips clip the bars' colours
    // and blur the ramp's wrap); upside down it would be tens.
    double error = 0;
    // The luma plane comes first in an I420 buffer, so the first w * h bytes suffice: 3072 of them
    // at 64x48. For YUY2 and UYVY the tolerance is 0, as their luma passes through unchanged.
    for (int i = 0; i < c.w * c.h; ++i)
      error += std::abs(int(pattern[i]) - int(sink_.last[i]));
    EXPECT_LE(error / (c.w * c.h), c.tolerance) << c.type;
  }
  EXPECT_EQ(0, m->StopCapture());
  EXPECT_FALSE(m->CaptureStarted());
  EXPECT_EQ(0, platform::StepVirtualCameras());
  EXPECT_EQ(0, m->Release());
}

TEST_F(VideoCaptureDsTest, TheSameCapabilityRunsWithoutReconnecting) {
  CaptureDsCameras cams({Camera()});
  VideoCaptureModule* m = Open("\\\\?\\usb#vid_1&pid_2&mi_0");
  ASSERT_NE(nullptr, m);
  // Made after Open, whose Init already connects the camera once with the default capability. From
  // here on, each connection at 64 wide shows as one CheckMediaType line.
  TraceLines trace;
  VideoCaptureCapability wanted = CaptureDsWanted(64, 48, 30, kVideoYUY2);
  ASSERT_EQ(0, m->StartCapture(wanted));
  EXPECT_EQ(1, TraceLines::Count(trace.Drain(), "CheckMediaType width:64"));
  // A changed expected delay alone must not count as another capability: the second start below
  // leaves no CheckMediaType line, yet frames still arrive.
  wanted.expectedCaptureDelay = 77;
  EXPECT_EQ(0, m->StopCapture());
  ASSERT_EQ(0, m->StartCapture(wanted));
  EXPECT_EQ(0, TraceLines::Count(trace.Drain(), "CheckMediaType width:64"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(1, platform::StepVirtualCameras());
  {
    std::lock_guard<std::mutex> lock(sink_.mu);
    EXPECT_EQ(1, sink_.frames);
  }
  // No format of that type and size: the best match decides.
  EXPECT_EQ(0, m->StartCapture(CaptureDsWanted(1280, 720, 60, kVideoI420)));
  // Capture is still on here, so the release has to cope with a running graph.
  EXPECT_EQ(0, m->Release());
}

TEST_F(VideoCaptureDsTest, DvCamerasGoThroughOneDecoder) {
  platform::DezVirtualCamera dv = CaptureDsCamera("Camcorder", "dv1");
  dv.formats = {CaptureDsFormat("dvsd", 64, 48), CaptureDsFormat("dvsd", 32, 24)};
  CaptureDsCameras cams({dv});
  // The counter covers the whole process, so only the difference counts. It is read before Open
  // because Init already connects the camera.
  const int before = platform::DvDecodersMadeForTesting();
  VideoCaptureModule* m = Open("dv1");
  ASSERT_NE(nullptr, m);
  // The sizes are 64x48, 32x24 and 64x48 again. Each change reconnects the camera, and all of them
  // together with Init must share one decoder.
  for (int w : {64, 32, 64}) {
    ASSERT_EQ(0, m->StartCapture(CaptureDsWanted(w, w * 3 / 4, 30, kVideoYUY2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(1, platform::StepVirtualCameras());
    std::lock_guard<std::mutex> lock(sink_.mu);
    EXPECT_EQ(static_cast<uint32_t>(w), sink_.width);
  }
  EXPECT_EQ(1, platform::DvDecodersMadeForTesting() - before);
  EXPECT_EQ(3, sink_.frames);
  EXPECT_EQ(0, m->Release());
}

// A camera's MJPEG sample of another size than announced: the colour
// library answers 1 and leaves the picture unwritten, which must not go out.
TEST(VideoCaptureMjpegTest, ASampleOfAnotherSizeIsRefused) {
  platform::CMediaType mt;
  platform::CameraFormatMediaType(CaptureDsFormat("MJPG", 32, 24), &mt);
  // Points into the format block of mt, which therefore has to stay alive and unchanged until the
  // sample is made.
  const auto* bitmap =
      &reinterpret_cast<platform::VIDEOINFOHEADER*>(mt.Format())->bmiHeader;
  std::vector<uint8_t> picture, jpeg;
  platform::FillCameraPattern(32, 24, 0, &picture);
  ASSERT_TRUE(platform::MakeCameraSample(mt.subtype, *bitmap, picture, &jpeg));
  VideoCaptureInput* input = nullptr;
  VideoCaptureModule* module = VideoCaptureImpl::CreateExternal(1, input);
  module->AddRef();
  CaptureDsSink sink;
  module->RegisterCaptureDataCallback(sink);
  TraceLines trace;
  // Announces 64x48 for a JPEG that holds 32x24.
  VideoCaptureCapability info = CaptureDsWanted(64, 48, 30, kVideoMJPEG);
  EXPECT_EQ(-1, input->IncomingFrame(jpeg.data(), static_cast<int32_t>(jpeg.size()),
                                     info, 5));
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "Failed to convert capture frame from type 10 to I420"));
  info.width = 32;
  info.height = 24;
  EXPECT_EQ(0, input->IncomingFrame(jpeg.data(), static_cast<int32_t>(jpeg.size()),
                                    info, 6));
  // The same bytes go through once the announced size is right. A count of 1 also shows that the
  // refused sample never reached the sink.
  EXPECT_EQ(1, sink.frames);
  EXPECT_EQ(0, module->Release());
}

TEST(VideoCaptureDsRealTimeTest, TheSourceThreadPacesFrames) {
  platform::DezVirtualCamera c = CaptureDsCamera("Paced", "paced");
  c.formats = {CaptureDsFormat("YUY2", 32, 24, 50)};
  std::vector<platform::DezVirtualCamera> list = {c};
  // Set directly instead of through CaptureDsCameras, which would switch manual pacing on.
  platform::DezSetCamerasForTesting(&list);
  CaptureDsSink sink;
  VideoCaptureModule* m = VideoCaptureImpl::Create(1, "paced");
  ASSERT_NE(nullptr, m);
  m->AddRef();
  m->RegisterCaptureDataCallback(sink);
  ASSERT_EQ(0, m->StartCapture(CaptureDsWanted(32, 24, 50, kVideoYUY2)));
  // 50 frames a second; a loaded machine gets a generous while for three.
  for (int i = 0; i < 200; ++i) {
    {
      // Locked only for the look at the counter, never during the sleep, or the callback could not
      // count the next frame. The loop gives up after 200 rounds of 25 ms, about 5 seconds; three
      // frames need some 60 ms.
      std::lock_guard<std::mutex> lock(sink.mu);
      if (sink.frames >= 3)
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(0, m->StopCapture());
  {
    std::lock_guard<std::mutex> lock(sink.mu);
    EXPECT_GE(sink.frames, 3);
    EXPECT_EQ("capture_thread", sink.thread);
  }
  EXPECT_EQ(0, m->Release());
  // The list is a local of this test, so its pointer is withdrawn before it goes out of scope.
  platform::DezSetCamerasForTesting(nullptr);
}

}  // namespace
}  // namespace videocapturemodule
}  // namespace morva
