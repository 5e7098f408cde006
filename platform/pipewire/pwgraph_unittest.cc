/*
 * Runs the graph client and its captures against a daemon private to the test, with camera sources
 * that send numbered test pictures. The usual path is to start a source on the daemon's socket,
 * poll the graph until the camera is listed, open a capture by name and format, and pull frames
 * with Next. Pictures are then checked by reading the frame number out of the image and drawing
 * the same picture again. Rounds that reuse a camera name release the capture, then the source,
 * and wait for the name to leave the list. The last test needs no daemon: it points the client at
 * a missing socket and at one that hangs up.
 */
#include "platform/pipewire/pwgraph.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "platform/pipewire/pwcamerasource.h"
#include "platform/pipewire/pwtestdaemon_testutil.h"
#include "platform/testing/missing.h"

namespace platform {
namespace {

using PwGraphClock = std::chrono::steady_clock;

// The rate is fps over 1. The same value serves as what a source offers, what Capture is asked for
// and what the list is compared with, so the three agree by construction.
PwVideoFormat PwGraphTestFormat(PwPixels pixels, int width = 640, int height = 480, int fps = 30) {
  PwVideoFormat f;
  f.pixels = pixels;
  f.width = width;
  f.height = height;
  f.rate_num = fps;
  f.rate_den = 1;
  return f;
}

PwCameraSource::Options PwGraphTestSource(const std::string& name, const std::string& description,
                                      std::vector<PwVideoFormat> formats,
                                      PwCameraSource::Fault fault = PwCameraSource::Fault::kNone) {
  PwCameraSource::Options o;
  o.name = name;
  o.description = description;
  o.formats = std::move(formats);
  o.fault = fault;
  return o;
}

// Whether |fd| becomes readable within |ms|; drains it.
bool PwGraphTestReadable(int fd, int ms) {
  // With |ms| at 0 this does not wait, so callers also use it just to clear an event left from an
  // earlier step. A timeout (0) and an error (-1) from poll both count as not readable.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  uint64_t count;
  return read(fd, &count, sizeof(count)) == sizeof(count);
}

// The camera list once it holds (or, |present| false, no longer holds) a
// camera named |name|, polled for at most 5 s.
std::vector<PwCameraNode> PwGraphTestCameras(PwGraph* graph, const std::string& name, bool present) {
  std::vector<PwCameraNode> cameras;
  // 100 rounds with a 50 ms sleep give the 5 s, and time spent inside Cameras comes on top.
  // Running out is not reported: the last list is returned as it is, so a caller that depends on
  // the camera has to look for it.
  for (int i = 0; i < 100; ++i) {
    cameras = graph->Cameras();
    bool found = false;
    for (const PwCameraNode& c : cameras) found |= c.name == name;
    if (found == present) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cameras;
}

// The result points into |cameras|, so the list must outlive it. A caller that passes a temporary
// list may only compare the result with null.
const PwCameraNode* PwGraphTestFind(const std::vector<PwCameraNode>& cameras, const std::string& name) {
  for (const PwCameraNode& c : cameras) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Compares the first |pixels| bytes, which in an I420 buffer with |pixels| set to width times
// height is the luma plane alone. An error of one level everywhere gives mse 1 and about 48.1 dB.
double PwGraphTestPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t pixels) {
  double sum = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(pixels);
  // Equal planes have mse 0, which would divide by zero, so they get the fixed value 99.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The frame number the blocks of an I420 test picture carry.
int PwGraphTestNumber(const std::vector<uint8_t>& i420, int width) {
  int n = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // Reads row 240 at the middle of 16 blocks, each 16 pixels wide, from x = 192: the samples lie
    // at x = 200, 216 and so on to 440. The picture must therefore be wider than 440 and higher
    // than 240. The leftmost block is the highest bit, so bright blocks at x = 408 and 440 alone
    // give binary 101, which is 5.
    const uint8_t v = i420[static_cast<size_t>(240) * width + 192 + bit * 16 + 8];
    n = (n << 1) | (v > 128 ? 1 : 0);
  }
  return n;
}

// GoogleTest builds a new fixture object for each test, so a daemon stopped in one test does not
// affect the next. The member also outlives the locals of the test body, so graphs, captures and
// sources are gone before the daemon is.
class PwGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!daemon_.Start(&why)) VESK_TEST_MISSING() << why;
  }
  PwTestDaemon daemon_;
};

