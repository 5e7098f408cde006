// A temporary audio coding module: the codec table and the module interface
// with the least behind them that lets a voice channel send and receive
// G.711 and 16-bit linear audio (mono, 8, 16 or 32 kHz). Received payloads
// are decoded at once into a playout ring that is read a fixed delay behind
// the first packet; missing audio plays as silence. Other codecs register
// but do not encode. The real module (codec wrappers, DTX, RED, stereo and
// the jitter buffer) replaces this file as a whole.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/utility/resampler.h"

namespace morva {

namespace {

// Audio to send enters through Add10MsData, which brings each 10 ms frame to mono at the codec's
// rate and queues it; Process then encodes one packet from that queue and hands it to the
// transport callback. Received audio takes the other path: IncomingPacket decodes into a ring
// indexed by RTP timestamp, and PlayoutData10Ms reads it out at a steady pace. A send codec must
// be registered before audio is added, and a receive codec before its packets arrive. One mutex
// guards the stream state, and a second one guards the two callback pointers.
constexpr int kStandInCodecs = 24;

// Each row gives payload type, name, rate in Hz, samples per packet and channel, channels and bit
// rate. PCMU with 160 samples at 8000 Hz is thus a 20 ms packet. The row index is the list id that
// Codec() takes, so reordering rows changes those ids.
const CodecInst kStandInCodecTable[kStandInCodecs] = {
    {103, "ISAC", 16000, 480, 1, 32000},
    {104, "ISAC", 32000, 960, 1, 56000},
    {105, "L16", 8000, 80, 1, 128000},
    {107, "L16", 16000, 160, 1, 256000},
    {108, "L16", 32000, 320, 1, 512000},
    {109, "L16", 8000, 80, 2, 128000},
    {111, "L16", 16000, 160, 2, 256000},
    {112, "L16", 32000, 320, 2, 512000},
    {0, "PCMU", 8000, 160, 1, 64000},
    {8, "PCMA", 8000, 160, 1, 64000},
    {110, "PCMU", 8000, 160, 2, 64000},
    {118, "PCMA", 8000, 160, 2, 64000},
    {102, "ILBC", 8000, 240, 1, 13300},
    {113, "CELT", 32000, 640, 1, 64000},
    {114, "CELT", 32000, 640, 2, 64000},
    {9, "G722", 16000, 320, 1, 64000},
    {119, "G722", 16000, 320, 2, 64000},
    {115, "speex", 8000, 160, 1, 11000},
    {116, "speex", 16000, 320, 1, 22000},
    {13, "CN", 8000, 240, 1, 0},
    {98, "CN", 16000, 480, 1, 0},
    {99, "CN", 32000, 960, 1, 0},
    {106, "telephone-event", 8000, 240, 1, 0},
    {127, "red", 8000, 0, 1, 0},
};

// Returns a row index, or -1 when nothing fits. A frequency of -1 accepts any rate and the first
// matching row wins, so ("L16", -1, 1) yields the 8000 Hz row. Channels have no such wildcard.
int StandInCodecId(const char* name, int frequency, int channels) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kStandInCodecs; ++i) {
    const CodecInst& row = kStandInCodecTable[i];
    if (strcasecmp(row.plname, name) == 0 && (frequency == -1 || row.plfreq == frequency) &&
        row.channels == channels) {
      return i;
    }
  }
  return -1;
}

enum class StandInKind { kNone, kPcmu, kPcma, kL16, kOther };

// The channel test comes first, so stereo L16, PCMU and PCMA count as kOther and are neither
// encoded nor decoded.
StandInKind StandInKindOf(const CodecInst& codec) {
  if (codec.channels != 1) return StandInKind::kOther;
  if (strcasecmp(codec.plname, "PCMU") == 0) return StandInKind::kPcmu;
  if (strcasecmp(codec.plname, "PCMA") == 0) return StandInKind::kPcma;
  if (strcasecmp(codec.plname, "L16") == 0) return StandInKind::kL16;
  return StandInKind::kOther;
}

bool StandInIsNamed(const CodecInst& codec, const char* name) {
  return strcasecmp(codec.plname, name) == 0;
}

class StandInCodingModule : public AudioCodingModule {
 public:
  explicit StandInCodingModule(int32_t id) : id_(id) { InitializeReceiver(); }

