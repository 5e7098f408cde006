// acmtool: a WAV file through two audio coding modules. Module A takes the
// file 10 ms at a time (Add10MsData, Process) and hands each payload from
// its packetization callback, with an RTP header, to module B's
// IncomingPacket at the time a packet trace (or a loss rate) gives it on a
// stepped engine clock; B's PlayoutData10Ms writes the output file.
//
//   acmtool --codec pcmu|pcma|l16|g722|ilbc|isac|speex|celt [--freq F]
//           [--stereo] [--pacsize N] [--rate N] [--vad] [--dtx] [--red]
//           [--min-delay MS] [--trace t.txt | --loss P] [--playout-hz H]
//           [--log log.txt] --in s.wav --out out.wav
//
// The input is 16-bit PCM at 8000 to 48000 Hz, mono or stereo (stereo
// input for a mono codec is mixed down by A, mono input for --stereo is
// sent in both channels). --freq picks the codec's row (L16: 8000, 16000,
// 32000; isac: 16000, 32000; speex: 8000, 16000); --pacsize and --rate
// override the row's (--rate -1: adaptive iSAC). The output is at
// --playout-hz (default: the input's rate; -1: the jitter buffer's own).
// --trace names a packet trace ("seq send_ms arrival_ms" a line, "-" for a
// lost packet): the n-th packet sent takes line n's transit (the trace is
// repeated when shorter); --loss P drops P % of the packets at random
// (fixed seed). --log writes a line per sent packet ("send ms pt bytes
// frame_type") and per played frame ("play ms speech_type channels").
//
// It prints the payload types sent, the bytes per speech packet, the share
// of DTX (comfort noise or empty frames) among A's frames, B's statistics,
// the delay and, per output channel, the segmental SNR against the input
// (both at the same rate) and its correlation with each input channel.
//
// Exit status 0 on success, 1 when a file or a module call fails, 2 for a
// bad command line.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "demo/common/audio_measures.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"
#include "morva/audio_processing/audio_frame.h"
#include "platform/clock.h"
#include "platform/wavfile.h"

namespace {

constexpr uint32_t kAcmToolClockBaseMs = 10000;
constexpr int kAcmToolDrainMs = 400;
// At most ten minutes of 48 kHz stereo.
constexpr size_t kAcmToolMaxFrames = size_t{600} * 48000;

struct ToolOptions {
  std::string codec;
  int freq = -1;
  bool stereo = false;
  int pacsize = 0;
  bool rate_set = false;
  int rate = 0;
  bool vad = false;
  bool dtx = false;
  bool red = false;
  int min_delay_ms = 0;
  std::string trace;
  double loss = 0;
  bool playout_set = false;
  int playout_hz = 0;
  std::string log;
  std::string in;
  std::string out;
};

struct ToolPacket {
  int arrival_ms = 0;
  int order = 0;
  morva::RtpHeaderInfo header;
  std::vector<uint8_t> payload;
};

struct ToolPacketLater {
  bool operator()(const ToolPacket& a, const ToolPacket& b) const {
    return a.arrival_ms != b.arrival_ms ? a.arrival_ms > b.arrival_ms : a.order > b.order;
  }
};

// Module A's packets: made into RTP payloads and scheduled for B.
class ToolSender : public morva::PacketizationCallback {
 public:
  ToolSender(const jitbuf_testing::JbTraceFile* trace, double loss, FILE* log)
      : trace_(trace), loss_(loss), log_(log) {}

