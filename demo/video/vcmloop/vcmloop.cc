// Two video coding modules end to end in real time: a sender takes
// synthetic frames at 30 fps, encodes them and hands them to an RTP/RTCP
// module; a lossy path (loss; bursts of packets delayed by 0..jitter ms; a
// share of the packets falling behind the next ones) carries them to a
// second RTP/RTCP module whose payloads go into the receiving coding
// module; a decoding thread loops Decode(50) and every frame rendered is
// compared, pixel by pixel, with the one sent. Both coding modules and both
// RTP/RTCP modules run on one process thread. The available bandwidth
// follows a script (2000, 300, then 2000 kbit/s), with the loss and round
// trip the sender's RTCP reports. The sender pauses for 2.5 s and resumes
// at the next frame's time stamp, which the receiver finds long due: it
// flushes, asks for a key frame and resets its decoder. Only frames that
// came without retransmission tell the receiver the sender's clock, and at
// 127 packets a frame nearly every frame loses one: the path is clean for
// the 1.5 s before the pause.
//
// A second leg runs the quality mode on a clock of its own: 640 x 480 at
// 30 fps with medium motion and texture at 100 kbit/s, until the module
// reports the frame rate and size it chose.
//
// With --codec vp8 the synthetic moving pattern at 640 x 480 and 30 fps
// goes through the VP8 coders instead (vcmloop_vp8.h): with or without
// retransmissions, in temporal layers, in feedback mode, or at 100 kbit/s
// following the quality mode's sizes and rates (--qm). It prints every
// frame sent ("sent:") and rendered ("frame:", with its luma PSNR), the
// decoder's errors ("decoder:"), the peer's reports ("feedback:"), the
// quality mode's choices ("qm:"), a line per second and a summary.
//
//   vcmloop [--codec i420] [--seconds S] [--loss PERCENT] [--jitter MS]
//           [--reorder PERCENT] [--pause-at S] [--no-pause] [--seed N]
//           [--no-qm] [--qm-only]
//   vcmloop --codec vp8 [--seconds S] [--loss PERCENT] [--jitter MS]
//           [--seed N] [--no-nack] [--layers N] [--feedback] [--qm]
//           [--start KBPS] [--rate KBPS]
//
// Prints a line per second ("second:"), the module's warnings ("trace:"),
// the path's changes ("path:"), the pause ("pause:"), the quality mode's
// report ("qm:") and a summary ("summary:").

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morva/rtp_rtcp/rtcpreceiver.h"
#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "morva/video_modules/video_coding/i420decoder.h"
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"
#include "morva/video_modules/video_coding/test/vcmencoderstagedouble.h"
#include "morva/video_modules/video_coding/test/vcmrtppath.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/test/vcmtestcoders.h"
#include "morva/video_modules/video_coding/test/vcmtraceprinter.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"
#include "demo/video/vcmloop/vcmloop_run.h"
#include "demo/video/vcmloop/vcmloop_vp8.h"

