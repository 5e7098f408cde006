#include "platform/dez/dez.h"

#include <atomic>
#include <chrono>
#include <unistd.h>

#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "gtest/gtest.h"

namespace platform {
namespace {

struct DezSink {
  std::atomic<int> frames{0};
  std::atomic<int> last_event{0};
  std::atomic<int> width{0};
  std::thread::id thread;
};

void DezTestFrame(DezCapturer*, const DezFrame* frame, void* ctx) {
  auto* sink = static_cast<DezSink*>(ctx);
  sink->width = frame->width;
  sink->thread = std::this_thread::get_id();
  ++sink->frames;
}

void DezTestEvent(DezCapturer*, int event, void* ctx) {
  static_cast<DezSink*>(ctx)->last_event = event;
}

bool DezWaitFor(const std::atomic<int>& value, int at_least) {
  for (int i = 0; i < 200 && value.load() < at_least; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return value.load() >= at_least;
}

TEST(DezTest, CameraFramesArriveOnTheKitsThreadAtItsPace) {
  std::vector<DezVirtualCamera> cams(1);
  cams[0].name = "Cam";
  cams[0].id = "cam-1";
  cams[0].width = 64;
  cams[0].height = 48;
  DezSetCamerasForTesting(&cams);
  DezCapturer* c = DezVideoCapturerConstruct("Cam", "cam-1", "");
  ASSERT_FALSE(DezConstructionFailedRecord(c));
  std::vector<DezCapability> caps;
  ASSERT_TRUE(DezVideoCapturerGetCapabilities(c, &caps));
  ASSERT_EQ(2u, caps.size());
  EXPECT_EQ(64, caps[0].width);
  EXPECT_EQ(33333333, caps[0].frame_interval);
  DezSink sink;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, DezVideoCapturerStart(c, 32, 24, DEZ_FORMAT_I420, 20000000,
                                     DezTestFrame, &sink));
  EXPECT_TRUE(DezVideoCapturerIsStarted(c));
  ASSERT_TRUE(DezWaitFor(sink.frames, 4));
  // Four frames at 20 ms take at least 60 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(55));
  EXPECT_EQ(32, sink.width.load());
  EXPECT_NE(std::this_thread::get_id(), sink.thread);
  DezVideoCapturerStop(c);
  EXPECT_FALSE(DezVideoCapturerIsStarted(c));
  DezDestruct(c);
  DezSetCamerasForTesting(nullptr);
}

TEST(DezTest, UnknownCameraAndForcedFailureGiveTheMarker) {
  std::vector<DezVirtualCamera> none;
  DezSetCamerasForTesting(&none);
  DezCapturer* c = DezVideoCapturerConstruct("x", "missing", "");
  ASSERT_TRUE(DezConstructionFailedRecord(c));
  const uint8_t marker[4] = {0xF7, 0xBE, 0xC4, 0xFF};
  EXPECT_EQ(0, std::memcmp(c, marker, 4));
  EXPECT_FALSE(DezVideoCapturerGetCapabilities(c, nullptr));
  DezFree(c);
  DezFailNextConstructionForTesting();
  DezCapturer* d = DezDesktopCapturerConstruct();
  EXPECT_TRUE(DezConstructionFailedRecord(d));
  DezFree(d);
  DezSetCamerasForTesting(nullptr);
}

TEST(DezTest, WindowEventsReachTheCapturersOfThatWindow) {
  DezVirtualWindow w;
  w.id = 0x1234;
  w.width = 40;
  DezSetDesktopForTesting({DezVirtualScreen()}, {w});
  DezCapturer* c = DezWindowCapturerConstruct();
  DezSink sink;
  DezWindow unknown{99};
  EXPECT_NE(0, DezWindowCapturerStart(c, &unknown, DezTestFrame, DezTestEvent,
                                      1, 10000000, &sink));
  DezWindow win{0x1234};
  ASSERT_EQ(0, DezWindowCapturerStart(c, &win, DezTestFrame, DezTestEvent, 1,
                                      10000000, &sink));
  ASSERT_TRUE(DezWaitFor(sink.frames, 1));
  EXPECT_EQ(40, sink.width.load());
  DezVirtualWindowEvent(0x1234, DEZ_WINDOW_MINIMIZED);
  ASSERT_TRUE(DezWaitFor(sink.last_event, DEZ_WINDOW_MINIMIZED));
  DezVirtualWindowEvent(0x9999, DEZ_WINDOW_CLOSED);  // another window
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(DEZ_WINDOW_MINIMIZED, sink.last_event.load());
  DezDestruct(c);
  // A desktop index past the screens does not start.
  DezCapturer* d = DezDesktopCapturerConstruct();
  EXPECT_NE(0, DezDesktopCapturerStart(d, 1, DezTestFrame, 1, 0, &sink));
  DezDestruct(d);
}

TEST(DezTest, FixturesAreCheckedBeforeUse) {
  std::vector<DezVirtualCamera> cams;
  std::string error;
  ASSERT_TRUE(DezParseCameraFixture(
      R"({"cameras": [{"name": "A", "id": "a", "width": 320, "height": 240,
          "fps": 15}, {"name": "B"}]})", &cams, &error)) << error;
  ASSERT_EQ(2u, cams.size());
  EXPECT_EQ(15, cams[0].fps);
  EXPECT_EQ(640, cams[1].width);
  const char* bad[] = {"[]", R"({"cameras": 3})",
                       R"({"cameras": [{"name": "A", "width": 100000}]})",
                       R"({"cameras": [{"id": "x"}]})", "{"};
  for (const char* text : bad) {
    EXPECT_FALSE(DezParseCameraFixture(text, &cams, &error)) << text;
  }
  EXPECT_EQ(2u, cams.size());  // untouched

