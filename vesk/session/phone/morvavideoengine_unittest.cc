/*
 * Tests the video engine from outside: its codec list and capture format, the choice of a send
 * size, the codec conversions, start and stop, and engine traces in the log. The tests of lists,
 * conversions and traces use an engine that has not been through Init, because those parts work
 * from construction on. One test runs Init and Terminate over a wrapped base interface that counts
 * the calls reaching it. Log checks search the text gathered by a capture object, which is cleared
 * where an earlier message could satisfy a later check.
 */
#include "vesk/session/phone/morvavideoengine.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecodec.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/morvatracerouter.h"

namespace phone {
namespace {

using MorvaVideoLog = vesk_base::testing_util::LogCapture;

// The engine's base interface, counting the calls of Init.
class MorvaCountingViEBase : public morva::ViEBase {
 public:
  // Forwards to the given interface and takes over the caller's reference to it. There is no null
  // check, so the base must be a live interface.
  explicit MorvaCountingViEBase(morva::ViEBase* base) : base_(base) {}
  // The wrapper deletes itself here, so it must be created with new and released exactly once. The
  // result is kept in a local because no member may be touched after the delete.
  int Release() override {
    const int left = base_->Release();
    delete this;
    return left;
  }
  int Init() override {
    // Counted before the call goes on, so an Init that fails in the real engine counts too.
    ++inits;
    return base_->Init();
  }
  int SetVoiceEngine(morva::VoiceEngine* e) override { return base_->SetVoiceEngine(e); }
  int CreateChannel(int& c, int o) override { return base_->CreateChannel(c, o); }
  int CreateChannel(int& c) override { return base_->CreateChannel(c); }
  int CreateReceiveChannel(int& c, int o) override { return base_->CreateReceiveChannel(c, o); }
  int DeleteChannel(const int c) override { return base_->DeleteChannel(c); }
  int ConnectAudioChannel(const int v, const int a) override {
    return base_->ConnectAudioChannel(v, a);
  }
  int DisconnectAudioChannel(const int v) override { return base_->DisconnectAudioChannel(v); }
  int StartSend(const int c) override { return base_->StartSend(c); }
  int StopSend(const int c) override { return base_->StopSend(c); }
  int StartReceive(const int c) override { return base_->StartReceive(c); }
  int StopReceive(const int c) override { return base_->StopReceive(c); }
  int RegisterObserver(morva::ViEBaseObserver& o) override { return base_->RegisterObserver(o); }
  int DeregisterObserver() override { return base_->DeregisterObserver(); }
  int GetVersion(char version[1024]) override { return base_->GetVersion(version); }
  int LastError() override { return base_->LastError(); }

  // Static, so a test can read the count after handing the wrapper over without keeping a pointer
  // to it. It outlasts a test, and must be zeroed before use.
  static int inits;