namespace {

using morva::VideoCodec;
using morva::VideoCodingModule;
using morva::VideoFrame;

struct LoopOptions {
  std::string codec = "i420";
  int seconds = 15;
  double loss = 5.0;
  int64_t jitterMs = 20;
  double reorder = 2.0;
  double pauseAt = 9.0;
  bool pause = true;
  uint32_t seed = 1;
  bool qm = true;
  bool mainLeg = true;
  Vp8LoopOptions vp8;
};

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: vcmloop [--codec i420] [OPTION ...]   raw pictures, then the quality mode's leg\n"
    "       vcmloop --codec vp8 [OPTION ...]      the moving pattern through the VP8 coders\n"
    "       vcmloop --help                        this text\n"
    "both (defaults in parentheses):\n"
    "  --seconds S           length of the run (15)\n"
    "  --loss PERCENT        media packets lost on the path, below 100 (5)\n"
    "  --jitter MS           packets delayed in bursts by up to MS (20)\n"
    "  --seed N              seed of the path (1)\n"
    "i420:\n"
    "  --reorder PERCENT     packets falling behind the next ones, 0..100 (2)\n"
    "  --pause-at S          when the sender pauses for 2.5 s (9)\n"
    "  --no-pause            no pause\n"
    "  --no-qm               without the quality mode's leg\n"
    "  --qm-only             the quality mode's leg alone\n"
    "vp8:\n"
    "  --no-nack             without retransmissions\n"
    "  --layers N            temporal layers, 1..4 (1)\n"
    "  --feedback            feedback mode: frames from the references the peer acknowledged\n"
    "  --qm                  at 100 kbit/s, following the quality mode's sizes and rates\n"
    "  --start KBPS          start bitrate (300; 100 with --qm)\n"
    "  --rate KBPS           what the channel offers from the first second (500)\n";

bool ParseLoopOptions(int argc, char** argv, LoopOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--codec" && more) {
      o.codec = argv[++i];
    } else if (a == "--seconds" && more) {
      o.seconds = std::atoi(argv[++i]);
    } else if (a == "--loss" && more) {
      o.loss = std::atof(argv[++i]);
    } else if (a == "--jitter" && more) {
      o.jitterMs = std::atoi(argv[++i]);
    } else if (a == "--reorder" && more) {
      o.reorder = std::atof(argv[++i]);
    } else if (a == "--pause-at" && more) {
      o.pauseAt = std::atof(argv[++i]);
    } else if (a == "--no-pause") {
      o.pause = false;
    } else if (a == "--seed" && more) {
      o.seed = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--no-qm") {
      o.qm = false;
    } else if (a == "--qm-only") {
      o.mainLeg = false;
    } else if (a == "--no-nack") {
      o.vp8.nack = false;
    } else if (a == "--layers" && more) {
      o.vp8.layers = std::atoi(argv[++i]);
    } else if (a == "--feedback") {
      o.vp8.feedback = true;
    } else if (a == "--qm") {
      o.vp8.qm = true;
    } else if (a == "--start" && more) {
      o.vp8.startKbps = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--rate" && more) {
      o.vp8.rateKbps = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else {
      return false;
    }
  }
  o.vp8.seconds = o.seconds;
  o.vp8.loss = o.loss;
  o.vp8.jitterMs = o.jitterMs;
  o.vp8.seed = o.seed;
  if (o.vp8.qm) o.vp8.startKbps = 100;
  return (o.codec == "i420" || o.codec == "vp8") && o.seconds > 0 &&
         o.loss >= 0 && o.loss < 100 && o.jitterMs >= 0 && o.reorder >= 0 &&
         o.reorder <= 100 && o.vp8.layers >= 1 && o.vp8.layers <= 4 &&
         o.vp8.startKbps > 0;
}

// The raw decoder, counting the resets the receive side asks for.
class LoopDecoder : public morva::VideoDecoder {
 public:
  int32_t InitDecode(const VideoCodec* settings, int32_t cores) override {
    return decoder_.InitDecode(settings, cores);
  }
  int32_t Decode(const morva::EncodedImage& image, bool missing,
                 const morva::RTPFragmentationHeader* fragmentation,
                 const morva::CodecSpecificInfo* info,
                 int64_t renderTimeMs) override {
    const int32_t result =
        decoder_.Decode(image, missing, fragmentation, info, renderTimeMs);
    if (result < 0) failures++;
    return result;
  }
  int32_t RegisterDecodeCompleteCallback(
      morva::DecodedImageCallback* callback) override {
    return decoder_.RegisterDecodeCompleteCallback(callback);
  }
  int32_t Release() override { return decoder_.Release(); }
  int32_t Reset() override {
    resets++;
    return decoder_.Reset();
  }
  int32_t SetCodecConfigParameters(const uint8_t* buffer,
                                   int32_t size) override {
    return decoder_.SetCodecConfigParameters(buffer, size);
  }
  morva::VideoDecoder* Copy() override { return nullptr; }

  std::atomic<int> resets{0};
  std::atomic<int> failures{0};