  // The camera's formats, flags and stalls.
  ASSERT_TRUE(DezParseCameraFixture(
      R"({"cameras": [{"name": "C", "id": "c", "busy": true, "external": true,
          "formats": [{"subtype": "RGB24", "width": 64, "height": -48,
                       "fps": 0, "rate_list": false},
                      {"subtype": "dvsd", "format": "VideoInfo2",
                       "interlaced": true}],
          "stalls": [{"start_ms": 1000, "length_ms": 1000}]}]})",
      &cams, &error)) << error;
  ASSERT_EQ(2u, cams[0].formats.size());
  EXPECT_TRUE(cams[0].busy && cams[0].external);
  EXPECT_EQ(-48, cams[0].formats[0].height);
  EXPECT_EQ(0, cams[0].formats[0].frame_duration);
  EXPECT_FALSE(cams[0].formats[0].rate_list);
  EXPECT_TRUE(cams[0].formats[1].video_info2 && cams[0].formats[1].interlaced);
  EXPECT_EQ(333333, cams[0].formats[1].frame_duration);
  EXPECT_EQ(1000, cams[0].stalls[0].length_ms);
  EXPECT_EQ(3u, DezCameraFormats(DezVirtualCamera()).size());
  const char* bad_extras[] = {
      R"({"cameras": [{"name": "A", "busy": 1}]})",
      R"({"cameras": [{"name": "A", "formats": [{"subtype": ""}]}]})",
      R"({"cameras": [{"name": "A", "formats": [{"height": 0}]}]})",
      R"({"cameras": [{"name": "A", "formats": [{"format": "Other"}]}]})",
      R"({"cameras": [{"name": "A", "stalls": [{"start_ms": -1}]}]})"};
  for (const char* text : bad_extras) {
    EXPECT_FALSE(DezParseCameraFixture(text, &cams, &error)) << text;
  }
  std::vector<DezVirtualScreen> screens;
  std::vector<DezVirtualWindow> windows;
  ASSERT_TRUE(DezParseDesktopFixture(
      R"({"screens": [{"width": 800, "height": 600}],
          "windows": [{"id": 7, "title": "T"}]})", &screens, &windows, &error));
  EXPECT_EQ(7u, windows[0].id);
  EXPECT_FALSE(DezParseDesktopFixture(R"({"windows": [{"id": 0}]})", &screens,
                                      &windows, &error));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

struct DezY4mSink {
  std::atomic<int> frames{0};
  std::atomic<int> first_byte{-1};
  std::atomic<int> width{0};
  std::vector<int> firsts;
  std::mutex mu;
};

void DezTestY4mFrame(DezCapturer*, const DezFrame* frame, void* ctx) {
  auto* sink = static_cast<DezY4mSink*>(ctx);
  std::lock_guard<std::mutex> lock(sink->mu);
  sink->width = frame->width;
  sink->firsts.push_back(frame->buffer[0]);
  ++sink->frames;
}

