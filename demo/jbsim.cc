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
// vad <activity> rate <Hz>".
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_coding/acmjitbuf.h"
#include "morva/audio_coding/jitbuf/testing/jbrealcodecs.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"
#include "morva/audio_processing/audio_frame.h"
#include "platform/clock.h"
#include "platform/wavfile.h"

namespace {

// Trace time 0 is this clock value. RecIn and RecOut both add it, so arrivals and playout share
// one time line.
constexpr uint32_t kJbsimClockBaseMs = 5000;
constexpr uint16_t kJbsimFirstSequence = 1000;
constexpr uint32_t kJbsimFirstTimestamp = 123456;
constexpr uint32_t kJbsimSsrc = 0x51D0C0DE;

int JbsimUsage() {
  std::fprintf(stderr,
               "usage: jbsim --codec pcmu|l16 --rate 8000|16000|32000 [--stereo] --in s.wav --trace t.txt "
               "--out out.wav [--bgn 0|1|2] [--playout voice|fax|streaming] [--vad] [--log calls.txt]\n");
  return 2;
}

// Q14 takes 16384 as one, so 8192 is 50 %.
double JbsimPercent(uint16_t q14) { return 100.0 * q14 / 16384.0; }

// A packet that arrives. |line| is its number in the trace and alone fixes its audio, sequence
// number and time stamp.
struct JbsimPacket {
  int line = 0;
  int arrival_ms = 0;
};

// One channel's 20 ms of |audio| starting at frame |first| (the file
// repeated), encoded.
void JbsimEncode(const platform::WavAudio& audio, int channel, size_t first, int samples, bool l16,
                 std::vector<uint8_t>* payload) {
  std::vector<int16_t> block(static_cast<size_t>(samples));
  const size_t frames = audio.frames();
  for (int i = 0; i < samples; ++i) {
    // Samples are interleaved, and the frame index wraps at the end of the file: with 1000 frames,
    // first 960 and i 40 read frame 0. The file must not be empty, which main checks beforehand.
    block[static_cast<size_t>(i)] = audio.samples[((first + i) % frames) * audio.channels + channel];
  }
  // The block is appended, so calling once per channel puts the second half behind the first.
  const size_t at = payload->size();
  if (l16) {
    payload->resize(at + 2 * static_cast<size_t>(samples));
    MorvaPcm16b_Encode(block.data(), static_cast<int16_t>(samples), payload->data() + at);
  } else {
    // The encoder packs two 8-bit codes into each int16_t: 160 samples fill 80 entries, and an odd
    // count rounds up. The codes are then copied out as bytes, one per sample.
    std::vector<int16_t> codes(static_cast<size_t>(samples + 1) / 2);
    MorvaG711_EncodeMuLaw(nullptr, block.data(), static_cast<int16_t>(samples), codes.data());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(codes.data());
    payload->insert(payload->end(), bytes, bytes + samples);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string codec_name;
  std::string in_path;
  std::string trace_path;
  std::string out_path;
  std::string log_path;
  std::string playout = "voice";
  int rate = 0;
  int bgn = 0;
  bool stereo = false;
  bool vad = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A value option given last without its value matches no branch and ends in the usage text.
    const bool has_value = i + 1 < argc;
    if (arg == "--codec" && has_value) {
      codec_name = argv[++i];
    } else if (arg == "--rate" && has_value) {
      rate = std::atoi(argv[++i]);
    } else if (arg == "--in" && has_value) {
      in_path = argv[++i];
    } else if (arg == "--trace" && has_value) {
      trace_path = argv[++i];
    } else if (arg == "--out" && has_value) {
      out_path = argv[++i];
    } else if (arg == "--log" && has_value) {
      log_path = argv[++i];
    } else if (arg == "--bgn" && has_value) {
      bgn = std::atoi(argv[++i]);
    } else if (arg == "--playout" && has_value) {
      playout = argv[++i];
    } else if (arg == "--stereo") {
      stereo = true;
    } else if (arg == "--vad") {
      vad = true;
    } else {
      return JbsimUsage();
    }
  }
  const bool l16 = codec_name == "l16";
  if ((codec_name != "pcmu" && !l16) || in_path.empty() || trace_path.empty() || out_path.empty() ||
      bgn < 0 || bgn > 2) {
    return JbsimUsage();
  }
  const int16_t decoder_type = jitbuf_testing::JbRealDecoderType(l16, rate, stereo);
  if (decoder_type < 0) {
    std::fprintf(stderr, "jbsim: %s does not run at %d Hz\n", codec_name.c_str(), rate);
    return 2;
  }
  int playout_mode;
  if (playout == "voice") {
    playout_mode = morva::kAcmPlayoutVoice;
  } else if (playout == "fax") {
    playout_mode = morva::kAcmPlayoutFax;
  } else if (playout == "streaming") {
    playout_mode = morva::kAcmPlayoutStreaming;
  } else {
    return JbsimUsage();
  }

  platform::WavAudio audio;
  std::string error;
  if (!platform::ReadWavFile(in_path, &audio, &error)) {
    std::fprintf(stderr, "jbsim: %s\n", error.c_str());
    return 1;
  }
  const int channels = stereo ? 2 : 1;
  // Nothing is resampled or mixed, so the file must fit the options exactly. An empty file is
  // refused because JbsimEncode takes the frame index modulo the length.
  if (static_cast<int>(audio.rate) != rate || audio.channels != channels || audio.frames() == 0) {
    std::fprintf(stderr, "jbsim: %s is %u Hz with %u channels; %d Hz with %d wanted\n", in_path.c_str(), audio.rate,
                 audio.channels, rate, channels);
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

  morva::ACMJitBuf jb;
  const int16_t types[] = {decoder_type};
  const MorvaJitBuf_CodecDef def =
      jitbuf_testing::JbRealCodecDef(l16, rate, stereo, l16 ? jitbuf_testing::kJbL16PayloadType
                                                           : jitbuf_testing::kJbPcmuPayloadType);
  // Evaluated left to right and stopped at the first failure: initialise, allocate, then add the
  // codec. Stereo also needs a slave, with the same codec added once more for it.
  if (jb.Init() != 0 || jb.AllocatePacketBuffer(types, 1) != 0 || jb.AddCodec(&def, true) != 0 ||
      (stereo && (jb.AddSlave(types, 1) != 0 || jb.AddCodec(&def, false) != 0)) ||
      jb.SetBackgroundNoiseMode(bgn) != 0 || jb.SetPlayoutMode(playout_mode) != 0) {
    std::fprintf(stderr, "jbsim: the jitter buffer could not be set up\n");
    return 1;
  }
  jb.SetReceivedStereo(stereo);

  // Packets in arrival order (sequence order among equal arrivals), and the
  // fastest transit.
  std::vector<JbsimPacket> packets;
  // Smallest arrival minus send time: sent at 40 and arrived at 95 gives 55. It is later taken off
  // each delay, so a constant offset between the trace's two clocks drops out.
  int fastest = INT32_MAX;
  for (const jitbuf_testing::JbTracePacket& line : trace.packets()) {
    // A negative arrival marks a packet that never comes. Leaving it out makes a gap in the
    // sequence numbers, which the jitter buffer sees as a loss.
    if (line.arrival_ms < 0) continue;
    packets.push_back({line.seq, line.arrival_ms});
    fastest = std::min(fastest, line.arrival_ms - line.send_ms);
  }
  std::stable_sort(packets.begin(), packets.end(),
                   [](const JbsimPacket& a, const JbsimPacket& b) { return a.arrival_ms < b.arrival_ms; });
  if (packets.empty()) {
    std::fprintf(stderr, "jbsim: no packet of %s arrives\n", trace_path.c_str());
    return 1;
  }
  // 20 ms per packet and 10 ms per call: 160 and 80 samples per channel at 8000 Hz.
  const int packet_samples = rate / 50;
  const int call_samples = rate / 100;

  platform::WavWriter writer;
  if (!writer.Open(out_path, static_cast<uint32_t>(rate), static_cast<uint16_t>(channels), &error)) {
    std::fprintf(stderr, "jbsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("jbsim: %s, %s at %d Hz%s, %zu packets arrive, fastest transit %d ms\n", trace_path.c_str(),
              codec_name.c_str(), rate, stereo ? " stereo" : "", packets.size(), fastest);

  morva::AudioFrame frame;
  std::vector<int16_t> silence(static_cast<size_t>(call_samples * channels), 0);
  std::vector<double> delays;
  double sums[6] = {};
  int seconds = 0;
  int type_counts[5] = {};
  int vad_counts[3] = {};
  int other_rate_calls = 0;
  int failures = 0;
  bool playing = false;
  // Runs on for 200 ms after the last arrival so that buffered audio can still play out.
  const int end_ms = packets.back().arrival_ms + 200;
  size_t next = 0;
  int call = 0;
  // The time and the call number advance in the loop header, so the early continues below do not
  // stop the clock.
  for (int now = 0; now < end_ms; now += 10, ++call) {
    // Hands over everything that has arrived by |now| before audio is asked for. With steps of 10,
    // a packet arriving at 13 goes in during the step for 20, with the clock set to 5013 and
    // afterwards to 5020. As the packets are sorted, the clock never runs backwards.
    while (next < packets.size() && packets[next].arrival_ms <= now) {
      const JbsimPacket& packet = packets[next++];
      std::vector<uint8_t> payload;
      const size_t first = static_cast<size_t>(packet.line) * static_cast<size_t>(packet_samples);
      for (int c = 0; c < channels; ++c) JbsimEncode(audio, c, first, packet_samples, l16, &payload);
      morva::RtpHeaderInfo header;
      header.payloadType = static_cast<uint8_t>(def.payload_type);
      header.sequenceNumber = static_cast<uint16_t>(kJbsimFirstSequence + packet.line);
      header.timestamp = kJbsimFirstTimestamp + static_cast<uint32_t>(packet.line) * static_cast<uint32_t>(packet_samples);
      header.ssrc = kJbsimSsrc;
      header.channels = static_cast<uint8_t>(channels);
      platform::SetFakeClockMs(kJbsimClockBaseMs + static_cast<uint32_t>(packet.arrival_ms));
      if (jb.RecIn(payload.data(), static_cast<int32_t>(payload.size()), header) != 0) ++failures;
    }
    platform::SetFakeClockMs(kJbsimClockBaseMs + static_cast<uint32_t>(now));
    if (jb.RecOut(frame) != 0) {
      ++failures;
      // Silence stands in for the missing frame, so out.wav stays at 10 ms per call. The call adds
      // nothing to the delays, counts or log.
      writer.Write(silence.data(), static_cast<size_t>(call_samples));
      continue;
    }
    if (frame.sample_rate_hz_ == rate && frame.num_channels_ == channels) {
      writer.Write(frame.data_, static_cast<size_t>(frame.samples_per_channel_));
    } else {
      // The output file has one fixed rate and channel count, so a frame in another format is
      // counted and replaced by silence of the same duration.
      ++other_rate_calls;
      writer.Write(silence.data(), static_cast<size_t>(call_samples));
    }
    uint32_t played = 0;
    jb.PlayoutTimestamp(&played);
    // Unsigned, so a time stamp before the first one would wrap to a very large value.
    const uint32_t relative = played - kJbsimFirstTimestamp;
    // Stays set once the first normal speech at the file's rate has played; the calls before it
    // would distort the delay figures.
    if (frame.speech_type_ == morva::AudioFrame::kNormalSpeech && frame.sample_rate_hz_ == rate) playing = true;
    // Treats line n as sent at 20 * n ms. At now 200 and 8000 Hz, a relative time stamp of 960 is
    // 120 ms into the stream, so the delay is 80 ms; with a fastest transit of 55, 25 ms remain.
    if (playing) delays.push_back(now - (static_cast<double>(relative) * 1000.0 / rate) - fastest);
    // Clamped so that an unexpected value lands in the last counter and not outside the array.
    ++type_counts[std::clamp<int>(frame.speech_type_, 0, 4)];
    ++vad_counts[std::clamp<int>(frame.vad_activity_, 0, 2)];
    if (log != nullptr) {
      std::fprintf(log, "call %d ms %d ts %" PRIu32 " type %d vad %d rate %d\n", call, now, relative,
                   static_cast<int>(frame.speech_type_), static_cast<int>(frame.vad_activity_), frame.sample_rate_hz_);
    }
    // Goes on to the statistics after every 100th call, which is one second of audio, first at
    // call 99.
    if ((call + 1) % 100 != 0) continue;
    morva::ACMNetworkStatistics stats;
    if (jb.NetworkStatistics(&stats) != 0) {
      ++failures;
      continue;
    }
    // Counts only the seconds whose statistics were read, since the averages at the end divide by
    // it.
    ++seconds;
    std::printf(
        "second %d: buffer_ms %u preferred_ms %u loss %.2f%% discard %.2f%% expand %.2f%% accelerate %.2f%% "
        "preemptive %.2f%% drift_ppm %d waiting_ms %d\n",
        seconds, stats.current_buffer_size_ms, stats.preferred_buffer_size_ms, JbsimPercent(stats.packet_loss_rate),
        JbsimPercent(stats.discard_rate), JbsimPercent(stats.expand_rate), JbsimPercent(stats.accelerate_rate),
        JbsimPercent(stats.preemptive_rate), stats.clock_drift_ppm, stats.mean_waiting_time_ms);
    // The first five are percentages, the last is milliseconds; the closing rates line prints them
    // in this order.
    const double values[6] = {JbsimPercent(stats.packet_loss_rate), JbsimPercent(stats.discard_rate),
                              JbsimPercent(stats.expand_rate),      JbsimPercent(stats.accelerate_rate),
                              JbsimPercent(stats.preemptive_rate),  double(stats.current_buffer_size_ms)};
    for (int k = 0; k < 6; ++k) sums[k] += values[k];
  }
  platform::ClearFakeClock();
  if (log != nullptr) std::fclose(log);
  if (!writer.Close()) {
    std::fprintf(stderr, "jbsim: %s could not be written\n", out_path.c_str());
    return 1;
  }

  double mean = 0;
  double p95 = 0;
  if (!delays.empty()) {
    for (double d : delays) mean += d;
    mean /= static_cast<double>(delays.size());
    std::vector<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    // The index is cut to a whole number: 200 delays give entry 190 of 0 to 199. The upper bound
    // keeps it inside the array.
    p95 = sorted[std::min(sorted.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(sorted.size())))];
  }
  // A run shorter than a second has no statistics; dividing by 1 then prints zeros and avoids a
  // division by zero.
  const double n = seconds > 0 ? seconds : 1;
  std::printf("delay: mean_ms %.1f p95_ms %.1f\n", mean, p95);
  std::printf("rates: loss %.2f%% discard %.2f%% expand %.2f%% accelerate %.2f%% preemptive %.2f%% buffer_ms %.1f\n",
              sums[0] / n, sums[1] / n, sums[2] / n, sums[3] / n, sums[4] / n, sums[5] / n);
  const jitbuf_testing::JbTraceIdeal ideal = trace.Ideal();
  std::printf("ideal: loss %.2f%% d95_ms %d d100_ms %d\n", 100.0 * ideal.loss_rate, ideal.d95_ms, ideal.d100_ms);
  std::printf("types: normal %d plc %d cng %d plccng %d other_rate %d failures %d\n", type_counts[0], type_counts[1],
              type_counts[2], type_counts[3], other_rate_calls, failures);
  if (vad) std::printf("vad: active %d passive %d unknown %d\n", vad_counts[0], vad_counts[1], vad_counts[2]);
  return 0;
}
