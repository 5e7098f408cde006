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

#include "morva/rtp_rtcp/receiveratecontroller.h"
#include "morva/rtp_rtcp/receiverfec.h"
#include "morva/rtp_rtcp/rtcpreceiver.h"
#include "morva/rtp_rtcp/rtcpsender.h"
#include "morva/rtp_rtcp/rtcpwriter.h"
#include "morva/rtp_rtcp/rtpextensionregistry.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpreceiver.h"
#include "morva/rtp_rtcp/rtpsender.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/rtp_rtcp/vp8payloadparser.h"

namespace {

// The sending and the receiving half of each run register the same numbers, so a payload type
// changed here changes at both ends, in the dumps and in expect.txt.
constexpr int8_t kPcmu = 0;
constexpr int8_t kCn = 13;
constexpr int8_t kTelephoneEvent = 106;
constexpr int8_t kAudioRed = 127;
constexpr int8_t kVp8 = 100;
constexpr uint8_t kVideoRed = 96;
constexpr uint8_t kVideoFec = 97;
constexpr uint8_t kAudioLevelId = 1;
constexpr uint8_t kOffsetId = 2;

// Stays inert until Open succeeds, so the run functions write to it whether or not a dump was
// asked for. It owns the file and closes it on destruction; a copy would close the same file
// twice, so pass it by reference.
class HexDump {
 public:
  // Call it once per object, since a second call would lose the first file. On failure the run
  // goes on and this one dump is left out.
  void Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr)
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  ~HexDump() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Each line starts with a six-digit hex offset, and text2pcap begins a new packet whenever the
  // offset returns to zero. A 20-byte packet gives 000000 with 16 bytes and then 000010 with 4.
  void Write(const uint8_t* data, size_t length) {
    if (file_ == nullptr) return;
    for (size_t i = 0; i < length; ++i) {
      if (i % 16 == 0) std::fprintf(file_, "%s%06zx", i ? "\n" : "", i);
      std::fprintf(file_, " %02x", data[i]);
    }
    std::fprintf(file_, "\n\n");
  }

 private:
  FILE* file_ = nullptr;
};

// Null unless --dump was given and expect.txt could be opened. It is opened and closed in main, so
// Expect may be called only between the two.
FILE* g_expect = nullptr;

// The attribute lets the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it after the parameter list of a definition.
void Expect(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the line itself, so formats carry no newline: one call makes one line of expect.txt.
void Expect(const char* format, ...) {
  if (g_expect == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_expect, format, args);
  va_end(args);
  std::fputc('\n', g_expect);
}

// Records instead of delivering: the sender runs to its end first, and the receive loops then
// replay the list with loss and jitter of their own.
class LoopTransport : public morva::Transport {
 public:
  explicit LoopTransport(const morva::RtpTestClock& clock) : clock_(clock) {}
  int SendPacket(int, const void* data, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The bytes are copied because they are read only after all sending is done. This and the next
    // push keep packets[i] and sendTimes[i] describing the same packet.
    packets.emplace_back(p, p + length);
    sendTimes.push_back(clock_.nowMs);
    return length;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    // RTCP goes into the same list as RTP, in the order sent.
    return SendPacket(0, data, length);
  }
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint32_t> sendTimes;

 private:
  const morva::RtpTestClock& clock_;
};

// A small fixed pseudo-random sequence for loss and jitter, the same on
// every run.
class LoopRandom {
 public:
  uint32_t Next() {
    // A linear congruential step modulo 2^32. The low bits of such a generator repeat quickly, so
    // bits 16 to 30 are returned, a value from 0 to 32767. From the seed 2024 the first result is
    // 2012, which is 12 after % 100.
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 0x7FFF;
  }

 private:
  uint32_t state_ = 2024;
};

// The engine's side of a receiver: counts payloads and prints events.
class LoopSink : public morva::RtpFeedback,
                 public morva::RtpData,
                 public morva::RtpTelephoneEventObserver {
 public:
  int32_t OnInitializeDecoder(int32_t, int8_t pt, const char* name,
                              uint32_t frequency, uint8_t, uint32_t) override {
    std::printf("receive: decoder for %s (pt %d, %u Hz)\n", name, pt,
                frequency);
    return 0;
  }
  void OnPacketTimeout(int32_t) override {}
  void OnReceivedPacket(int32_t, morva::RtpPacketKind kind) override {
    std::printf("receive: first packet (%s)\n",
                kind == morva::kPacketRtp ? "RTP" : "keep-alive");
  }
  void OnPeriodicDeadOrAlive(int32_t, morva::RtpAliveType) override {}
  void OnIncomingSSRCChanged(int32_t, uint32_t ssrc) override {
    std::printf("receive: remote SSRC 0x%08x\n", ssrc);
  }
  void OnIncomingCSRCChanged(int32_t, uint32_t, bool) override {}
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t,
                                const morva::RtpHeaderInfo& header) override {
    ++payloads;
    // Also notes packets that were rebuilt from parity, which is how RunVideo tells recovered from
    // lost. A repeated sequence number would raise payloads but leave this set as it is.
    delivered.insert(header.sequenceNumber);
    if (header.isFirstPacket) ++firstPackets;
    // The frame size stands in the header at the start of a VP8 key frame, so it is printed for
    // the first packet alone.
    if (header.frameType == morva::kVideoFrameKey && header.isFirstPacket) {
      std::printf("receive: key frame %dx%d at seq %u\n", header.vp8.frameWidth,
                  header.vp8.frameHeight, header.sequenceNumber);
    }
    return 0;
  }
  void OnReceivedTelephoneEvent(int32_t, uint8_t event, bool end) override {
    std::printf("receive: telephone event %u %s\n", event,
                end ? "ended" : "began");
  }
  int payloads = 0;
  int firstPackets = 0;
  std::set<uint16_t> delivered;
};

