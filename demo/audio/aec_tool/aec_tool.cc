// Runs a far-end and a near-end WAV file through the echo canceller in
// 10 ms frames and prints, per second, the echo return loss enhancement
// (near-end over output energy, frames with an active far end), the share
// of frames judged to hold echo and, when asked, the canceller's own
// metrics and delay metrics.
//
//   aec_tool --far far.wav --near near.wav --out out.wav --delay-ms N
//            [--mobile] [--nlp 0|1|2] [--plain] [--metrics] [--delay-log]
//
// Both files are mono at 8000 or 16000 Hz. --mobile runs the mobile echo
// control in place of the full canceller (its own metrics are not kept);
// --plain runs the full canceller's plain kernels in place of the SSE2 ones.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "morva/audio_processing/aec/echo_cancellation.h"
#include "morva/audio_processing/aecm/echo_control_mobile.h"
#include "morva/audio_processing/utility/cpu_features.h"
#include "platform/wavfile.h"

namespace {

// Takes a far-end and a near-end recording through one of two echo cancellers and measures how
// much energy the processing removed. Each pass of the main loop buffers a far-end frame,
// processes the near-end frame of the same index straight into its slot of the output vector, and
// adds to the running energies and echo counts. Those sums are printed and cleared at each full
// second and at the last frame. The output vector becomes a WAV file once the loop has ended,
// while a failed frame ends the run before anything is written.
int AecToolNoSse2(int) { return 0; }

constexpr char kUsage[] =
    "usage: aec_tool --far far.wav --near near.wav --out out.wav --delay-ms N\n"
    "                [--mobile] [--nlp 0|1|2] [--plain] [--metrics] [--delay-log]\n"
    "  --far, --near, --out   mono files at 8000 or 16000 Hz: played out, captured, processed\n"
    "  --delay-ms N    the delay told to the canceller, 0..500\n"
    "  --mobile        the mobile echo control in place of the full canceller\n"
    "  --nlp 0|1|2     the non-linear processor's mode (default 1)\n"
    "  --plain         the plain kernels in place of the SSE2 ones\n"
    "  --metrics       prints the canceller's own metrics each second\n"
    "  --delay-log     prints its delay metrics each second\n";

// The result is handed on as main's exit status: 2 stands for a bad command line, 1 for files or
// cancellers that fail later.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Accepts the text when it is a whole decimal number within low..high; "12ms" is refused because
// strtol stops at the "m". On failure *value keeps what it held. A number too large for long comes
// back from strtol as the type's limit, which lies outside the ranges used here.
bool ParseInt(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// Sums squares in double because a loud frame outgrows 32 bits: 160 samples at full scale give
// about 1.7e11.
double EnergyOf(const int16_t* samples, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const char* far_path = nullptr;
  const char* near_path = nullptr;
  const char* out_path = nullptr;
  // -1 marks the delay as not given. ParseInt admits 0..500, so a negative value after the loop
  // means that the required option is absent.
  int delay_ms = -1, nlp = 1;
  bool plain = false, metrics = false, delay_log = false, mobile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches no branch and ends in the usage text.
    const bool has_value = i + 1 < argc;
    if (arg == "--far" && has_value) {
      far_path = argv[++i];
    } else if (arg == "--near" && has_value) {
      near_path = argv[++i];
    } else if (arg == "--out" && has_value) {
      out_path = argv[++i];
    } else if (arg == "--delay-ms" && has_value) {
      if (!ParseInt(argv[++i], 0, 500, &delay_ms)) {
        std::fprintf(stderr, "aec_tool: --delay-ms takes 0..500\n");
        return 2;
      }
    } else if (arg == "--nlp" && has_value) {
      if (!ParseInt(argv[++i], 0, 2, &nlp)) {
        std::fprintf(stderr, "aec_tool: --nlp takes 0, 1 or 2\n");
        return 2;
      }
    } else if (arg == "--mobile") {
      mobile = true;
    } else if (arg == "--plain") {
      plain = true;
    } else if (arg == "--metrics") {
      metrics = true;
    } else if (arg == "--delay-log") {
      delay_log = true;
    } else {
      return Usage();
    }
  }
  if (!far_path || !near_path || !out_path || delay_ms < 0) return Usage();

  platform::WavAudio far_wav, near_wav;
  std::string error;
  // The far file is read first, and its failure skips the near file, so error describes the file
  // that failed.
  if (!platform::ReadWavFile(far_path, &far_wav, &error) ||
      !platform::ReadWavFile(near_path, &near_wav, &error)) {
    std::fprintf(stderr, "aec_tool: %s\n", error.c_str());
    return 1;
  }
  if (far_wav.channels != 1 || near_wav.channels != 1) {
    std::fprintf(stderr, "aec_tool: both files must be mono\n");
    return 1;
  }
  if (far_wav.rate != near_wav.rate || (near_wav.rate != 8000 && near_wav.rate != 16000)) {
    std::fprintf(stderr, "aec_tool: both files must be at 8000 or 16000 Hz (got %d and %d)\n",
                 static_cast<int>(far_wav.rate), static_cast<int>(near_wav.rate));
    return 1;
  }
  const int rate = static_cast<int>(near_wav.rate);
  // Replaces the global feature query before either canceller is set up, so queries made from then
  // on get 0, meaning the feature is absent.
  if (plain) Morva_GetCpuFeature = &AecToolNoSse2;
  // In mobile mode the full canceller receives no frames, so its metrics are turned off here and
  // their columns show dashes.
  if (mobile) {
    metrics = false;
    delay_log = false;
  }

  void* aec = nullptr;
  void* aecm = nullptr;
  if (mobile && (MorvaAecm_Create(&aecm) != 0 || MorvaAecm_Init(aecm, rate) != 0)) {
    std::fprintf(stderr, "aec_tool: cannot set up the mobile echo control\n");
    MorvaAecm_Free(aecm);
    return 1;
  }
  // Created, initialised and configured in mobile mode too, although the loop then sends its
  // frames to aecm.
  if (MorvaAec_Create(&aec) != 0) {
    std::fprintf(stderr, "aec_tool: cannot create the echo canceller\n");
    MorvaAecm_Free(aecm);
    return 1;
  }
  AecConfig config;
  config.nlpMode = static_cast<int16_t>(nlp);
  config.skewMode = 0;
  config.metricsMode = metrics ? 1 : 0;
  config.delay_logging = delay_log ? 1 : 0;
  if (MorvaAec_Init(aec, rate, rate) != 0 ||
      MorvaAec_set_config(aec, config) != 0) {
    std::fprintf(stderr, "aec_tool: cannot set up the echo canceller (%d)\n",
                 MorvaAec_get_error_code(aec));
    MorvaAec_Free(aec);
    MorvaAecm_Free(aecm);
    return 1;
  }

  const int frame = rate / 100;
  // Integer division drops an incomplete last frame. At 16000 Hz a frame is 160 samples, so 16100
  // samples make 100 frames and the output holds 16000 samples.
  const int frames = static_cast<int>(near_wav.samples.size()) / frame;
  std::vector<int16_t> output(static_cast<size_t>(frames) * frame);
  std::vector<int16_t> far_frame(frame);
  double near_energy = 0.0, out_energy = 0.0;
  int echo_frames = 0, second_frames = 0;
  // A far end counts as active above -50 dBFS in its frame.
  const double active_far = frame * std::pow(10.0, -50.0 / 10) * 32768.0 * 32768.0;
  std::printf("second  erle_db  echo  erl erle a_nlp rerl  delay_median delay_std\n");
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < frame; ++i) {
      // The near file sets the length of the run: a shorter far file is continued with silence,
      // and the rest of a longer one goes unused.
      const size_t at = static_cast<size_t>(f) * frame + i;
      far_frame[i] = at < far_wav.samples.size() ? far_wav.samples[at] : 0;
    }
    const int16_t* near = &near_wav.samples[static_cast<size_t>(f) * frame];
    int16_t* out = &output[static_cast<size_t>(f) * frame];
    bool ok;
    if (mobile) {
      // The far-end frame must be buffered before the near-end frame is processed; if buffering
      // fails, processing is skipped and the frame counts as failed.
      ok = MorvaAecm_BufferFarend(aecm, far_frame.data(), static_cast<int16_t>(frame)) == 0 &&
           MorvaAecm_Process(aecm, near, nullptr, out, static_cast<int16_t>(frame),
                             static_cast<int16_t>(delay_ms)) == 0;
    } else {
      ok = MorvaAec_BufferFarend(aec, far_frame.data(), static_cast<int16_t>(frame)) == 0 &&
           MorvaAec_Process(aec, near, nullptr, out, nullptr, static_cast<int16_t>(frame),
                            static_cast<int16_t>(delay_ms), 0) == 0;
    }
    if (!ok) {
      std::fprintf(stderr, "aec_tool: frame %d failed (%d)\n", f,
                   mobile ? MorvaAecm_get_error_code(aecm) : MorvaAec_get_error_code(aec));
      MorvaAec_Free(aec);
      MorvaAecm_Free(aecm);
      return 1;
    }
    // The far end that reaches the near end in this frame.
    const long echo_start = static_cast<long>(f) * frame - delay_ms * (rate / 1000);
    double far_energy = 0.0;
    for (int i = 0; i < frame; ++i) {
      const long at = echo_start + i;
      if (at >= 0 && at < static_cast<long>(far_wav.samples.size())) {
        far_energy += double(far_wav.samples[at]) * far_wav.samples[at];
      }
    }
    // Leaves out frames without echo to remove, which would distort the ratio. For 160 samples the
    // limit is 160 * 0.00001 * 32768 * 32768, about 1.72 million.
    if (far_energy > active_far) {
      near_energy += EnergyOf(near, frame);
      out_energy += EnergyOf(out, frame);
    }
    // Stays 0 in mobile mode, so the echo share is then printed as 0.00.
    int16_t status = 0;
    if (!mobile) MorvaAec_get_echo_status(aec, &status);
    echo_frames += status;
    // The second test reports a last, shorter stretch: 250 frames give lines after 100, 100 and 50
    // frames, and the echo share is divided by the actual count.
    if (++second_frames == 100 || f == frames - 1) {
      std::printf("%6d  ", (f + 1) / 100);
      if (near_energy > 0) {
        // Adding 1.0 keeps the division defined when the output is silent. Energies of 1e9 before
        // and 1e7 after give 20 dB.
        std::printf("%7.1f", 10.0 * std::log10(near_energy / (out_energy + 1.0)));
      } else {
        std::printf("%7s", "-");
      }
      std::printf("  %4.2f", static_cast<double>(echo_frames) / second_frames);
      if (metrics) {
        AecMetrics m;
        MorvaAec_GetMetrics(aec, &m);
        std::printf("  %3d %4d %5d %4d", m.erl.average, m.erle.average, m.aNlp.average,
                    m.rerl.average);
      } else {
        std::printf("  %3s %4s %5s %4s", "-", "-", "-", "-");
      }
      if (delay_log) {
        int median = 0, std = 0;
        MorvaAec_GetDelayMetrics(aec, &median, &std);
        std::printf("  %12d %9d", median, std);
      }
      std::printf("\n");
      near_energy = out_energy = 0.0;
      echo_frames = second_frames = 0;
    }
  }
  MorvaAec_Free(aec);
  MorvaAecm_Free(aecm);
  platform::WavAudio out_wav;
  out_wav.rate = near_wav.rate;
  out_wav.channels = 1;
  // Moves the samples instead of copying them; output must not be read after this.
  out_wav.samples = std::move(output);
  if (!platform::WriteWavFile(out_path, out_wav, &error)) {
    std::fprintf(stderr, "aec_tool: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}