TEST(DezTest, Y4mCameraLoopsOverItsFileAtItsRate) {
  char path[] = "/tmp/vesk_dez_XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W4 H2 F50:1 Ip A1:1 C420jpeg\n";
    for (char fill : {'\x10', '\x20'}) {
      out << "FRAME\n" << std::string(4 * 2 + 2 * 2, fill);
    }
  }
  std::vector<DezVirtualCamera> cams(1);
  cams[0].name = "Clip";
  cams[0].id = "clip";
  cams[0].y4m = path;
  DezSetCamerasForTesting(&cams);
  DezCapturer* c = DezVideoCapturerConstruct("Clip", "clip", "");
  std::vector<DezCapability> caps;
  ASSERT_TRUE(DezVideoCapturerGetCapabilities(c, &caps));
  ASSERT_EQ(1u, caps.size());
  EXPECT_EQ(4, caps[0].width);
  EXPECT_EQ(20000000, caps[0].frame_interval);
  DezY4mSink sink;
  // Another size than the file's is refused.
  EXPECT_NE(0, DezVideoCapturerStart(c, 8, 8, DEZ_FORMAT_I420, 0,
                                     DezTestY4mFrame, &sink));
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, DezVideoCapturerStart(c, 0, 0, DEZ_FORMAT_I420, 20000000,
                                     DezTestY4mFrame, &sink));
  ASSERT_TRUE(DezWaitFor(sink.frames, 3));
  DezVideoCapturerStop(c);
  DezVideoCapturerStop(c);  // stopped already: no second line
  const std::string clock_lines = testing::internal::GetCapturedStderr();
  std::lock_guard<std::mutex> lock(sink.mu);
  EXPECT_EQ(4, sink.width.load());
  EXPECT_EQ(0x10, sink.firsts[0]);
  EXPECT_EQ(0x20, sink.firsts[1]);
  EXPECT_EQ(0x10, sink.firsts[2]);  // from the start again
  // The start, each frame with its index in the file, and the stop, on
  // CLOCK_MONOTONIC in that order.
  std::istringstream lines(clock_lines);
  std::vector<std::string> events;
  unsigned long long last = 0;
  for (std::string line; std::getline(lines, line);) {
    char what[16] = "";
    int frame = -1;
    unsigned long long ns = 0;
    if (sscanf(line.c_str(), "dez: camera \"clip\" frame %d captured at %llu ns monotonic",
               &frame, &ns) == 2) {
      events.push_back(std::to_string(frame));
    } else if (sscanf(line.c_str(), "dez: camera \"clip\" %15s at %llu ns monotonic", what,
                      &ns) == 2) {
      events.push_back(what);
    } else {
      ADD_FAILURE() << line;
    }
    EXPECT_GE(ns, last) << line;
    last = ns;
  }
  ASSERT_GE(events.size(), 5u) << clock_lines;
  EXPECT_EQ((std::vector<std::string>{"starts", "0", "1", "0"}),
            std::vector<std::string>(events.begin(), events.begin() + 4));
  EXPECT_EQ("stops", events.back());
  EXPECT_EQ(size_t{sink.firsts.size() + 2}, events.size());
  DezDestruct(c);
  DezSetCamerasForTesting(nullptr);
  unlink(path);
}

TEST(DezTest, Y4mHeadersAreChecked) {
  int w = 0, h = 0, fps = 0;
  ASSERT_TRUE(DezParseY4mHeader("YUV4MPEG2 W640 H480 F30000:1001", &w, &h, &fps));
  EXPECT_EQ(640, w);
  EXPECT_EQ(30, fps);
  const char* bad[] = {"YUV4MPEG W4 H2", "YUV4MPEG2 W4", "YUV4MPEG2 W4 H2 C422",
                       "YUV4MPEG2 W99999 H2", "YUV4MPEG2 W4 H2 F0:1",
                       "YUV4MPEG2 W4x H2", "YUV4MPEG2 W4 H2 F30"};
  for (const char* line : bad) {
    EXPECT_FALSE(DezParseY4mHeader(line, &w, &h, &fps)) << line;
  }
}

}  // namespace
}  // namespace platform
