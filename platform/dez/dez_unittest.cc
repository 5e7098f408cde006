/*
 * Drives the capturers with virtual cameras, windows and screens instead of real devices. A
 * capture test plants a fixture, constructs a capturer, starts it with a callback and a sink as
 * context, waits on one of the sink's atomics and compares what arrived. The callbacks run on
 * another thread than the test body, so the sinks use atomics for what is polled and a mutex
 * around the vectors they collect. Tests of file cameras also capture stderr, where the kit
 * reports its clock and any bad frame. The parser tests call the fixture and Y4M header parsers
 * directly, without a capturer.
 */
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
#include "platform/dez/dezimage.h"

namespace platform {
namespace {

// The test body polls these values while callbacks store them, hence the atomics. Start receives
// only the sink's address as context, so the sink has to live until capturing has ended.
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
  // Counted last, so that a waiter who sees the new count also sees the width stored before it.
  ++sink->frames;
}

void DezTestEvent(DezCapturer*, int event, void* ctx) {
  static_cast<DezSink*>(ctx)->last_event = event;
}

// Polls up to 200 times with 5 ms between, so it gives up after roughly a second instead of
// hanging. The value is loaded once more at the end, so a change during the last sleep still
// counts.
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
  // The interval is in nanoseconds: 33333333 is a thirtieth of a second, the rate of a camera
  // whose fixture sets none.
  EXPECT_EQ(33333333, caps[0].frame_interval);
  DezSink sink;
  const auto start = std::chrono::steady_clock::now();
  // Asks for half the camera's width and height and for 20 ms between frames, both different from
  // what the fixture offers, so the checks below show that the request decides.
  ASSERT_EQ(0, DezVideoCapturerStart(c, 32, 24, DEZ_FORMAT_I420, 20000000,
                                     DezTestFrame, &sink));
  EXPECT_TRUE(DezVideoCapturerIsStarted(c));
  // Four frames span three intervals, 60 ms; the bound of 55 ms below leaves 5 ms for timer
  // jitter.
  ASSERT_TRUE(DezWaitFor(sink.frames, 4));
  // Four frames at 20 ms take at least 60 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(55));
  EXPECT_EQ(32, sink.width.load());
  EXPECT_NE(std::this_thread::get_id(), sink.thread);
  DezVideoCapturerStop(c);
  EXPECT_FALSE(DezVideoCapturerIsStarted(c));
  DezDestruct(c);
  // The vector is local to this test, so the kit is given nullptr before it goes out of scope.
  DezSetCamerasForTesting(nullptr);
}

