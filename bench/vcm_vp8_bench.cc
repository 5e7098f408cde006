// VP8 through the coding modules beside the codec called directly, in the
// same run: 300 frames of the synthetic pattern at 640x480 and 500 kbit/s
// go through the preprocessor, AddVideoFrame, the RTP modules (a clean
// path on a test clock), IncomingPacket and Decode with post-processing
// 0x403 to FrameToRender; and through vpk_codec_encode and
// vpk_codec_decode with the same settings. "pct_realtime" and
// "direct_pct_realtime" are the time each took in percent of the 10 s of
// video, "module_over_direct" their ratio (the goal is at most 1.1).
//
// The second benchmark times PreprocessFrame (decimation, resampling to
// 320x240, content analysis) with the statistics, Deflickering and
// Denoising of each 640x480 frame: "frame_time_share" is their time over
// the 33.3 ms of a frame at 30 fps (the goal is below 0.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"
#include "morva/video_modules/video_coding/test/vcmencoderstagedouble.h"
#include "morva/video_modules/video_coding/test/vcmrtppath.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"
#include "morva/video_modules/video_processing/videoprocessingmodule.h"
#include "vpk/testing/vp8_call_path_config.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

namespace {

// Compares the time to encode and decode the same synthetic pictures through the full module chain
// and through bare codec calls, and separately times the picture filters. The pictures are built
// once and shared by both benchmarks. On the module path, simulated clocks move forward in 1 ms
// steps while packets are delivered and decoded, so the run goes as fast as the CPU allows. Each
// path returns its stopwatch time and adds to its caller's frame counts, which the benchmark
// averages over its iterations.
constexpr int kVp8BenchFrames = 300;
constexpr uint32_t kVp8BenchWidth = 640;
constexpr uint32_t kVp8BenchHeight = 480;
constexpr uint32_t kVp8BenchKbps = 500;

// The pictures are generated on the first call and kept for the life of the process. The first
// caller pays for all 300, so call this before starting a stopwatch.
const std::vector<std::vector<uint8_t>>& Vp8BenchPictures() {
  static const std::vector<std::vector<uint8_t>> pictures = [] {
    std::vector<std::vector<uint8_t>> p(kVp8BenchFrames);
    for (int i = 0; i < kVp8BenchFrames; ++i) {
      vp8_test_pattern_frame(kVp8BenchWidth, kVp8BenchHeight, i, &p[i]);
    }
    return p;
  }();
  return pictures;
}

// Copies one picture into the frame and labels it. Callers step the timestamp by 3000 per picture,
// which is 1/30 s on the 90 kHz RTP video clock.
void Vp8BenchFill(morva::VideoFrame& frame, const std::vector<uint8_t>& planes,
                  uint32_t ts) {
  // The buffer must have room before the copy writes through Buffer(); an I420 picture of this
  // size takes 640 * 480 * 3 / 2 = 460,800 bytes.
  frame.VerifyAndAllocate(static_cast<uint32_t>(planes.size()));
  std::copy(planes.begin(), planes.end(), frame.Buffer());
  frame.SetLength(static_cast<uint32_t>(planes.size()));
  frame.SetWidth(kVp8BenchWidth);
  frame.SetHeight(kVp8BenchHeight);
  frame.SetTimeStamp(ts);
}

// The 300 frames through vpk directly; seconds.
double Vp8BenchDirect(int64_t* decoded) {
  vpk_enc_config cfg;
  vpk_codec_enc_config_default(vpk_codec_vp8_cx(), &cfg, 0);
  vp8_call_path_config(&cfg, kVp8BenchWidth, kVp8BenchHeight, kVp8BenchKbps);
  cfg.rc_resize_allowed = 1;
  cfg.g_error_resilience = 1;
  vpk_codec_context encoder;
  vpk_codec_context decoder;
  vpk_dec_config dcfg;
  dcfg.threads = 1;
  // If either codec fails to open, the result is 0 seconds and the decoded count stays unchanged.
  if (vpk_codec_enc_init_ver(&encoder, vpk_codec_vp8_cx(), &cfg,
                             VPK_INIT_OUTPUT_PARTITION,
                             VPK_ENCODER_ABI_VERSION) != VPK_STATUS_OK ||
      vpk_codec_dec_init_ver(&decoder, vpk_codec_vp8_dx(), &dcfg,
                             VPK_INIT_POSTPROC,
                             VPK_DECODER_ABI_VERSION) != VPK_STATUS_OK) {
    return 0;
  }
  int speed = -6;
  int threshold = 800;
  int intra = 900;
  vpk_codec_control_(&encoder, VP8_CTRL_SET_CPU_USED, &speed);
  vpk_codec_control_(&encoder, VP8_CTRL_SET_STATIC_THRESHOLD, &threshold);
  vpk_codec_control_(&encoder, VP8_CTRL_SET_MAX_INTRA_BITRATE_PCT, &intra);
  // 1027 is 0x403, the post-processing value named at the top.
  vpk_postproc_config pp{1027, 3, 0};
  vpk_codec_control_(&decoder, VP8_CTRL_SET_POSTPROC, &pp);
  std::vector<uint8_t> frame;
  const realtime_bench::Stopwatch watch;
  for (int i = 0; i < kVp8BenchFrames; ++i) {
    // This copy is inside the timed span, as is the one Vp8BenchFill makes on the module path.
    std::vector<uint8_t> planes = Vp8BenchPictures()[i];
    vpk_img img = vp8_test_wrap_i420(kVp8BenchWidth, kVp8BenchHeight,
                                     planes.data());
    vpk_codec_encode(&encoder, &img, int64_t{3000} * i, 3000, 0, 1);
    frame.clear();
    vpk_codec_iter iter = nullptr;
    // The encoder is opened with partition output, so one picture may come out in several packets.
    // They are joined in order here, because the decoder is given the whole picture in one call.
    while (const vpk_enc_packet* pkt = vpk_codec_get_cx_data(&encoder, &iter)) {
      if (pkt->kind != VPK_PKT_FRAME) continue;
      const uint8_t* b = static_cast<const uint8_t*>(pkt->data.frame.buf);
      frame.insert(frame.end(), b, b + pkt->data.frame.sz);
    }
    // Rate control may drop a picture, leaving nothing to decode, so the decoded count can be
    // below 300.
    if (frame.empty()) continue;
    vpk_codec_decode(&decoder, frame.data(), static_cast<unsigned>(frame.size()),
                     nullptr, 1);
    vpk_codec_iter out = nullptr;
    while (vpk_img* picture = vpk_codec_get_frame(&decoder, &out)) {
      benchmark::DoNotOptimize(picture->planes[0]);
      ++*decoded;
    }
  }
  // Read before the codecs are destroyed, so that teardown is not timed.
  const double seconds = watch.Seconds();
  vpk_codec_destroy(&encoder);
  vpk_codec_destroy(&decoder);
  return seconds;
}

// The 300 frames through the modules; seconds.
double Vp8BenchModules(int64_t* rendered, int64_t* sent) {
  morva::VCMTestClock clock;
  morva::RtpTestClock rtpClock;
  // The RTP modules and the coding modules read different clocks. Both start at the same
  // millisecond and must be advanced together in the loop below.
  rtpClock.nowMs = static_cast<uint32_t>(clock.MillisecondTimestamp());
  morva::vcmtest::ChannelDouble channel(2);
  morva::vcmtest::EncoderStageDouble stage(1);
  morva::vcmtest::LossyPathConfig config;
  morva::vcmtest::VCMRtpPath path(config, &channel, &stage, &rtpClock);
  morva::VideoCodingModuleImpl sender(1, &clock, false);
  morva::VideoCodingModuleImpl receiver(2, &clock, false);
  std::unique_ptr<morva::VideoProcessingModule> vpm(
      morva::VideoProcessingModule::Create(1));
  morva::VideoCodec codec;
  morva::VideoCodingModule::Codec(0, &codec);
  codec.width = kVp8BenchWidth;
  codec.height = kVp8BenchHeight;
  codec.startBitrate = kVp8BenchKbps;
  codec.maxBitrate = kVp8BenchKbps;
  path.RegisterCodec(codec);
  path.Sender().SetStartTimestamp(0);
  // The path takes the two doubles in its constructor, while they in turn need its RTP modules and
  // the coding modules. That circle is closed here, before any picture is sent.
  channel.SetRtpRtcp(&path.Receiver());
  channel.SetVcm(&receiver);
  stage.SetRtpRtcp(&path.Sender());
  stage.SetVcm(&sender);
  sender.InitializeSender();
  // The payload limit comes from the RTP sender, so the coding module is set up with the size that
  // sender reports.
  sender.RegisterSendCodec(&codec, 1, path.Sender().MaxDataPayloadLength());
  sender.RegisterTransportCallback(&stage);
  // Frames are dropped by the codec's rate control only, as on the direct
  // path.
  sender.EnableFrameDropper(false);
  receiver.InitializeReceiver();
  receiver.RegisterReceiveCodec(&codec, 1, false);
  receiver.RegisterReceiveCallback(&channel);
  vpm->EnableContentAnalysis(true);
  // The decimator reads the real clock: a run faster than real time must
  // not lose frames to it.
  vpm->EnableTemporalDecimation(false);
  vpm->SetTargetResolution(kVp8BenchWidth, kVp8BenchHeight, 30);
  int64_t count = 0;
  channel.SetRenderSink([&](const morva::VideoFrame&) { ++count; });
  morva::VideoFrame frame;
  const realtime_bench::Stopwatch watch;
  for (int i = 0; i < kVp8BenchFrames; ++i) {
    Vp8BenchFill(frame, Vp8BenchPictures()[i], 3000u * (i + 1));
    morva::VideoFrame* processed = nullptr;
    // A null output after success means the input frame itself is to be sent. On an error the
    // picture is skipped, but simulated time still advances.
    if (vpm->PreprocessFrame(&frame, &processed) == 0) {
      sender.AddVideoFrame(processed != nullptr ? *processed : frame,
                           vpm->ContentMetrics(), nullptr);
    }
    // Simulated time moves 33 ms per picture, 9.9 s over the run. Packets due at each millisecond
    // are delivered first, then Decode is repeated until it returns nonzero, so that several
    // waiting pictures are all taken.
    for (int ms = 0; ms < 33; ++ms) {
      clock.AdvanceTimeMs(1);
      rtpClock.nowMs++;
      path.DeliverDue(clock.MillisecondTimestamp());
      while (receiver.Decode(0) == 0) {
      }
    }
    // Periodic work is polled once per picture, after its 33 ms have passed, and runs only for
    // modules that say they are due.
    for (morva::Module* m : {static_cast<morva::Module*>(&path.Sender()),
                             static_cast<morva::Module*>(&path.Receiver()),
                             static_cast<morva::Module*>(&sender),
                             static_cast<morva::Module*>(&receiver)}) {
      if (m->TimeUntilNextProcess() <= 0) m->Process();
    }
  }
  const double seconds = watch.Seconds();
  *rendered += count;
  *sent += stage.Recorded().framesSent;
  return seconds;
}

void BM_Vp8ThroughTheModules(benchmark::State& state) {
  // Builds the pictures up front; otherwise the module path, which runs first, would be charged
  // for generating them.
  Vp8BenchPictures();
  double moduleSeconds = 0;
  double directSeconds = 0;
  int64_t rendered = 0;
  int64_t sent = 0;
  int64_t decoded = 0;
  for (auto _ : state) {
    moduleSeconds += Vp8BenchModules(&rendered, &sent);
    directSeconds += Vp8BenchDirect(&decoded);
  }
  // 300 pictures at 30 fps make 10 s of video, the base for both percentages.
  const double video = kVp8BenchFrames / 30.0;
  realtime_bench::SetPercentOfRealTime(state, moduleSeconds, video);
  realtime_bench::SetPercentOfRealTime(state, directSeconds, video,
                                       "direct_pct_realtime");
  state.counters["module_over_direct"] =
      directSeconds > 0 ? moduleSeconds / directSeconds : 0;
  // The counts add up over all iterations, so they are divided here: 600 pictures over two
  // iterations are reported as 300 per run.
  const double iterations = static_cast<double>(state.iterations());
  state.counters["rendered_per_run"] = rendered / iterations;
  state.counters["sent_per_run"] = sent / iterations;
  state.counters["decoded_per_run"] = decoded / iterations;
}
BENCHMARK(BM_Vp8ThroughTheModules)->Unit(benchmark::kMillisecond)->Iterations(2);

// Measures the filters with its own stopwatch, which leaves out filling the frame. The time the
// benchmark library reports for an iteration includes that filling, so the two figures differ.
void BM_PreprocessDeflickerDenoise(benchmark::State& state) {
  std::unique_ptr<morva::VideoProcessingModule> vpm(
      morva::VideoProcessingModule::Create(1));
  vpm->EnableContentAnalysis(true);
  vpm->EnableTemporalDecimation(false);
  vpm->SetTargetResolution(320, 240, 30);
  morva::VideoFrame frame;
  int i = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Cycles through the first 30 pictures while the timestamp keeps rising: at i = 30 picture 0
    // returns with timestamp 93,000. Refilling each time gives the filters a fresh picture, since
    // both take the frame by pointer.
    Vp8BenchFill(frame, Vp8BenchPictures()[i % 30], 3000u * (i + 1));
    ++i;
    const realtime_bench::Stopwatch watch;
    morva::VideoFrame* processed = nullptr;
    vpm->PreprocessFrame(&frame, &processed);
    morva::FrameStats stats;
    // The statistics must be taken before Deflickering, which needs them. They and both filters
    // work on the 640x480 input, not on the resampled output.
    morva::VideoProcessingModule::GetFrameStats(&stats, frame);
    vpm->Deflickering(&frame, &stats);
    vpm->Denoising(&frame);
    seconds += watch.Seconds();
    benchmark::DoNotOptimize(frame.Buffer());
  }
  // Average time per picture over 1/30 s: 0.2 s for 100 pictures is 0.2 / 3.33, a share of 0.06.
  state.counters["frame_time_share"] =
      state.iterations() > 0 ? seconds / (state.iterations() / 30.0) : 0;
}
BENCHMARK(BM_PreprocessDeflickerDenoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
