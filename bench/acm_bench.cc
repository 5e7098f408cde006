// The audio coding module per codec, one second of a voiced test signal per
// iteration in 10 ms calls: encoding (Add10MsData + Process) with the input
// at the codec's rate and at 48 kHz, and decoding (IncomingPacket +
// PlayoutData10Ms) out at the codec's rate and at 48 kHz. Beside each, in
// the same run: a memcpy of the same samples ("x_memcpy") and the bare
// codec calls on the same audio ("bare_pct_realtime"); "module_pct" is the
// module's share above the bare calls, as percent of real time (goal: at
// most 0.1 each way). The engine clock is stepped 10 ms a call, so the
// jitter buffer sees packets arrive in real time.
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bench/audiocodec_bench_util.h"
#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_codecs/celt/celtinterface.h"
#include "morva/audio_codecs/common/freememory.h"
#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_codecs/g722/g722.h"
#include "morva/audio_codecs/ilbc/ilbc.h"
#include "morva/audio_codecs/isac/isac.h"
#include "morva/audio_codecs/speex/speexinterface.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"
#include "platform/clock.h"

namespace {

// Times the audio coding module against bare codec calls in two benchmarks, one per direction.
// Each takes a codec from this enum and a rate switch as arguments, builds its settings with
// AcmBenchCodecInst, and has AcmBenchBare measure the baseline before its own stopwatch starts.
// The encode side pushes AcmBenchFrames through a module whose callback drops the packets. The
// decode side first records packets in an AcmBenchCollector, then replays them on a stepped clock.
// AcmBenchCounters turns both times into the reported figures.
enum AcmBenchCodec { kPcmu, kL16, kG722, kIlbc, kIsac, kSpeex, kCelt };

struct AcmBenchRow {
  // pacsize counts samples at freq, so 160 at 8000 is a 20 ms packet and 480 at 16000 a 30 ms one.
  const char* name;
  int freq;
  int pacsize;
};

// AcmBenchCodecInst indexes this table by enum value, so the rows must stay in the order of
// AcmBenchCodec.
const AcmBenchRow kAcmBenchRows[] = {{"PCMU", 8000, 160},  {"L16", 16000, 320},  {"G722", 16000, 320},
                                     {"ILBC", 8000, 240},  {"ISAC", 16000, 480}, {"speex", 16000, 320},
                                     {"CELT", 32000, 640}};

// Holds its own copy of the payload, so a packet can be replayed after its sender is gone. The
// sequence number is filled in at replay, not here.
struct AcmBenchPacket {
  morva::RtpHeaderInfo header;
  std::vector<uint8_t> payload;
};

class AcmBenchCollector : public morva::PacketizationCallback {
 public:
  int32_t SendData(morva::FrameType, uint8_t payload_type, uint32_t timestamp, const uint8_t* data, uint16_t size,
                   const morva::RTPFragmentationHeader*) override {
    // With keep off nothing is copied, so the encode benchmark does not pay for storage. Empty
    // payloads are dropped, and BM_AcmDecode treats an empty list as a failure.
    if (keep && size > 0) {
      AcmBenchPacket packet;
      packet.header.payloadType = payload_type;
      packet.header.timestamp = timestamp;
      packet.payload.assign(data, data + size);
      packets.push_back(packet);
    }
    return 0;
  }
  bool keep = false;
  std::vector<AcmBenchPacket> packets;
};

morva::CodecInst AcmBenchCodecInst(AcmBenchCodec codec) {
  morva::CodecInst inst;
  const AcmBenchRow& row = kAcmBenchRows[codec];
  morva::AudioCodingModule::CodecByName(row.name, inst, row.freq, 1);
  // The table's packet size replaces the one from the lookup, so that module and bare codec work
  // on equal packets.
  inst.pacsize = row.pacsize;
  return inst;
}

// One second of 10 ms frames at |rate|.
std::vector<morva::AudioFrame> AcmBenchFrames(int rate) {
  const std::vector<int16_t> audio = audiocodec_bench::Voice(rate, 1);
  std::vector<morva::AudioFrame> frames(100);
  for (int i = 0; i < 100; ++i) {
    // Multiplying before dividing gives the exact start sample: at 48000, frame 3 starts at 1440
    // and holds 480 samples. The timestamp is the same number, so it counts samples at the input
    // rate.
    frames[static_cast<size_t>(i)].UpdateFrame(-1, static_cast<uint32_t>(i * rate / 100),
                                               audio.data() + i * rate / 100, rate / 100, rate,
                                               morva::AudioFrame::kNormalSpeech, morva::AudioFrame::kVadUnknown);
  }
  return frames;
}

// The bare codec: one second encoded in packets and decoded, with the
// plain codec functions.
class AcmBenchBare {
 public:
  // Creates states for the chosen codec alone. PCMU and L16 need none and take the default branch,
  // leaving every pointer null.
  explicit AcmBenchBare(AcmBenchCodec codec) : codec_(codec) {
    switch (codec) {
      case kG722:
        MorvaG722_CreateState(&g722_enc_);
        MorvaG722_CreateState(&g722_dec_);
        MorvaG722_InitState(g722_enc_);
        MorvaG722_InitState(g722_dec_);
        break;
      case kIlbc:
        MorvaIlbcfix_EncoderCreate(&ilbc_enc_);
        MorvaIlbcfix_DecoderCreate(&ilbc_dec_);
        // The 30 here and in the iSAC setup below is the packet length in ms, and must agree with
        // the table: 240 samples at 8000 and 480 at 16000 are both 30 ms.
        MorvaIlbcfix_EncoderInit(ilbc_enc_, 30);
        MorvaIlbcfix_DecoderInit(ilbc_dec_, 30);
        break;
      case kIsac:
        MorvaIsac_Create(&isac_);
        MorvaIsac_EncoderInit(isac_, 1);
        MorvaIsac_Control(isac_, 32000, 30);
        MorvaIsac_DecoderInit(isac_);
        break;
      case kSpeex:
        MorvaSpeex_CreateEncoder(&speex_enc_, 16000);
        MorvaSpeex_EncoderInit(speex_enc_, 0, 3, 0);
        MorvaSpeex_CreateDecoder(&speex_dec_, 16000, 1);
        MorvaSpeex_DecoderInit(speex_dec_);
        break;
      case kCelt:
        MorvaCelt_CreateEncoder(&celt_enc_, 1);
        MorvaCelt_EncoderInit(celt_enc_, 64000, 1);
        MorvaCelt_CreateDecoder(&celt_dec_, 1);
        MorvaCelt_DecoderInit(celt_dec_);
        break;
      default:
        break;
    }
  }
  ~AcmBenchBare() {
    FreeMemory(g722_enc_);
    FreeMemory(g722_dec_);
    FreeMemory(ilbc_enc_);
    FreeMemory(ilbc_dec_);
    FreeMemory(isac_);
    MorvaSpeex_FreeEncoder(speex_enc_);
    MorvaSpeex_FreeDecoder(speex_dec_);
    MorvaCelt_FreeEncoder(celt_enc_);
    MorvaCelt_FreeDecoder(celt_dec_);
  }
  // The class owns raw codec states, so a copy would release them a second time.
  AcmBenchBare(const AcmBenchBare&) = delete;
  AcmBenchBare& operator=(const AcmBenchBare&) = delete;

