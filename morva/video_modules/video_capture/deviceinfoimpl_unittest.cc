/*
 * Tests the shared device-information code through a subclass that plays a single camera named
 * "cam" with formats chosen by the test. The tests add formats first and then query, since the
 * first query by name builds the map and later ones reuse it. They cover the best-match choice,
 * the caching with its error answers, and the delay table.
 */
#include "morva/video_modules/video_capture/deviceinfoimpl.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/tracetestsupport.h"

namespace morva {
namespace videocapturemodule {
namespace {

// Device information whose one camera has the formats a test gives.
class ListedDeviceInfo : public DeviceInfoImpl {
 public:
  ListedDeviceInfo() : DeviceInfoImpl(3) {}
  uint32_t NumberOfDevices() override { return 1; }
  int32_t GetDeviceName(uint32_t, char*, uint32_t, char*, uint32_t, char*,
                        uint32_t) override {
    return -1;
  }
  int32_t DisplayCaptureSettingsDialogBox(const char*, const char*, void*,
                                          uint32_t, uint32_t) override {
    return -1;
  }
  int32_t CreateCapabilityMap(const char* id) override {
    // Counts the rebuilds, which is how a test sees whether a query was served from the existing
    // map.
    ++builds;
    ClearCapabilityMap();
    if (std::string(id) != "cam")
      return -1;
    // Keys run from 0 without gaps, because the base class looks records up by counting from 0 to
    // the map's size. The records are heap copies, as ClearCapabilityMap deletes them.
    int key = 0;
    for (const VideoCaptureCapabilityWindows& f : formats)
      _captureCapabilities.Insert(key++, new VideoCaptureCapabilityWindows(f));
    // Done only after a complete build; the base class compares the next query's name with this
    // one.
    SetLastUsedDevice(id);
    return key;
  }
  void Add(int w, int h, int fps, RawVideoType type) {
    VideoCaptureCapabilityWindows c;
    c.width = w;
    c.height = h;
    c.maxFPS = fps;
    c.rawType = type;
    c.directShowCapabilityIndex = static_cast<int32_t>(formats.size());
    formats.push_back(c);
  }
  std::vector<VideoCaptureCapabilityWindows> formats;
  int builds = 0;
};

// The codec type is not set here or in Add, so the cases turn on size, rate and pixel format.
VideoCaptureCapability Wanted(int w, int h, int fps, RawVideoType type) {
  VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = fps;
  c.rawType = type;
  return c;
}

// In the first case 640x480 at 15 replaces 320x240 on height and then yields to the same size at
// 30, as 15 is below the wanted rate. The next two cases swap the order of the formats: 600 is 120
// above the wanted 480 and 720 is 240 above, so 800x600 wins both times.
TEST(DeviceInfoImplTest, BestMatchExamples) {
  struct Format { int w, h, fps; RawVideoType type; };
  struct Case {
    std::vector<Format> formats;
    VideoCaptureCapability wanted;
    int32_t key;
  } cases[] = {
      {{{320, 240, 30, kVideoI420}, {640, 480, 15, kVideoI420},
        {640, 480, 30, kVideoI420}},
       Wanted(640, 480, 30, kVideoI420), 2},
      {{{800, 600, 30, kVideoI420}, {1280, 720, 30, kVideoI420}},
       Wanted(640, 480, 30, kVideoI420), 0},
      {{{1280, 720, 30, kVideoI420}, {800, 600, 30, kVideoI420}},
       Wanted(640, 480, 30, kVideoI420), 1},
      // I420 is a fall-back for a YUY2 request; with no format asked the
      // first one stays.
      {{{640, 480, 30, kVideoMJPEG}, {640, 480, 30, kVideoI420}},
       Wanted(640, 480, 30, kVideoYUY2), 1},
      {{{640, 480, 30, kVideoMJPEG}, {640, 480, 30, kVideoI420}},
       Wanted(640, 480, 30, kVideoUnknown), 0},
      // Below the request, the highest rate wins.
      {{{640, 480, 10, kVideoYUY2}, {640, 480, 20, kVideoYUY2}},
       Wanted(640, 480, 30, kVideoYUY2), 1},
  };
  for (const Case& c : cases) {
    ListedDeviceInfo info;
    for (const Format& f : c.formats) info.Add(f.w, f.h, f.fps, f.type);
    VideoCaptureCapability result;
    EXPECT_EQ(c.key, info.GetBestMatchedCapability("cam", c.wanted, result));
    EXPECT_EQ(info.formats[c.key].width, result.width);
    EXPECT_EQ(info.formats[c.key].rawType, result.rawType);
  }
  // With no formats the build succeeds with 0 records, and the -1 comes from finding no best
  // match.
  ListedDeviceInfo none;
  VideoCaptureCapability result;
  EXPECT_EQ(-1, none.GetBestMatchedCapability("cam", Wanted(640, 480, 30, kVideoI420), result));
  EXPECT_EQ(-1, none.GetBestMatchedCapability(nullptr, Wanted(640, 480, 30, kVideoI420), result));
}

TEST(DeviceInfoImplTest, CapabilitiesOfOneCameraAreCachedAndChecked) {
  TraceLines trace;
  ListedDeviceInfo info;
  info.Add(320, 240, 30, kVideoYUY2);
  info.Add(640, 480, 30, kVideoMJPEG);
  EXPECT_EQ(2, info.NumberOfCapabilities("cam"));
  EXPECT_EQ(2, info.NumberOfCapabilities("CAM")) << "the same name, case aside";
  // Both spellings were served by one build.
  EXPECT_EQ(1, info.builds);
  VideoCaptureCapability c;
  EXPECT_EQ(0, info.GetCapability("cam", 1, c));
  EXPECT_EQ(kVideoMJPEG, c.rawType);
  EXPECT_EQ(-1, info.GetCapability("cam", 2, c));
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "deviceCapabilityNumber 2 is invalid in call to GetCapability"));
  EXPECT_EQ(-1, info.GetCapability(nullptr, 0, c));
  // An unknown name forces a rebuild, which fails after the map has been emptied.
  EXPECT_EQ(-1, info.NumberOfCapabilities("other"));
  EXPECT_EQ(-1, info.NumberOfCapabilities(nullptr));
  VideoCaptureCapabilityWindows w;
  EXPECT_EQ(-1, info.GetWindowsCapability(2, w));
  VideoCaptureRotation rotation = kCameraRotate90;
  EXPECT_EQ(-1, info.GetOrientation("cam", rotation));
  // The rotation was 90 before the call, so this shows that it is written despite the -1.
  EXPECT_EQ(kCameraRotate0, rotation);
}

TEST(DeviceInfoImplTest, TableDelays) {
  ListedDeviceInfo info;
  const char* cam = "usb#vid_045e&pid_075d";
  // 1920x1080 is larger than the whole table and gets the tallest row, and 100x100 is smaller and
  // gets the lowest. For 650x480 the height matches exactly, and 640 is kept although it is 10
  // short. Products not in the table get the default of 120.
  struct { const char* product; uint32_t w, h; int32_t delay; } cases[] = {
      {cam, 640, 480, 125},  {cam, 1280, 720, 166}, {cam, 1920, 1080, 166},
      {cam, 800, 600, 127},  {cam, 100, 100, 109},  {cam, 650, 480, 125},
      {"", 640, 480, 120},   {"usb#vid_1&pid_2", 1280, 720, 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.delay, info.GetExpectedCaptureDelay(
                           kCaptureDelayTable, kCaptureDelayTableSize,
                           c.product, c.w, c.h))
        << c.w << "x" << c.h;
  }
  // A one-row table with a delay of 400, above the limit, so the answer is cut to 270.
  const DelayValues slow[] = {{"slow", "p", {{640, 480, 400}}}};
  EXPECT_EQ(270, info.GetExpectedCaptureDelay(slow, 1, "p", 640, 480));
}

}  // namespace
}  // namespace videocapturemodule
}  // namespace morva