  int32_t ChangeUniqueId(const int32_t id) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    id_ = id;
    return 0;
  }
  // Milliseconds of audio still needed to fill a packet. With 80 of 160 samples queued at 8000 Hz,
  // 80 / 8 gives 10. It is 0 once a packet is ready and -1 without a send codec.
  int32_t TimeUntilNextProcess() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!send_registered_) return -1;
    const int missing = std::max(0, send_codec_.pacsize - send_buffered_);
    return missing / std::max(1, send_codec_.plfreq / 1000);
  }

  // Sends at most one packet per call and returns its size in bytes, 0 if too little audio is
  // queued, or -1 on failure. A backlog therefore needs several calls.
  int32_t Process() override {
    // RegisterSendCodec caps pacsize at 960 samples, and L16 writes two bytes for each.
    uint8_t payload[2 * 960];
    int length = 0;
    uint8_t payload_type = 0;
    uint32_t timestamp = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (!send_registered_) return -1;
      if (send_buffered_ < send_codec_.pacsize) return 0;
      const StandInKind kind = StandInKindOf(send_codec_);
      const int n = send_codec_.pacsize;
      for (int i = 0; i < n; ++i) {
        const int16_t s = send_buffer_[i];
        if (kind == StandInKind::kPcmu) {
          payload[length++] = MorvaG711_LinearToMuLaw(s);
        } else if (kind == StandInKind::kPcma) {
          payload[length++] = MorvaG711_LinearToALaw(s);
        } else if (kind == StandInKind::kL16) {
          // L16 goes out high byte first, so 0x1234 becomes 0x12, 0x34. IncomingPacket reassembles
          // it in the same order.
          payload[length++] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
          payload[length++] = static_cast<uint8_t>(s & 0xFF);
        } else {
          Trace::Add(kTraceError, kTraceAudioCoding, id_, "Process(): Encoding Failed");
          // Dropping the queue keeps audio that cannot be encoded from piling up until the buffer
          // overflows.
          send_buffered_ = 0;
          return -1;
        }
      }
      // Samples beyond this packet move to the front: with 240 queued and a packet of 160, 80
      // stay. The timestamp below advances by the same 160, so it keeps naming the first queued
      // sample.
      std::memmove(send_buffer_, send_buffer_ + n, sizeof(int16_t) * (send_buffered_ - n));
      send_buffered_ -= n;
      payload_type = static_cast<uint8_t>(send_codec_.pltype);
      timestamp = send_timestamp_;
      send_timestamp_ += static_cast<uint32_t>(n);
    }
    // mutex_ is already released here, so a callback does not hold up the audio paths. This mutex
    // is not recursive, so neither callback may register a callback from inside its call.
    std::lock_guard<std::mutex> lock(callback_mutex_);
    if (packetizer_ != nullptr) {
      packetizer_->SendData(kAudioFrameSpeech, payload_type, timestamp, payload,
                            static_cast<uint16_t>(length), nullptr);
    }
    if (vad_callback_ != nullptr) vad_callback_->InFrameType(1);
    return length;
  }

  // Forgets the send codec as well as the queued audio, so RegisterSendCodec must be called again
  // before sending. ResetEncoder drops only the audio.
  int32_t InitializeSender() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    send_registered_ = false;
    send_buffered_ = 0;
    return 0;
  }
  int32_t ResetEncoder() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!send_registered_) return -1;
    send_buffered_ = 0;
    return 0;
  }
  // Accepts a codec whose name, rate and channels match a table row; the payload type may differ
  // from the row's. RED and CN only record their payload type and leave the current voice codec in
  // place.
  int32_t RegisterSendCodec(const CodecInst& codec) override {
    if (codec.channels < 1 || codec.channels > 2) return -1;
    const int row = StandInCodecId(codec.plname, codec.plfreq, codec.channels);
    if (row < 0 || codec.pltype < 0 || codec.pltype > 127) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_,
                 "Call to ACMCodecDB::CodecNumber failed, Codec not found");
      return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (StandInIsNamed(codec, "telephone-event")) return -1;
    if (StandInIsNamed(codec, "red")) {
      red_payload_type_ = codec.pltype;
      return 0;
    }
    if (StandInIsNamed(codec, "CN")) {
      cn_payload_types_[codec.plfreq] = codec.pltype;
      return 0;
    }
    // Checked after the RED branch because the RED row has a packet size of 0. The upper limit
    // protects the payload array in Process.
    if (codec.pacsize < 1 || codec.pacsize > 960) return -1;
    // Queued samples survive a switch that keeps rate and packet size, such as PCMU to PCMA at
    // 8000 Hz and 160 samples. Otherwise they are dropped, since samples at the old rate would
    // play at the wrong speed.
    if (!send_registered_ || send_codec_.plfreq != codec.plfreq ||
        send_codec_.pacsize != codec.pacsize) {
      send_buffered_ = 0;
    }
    send_codec_ = codec;
    send_registered_ = true;
    return 0;
  }
  int32_t SendCodec(CodecInst& codec) const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!send_registered_) return -1;
    codec = send_codec_;
    return 0;
  }
  int32_t SendFrequency() const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return send_registered_ ? send_codec_.plfreq : -1;
  }
  int32_t SendBitrate() const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return send_registered_ ? send_codec_.rate : -1;
  }
  int32_t SetReceivedEstimatedBandwidth(int32_t) override { return -1; }
  int32_t RegisterTransportCallback(PacketizationCallback* transport) override {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    packetizer_ = transport;
    return 0;
  }

  // Takes exactly 10 ms, mono or stereo, for example 160 samples per channel at 16000 Hz. Any
  // other size or rate is refused and leaves the queue untouched.
  int32_t Add10MsData(const AudioFrame& frame) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!send_registered_) return -1;
    const int rate = frame.sample_rate_hz_;
    if (frame.samples_per_channel_ == 0 ||
        (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) ||
        frame.samples_per_channel_ != rate / 100 || frame.num_channels_ < 1 ||
        frame.num_channels_ > 2) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "Cannot Add 10 ms audio");
      return -1;
    }
    int16_t mono[960];
    const int n = frame.samples_per_channel_;
    for (int i = 0; i < n; ++i) {
      // Stereo is averaged. The sum is formed as int, so two loud samples cannot overflow before
      // the shift: 100 and 201 give 150.
      mono[i] = frame.num_channels_ == 2
                    ? static_cast<int16_t>((frame.data_[2 * i] + frame.data_[2 * i + 1]) >> 1)
                    : frame.data_[i];
    }
    int16_t converted[960];
    int length = n;
    const int16_t* samples = mono;
    uint32_t timestamp = frame.timestamp_;
    if (rate != send_codec_.plfreq) {
      if (send_resampler_.ResetIfNeeded(rate, send_codec_.plfreq, Resampler::kSynchronousMono) != 0 ||
          send_resampler_.Push(mono, n, converted, 960, length) != 0) {
        return -1;
      }
      samples = converted;
      // The timestamp is rescaled to the codec's clock: 4800 at 48000 Hz becomes 800 at 8000 Hz.
      // The product needs 64 bits, as it can exceed 32 before the division.
      timestamp = static_cast<uint32_t>(static_cast<uint64_t>(frame.timestamp_) *
                                        static_cast<uint64_t>(send_codec_.plfreq) /
                                        static_cast<uint64_t>(rate));
    }
    // If Process falls behind, the whole backlog is discarded and the new frame starts a fresh
    // queue. At 8000 Hz the buffer holds 1920 samples, or 240 ms.
    if (send_buffered_ + length > static_cast<int>(sizeof(send_buffer_) / sizeof(int16_t))) {
      send_buffered_ = 0;
    }
    // A frame's timestamp is used only when the queue is empty; after that Process counts samples.
    // This must follow the overflow test, so that a discarded backlog also takes the new
    // timestamp.
    if (send_buffered_ == 0) send_timestamp_ = timestamp;
    std::memcpy(send_buffer_ + send_buffered_, samples, sizeof(int16_t) * length);
    send_buffered_ += length;
    return 0;
  }

  int32_t SetFECStatus(bool enable) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fec_ = enable;
    return 0;
  }
  bool FECStatus() const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return fec_;
  }
  int32_t SetVAD(bool dtx, bool vad, ACMVADMode mode) override {
    if (mode < kVadNormal || mode > kVadVeryAggressive) return -1;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dtx_ = dtx;
    // DTX implies VAD: after SetVAD(true, false, mode), VAD() reports both as on.
    vad_ = vad || dtx;
    vad_mode_ = mode;
    return 0;
  }
  int32_t VAD(bool& dtx, bool& vad, ACMVADMode& mode) const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dtx = dtx_;
    vad = vad_;
    mode = vad_mode_;
    return 0;
  }
  int32_t ReplaceInternalDTXWithMorva(bool) override { return -1; }
  int32_t IsInternalDTXReplacedWithMorva(bool& uses) override {
    uses = false;
    return SendFrequency() < 0 ? -1 : 0;
  }
  int32_t RegisterVADCallback(VADCallback* callback) override {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    vad_callback_ = callback;
    return 0;
  }

  // Comfort noise and RED are registered from the start; voice codecs must be added with
  // RegisterReceiveCodec. The playout rate and minimum delay keep their values.
  int32_t InitializeReceiver() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    receive_codecs_.clear();
    for (const CodecInst& row : kStandInCodecTable) {
      if (StandInIsNamed(row, "CN") || StandInIsNamed(row, "red")) {
        receive_codecs_[row.pltype] = row;
      }
    }
    ResetPlayoutLocked();
    last_payload_type_ = -1;
    return 0;
  }
  int32_t ResetDecoder() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ResetPlayoutLocked();
    return 0;
  }
  // Gives the rate of the last decoded payload type, or the playout rate if nothing was decoded or
  // that type has since been unregistered.
  int32_t ReceiveFrequency() const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = receive_codecs_.find(last_payload_type_);
    return it != receive_codecs_.end() ? it->second.plfreq : playout_rate_;
  }
  int32_t PlayoutFrequency() const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return playout_rate_;
  }
  int32_t RegisterReceiveCodec(const CodecInst& codec) override {
    if (codec.channels < 1 || codec.channels > 2 || codec.pltype < 0 || codec.pltype > 127 ||
        StandInCodecId(codec.plname, codec.plfreq, codec.channels) < 0) {
      return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A codec keeps one payload type at a time. Registering mono PCMU under 96 removes its entry
    // under 0, and whatever was registered under 96 is replaced.
    for (auto it = receive_codecs_.begin(); it != receive_codecs_.end();) {
      it = StandInSameRow(it->second, codec) ? receive_codecs_.erase(it) : std::next(it);
    }
    receive_codecs_[codec.pltype] = codec;
    return 0;
  }
  int32_t UnregisterReceiveCodec(int16_t payload_type) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    receive_codecs_.erase(payload_type);
    return 0;
  }
  int32_t ReceiveCodec(CodecInst& codec) const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = receive_codecs_.find(last_payload_type_);
    if (it == receive_codecs_.end()) {
      codec.pltype = -1;
      return -1;
    }
    codec = it->second;
    return 0;
  }

  // Returns -1 for an unknown payload type or a malformed payload, but 0 for packets that are
  // ignored or dropped, so 0 does not mean the audio will be heard.
  int32_t IncomingPacket(const uint8_t* payload, int32_t length,
                         const RtpHeaderInfo& header) override {
    if (length < 0 || (length > 0 && payload == nullptr)) return -1;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = receive_codecs_.find(header.payloadType);
    if (it == receive_codecs_.end()) return -1;
    const CodecInst& codec = it->second;
    const StandInKind kind = StandInKindOf(codec);
    if (kind == StandInKind::kOther) return 0;  // comfort noise, RED, ...: not decoded
    if (kind == StandInKind::kL16 && length % 2 != 0) return -1;
    // Set only after the kind check, so a comfort noise packet does not change what ReceiveCodec
    // and ReceiveFrequency report.
    last_payload_type_ = header.payloadType;
    // Ring positions count samples at one rate, so a change of rate empties the ring and restarts
    // playout. The new rate must be stored before the delay is computed below.
    if (codec.plfreq != playout_rate_) {
      playout_rate_ = codec.plfreq;
      ResetPlayoutLocked();
    }
    const int samples = kind == StandInKind::kL16 ? length / 2 : length;
    if (samples > kRingSamples / 2) return -1;
    // The first packet fixes the read position. With timestamp 1000, 8000 Hz and the 60 ms delay
    // of 480 samples, reading starts at 520, so six 10 ms blocks of silence come before the audio.
    if (!playout_started_) {
      playout_started_ = true;
      next_play_ = header.timestamp - static_cast<uint32_t>(DelaySamplesLocked());
      newest_end_ = next_play_;
    }
    // Late audio, or audio too far ahead for the ring, is dropped.
    const int32_t ahead = static_cast<int32_t>(header.timestamp - next_play_);
    if (ahead < 0 || ahead + samples > kRingSamples) {
      ++discarded_;
      return 0;
    }
    // The 16-bit difference handles wraparound: from 65535 to 2 it is 3, so two packets were lost.
    // A packet one step back gives 65535 and fails the upper limit, so reordering is not taken for
    // a large loss.
    if (have_sequence_ && static_cast<uint16_t>(header.sequenceNumber - last_sequence_) > 1 &&
        static_cast<uint16_t>(header.sequenceNumber - last_sequence_) < 1000) {
      lost_ += static_cast<uint16_t>(header.sequenceNumber - last_sequence_) - 1;
    }
    have_sequence_ = true;
    last_sequence_ = header.sequenceNumber;
    ++received_;
    for (int i = 0; i < samples; ++i) {
      int16_t s;
      if (kind == StandInKind::kPcmu) {
        s = MorvaG711_MuLawToLinear(payload[i]);
      } else if (kind == StandInKind::kPcma) {
        s = MorvaG711_ALawToLinear(payload[i]);
      } else {
        s = static_cast<int16_t>((payload[2 * i] << 8) | payload[2 * i + 1]);
      }
      const uint32_t ts = header.timestamp + static_cast<uint32_t>(i);
      // The slot follows from the timestamp, not from arrival order, so reordered packets land in
      // their places and a duplicate of unplayed audio rewrites the same slots.
      ring_[ts % kRingSamples] = s;
      filled_[ts % kRingSamples] = true;
    }
    const uint32_t end = header.timestamp + static_cast<uint32_t>(samples);
    // Moves forward only, so a reordered older packet does not shrink the buffered span reported
    // by NetworkStatistics.
    if (static_cast<int32_t>(end - newest_end_) > 0) newest_end_ = end;
    return 0;
  }
  // Builds the RTP header for callers that have none. A timestamp of 0 means to continue from the
  // previous payload, so PCMU payloads registered with 160 samples get 0, 160, 320. The step is
  // the registered packet size, not the payload's length.
  int32_t IncomingPayload(const uint8_t* payload, int32_t length, uint8_t payload_type,
                          uint32_t timestamp) override {
    RtpHeaderInfo header;
    header.payloadType = payload_type;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      header.sequenceNumber = ++payload_sequence_;
      header.timestamp = timestamp != 0 ? timestamp : payload_timestamp_;
      auto it = receive_codecs_.find(payload_type);
      if (it == receive_codecs_.end()) return -1;
      payload_timestamp_ = header.timestamp + static_cast<uint32_t>(it->second.pacsize);
    }
    return IncomingPacket(payload, length, header);
  }
  // Adds to the fixed 60 ms, so 100 gives 160 ms. The read position uses it only when playout
  // starts, so a change during playout waits for the next restart. At the 1000 ms limit and 32000
  // Hz the delay is 33920 samples, which the 64000-sample ring can hold.
  int32_t SetMinimumPlayoutDelay(int32_t ms) override {
    if (ms < 0 || ms > 1000) return -1;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    minimum_delay_ms_ = ms;
    return 0;
  }
  int32_t RegisterIncomingMessagesCallback(void*, int) override { return -1; }
  int32_t SetDtmfPlayoutStatus(bool enable) override {
    dtmf_playout_ = enable;
    return 0;
  }
  bool DtmfPlayoutStatus() const override { return dtmf_playout_; }
  int32_t SetBackgroundNoiseMode(ACMBackgroundNoiseMode mode) override {
    if (mode < kBgnOn || mode > kBgnOff) return -1;
    background_noise_mode_ = mode;
    return 0;
  }
  int32_t BackgroundNoiseMode(ACMBackgroundNoiseMode& mode) override {
    mode = background_noise_mode_;
    return 0;
  }
  // Timestamp of the next sample to be played, on the receive codec's clock. It fails until a
  // first packet has started playout.
  int32_t PlayoutTimestamp(uint32_t& timestamp) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!playout_started_) return -1;
    timestamp = next_play_;
    return 0;
  }
  int32_t DecoderEstimatedBandwidth() const override { return -1; }
  int32_t SetPlayoutMode(AudioPlayoutMode mode) override {
    if (mode < kPlayoutVoice || mode > kPlayoutStreaming) return -1;
    playout_mode_ = mode;
    return 0;
  }
  AudioPlayoutMode PlayoutMode() const override { return playout_mode_; }

  // Each call consumes 10 ms and moves the read position, whether or not audio was there. Before
  // the first packet it returns silence and moves nothing.
  int32_t PlayoutData10Ms(int32_t desired_hz, AudioFrame& frame) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int n = playout_rate_ / 100;
    // Room for 10 ms at 32000 Hz, the highest rate in the codec table.
    int16_t block[320];
    bool concealed = false;
    for (int i = 0; i < n; ++i) {
      const uint32_t index = (next_play_ + static_cast<uint32_t>(i)) % kRingSamples;
      if (playout_started_ && filled_[index]) {
        block[i] = ring_[index];
        // Clearing the flag consumes the sample; otherwise it would be heard again when the read
        // position comes round the ring.
        filled_[index] = false;
      } else {
        block[i] = 0;
        concealed = true;
      }
    }
    // Silence before the first packet stays out of the statistics. After that, a single missing
    // sample counts the whole block as concealed.
    if (playout_started_) {
      next_play_ += static_cast<uint32_t>(n);
      played_ += n;
      if (concealed) concealed_ += n;
    }
    frame.num_channels_ = 1;
    frame.vad_activity_ = AudioFrame::kVadUnknown;
    frame.speech_type_ = concealed ? AudioFrame::kPLC : AudioFrame::kNormalSpeech;
    // A desired rate of -1 asks for the playout rate itself and skips resampling.
    if (desired_hz == -1 || desired_hz == playout_rate_) {
      std::memcpy(frame.data_, block, sizeof(int16_t) * n);
      frame.samples_per_channel_ = n;
      frame.sample_rate_hz_ = playout_rate_;
    } else {
      int out = 0;
      if (playout_resampler_.ResetIfNeeded(playout_rate_, desired_hz,
                                           Resampler::kSynchronousMono) != 0 ||
          playout_resampler_.Push(block, n, frame.data_, AudioFrame::kMaxAudioFrameSizeSamples,
                                  out) != 0) {
        // The read position has already moved, so these 10 ms are lost rather than repeated on the
        // next call.
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "PlayoutData failed, resampler failed");
        return -1;
      }
      frame.samples_per_channel_ = out;
      frame.sample_rate_hz_ = desired_hz;
    }
    frame.id_ = id_;
    frame.energy_ = AudioFrame::kEnergyNotComputed;
    frame.timestamp_ = 0;
    return 0;
  }
  int16_t SetReceiveVADMode(ACMVADMode mode) override {
    receive_vad_mode_ = mode;
    return 0;
  }
  ACMVADMode ReceiveVADMode() const override { return receive_vad_mode_; }

  int32_t SetISACMaxRate(uint32_t) override { return IsacSend() ? 0 : -1; }
  int32_t SetISACMaxPayloadSize(uint16_t) override { return IsacSend() ? 0 : -1; }
  int32_t ConfigISACBandwidthEstimator(uint8_t, int32_t, bool) override {
    return IsacSend() ? 0 : -1;
  }

  // Rates are fractions scaled so that 16384 means all: 5 packets lost of 100 expected gives 819.
  // Ratios without data are not computed, which also avoids dividing by zero.
  int32_t NetworkStatistics(ACMNetworkStatistics& statistics) const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int per_ms = std::max(1, playout_rate_ / 1000);
    statistics = ACMNetworkStatistics();
    if (playout_started_) {
      // When the reader has overtaken the newest audio the difference is negative and is reported
      // as 0. Otherwise 480 samples at 8000 Hz give 60 ms.
      statistics.current_buffer_size_ms =
          static_cast<uint16_t>(std::max<int32_t>(0, static_cast<int32_t>(newest_end_ - next_play_)) /
                                per_ms);
    }
    statistics.preferred_buffer_size_ms = static_cast<uint16_t>(DelaySamplesLocked() / per_ms);
    const int64_t expected = received_ + lost_;
    if (expected > 0) statistics.packet_loss_rate = static_cast<uint16_t>(lost_ * 16384 / expected);
    if (received_ + discarded_ > 0) {
      statistics.discard_rate =
          static_cast<uint16_t>(discarded_ * 16384 / (received_ + discarded_));
    }
    if (played_ > 0) statistics.expand_rate = static_cast<uint16_t>(concealed_ * 16384 / played_);
    return 0;
  }

 private:
  static constexpr int kRingSamples = 32000 * 2;  // 2 s at the highest rate
  static constexpr int kFixedDelayMs = 60;

  // Ignores payload type, packet size and bit rate, so a codec registered again with other values
  // for these still replaces its old entry.
  static bool StandInSameRow(const CodecInst& a, const CodecInst& b) {
    return strcasecmp(a.plname, b.plname) == 0 && a.plfreq == b.plfreq && a.channels == b.channels;
  }
  bool IsacSend() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return send_registered_ && StandInIsNamed(send_codec_, "ISAC");
  }
  // The caller must hold mutex_. With no extra delay at 8000 Hz this is 60 * 8 = 480 samples.
  int DelaySamplesLocked() const {
    return (kFixedDelayMs + minimum_delay_ms_) * (playout_rate_ / 1000);
  }
  // The caller must hold mutex_. Clearing the flags is enough, as old samples in ring_ are not
  // read without them; the next decoded packet sets the read position again. The statistics
  // restart too.
  void ResetPlayoutLocked() {
    std::fill(std::begin(filled_), std::end(filled_), false);
    playout_started_ = false;
    have_sequence_ = false;
    received_ = lost_ = discarded_ = played_ = concealed_ = 0;
  }

  mutable std::recursive_mutex mutex_;
  std::mutex callback_mutex_;
  int32_t id_;
  // Neither callback object is deleted here. Each must stay alive until it is replaced, for
  // instance by registering nullptr.
  PacketizationCallback* packetizer_ = nullptr;
  VADCallback* vad_callback_ = nullptr;

  bool send_registered_ = false;
  CodecInst send_codec_;
  int16_t send_buffer_[2 * 960] = {};
  int send_buffered_ = 0;
  uint32_t send_timestamp_ = 0;
  Resampler send_resampler_;
  std::map<int, int> cn_payload_types_;
  int red_payload_type_ = 127;
  bool fec_ = false;
  bool dtx_ = false;
  bool vad_ = false;
  ACMVADMode vad_mode_ = kVadNormal;

  std::map<int, CodecInst> receive_codecs_;
  int last_payload_type_ = -1;
  int playout_rate_ = 8000;
  bool playout_started_ = false;
  // Both positions are RTP timestamps in samples at playout_rate_, and they mean something only
  // while playout_started_ is true.
  uint32_t next_play_ = 0;
  uint32_t newest_end_ = 0;
  int16_t ring_[kRingSamples] = {};
  bool filled_[kRingSamples] = {};
  bool have_sequence_ = false;
  uint16_t last_sequence_ = 0;
  int64_t received_ = 0, lost_ = 0, discarded_ = 0, played_ = 0, concealed_ = 0;
  uint16_t payload_sequence_ = 0;
  uint32_t payload_timestamp_ = 0;
  Resampler playout_resampler_;
  int minimum_delay_ms_ = 0;
  bool dtmf_playout_ = false;
  ACMBackgroundNoiseMode background_noise_mode_ = kBgnOn;
  AudioPlayoutMode playout_mode_ = kPlayoutVoice;
  ACMVADMode receive_vad_mode_ = kVadNormal;
};

}  // namespace

