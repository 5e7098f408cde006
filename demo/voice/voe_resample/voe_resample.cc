// Converts a WAV file to another rate with the voice engine's resampler.
//
//   voe_resample --in in.wav --rate HZ --out out.wav [--block N]
//   voe_resample --jobs   (runs of the form above read from standard input,
//                          one a line with tab-separated arguments:
//                          platform/testing/job_lines.h)
//
// Pushes N sample frames a call (default 10 ms of the input; 0: the whole
// file in one call) and prints the mode. A stereo file goes through the
// stereo resampler. Fails (1) for a rate pair outside the resampler's table
// or a block length the mode does not take.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morva/audio_processing/spl/resampler.h"
#include "platform/testing/job_lines.h"
#include "platform/wavfile.h"

namespace {

constexpr char kUsage[] =
    "usage: voe_resample --in in.wav --rate HZ --out out.wav [--block N]\n"
    "       voe_resample --jobs   (runs read from standard input, arguments tab-separated)\n"
    "  --rate HZ   the output's rate, 8000..96000 (pairs outside the resampler's table fail)\n"
    "  --block N   sample frames a push (default 10 ms of the input; 0: the whole file)\n";

int RunOnce(int argc, char** argv) {
  std::string in_path, out_path;
  long rate = 0;
  long block = -1;
  bool arguments_ok = argc % 2 == 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--in") {
      in_path = argv[i + 1];
    } else if (arg == "--out") {
      out_path = argv[i + 1];
    } else if (arg == "--rate") {
      rate = std::strtol(argv[i + 1], nullptr, 10);
    } else if (arg == "--block") {
      block = std::strtol(argv[i + 1], nullptr, 10);
    } else {
      arguments_ok = false;
    }
  }
  if (!arguments_ok || in_path.empty() || out_path.empty() || rate < platform::kWavMinRate ||
      rate > platform::kWavMaxRate || block < -1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  platform::WavAudio in;
  std::string error;
  if (!platform::ReadWavFile(in_path, &in, &error)) {
    std::fprintf(stderr, "voe_resample: %s\n", error.c_str());
    return 1;
  }
  const int channels = in.channels;
  morva::Resampler resampler;
  if (resampler.Reset(static_cast<int>(in.rate), static_cast<int>(rate),
                      channels == 2 ? morva::Resampler::kSynchronousStereo
                                    : morva::Resampler::kSynchronousMono) != 0) {
    std::fprintf(stderr, "voe_resample: %u Hz to %ld Hz is not supported\n", in.rate, rate);
    return 1;
  }
  std::printf("mode %d\n", resampler.mode());
  const size_t frames_per_push =
      block < 0 ? in.rate / 100 : block == 0 ? in.frames() : static_cast<size_t>(block);
  platform::WavAudio out;
  out.rate = static_cast<uint32_t>(rate);
  out.channels = in.channels;
  // Room for 12 times the input: the largest ratio.
  std::vector<int16_t> converted(12 * frames_per_push * channels + 1);
  for (size_t at = 0; at + frames_per_push <= in.frames() && frames_per_push > 0;
       at += frames_per_push) {
    int length = 0;
    if (resampler.Push(&in.samples[at * channels], static_cast<int>(frames_per_push * channels),
                       converted.data(), static_cast<int>(converted.size()), length) != 0) {
      std::fprintf(stderr, "voe_resample: a push of %zu frames failed\n", frames_per_push);
      return 1;
    }
    out.samples.insert(out.samples.end(), converted.begin(), converted.begin() + length);
  }
  if (!platform::WriteWavFile(out_path, out, &error)) {
    std::fprintf(stderr, "voe_resample: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu frames in, %zu frames out\n", in.frames(), out.frames());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--jobs") == 0) {
    return vesk_testing::RunJobLines(argv[0], RunOnce);
  }
  return RunOnce(argc, argv);
}
