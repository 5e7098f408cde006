// jbsim: a WAV file through the audio jitter buffer over a packet trace.
//
//   jbsim --codec pcmu|l16 --rate 8000|16000|32000 [--stereo] --in s.wav --trace t.txt
//         --out out.wav [--bgn 0|1|2] [--playout voice|fax|streaming] [--vad] [--log calls.txt]
//
// The input is cut into 20 ms packets (the trace's line n carries the n-th
// 20 ms of the file, the file repeated when the trace is longer), encoded
// with the landed µ-law or L16 encoder (for stereo each channel on its own,
// the left half first) and handed to ACMJitBuf::RecIn at the trace's arrival
// times, with the engines' clock stepped to each; every 10 ms
// ACMJitBuf::RecOut adds its frame to out.wav. The decoders are the landed
// ones. Each second's network statistics are printed, then the playout
// delay's mean and 95 % quantile (beyond the trace's fastest packet), the
// concealment, stretch and late-discard rates and the trace's ideal; --vad
// also counts the frames' VAD activity. --log writes a line per call:
// "call <n> ms <now> ts <played time stamp - first> type <speech type>
// vad <activity> rate <Hz>" (type and activity -1 for a call that failed).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morva/audio_coding/acmjitbuf.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"
#include "morva/audio_coding/testing/acmtraceplayer.h"
#include "morva/audio_processing/audio_frame.h"
#include "platform/wavfile.h"

