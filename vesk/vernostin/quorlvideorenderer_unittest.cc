#include "vesk/vernostin/quorlvideorenderer.h"

#include <stdlib.h>
#include <sys/socket.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "vesk/base/crc32.h"
#include "vesk/base/logcapture_testutil.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/i420testframe_testutil.h"
#include "vesk/vernostin/rendererfactory.h"
#include "vesk/vernostin/scratchhome_testutil.h"
#include "vesk/vernostin/texturesink_testutil.h"

namespace ostin {
namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// CRC-32 of the ARGB picture that |frame| converts to.
uint32_t ArgbCrc(const phone::VideoFrame& frame) {
  std::vector<uint8_t> argb(frame.GetWidth() * frame.GetHeight() * 4);
  frame.ConvertToRgbBuffer(pixan::FOURCC_ARGB, argb.data(), argb.size(),
                           int(frame.GetWidth() * 4));
  return vesk_base::UpdateCrc32(0, argb.data(), argb.size());
}

class QuorlVideoRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    home_ = scratch_.home();
  }
  void TearDown() override {
    sink_.Stop();
  }
  // Drives the renderer until it is ready or failed (each call is one frame).
  void Negotiate(QuorlVideoRenderer* r) {
    for (int i = 0; i < 200 && r->state() < QuorlVideoRenderer::STATE_READY; ++i) {
      r->RenderFrame(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  testing_util::ScratchHome scratch_;
  std::string home_;
  TextureSinkProcess sink_;
};

TEST_F(QuorlVideoRendererTest, VersionsChooseTheUpdateForm) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  struct Case {
    const char* version;
    bool a, b, c;
    const char* bytes;
    const char* id;
  } cases[] = {
      {"0.1.40.9", false, false, false, "24", "3"},
      {"0.1.43.5", true, true, false, "40", "6"},
      {"0.1.44.0", true, true, true, "56", "10"},
      {"0.1.44", false, false, false, "24", "3"},
  };
  int texture = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    QuorlVideoRenderer r(-1, "lumet-test", texture++, 640, 480, 4, c.version);
    EXPECT_EQ(c.a, r.flag_a());
    EXPECT_EQ(c.b, r.flag_b());
    EXPECT_EQ(c.c, r.flag_c());
    ASSERT_TRUE(r.Initialize());
    EXPECT_EQ("hello", sink_.WaitFor("hello"));
    if (c.b) {
      // The last case's "closed" may come first.
      EXPECT_EQ("maxfps 30", sink_.WaitFor("maxfps"));
    }
    Negotiate(&r);
    ASSERT_EQ(QuorlVideoRenderer::STATE_READY, r.state());
    EXPECT_EQ(1245184u, r.buffer_size());
    EXPECT_EQ(4980736u, r.total_size());
    EXPECT_EQ(0u, sink_.WaitFor("register").find("register"));
    I420TestFrame frame(640, 480);
    frame.Paint(1);
    EXPECT_TRUE(r.RenderFrame(&frame));
    auto f = Fields(sink_.WaitFor("update"));
    ASSERT_EQ(10u, f.size());
    EXPECT_EQ(c.bytes, f[1]);
    EXPECT_EQ(c.id, f[2]);
    if (c.a) {
      EXPECT_EQ(std::to_string(ArgbCrc(frame)), f[8]);
    }
  }
}