// The source is up before the graph connects, so this covers a camera found at connection time,
// not one that arrives later.
TEST_F(PwGraphTest, ListsASourceByItsDescriptionWithItsFormatAndItsRate) {
  auto source = std::make_unique<PwCameraSource>(
      daemon_.Socket(), PwGraphTestSource("cam", "Test Camera", {PwGraphTestFormat(PwPixels::kYUY2)}));
  std::string start_why;
  ASSERT_TRUE(source->Start(&start_why)) << start_why;
  PwGraph graph(daemon_.Socket());
  ASSERT_TRUE(graph.Connected()) << graph.Problem();
  const std::vector<PwCameraNode> cameras = PwGraphTestCameras(&graph, "cam", true);
  const PwCameraNode* cam = PwGraphTestFind(cameras, "cam");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->description, "Test Camera");
  ASSERT_EQ(cam->formats.size(), 1u);
  EXPECT_EQ(cam->formats[0], PwGraphTestFormat(PwPixels::kYUY2));

  // Its frames at its rate, each of the agreed size, their capture times
  // rising: every frame the source made in two seconds reaches the
  // capture, taken or (when the taker was late) passed over for a newer.
  // What the source makes is its own timer's on a loaded machine, about 60.
  std::string why;
  std::unique_ptr<PwCapture> capture = graph.Capture("cam", PwGraphTestFormat(PwPixels::kYUY2), &why);
  ASSERT_NE(capture, nullptr) << why;
  PwFrame frame;
  // The first frame is taken before the clock starts, so the time to agree on a format stays out
  // of the count. The 10 s exceed the five seconds after which a capture without frames is lost,
  // so such a failure shows up with its reason, not as a timeout.
  ASSERT_EQ(capture->Next(&frame, 10000), PwCapture::Wait::kFrame) << capture->LostReason();
  const auto start = PwGraphClock::now();
  // Both counters run from the start of their objects, so only the differences from here describe
  // the two seconds.
  const uint64_t sent_before = source->Sent(), skipped_before = capture->Skipped();
  int frames = 0;
  int64_t last = frame.capture_ns;
  while (PwGraphClock::now() - start < std::chrono::seconds(2)) {
    if (capture->Next(&frame, 500) != PwCapture::Wait::kFrame) continue;
    ++frames;
    // YUY2 holds two bytes per pixel, so 640 by 480 makes 614400 bytes.
    EXPECT_EQ(frame.bytes.size(), 640u * 480 * 2);
    EXPECT_GT(frame.capture_ns, last);
    last = frame.capture_ns;
  }
  const int64_t sent = static_cast<int64_t>(source->Sent() - sent_before);
  // With 60 sent, 57 taken and 3 skipped this is 60, equal to what was sent. A slow taker only
  // moves frames from one term to the other.
  const int64_t carried = frames + static_cast<int64_t>(capture->Skipped() - skipped_before);
  printf("%lld frames sent in 2 s, %d taken, %lld passed over\n", static_cast<long long>(sent),
         frames, static_cast<long long>(carried - frames));
  // Without a floor, a source that sent nothing would pass the comparison below with 0 against 0.
  EXPECT_GE(sent, 20);
  // A frame or two on its way at either end of the span.
  EXPECT_NEAR(carried, sent, 3);
  capture.reset();
}

