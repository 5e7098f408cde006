/*
 * Checks the engine against a fake camera and the real kit functions, following frames, formats
 * and log lines from one end to the other. Small helper classes stand at the engine's outputs and
 * record what they get as text or bytes, so a test compares sizes and pictures after driving the
 * camera by hand. The crop and fit arithmetic, the log words and the severity mapping are checked
 * directly through the static methods. Module start-up and the kit's failure switch belong to the
 * process, so a test that changes the switch has to restore it.
 */
#include "vesk/session/phone/dezvideoengine.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dez.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/deztransport.h"
#include "platform/threads.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/dezfakecapturer_testutil.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/videoframe.h"
#include "vesk/session/phone/videoprocessor.h"
#include "vesk/session/phone/videorenderer.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Keeps announced sizes apart from drawn frames, so a test can tell a format change from a
// delivered picture.
class DezEngineTestRenderer : public VideoRenderer {
 public:
  bool SetSize(int width, int height, int) override {
    sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
    return true;
  }
  bool RenderFrame(const VideoFrame* frame) override {
    frames.push_back(std::to_string(frame->GetWidth()) + "x" + std::to_string(frame->GetHeight()));
    return true;
  }
  std::vector<std::string> sizes;
  std::vector<std::string> frames;
};

// Asks for every tenth frame to be dropped, counting from its first, and remembers the source
// number it was given.
class DezEngineTestProcessor : public VideoProcessor {
 public:
  void OnFrame(uint32_t ssrc, VideoFrame*, bool* drop) override {
    last_ssrc = ssrc;
    *drop = (++count % 10) == 0;
  }
  int count = 0;
  uint32_t last_ssrc = 0;
};

// Stands in for a sending channel: it connects through SubscribeFrames, so it needs no kit
// channel, and being subscribed is enough to make the engine want the camera.
class DezEngineTestSubscriber : public sig::has_slots<> {
 public:
  void OnFrame(VideoCapturer*, const VideoFrame* frame) {
    sizes.push_back(std::to_string(frame->GetWidth()) + "x" + std::to_string(frame->GetHeight()));
  }
  void OnFormat(VideoCapturer*, const VideoFormat& format) { formats.push_back(format); }
  std::vector<std::string> sizes;
  std::vector<VideoFormat> formats;
};

// The rate is fixed at 30 and the preference at 0; the engine works out the preferences of its
// list itself.
VideoEncoderConfig DezEngineTestConfig(int id, const std::string& name, int width, int height) {
  VideoEncoderConfig config;
  config.max_codec = VideoCodec(id, name, width, height, 30, 0);
  return config;
}

// Writes each codec as name/id/preference/size followed by a space, so one comparison covers
// order, preferences and sizes; expected texts need the trailing space too.
std::string DezEngineTestCodecs(const DezVideoEngine& engine) {
  std::string text;
  for (const VideoCodec& c : engine.codecs()) {
    text += c.name + "/" + std::to_string(c.id) + "/" + std::to_string(c.preference) + "/" +
            std::to_string(c.width) + "x" + std::to_string(c.height) + " ";
  }
  return text;
}

