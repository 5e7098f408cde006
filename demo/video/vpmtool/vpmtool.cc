// vpmtool: the video processing module over raw I420 frames, for checks
// against models of its formulas.
//
//   vpmtool MODE W H IN.yuv OUT [--ts-step TICKS] [--plain]
//
// Reads the W x H frames of IN.yuv (planes of the common layout, back to
// back), stamped TICKS apart from TICKS on (3000 unless given), and for each
// frame writes one line to standard output:
//   stats       "stats: N SUM PIXELS MEAN EXP H0 ... H255"
//   brightness  "brightness: N WARNING"
//   denoise     "denoise: N REPLACED", the frames after denoising to OUT
//   deflicker   "deflicker: N RESULT RATE LENGTH", the frames to OUT
//   metrics     "metrics: N MOTION SPATIAL H V" (every frame analysed;
//               --plain without the SIMD sums)
// OUT is written only by denoise and deflicker ("-" for none).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_processing/videoprocessingmodule.h"
#include "morva/video_modules/video_processing/vpmcontentanalysis.h"
#include "morva/video_modules/video_processing/vpmdeflickering.h"

namespace {

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: vpmtool MODE W H IN.yuv OUT [--ts-step TICKS] [--plain]\n"
    "       vpmtool --help         this text\n"
    "  MODE                 a line per frame of IN.yuv (W x H I420 frames, W and H 1..4096):\n"
    "    stats              \"stats: N SUM PIXELS MEAN EXP H0 ... H255\"\n"
    "    brightness         \"brightness: N WARNING\"\n"
    "    denoise            \"denoise: N REPLACED\", the denoised frames to OUT\n"
    "    deflicker          \"deflicker: N RESULT RATE LENGTH\", the frames to OUT\n"
    "    metrics            \"metrics: N MOTION SPATIAL H V\"\n"
    "  OUT                  written by denoise and deflicker only (\"-\" for none)\n"
    "  --ts-step TICKS      time stamps TICKS apart from TICKS on (3000)\n"
    "  --plain              metrics without the SIMD sums\n";

int VpmToolUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 6) return VpmToolUsage();
  const std::string mode = argv[1];
  const int w = std::atoi(argv[2]);
  const int h = std::atoi(argv[3]);
  uint32_t tsStep = 3000;
  bool simd = true;
  for (int i = 6; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ts-step") == 0 && i + 1 < argc) {
      tsStep = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      simd = false;
    } else {
      return VpmToolUsage();
    }
  }
  if (w < 1 || h < 1 || w > 4096 || h > 4096) return VpmToolUsage();
  FILE* in = std::fopen(argv[4], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", argv[4]);
    return 1;
  }
  FILE* out = nullptr;
  if ((mode == "denoise" || mode == "deflicker") &&
      std::strcmp(argv[5], "-") != 0) {
    out = std::fopen(argv[5], "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "cannot write %s\n", argv[5]);
      std::fclose(in);
      return 1;
    }
  }
  const uint32_t width = static_cast<uint32_t>(w);
  const uint32_t height = static_cast<uint32_t>(h);
  const uint32_t length =
      static_cast<uint32_t>(morva::I420FrameLength(width, height));
  std::unique_ptr<morva::VideoProcessingModule> vpm(
      morva::VideoProcessingModule::Create(1));
  morva::VPMContentAnalysis analysis(simd);
  morva::VPMDeflickering deflickering;
  morva::VideoFrame frame;
  frame.VerifyAndAllocate(length);
  frame.SetLength(length);
  frame.SetWidth(width);
  frame.SetHeight(height);
  int result = 0;
  for (int n = 0;; ++n) {
    if (std::fread(frame.Buffer(), 1, length, in) != length) break;
    frame.SetTimeStamp(tsStep * static_cast<uint32_t>(n + 1));
    morva::FrameStats stats;
    if (mode == "stats") {
      if (morva::VideoProcessingModule::GetFrameStats(&stats, frame) != 0) {
        result = 1;
        break;
      }
      std::printf("stats: %d %u %u %u %u", n, stats.sum, stats.numPixels,
                  stats.mean, stats.subSamplWidth);
      for (uint32_t count : stats.hist) std::printf(" %u", count);
      std::printf("\n");
    } else if (mode == "brightness") {
      morva::VideoProcessingModule::GetFrameStats(&stats, frame);
      std::printf("brightness: %d %d\n", n,
                  vpm->BrightnessDetection(frame, stats));
    } else if (mode == "denoise") {
      std::printf("denoise: %d %d\n", n, vpm->Denoising(&frame));
    } else if (mode == "deflicker") {
      morva::VideoProcessingModule::GetFrameStats(&stats, frame);
      const int32_t r = deflickering.ProcessFrame(
          frame.Buffer(), width, height, frame.TimeStamp(), &stats);
      std::printf("deflicker: %d %d %d %d\n", n, r, deflickering.FrameRateQ4(),
                  deflickering.MeanBufferLength());
    } else if (mode == "metrics") {
      const morva::VideoContentMetrics* m =
          analysis.ComputeContentMetrics(&frame);
      if (m == nullptr) {
        std::printf("metrics: %d none\n", n);
      } else {
        std::printf("metrics: %d %.9g %.9g %.9g %.9g\n", n, m->motion_magnitude,
                    m->spatial_pred_err, m->spatial_pred_err_h,
                    m->spatial_pred_err_v);
      }
    } else {
      result = VpmToolUsage();
      break;
    }
    if (out != nullptr &&
        std::fwrite(frame.Buffer(), 1, length, out) != length) {
      result = 1;
      break;
    }
  }
  std::fclose(in);
  if (out != nullptr) std::fclose(out);
  return result;
}