  // Encodes one packet of |samples| samples into |bytes|; its length.
  int Encode(const int16_t* samples, int count, uint8_t* bytes) {
    // The PCMU and iLBC encoders write to 16-bit words, while their result is used as a byte count
    // when copying to the caller's buffer.
    int16_t words[1024];
    switch (codec_) {
      case kPcmu: {
        const int16_t n = MorvaG711_EncodeMuLaw(nullptr, samples, static_cast<int16_t>(count), words);
        std::memcpy(bytes, words, static_cast<size_t>(n));
        return n;
      }
      case kL16:
        return MorvaPcm16b_Encode(samples, static_cast<int16_t>(count), bytes);
      case kG722:
        return MorvaG722_Encode(g722_enc_, samples, static_cast<int16_t>(count), bytes);
      case kIlbc: {
        const int16_t n = MorvaIlbcfix_Encode(ilbc_enc_, samples, static_cast<int16_t>(count), words);
        std::memcpy(bytes, words, static_cast<size_t>(n));
        return n;
      }
      case kIsac: {
        int16_t n = 0;
        // iSAC takes 160 samples a call and returns 0 until a packet is complete. A 480-sample
        // packet takes the calls at 0, 160 and 320, and the loop stops at the first nonzero
        // result.
        for (int i = 0; i < count && n == 0; i += 160) n = MorvaIsac_Encode(isac_, samples + i, bytes);
        return n;
      }
      case kSpeex:
        // Speex encodes and hands over its bytes in two calls. Neither it nor CELT is told the
        // count, so the samples must fill the frame the encoder expects.
        MorvaSpeex_Encode(speex_enc_, samples, 22000);
        return MorvaSpeex_GetBitstream(speex_enc_, bytes);
      case kCelt:
        return MorvaCelt_Encode(celt_enc_, samples, bytes);
    }
    return 0;
  }