// The caller owns the returned object. It holds the full two-second ring inside itself, which
// makes it large for a stack.
AudioCodingModule* AudioCodingModule::Create(int32_t id) { return new StandInCodingModule(id); }

uint8_t AudioCodingModule::NumberOfCodecs() { return kStandInCodecs; }

int32_t AudioCodingModule::Codec(int listId, CodecInst& codec) {
  if (listId < 0 || listId >= kStandInCodecs) return -1;
  codec = kStandInCodecTable[listId];
  return 0;
}

// On success the whole row is copied, including its default packet size and bit rate. On failure
// the fields are cleared so that stale values are not mistaken for a match.
int32_t AudioCodingModule::CodecByName(const char* payloadName, CodecInst& codec,
                                       int samplingFreqHz, int channels) {
  const int row = StandInCodecId(payloadName, samplingFreqHz, channels);
  if (row < 0) {
    codec.pltype = -1;
    codec.plname[0] = '\0';
    codec.plfreq = 0;
    codec.pacsize = 0;
    codec.rate = 0;
    return -1;
  }
  codec = kStandInCodecTable[row];
  return 0;
}

// Packet size is not checked, so RegisterSendCodec can still refuse a codec that passes here, for
// example one with 2000 samples per packet.
bool AudioCodingModule::IsCodecValid(const CodecInst& codec) {
  return StandInCodecId(codec.plname, codec.plfreq, codec.channels) >= 0 && codec.pltype >= 0 &&
         codec.pltype <= 127;
}

}  // namespace morva