 private:
  morva::I420Decoder decoder_;
};

uint32_t LoopScriptedKbps(int second) {
  if (second < 4) return 2000;
  if (second < 8) return 300;
  return 2000;
}

int RunMainLeg(const LoopOptions& o) {
  constexpr uint32_t kWidth = 352;
  constexpr uint32_t kHeight = 288;
  morva::vcmtest::ChannelDouble channel(2);
  morva::vcmtest::EncoderStageDouble stage(1);
  LoopDecoder decoder;
  std::unique_ptr<VideoCodingModule> sender(VideoCodingModule::Create(1));
  std::unique_ptr<VideoCodingModule> receiver(VideoCodingModule::Create(2));
  morva::vcmtest::LossyPathConfig config;
  config.lossRate = o.loss / 100.0;
  config.delayMs = 20;
  config.jitterMs = o.jitterMs;
  config.reorderRate = o.reorder / 100.0;
  config.seed = o.seed;
  morva::vcmtest::VCMRtpPath path(config, &channel, &stage);

  VideoCodec codec;
  VideoCodingModule::Codec(1, &codec);
  codec.width = kWidth;
  codec.height = kHeight;
  if (path.RegisterCodec(codec) != 0 || path.EnableNack(1000) != 0 ||
      path.EnableFec() != 0) {
    std::fprintf(stderr, "cannot set up the RTP path\n");
    return 1;
  }
  path.Sender().SetStartTimestamp(0);  // the time stamps name the pictures
  channel.SetRtpRtcp(&path.Receiver());
  channel.SetVcm(receiver.get());
  stage.SetRtpRtcp(&path.Sender());
  stage.SetVcm(sender.get());

  sender->InitializeSender();
  if (sender->RegisterSendCodec(&codec, 1,
                                path.Sender().MaxDataPayloadLength()) != 0) {
    std::fprintf(stderr, "cannot register the send codec\n");
    return 1;
  }
  sender->RegisterTransportCallback(&stage);
  sender->RegisterSendStatisticsCallback(&stage);
  sender->RegisterProtectionCallback(&stage);
  sender->SetVideoProtection(morva::kProtectionNackFEC, true);

  receiver->InitializeReceiver();
  receiver->RegisterReceiveCodec(&codec, 1, true);
  receiver->RegisterExternalDecoder(&decoder, codec.plType, true);
  receiver->RegisterReceiveCallback(&channel);
  receiver->RegisterFrameTypeCallback(&channel);
  receiver->RegisterPacketRequestCallback(&channel);
  receiver->RegisterReceiveStatisticsCallback(&channel);
  receiver->SetVideoProtection(morva::kProtectionNackFEC, true);
  const uint32_t pathRttMs =
      path.BaseRttMs() + static_cast<uint32_t>(o.jitterMs);
  receiver->SetReceiveChannelParameters(pathRttMs);

  std::atomic<int> rendered{0};
  std::atomic<int> intact{0};
  // Time stamps from this one on were sent after the pause.
  std::atomic<uint32_t> resumeTs{UINT32_MAX};
  std::atomic<int> renderedAfterPause{0};
  channel.SetRenderSink([&](const VideoFrame& frame) {
    rendered++;
    if (morva::vcmtest::IsI420Frame(frame, kWidth, kHeight,
                                    frame.TimeStamp())) {
      intact++;
    }
    if (frame.TimeStamp() >= resumeTs) renderedAfterPause++;
  });

  VcmLoopRun run(sender.get(), receiver.get(), &path);

  const int64_t startMs = morva::TickTime::Now();
  const int64_t pauseStartMs = static_cast<int64_t>(o.pauseAt * 1000);
  const int64_t pauseEndMs = pauseStartMs + 2500;
  int added = 0;
  uint32_t frameIndex = 0;
  int lastSent = 0;
  int lastAdded = 0;
  int lastRendered = 0;
  size_t lastLists = 0;
  int second = 0;
  int keyRequestsAtPause = -1;
  bool printedPause = false;
  bool clean = false;
  const int64_t framePeriodUs = 1000000 / 30;
  int64_t nextFrameUs = 0;
  while (true) {
    const int64_t nowMs = morva::TickTime::Now() - startMs;
    if (nowMs >= int64_t{o.seconds} * 1000) break;
    if (nowMs >= (second + 1) * 1000) {
      second++;
      // The channel the sender is told of.
      const uint32_t kbps = LoopScriptedKbps(second);
      uint8_t fractionLost = 0;
      uint32_t rttMs = pathRttMs;
      VcmLoopChannelReport(path.Sender(), &fractionLost, &rttMs);
      sender->SetChannelParameters(kbps, fractionLost, rttMs);
      uint32_t target = 0;
      sender->Bitrate(target);
      const auto s = stage.Recorded();
      const auto c = channel.Recorded();
      size_t resent = 0;
      size_t longest = 0;
      for (size_t i = lastLists; i < c.resendLists.size(); ++i) {
        resent += c.resendLists[i].size();
        longest = std::max(longest, c.resendLists[i].size());
      }
      const uint32_t rxKbps =
          c.receiveStatistics.empty() ? 0 : c.receiveStatistics.back().first;
      const uint32_t rxFps =
          c.receiveStatistics.empty() ? 0 : c.receiveStatistics.back().second;
      const int sentNow = s.framesSent - lastSent;
      const int addedNow = added - lastAdded;
      std::printf(
          "second: %d offered %u kbit/s target %u kbit/s loss %u/255 rtt %u "
          "sent %d dropped %d fec delta %u key %u resend lists %zu packets "
          "%zu longest %zu received %u kbit/s %u fps rendered %d intact %d "
          "key requests %d decoder resets %d\n",
          second, kbps, target, fractionLost, rttMs, sentNow,
          addedNow - sentNow, static_cast<unsigned>(s.lastDelta.fecRate),
          static_cast<unsigned>(s.lastKey.fecRate),
          c.resendLists.size() - lastLists, resent, longest, rxKbps, rxFps,
          rendered.load() - lastRendered, intact.load(), c.keyFrameRequests,
          decoder.resets.load());
      std::fflush(stdout);
      lastSent = s.framesSent;
      lastAdded = added;
      lastRendered = rendered.load();
      lastLists = c.resendLists.size();
    }
    const bool paused = o.pause && nowMs >= pauseStartMs && nowMs < pauseEndMs;
    const bool shouldBeClean =
        o.pause && nowMs >= pauseStartMs - 1500 && nowMs < pauseEndMs;
    if (shouldBeClean != clean) {
      clean = shouldBeClean;
      path.Forward().SetLossRate(clean ? 0.0 : config.lossRate);
      path.Forward().SetReorderRate(clean ? 0.0 : config.reorderRate);
      std::printf("path: %s\n", clean ? "clean" : "lossy");
      std::fflush(stdout);
    }
    if (paused) {
      if (!printedPause) {
        std::printf("pause: %.1f s, for 2.5 s\n", o.pauseAt);
        std::fflush(stdout);
        printedPause = true;
        keyRequestsAtPause = channel.Recorded().keyFrameRequests;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      nextFrameUs = (nowMs + 1) * 1000;
      continue;
    }
    if (printedPause && resumeTs == UINT32_MAX) {
      resumeTs = 3000 * (frameIndex + 1);
    }
    const int64_t nowUs = (morva::TickTime::Now() - startMs) * 1000;
    if (nowUs < nextFrameUs) {
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::min<int64_t>(nextFrameUs - nowUs, 5000)));
      continue;
    }
    nextFrameUs += framePeriodUs;
    // The next frame's time stamp, whatever time passed.
    const uint32_t ts = 3000 * ++frameIndex;
    VideoFrame frame;
    morva::vcmtest::FillI420Frame(frame, kWidth, kHeight, ts, ts);
    sender->AddVideoFrame(frame, nullptr, nullptr);
    added++;
  }

  run.Stop();

  const auto s = stage.Recorded();
  const auto c = channel.Recorded();
  size_t longest = 0;
  bool emptyList = false;
  for (const auto& list : c.resendLists) {
    longest = std::max(longest, list.size());
    emptyList = emptyList || list.empty();
  }
  std::printf(
      "summary: frames added %d sent %d rendered %d intact %d lost packets "
      "%u of %u resend lists %zu longest %zu empty lists %d key requests %d "
      "after pause %d decoder resets %d decode failures %d fec requests %d "
      "rendered after pause %d\n",
      added, s.framesSent, rendered.load(), intact.load(),
      path.Forward().MediaLost(), path.Forward().MediaSent(),
      c.resendLists.size(), longest, emptyList ? 1 : 0, c.keyFrameRequests,
      keyRequestsAtPause < 0 ? 0 : c.keyFrameRequests - keyRequestsAtPause,
      decoder.resets.load(), decoder.failures.load(), s.protectionRequests,
      renderedAfterPause.load());
  return 0;
}