namespace {

constexpr char kUsage[] =
    "usage: jbsim --codec pcmu|l16 --rate 8000|16000|32000 [--stereo] --in s.wav --trace t.txt "
    "--out out.wav [--bgn 0|1|2] [--playout voice|fax|streaming] [--vad] [--log calls.txt]\n"
    "  --codec, --rate   the packets' codec and rate (pcmu 8000; l16 8000, 16000 or 32000)\n"
    "  --stereo          two channels, each coded on its own\n"
    "  --in s.wav        the speech, cut into 20 ms packets\n"
    "  --trace t.txt     the packets' arrival times (\"seq send_ms arrival_ms\", \"-\": lost)\n"
    "  --out out.wav     what the jitter buffer plays out, 10 ms at a time\n"
    "  --bgn 0|1|2       background noise: on, fading, off (default 0)\n"
    "  --playout MODE    playout mode (default voice)\n"
    "  --vad             counts the frames' voice activity\n"
    "  --log calls.txt   a line per playout call\n";

int JbsimUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

double JbsimPercent(uint16_t q14) { return 100.0 * q14 / 16384.0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string codec_name;
  std::string in_path;
  std::string trace_path;
  std::string out_path;
  std::string log_path;
  std::string playout = "voice";
  acm_testing::AcmTraceOptions options;
  bool vad = false;
  options.rate = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--codec" && has_value) {
      codec_name = argv[++i];
    } else if (arg == "--rate" && has_value) {
      options.rate = std::atoi(argv[++i]);
    } else if (arg == "--in" && has_value) {
      in_path = argv[++i];
    } else if (arg == "--trace" && has_value) {
      trace_path = argv[++i];
    } else if (arg == "--out" && has_value) {
      out_path = argv[++i];
    } else if (arg == "--log" && has_value) {
      log_path = argv[++i];
    } else if (arg == "--bgn" && has_value) {
      options.bgn_mode = std::atoi(argv[++i]);
    } else if (arg == "--playout" && has_value) {
      playout = argv[++i];
    } else if (arg == "--stereo") {
      options.stereo = true;
    } else if (arg == "--vad") {
      vad = true;
    } else {
      return JbsimUsage();
    }
  }
  options.l16 = codec_name == "l16";
  if ((codec_name != "pcmu" && !options.l16) || in_path.empty() || trace_path.empty() || out_path.empty() ||
      options.bgn_mode < 0 || options.bgn_mode > 2) {
    return JbsimUsage();
  }
  if (playout == "voice") {
    options.playout_mode = morva::kAcmPlayoutVoice;
  } else if (playout == "fax") {
    options.playout_mode = morva::kAcmPlayoutFax;
  } else if (playout == "streaming") {
    options.playout_mode = morva::kAcmPlayoutStreaming;
  } else {
    return JbsimUsage();
  }
  if ((options.l16 && options.rate != 8000 && options.rate != 16000 && options.rate != 32000) ||
      (!options.l16 && options.rate != 8000)) {
    std::fprintf(stderr, "jbsim: %s does not run at %d Hz\n", codec_name.c_str(), options.rate);
    return 2;
  }

  platform::WavAudio audio;
  std::string error;
  if (!platform::ReadWavFile(in_path, &audio, &error)) {
    std::fprintf(stderr, "jbsim: %s\n", error.c_str());
    return 1;
  }
  const int channels = options.stereo ? 2 : 1;
  if (static_cast<int>(audio.rate) != options.rate || audio.channels != channels || audio.frames() == 0) {
    std::fprintf(stderr, "jbsim: %s is %u Hz with %u channels; %d Hz with %d wanted\n", in_path.c_str(),
                 audio.rate, audio.channels, options.rate, channels);
    return 1;
  }
  jitbuf_testing::JbTraceFile trace;
  if (!trace.Read(trace_path, &error)) {
    std::fprintf(stderr, "jbsim: %s\n", error.c_str());
    return 1;
  }
  FILE* log = nullptr;
  if (!log_path.empty() && (log = std::fopen(log_path.c_str(), "w")) == nullptr) {
    std::fprintf(stderr, "jbsim: cannot write %s\n", log_path.c_str());
    return 1;
  }
  acm_testing::AcmTracePlayer player(options);
  if (!player.ok()) {
    std::fprintf(stderr, "jbsim: the jitter buffer could not be set up\n");
    return 1;
  }
  platform::WavWriter writer;
  if (!writer.Open(out_path, static_cast<uint32_t>(options.rate), static_cast<uint16_t>(channels), &error)) {
    std::fprintf(stderr, "jbsim: %s\n", error.c_str());
    return 1;
  }

  const int call_samples = options.rate / 100;
  const std::vector<int16_t> silence(static_cast<size_t>(call_samples * channels), 0);
  int other_rate_calls = 0;
  const acm_testing::AcmTraceSummary summary = player.Play(
      trace, audio.samples.data(), audio.frames(),
      [&](const morva::AudioFrame& frame, const acm_testing::AcmTraceCall& call) {
        // Calls that failed, or played at another rate (before the first
        // packet), leave silence of the file's rate.
        if (call.ok && frame.sample_rate_hz_ == options.rate && frame.num_channels_ == channels) {
          writer.Write(frame.data_, static_cast<size_t>(frame.samples_per_channel_));
        } else {
          if (call.ok) ++other_rate_calls;
          writer.Write(silence.data(), static_cast<size_t>(call_samples));
        }
        if (log != nullptr) {
          std::fprintf(log, "call %d ms %d ts %" PRIu32 " type %d vad %d rate %d\n", call.index, call.ms,
                       call.played, call.ok ? static_cast<int>(frame.speech_type_) : -1,
                       call.ok ? static_cast<int>(frame.vad_activity_) : -1, frame.sample_rate_hz_);
        }
      },
      [](int second, const morva::ACMNetworkStatistics& stats) {
        std::printf(
            "second %d: buffer_ms %u preferred_ms %u loss %.2f%% discard %.2f%% expand %.2f%% accelerate %.2f%% "
            "preemptive %.2f%% drift_ppm %d waiting_ms %d\n",
            second, stats.current_buffer_size_ms, stats.preferred_buffer_size_ms,
            JbsimPercent(stats.packet_loss_rate), JbsimPercent(stats.discard_rate),
            JbsimPercent(stats.expand_rate), JbsimPercent(stats.accelerate_rate),
            JbsimPercent(stats.preemptive_rate), stats.clock_drift_ppm, stats.mean_waiting_time_ms);
      });
  if (log != nullptr) std::fclose(log);
  if (!writer.Close()) {
    std::fprintf(stderr, "jbsim: %s could not be written\n", out_path.c_str());
    return 1;
  }
  std::printf("jbsim: %s, %s at %d Hz%s, %d packets arrive, fastest transit %d ms\n", trace_path.c_str(),
              codec_name.c_str(), options.rate, options.stereo ? " stereo" : "", summary.packets,
              summary.fastest_ms);
  std::printf("delay: mean_ms %.1f p95_ms %.1f\n", summary.mean_delay_ms, summary.p95_delay_ms);
  std::printf("rates: loss %.2f%% discard %.2f%% expand %.2f%% accelerate %.2f%% preemptive %.2f%% buffer_ms %.1f\n",
              summary.loss, summary.discard, summary.expand, summary.accelerate, summary.preemptive,
              summary.buffer_ms);
  const jitbuf_testing::JbTraceIdeal ideal = trace.Ideal();
  std::printf("ideal: loss %.2f%% d95_ms %d d100_ms %d\n", 100.0 * ideal.loss_rate, ideal.d95_ms, ideal.d100_ms);
  std::printf("types: normal %d plc %d cng %d plccng %d other_rate %d failures %d\n", summary.speech_types[0],
              summary.speech_types[1], summary.speech_types[2], summary.speech_types[3], other_rate_calls,
              summary.failures);
  if (vad) {
    std::printf("vad: active %d passive %d unknown %d\n", summary.vad_activities[0], summary.vad_activities[1],
                summary.vad_activities[2]);
  }
  return 0;
}