// The module's side of the video receiver: the receive-side estimate.
class LoopRateModule : public morva::RtpReceiverModule {
 public:
  explicit LoopRateModule(const morva::RtpTestClock& clock) : clock_(clock) {}
  // An estimate built from one stream says nothing of the next, so a new SSRC starts it over.
  void OnRemoteSSRCChanged(uint32_t) override { controller.Reset(); }
  // The loop has no round trip to measure; -1 says so and leaves the output argument untouched.
  int32_t MinRtt(uint32_t, uint16_t&) override { return -1; }
  morva::RateControlRegion OnOverUseStateUpdate(
      const morva::RateControlSample& sample) override {
    // The controller wants this flag by reference, but nothing here uses what it leaves in it. The
    // time passed with it is the receive clock, the one that carries the jitter.
    bool firstOveruse = false;
    return controller.Update(sample, firstOveruse, clock_.nowMs);
  }
  morva::ReceiveRateController controller;

 private:
  const morva::RtpTestClock& clock_;
};

// Prints the receiver's own view of the loss. The fraction is in 256ths, so 26 would mean about 10
// %; a nonzero return means there are no statistics to show.
void PrintReport(const char* what, morva::RTPReceiver& receiver) {
  morva::RtpReceiveStatistics s;
  if (receiver.Statistics(s, true) != 0) {
    std::printf("%s: no report\n", what);
    return;
  }
  std::printf(
      "%s report: fraction lost %u/256, cumulative lost %u, extended "
      "highest %u, jitter %u\n",
      what, s.fractionLost, s.cumulativeLost, s.extendedMax, s.jitter);
}