TEST(DezTest, UnknownCameraAndForcedFailureGiveTheMarker) {
  std::vector<DezVirtualCamera> none;
  DezSetCamerasForTesting(&none);
  DezCapturer* c = DezVideoCapturerConstruct("x", "missing", "");
  // A failed construction does not return null but a record that starts with the four marker
  // bytes, so callers have to ask DezConstructionFailedRecord before using the result.
  ASSERT_TRUE(DezConstructionFailedRecord(c));
  const uint8_t marker[4] = {0xF7, 0xBE, 0xC4, 0xFF};
  EXPECT_EQ(0, std::memcmp(c, marker, 4));
  // The null output is acceptable here because the call has to refuse the failure record.
  EXPECT_FALSE(DezVideoCapturerGetCapabilities(c, nullptr));
  // No capturer was built, so the record goes back through DezFree and not through DezDestruct.
  DezFree(c);
  // Makes a construction fail that needs no camera, which shows that the desktop capturer reports
  // failure with the same kind of record.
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
  // Id 99 matches no planted window, so the start is refused. The same capturer is started again
  // below, so a refused start must leave it usable.
  EXPECT_NE(0, DezWindowCapturerStart(c, &unknown, DezTestFrame, DezTestEvent,
                                      1, 10000000, &sink));
  DezWindow win{0x1234};
  ASSERT_EQ(0, DezWindowCapturerStart(c, &win, DezTestFrame, DezTestEvent, 1,
                                      10000000, &sink));
  ASSERT_TRUE(DezWaitFor(sink.frames, 1));
  EXPECT_EQ(40, sink.width.load());
  DezVirtualWindowEvent(0x1234, DEZ_WINDOW_MINIMIZED);
  // DezWaitFor accepts any value at or above the one given; the exact event is compared further
  // down.
  ASSERT_TRUE(DezWaitFor(sink.last_event, DEZ_WINDOW_MINIMIZED));
  DezVirtualWindowEvent(0x9999, DEZ_WINDOW_CLOSED);  // another window
  // An event that must not arrive cannot be waited for, so the test allows a fixed 20 ms in which
  // a wrongly delivered one would show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(DEZ_WINDOW_MINIMIZED, sink.last_event.load());
  DezDestruct(c);
  // A desktop index past the screens does not start.
  DezCapturer* d = DezDesktopCapturerConstruct();
  // One screen was planted and indexes count from 0, so 1 is the first index out of range.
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
  // Camera B gives only its name, so its width falls back to 640.
  EXPECT_EQ(640, cams[1].width);
  // In turn: a top level that is no object, a cameras value that is no list, a width out of range,
  // a camera without a name, and JSON that breaks off.
  const char* bad[] = {"[]", R"({"cameras": 3})",
                       R"({"cameras": [{"name": "A", "width": 100000}]})",
                       R"({"cameras": [{"id": "x"}]})", "{"};
  for (const char* text : bad) {
    EXPECT_FALSE(DezParseCameraFixture(text, &cams, &error)) << text;
  }
  // A failed parse must leave the output vector alone, so the two cameras of the good fixture are
  // still there after five refusals.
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
  // A negative height is a valid value and keeps its sign; only a height of 0 is refused, as the
  // bad fixtures below show.
  EXPECT_EQ(-48, cams[0].formats[0].height);
  // An explicit fps of 0 is kept as a duration of 0, while the second format, which leaves fps
  // out, gets the default 333333.
  EXPECT_EQ(0, cams[0].formats[0].frame_duration);
  EXPECT_FALSE(cams[0].formats[0].rate_list);
  EXPECT_TRUE(cams[0].formats[1].video_info2 && cams[0].formats[1].interlaced);
  EXPECT_EQ(333333, cams[0].formats[1].frame_duration);
  EXPECT_EQ(1000, cams[0].stalls[0].length_ms);
  // A camera without a formats list still offers three formats.
  EXPECT_EQ(3u, DezCameraFormats(DezVirtualCamera()).size());
  // One wrong value in each: a number where a boolean belongs, an empty subtype, a zero height, an
  // unknown format name and a negative start time.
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
  // Window id 0 is refused, so it can never name a planted window.
  EXPECT_FALSE(DezParseDesktopFixture(R"({"windows": [{"id": 0}]})", &screens,
                                      &windows, &error));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The mutex guards the vector of first bytes, which grows on the capture thread. The frame count
// is atomic so that DezWaitFor can poll it without the lock.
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
  // Raised after the push, so a test that has seen n frames and then takes the lock finds at least
  // n entries.
  ++sink->frames;
}