// Covers the list built by the constructor, a list that starts further down the table, and
// refusals that must change nothing.
TEST(DezVideoEngineTest, DefaultConfigurationRebuildsTheCodecList) {
  LogCapture log;
  DezVideoEngine engine;
  EXPECT_EQ(12, engine.GetCapabilities());
  EXPECT_EQ(
      "H264-SVC/99/4/640x400 H264-SVC-draft-02/96/3/640x400 H264/97/2/640x400 "
      "H263/98/1/640x400 ",
      DezEngineTestCodecs(engine));
  EXPECT_TRUE(engine.SetDefaultEncoderConfig(DezEngineTestConfig(97, "H264", 640, 480)));
  // Starting at H264 leaves out the two SVC entries before it, and the preferences stay 2 and 1 as
  // in the full list.
  EXPECT_EQ("H264/97/2/640x480 H263/98/1/640x480 ", DezEngineTestCodecs(engine));
  EXPECT_EQ(640, engine.default_capture_format().width);
  // No camera runs, so the current format follows the new default at once.
  EXPECT_EQ(480, engine.current_capture_format().height);
  const std::string kept = DezEngineTestCodecs(engine);
  // One case for each reason to refuse: a codec not in the table, a width not in the size table,
  // and a name that differs in letter case.
  struct {
    int id;
    const char* name;
    int width, height;
  } const refused[] = {{100, "VP8", 640, 480}, {97, "H264", 641, 400}, {97, "h264", 640, 400}};
  for (const auto& r : refused) {
    log.Clear();
    EXPECT_FALSE(
        engine.SetDefaultEncoderConfig(DezEngineTestConfig(r.id, r.name, r.width, r.height)))
        << r.name;
    EXPECT_TRUE(log.Contains("Failed to RebuildCodecList"));
    EXPECT_EQ(kept, DezEngineTestCodecs(engine));
  }
  // The stored configuration is still the last accepted one, not a refused one.
  EXPECT_EQ(97, engine.GetDefaultEncoderConfig().max_codec.id);
}

// Severities 0 and 5 lie outside the mapped range and must give an empty word. With the last
// argument false, the filter "x:y" must not show up.
TEST(DezVideoEngineTest, LogConfigurationAndKitLevels) {
  const char* const kWords[] = {"", "all", "info", "warning", "error", ""};
  for (int sev = 0; sev <= 5; ++sev) {
    EXPECT_EQ(kWords[sev], DezVideoEngine::LogConfiguration(sev, "x:y", false));
  }
  EXPECT_EQ("info DezClient:all", DezVideoEngine::LogConfiguration(2, "DezClient:all", true));
  EXPECT_EQ("warning", DezVideoEngine::LogConfiguration(3, "", true));
  // Indexed by kit level: 0 and 1 are errors, 2 a warning, and 3 to 5 information.
  const int kSeverities[] = {vesk_base::LS_ERROR, vesk_base::LS_ERROR, vesk_base::LS_WARNING,
                             vesk_base::LS_INFO,  vesk_base::LS_INFO,  vesk_base::LS_INFO};
  for (int level = 0; level <= 5; ++level) {
    EXPECT_EQ(kSeverities[level], DezVideoEngine::SeverityOfKitLevel(level)) << level;
  }
}

TEST(DezVideoEngineTest, KitLinesReachTheLogWithTheirCategory) {
  LogCapture log;
  DezVideoEngine engine;
  // Needed for the filter below, which the engine passes to the kit only after a successful Init.
  ASSERT_TRUE(engine.Init());
  int category = -1;
  ASSERT_TRUE(platform::DezLogRegisterCategory(&category, "DezEngineTest", "tests"));
  ASSERT_TRUE(engine.SetLogging(vesk_base::LS_INFO, "DezEngineTest:info"));
  platform::DezLog(category, platform::DEZ_LOG_INFO, "hello %d", 7);
  // An empty line must be swallowed, which is why the category is counted once and not twice
  // below.
  platform::DezLog(category, platform::DEZ_LOG_INFO, "%s", "");
  EXPECT_TRUE(log.Contains("DezEngineTest: hello 7"));
  EXPECT_EQ(1u, log.Count("DezEngineTest: "));
  log.Clear();
  // The kit refuses this filter, so the call fails and the log shows the filter text.
  EXPECT_FALSE(engine.SetLogging(vesk_base::LS_INFO, "DezEngineTest:loud"));
  EXPECT_TRUE(log.Contains("Failed to set DEZ log configuration to \"DezEngineTest:loud\""));
  // The logger stays unregistered after a refused configuration.
  platform::DezLog(category, platform::DEZ_LOG_ERROR, "unseen");
  EXPECT_FALSE(log.Contains("unseen"));
  // An accepted configuration ends the refused state and registers the logger again.
  ASSERT_TRUE(engine.SetLogging(vesk_base::LS_WARNING, ""));
}