TEST_F(QuorlVideoRendererTest, FramesAreFittedAndBecomeReady) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 640, 480, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  ASSERT_EQ(QuorlVideoRenderer::STATE_READY, r.state());
  EXPECT_FALSE(r.IsReady());
  I420TestFrame big(1280, 720);
  big.Paint(3);
  ASSERT_TRUE(r.RenderFrame(&big));
  auto f = Fields(sink_.WaitFor("update"));
  ASSERT_EQ(10u, f.size());
  EXPECT_EQ("640", f[4]);
  EXPECT_EQ("360", f[5]);
  EXPECT_EQ("2560", f[7]);
  std::unique_ptr<phone::VideoFrame> scaled(big.Stretch(640, 360, true, false));
  EXPECT_EQ(std::to_string(ArgbCrc(*scaled)), f[8]);
  EXPECT_EQ(640, r.frame_width());
  EXPECT_EQ(360, r.frame_height());
  // The reply comes in at the next frame; a smaller frame is stretched to
  // the fixed size.
  I420TestFrame small(320, 240);
  small.Paint(4);
  for (int i = 0; i < 100 && !r.IsReady(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(r.RenderFrame(&small));
  }
  EXPECT_TRUE(r.IsReady());
  f = Fields(sink_.WaitFor("update"));
  ASSERT_EQ(10u, f.size());
  EXPECT_EQ("640", f[4]);
  EXPECT_EQ("360", f[5]);
}

// A stream whose frames change size (a share of a window, then of the
// desktop) is shown at each new size it announces, fitted to the texture;
// the same picture at a lower resolution stays at the size shown.
TEST_F(QuorlVideoRendererTest, ANewStreamSizeIsShownAsItIs) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 1280, 720, 4, "0.1.44.0");
  // Before any frame the first frame fixes the size.
  EXPECT_TRUE(r.SetSize(320, 240, 0));
  EXPECT_EQ(0, r.frame_width());
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  const struct {
    int width, height;        // the stream's frames
    int shown_w, shown_h;     // as the texture shows them
  } cases[] = {{640, 400, 640, 400},   {320, 240, 320, 240}, {1280, 720, 1280, 720},
               {2560, 1440, 1280, 720}, {640, 400, 640, 400}, {320, 200, 640, 400},
               {512, 320, 640, 400},    {640, 400, 640, 400}, {800, 500, 800, 500}};
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    if (!first) EXPECT_TRUE(r.SetSize(c.width, c.height, 0));
    EXPECT_EQ(first ? 0 : c.shown_w, r.frame_width());
    first = false;
    I420TestFrame frame(c.width, c.height);
    frame.Paint(2);
    for (int i = 0; i < 50 && !r.RenderFrame(&frame); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto f = Fields(sink_.WaitFor("update"));
    ASSERT_EQ(10u, f.size());
    EXPECT_EQ(std::to_string(c.shown_w), f[4]);
    EXPECT_EQ(std::to_string(c.shown_h), f[5]);
    EXPECT_EQ(c.shown_w, r.frame_width());
    EXPECT_EQ(c.shown_h, r.frame_height());
  }
  // A frame that comes without its size announced is fitted to the last
  // size, as before.
  I420TestFrame other(320, 240);
  for (int i = 0; i < 50 && !r.RenderFrame(&other); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto f = Fields(sink_.WaitFor("update"));
  ASSERT_EQ(10u, f.size());
  EXPECT_EQ("800", f[4]);
  EXPECT_EQ("500", f[5]);
}

TEST_F(QuorlVideoRendererTest, OddFramesHalveUntilTheyFit) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 640, 480, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  I420TestFrame frame(1300, 720);
  ASSERT_TRUE(r.RenderFrame(&frame));
  EXPECT_EQ(325, r.frame_width());
  EXPECT_EQ(180, r.frame_height());
}

TEST_F(QuorlVideoRendererTest, UnansweredUpdatesUseUpTheRing) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--reply", "none"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 64, 64, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  I420TestFrame frame(64, 64);
  std::vector<std::string> offsets;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(r.RenderFrame(&frame));
    offsets.push_back(Fields(sink_.WaitFor("update"))[6]);
  }
  EXPECT_EQ((std::vector<std::string>{"0", "65536", "131072", "196608"}), offsets);
  EXPECT_FALSE(r.RenderFrame(&frame));  // "No buffer. Drop the frame."
  EXPECT_EQ(4, r.in_flight());
}

TEST_F(QuorlVideoRendererTest, ZeroRepliesNeverMakeItReady) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--reply", "zero"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 64, 64, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  I420TestFrame frame(64, 64);
  for (int i = 0; i < 6; ++i) {
    r.RenderFrame(&frame);
    sink_.WaitFor("update");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(r.IsReady());
  EXPECT_LT(r.in_flight(), 4);
}