TEST(DezTest, Y4mCameraLoopsOverItsFileAtItsRate) {
  char path[] = "/tmp/vesk_dez_XXXXXX";
  // mkstemp fills in the XXXXXX and creates the file; its descriptor is closed at once because the
  // file is written through a stream opened by name.
  const int fd = mkstemp(path);
  close(fd);
  {
    // The enclosing block closes the stream, so both frames are on disk before the camera opens
    // the file.
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W4 H2 F50:1 Ip A1:1 C420jpeg\n";
    for (char fill : {'\x10', '\x20'}) {
      // A 4x2 I420 frame takes 12 bytes: 8 of luma and two chroma planes of 2x1.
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
  // A file camera offers just the format of its file; F50:1 is 50 frames a second, thus 20000000
  // ns a frame.
  ASSERT_EQ(1u, caps.size());
  EXPECT_EQ(4, caps[0].width);
  EXPECT_EQ(20000000, caps[0].frame_interval);
  DezY4mSink sink;
  // Another size than the file's is refused.
  EXPECT_NE(0, DezVideoCapturerStart(c, 8, 8, DEZ_FORMAT_I420, 0,
                                     DezTestY4mFrame, &sink));
  // Capturing begins after the refused start, so the lines below belong to the successful one
  // alone.
  testing::internal::CaptureStderr();
  // A width and height of 0 ask for the file's own size.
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
    // The two patterns exclude each other: a start or stop line fails at the word "frame", and a
    // frame line has a number where the second pattern expects "at". The width of 15 leaves room
    // in the buffer for the terminating null.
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
  // At least the start, the three awaited frames and the stop.
  ASSERT_GE(events.size(), 5u) << clock_lines;
  EXPECT_EQ((std::vector<std::string>{"starts", "0", "1", "0"}),
            std::vector<std::string>(events.begin(), events.begin() + 4));
  EXPECT_EQ("stops", events.back());
  // One line for each delivered frame plus one start and one stop. A second stop line from the
  // repeated stop call would break this count.
  EXPECT_EQ(size_t{sink.firsts.size() + 2}, events.size());
  DezDestruct(c);
  DezSetCamerasForTesting(nullptr);
  unlink(path);
}

// A Y4M file of 4x2 frames, each |frames[i]| a header line and the value
// its first byte has (the others count up from it); |tail| follows them.
std::string DezTestY4mFile(const std::vector<std::pair<std::string, int>>& frames,
                           const std::string& tail = "") {
  char path[] = "/tmp/vesk_dez_XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W4 H2 F50:1 Ip A1:1 C420jpeg\n";
  for (const auto& frame : frames) {
    out << frame.first << "\n";
    // The bytes count up so that a shifted or mixed frame shows: a start of 0x40 gives 0x40 to
    // 0x4B.
    for (int i = 0; i < 12; ++i) out << static_cast<char>(frame.second + i);
  }
  out << tail;
  // The returned string is built before the stream is destroyed, and that destructor flushes the
  // file, so the caller finds it complete.
  return path;
}

// The frames a file camera gives: each as a kit image, which the sink takes
// and keeps, lending the capturer back what the test says.
struct DezTakeSink {
  std::mutex mu;
  std::atomic<int> frames{0};
  std::vector<std::vector<uint8_t>> pictures;  // each frame's bytes
  std::vector<DezImage420*> images;            // the image each came in
  std::vector<DezImage420*> kept;              // those the sink still holds
  std::string problem;
};

void DezTestTakeFrame(DezCapturer*, const DezFrame* frame, void* ctx) {
  auto* sink = static_cast<DezTakeSink*>(ctx);
  std::lock_guard<std::mutex> lock(sink->mu);
  const int n = sink->frames;
  DezImage420* image = frame->image ? *frame->image : nullptr;
  // The image has to be the very memory the frame points at, not a copy: its luma plane starts at
  // the frame's buffer.
  if (image == nullptr || !DezImage420Whole(image) || image->y != frame->buffer ||
      image->width != frame->width || image->height != frame->height ||
      frame->data_size != 12) {
    sink->problem = "frame " + std::to_string(n) + " lends no whole image of its picture";
    ++sink->frames;
    return;
  }
  sink->pictures.emplace_back(frame->buffer, frame->buffer + frame->data_size);
  sink->images.push_back(image);
  sink->kept.push_back(image);
  // Stays null for frame 0 and from frame 3 on: the image is taken and nothing given back, so the
  // capturer needs another one for its next frame.
  DezImage420* lent = nullptr;
  if (n == 1) {
    // The first frame's image, cropped: the capturer shows it whole again
    // and writes the next frame into it.
    lent = sink->kept.front();
    sink->kept.erase(sink->kept.begin());
    DezImage420Crop(lent, 0, 0, 2, 2);
  } else if (n == 2) {
    // The sink keeps no pointer to this image, so ownership passes to the capturer with the
    // assignment below.
    lent = DezImage420Construct(6, 2);  // of another size: not used
  }
  *frame->image = lent;
  ++sink->frames;
}

TEST(DezTest, AFileCameraReadsEachFrameIntoAnImageItsReceiverMayTake) {
  // The second frame header carries a parameter after FRAME, which must be accepted. The first
  // bytes lie far enough apart that the 12-byte runs do not overlap.
  const std::string path = DezTestY4mFile({{"FRAME", 0x10}, {"FRAME Ixy", 0x40}, {"FRAME", 0x70}});
  std::vector<DezVirtualCamera> cams(1);
  cams[0].name = "Clip";
  cams[0].id = "clip";
  cams[0].y4m = path;
  DezSetCamerasForTesting(&cams);
  DezCapturer* c = DezVideoCapturerConstruct("Clip", "clip", "");
  DezTakeSink sink;
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, DezVideoCapturerStart(c, 0, 0, DEZ_FORMAT_I420, 20000000, DezTestTakeFrame,
                                     &sink));
  EXPECT_TRUE(DezWaitFor(sink.frames, 5));
  DezVideoCapturerStop(c);
  const std::string lines = testing::internal::GetCapturedStderr();
  // This phrase is part of the message for a bad frame, so its absence shows that the wrap at the
  // end of the file is not treated as a fault.
  EXPECT_EQ(std::string::npos, lines.find("plays from its start")) << lines;
  std::lock_guard<std::mutex> lock(sink.mu);
  EXPECT_EQ("", sink.problem);
  ASSERT_GE(sink.pictures.size(), 5u);
  for (size_t i = 0; i < sink.pictures.size(); ++i) {
    // The file has three frames, so frame 4 is the file's second and starts with 0x40.
    const int first = (std::vector<int>{0x10, 0x40, 0x70})[i % 3];
    for (int b = 0; b < 12; ++b) EXPECT_EQ(first + b, sink.pictures[i][b]) << i << " " << b;
  }
  // The image lent back was written again; every image the sink kept still
  // holds its own frame.
  EXPECT_EQ(sink.images[0], sink.images[2]);
  for (DezImage420* image : sink.kept) {
    size_t i = 0;
    while (sink.images[i] != image) ++i;
    // The search stops at the first use of an image. Image 0 was used for frames 0 and 2 and by
    // now holds frame 2, so its contents are compared with picture 2.
    if (i == 0) i = 2;
    EXPECT_EQ(0, std::memcmp(image->y, sink.pictures[i].data(), 12)) << i;
    DezImage420Destruct(image);
  }
  DezDestruct(c);
  DezSetCamerasForTesting(nullptr);
  unlink(path.c_str());
}

// The lines a file camera said of its file, the clock lines left out.
std::vector<std::string> DezTestFileLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The start, frame and stop lines all contain this phrase, while the messages about the file
    // do not.
    if (line.find("ns monotonic") == std::string::npos) out.push_back(line);
  }
  return out;
}

