// An in-process RTP loop: the audio and video senders hand their packets to
// a loopback transport, the packets are parsed and dumped; video is protected
// with parity in RED, one packet in ten is dropped and the receive side
// recovers what it can. With --dump DIR the packets are also written as hex
// dumps (audio.txt, video.txt, rtcp.txt) for text2pcap, with expect.txt
// holding the fields a dissector should find.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "morva/rtp_rtcp/receiverfec.h"
#include "morva/rtp_rtcp/rtcpwriter.h"
#include "morva/rtp_rtcp/rtpextensionregistry.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpsender.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/rtp_rtcp/vp8payloadparser.h"

namespace {

// RTP gives the payload type 7 bits, so 127 is the highest usable number and still fits int8_t.
// The numbers must stay distinct, because the parsing loops tell codecs, RED and parity apart by
// number alone.
constexpr int8_t kPcmu = 0;
constexpr int8_t kCn = 13;
constexpr int8_t kTelephoneEvent = 106;
constexpr int8_t kAudioRed = 127;
constexpr int8_t kVp8 = 100;
constexpr uint8_t kVideoRed = 96;
constexpr uint8_t kVideoFec = 97;
// Each id is given to a sender and again to the registry that parses its packets; if the two
// differed, the parser could not tell which extension an element belongs to.
constexpr uint8_t kAudioLevelId = 1;
constexpr uint8_t kOffsetId = 2;

// Until Open succeeds the handle is null and Write returns at once, so the Run functions write
// their dumps without asking whether --dump was given.
class HexDump {
 public:
  void Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr)
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  // The object owns the handle, so it is passed by reference; a copy would close the same file a
  // second time.
  ~HexDump() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Write(const uint8_t* data, size_t length) {
    if (file_ == nullptr) return;
    for (size_t i = 0; i < length; ++i) {
      // Starts a new line with a six-digit hex offset every 16 bytes. A 20-byte packet gives a
      // line at 000000 and one at 000010 with the last 4 bytes. The offset going back to zero is
      // what makes text2pcap begin a new packet.
      if (i % 16 == 0) std::fprintf(file_, "%s%06zx", i ? "\n" : "", i);
      std::fprintf(file_, " %02x", data[i]);
    }
    std::fprintf(file_, "\n\n");
  }

 private:
  FILE* file_ = nullptr;
};

// Null unless main opened expect.txt, in which case Expect writes to it until main closes it.
FILE* g_expect = nullptr;