  // Runs the same kind of decoder functions the jitter buffer uses, with a null state for PCMU and
  // L16. Sample count and type are discarded, as only the time matters; out must have room for a
  // whole decoded packet.
  void Decode(const uint8_t* bytes, int length, int16_t* out) {
    int16_t type = 0;
    const int16_t n = static_cast<int16_t>(length);
    switch (codec_) {
      case kPcmu:
        morva::AcmJitBufDecodePcmu(nullptr, bytes, n, out, &type);
        break;
      case kL16:
        morva::AcmJitBufDecodeL16(nullptr, bytes, n, out, &type);
        break;
      case kG722:
        morva::AcmJitBufDecodeG722(g722_dec_, bytes, n, out, &type);
        break;
      case kIlbc:
        morva::AcmJitBufDecodeIlbc(ilbc_dec_, bytes, n, out, &type);
        break;
      case kIsac:
        morva::AcmJitBufDecodeIsac(isac_, bytes, n, out, &type);
        break;
      case kSpeex:
        morva::AcmJitBufDecodeSpeex(speex_dec_, bytes, n, out, &type);
        break;
      case kCelt:
        morva::AcmJitBufDecodeCelt(celt_dec_, bytes, n, out, &type);
        break;
    }
  }

  // Seconds for one second of audio encoded and, when |decode|, decoded.
  double SecondOf(const std::vector<int16_t>& audio, int pacsize, bool encode, bool decode) {
    std::vector<std::vector<uint8_t>> packets;
    uint8_t bytes[4096];
    int16_t out[2048];
    // Only whole packets are encoded: 8000 samples in packets of 240 give 33 packets, and the last
    // 80 samples are left out.
    for (size_t i = 0; i + static_cast<size_t>(pacsize) <= audio.size(); i += static_cast<size_t>(pacsize)) {
      const int n = Encode(audio.data() + i, pacsize, bytes);
      // A negative encoder result becomes an empty packet; without the clamp the range would end
      // before it starts.
      packets.emplace_back(bytes, bytes + std::max(n, 0));
    }
    // Started after the packets are made, so a decode-only measurement holds no encoding time.
    const realtime_bench::Stopwatch clock;
    const int rounds = 5;
    // Codec states carry over from round to round, and the mean of the rounds is returned.
    for (int r = 0; r < rounds; ++r) {
      if (encode) {
        for (size_t i = 0; i + static_cast<size_t>(pacsize) <= audio.size(); i += static_cast<size_t>(pacsize)) {
          benchmark::DoNotOptimize(Encode(audio.data() + i, pacsize, bytes));
        }
      }
      if (decode) {
        for (const auto& packet : packets) {
          Decode(packet.data(), static_cast<int>(packet.size()), out);
          benchmark::DoNotOptimize(out);
        }
      }
    }
    return clock.Seconds() / rounds;
  }

 private:
  AcmBenchCodec codec_;
  G722State* g722_enc_ = nullptr;
  G722State* g722_dec_ = nullptr;
  IlbcEncoderState* ilbc_enc_ = nullptr;
  IlbcDecoderState* ilbc_dec_ = nullptr;
  // One instance serves both directions, which is why it gets both an encoder and a decoder init.
  IsacInstance* isac_ = nullptr;
  SpeexEncoderState* speex_enc_ = nullptr;
  SpeexDecoderState* speex_dec_ = nullptr;
  CeltEncoderState* celt_enc_ = nullptr;
  CeltDecoderState* celt_dec_ = nullptr;
};

void AcmBenchCounters(benchmark::State& state, double seconds, double bare_seconds, size_t samples) {
  const double per_second = seconds / static_cast<double>(state.iterations());
  realtime_bench::SetPercentOfRealTime(state, seconds, 1.0);
  state.counters["bare_pct_realtime"] = 100.0 * bare_seconds;
  state.counters["module_pct"] = 100.0 * (per_second - bare_seconds);
  state.counters["x_memcpy"] = per_second / audiocodec_bench::MemcpySeconds(samples * sizeof(int16_t));
}

void BM_AcmEncode(benchmark::State& state) {
  const AcmBenchCodec codec = static_cast<AcmBenchCodec>(state.range(0));
  const morva::CodecInst inst = AcmBenchCodecInst(codec);
  const int input_rate = state.range(1) != 0 ? 48000 : inst.plfreq;
  const std::vector<morva::AudioFrame> frames = AcmBenchFrames(input_rate);
  std::unique_ptr<morva::AudioCodingModule> acm(morva::AudioCodingModule::Create(0));
  AcmBenchCollector collector;
  if (acm->RegisterSendCodec(inst) != 0 || acm->RegisterTransportCallback(&collector) != 0) {
    state.SkipWithError("send codec refused");
    return;
  }
  // The baseline runs at the codec's rate even when the input is 48 kHz, so rate conversion counts
  // towards the module's share.
  AcmBenchBare bare(codec);
  const double bare_seconds = bare.SecondOf(audiocodec_bench::Voice(inst.plfreq, 1), inst.pacsize, true, false);
  uint32_t offset = 0;
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    // Copied by value because the timestamp is shifted; the stored frames must stay unshifted for
    // the next iteration.
    for (morva::AudioFrame frame : frames) {
      frame.timestamp_ += offset;
      acm->Add10MsData(frame);
      acm->Process();
    }
    // Keeps timestamps continuous when the same second repeats: at 48000 the last frame starts at
    // 47520, and the next pass begins at 48000.
    offset += static_cast<uint32_t>(input_rate);
  }
  AcmBenchCounters(state, clock.Seconds(), bare_seconds, static_cast<size_t>(input_rate));
  state.SetLabel(std::string(inst.plname) + (input_rate == 48000 ? " from 48 kHz" : ""));
}
BENCHMARK(BM_AcmEncode)->ArgsProduct({{kPcmu, kL16, kG722, kIlbc, kIsac, kSpeex, kCelt}, {0, 1}});

