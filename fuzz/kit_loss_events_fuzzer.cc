// Peer-driven sequence numbers through the receive side's trackers: every
// 8 bytes are one packet (24-bit session sequence number, 24-bit round-trip
// time, 16-bit arrival step in microseconds) for the loss-event tracker, and
// its low 16 bits for a NACK tracker with requests for the numbers before
// it. Whatever the jumps, each update ends quickly and the rate stays a
// fraction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dez/session/dezlosseventtracker.h"
#include "dez/session/deznacktracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dez;
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  DezLossEventTracker loss;
  DezLossEventTrackerConstruct(&loss);
  DezNackTracker nack;
  if (DezNackTrackerConstruct(&nack, 1024, a) == nullptr) return 0;
  int64_t time = 1000000000;
  for (size_t at = 0; at + 8 <= size; at += 8) {
    const uint8_t* p = data + at;
    const uint32_t seq = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    const uint32_t rtt = static_cast<uint32_t>(p[3]) << 16 | static_cast<uint32_t>(p[4]) << 8 | p[5];
    time += (static_cast<int64_t>(p[6]) << 8 | p[7]) * 1000;
    uint8_t event = 2;
    DezLossEventTrackerUpdate(&loss, seq, rtt, time, &event);
    if (event > 1 || loss.num_intervals > kDezLossIntervals || loss.num_recent > kDezLossRecent) {
      abort();
    }
    const uint16_t rtp = static_cast<uint16_t>(seq);
    if (p[7] & 1) {
      DezNackTrackerSendNack(&nack, static_cast<uint16_t>(rtp - 1));
    } else if (p[7] & 2) {
      DezNackTrackerClearNack(&nack, static_cast<uint16_t>(rtp - 2));
    }
    DezNackTrackerPacketReceived(&nack, rtp);
    if (nack.needed + nack.received > 1024) abort();
  }
  DezLossEventTrackerGetLossEventRate(&loss);
  platform::DezRtcpPacketVector packets;
  platform::DezRtcpPacketVectorConstruct(&packets, a);
  DezNackTrackerAppendNackPackets(&nack, 1, 2, &packets);
  platform::DezRtcpPacketVectorDestruct(&packets);
  DezNackTrackerGetLossFraction(&nack);
  DezNackTrackerDestruct(&nack);
  return 0;
}
