/*
 * Simulates a receiver on a fake clock: the packets of a trace go into ACMJitBuf when they arrive,
 * and a 10 ms frame is pulled on each step. The constructor sets up the decoders and leaves the
 * outcome in ok_, without which Play returns early. Play sorts the arrivals, then on each step
 * encodes and inserts the packets due, pulls a frame, and after each hundredth call reads the
 * statistics. Sums gathered in the loop become means, and the list of delays a mean and a
 * percentile, once the loop is over.
 */
#include "morva/audio_coding/testing/acmtraceplayer.h"

#include <algorithm>
#include <climits>

#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_coding/jitbuf/testing/jbrealcodecs.h"
#include "platform/clock.h"

namespace acm_testing {

namespace {

constexpr uint32_t kAcmTraceClockBaseMs = 5000;
constexpr uint16_t kAcmTraceFirstSequence = 1000;
constexpr uint32_t kAcmTraceFirstTimestamp = 123456;
constexpr uint32_t kAcmTraceSsrc = 0x51D0C0DE;

// Q14 fraction to percent: 16384 stands for 1.0, so 8192 gives 50.
double AcmTracePercent(uint16_t q14) { return 100.0 * q14 / 16384.0; }

// One channel's |samples| from frame |first| on (the audio repeated),
// encoded onto |payload|.
void AcmTraceEncode(const int16_t* audio, size_t frames, int channels, int channel, size_t first, int samples,
                    bool l16, std::vector<uint8_t>* payload) {
  // The modulo repeats the audio, so |frames| must not be 0; Play returns before encoding in that
  // case. The result is appended to |payload|, which is how a stereo packet gets its left block
  // followed by its right one.
  std::vector<int16_t> block(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    block[static_cast<size_t>(i)] = audio[((first + i) % frames) * channels + channel];
  }
  const size_t at = payload->size();
  if (l16) {
    // Two bytes a sample. The payload is grown first because the encoder writes through the
    // pointer, which must be taken after the resize.
    payload->resize(at + 2 * static_cast<size_t>(samples));
    MorvaPcm16b_Encode(block.data(), static_cast<int16_t>(samples), payload->data() + at);
  } else {
    // The codes are one byte each but the encoder writes into 16-bit words, so the count is halved
    // and rounded up: 160 samples need 80 words, 161 need 81.
    std::vector<int16_t> codes(static_cast<size_t>(samples + 1) / 2);
    MorvaG711_EncodeMuLaw(nullptr, block.data(), static_cast<int16_t>(samples), codes.data());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(codes.data());
    payload->insert(payload->end(), bytes, bytes + samples);
  }
}

// A packet that did arrive. |line| fixes its audio, sequence number and time stamp, whatever the
// order of arrival.
struct AcmTraceArrival {
  int line;
  int arrival_ms;
};

}  // namespace

AcmTracePlayer::AcmTracePlayer(const AcmTraceOptions& options)
    : options_(options), jb_(std::make_unique<morva::ACMJitBuf>()) {
  const int16_t type = jitbuf_testing::JbRealDecoderType(options.l16, options.rate, options.stereo);
  // No decoder for this combination of options: ok_ stays false.
  if (type < 0) return;
  payload_type_ = options.l16 ? jitbuf_testing::kJbL16PayloadType : jitbuf_testing::kJbPcmuPayloadType;
  const MorvaJitBuf_CodecDef def =
      jitbuf_testing::JbRealCodecDef(options.l16, options.rate, options.stereo, payload_type_);
  // The chain stops at the first step that fails. Stereo needs a slave with the same decoder type
  // and codec definition as the master.
  ok_ = jb_->Init() == 0 && jb_->AllocatePacketBuffer(&type, 1) == 0 && jb_->AddCodec(&def, true) == 0 &&
        (!options.stereo || (jb_->AddSlave(&type, 1) == 0 && jb_->AddCodec(&def, false) == 0)) &&
        jb_->SetBackgroundNoiseMode(options.bgn_mode) == 0 && jb_->SetPlayoutMode(options.playout_mode) == 0;
  jb_->SetReceivedStereo(options.stereo);
}

AcmTracePlayer::~AcmTracePlayer() = default;

AcmTraceSummary AcmTracePlayer::Play(
    const jitbuf_testing::JbTraceFile& trace, const int16_t* audio, size_t frames,
    const std::function<void(const morva::AudioFrame&, const AcmTraceCall&)>& on_call,
    const std::function<void(int, const morva::ACMNetworkStatistics&)>& on_second) {
  AcmTraceSummary summary;
  const int channels = options_.stereo ? 2 : 1;
  const int rate = options_.rate;
  // Arrival order, sequence order among equal arrivals.
  std::vector<AcmTraceArrival> packets;
  int fastest = INT_MAX;
  for (const jitbuf_testing::JbTracePacket& line : trace.packets()) {
    // A negative arrival marks a lost packet. It is left out, and the receiver sees it as a gap in
    // the sequence numbers.
    if (line.arrival_ms < 0) continue;
    packets.push_back({line.seq, line.arrival_ms});
    // Shortest transit in the trace, later taken off each delay: sent at 40 and arrived at 95 is
    // 55 ms.
    fastest = std::min(fastest, line.arrival_ms - line.send_ms);
  }
  std::stable_sort(packets.begin(), packets.end(),
                   [](const AcmTraceArrival& a, const AcmTraceArrival& b) { return a.arrival_ms < b.arrival_ms; });
  summary.packets = static_cast<int>(packets.size());
  if (packets.empty() || frames == 0 || !ok_) return summary;
  summary.fastest_ms = fastest;
  // 20 ms of samples per channel, 160 at 8 kHz.
  const int packet_samples = rate / 50;
  const int last_arrival = packets.back().arrival_ms;
  const int end_ms = last_arrival + 200;

  morva::AudioFrame frame;
  std::vector<double> delays;
  bool playing = false;
  size_t next = 0;
  int call = 0;
  for (int now = 0; now < end_ms; now += 10, ++call) {
    // Packets due go in before this step's frame is pulled, each with the clock at its own
    // arrival: one that arrives at 13 ms is inserted in the step for 20 with the clock at 13. The
    // clock then moves on to 20 for RecOut.
    while (next < packets.size() && packets[next].arrival_ms <= now) {
      const AcmTraceArrival& packet = packets[next++];
      std::vector<uint8_t> payload;
      const size_t first = static_cast<size_t>(packet.line) * static_cast<size_t>(packet_samples);
      for (int c = 0; c < channels; ++c) {
        AcmTraceEncode(audio, frames, channels, c, first, packet_samples, options_.l16, &payload);
      }
      morva::RtpHeaderInfo header;
      header.payloadType = static_cast<uint8_t>(payload_type_);
      header.sequenceNumber = static_cast<uint16_t>(kAcmTraceFirstSequence + packet.line);
      header.timestamp = kAcmTraceFirstTimestamp + static_cast<uint32_t>(packet.line * packet_samples);
      header.ssrc = kAcmTraceSsrc;
      header.channels = static_cast<uint8_t>(channels);
      platform::SetFakeClockMs(kAcmTraceClockBaseMs + static_cast<uint32_t>(packet.arrival_ms));
      if (jb_->RecIn(payload.data(), static_cast<int32_t>(payload.size()), header) != 0) ++summary.failures;
    }
    platform::SetFakeClockMs(kAcmTraceClockBaseMs + static_cast<uint32_t>(now));
    AcmTraceCall info;
    info.index = call;
    info.ms = now;
    info.ok = jb_->RecOut(frame) == 0;
    if (!info.ok) {
      ++summary.failures;
    } else {
      uint32_t played = 0;
      jb_->PlayoutTimestamp(&played);
      // Unsigned difference, so it stays right when the time stamp wraps.
      info.played = played - kAcmTraceFirstTimestamp;
      // The delay of the played audio once playout has started on it.
      if (frame.speech_type_ == morva::AudioFrame::kNormalSpeech && frame.sample_rate_hz_ == rate) playing = true;
      // Time now, less the media time played, less the fastest transit. At 300 ms with 1600
      // samples played at 8 kHz (200 ms) and a fastest transit of 55, the delay is 45 ms.
      if (playing) delays.push_back(now - static_cast<double>(info.played) * 1000.0 / rate - fastest);
      // Clamped so that an unexpected value lands in an end bin instead of outside the array.
      ++summary.speech_types[std::clamp<int>(frame.speech_type_, 0, 4)];
      ++summary.vad_activities[std::clamp<int>(frame.vad_activity_, 0, 2)];
    }
    // Called after a failed RecOut too, so the callback has to look at info.ok before it uses the
    // frame.
    if (on_call) on_call(frame, info);
    // Call 99, at 990 ms, closes second 1.
    if ((call + 1) % 100 != 0) continue;
    morva::ACMNetworkStatistics stats;
    if (jb_->NetworkStatistics(&stats) != 0) {
      ++summary.failures;
      continue;
    }
    if (on_second) on_second(call / 100 + 1, stats);
    if (now >= last_arrival) continue;  // the drain after the trace is not counted
    ++summary.seconds;
    summary.loss += AcmTracePercent(stats.packet_loss_rate);
    summary.discard += AcmTracePercent(stats.discard_rate);
    summary.expand += AcmTracePercent(stats.expand_rate);
    summary.accelerate += AcmTracePercent(stats.accelerate_rate);
    summary.preemptive += AcmTracePercent(stats.preemptive_rate);
    summary.buffer_ms += stats.current_buffer_size_ms;
  }
  // The early returns above come before the clock is first set, so this is the one place that has
  // to release it.
  platform::ClearFakeClock();
  // A trace too short for a counted second leaves the means at 0.
  if (summary.seconds > 0) {
    const double n = summary.seconds;
    summary.loss /= n;
    summary.discard /= n;
    summary.expand /= n;
    summary.accelerate /= n;
    summary.preemptive /= n;
    summary.buffer_ms /= n;
  }
  if (!delays.empty()) {
    double sum = 0;
    for (double d : delays) sum += d;
    summary.mean_delay_ms = sum / static_cast<double>(delays.size());
    std::sort(delays.begin(), delays.end());
    // The index is truncated: of 30 sorted delays it picks number 28, counted from 0.
    summary.p95_delay_ms =
        delays[std::min(delays.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(delays.size())))];
  }
  return summary;
}

}  // namespace acm_testing