// Each form our source can send reaches I420 with the source's picture and
// frame numbers; the lossless forms exactly in the luma.
TEST_F(PwGraphTest, EachFormArrivesAsTheSourcesPicture) {
  // The floors are in dB. BGRx and RGB pass through a colour conversion and MJPG is lossy, so they
  // are allowed more error: 40 dB is about 2.55 levels rms and 38 dB about 3.2.
  const struct {
    PwPixels pixels;
    double psnr;
  } cases[] = {{PwPixels::kYUY2, 99}, {PwPixels::kNV12, 99}, {PwPixels::kI420, 99},
               {PwPixels::kBGRx, 40}, {PwPixels::kRGB, 40},  {PwPixels::kMJPG, 38}};
  PwGraph graph(daemon_.Socket());
  for (const auto& c : cases) {
    SCOPED_TRACE(PwPixelsName(c.pixels));
    const PwVideoFormat format = PwGraphTestFormat(c.pixels);
    auto source = std::make_unique<PwCameraSource>(
        daemon_.Socket(), PwGraphTestSource("form_camera", "Form Camera", {format}));
    std::string why;
    ASSERT_TRUE(source->Start(&why)) << why;
    ASSERT_NE(PwGraphTestFind(PwGraphTestCameras(&graph, "form_camera", true), "form_camera"), nullptr);
    std::unique_ptr<PwCapture> capture = graph.Capture("form_camera", format, &why);
    ASSERT_NE(capture, nullptr) << why;
    PwFrameConverter converter;
    std::vector<uint8_t> i420, want;
    // Frame numbers may start at 0, so -1 lets the first one pass the rising check.
    int last = -1;
    for (int i = 0; i < 10; ++i) {
      PwFrame frame;
      ASSERT_EQ(capture->Next(&frame, 10000), PwCapture::Wait::kFrame) << capture->LostReason();
      ASSERT_TRUE(converter.ToI420(frame.format, frame.bytes.data(), frame.bytes.size(), &i420,
                                   &why))
          << why;
      const int number = PwGraphTestNumber(i420, 640);
      EXPECT_GT(number, last);
      last = number;
      // The wanted picture is drawn from the number read out of the frame itself, so frames passed
      // over between two calls of Next do no harm. Only their order is checked.
      PwTestPicture(640, 480, static_cast<uint32_t>(number), &want);
      EXPECT_GE(PwGraphTestPsnr(i420, want, 640 * 480), c.psnr) << "frame " << number;
    }
    EXPECT_EQ(capture->Refused(), 0u);
    capture.reset();
    source.reset();
    // The next round publishes the same name with another format. Waiting for the old node to go
    // keeps the next lookup from finding it.
    PwGraphTestCameras(&graph, "form_camera", false);
  }
}

TEST_F(PwGraphTest, CamerasComingAndGoingShowInTheListAndTheChangeDescriptor) {
  PwGraph graph(daemon_.Socket());
  ASSERT_TRUE(graph.Cameras().empty());
  // Clears the event of the connection itself, so that the wait below can only be met by something
  // that happens later.
  PwGraphTestReadable(graph.ChangeFd(), 0);
  auto source = std::make_unique<PwCameraSource>(
      daemon_.Socket(), PwGraphTestSource("second", "Second Camera",
                                      {PwGraphTestFormat(PwPixels::kYUY2), PwGraphTestFormat(PwPixels::kMJPG, 1280, 720)}));
  std::string why;
  ASSERT_TRUE(source->Start(&why)) << why;
  EXPECT_TRUE(PwGraphTestReadable(graph.ChangeFd(), 5000));
  const std::vector<PwCameraNode> cameras = PwGraphTestCameras(&graph, "second", true);
  const PwCameraNode* second = PwGraphTestFind(cameras, "second");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->description, "Second Camera");
  EXPECT_EQ(second->formats, (std::vector<PwVideoFormat>{PwGraphTestFormat(PwPixels::kYUY2),
                                                         PwGraphTestFormat(PwPixels::kMJPG, 1280, 720)}));
  // Takes up an event that the arrival may still have pending, so the wait after the source is
  // destroyed is for its removal.
  PwGraphTestReadable(graph.ChangeFd(), 200);
  source.reset();
  EXPECT_TRUE(PwGraphTestReadable(graph.ChangeFd(), 5000));
  EXPECT_EQ(PwGraphTestFind(PwGraphTestCameras(&graph, "second", false), "second"), nullptr);
}