  int32_t SendData(morva::FrameType frame_type, uint8_t payload_type, uint32_t timestamp,
                   const uint8_t* payload, uint16_t size,
                   const morva::RTPFragmentationHeader* fragmentation) override {
    ++frames_;
    if (frame_type != morva::kAudioFrameSpeech) ++dtx_frames_;
    if (log_ != nullptr) fprintf(log_, "send %d %u %u %d\n", now_ms_, payload_type, size, static_cast<int>(frame_type));
    if (size == 0) return 0;  // an empty frame marks a pause; nothing is sent
    ++per_type_[payload_type];
    ToolPacket packet;
    packet.order = order_++;
    packet.header.payloadType = payload_type;
    packet.header.sequenceNumber = sequence_++;
    packet.header.timestamp = timestamp;
    packet.header.ssrc = 0x1234;
    packet.header.isCng = payload_type == 13 || payload_type == 98 || payload_type == 99;
    if (fragmentation != nullptr && fragmentation->Size() == 2 && fragmentation->length[1] > 0) {
      // RFC 2198: the redundant block's header, the primary's, then both.
      const uint32_t len0 = fragmentation->length[0];
      const uint32_t len1 = fragmentation->length[1];
      const uint32_t offset = fragmentation->timeDiff[1];
      packet.payload.push_back(static_cast<uint8_t>(0x80 | fragmentation->payloadType[1]));
      packet.payload.push_back(static_cast<uint8_t>(offset >> 6));
      packet.payload.push_back(static_cast<uint8_t>(((offset & 0x3F) << 2) | (len1 >> 8)));
      packet.payload.push_back(static_cast<uint8_t>(len1 & 0xFF));
      packet.payload.push_back(fragmentation->payloadType[0]);
      packet.payload.insert(packet.payload.end(), payload + fragmentation->offset[1],
                            payload + fragmentation->offset[1] + len1);
      packet.payload.insert(packet.payload.end(), payload + fragmentation->offset[0],
                            payload + fragmentation->offset[0] + len0);
      speech_bytes_ += len0;
      ++speech_packets_;
    } else if (fragmentation != nullptr && fragmentation->Size() >= 1) {
      packet.payload.push_back(fragmentation->payloadType[0]);
      packet.payload.insert(packet.payload.end(), payload + fragmentation->offset[0],
                            payload + fragmentation->offset[0] + fragmentation->length[0]);
      speech_bytes_ += fragmentation->length[0];
      ++speech_packets_;
    } else {
      packet.payload.assign(payload, payload + size);
      if (frame_type == morva::kAudioFrameSpeech) {
        speech_bytes_ += size;
        ++speech_packets_;
        min_bytes_ = std::min<int>(min_bytes_, size);
        max_bytes_ = std::max<int>(max_bytes_, size);
      }
    }
    int transit = 0;
    if (trace_ != nullptr && !trace_->packets().empty()) {
      const auto& line = trace_->packets()[static_cast<size_t>(sent_) % trace_->packets().size()];
      if (line.arrival_ms < 0) {
        ++sent_;
        ++lost_;
        return 0;
      }
      transit = line.arrival_ms - line.send_ms;
    } else if (loss_ > 0) {
      random_ = random_ * 1103515245u + 12345u;
      if (static_cast<double>((random_ >> 8) % 10000) < loss_ * 100) {
        ++sent_;
        ++lost_;
        return 0;
      }
    }
    ++sent_;
    packet.arrival_ms = now_ms_ + std::max(transit, 0);
    queue_.push(std::move(packet));
    return 0;
  }

  void set_now(int ms) { now_ms_ = ms; }
  std::priority_queue<ToolPacket, std::vector<ToolPacket>, ToolPacketLater>& queue() { return queue_; }

  std::map<int, int> per_type_;
  int frames_ = 0, dtx_frames_ = 0, sent_ = 0, lost_ = 0;
  long speech_bytes_ = 0;
  int speech_packets_ = 0, min_bytes_ = 1 << 30, max_bytes_ = 0;

