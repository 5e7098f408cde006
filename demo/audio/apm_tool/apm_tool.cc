// Runs WAV files through the audio processing module and prints, per second
// of audio, the share of frames with voice, the RMS level, the share of
// frames with echo, the analog level and whether the capture saturated.
//
//   apm_tool --in near.wav [--rev far.wav] --out out.wav [--rate HZ]
//            [--channels N] [--out-channels N]
//            [--aec low|moderate|high | --aecm quiet-earpiece|earpiece|
//             loud-earpiece|speakerphone|loud-speakerphone] [--ns 0..3]
//            [--agc analog|digital|fixed] [--hpf] [--vad] [--level]
//            [--likelihood 0..3] [--delay-ms N] [--dump run.dump]
//
// The near file gives the rate (8000, 16000 or 32000 Hz); --rate only
// checks it. A mono file is duplicated when two capture channels are asked
// for. The echo canceller is told that the sound card runs at the module's
// rate. --agc analog stands in for an analog microphone: each recommended
// level becomes a gain of level / 127 on the next frame's input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morva/audio_processing/audio_processing.h"
#include "platform/wavfile.h"

namespace {

using Wav = platform::WavAudio;

// Interleaved samples of |frame| 10 ms frames of |wav| with |channels|.
void FillFrame(const Wav& wav, int channels, int index, morva::AudioFrame* frame) {
  // One AudioFrame serves both the far and the near stream, so its format is set anew on each
  // call. At 32000 Hz a frame holds 320 samples per channel.
  const int per_channel = static_cast<int>(wav.rate / 100);
  frame->sample_rate_hz_ = static_cast<int>(wav.rate);
  frame->num_channels_ = channels;
  frame->samples_per_channel_ = per_channel;
  // Cleared so that results left in the reused frame by an earlier pass do not travel along with
  // new samples.
  frame->vad_activity_ = morva::AudioFrame::kVadUnknown;
  frame->energy_ = 0xFFFFFFFFu;
  for (int j = 0; j < per_channel; ++j) {
    size_t sample = static_cast<size_t>(index) * per_channel + j;
    for (int ch = 0; ch < channels; ++ch) {
      // With equal counts each channel is copied to itself; otherwise the file's first channel
      // fills them all. A mono file thus feeds both of two channels, and a stereo file asked for
      // as one channel gives its first.
      int from = wav.channels == channels ? ch : 0;
      size_t at = sample * wav.channels + from;
      // Positions past the end read as silence, which lets a far file shorter than the near one
      // run out without ending the run.
      frame->data_[j * channels + ch] = at < wav.samples.size() ? wav.samples[at] : 0;
    }
  }
}

constexpr char kUsage[] =
    "usage: apm_tool --in near.wav [--rev far.wav] --out out.wav [--rate HZ]\n"
    "                [--channels N] [--out-channels N]\n"
    "                [--aec low|moderate|high | --aecm ROUTING] [--ns 0..3]\n"
    "                [--agc analog|digital|fixed] [--hpf] [--vad] [--level]\n"
    "                [--likelihood 0..3] [--delay-ms N] [--dump run.dump]\n"
    "       ROUTING: quiet-earpiece, earpiece, loud-earpiece, speakerphone,\n"
    "                loud-speakerphone\n"
    "  --in, --out         the capture (8000, 16000 or 32000 Hz) and the processed capture\n"
    "  --rev far.wav       the far end played out, for the echo cancellers\n"
    "  --rate HZ           checks the near file's rate\n"
    "  --channels N        capture channels, 0..3 (default the file's; mono is duplicated)\n"
    "  --out-channels N    output channels, 0..3 (default --channels)\n"
    "  --aec, --aecm       the echo canceller's suppression, the mobile echo control's routing\n"
    "  --ns 0..3           noise suppression level\n"
    "  --agc MODE          gain control (analog: each recommended level scales the next frame)\n"
    "  --hpf, --vad, --level   high-pass filter, voice detection, level estimator\n"
    "  --likelihood 0..3   voice detection likelihood\n"
    "  --delay-ms N        the stream delay told to the echo canceller, 0..500\n"
    "  --dump run.dump     the module's debug dump\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Index of |text| in |names|, or -1.
int NameIndex(const std::string& text, std::initializer_list<const char*> names) {
  int index = 0;
  for (const char* name : names) {
    if (text == name) return index;
    ++index;
  }
  return -1;
}

// Takes a null text as a failure, so the result of value() can be passed in unchecked when an
// option stands last. The whole text must be a number within low..high, and *value is left alone
// otherwise.
bool ParseNumber(const char* text, long low, long high, long* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const char* in_path = nullptr;
  const char* rev_path = nullptr;
  const char* out_path = nullptr;
  const char* dump_path = nullptr;
  int channels = 0;
  int out_channels = 0;
  int likelihood = morva::VoiceDetection::kHighLikelihood;
  bool hpf = false, vad = false, level = false;
  // -1 means not asked for. 0 cannot serve for that, since it is a real choice: the first name in
  // each list, or noise suppression level 0.
  int aec = -1, aecm = -1, ns = -1, agc = -1;
  // A rate of 0 means no check; ParseNumber admits nothing below 8000, so the option itself cannot
  // produce it.
  long rate_arg = 0, delay_ms = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Steps i past the value it returns, so it must be called once per option. A missing --in or
    // --out value gives null, which the check after the loop catches.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long n = 0;
    if (arg == "--in") {
      in_path = value();
    } else if (arg == "--rev") {
      rev_path = value();
    } else if (arg == "--out") {
      out_path = value();
    } else if (arg == "--dump") {
      dump_path = value();
    } else if (arg == "--channels" || arg == "--out-channels" || arg == "--likelihood") {
      // The three options share the range 0..3, and the conditional below picks the variable that
      // is assigned. For the two channel counts 0 keeps the default, which is filled in once the
      // near file is known.
      if (!ParseNumber(value(), 0, 3, &n)) return Usage();
      (arg == "--channels" ? channels : arg == "--out-channels" ? out_channels : likelihood) =
          static_cast<int>(n);
    } else if (arg == "--ns") {
      if (!ParseNumber(value(), 0, 3, &n)) return Usage();
      ns = static_cast<int>(n);
    } else if (arg == "--rate") {
      if (!ParseNumber(value(), 8000, 32000, &rate_arg)) return Usage();
    } else if (arg == "--delay-ms") {
      if (!ParseNumber(value(), 0, 500, &delay_ms)) return Usage();
    } else if (arg == "--aec") {
      const char* v = value();
      // The position of the word is cast to the module's SuppressionLevel later, so the order of
      // this list decides which level is set. An unknown word gives -1 and ends in the usage text.
      if (!v || (aec = NameIndex(v, {"low", "moderate", "high"})) < 0) return Usage();
    } else if (arg == "--aecm") {
      const char* v = value();
      // The order matters here as well: the index becomes the RoutingMode.
      if (!v || (aecm = NameIndex(v, {"quiet-earpiece", "earpiece", "loud-earpiece",
                                      "speakerphone", "loud-speakerphone"})) < 0) {
        return Usage();
      }
    } else if (arg == "--agc") {
      const char* v = value();
      // The index becomes the GainControl mode, and the frame loop compares it with
      // kAdaptiveAnalog to decide whether to simulate the microphone.
      if (!v || (agc = NameIndex(v, {"analog", "digital", "fixed"})) < 0) return Usage();
    } else if (arg == "--hpf") {
      hpf = true;
    } else if (arg == "--vad") {
      vad = true;
    } else if (arg == "--level") {
      level = true;
    } else {
      return Usage();
    }
  }
  if (aec >= 0 && aecm >= 0) {
    std::fprintf(stderr, "apm_tool: --aec and --aecm exclude each other\n");
    return 2;
  }
  if (!in_path || !out_path) return Usage();