// Checks that Init creates the timer thread and the transport, that Terminate removes both, and
// that the modules remain started for the next engine.
TEST(DezVideoEngineTest, InitStartsTheKitOnceAndTerminateStopsItsThread) {
  LogCapture log;
  // Counted first, so threads of that name left by other engines in the process do not upset the
  // comparison.
  const int before = platform::ProcessThreadsNamed("DezVideoEngine");
  {
    DezVideoEngine engine;
    ASSERT_TRUE(engine.Init());
    EXPECT_TRUE(log.Contains("DezClientInitialize done"));
    EXPECT_TRUE(log.Contains("DEZ AVA version 3.2.0.1"));
    EXPECT_TRUE(log.Contains("dez::TimerLoop::Construct done"));
    EXPECT_TRUE(log.Contains("VeskDezTransport::Create done"));
    EXPECT_TRUE(log.Contains("DezVideoEngine::Init done"));
    EXPECT_NE(nullptr, platform::DezTransportManagerFindTransport("UDP"));
    // The new thread may take a moment to show up under its name, so this polls up to 100 times
    // with a pause of 1 ms.
    for (int i = 0; i < 100 && platform::ProcessThreadsNamed("DezVideoEngine") == before; ++i) {
      usleep(1000);
    }
    EXPECT_EQ(before + 1, platform::ProcessThreadsNamed("DezVideoEngine"));
    engine.Terminate();
    EXPECT_EQ(nullptr, platform::DezTransportManagerFindTransport("UDP"));
    // Checked without waiting, so the thread must have ended by the time Terminate returns.
    EXPECT_EQ(before, platform::ProcessThreadsNamed("DezVideoEngine"));
  }
  // The modules stay started: a second engine no longer needs them.
  platform::DezFailInitializeForTesting(true);
  DezVideoEngine second;
  EXPECT_TRUE(second.Init());
  // The switch acts on the whole process and would make later tests fail if left on.
  platform::DezFailInitializeForTesting(false);
}

// Runs the crop and fit calculations over tables of sizes, without a camera or an engine object.
TEST(DezVideoEngineTest, CropsAndFits) {
  struct {
    int desired_w, desired_h, w, h, pw, ph, rotation, want_w, want_h;
  } const crops[] = {
      {640, 400, 1280, 720, 1, 1, 0, 1152, 720},  {640, 400, 640, 480, 1, 1, 0, 640, 400},
      {640, 400, 1280, 800, 1, 1, 0, 1280, 800},  {640, 400, 480, 480, 1, 1, 0, 480, 480},
      {640, 400, 1280, -720, 0, 0, 0, 1152, 720}, {640, 400, 480, 640, 1, 1, 90, 400, 640},
      {640, 360, 640, 480, 1, 1, 0, 640, 360},    {0, 0, 640, 480, 1, 1, 0, 640, 480},
  };
  // The rows cover a cut in width, a cut in height, an equal aspect, and a square frame too far
  // from the wanted aspect to be cut. They also have a negative height with zero pixel sizes, a
  // frame on its side, 4:3 cut to 16:9, and no desired size at all.
  for (const auto& c : crops) {
    int w = 0, h = 0;
    DezVideoEngine::ComputeCrop(c.desired_w, c.desired_h, c.w, c.h, c.pw, c.ph, c.rotation, &w, &h);
    EXPECT_EQ(c.want_w, w) << c.w << "x" << c.h << " r" << c.rotation;
    EXPECT_EQ(c.want_h, h) << c.w << "x" << c.h << " r" << c.rotation;
  }
  struct {
    int cw, ch, bw, bh, want_w, want_h;
  } const fits[] = {{640, 400, 640, 480, 640, 400},
                    {640, 400, 1280, 720, 1152, 720},
                    {640, 360, 1280, 720, 1280, 720},
                    {641, 401, 320, 240, 320, 200}};
  // In the last row 401 * 320 / 641 is 200.2, cut to 200, which fits below 240, so the full width
  // of 320 is kept. In the second row the height would be 800, so the height limits the result
  // instead.
  for (const auto& f : fits) {
    int w = 0, h = 0;
    DezVideoEngine::FitInto(f.cw, f.ch, f.bw, f.bh, &w, &h);
    EXPECT_EQ(f.want_w, w);
    EXPECT_EQ(f.want_h, h);
  }
}