TEST_F(PwGraphTest, ANodeRemovedDuringCaptureEndsItAsLost) {
  PwGraph graph(daemon_.Socket());
  auto source = std::make_unique<PwCameraSource>(
      daemon_.Socket(), PwGraphTestSource("going", "Going Camera", {PwGraphTestFormat(PwPixels::kYUY2)}));
  std::string why;
  ASSERT_TRUE(source->Start(&why)) << why;
  PwGraphTestCameras(&graph, "going", true);
  std::unique_ptr<PwCapture> capture = graph.Capture("going", PwGraphTestFormat(PwPixels::kYUY2), &why);
  ASSERT_NE(capture, nullptr) << why;
  PwFrame frame;
  ASSERT_EQ(capture->Next(&frame, 10000), PwCapture::Wait::kFrame);
  source.reset();
  const auto start = PwGraphClock::now();
  PwCapture::Wait got;
  // A frame that arrived before the removal may still be handed out, so frames are taken until
  // Next says something else. A timeout ends the loop too and then fails the check for kLost.
  while ((got = capture->Next(&frame, 3000)) == PwCapture::Wait::kFrame) {
  }
  EXPECT_EQ(got, PwCapture::Wait::kLost);
  EXPECT_LT(PwGraphClock::now() - start, std::chrono::seconds(3));
  // The reason has to name the removal, which tells this end apart from a lost daemon or a failed
  // stream.
  EXPECT_NE(capture->LostReason().find("removed"), std::string::npos) << capture->LostReason();
  // A capture of a camera no longer there is refused.
  EXPECT_EQ(graph.Capture("going", PwGraphTestFormat(PwPixels::kYUY2), &why), nullptr);
  EXPECT_NE(why.find("no camera named"), std::string::npos) << why;
}

TEST_F(PwGraphTest, ADaemonThatGoesAwayEndsCapturesAndComesBackWithItsCameras) {
  PwGraph graph(daemon_.Socket());
  auto source = std::make_unique<PwCameraSource>(
      daemon_.Socket(), PwGraphTestSource("stays", "Staying Camera", {PwGraphTestFormat(PwPixels::kYUY2)}));
  std::string why;
  ASSERT_TRUE(source->Start(&why)) << why;
  PwGraphTestCameras(&graph, "stays", true);
  std::unique_ptr<PwCapture> capture = graph.Capture("stays", PwGraphTestFormat(PwPixels::kYUY2), &why);
  ASSERT_NE(capture, nullptr) << why;
  PwFrame frame;
  ASSERT_EQ(capture->Next(&frame, 10000), PwCapture::Wait::kFrame);
  // The event of the camera's arrival must be gone, or the later check would pass without the
  // daemon's end being signalled.
  PwGraphTestReadable(graph.ChangeFd(), 0);
  daemon_.StopDaemon();
  PwCapture::Wait got;
  while ((got = capture->Next(&frame, 3000)) == PwCapture::Wait::kFrame) {
  }
  EXPECT_EQ(got, PwCapture::Wait::kLost);
  EXPECT_TRUE(PwGraphTestReadable(graph.ChangeFd(), 3000));
  EXPECT_FALSE(graph.Connected());
  EXPECT_NE(graph.Problem().find("ended the connection"), std::string::npos) << graph.Problem();
  EXPECT_TRUE(graph.Cameras().empty());
  EXPECT_EQ(graph.Capture("stays", PwGraphTestFormat(PwPixels::kYUY2), &why), nullptr);
  capture.reset();
  source.reset();

  // The client tries again by itself.
  ASSERT_TRUE(daemon_.StartDaemon(&why)) << why;
  source = std::make_unique<PwCameraSource>(
      daemon_.Socket(), PwGraphTestSource("back", "Back Camera", {PwGraphTestFormat(PwPixels::kYUY2)}));
  ASSERT_TRUE(source->Start(&why)) << why;
  const auto start = PwGraphClock::now();
  // The client retries every two seconds, so 6 s leave room for more than one try.
  while (!graph.Connected() && PwGraphClock::now() - start < std::chrono::seconds(6)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(graph.Connected());
  // The camera has a new name, so finding it shows that the list was filled over the new
  // connection.
  EXPECT_NE(PwGraphTestFind(PwGraphTestCameras(&graph, "back", true), "back"), nullptr);
}

// Bad cameras: each capture says what went wrong, and none waits longer
// than its bound.
TEST_F(PwGraphTest, FaultyCamerasGiveAReasonAndNoFrame) {
  const struct {
    const char* what;
    PwCameraSource::Fault fault;
    PwPixels pixels;
    bool lost;
  } cases[] = {
      {"a format offered, then refused", PwCameraSource::Fault::kRefuseFormat, PwPixels::kYUY2,
       true},
      {"frames shorter than agreed", PwCameraSource::Fault::kShortFrames, PwPixels::kYUY2, false},
      {"MJPG frames cut short", PwCameraSource::Fault::kTruncatedJpeg, PwPixels::kMJPG, false},
      {"MJPG frames of another size", PwCameraSource::Fault::kOtherSizeJpeg, PwPixels::kMJPG,
       false},
  };
  PwGraph graph(daemon_.Socket());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PwVideoFormat format = PwGraphTestFormat(c.pixels, 320, 240);
    auto source = std::make_unique<PwCameraSource>(
        daemon_.Socket(), PwGraphTestSource("faulty", "Faulty Camera", {format}, c.fault));
    std::string why;
    ASSERT_TRUE(source->Start(&why)) << why;
    PwGraphTestCameras(&graph, "faulty", true);
    std::unique_ptr<PwCapture> capture = graph.Capture("faulty", format, &why);
    ASSERT_NE(capture, nullptr) << why;
    PwFrameConverter converter;
    std::vector<uint8_t> i420;
    int converted = 0, refused = 0;
    const auto start = PwGraphClock::now();
    PwCapture::Wait got = PwCapture::Wait::kTimeout;
    // The refused format sends no frame and is lost only after up to five seconds, hence 8 s. The
    // others run 2 s, about 60 frames at 30 fps, well over the 20 asked for below.
    while (PwGraphClock::now() - start < std::chrono::seconds(c.lost ? 8 : 2)) {
      PwFrame frame;
      got = capture->Next(&frame, 500);
      if (got == PwCapture::Wait::kLost) break;
      if (got != PwCapture::Wait::kFrame) continue;
      if (converter.ToI420(frame.format, frame.bytes.data(), frame.bytes.size(), &i420, &why)) {
        ++converted;
      } else {
        ++refused;
      }
    }
    EXPECT_EQ(converted, 0);
    if (c.lost) {
      EXPECT_EQ(got, PwCapture::Wait::kLost);
      EXPECT_FALSE(capture->LostReason().empty());
    } else {
      EXPECT_FALSE(capture->Lost()) << capture->LostReason();
      // Refused on the way in (short raw frames) or when decoded (MJPG).
      EXPECT_GT(static_cast<int>(capture->Refused()) + refused, 20);
    }
    capture.reset();
    source.reset();
    PwGraphTestCameras(&graph, "faulty", false);
  }
}