// The quality mode on a clock of its own: ten seconds of 640 x 480 pictures
// at 30 fps, with metrics whose long-term average is of medium motion and
// texture, at 100 kbit/s.
int RunQmLeg() {
  constexpr uint32_t kWidth = 640;
  constexpr uint32_t kHeight = 480;
  morva::VCMTestClock clock;
  morva::vcmtest::EncoderStageDouble stage;
  stage.SetPayloadSink([](const morva::vcmtest::SentFrame&) { return 0; });
  morva::VideoCodingModuleImpl sender(3, &clock, false);
  VideoCodec codec;
  VideoCodingModule::Codec(1, &codec);
  codec.width = kWidth;
  codec.height = kHeight;
  codec.startBitrate = 100;  // the rate it runs at
  codec.maxBitrate = 0;
  sender.InitializeSender();
  if (sender.RegisterSendCodec(&codec, 1, 1200) != 0) return 1;
  sender.RegisterTransportCallback(&stage);
  sender.RegisterQMCallback(&stage);
  // Every frame's metrics enter the averages.
  sender.EnableFrameDropper(false);
  morva::VideoContentMetrics metrics;
  metrics.motion_magnitude = 0.09f;
  metrics.spatial_pred_err = 0.047f;
  metrics.spatial_pred_err_h = 0.047f;
  metrics.spatial_pred_err_v = 0.047f;
  VideoFrame frame;
  morva::vcmtest::FillI420Frame(frame, kWidth, kHeight, 1, 0);
  const int64_t startMs = clock.MillisecondTimestamp();
  for (int n = 0; n < 30 * 15; ++n) {
    frame.SetTimeStamp(3000u * static_cast<uint32_t>(n));
    sender.AddVideoFrame(frame, &metrics, nullptr);
    clock.AdvanceTimeMs(n % 3 == 2 ? 34 : 33);
    if (n % 30 == 29) sender.SetChannelParameters(100, 0, 50);
    const auto settings = stage.Recorded().qmSettings;
    if (!settings.empty()) {
      std::printf("qm: after %.1f s: frame rate %u, %u x %u\n",
                  (clock.MillisecondTimestamp() - startMs) / 1000.0,
                  settings[0].frameRate, settings[0].width, settings[0].height);
      return 0;
    }
  }
  std::printf("qm: no change within 15 s\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  LoopOptions options;
  if (!ParseLoopOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  morva::vcmtest::TracePrinter traces;
  morva::Trace::CreateTrace();
  morva::Trace::SetLevelFilter(morva::kTraceWarning | morva::kTraceError);
  morva::Trace::SetTraceCallback(&traces);
  int result = 0;
  if (options.codec == "vp8") {
    result = RunVp8Loop(options.vp8);
  } else {
    if (options.mainLeg) result = RunMainLeg(options);
    if (result == 0 && options.qm) result = RunQmLeg();
  }
  morva::Trace::SetTraceCallback(nullptr);
  morva::Trace::ReturnTrace();
  return result;
}