 private:
  const jitbuf_testing::JbTraceFile* trace_;
  double loss_;
  FILE* log_;
  int now_ms_ = 0;
  int order_ = 0;
  uint16_t sequence_ = 1000;
  uint32_t random_ = 12345;
  std::priority_queue<ToolPacket, std::vector<ToolPacket>, ToolPacketLater> queue_;
};

constexpr char kUsage[] =
    "usage: acmtool --codec pcmu|pcma|l16|g722|ilbc|isac|speex|celt [--freq F] [--stereo]\n"
    "               [--pacsize N] [--rate N] [--vad] [--dtx] [--red] [--min-delay MS]\n"
    "               [--trace t.txt | --loss P] [--playout-hz H] [--log log.txt]\n"
    "               --in s.wav --out out.wav   a WAV file through two audio coding modules\n"
    "  --freq F          the codec's row: L16 8000|16000|32000, isac 16000|32000, speex 8000|16000\n"
    "  --stereo          the codec in stereo (mono input is sent in both channels)\n"
    "  --pacsize N       samples per packet in place of the row's\n"
    "  --rate N          bit rate in place of the row's (-1: adaptive iSAC)\n"
    "  --vad, --dtx      the sender's voice detection and discontinuous transmission\n"
    "  --red             redundant payloads (RED)\n"
    "  --min-delay MS    the receiver's least playout delay\n"
    "  --trace t.txt     transit times from a packet trace (\"seq send_ms arrival_ms\", \"-\": lost)\n"
    "  --loss P          drops P % of the packets at random, fixed seed (0..100)\n"
    "  --playout-hz H    output rate (default the input's; -1: the jitter buffer's own)\n"
    "  --log log.txt     a line per sent packet and per played frame\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

bool ParseInt(const char* text, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, ToolOptions* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--stereo") {
      o->stereo = true;
    } else if (a == "--vad") {
      o->vad = true;
    } else if (a == "--dtx") {
      o->dtx = true;
    } else if (a == "--red") {
      o->red = true;
    } else if (!has_value) {
      return false;
    } else if (a == "--codec") {
      o->codec = argv[++i];
    } else if (a == "--freq") {
      if (!ParseInt(argv[++i], &o->freq)) return false;
    } else if (a == "--pacsize") {
      if (!ParseInt(argv[++i], &o->pacsize)) return false;
    } else if (a == "--rate") {
      if (!ParseInt(argv[++i], &o->rate)) return false;
      o->rate_set = true;
    } else if (a == "--min-delay") {
      if (!ParseInt(argv[++i], &o->min_delay_ms)) return false;
    } else if (a == "--trace") {
      o->trace = argv[++i];
    } else if (a == "--loss") {
      char* end = nullptr;
      o->loss = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(o->loss >= 0 && o->loss <= 100)) return false;
    } else if (a == "--playout-hz") {
      if (!ParseInt(argv[++i], &o->playout_hz)) return false;
      o->playout_set = true;
    } else if (a == "--log") {
      o->log = argv[++i];
    } else if (a == "--in") {
      o->in = argv[++i];
    } else if (a == "--out") {
      o->out = argv[++i];
    } else {
      return false;
    }
  }
  return !o->codec.empty() && !o->in.empty() && !o->out.empty() && (o->trace.empty() || o->loss == 0);
}

// The table's name and default rate of a codec option.
bool CodecRow(const ToolOptions& o, morva::CodecInst* codec) {
  static const std::map<std::string, std::pair<const char*, int>> kNames = {
      {"pcmu", {"PCMU", 8000}}, {"pcma", {"PCMA", 8000}},   {"l16", {"L16", 16000}},
      {"g722", {"G722", 16000}}, {"ilbc", {"ILBC", 8000}},  {"isac", {"ISAC", 16000}},
      {"speex", {"speex", 16000}}, {"celt", {"CELT", 32000}}};
  const auto it = kNames.find(o.codec);
  if (it == kNames.end()) return false;
  const int freq = o.freq > 0 ? o.freq : it->second.second;
  if (morva::AudioCodingModule::CodecByName(it->second.first, *codec, freq, o.stereo ? 2 : 1) != 0) return false;
  if (o.pacsize > 0) codec->pacsize = o.pacsize;
  if (o.rate_set) codec->rate = o.rate;
  return true;
}

morva::CodecInst RedRow() {
  morva::CodecInst red;
  morva::AudioCodingModule::CodecByName("red", red, 8000, 1);
  return red;
}