TEST(PwGraphNoDaemonTest, ADaemonThatIsMissingOrRefusesGivesNoCameraAndAReason) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char pattern[] = "/tmp/vesk-pw-refuse-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // A socket that takes the connection and closes it at once.
  const std::string path = dir + "/pipewire-0";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and one byte is held back, so the path stays terminated.
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  std::thread closer([listener] {
    pollfd p{listener, POLLIN, 0};
    // Serves up to two connections, the first and one retry, and gives up when none comes within 5
    // s.
    for (int i = 0; i < 2 && poll(&p, 1, 5000) == 1; ++i) close(accept(listener, nullptr, nullptr));
  });
  const struct {
    std::string socket;
    const char* problem;
  } cases[] = {{dir + "/none", "no daemon answers"}, {path, "ended the connection"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.socket);
    const auto start = PwGraphClock::now();
    PwGraph graph(c.socket);
    EXPECT_TRUE(graph.Cameras().empty());
    // A daemon that hangs up may look connected for a moment, so up to 2 s are allowed for the
    // client to notice.
    for (int i = 0; i < 40 && graph.Connected(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(graph.Connected());
    EXPECT_NE(graph.Problem().find(c.problem), std::string::npos) << graph.Problem();
    std::string why;
    EXPECT_EQ(graph.Capture("any", PwGraphTestFormat(PwPixels::kYUY2), &why), nullptr);
    EXPECT_LT(PwGraphClock::now() - start, std::chrono::seconds(3));
  }
  // Shutting the listener down wakes a poll still waiting in the thread, whose accept then fails,
  // so the join need not sit out the 5 s. The descriptor is closed only after the join, as the
  // thread uses it until then.
  shutdown(listener, SHUT_RDWR);
  closer.join();
  close(listener);
  // Binding created this socket file, and rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace platform