void BM_AcmDecode(benchmark::State& state) {
  const AcmBenchCodec codec = static_cast<AcmBenchCodec>(state.range(0));
  const morva::CodecInst inst = AcmBenchCodecInst(codec);
  const int out_rate = state.range(1) != 0 ? 48000 : inst.plfreq;
  // One second of packets, made by a sending module.
  AcmBenchCollector collector;
  {
    std::unique_ptr<morva::AudioCodingModule> sender(morva::AudioCodingModule::Create(0));
    sender->RegisterSendCodec(inst);
    sender->RegisterTransportCallback(&collector);
    // Must be set before the first frame goes in, or the first packets would be lost.
    collector.keep = true;
    for (const morva::AudioFrame& frame : AcmBenchFrames(inst.plfreq)) {
      sender->Add10MsData(frame);
      sender->Process();
    }
  }
  std::unique_ptr<morva::AudioCodingModule> acm(morva::AudioCodingModule::Create(1));
  if (collector.packets.empty() || acm->RegisterReceiveCodec(inst) != 0) {
    state.SkipWithError("receive codec refused");
    return;
  }
  AcmBenchBare bare(codec);
  const double bare_seconds = bare.SecondOf(audiocodec_bench::Voice(inst.plfreq, 1), inst.pacsize, false, true);
  const int ms_per_packet = inst.pacsize * 1000 / inst.plfreq;
  uint32_t clock_ms = 1000;
  // Declared outside the loop so that numbering runs on across iterations, wrapping from 65535 to
  // 0 as RTP sequence numbers do.
  uint16_t sequence = 0;
  uint32_t offset = 0;
  morva::AudioFrame out;
  platform::SetFakeClockMs(clock_ms);
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    size_t next = 0;
    for (int ms = 0; ms < 1000; ms += 10) {
      // Packet number next is due at next * ms_per_packet: with 30 ms packets, number 2 goes in at
      // ms 60. Delivery comes before the playout call of the same step.
      while (next < collector.packets.size() && static_cast<int>(next) * ms_per_packet <= ms) {
        morva::RtpHeaderInfo header = collector.packets[next].header;
        header.sequenceNumber = sequence++;
        header.timestamp += offset;
        acm->IncomingPacket(collector.packets[next].payload.data(),
                            static_cast<int32_t>(collector.packets[next].payload.size()), header);
        ++next;
      }
      acm->PlayoutData10Ms(out_rate, out);
      clock_ms += 10;
      platform::SetFakeClockMs(clock_ms);
    }
    // G.722's RTP clock runs at 8000 although it samples at 16000, so its timestamps move on by
    // half the rate per second of audio.
    offset += static_cast<uint32_t>(codec == kG722 ? inst.plfreq / 2 : inst.plfreq);
  }
  const double seconds = clock.Seconds();
  // The fake clock outlives this function, so it is cleared before the next benchmark runs.
  platform::ClearFakeClock();
  AcmBenchCounters(state, seconds, bare_seconds, static_cast<size_t>(out_rate));
  state.SetLabel(std::string(inst.plname) + (out_rate == 48000 ? " to 48 kHz" : ""));
}
BENCHMARK(BM_AcmDecode)->ArgsProduct({{kPcmu, kL16, kG722, kIlbc, kIsac, kSpeex, kCelt}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