// Follows one camera through the changes that start and stop it: a subscriber, its removal, a
// capture request, and the removal of the capturer.
TEST(DezVideoEngineTest, TheCameraRunsWhileWanted) {
  LogCapture log;
  DezVideoEngine engine;
  // Fails for lack of a capturer and must not leave a request behind; otherwise the camera set
  // below would start right away.
  EXPECT_EQ(CR_NO_DEVICE, engine.SetCapture(true));
  // Nothing is wanted and nothing runs, so there is nothing to do and the call succeeds even
  // without a capturer.
  EXPECT_EQ(CR_SUCCESS, engine.SetCapture(false));
  DezFakeCapturer camera(640, 480);
  ASSERT_TRUE(engine.SetVideoCapturer(&camera));
  EXPECT_FALSE(camera.running);  // neither a subscriber nor a request
  DezEngineTestRenderer preview;
  ASSERT_TRUE(engine.SetLocalRenderer(&preview));
  DezEngineTestProcessor processor;
  ASSERT_TRUE(engine.RegisterVideoProcessor(&processor));
  DezEngineTestSubscriber subscriber;
  EXPECT_EQ(CR_SUCCESS, engine.SubscribeFrames(&subscriber, &DezEngineTestSubscriber::OnFrame,
                                               &DezEngineTestSubscriber::OnFormat));
  EXPECT_TRUE(engine.HasFrameSubscribers());
  ASSERT_TRUE(camera.running);
  // The single format comes from the start of the camera: the default 640x400 fits the 640x480
  // camera with its width unchanged.
  ASSERT_EQ(1u, subscriber.formats.size());
  EXPECT_EQ(640, subscriber.formats[0].width);
  EXPECT_EQ(400, subscriber.formats[0].height);
  // The processor drops the tenth frame, so the subscriber and the preview both end at nine.
  for (int i = 1; i <= 10; ++i) camera.Deliver(640, 480, i * 33333333);
  EXPECT_EQ(9u, subscriber.sizes.size());
  EXPECT_EQ("640x400", subscriber.sizes[0]);
  EXPECT_EQ(9u, preview.frames.size());
  EXPECT_EQ(kLocalVideoSsrc, processor.last_ssrc);
  EXPECT_EQ(1u, log.Count("Media Effects dropped a frame."));
  // No request was made, so removing the last subscriber stops the camera.
  EXPECT_EQ(CR_SUCCESS, engine.UnsubscribeFrames(&subscriber));
  EXPECT_FALSE(camera.running);

  // A larger camera: the preview is cropped to the default aspect.
  camera.SetSize(1280, 720);
  // The stop put the format back to 640x400. Fitted into 1280x720 that gives 1152x720, the size
  // announced to the preview, and each frame is cropped to the same size.
  EXPECT_EQ(CR_SUCCESS, engine.SetCapture(true));
  camera.Deliver(1280, 720, 1);
  EXPECT_EQ("1152x720", preview.frames.back());
  EXPECT_EQ("1152x720", preview.sizes.back());
  // Only the request kept this camera running, and passing null withdraws it, so the stop counts
  // as a success.
  EXPECT_TRUE(engine.SetVideoCapturer(nullptr));
  EXPECT_EQ(nullptr, engine.GetVideoCapturer());
  EXPECT_FALSE(camera.running);
  ASSERT_TRUE(engine.UnregisterVideoProcessor(&processor));
}