// Audio: parse, print and dump each packet.
void RunAudio(morva::RtpTestClock& clock, HexDump& dump) {
  // Declared before the sender, which is given its address, so that it is destroyed after it. The
  // receive half below keeps the same order with its clock, sink and receiver.
  LoopTransport transport(clock);
  morva::RTPSender sender(1, true, &clock);
  sender.RegisterSendTransport(&transport);
  sender.RegisterPayload("PCMU", kPcmu, 8000, 1, 64000);
  sender.RegisterPayload("CN", kCn, 8000, 1, 0);
  sender.RegisterPayload("telephone-event", kTelephoneEvent, 8000, 1, 0);
  sender.SetRED(kAudioRed);
  sender.SetAudioLevelIndicationStatus(true, kAudioLevelId);
  // Fixed start values for timestamp, sequence number and SSRC keep the dumps comparable from run
  // to run.
  sender.SetStartTimestamp(1000, true);
  sender.SetSequenceNumber(100);
  sender.SetSSRC(0x0A0A0A0A);

  uint8_t frame[320];
  for (size_t i = 0; i < sizeof(frame); ++i)
    frame[i] = static_cast<uint8_t>(0x7F ^ i);
  // Describes the 320-byte buffer as two blocks of 160 bytes. The second has a time difference of
  // 160 samples, so it stands for audio one 20 ms frame older than the first.
  morva::RTPFragmentationHeader red;
  red.offset = {0, 160};
  red.length = {160, 160};
  red.payloadType = {static_cast<uint8_t>(kPcmu), static_cast<uint8_t>(kPcmu)};
  red.timeDiff = {0, 160};
  uint32_t ts = 0;
  // 160 samples at 8000 Hz are 20 ms, so the timestamp and the clock advance together; changing
  // one step without the other would show up as jitter. Frames 5 to 7 go out as RED, the event
  // starts at frame 10 and frames 30 to 32 are comfort noise, so the cases do not overlap.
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
  // The packet itself carries just an extension's number; the registry tells the parser what that
  // number means. The receive loop below parses with the same one.
  morva::RtpExtensionRegistry registry;
  registry.Register(morva::kRtpExtensionAudioLevel, kAudioLevelId);
  int events = 0, ends = 0;
  for (const auto& p : transport.packets) {
    morva::RtpHeaderInfo h;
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
    // 20 bytes are the 12-byte fixed header, 4 bytes of extension header and one 4-byte word: byte
    // 16 holds the extension's id and length, byte 17 the level. The test goes by length alone, so
    // adding a CSRC or another extension means changing it and the index.
    if (h.headerLength == 20) {
      std::printf(" level=%u voice=%u", p[17] & 0x7F, p[17] >> 7);
      Expect("level %u %02x", h.sequenceNumber, p[17]);
    }
    // The payload is the event code, a byte with the end bit on top and the volume in its low six
    // bits, then a 16-bit duration in samples.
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
    // A set top bit means a redundant block precedes the primary one. Its header is four bytes,
    // followed by the one-byte header of the primary in payload[4]; the length test keeps those
    // reads inside the packet.
    if (h.payloadType == kAudioRed && length > 5 && (payload[0] & 0x80)) {
      // 24 bits hold a 14-bit timestamp offset and a 10-bit block length. An offset of 160 and a
      // length of 160 make 164000; shifted right by 10 that gives 160, and its low 10 bits give
      // 160 again.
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

  // The receive side: 3 % loss and up to 8 ms of jitter.
  morva::RtpTestClock receiveClock;
  LoopSink sink;
  // Audio passes no rate module, unlike the video receiver, so there is no receive-side estimate
  // in this half.
  morva::RTPReceiver receiver(1, true, &receiveClock, nullptr);
  receiver.RegisterIncomingRTPCallback(&sink);
  receiver.RegisterIncomingDataCallback(&sink);
  receiver.RegisterTelephoneEventObserver(&sink);
  receiver.RegisterRtpHeaderExtension(morva::kRtpExtensionAudioLevel,
                                      kAudioLevelId);
  receiver.SetTelephoneEventStatus(true, false, true);
  receiver.RegisterReceivePayload("PCMU", kPcmu, 8000, 1, 0);
  receiver.RegisterReceivePayload("CN", kCn, 8000, 1, 0);
  receiver.RegisterReceivePayload("telephone-event", kTelephoneEvent, 8000, 1,
                                  0);
  receiver.RegisterReceivePayload("red", kAudioRed, 8000, 1, 0);
  LoopRandom random;
  int lostPackets = 0;
  for (size_t i = 0; i < transport.packets.size(); ++i) {
    // A lost packet uses up one random number and a delivered one two, so adding or moving a draw
    // changes which of the later packets are lost.
    if (random.Next() % 100 < 3) {
      ++lostPackets;
      continue;
    }
    // Adds 0 to 8 ms: a packet sent at 10020 arrives between 10020 and 10028. Frames leave 20 ms
    // apart, so the jitter cannot make one overtake the next.
    receiveClock.nowMs = transport.sendTimes[i] + random.Next() % 9;
    const std::vector<uint8_t>& p = transport.packets[i];
    morva::RtpHeaderInfo h;
    // The receiver is reached only when parsing succeeded, so it gets no half-filled header;
    // either failure prints the same line.
    if (!morva::RtpHeaderParser(p.data(), p.size()).Parse(h, &registry) ||
        receiver.IncomingRTPPacket(h, p.data(),
                                   static_cast<uint16_t>(p.size())) != 0) {
      std::printf("receive: audio packet %zu refused\n", i);
    }
  }
  std::printf("receive: audio %d payloads, %d packets lost on the way\n",
              sink.payloads, lostPackets);
  PrintReport("audio", receiver);
}

// Sends all 40 frames first, then makes one pass over the recorded packets that dumps, classifies
// and drops or delivers each. The clock continues from where the audio run left it.
void RunVideo(morva::RtpTestClock& clock, HexDump& dump) {
  LoopTransport transport(clock);
  morva::RTPSender sender(2, false, &clock);
  sender.RegisterSendTransport(&transport);
  sender.RegisterPayload("VP8", kVp8, 90000, 0, 2000);
  sender.RegisterRtpHeaderExtension(morva::kRtpExtensionTransmissionTimeOffset,
                                    kOffsetId);
  sender.SetGenericFECStatus(true, kVideoRed, kVideoFec);
  morva::FecProtectionParams delta, key;
  // Key frames get twice the protection rate of delta frames, since the frames after a key frame
  // depend on it.
  delta.fecRate = 100;
  key.fecRate = 200;
  sender.SetFecParameters(&delta, &key);
  sender.SetStorePacketsStatus(true, 400);
  sender.SetStartTimestamp(0, true);
  sender.SetSequenceNumber(65000);
  sender.SetSSRC(0x0B0B0B0B);

  // Must hold the largest frame. That is the key frame at f = 30 with 4000 + 3000 = 7000 bytes; a
  // longer run would outgrow the buffer at f = 70, with 11000.
  std::vector<uint8_t> frame(10000);
  for (int f = 0; f < 40; ++f) {
    clock.nowMs += 33;
    const bool isKey = f % 10 == 0;
    const size_t size = isKey ? 4000 + 100 * f : 700 + 37 * f;
    // Fill first, tag afterwards: the pattern covers the bytes that the frame tag and key frame
    // header are then written over.
    for (size_t i = 0; i < size; ++i)
      frame[i] = static_cast<uint8_t>(i * 13 + f);
    // A VP8 frame tag: bit 0 clear for a key frame, then the start code and
    // the 14-bit width and height.
    frame[0] = isKey ? 0x10 : 0x11;
    if (isKey) {
      frame[3] = 0x9D;
      frame[4] = 0x01;
      frame[5] = 0x2A;
      frame[6] = 640 & 0xFF;
      // Width and height are little-endian: 640 is 0x0280 and goes out as 80 02, 480 is 0x01E0 and
      // goes out as E0 01.
      frame[7] = 640 >> 8;
      frame[8] = 480 & 0xFF;
      frame[9] = 480 >> 8;
    }
    morva::RtpVideoHeaderVp8 vp8;
    // The IDs run from 120 to 159 and so pass 127, the largest that fits in seven bits.
    vp8.pictureId = static_cast<int16_t>(120 + f);
    vp8.tl0PicIdx = static_cast<int16_t>(f / 3);
    sender.SendOutgoingData(
        isKey ? morva::kVideoFrameKey : morva::kVideoFrameDelta, kVp8,
        3000u * f, frame.data(), static_cast<uint32_t>(size), nullptr, &vp8);
  }

  morva::RtpExtensionRegistry registry;
  registry.Register(morva::kRtpExtensionTransmissionTimeOffset, kOffsetId);
  morva::RtpTestClock receiveClock;
  LoopSink sink;
  LoopRateModule rateModule(receiveClock);
  morva::RTPReceiver receiver(2, false, &receiveClock, &rateModule);
  receiver.RegisterIncomingRTPCallback(&sink);
  receiver.RegisterIncomingDataCallback(&sink);
  receiver.RegisterRtpHeaderExtension(
      morva::kRtpExtensionTransmissionTimeOffset, kOffsetId);
  receiver.RegisterReceivePayload("VP8", kVp8, 90000, 0, 0);
  // Parity travels inside RED, so the receiver needs both this type and the ULPFEC one below to
  // unwrap a packet and tell parity from media.
  receiver.RegisterReceivePayload("red", static_cast<int8_t>(kVideoRed), 90000,
                                  0, 0);
  receiver.RegisterReceivePayload("ULPFEC", static_cast<int8_t>(kVideoFec),
                                  90000, 0, 0);
  LoopRandom random;
  std::set<uint16_t> dropped;
  int media = 0, parity = 0;
  for (size_t i = 0; i < transport.packets.size(); ++i) {
    const std::vector<uint8_t>& p = transport.packets[i];
    morva::RtpHeaderInfo h;
    if (!morva::RtpHeaderParser(p.data(), p.size()).Parse(h, &registry))
      continue;
    dump.Write(p.data(), p.size());
    // The first payload byte is the RED header. Its low seven bits name the type of the block
    // inside, which is what separates media from parity, as the RTP header shows RED for both.
    const uint8_t block = p[h.headerLength] & 0x7F;
    Expect("rtp %u %u %u %d", h.sequenceNumber, h.timestamp, h.payloadType,
           h.marker ? 1 : 0);
    Expect("redblock %u %u", h.sequenceNumber, block);
    if (block == kVideoFec) {
      ++parity;
    } else {
      ++media;
      morva::Vp8PayloadInfo info;
      // The VP8 payload starts one byte after the RTP header, behind the RED header.
      if (morva::Vp8PayloadParser(-1, p.data() + h.headerLength + 1,
                                  p.size() - h.headerLength - 1,
                                  morva::kRtpVideoVp8)
              .Parse(info)) {
        Expect("vp8 %u %d %d %d %d %d", h.sequenceNumber,
               info.beginningOfPartition ? 1 : 0, info.pictureId,
               info.tl0PicIdx, info.frameWidth, info.frameHeight);
      }
    }
    // Drops indexes 9, 19, 29 and so on. This comes after the dump and the Expect calls, so the
    // files describe the full stream as sent. A dropped parity packet is not noted, since there is
    // no media in it to recover.
    if (i % 10 == 9) {
      if (block != kVideoFec) dropped.insert(h.sequenceNumber);
      continue;
    }
    receiveClock.nowMs = transport.sendTimes[i] + random.Next() % 9;
    morva::RtpHeaderInfo received;
    morva::RtpHeaderParser(p.data(), p.size()).Parse(received, &registry);
    if (receiver.IncomingRTPPacket(received, p.data(),
                                   static_cast<uint16_t>(p.size())) != 0) {
      std::printf("video: packet %u refused\n", h.sequenceNumber);
    }
  }
  int recovered = 0;
  // These packets were never handed to the receiver, so one that reached the sink can only have
  // been rebuilt from parity.
  for (uint16_t seq : dropped) recovered += sink.delivered.count(seq) ? 1 : 0;
  std::printf(
      "video: %d media packets, %d parity packets, %zu media packets "
      "dropped, %d recovered\n",
      media, parity, dropped.size(), recovered);
  std::printf("receive: video %d payloads, %d first packets of frames\n",
              sink.payloads, sink.firstPackets);
  PrintReport("video", receiver);
  if (rateModule.controller.ValidEstimate()) {
    std::printf(
        "receive: receive-side estimate %u bit/s\n",
        rateModule.controller.UpdateBandwidthEstimate(50, receiveClock.nowMs));
  } else {
    std::printf(
        "receive: receive-side estimate not valid yet (start value "
        "%u bit/s)\n",
        rateModule.controller.CurrentBitRate());
  }
}

// Our own RTCP send side, which only sends sender reports here: the RTCP
// receiver finds in its history when the report a block answers left.
class LoopSenderModule : public morva::RtcpSenderModule {
 public:
  bool RtcpReportStatistics(ReportStatistics*) override { return false; }
  bool LastReceivedSenderReport(uint32_t*, uint32_t*, uint32_t*) override {
    return false;
  }
  // The figures agree with the audio run's format: 40 packets of 160 bytes are 6400 octets, and
  // 160 bytes every 20 ms are 64 kbit/s.
  uint32_t TotalSendBitrateKbit() override { return 64; }
  uint32_t RtpPacketsSent() override { return 40; }
  uint32_t RtpOctetsSent() override { return 6400; }
  int8_t RtcpSendPayloadType() override { return 0; }
  uint32_t RtcpSendFrequencyHz() override { return 8000; }
  int32_t ReceivedBoundingSet(bool&, morva::TmmbrSet*) override { return -1; }
};

// Keeps the latest RTCP packet alone, which is enough for RunRtcp to read back the one report it
// sends. RTP is refused.
class LoopRtcpCapture : public morva::Transport {
 public:
  int SendPacket(int, const void*, int) override { return -1; }
  int SendRTCPPacket(int, const void* data, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    last.assign(p, p + length);
    return length;
  }
  std::vector<uint8_t> last;
};

// The module's side of the RTCP receiver; send times come from the RTCP
// sender's history of its own reports.
class LoopRtcpModule : public morva::RtcpReceiverModule {
 public:
  // Holds a reference, so the RTCP sender must outlive this module.
  explicit LoopRtcpModule(morva::RTCPSender& sender) : sender_(sender) {}
  uint32_t SendTimeOfSendReport(uint32_t lastSr) override {
    return sender_.SendTimeOfSendReport(lastSr);
  }
  void OnRequestSendReport() override {}
  void OnReceivedNACK(uint16_t count, const uint16_t* list) override {
    // Reads the first entry without a test, so it relies on a list of at least one.
    std::printf("rtcp receive: NACK for %u packets, first %u\n", count,
                list[0]);
  }
  void SetTMMBN(const morva::TmmbrSet* set) override {
    // A null set carries no entries to print.
    if (set == nullptr) return;
    for (uint32_t i = 0; i < set->lengthOfSet(); ++i) {
      std::printf(
          "rtcp receive: TMMBR bounding set entry %u kbit/s, overhead "
          "%u, from 0x%08x\n",
          set->Tmmbr(i), set->PacketOH(i), set->Ssrc(i));
    }
  }

 private:
  morva::RTCPSender& sender_;
};

// Plays both ends. Our side sends one report, then the writer builds five compound packets as the
// peer would, and each goes to the dump and through our RTCP receiver. It has its own clock,
// because the round trip depends on exact times.
void RunRtcp(HexDump& dump) {
  morva::RtcpWriter w;
  morva::RtpTestClock clock;
  // Our sender report leaves 1080 ms before the first answer arrives; the
  // answer waited 1 s at the peer, so the round trip is 80 ms.
  clock.nowMs = 48920;
  LoopSenderModule senderModule;
  LoopRtcpCapture capture;
  morva::RTCPSender rtcpSender(3, true, &clock, &senderModule);
  rtcpSender.RegisterSendTransport(&capture);
  rtcpSender.SetSSRC(0x0B0B0B0B);
  rtcpSender.SetRemoteSSRC(0x0A0A0A0A);
  rtcpSender.SetRTCPStatus(morva::kRtcpNonCompound);
  // Must come before the report: a participant that sends media issues a sender report, others a
  // receiver report, and the code below reads the NTP time of a sender report.
  rtcpSender.SetSendingStatus(true);
  rtcpSender.SendRTCP(morva::kRtcpReport);
  uint32_t ourSr = 0;
  // The NTP time follows the 4-byte header and the SSRC: seconds at byte 8, fraction at byte 12.
  // With a shorter packet ourSr stays 0, which in a report block means that no sender report was
  // received.
  if (capture.last.size() >= 16) {
    ourSr = morva::CompactNtp(morva::ReadBigEndian32(&capture.last[8]),
                              morva::ReadBigEndian32(&capture.last[12]));
  }
  clock.nowMs = 50000;
  LoopRtcpModule module(rtcpSender);
  morva::RTCPReceiver rtcpReceiver(3, &clock, &module);
  rtcpReceiver.SetSSRC(0x0B0B0B0B);
  rtcpReceiver.SetRemoteSSRC(0x0A0A0A0A);
  // Named from the peer's point of view, since the writer speaks for the peer: self is the other
  // end and remote is our own SSRC.
  const uint32_t self = 0x0A0A0A0A, remote = 0x0B0B0B0B;
  morva::RtcpReportBlock block;
  block.sourceSsrc = remote;
  block.fractionLost = 25;
  block.cumulativeLost = 10;
  // One wrap of the 16-bit sequence number in the upper half, and 0xFDE8, which is 65000, in the
  // lower.
  block.extendedHighestSequenceNumber = 0x1FDE8;
  block.jitter = 12;
  block.lastSr = ourSr;
  // Counted in units of 1/65536 s, so this is one second.
  block.delaySinceLastSr = 65536;
  // Everything written since the last flush leaves as one compound packet. The clock and the
  // peer's delay then grow by the same second, which keeps the round trip constant: the second
  // answer arrives at 51000, and 51000 - 48920 - 2000 is again 80 ms.
  auto flush = [&](const char* what) {
    dump.Write(w.data(), w.length());
    std::printf("rtcp: %s, %zu bytes\n", what, w.length());
    morva::RtcpReader reader(w.data(), w.length(), true);
    morva::RtcpPacketInfo info;
    rtcpReceiver.IncomingRTCPPacket(info, reader);
    rtcpReceiver.TriggerCallbacksFromRTCPPacket(info);
    if (info.reportBlock) {
      std::printf(
          "rtcp receive: report block from 0x%08x: fraction lost %u, "
          "highest %u, jitter %u, RTT %u ms\n",
          info.remoteSsrc, info.fractionLost,
          info.lastReceivedExtendedHighSeqNum, info.jitter, info.roundTripTime);
    }
    clock.nowMs += 1000;
    block.delaySinceLastSr += 65536;  // the peer held our report 1 s longer
    w.Reset();
  };
  w.SenderReport(self, 3900000000u, 0x40000000u, 160000, 40, 6400, {block});
  w.Sdes(self, "loop@vesk", {});
  Expect("sr %u %u %u %u", self, 3900000000u, 40u, 6400u);
  Expect("sdes loop@vesk");
  flush("SR + SDES");
  w.ReceiverReport(self, {block});
  // An entry is a sequence number and a 16-bit mask for the 16 that follow it. 1002 is 1000 + 2
  // and sets bit 1, hence 0x0002 below; 1017 is one past the reach of 1000 and needs an entry of
  // its own, as does 2000.
  w.Nack(self, remote, {1000, 1002, 1017, 2000});
  Expect("rr %u %u %u", remote, 25u, 0x1FDE8u);
  Expect("nack 1000 %u", 0x0002u);
  Expect("nack 1017 0");
  Expect("nack 2000 0");
  flush("RR + NACK");
  // An empty receiver report, because a compound RTCP packet has to begin with a report.
  w.ReceiverReport(self, {});
  w.Pli(self, remote);
  // The expected line below reads first macroblock 0, count 8191, the largest 13-bit value, and
  // picture 37.
  w.Sli(self, remote, 37);
  w.Rpsi(self, remote, 100, 300);
  w.Fir(self, remote, 9);
  Expect("fir %u 9", remote);
  Expect("sli 0 8191 37");
  flush("RR + PLI + SLI + RPSI + FIR");
  w.ReceiverReport(self, {});
  // Mind the units: REMB is given in bit/s but the TMMBR and TMMBN entries in kbit/s, so 2000 here
  // is expected as 2000000.
  w.Remb(self, 1500000, {remote});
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
  // Listening and conversational quality are in tenths, so 41 stands for 4.1.
  m.MOSLQ = 41;
  m.MOSCQ = 39;
  m.JBnominal = 60;
  m.JBmax = 120;
  m.JBabsMax = 200;
  w.ReceiverReport(self, {});
  w.XrVoipMetrics(self, remote, m);
  const uint8_t appData[4] = {'p', 'i', 'n', 'g'};
  w.App(self, 2, 0x56455348, appData, 4);  // "VESH"
  // The goodbye goes last in the compound packet, after the other messages from the same source.
  w.Bye(self, {});
  Expect("xr 12 3 120 180 41 39 60 120 200");
  Expect("app 2 VESH");
  Expect("bye %u", self);
  flush("RR + XR + APP + BYE");
  uint16_t rtt = 0, avg = 0, min = 0, max = 0;
  if (rtcpReceiver.RTT(0x0A0A0A0A, &rtt, &avg, &min, &max) == 0) {
    std::printf("rtcp receive: RTT last %u, average %u, min %u, max %u ms\n",
                rtt, avg, min, max);
  }
}

constexpr char kUsage[] =
    "usage: rtploop [--dump DIR]   the audio, video and RTCP loop, its packets printed\n"
    "  --dump DIR   also writes audio.txt, video.txt and rtcp.txt hex dumps and expect.txt to DIR\n";

}  // namespace

// Returns 2 on arguments it does not know. Loss and refused packets are printed but do not change
// the exit code.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    // A --dump without a directory after it falls through to the usage error. When the option is
    // repeated, the last directory wins.
    if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  HexDump audio, video, rtcp;
  // The directory must exist already, as fopen creates files but no directories.
  if (!dir.empty()) {
    audio.Open(dir + "/audio.txt");
    video.Open(dir + "/video.txt");
    rtcp.Open(dir + "/rtcp.txt");
    g_expect = std::fopen((dir + "/expect.txt").c_str(), "w");
  }
  // Shared by the audio and video runs, so video starts at 10800, after 40 audio frames of 20 ms.
  morva::RtpTestClock clock;
  clock.nowMs = 10000;
  RunAudio(clock, audio);
  RunVideo(clock, video);
  RunRtcp(rtcp);
  if (g_expect != nullptr) std::fclose(g_expect);
  return 0;
}