  Wav near_wav, far_wav;
  std::string error;
  // far_wav stays empty without --rev; the later uses of it depend on rev_path too.
  if (!platform::ReadWavFile(in_path, &near_wav, &error) ||
      (rev_path && !platform::ReadWavFile(rev_path, &far_wav, &error))) {
    std::fprintf(stderr, "apm_tool: %s\n", error.c_str());
    return 1;
  }
  const int rate = static_cast<int>(near_wav.rate);
  if (rate_arg != 0 && rate_arg != rate) {
    std::fprintf(stderr, "apm_tool: %s is at %d Hz, not %ld Hz\n", in_path, rate, rate_arg);
    return 1;
  }
  // The capture count must be settled first because the output count falls back to it. A stereo
  // file with --channels 1 therefore gives one output channel unless --out-channels says
  // otherwise.
  if (channels == 0) channels = near_wav.channels;
  if (out_channels == 0) out_channels = channels;
  // One frame index steps through both files and the module is given a single rate, so a 10 ms
  // frame must have the same length in each.
  if (rev_path && far_wav.rate != near_wav.rate) {
    std::fprintf(stderr, "apm_tool: %s and %s differ in rate\n", in_path, rev_path);
    return 1;
  }

  std::unique_ptr<morva::AudioProcessing> apm(morva::AudioProcessing::Create(0));
  if (!apm) {
    std::fprintf(stderr, "apm_tool: the processing module could not be created\n");
    return 1;
  }
  int err;
  // The chain stops at the first refusal, leaving its code in err for the message. Without --rev
  // the reverse stream is still declared, with one channel.
  if ((err = apm->set_sample_rate_hz(rate)) != 0 ||
      (err = apm->set_num_channels(channels, out_channels)) != 0 ||
      (err = apm->set_num_reverse_channels(rev_path ? far_wav.channels : 1)) != 0) {
    std::fprintf(stderr, "apm_tool: rate %d Hz, %d to %d channels refused (%d)\n",
                 rate, channels, out_channels, err);
    return 1;
  }
  if (dump_path && (err = apm->StartDebugRecording(dump_path)) != 0) {
    std::fprintf(stderr, "apm_tool: cannot record into %s (%d)\n", dump_path, err);
    return 1;
  }
  // Each setting is applied only when its option was given; --likelihood thus has no effect
  // without --vad.
  if ((hpf && apm->high_pass_filter()->Enable(true) != 0) ||
      (vad && (apm->voice_detection()->Enable(true) != 0 ||
               apm->voice_detection()->set_likelihood(
                   static_cast<morva::VoiceDetection::Likelihood>(likelihood)) != 0)) ||
      (level && apm->level_estimator()->Enable(true) != 0)) {
    std::fprintf(stderr, "apm_tool: a component could not be enabled\n");
    return 1;
  }
  // The suppression level and device rate are set before the canceller is enabled, so it does not
  // start with other settings.
  if (aec >= 0 &&
      ((err = apm->echo_cancellation()->set_device_sample_rate_hz(rate)) != 0 ||
       (err = apm->echo_cancellation()->set_suppression_level(
            static_cast<morva::EchoCancellation::SuppressionLevel>(aec))) != 0 ||
       (err = apm->echo_cancellation()->Enable(true)) != 0)) {
    std::fprintf(stderr, "apm_tool: the echo canceller could not be enabled (%d)\n", err);
    return 1;
  }
  if (aecm >= 0 &&
      ((err = apm->echo_control_mobile()->set_routing_mode(
            static_cast<morva::EchoControlMobile::RoutingMode>(aecm))) != 0 ||
       (err = apm->echo_control_mobile()->Enable(true)) != 0)) {
    std::fprintf(stderr, "apm_tool: the mobile echo control could not be enabled (%d)\n", err);
    return 1;
  }
  if (ns >= 0 && ((err = apm->noise_suppression()->set_level(
                       static_cast<morva::NoiseSuppression::Level>(ns))) != 0 ||
                  (err = apm->noise_suppression()->Enable(true)) != 0)) {
    std::fprintf(stderr, "apm_tool: the noise suppressor could not be enabled (%d)\n", err);
    return 1;
  }
  // Belongs to apm and must not be deleted or used after it.
  morva::GainControl* gain_control = apm->gain_control();
  if (agc >= 0 && ((err = gain_control->set_mode(static_cast<morva::GainControl::Mode>(agc))) != 0 ||
                   (err = gain_control->Enable(true)) != 0)) {
    std::fprintf(stderr, "apm_tool: the gain control could not be enabled (%d)\n", err);
    return 1;
  }
  // The simulated microphone's level, on the gain control's 0..255 scale.
  int mic_level = agc >= 0 ? gain_control->stream_analog_level() : 127;