TEST_F(QuorlVideoRendererTest, TheReceiverSavesTheFrameAsPng) {
  const std::string dir = home_ + "/png";
  ASSERT_EQ(0, system(("mkdir -p '" + dir + "'").c_str()));
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--png-dir", dir, "--png-frames", "1"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 96, 64, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  I420TestFrame frame(96, 64);
  frame.Paint(5);
  ASSERT_TRUE(r.RenderFrame(&frame));
  ASSERT_FALSE(sink_.WaitFor("update").empty());
  // The source pattern as RGB bytes.
  std::vector<uint8_t> argb(96 * 64 * 4);
  frame.ConvertToRgbBuffer(pixan::FOURCC_ARGB, argb.data(), argb.size(), 96 * 4);
  std::string rgb;
  for (size_t i = 0; i < argb.size(); i += 4) {
    rgb.push_back(char(argb[i + 2]));
    rgb.push_back(char(argb[i + 1]));
    rgb.push_back(char(argb[i]));
  }
  FILE* raw = fopen((dir + "/expected.rgb").c_str(), "wb");
  ASSERT_NE(nullptr, raw);
  fwrite(rgb.data(), 1, rgb.size(), raw);
  fclose(raw);
  const char* source = getenv("VESK_SOURCE_DIR");
  std::string script = std::string(source ? source : ".") + "/demo/common/pngcheck.py";
  EXPECT_EQ(0, system(("/usr/bin/python3 '" + script + "' '" + dir + "/frame0.png' '" + dir +
                       "/expected.rgb' 96 64")
                          .c_str()));
}

TEST_F(QuorlVideoRendererTest, TwentyEightCharacterAddressesAreReached) {
  const std::string name(28, 'n');
  ASSERT_TRUE(sink_.Start({"--name", name}));
  QuorlVideoRenderer r(-1, name, 7, 64, 64, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  EXPECT_EQ("hello", sink_.WaitFor("hello"));
  Negotiate(&r);
  EXPECT_EQ(QuorlVideoRenderer::STATE_READY, r.state());
}

TEST_F(QuorlVideoRendererTest, ABusyPluginLeavesHelloPending) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--busy-ms", "300"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 64, 64, 4, "0.1.44.0");
  EXPECT_TRUE(r.Initialize());
  EXPECT_EQ(QuorlVideoRenderer::STATE_PAIR_MADE, r.state());
  I420TestFrame frame(64, 64);
  EXPECT_FALSE(r.RenderFrame(&frame));  // "Still initializing"
  EXPECT_EQ(QuorlVideoRenderer::STATE_PAIR_MADE, r.state());
  EXPECT_EQ("ready", sink_.WaitFor("ready"));
  Negotiate(&r);
  EXPECT_EQ(QuorlVideoRenderer::STATE_READY, r.state());
}

TEST_F(QuorlVideoRendererTest, SetUpFailures) {
  // No plugin serves the name.
  QuorlVideoRenderer absent(-1, "nobody-here", 7, 64, 64, 4, "0.1.44.0");
  EXPECT_FALSE(absent.Initialize());
  EXPECT_EQ(QuorlVideoRenderer::STATE_FAILED, absent.state());
  // Texture 0, and sizes outside the cap: refused before anything is made.
  QuorlVideoRenderer null_texture(-1, "x", 0, 64, 64, 4, "");
  EXPECT_FALSE(null_texture.Initialize());
  for (auto size : {std::pair{0, 64}, std::pair{64, -1}, std::pair{4097, 64},
                    std::pair{65536, 65536}}) {
    QuorlVideoRenderer r(-1, "x", 7, size.first, size.second, 4, "");
    EXPECT_FALSE(r.Initialize());
    EXPECT_EQ(0u, r.total_size());
  }
}