 private:
  morva::ViEBase* base_;
};
int MorvaCountingViEBase::inits = 0;

TEST(MorvaVideoEngineTest, CodecListAndCaptureFormatOfANewEngine) {
  MorvaVideoEngine engine;
  // Fatal on a mismatch, because the loop below indexes three entries.
  ASSERT_EQ(3u, engine.codecs().size());
  const struct {
    int id;
    const char* name;
    int preference;
  } expected[] = {{100, "VP8", 3}, {101, "red", 2}, {102, "ulpfec", 1}};
  for (size_t i = 0; i < 3; ++i) {
    const VideoCodec& codec = engine.codecs()[i];
    EXPECT_EQ(expected[i].id, codec.id);
    EXPECT_EQ(expected[i].name, codec.name);
    EXPECT_EQ(expected[i].preference, codec.preference);
    EXPECT_EQ(640, codec.width);
    EXPECT_EQ(400, codec.height);
    EXPECT_EQ(30, codec.framerate);
  }
  // The interval is in nanoseconds, cut to a whole number: 1000000000 / 30 gives 33333333.
  EXPECT_EQ(VideoFormat(640, 400, 33333333, FOURCC_ANY), engine.default_capture_format());
  EXPECT_EQ(12, engine.GetCapabilities());
}

TEST(MorvaVideoEngineTest, DefaultEncoderConfigRebuildsTheList) {
  MorvaVideoEngine engine;
  MorvaVideoLog log;
  VideoEncoderConfig config;
  config.max_codec = VideoCodec(100, "VP8", 1280, 720, 30, 0);
  ASSERT_TRUE(engine.SetDefaultEncoderConfig(config));
  ASSERT_EQ(3u, engine.codecs().size());
  // The size given for VP8 is applied to the red and ulpfec entries as well, not just to the named
  // codec.
  for (const VideoCodec& codec : engine.codecs()) EXPECT_EQ(720, codec.height);
  EXPECT_EQ(VideoFormat(1280, 720, 33333333, FOURCC_ANY), engine.default_capture_format());

  // Not a supported size, or a name that only matches in another letter
  // case: refused, the list stays.
  for (const VideoCodec& refused :
       {VideoCodec(100, "VP8", 1280, 721, 30, 0), VideoCodec(100, "vp8", 640, 360, 30, 0),
        VideoCodec(100, "H264", 640, 360, 30, 0)}) {
    // Without this, the message of the previous refused codec would satisfy the check for the next
    // one.
    log.Clear();
    config.max_codec = refused;
    EXPECT_FALSE(engine.SetDefaultEncoderConfig(config));
    EXPECT_TRUE(log.Has("Failed to RebuildCodecList"));
    ASSERT_EQ(3u, engine.codecs().size());
    // The width is still that of the last accepted configuration, which shows that a refusal
    // leaves no half-built list behind.
    EXPECT_EQ(1280, engine.codecs()[0].width);
  }

  // Starting at red drops VP8, which stands before it in the table. The remaining entries keep the
  // preferences 2 and 1 they have in the full list, and 15 frames a second gives 1000000000 / 15 =
  // 66666666.
  config.max_codec = VideoCodec(101, "red", 320, 180, 15, 0);
  ASSERT_TRUE(engine.SetDefaultEncoderConfig(config));
  ASSERT_EQ(2u, engine.codecs().size());
  EXPECT_EQ("red", engine.codecs()[0].name);
  EXPECT_EQ(2, engine.codecs()[0].preference);
  EXPECT_EQ("ulpfec", engine.codecs()[1].name);
  EXPECT_EQ(1, engine.codecs()[1].preference);
  EXPECT_EQ(VideoFormat(320, 180, 66666666, FOURCC_ANY), engine.default_capture_format());
  // FindCodec is more lenient than the setter above: the name matches in another letter case, 0x0
  // passes as a size, and id 96 need not equal the 102 of the list.
  EXPECT_TRUE(engine.FindCodec(VideoCodec(96, "ULPFEC", 0, 0, 0, 0)));
}

TEST(MorvaVideoEngineTest, CanSendCodecPicksASupportedSize) {
  MorvaVideoEngine engine;
  VideoEncoderConfig wide;
  wide.max_codec = VideoCodec(100, "VP8", 1280, 720, 30, 0);
  const VideoCodec none;
  // One call of CanSendCodec: the list to use, the request, the current codec and the expected
  // result. The sizes and frame rate are read only when ok is true. In the first case the 60
  // frames a second asked for come down to the 30 of the list. In the third, 1280x800 with a
  // current 640x360 gives 1280x720, the 16:9 size that fits.
  struct Case {
    bool wide_list;
    VideoCodec requested;
    VideoCodec current;
    bool ok;
    int width, height, framerate;
  } cases[] = {
      // The list's VP8 entry is 640x400: the closest aspect ratio is 640x360.
      {false, VideoCodec(100, "VP8", 1280, 720, 60, 5), none, true, 640, 360, 30},
      {true, VideoCodec(100, "VP8", 640, 480, 15, 5), none, true, 640, 480, 15},
      // With a current size only its aspect ratio counts.
      {true, VideoCodec(100, "vp8", 1280, 800, 30, 5), VideoCodec(100, "VP8", 640, 360, 30, 0),
       true, 1280, 720, 30},
      {true, VideoCodec(100, "VP8", 0, 0, 30, 5), none, true, 0, 0, 30},
      {true, VideoCodec(100, "VP8", 640, 0, 30, 5), none, false, 0, 0, 0},
      {true, VideoCodec(100, "VP8", 100, 80, 30, 5), none, false, 0, 0, 0},
      {true, VideoCodec(98, "H264", 640, 360, 30, 5), none, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MorvaVideoEngine* e = &engine;
    // The cases share one engine, so each sets its own list first; otherwise the result would
    // depend on the case before it.
    if (c.wide_list) {
      ASSERT_TRUE(e->SetDefaultEncoderConfig(wide));
    } else {
      ASSERT_TRUE(e->SetDefaultCodec(VideoCodec(100, "VP8", 640, 400, 30, 0)));
    }
    VideoCodec out;
    EXPECT_EQ(c.ok, e->CanSendCodec(c.requested, c.current, &out)) << c.requested.width;
    if (!c.ok) continue;
    EXPECT_EQ(c.requested.id, out.id);
    // The name comes back as the request spelled it, so the "vp8" case expects lower case although
    // the list says "VP8".
    EXPECT_EQ(c.requested.name, out.name);
    // The preference is the 5 of the request, not the 3 that the list holds for VP8.
    EXPECT_EQ(5, out.preference);
    EXPECT_EQ(c.width, out.width);
    EXPECT_EQ(c.height, out.height);
    EXPECT_EQ(c.framerate, out.framerate);
  }
  // The last case left the 1280x720 list in place, where this request fits, so the null output is
  // what makes the call fail.
  EXPECT_FALSE(engine.CanSendCodec(VideoCodec(100, "VP8", 640, 360, 30, 0), none, nullptr));
}

TEST(MorvaVideoEngineTest, CodecConversions) {
  MorvaVideoEngine engine;
  morva::VideoCodec vp8;
  // Id, size and frame rate are zero, meaning unset, so the engine's own values must survive the
  // conversion. They are compared below with the record the engine lists at index 0.
  ASSERT_TRUE(engine.ConvertFromVeskVideoCodec(VideoCodec(0, "vp8", 0, 0, 0, 0), &vp8));
  morva::VideoCodec listed;
  ASSERT_EQ(0, engine.vie()->codec()->GetCodec(0, listed));
  // Makes sure index 0 really is VP8 before its fields serve as the reference.
  ASSERT_EQ(0, strcasecmp("VP8", listed.plName));
  EXPECT_EQ(listed.plType, vp8.plType);
  EXPECT_EQ(listed.width, vp8.width);
  EXPECT_EQ(morva::kVideoCodecVP8, vp8.codecType);
  EXPECT_EQ(50u, vp8.minBitrate);
  EXPECT_EQ(300u, vp8.startBitrate);
  EXPECT_EQ(2000u, vp8.maxBitrate);

  // The record still holds the VP8 values here, so this also shows that a conversion replaces the
  // codec type and payload type of a used record.
  ASSERT_TRUE(engine.ConvertFromVeskVideoCodec(VideoCodec(116, "RED", 0, 0, 0, 0), &vp8));
  EXPECT_EQ(morva::kVideoCodecRED, vp8.codecType);
  EXPECT_EQ(116, vp8.plType);
  // With the fields set, the record's values win over the engine's, and converting back must
  // return the same five fields.
  ASSERT_TRUE(engine.ConvertFromVeskVideoCodec(VideoCodec(120, "VP8", 320, 240, 15, 0), &vp8));
  VideoCodec back;
  MorvaVideoEngine::ConvertToVeskVideoCodec(vp8, &back);
  EXPECT_EQ(120, back.id);
  EXPECT_EQ("VP8", back.name);
  EXPECT_EQ(320, back.width);
  EXPECT_EQ(240, back.height);
  EXPECT_EQ(15, back.framerate);

  MorvaVideoLog log;
  EXPECT_FALSE(engine.ConvertFromVeskVideoCodec(VideoCodec(98, "H264", 0, 0, 0, 0), &vp8));
  EXPECT_TRUE(log.Has("invalid codec type"));
}

TEST(MorvaVideoEngineTest, InitTerminateAndTheVoiceEngine) {
  MorvaCountingViEBase::inits = 0;
  ViEInterfaceSet::Interfaces interfaces = ViEInterfaceSet::NewEngine();
  // The wrapper takes the place of the real base interface before the set is built, so the Init
  // calls the video engine makes through the set are counted.
  interfaces.base = new MorvaCountingViEBase(interfaces.base);
  MorvaVideoEngine engine(std::make_unique<ViEInterfaceSet>(interfaces));
  MorvaVideoLog log;
  ASSERT_TRUE(engine.Init());
  EXPECT_TRUE(log.Has("NULL voice engine"));
  EXPECT_TRUE(log.Has("Morva VideoEngine Version:"));
  EXPECT_TRUE(log.Has("VideoEngine Init done"));
  EXPECT_FALSE(engine.SetVoiceEngine(nullptr));
  EXPECT_TRUE(log.Has("SetVoiceEngine can not be called after Init"));
  engine.Terminate();
  EXPECT_FALSE(engine.initialised());
  ASSERT_TRUE(engine.Init());
  // Two Inits with a Terminate between them reach the base interface once: Terminate does not undo
  // the base initialisation, and the second Init skips it.
  EXPECT_EQ(1, MorvaCountingViEBase::inits);
  // The observer cannot be registered twice: the second Init is undone.
  log.Clear();
  EXPECT_FALSE(engine.Init());
  EXPECT_TRUE(log.Has("RegisterObserver() failed, err="));
  EXPECT_TRUE(log.Has("VideoEngine Init failed, releasing"));
  EXPECT_FALSE(engine.initialised());
  // With no capturer set, there is nothing to start or stop, and the call succeeds even on an
  // engine that is not initialised.
  EXPECT_EQ(CR_SUCCESS, engine.UpdateCapturingState());
}

TEST(MorvaVideoEngineTest, TraceFilterAndLines) {
  // Held by pointer so that the test can destroy the engine before it ends and look at the router
  // afterwards.
  auto engine = std::make_unique<MorvaVideoEngine>();
  MorvaTraceRouter* router = MorvaTraceRouter::Instance();
  EXPECT_EQ(3, engine->trace_severity());
  EXPECT_EQ(14u, router->filter());
  EXPECT_TRUE(router->attached());
  for (int severity : {1, 2, 4, 0}) {
    engine->SetLogging(severity, "");
    // Ties the router to the function; the fixed numbers below then pin the function itself, so an
    // error in both cannot go unnoticed.
    EXPECT_EQ(MorvaVideoEngine::TraceFilterForSeverity(severity), router->filter());
  }
  EXPECT_EQ(65535u, MorvaVideoEngine::TraceFilterForSeverity(1));
  EXPECT_EQ(0x100Fu, MorvaVideoEngine::TraceFilterForSeverity(2));
  EXPECT_EQ(12u, MorvaVideoEngine::TraceFilterForSeverity(4));
  // The loop ended at severity 0; the line checks and the later "severity kept" check need 3.
  engine->SetLogging(3, "");

  MorvaVideoLog log;
  // The router cuts a header of 71 characters off a trace line, so the text to be logged starts
  // right behind it.
  const std::string header(71, 'h');
  const std::string info = header + "an info line";
  // The length passed includes the terminating zero, hence the + 1.
  router->OnTraceLine(morva::kTraceStateInfo, info.c_str(), static_cast<int>(info.size()) + 1);
  EXPECT_FALSE(log.Has("an info line"));
  const std::string warning = header + "a warning line";
  router->OnTraceLine(morva::kTraceWarning, warning.c_str(),
                      static_cast<int>(warning.size()) + 1);
  EXPECT_TRUE(log.Has("Morva:a warning line"));
  // One character short of a full header: 70 characters and the zero make 71, and the line is
  // reported as malformed.
  const std::string shorter(70, 's');
  router->OnTraceLine(morva::kTraceError, shorter.c_str(), 71);
  EXPECT_TRUE(log.Has("Malformed morva log message: "));

  // A quoted file name with a blank, the severity kept.
  char dir_template[] = "/tmp/morvavideotraceXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir_template));
  const std::string trace = std::string(dir_template) + "/video trace.txt";
  // The option without a file name after it must be tolerated; the next call supplies one.
  engine->SetLogging(-1, "tracefile");
  engine->SetLogging(-1, ("level \"x\" tracefile \"" + trace + "\"").c_str());
  EXPECT_EQ(3, engine->trace_severity());
  EXPECT_TRUE(std::ifstream(trace).good()) << trace;
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(trace.c_str());
  rmdir(dir_template);
  engine.reset();
  EXPECT_FALSE(router->attached());
}

}  // namespace
}  // namespace phone