double Correlation(const std::vector<double>& x, const std::vector<double>& y, int delay) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t n = 0; n < x.size() && n + static_cast<size_t>(delay) < y.size(); ++n) {
    const double b = y[n + static_cast<size_t>(delay)];
    xy += x[n] * b;
    xx += x[n] * x[n];
    yy += b * b;
  }
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

int Run(const ToolOptions& o) {
  platform::WavAudio in;
  std::string error;
  if (!platform::ReadWavFile(o.in, &in, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int in_rate = static_cast<int>(in.rate);
  if ((in_rate != 8000 && in_rate != 16000 && in_rate != 32000 && in_rate != 48000) ||
      (in.channels != 1 && in.channels != 2) || in.frames() > kAcmToolMaxFrames) {
    fprintf(stderr, "%s: 8000, 16000, 32000 or 48000 Hz, mono or stereo, at most ten minutes\n", o.in.c_str());
    return 1;
  }
  morva::CodecInst codec;
  if (!CodecRow(o, &codec)) {
    fprintf(stderr, "no such codec row\n");
    return 2;
  }
  jitbuf_testing::JbTraceFile trace;
  if (!o.trace.empty() && !trace.Read(o.trace, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  FILE* log = nullptr;
  if (!o.log.empty() && (log = fopen(o.log.c_str(), "w")) == nullptr) {
    fprintf(stderr, "%s: cannot write\n", o.log.c_str());
    return 1;
  }

  platform::SetFakeClockMs(kAcmToolClockBaseMs);
  std::unique_ptr<morva::AudioCodingModule> a(morva::AudioCodingModule::Create(1));
  std::unique_ptr<morva::AudioCodingModule> b(morva::AudioCodingModule::Create(2));
  ToolSender sender(o.trace.empty() ? nullptr : &trace, o.loss, log);
  int status = 0;
  if (a->RegisterSendCodec(codec) != 0 || a->SetVAD(o.dtx, o.vad, morva::kVadNormal) != 0 ||
      a->SetFECStatus(o.red) != 0 || a->RegisterTransportCallback(&sender) != 0 ||
      b->RegisterReceiveCodec(codec) != 0 || b->SetMinimumPlayoutDelay(o.min_delay_ms) != 0 ||
      (o.red && b->RegisterReceiveCodec(RedRow()) != 0)) {
    fprintf(stderr, "module set-up failed\n");
    status = 1;
  }
  const int playout_hz = o.playout_set ? o.playout_hz : in_rate;
  printf("codec %s %d Hz, %d channels, %d samples a packet, %d bit/s\n", codec.plname, codec.plfreq,
         codec.channels, codec.pacsize, codec.rate);

  const size_t block = static_cast<size_t>(in_rate / 100);
  const size_t blocks = in.frames() / block;
  std::vector<int16_t> out;
  int out_rate = 0, out_channels = 1;
  morva::AudioFrame frame;
  morva::AudioFrame played;
  int stats_seconds = 0;
  double expand = 0, accelerate = 0, preemptive = 0, discard = 0, loss = 0, buffer = 0;
  int speech_types[5] = {};
  const int total_ms = static_cast<int>(blocks) * 10 + kAcmToolDrainMs;
  for (int now = 0; status == 0 && now < total_ms; now += 10) {
    sender.set_now(now);
    const size_t k = static_cast<size_t>(now / 10);
    if (k < blocks) {
      frame.UpdateFrame(-1, static_cast<uint32_t>(k * block), in.samples.data() + k * block * in.channels,
                        static_cast<int>(block), in_rate, morva::AudioFrame::kNormalSpeech,
                        morva::AudioFrame::kVadUnknown, in.channels);
      if (a->Add10MsData(frame) < 0 || a->Process() < 0) {
        fprintf(stderr, "sending failed at %d ms\n", now);
        status = 1;
        break;
      }
    }
    auto& queue = sender.queue();
    while (!queue.empty() && queue.top().arrival_ms <= now) {
      const ToolPacket& packet = queue.top();
      platform::SetFakeClockMs(kAcmToolClockBaseMs + static_cast<uint32_t>(packet.arrival_ms));
      b->IncomingPacket(packet.payload.data(), static_cast<int32_t>(packet.payload.size()), packet.header);
      queue.pop();
    }
    platform::SetFakeClockMs(kAcmToolClockBaseMs + static_cast<uint32_t>(now));
    if (b->PlayoutData10Ms(playout_hz, played) != 0) {
      fprintf(stderr, "playout failed at %d ms\n", now);
      status = 1;
      break;
    }
    out_rate = played.sample_rate_hz_;
    out_channels = played.num_channels_;
    out.insert(out.end(), played.data_, played.data_ + played.samples_per_channel_ * played.num_channels_);
    if (k < blocks && played.speech_type_ >= 0 && played.speech_type_ <= 4) ++speech_types[played.speech_type_];
    if (log != nullptr) fprintf(log, "play %d %d %d\n", now, static_cast<int>(played.speech_type_), played.num_channels_);
    // The statistics cover the input's time, not the drain after it.
    if ((now / 10) % 100 == 99 && k < blocks) {
      morva::ACMNetworkStatistics stats;
      if (b->NetworkStatistics(stats) == 0) {
        ++stats_seconds;
        expand += stats.expand_rate / 163.84;
        accelerate += stats.accelerate_rate / 163.84;
        preemptive += stats.preemptive_rate / 163.84;
        discard += stats.discard_rate / 163.84;
        loss += stats.packet_loss_rate / 163.84;
        buffer += stats.current_buffer_size_ms;
      }
    }
  }
  platform::ClearFakeClock();
  if (log != nullptr) fclose(log);
  if (status != 0) return status;

  printf("payload types sent:");
  for (const auto& [type, count] : sender.per_type_) printf(" %d:%d", type, count);
  printf("\n");
  printf("bytes per speech packet: mean %.1f (%d packets)\n",
         sender.speech_packets_ ? static_cast<double>(sender.speech_bytes_) / sender.speech_packets_ : 0.0,
         sender.speech_packets_);
  printf("dtx share: %.1f %% of %d frames\n", sender.frames_ ? 100.0 * sender.dtx_frames_ / sender.frames_ : 0.0,
         sender.frames_);
  const double n = std::max(stats_seconds, 1);
  printf("B: lost %d of %d packets; loss %.2f %%, expand %.2f %%, accelerate %.2f %%, preemptive %.2f %%, "
         "discard %.2f %%, buffer %.1f ms\n",
         sender.lost_, sender.sent_, loss / n, expand / n, accelerate / n, preemptive / n, discard / n, buffer / n);
  printf("B: frames normal %d, concealed %d, comfort noise %d, concealment to noise %d\n", speech_types[0],
         speech_types[1], speech_types[2], speech_types[3]);

  platform::WavAudio wav;
  wav.rate = static_cast<uint32_t>(out_rate);
  wav.channels = static_cast<uint16_t>(out_channels);
  wav.samples = out;
  if (!platform::WriteWavFile(o.out, wav, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (out_rate != in_rate) {
    printf("output at %d Hz: no comparison with the %d Hz input\n", out_rate, in_rate);
    return 0;
  }
  std::vector<std::vector<double>> x;
  for (int c = 0; c < in.channels; ++c) x.push_back(demo::Channel(in.samples, in.channels, c));
  for (int c = 0; c < out_channels; ++c) {
    const std::vector<double> y = demo::Channel(out, out_channels, c);
    const std::vector<double>& own = x[static_cast<size_t>(std::min(c, in.channels - 1))];
    const int delay = demo::FindDelay(own, y, in_rate / 8);
    printf("channel %d: delay %d samples (%.1f ms), segmental SNR %.2f dB, correlation", c, delay,
           1000.0 * delay / in_rate, demo::SegmentalSnr(own, y, delay, in_rate / 50));
    for (const auto& input : x) printf(" %.3f", Correlation(input, y, demo::FindDelay(input, y, in_rate / 8)));
    printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  ToolOptions options;
  if (!ParseOptions(argc, argv, &options)) return Usage();
  return Run(options);
}