TEST_F(QuorlVideoRendererTest, SilentPluginFailsTheStepWithoutHanging) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--silent"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 64, 64, 4, "0.1.44.0");
  int64_t start = platform::RealMonotonicMillis();
  EXPECT_FALSE(r.Initialize());
  EXPECT_LT(platform::RealMonotonicMillis() - start, 3000);
  EXPECT_EQ(QuorlVideoRenderer::STATE_FAILED, r.state());
  I420TestFrame frame(64, 64);
  EXPECT_FALSE(r.RenderFrame(&frame));
}

TEST_F(QuorlVideoRendererTest, PluginLeavingFailsTheRenderer) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--reply", "none"}));
  QuorlVideoRenderer r(-1, "lumet-test", 7, 64, 64, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  I420TestFrame frame(64, 64);
  ASSERT_TRUE(r.RenderFrame(&frame));
  sink_.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The reply that was awaited can never come: the renderer fails instead
  // of keeping the buffer forever.
  EXPECT_FALSE(r.RenderFrame(&frame));
  EXPECT_EQ(QuorlVideoRenderer::STATE_FAILED, r.state());
}

TEST_F(QuorlVideoRendererTest, FactoryCachesByAddressAndTexture) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  QuorlRendererFactory factory;
  EXPECT_GE(factory.listening_pipe(), 0);
  RendererAddress key{"lumet-test", 7, 64, 64};
  QuorlVideoRenderer* first = factory.GetRenderer(key, "0.1.44.0");
  ASSERT_NE(nullptr, first);
  RendererAddress resized{"lumet-test", 7, 128, 128};
  EXPECT_EQ(first, factory.GetRenderer(resized, "0.1.40.9"));
  EXPECT_TRUE(first->flag_c());
  factory.ReleaseRenderer(RendererAddress{"lumet-test", 8, 64, 64});
  EXPECT_EQ(1u, factory.size());
  EXPECT_EQ(nullptr, factory.GetRenderer(RendererAddress{"lumet-test", 0, 64, 64}, ""));
  EXPECT_EQ(1u, factory.size());
  EXPECT_EQ("hello", sink_.ReadLine());
  factory.ReleaseRenderer(key);
  EXPECT_EQ(0u, factory.size());
  EXPECT_EQ("closed", sink_.WaitFor("closed"));
}

// Captures the log lines of a test, the renderer threads' among them.
class LogLines : public vesk_base::testing_util::LogCapture {
 public:
  LogLines() : LogCapture(vesk_base::LS_VERBOSE) {}
  int Count(const std::string& part) const { return static_cast<int>(LogCapture::Count(part)); }
};

// The frame index of every update the sink printed, by its picture's CRC
// (-1 for an unknown picture); |registers| counts "register" lines.
std::vector<int> ShownFrames(TextureSinkProcess* sink, const std::map<std::string, int>& by_crc,
                             int* registers) {
  std::vector<int> shown;
  for (std::string line = sink->ReadLine(500); !line.empty(); line = sink->ReadLine(500)) {
    if (line.rfind("register", 0) == 0) ++*registers;
    if (line.rfind("update", 0) != 0) continue;
    auto it = by_crc.find(Fields(line)[8]);
    shown.push_back(it == by_crc.end() ? -1 : it->second);
  }
  return shown;
}