  const int per_channel = rate / 100;
  // Divides by the channels first, as the samples are interleaved, and drops an incomplete last
  // frame. For stereo at 32000 Hz, 100000 samples are 50000 per channel, or 156 frames with 80
  // samples per channel left over.
  const int frames = static_cast<int>(near_wav.samples.size() / near_wav.channels / per_channel);
  std::vector<int16_t> output;
  output.reserve(static_cast<size_t>(frames) * per_channel * out_channels);
  morva::AudioFrame frame;
  int voice_frames = 0, echo_frames = 0;
  bool saturated = false;
  int frames_in_second = 0;
  for (int f = 0; f < frames; ++f) {
    // The far-end frame goes in ahead of the near-end frame of the same index, so the echo
    // cancellers know what was played before they see the capture. An error is printed and the run
    // goes on.
    if (rev_path) {
      FillFrame(far_wav, far_wav.channels, f, &frame);
      if ((err = apm->AnalyzeReverseStream(&frame)) != 0) {
        std::fprintf(stderr, "apm_tool: frame %d: AnalyzeReverseStream gave %d\n", f, err);
      }
    }
    FillFrame(near_wav, channels, f, &frame);
    if (agc == morva::GainControl::kAdaptiveAnalog) {
      const int count = frame.samples_per_channel_ * frame.num_channels_;
      for (int i = 0; i < count; ++i) {
        // A level of 127 leaves the sample unchanged and 255 roughly doubles it: 20000 * 255 / 127
        // is 40157, which is clamped to 32767. The clamp imitates an overdriven microphone and
        // prevents wraparound in the 16-bit cast.
        const int scaled = frame.data_[i] * mic_level / 127;
        frame.data_[i] = static_cast<int16_t>(std::clamp(scaled, -32768, 32767));
      }
    }
    apm->set_stream_delay_ms(static_cast<int>(delay_ms));
    // Reports the level that was applied to this very frame, ahead of ProcessStream, so the gain
    // control can relate the signal to it.
    if (agc >= 0) gain_control->set_stream_analog_level(mic_level);
    if ((err = apm->ProcessStream(&frame)) != 0) {
      std::fprintf(stderr, "apm_tool: frame %d: ProcessStream gave %d\n", f, err);
    }
    // Closes the loop: the level recommended now scales the next frame. In the digital and fixed
    // modes mic_level keeps its starting value.
    if (agc == morva::GainControl::kAdaptiveAnalog) mic_level = gain_control->stream_analog_level();
    // Uses the frame's own channel count as it stands after processing, since the output count may
    // differ from the capture count. A frame that gave an error is appended too, which keeps the
    // output in step with the input.
    output.insert(output.end(), frame.data_, frame.data_ + per_channel * frame.num_channels_);
    // The voice, echo and saturation results belong to the latest ProcessStream call, so they are
    // collected before the next frame.
    if (vad && apm->voice_detection()->stream_has_voice()) ++voice_frames;
    if (aec >= 0 && apm->echo_cancellation()->stream_has_echo()) ++echo_frames;
    if (agc >= 0 && gain_control->stream_is_saturated()) saturated = true;
    // The second test closes a last, shorter stretch. Percentages use the frames actually counted,
    // rounded down: 20 voiced frames of 30 give 66%.
    if (++frames_in_second == 100 || f + 1 == frames) {
      std::printf("second %d: voice %d%%", f / 100, 100 * voice_frames / frames_in_second);
      if (level) std::printf(", level -%d dBFS", apm->level_estimator()->RMS());
      if (aec >= 0) std::printf(", echo %d%%", 100 * echo_frames / frames_in_second);
      if (agc >= 0) {
        // The level shown is the one the next frame would get, while saturation is "yes" if a
        // single frame of the stretch was saturated.
        std::printf(", analog level %d, saturation %s", mic_level, saturated ? "yes" : "no");
      }
      std::printf("\n");
      // Clears the counts for the next line; mic_level is kept because the simulated microphone
      // runs on across seconds.
      voice_frames = 0;
      echo_frames = 0;
      saturated = false;
      frames_in_second = 0;
    }
  }
  // Ends the dump before the WAV file is written, as a failure there returns early.
  if (dump_path) apm->StopDebugRecording();
  Wav out_wav;
  out_wav.rate = near_wav.rate;
  // Must match the interleaving of the samples collected in the loop, or the file would play at
  // the wrong speed.
  out_wav.channels = static_cast<uint16_t>(out_channels);
  out_wav.samples = std::move(output);
  if (!platform::WriteWavFile(out_path, out_wav, &error)) {
    std::fprintf(stderr, "apm_tool: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}