// The planes of each frame a subscriber gets, packed.
class DezEngineTestPictures : public sig::has_slots<> {
 public:
  // Stores the picture without row padding, so pictures with different pitches compare equal. The
  // luma address is kept as well, since it shows whether the engine used the camera's memory or
  // its own.
  void OnFrame(VideoCapturer*, const VideoFrame* frame) {
    std::vector<uint8_t> packed(VideoFrame::SizeOf(frame->GetWidth(), frame->GetHeight()));
    frame->CopyToBuffer(packed.data(), packed.size());
    pictures.push_back(packed);
    lumas.push_back(frame->GetYPlane());
  }
  void OnFormat(VideoCapturer*, const VideoFormat&) {}
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<const uint8_t*> lumas;
};

// A processor that paints the luma it is shown black.
class DezEngineTestPainter : public VideoProcessor {
 public:
  // Goes row by row with the pitch and writes only the visible width. Chroma and the drop flag are
  // left alone, which lets the test tell painted bytes from untouched ones.
  void OnFrame(uint32_t, VideoFrame* frame, bool*) override {
    for (size_t y = 0; y < frame->GetHeight(); ++y) {
      std::memset(frame->GetYPlane() + y * frame->GetYPitch(), 16, frame->GetWidth());
    }
  }
};

// Follows image ownership between camera and engine: without a processor images are exchanged,
// with one the pixels are copied, and both ways must give the same picture.
TEST(DezVideoEngineTest, ACamerasKitImageIsTakenUnlessAProcessorMayChangeIt) {
  DezVideoEngine engine;
  DezFakeCapturer camera(640, 480);
  ASSERT_TRUE(engine.SetVideoCapturer(&camera));
  DezEngineTestPictures pictures;
  ASSERT_EQ(CR_SUCCESS, engine.SubscribeFrames(&pictures, &DezEngineTestPictures::OnFrame,
                                               &DezEngineTestPictures::OnFormat));
  // What a copy makes of the same picture: the 640x400 centre.
  DezFakeCapturer reference(640, 480);
  // No engine is connected to this camera, so its image stays with it and can serve as the source
  // of the expected picture.
  reference.DeliverLent(640, 480, 1, 7);
  CapturedFrame copied;
  copied.width = 640;
  copied.height = 480;
  copied.fourcc = FOURCC_I420;
  copied.data_size = 640 * 480 * 3 / 2;
  // The image is read as one packed I420 block: 640 * 480 luma bytes and half as many chroma bytes
  // after them.
  copied.data = reference.lent->y;
  DezVideoFrame want;
  ASSERT_TRUE(want.InitFromCapturedFrame(&copied, 640, 400));
  std::vector<uint8_t> wanted(VideoFrame::SizeOf(640, 400));
  want.CopyToBuffer(wanted.data(), wanted.size());

  // The first image is taken and nothing lent back; the second is taken and
  // the first comes back, and so on: no picture is copied.
  camera.DeliverLent(640, 480, 33333333, 7);
  // Null, because the engine took the image and had none from an earlier frame to give back.
  platform::DezImage420* first = camera.lent;
  EXPECT_EQ(nullptr, first);
  camera.DeliverLent(640, 480, 66666666, 7);
  // This is the image of the first delivery, returned in exchange for the second one. The third
  // picture is written into it, which is why its luma address is expected below.
  platform::DezImage420* second = camera.lent;
  ASSERT_NE(nullptr, second);
  camera.DeliverLent(640, 480, 99999999, 7);  // into the first image again
  ASSERT_EQ(3u, pictures.pictures.size());
  // The engine's frame is the image's centre, cropped where it was read.
  EXPECT_EQ(second->y, pictures.lumas[2]);
  EXPECT_EQ(640, second->width);
  EXPECT_EQ(400, second->height);
  EXPECT_EQ(640, second->pitch_y);
  for (const std::vector<uint8_t>& picture : pictures.pictures) EXPECT_EQ(wanted, picture);
  // The third exchange gave back the other image, so the camera no longer holds the one the engine
  // has just taken.
  EXPECT_NE(second, camera.lent);

  // With a processor the picture is copied, and the camera's bytes stay
  // what it captured.
  DezEngineTestPainter painter;
  ASSERT_TRUE(engine.RegisterVideoProcessor(&painter));
  // Remembered to show that a delivery with a processor leaves the camera's image where it is.
  platform::DezImage420* held = camera.lent;
  camera.DeliverLent(640, 480, 133333332, 7);
  EXPECT_EQ(held, camera.lent);
  ASSERT_EQ(4u, pictures.pictures.size());
  // The first byte is luma and was painted to 16. The last byte is chroma, which the painter
  // leaves alone, so it must match the expected picture.
  EXPECT_EQ(16, pictures.pictures[3][0]);
  EXPECT_EQ(wanted.back(), pictures.pictures[3].back());
  // The painter changed the engine's copy; the camera's own luma still has its captured value.
  EXPECT_EQ(7, camera.lent->y[0]);
  ASSERT_TRUE(engine.UnregisterVideoProcessor(&painter));
  camera.DeliverLent(640, 480, 166666665, 7);
  // With the processor gone, the picture comes out unpainted again.
  EXPECT_EQ(wanted, pictures.pictures.back());
  EXPECT_EQ(CR_SUCCESS, engine.UnsubscribeFrames(&pictures));
  EXPECT_TRUE(engine.SetVideoCapturer(nullptr));
}

