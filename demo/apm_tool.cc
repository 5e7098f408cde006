// Runs WAV files through the audio processing module and prints, per second
// of audio, the share of frames with voice and the RMS level.
//
//   apm_tool --in near.wav [--rev far.wav] --out out.wav [--channels N]
//            [--out-channels N] [--hpf] [--vad] [--level] [--likelihood 0..3]
//            [--dump run.dump]
//
// The near file gives the rate (8000, 16000 or 32000 Hz). A mono file is
// duplicated when two capture channels are asked for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  // A hundredth of a second: 160 samples per channel at 16000 Hz.
  const int per_channel = static_cast<int>(wav.rate / 100);
  frame->sample_rate_hz_ = static_cast<int>(wav.rate);
  frame->num_channels_ = channels;
  frame->samples_per_channel_ = per_channel;
  // The caller reuses one frame object for the far and the near stream, so the marks of the
  // previous pass are reset here.
  frame->vad_activity_ = morva::AudioFrame::kVadUnknown;
  frame->energy_ = 0xFFFFFFFFu;
  for (int j = 0; j < per_channel; ++j) {
    size_t sample = static_cast<size_t>(index) * per_channel + j;
    for (int ch = 0; ch < channels; ++ch) {
      // With equal counts the channels map one to one. Otherwise each one takes the file's first
      // channel, which duplicates a mono file and reduces a stereo file to its first channel.
      int from = wav.channels == channels ? ch : 0;
      size_t at = sample * wav.channels + from;
      // Positions past the end read as silence, so a far file shorter than the near one is padded
      // rather than ending the run.
      frame->data_[j * channels + ch] = at < wav.samples.size() ? wav.samples[at] : 0;
    }
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: apm_tool --in near.wav [--rev far.wav] --out out.wav [--channels N]\n"
               "                [--out-channels N] [--hpf] [--vad] [--level]\n"
               "                [--likelihood 0..3] [--dump run.dump]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* in_path = nullptr;
  const char* rev_path = nullptr;
  const char* out_path = nullptr;
  const char* dump_path = nullptr;
  int channels = 0;
  int out_channels = 0;
  int likelihood = morva::VoiceDetection::kHighLikelihood;
  bool hpf = false, vad = false, level = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Steps i over the value it returns, and gives null when the option is the last argument. A
    // null --in or --out ends in Usage after the loop, while a null --rev or --dump counts as not
    // given.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--in") {
      in_path = value();
    } else if (arg == "--rev") {
      rev_path = value();
    } else if (arg == "--out") {
      out_path = value();
    } else if (arg == "--dump") {
      dump_path = value();
    } else if (arg == "--channels" || arg == "--out-channels" || arg == "--likelihood") {
      const char* v = value();
      if (!v) return Usage();
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      // One range serves all three options. A channel count of 0 means the same as leaving the
      // option out, since 0 is replaced by a default once the file is read.
      if (*end != '\0' || n < 0 || n > 3) return Usage();
      (arg == "--channels" ? channels : arg == "--out-channels" ? out_channels : likelihood) =
          static_cast<int>(n);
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
  if (!in_path || !out_path) return Usage();

  Wav near_wav, far_wav;
  std::string error;
  // The far file is read only when it was named and the near one succeeded, so error describes the
  // read that failed.
  if (!platform::ReadWavFile(in_path, &near_wav, &error) ||
      (rev_path && !platform::ReadWavFile(rev_path, &far_wav, &error))) {
    std::fprintf(stderr, "apm_tool: %s\n", error.c_str());
    return 1;
  }
  const int rate = static_cast<int>(near_wav.rate);
  // The order matters: the output count falls back on the capture count, which must itself be
  // settled first.
  if (channels == 0) channels = near_wav.channels;
  if (out_channels == 0) out_channels = channels;
  // Both files are cut into 10 ms frames by the same index, and the module is given a single rate
  // for them.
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
  // The chain stops at the first refusal, and err keeps that call's code for the message. Without
  // a far file the reverse side is still set up, as mono.
  if ((err = apm->set_sample_rate_hz(rate)) != 0 ||
      (err = apm->set_num_channels(channels, out_channels)) != 0 ||
      (err = apm->set_num_reverse_channels(rev_path ? far_wav.channels : 1)) != 0) {
    std::fprintf(stderr, "apm_tool: rate %d Hz, %d to %d channels refused (%d)\n",
                 rate, channels, out_channels, err);
    return 1;
  }
  // Recording starts once the format is set and before the first frame goes in.
  if (dump_path && (err = apm->StartDebugRecording(dump_path)) != 0) {
    std::fprintf(stderr, "apm_tool: cannot record into %s (%d)\n", dump_path, err);
    return 1;
  }
  // Each component is touched only if its flag was given, so --likelihood has no effect without
  // --vad.
  if ((hpf && apm->high_pass_filter()->Enable(true) != 0) ||
      (vad && (apm->voice_detection()->Enable(true) != 0 ||
               apm->voice_detection()->set_likelihood(
                   static_cast<morva::VoiceDetection::Likelihood>(likelihood)) != 0)) ||
      (level && apm->level_estimator()->Enable(true) != 0)) {
    std::fprintf(stderr, "apm_tool: a component could not be enabled\n");
    return 1;
  }

  const int per_channel = rate / 100;
  // Counts whole frames only: 16050 mono samples at 16000 Hz make 100 frames, and the last 50
  // samples are dropped.
  const int frames = static_cast<int>(near_wav.samples.size() / near_wav.channels / per_channel);
  std::vector<int16_t> output;
  output.reserve(static_cast<size_t>(frames) * per_channel * out_channels);
  morva::AudioFrame frame;
  int voice_frames = 0;
  int frames_in_second = 0;
  for (int f = 0; f < frames; ++f) {
    // The far frame goes in ahead of the near frame with the same index. An error from either call
    // is printed, and the run goes on.
    if (rev_path) {
      FillFrame(far_wav, far_wav.channels, f, &frame);
      if ((err = apm->AnalyzeReverseStream(&frame)) != 0) {
        std::fprintf(stderr, "apm_tool: frame %d: AnalyzeReverseStream gave %d\n", f, err);
      }
    }
    FillFrame(near_wav, channels, f, &frame);
    apm->set_stream_delay_ms(0);
    if ((err = apm->ProcessStream(&frame)) != 0) {
      std::fprintf(stderr, "apm_tool: frame %d: ProcessStream gave %d\n", f, err);
    }
    // Uses the frame's own channel count after processing, because the output may have a different
    // number of channels than the capture side.
    output.insert(output.end(), frame.data_, frame.data_ + per_channel * frame.num_channels_);
    if (vad && apm->voice_detection()->stream_has_voice()) ++voice_frames;
    // A line closes after 100 frames or at the last one, and the share is taken over the frames
    // really counted. With 250 frames the third line covers 50 of them, so 20 with voice print as
    // 40%. Without --vad the share stays at 0.
    if (++frames_in_second == 100 || f + 1 == frames) {
      std::printf("second %d: voice %d%%", f / 100, 100 * voice_frames / frames_in_second);
      // The minus sign is part of the format string, so RMS() is printed as a magnitude below full
      // scale.
      if (level) std::printf(", level -%d dBFS", apm->level_estimator()->RMS());
      std::printf("\n");
      voice_frames = 0;
      frames_in_second = 0;
    }
  }
  // Ends the recording after the last frame, before the output file is written, so a failed write
  // does not skip it.
  if (dump_path) apm->StopDebugRecording();
  Wav out_wav;
  out_wav.rate = near_wav.rate;
  out_wav.channels = static_cast<uint16_t>(out_channels);
  out_wav.samples = std::move(output);
  if (!platform::WriteWavFile(out_path, out_wav, &error)) {
    std::fprintf(stderr, "apm_tool: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}