TEST(DezTest, AFileCamerasBadFramesAreSaidOnceAndTheFilePlaysOnFromItsStart) {
  // The frames and then the tail make up the file. The expected text may stop early, because it is
  // compared only as the beginning of the line.
  struct Case {
    std::vector<std::pair<std::string, int>> frames;
    std::string tail;
    std::string said;  // after the file's path
  };
  // In all four cases frame 0 is whole and frame 1 is bad: a wrong header word, 5 of 12 picture
  // bytes, a header without its newline, and a header of 305 characters, over the limit of 255.
  const Case cases[] = {
      {{{"FRAME", 0x10}, {"FRAMX", 0x20}}, "",
       " has the header line \"FRAMX\", not FRAME's; the file plays from its start again"},
      {{{"FRAME", 0x10}}, "FRAME\nabcde", " is cut short: 5 of its 12 bytes; the file plays"},
      {{{"FRAME", 0x10}}, "FRA", " is cut short in its header line \"FRA\"; the file plays"},
      {{{"FRAME", 0x10}}, "FRAME" + std::string(300, ' ') + "\n",
       " has a header line of more than 255 bytes; the file plays"},
  };
  for (const Case& test : cases) {
    const std::string path = DezTestY4mFile(test.frames, test.tail);
    std::vector<DezVirtualCamera> cams(1);
    cams[0].name = "Bad";
    cams[0].id = "bad";
    cams[0].y4m = path;
    DezSetCamerasForTesting(&cams);
    DezCapturer* c = DezVideoCapturerConstruct("Bad", "bad", "");
    DezY4mSink sink;
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, DezVideoCapturerStart(c, 0, 0, DEZ_FORMAT_I420, 5000000, DezTestY4mFrame,
                                       &sink));
    // Only one frame a round is good, so four frames mean that the bad one was met at least three
    // times.
    EXPECT_TRUE(DezWaitFor(sink.frames, 4));
    DezVideoCapturerStop(c);
    const std::vector<std::string> lines =
        DezTestFileLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(1u, lines.size()) << path;  // each time round, said once
    EXPECT_EQ(0u, lines[0].find("dez: camera \"bad\": frame 1 of " + path + test.said))
        << lines[0];
    std::lock_guard<std::mutex> lock(sink.mu);
    // No part of a bad frame may be delivered, so each picture is frame 0 and starts with 0x10.
    for (int first : sink.firsts) EXPECT_EQ(0x10, first);
    DezDestruct(c);
    unlink(path.c_str());
  }
  // A file without a whole frame gives none, and says so.
  const std::string path = DezTestY4mFile({}, "FRAME\nabc");
  std::vector<DezVirtualCamera> cams(1);
  cams[0].name = "Bad";
  cams[0].id = "bad";
  cams[0].y4m = path;
  DezSetCamerasForTesting(&cams);
  DezCapturer* c = DezVideoCapturerConstruct("Bad", "bad", "");
  DezY4mSink sink;
  testing::internal::CaptureStderr();
  // The start succeeds even though the file has no whole frame; the trouble is reported only
  // through stderr.
  ASSERT_EQ(0, DezVideoCapturerStart(c, 0, 0, DEZ_FORMAT_I420, 5000000, DezTestY4mFrame, &sink));
  // No frame will come to be waited for, so the test sleeps for ten frame intervals.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DezVideoCapturerStop(c);
  const std::vector<std::string> lines = DezTestFileLines(testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, sink.frames.load());
  // The bad frame is reported first, then that the camera gives up. Without giving up it would go
  // round a file with nothing to deliver.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("dez: camera \"bad\": frame 0 of " + path +
                " is cut short: 3 of its 12 bytes; the file plays from its start again",
            lines[0]);
  EXPECT_EQ("dez: camera \"bad\": " + path + " gives no frame; the camera shows nothing more",
            lines[1]);
  DezDestruct(c);
  DezSetCamerasForTesting(nullptr);
  unlink(path.c_str());
}