// Covers a capturer without a fitting format, one that fails to start, and one removed while still
// wanted. Each time the engine must end up holding no capturer.
TEST(DezVideoEngineTest, CapturersThatCannotServeAreForgotten) {
  LogCapture log;
  DezVideoEngine engine;
  DezEngineTestSubscriber subscriber;
  // The call reports that there is no camera, but the subscription stays. This is what makes the
  // engine try to start each capturer given to it below.
  EXPECT_EQ(CR_NO_DEVICE, engine.SubscribeFrames(&subscriber, &DezEngineTestSubscriber::OnFrame,
                                                 &DezEngineTestSubscriber::OnFormat));
  // No format fits.
  DezFakeCapturer odd(640, 480);
  // With no supported formats the search for a best one fails before Start is reached, and the log
  // names the default size that was wanted.
  odd.SetSupportedFormats({});
  EXPECT_FALSE(engine.SetVideoCapturer(&odd));
  EXPECT_TRUE(log.Contains("Unsupported format: width=640 height=400. Supported formats are:"));
  EXPECT_TRUE(log.Contains("Camera failed to restart"));
  EXPECT_EQ(nullptr, engine.GetVideoCapturer());
  // A start that fails.
  DezFakeCapturer broken(640, 480);
  broken.start_result = CR_FAILURE;
  EXPECT_FALSE(engine.SetVideoCapturer(&broken));
  EXPECT_TRUE(log.Contains("Failed to start the video capturer"));
  EXPECT_EQ(nullptr, engine.GetVideoCapturer());
  broken.SignalStartResult(&broken, CR_FAILURE);  // no longer connected
  // A camera still wanted cannot stop: it is stopped and forgotten anyway.
  DezFakeCapturer camera(640, 480);
  ASSERT_TRUE(engine.SetVideoCapturer(&camera));
  ASSERT_TRUE(camera.running);
  log.Clear();
  // The subscriber still wants frames, so the engine's first attempt leaves the camera running.
  // That counts as a failure, although the camera is then stopped and let go.
  EXPECT_FALSE(engine.SetVideoCapturer(nullptr));
  EXPECT_TRUE(log.Contains("Camera failed to stop"));
  EXPECT_FALSE(camera.running);
  EXPECT_EQ(nullptr, engine.GetVideoCapturer());
  // With no camera left, the current format must be back at the default 640x400.
  EXPECT_EQ(640, engine.current_capture_format().width);
  EXPECT_EQ(400, engine.current_capture_format().height);
}

}  // namespace
}  // namespace phone