// A plugin that takes 100 ms over each update, fed 50 fps: frames are
// dropped without a line each, what it shows moves on to the newest frames,
// and the spell gets one line as it starts and one with the count once a
// frame goes through a second after the last drop.
TEST_F(QuorlVideoRendererTest, ASlowPluginIsShownTheNewestFrames) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--read-ms", "100"}));
  LogLines log;
  QuorlVideoRenderer r(-1, "lumet-test", 7, 64, 64, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  ASSERT_EQ(QuorlVideoRenderer::STATE_READY, r.state());
  std::map<std::string, int> by_crc;
  I420TestFrame frame(64, 64);
  auto render = [&](int index) {
    frame.Paint(index);
    by_crc[std::to_string(ArgbCrc(frame))] = index;
    r.RenderFrame(&frame);
  };
  for (int i = 0; i < 60; ++i) {
    render(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(1, log.Count("The plugin is behind on texture 7"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  r.RenderFrame(nullptr);  // takes the replies
  render(99);
  int registers = 0;
  std::vector<int> shown = ShownFrames(&sink_, by_crc, &registers);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(99, shown.back());
  EXPECT_LE(shown.size(), 30u);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]) << i;
  // Near the end of the 50 fps run the plugin shows frames its ring's depth
  // behind, not the backlog of all of them.
  EXPECT_GE(shown[shown.size() - 2], 50);
  EXPECT_EQ(1, registers);
  EXPECT_EQ(1, log.Count("The plugin is behind on texture 7"));
  EXPECT_EQ(1, log.Count("The plugin caught up on texture 7: "));
  EXPECT_EQ(0, log.Count("Failed")) << log.text();
  EXPECT_EQ(0, log.Count("No buffer"));
}

// A plugin that stops reading fills its end of the pipe: sends are not
// waited for, one frame stays pending and is replaced by each newer one;
// the plugin's death then fails the renderer with a bounded number of lines.
TEST_F(QuorlVideoRendererTest, APluginThatStopsReadingHoldsOneFramePending) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test", "--read-ms", "60000"}));
  LogLines log;
  QuorlVideoRenderer r(-1, "lumet-test", 7, 64, 64, 16, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  ASSERT_EQ(QuorlVideoRenderer::STATE_READY, r.state());
  const int tiny = 1;
  ASSERT_EQ(0, setsockopt(r.own_end(), SOL_SOCKET, SO_SNDBUF, &tiny, sizeof(tiny)));
  I420TestFrame frame(64, 64);
  const int64_t start = platform::RealMonotonicMillis();
  for (int i = 0; i < 300; ++i) {
    frame.Paint(i);
    r.RenderFrame(&frame);
  }
  EXPECT_LT(platform::RealMonotonicMillis() - start, 3000);
  EXPECT_EQ(QuorlVideoRenderer::STATE_READY, r.state());
  EXPECT_TRUE(r.frame_pending());
  EXPECT_LT(r.in_flight(), 16);
  EXPECT_EQ(1, log.Count("The plugin is behind on texture 7"));
  EXPECT_EQ(0, log.Count("Failed")) << log.text();
  EXPECT_EQ(0, log.Count("Not waiting to send"));

  const int lines_before = log.Count("Error(") + log.Count("Warning(");
  sink_.Stop();
  for (int i = 0; i < 300; ++i) r.RenderFrame(&frame);
  EXPECT_EQ(QuorlVideoRenderer::STATE_FAILED, r.state());
  EXPECT_LE(log.Count("Error(") + log.Count("Warning(") - lines_before, 3) << log.text();
}

// A plugin that answered everything and then died: the first send finds the
// pipe broken and fails the renderer; the frames after it add no lines.
TEST_F(QuorlVideoRendererTest, APluginThatDiedFailsTheRendererOnce) {
  ASSERT_TRUE(sink_.Start({"--name", "lumet-test"}));
  LogLines log;
  QuorlVideoRenderer r(-1, "lumet-test", 7, 64, 64, 4, "0.1.44.0");
  ASSERT_TRUE(r.Initialize());
  Negotiate(&r);
  I420TestFrame frame(64, 64);
  ASSERT_TRUE(r.RenderFrame(&frame));
  ASSERT_FALSE(sink_.WaitFor("update").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sink_.Stop();
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(r.RenderFrame(&frame));
  EXPECT_EQ(QuorlVideoRenderer::STATE_FAILED, r.state());
  EXPECT_EQ(1, log.Count("Failed to send update texture: the other end has closed"))
      << log.text();
  EXPECT_EQ(1, log.Count("The pipe of texture 7 has failed"));
  EXPECT_EQ(0, log.Count("Failed to initialize"));
}

}  // namespace
}  // namespace ostin