TEST(DezTest, APatternCameraMakesEachFrameInAnImageItsReceiverMayTake) {
  std::vector<DezVirtualCamera> cams(1);
  cams[0].name = "Cam";
  cams[0].id = "cam-1";
  cams[0].width = 6;
  cams[0].height = 4;
  DezSetCamerasForTesting(&cams);
  DezCapturer* c = DezVideoCapturerConstruct("Cam", "cam-1", "");
  struct Sink {
    std::mutex mu;
    std::atomic<int> frames{0};
    std::string problem;
    DezImage420* kept = nullptr;
  } sink;
  // The lambda captures nothing and finds its sink through the context pointer, like the other
  // callbacks.
  DezFrameCallback take = [](DezCapturer*, const DezFrame* frame, void* ctx) {
    auto* sink = static_cast<Sink*>(ctx);
    std::lock_guard<std::mutex> lock(sink->mu);
    const int n = sink->frames++;
    DezImage420* image = frame->image ? *frame->image : nullptr;
    // A 6x4 I420 picture has 24 luma bytes and two chroma planes of 3x2, together 36.
    if (image == nullptr || !DezImage420Whole(image) || image->y != frame->buffer ||
        image->width != 6 || image->height != 4 || frame->data_size != 36) {
      sink->problem = "no image";
      return;
    }
    for (int r = 0; r < 4; ++r) {
      for (int x = 0; x < 6; ++x) {
        // The pattern rises by one a column and a row and by four a frame, modulo 256: column 2 of
        // row 1 in frame 3 is 2 + 1 + 12 = 15.
        if (image->y[r * 6 + x] != static_cast<uint8_t>(x + r + 4 * n)) sink->problem = "luma";
      }
    }
    // Twelve bytes from the start of u cover its 6 bytes and the 6 of v, which relies on the
    // planes lying end to end.
    for (int i = 0; i < 12; ++i) {
      if (image->u[i] != 128) sink->problem = "chroma";
    }
    // Frame 0 is taken against null; from then on each frame hands back the image of the one
    // before, so the capturer must refill an image it gets back.
    std::swap(*frame->image, sink->kept);
  };
  ASSERT_EQ(0, DezVideoCapturerStart(c, 6, 4, DEZ_FORMAT_I420, 5000000, take, &sink));
  EXPECT_TRUE(DezWaitFor(sink.frames, 3));
  DezVideoCapturerStop(c);
  EXPECT_EQ("", sink.problem);
  // The last image taken was never handed back, so the test owns it.
  DezImage420Destruct(sink.kept);
  DezDestruct(c);
  DezSetCamerasForTesting(nullptr);
}

TEST(DezTest, Y4mHeadersAreChecked) {
  int w = 0, h = 0, fps = 0;
  // 30000:1001 is about 29.97 and must come out as 30, so the rate is rounded and not cut off.
  ASSERT_TRUE(DezParseY4mHeader("YUV4MPEG2 W640 H480 F30000:1001", &w, &h, &fps));
  EXPECT_EQ(640, w);
  EXPECT_EQ(30, fps);
  // In turn: a wrong magic word, no height, an unsupported chroma layout, a width out of range, a
  // rate of zero, a number with trailing text, and a rate without its denominator.
  const char* bad[] = {"YUV4MPEG W4 H2", "YUV4MPEG2 W4", "YUV4MPEG2 W4 H2 C422",
                       "YUV4MPEG2 W99999 H2", "YUV4MPEG2 W4 H2 F0:1",
                       "YUV4MPEG2 W4x H2", "YUV4MPEG2 W4 H2 F30"};
  for (const char* line : bad) {
    EXPECT_FALSE(DezParseY4mHeader(line, &w, &h, &fps)) << line;
  }
}

}  // namespace
}  // namespace platform