// The attribute sits on a separate declaration since GCC does not take it in this place on a
// definition. It makes the compiler check the arguments against the format.
void Expect(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Expect(const char* format, ...) {
  if (g_expect == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_expect, format, args);
  va_end(args);
  // The newline is added here, so callers leave it out and each call yields one line.
  std::fputc('\n', g_expect);
}

class LoopTransport : public morva::Transport {
 public:
  int SendPacket(int, const void* data, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The bytes are copied, so the stored packet stays valid whatever the sender does with its
    // buffer after the call. Returning the length reports the whole packet as sent.
    packets.emplace_back(p, p + length);
    return length;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    // RTCP lands in the same list as RTP, in sending order.
    return SendPacket(0, data, length);
  }
  std::vector<std::vector<uint8_t>> packets;
};

// Audio: parse, print and dump each packet.
void RunAudio(morva::RtpTestClock& clock, HexDump& dump) {
  // Declared before the sender, which is handed a pointer to it, and therefore destroyed after the
  // sender.
  LoopTransport transport;
  morva::RTPSender sender(1, true, &clock);
  sender.RegisterSendTransport(&transport);
  sender.RegisterPayload("PCMU", kPcmu, 8000, 1, 64000);
  sender.RegisterPayload("CN", kCn, 8000, 1, 0);
  sender.RegisterPayload("telephone-event", kTelephoneEvent, 8000, 1, 0);
  sender.SetRED(kAudioRed);
  sender.SetAudioLevelIndicationStatus(true, kAudioLevelId);
  // RTP calls for random start values; setting the timestamp, sequence number and SSRC here keeps
  // them the same from run to run.
  sender.SetStartTimestamp(1000, true);
  sender.SetSequenceNumber(100);
  sender.SetSSRC(0x0A0A0A0A);

  uint8_t frame[320];
  for (size_t i = 0; i < sizeof(frame); ++i)
    frame[i] = static_cast<uint8_t>(0x7F ^ i);
  // Describes two blocks in parallel arrays: entry 0 is bytes 0 to 159 of the frame, entry 1 is
  // bytes 160 to 319. Entry 1 is marked 160 ticks, or 20 ms at 8000 Hz, older than entry 0.
  morva::RTPFragmentationHeader red;
  red.offset = {0, 160};
  red.length = {160, 160};
  red.payloadType = {static_cast<uint8_t>(kPcmu), static_cast<uint8_t>(kPcmu)};
  red.timeDiff = {0, 160};
  uint32_t ts = 0;
  // Clock and timestamp must advance together: 20 ms at 8000 Hz is 160 ticks, and PCMU has one
  // byte per sample, hence 160-byte frames. Steps 5 to 7 send the two RED blocks (160 + 160 = 320
  // bytes), steps 30 to 32 a single noise byte, and the others plain speech.
  for (int i = 0; i < 40; ++i, ts += 160) {
    clock.nowMs += 20;
    sender.SetAudioLevel(static_cast<uint8_t>(20 + i % 10));
    if (i == 10) sender.SendTelephoneEvent(5, 100, 10);
    if (i >= 30 && i < 33) {
      const uint8_t noise = 40;
      sender.SendOutgoingData(morva::kAudioFrameCN, kCn, ts, &noise, 1, nullptr,
                              nullptr);
    } else if (i >= 5 && i < 8) {
      sender.SendOutgoingData(morva::kAudioFrameSpeech, kPcmu, ts, frame, 320,
                              &red, nullptr);
    } else {
      sender.SendOutgoingData(morva::kAudioFrameSpeech, kPcmu, ts, frame, 160,
                              nullptr, nullptr);
    }
  }
  morva::RtpExtensionRegistry registry;
  registry.Register(morva::kRtpExtensionAudioLevel, kAudioLevelId);
  int events = 0, ends = 0;
  for (const auto& p : transport.packets) {
    morva::RtpHeaderInfo h;
    // A packet that fails to parse is neither dumped nor expected, but it still counts in the
    // packet total printed at the end.
    if (!morva::RtpHeaderParser(p.data(), p.size()).Parse(h, &registry)) {
      std::printf("audio: invalid RTP header\n");
      continue;
    }
    dump.Write(p.data(), p.size());
    const uint8_t* payload = p.data() + h.headerLength;
    const size_t length = p.size() - h.headerLength;
    std::printf("audio seq=%u ts=%u pt=%u m=%d hdr=%u len=%zu",
                h.sequenceNumber, h.timestamp, h.payloadType, h.marker,
                h.headerLength, length);
    Expect("rtp %u %u %u %d", h.sequenceNumber, h.timestamp, h.payloadType,
           h.marker ? 1 : 0);
    // A 20-byte header is the 12 fixed bytes, 4 bytes of extension header and one padded 4-byte
    // word. Byte 16 then holds the id and length, and byte 17 the level: 0x94 means voice set and
    // level 20.
    if (h.headerLength == 20) {
      std::printf(" level=%u voice=%u", p[17] & 0x7F, p[17] >> 7);
      Expect("level %u %02x", h.sequenceNumber, p[17]);
    }
    // The four bytes are the event code, the end bit with a 6-bit volume, and a 16-bit duration in
    // timestamp ticks. A second byte of 0x8A reads as end set, volume 10. The counters count
    // packets, so a repeated final packet adds to ends each time.
    if (h.payloadType == kTelephoneEvent && length == 4) {
      const unsigned duration = morva::ReadBigEndian16(payload + 2);
      const bool end = (payload[1] & 0x80) != 0;
      std::printf(" event=%u end=%d volume=%u duration=%u", payload[0], end,
                  payload[1] & 0x3F, duration);
      Expect("event %u %u %d %u %u", h.sequenceNumber, payload[0], end ? 1 : 0,
             payload[1] & 0x3F, duration);
      ++events;
      ends += end ? 1 : 0;
    }
    // A set top bit says another block follows, so a 4-byte block header and the 1-byte primary
    // header come first; more than 5 bytes ensures there is data behind them. The 24-bit word
    // packs a 14-bit offset and a 10-bit length: 0x0280A0 gives 160 and 160.
    if (h.payloadType == kAudioRed && length > 5 && (payload[0] & 0x80)) {
      const uint32_t word = morva::ReadBigEndian24(payload + 1);
      std::printf(" red: pt=%u offset=%u block=%u primary=%u",
                  payload[0] & 0x7F, word >> 10, word & 0x3FF, payload[4]);
      Expect("red %u %u %u %u", h.sequenceNumber, word >> 10, word & 0x3FF,
             payload[4]);
    }
    std::printf("\n");
  }
  std::printf(
      "audio: %zu packets, %d telephone-event packets, %d with the end bit\n",
      transport.packets.size(), events, ends);
}

// The receive side of the video loop: counts what reaches it.
class VideoSink : public morva::RecoveredPacketReceiver {
 public:
  int32_t OnRecoveredPacket(const morva::RtpHeaderInfo& header,
                            const uint8_t* payload, uint16_t length) override {
    // Recorded before the payload is parsed, so a packet counts as delivered even if its VP8
    // header cannot be read. The set makes a repeated delivery count once.
    delivered.insert(header.sequenceNumber);
    morva::Vp8PayloadInfo info;
    if (morva::Vp8PayloadParser(-1, payload, length, morva::kRtpVideoVp8)
            .Parse(info) &&
        info.frameKind == morva::kVp8KeyFrame && info.beginningOfPartition) {
      std::printf("video: key frame %dx%d at seq %u\n", info.frameWidth,
                  info.frameHeight, header.sequenceNumber);
    }
    return 0;
  }
  std::set<uint16_t> delivered;
};

// All 30 frames are sent into the transport first; the stored packets are then replayed to the
// receiver with losses. The clock goes on from where RunAudio left it.
void RunVideo(morva::RtpTestClock& clock, HexDump& dump) {
  LoopTransport transport;
  morva::RTPSender sender(2, false, &clock);
  sender.RegisterSendTransport(&transport);
  sender.RegisterPayload("VP8", kVp8, 90000, 0, 2000);
  sender.RegisterRtpHeaderExtension(morva::kRtpExtensionTransmissionTimeOffset,
                                    kOffsetId);
  sender.SetGenericFECStatus(true, kVideoRed, kVideoFec);
  morva::FecProtectionParams delta, key;
  // Key frames get twice the protection rate of delta frames.
  delta.fecRate = 100;
  key.fecRate = 200;
  sender.SetFecParameters(&delta, &key);
  sender.SetStorePacketsStatus(true, 400);
  sender.SetStartTimestamp(0, true);
  sender.SetSequenceNumber(65000);
  sender.SetSSRC(0x0B0B0B0B);

  std::vector<uint8_t> frame(6000);
  for (int f = 0; f < 30; ++f) {
    clock.nowMs += 33;
    const bool isKey = f % 10 == 0;
    // Key frames fall on 0, 10 and 20. The largest is frame 20 with 4000 + 2000 = 6000 bytes,
    // exactly the buffer size, so more frames or a steeper growth need a larger buffer. The last
    // delta frame has 700 + 37 * 29 = 1773 bytes.
    const size_t size = isKey ? 4000 + 100 * f : 700 + 37 * f;
    for (size_t i = 0; i < size; ++i)
      frame[i] = static_cast<uint8_t>(i * 13 + f);
    // A VP8 frame tag: bit 0 clear for a key frame, then the start code and
    // the 14-bit width and height.
    frame[0] = isKey ? 0x10 : 0x11;
    // These bytes must be written after the fill loop, which would overwrite them. Sizes are
    // stored low byte first: 640 becomes 0x80 0x02 and 480 becomes 0xE0 0x01.
    if (isKey) {
      frame[3] = 0x9D;
      frame[4] = 0x01;
      frame[5] = 0x2A;
      frame[6] = 640 & 0xFF;
      frame[7] = 640 >> 8;
      frame[8] = 480 & 0xFF;
      frame[9] = 480 >> 8;
    }
    morva::RtpVideoHeaderVp8 vp8;
    // The ids run from 120 to 149 and so pass 127, the largest that the 7-bit form of the VP8
    // descriptor can hold.
    vp8.pictureId = static_cast<int16_t>(120 + f);
    vp8.tl0PicIdx = static_cast<int16_t>(f / 3);
    // At 90000 Hz, 3000 ticks are a thirtieth of a second, close to the 33 ms the clock moves per
    // frame.
    sender.SendOutgoingData(
        isKey ? morva::kVideoFrameKey : morva::kVideoFrameDelta, kVp8,
        3000u * f, frame.data(), static_cast<uint32_t>(size), nullptr, &vp8);
  }

  morva::RtpExtensionRegistry registry;
  registry.Register(morva::kRtpExtensionTransmissionTimeOffset, kOffsetId);
  VideoSink sink;
  morva::ReceiverFEC receiver(2, &sink);
  receiver.SetPayloadTypeFEC(kVideoFec);
  std::set<uint16_t> dropped;
  int media = 0, parity = 0;
  for (size_t i = 0; i < transport.packets.size(); ++i) {
    const std::vector<uint8_t>& p = transport.packets[i];
    morva::RtpHeaderInfo h;
    if (!morva::RtpHeaderParser(p.data(), p.size()).Parse(h, &registry))
      continue;
    dump.Write(p.data(), p.size());
    // The payload starts with a one-byte RED header whose low 7 bits name the type inside. The VP8
    // data therefore begins one byte further on.
    const uint8_t block = p[h.headerLength] & 0x7F;
    Expect("rtp %u %u %u %d", h.sequenceNumber, h.timestamp, h.payloadType,
           h.marker ? 1 : 0);
    Expect("redblock %u %u", h.sequenceNumber, block);
    if (block == kVideoFec) {
      ++parity;
    } else {
      ++media;
      morva::Vp8PayloadInfo info;
      if (morva::Vp8PayloadParser(-1, p.data() + h.headerLength + 1,
                                  p.size() - h.headerLength - 1,
                                  morva::kRtpVideoVp8)
              .Parse(info)) {
        Expect("vp8 %u %d %d %d %d %d", h.sequenceNumber,
               info.beginningOfPartition ? 1 : 0, info.pictureId,
               info.tl0PicIdx, info.frameWidth, info.frameHeight);
      }
    }
    // Positions 9, 19, 29 and so on are lost. They were dumped and counted above, so the dump and
    // the totals show what was sent. Only lost media is remembered, as a lost parity packet is
    // nothing to recover.
    if (i % 10 == 9) {
      if (block != kVideoFec) dropped.insert(h.sequenceNumber);
      continue;
    }
    bool isFec = false;
    // The pointer is to the RTP header, while the length covers just the payload behind it, RED
    // byte included. Processing runs after each accepted packet, and is skipped if adding it
    // failed.
    if (receiver.AddReceivedFECPacket(
            h, p.data(), static_cast<uint16_t>(p.size() - h.headerLength),
            isFec) != 0 ||
        receiver.ProcessReceivedFEC() != 0) {
      std::printf("video: packet %u refused\n", h.sequenceNumber);
    }
  }
  int recovered = 0;
  // A dropped packet was never given to the receiver, so finding it in the sink means it was
  // rebuilt from parity.
  for (uint16_t seq : dropped) recovered += sink.delivered.count(seq) ? 1 : 0;
  std::printf(
      "video: %d media packets, %d parity packets, %zu media packets "
      "dropped, %d recovered\n",
      media, parity, dropped.size(), recovered);
}

// The writer gathers packets into one compound until flush dumps and resets it. Each compound
// begins with a sender or receiver report, as RTCP requires.
void RunRtcp(HexDump& dump) {
  morva::RtcpWriter w;
  const uint32_t self = 0x0A0A0A0A, remote = 0x0B0B0B0B;
  morva::RtcpReportBlock block;
  block.sourceSsrc = remote;
  block.fractionLost = 25;
  block.cumulativeLost = 10;
  // The upper 16 bits count sequence number wraps and the lower 16 are the number itself: one wrap
  // and 0xFDE8, which is 65000.
  block.extendedHighestSequenceNumber = 0x1FDE8;
  block.jitter = 12;
  block.lastSr = 0x12345678;
  // Counted in units of 1/65536 second, so this is one second.
  block.delaySinceLastSr = 65536;
  auto flush = [&](const char* what) {
    dump.Write(w.data(), w.length());
    std::printf("rtcp: %s, %zu bytes\n", what, w.length());
    w.Reset();
  };
  w.SenderReport(self, 3900000000u, 0x40000000u, 160000, 40, 6400, {block});
  w.Sdes(self, "loop@vesk", {});
  Expect("sr %u %u %u %u", self, 3900000000u, 40u, 6400u);
  Expect("sdes loop@vesk");
  flush("SR + SDES");
  w.ReceiverReport(self, {block});
  // A NACK item holds a base number and a 16-bit mask for the 16 numbers after it. 1002 is base
  // 1000 plus 2, so it sets mask bit 1 (0x0002); 1017 is just out of reach at plus 17 and starts
  // its own item, as does 2000.
  w.Nack(self, remote, {1000, 1002, 1017, 2000});
  Expect("rr %u %u %u", remote, 25u, 0x1FDE8u);
  Expect("nack 1000 %u", 0x0002u);
  Expect("nack 1017 0");
  Expect("nack 2000 0");
  flush("RR + NACK");
  w.ReceiverReport(self, {});
  w.Pli(self, remote);
  w.Sli(self, remote, 37);
  w.Rpsi(self, remote, 100, 300);
  w.Fir(self, remote, 9);
  Expect("fir %u 9", remote);
  // The call passes just the picture id; the expected item starts at macroblock 0 and has the
  // largest 13-bit count, 8191.
  Expect("sli 0 8191 37");
  flush("RR + PLI + SLI + RPSI + FIR");
  w.ReceiverReport(self, {});
  // REMB sends an 18-bit mantissa and an exponent. 1500000 is 187500 times 8, so it comes back
  // without rounding.
  w.Remb(self, 1500000, {remote});
  // TMMBR and TMMBN take kbit/s here, while the expected lines are in bit/s: 2000 becomes 2000000.
  w.Tmmbr(self, {remote, 2000, 40});
  w.Tmmbn(self, {{self, 800, 30}});
  Expect("remb 1500000");
  Expect("tmmbr %u 2000000 40", remote);
  Expect("tmmbn %u 800000 30", self);
  flush("RR + REMB + TMMBR + TMMBN");
  morva::RtcpVoipMetrics m;
  m.lossRate = 12;
  m.discardRate = 3;
  m.burstDuration = 120;
  m.roundTripDelay = 180;
  m.signalLevel = 0xEC;  // -20 dBm as a signed byte
  m.MOSLQ = 41;
  m.MOSCQ = 39;
  m.JBnominal = 60;
  m.JBmax = 120;
  m.JBabsMax = 200;
  w.ReceiverReport(self, {});
  w.XrVoipMetrics(self, remote, m);
  const uint8_t appData[4] = {'p', 'i', 'n', 'g'};
  // APP data must be a multiple of 4 bytes long. BYE follows as the last packet of the compound.
  w.App(self, 2, 0x56455348, appData, 4);  // "VESH"
  w.Bye(self, {});
  Expect("xr 12 3 120 180 41 39 60 120 200");
  Expect("app 2 VESH");
  Expect("bye %u", self);
  flush("RR + XR + APP + BYE");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    // A trailing --dump without a directory falls through to the usage error.
    if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--dump DIR]\n", argv[0]);
      return 2;
    }
  }
  HexDump audio, video, rtcp;
  // The directory must already exist, since fopen creates files but no directories.
  if (!dir.empty()) {
    audio.Open(dir + "/audio.txt");
    video.Open(dir + "/video.txt");
    rtcp.Open(dir + "/rtcp.txt");
    g_expect = std::fopen((dir + "/expect.txt").c_str(), "w");
  }
  morva::RtpTestClock clock;
  // One clock serves both media runs: audio moves it 800 ms to 10800, video a further 990 ms to
  // 11790.
  clock.nowMs = 10000;
  RunAudio(clock, audio);
  RunVideo(clock, video);
  RunRtcp(rtcp);
  if (g_expect != nullptr) std::fclose(g_expect);
  return 0;
}
