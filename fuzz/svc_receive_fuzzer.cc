// Received H.264 SVC packets of any shape into an SVC decoder plug-in: the
// input is a list of packets (2 bytes of sequence number, 1 of time-stamp
// step, 2 of length, the payload), the first byte choosing the payload
// form. After them the receive cache and the tracker must be consistent:
// every valid slot holds its own sequence number, no slot holds more data
// than a packet, every tracked entry has a known state and only missing
// entries wait for a NACK.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dez/svc/dezsvctestsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* form = data[0] & 1 ? "H264-SVC-draft-02" : "H264-SVC";
  dez::DezSvcTestReceiver receiver(form);
  if (receiver.plugin() == nullptr) abort();
  uint32_t timestamp = 1;
  size_t at = 1;
  size_t largest = 0;
  while (at + 5 <= size) {
    const uint16_t seq = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
    timestamp += data[at + 2] * 1500u;
    const size_t length =
        std::min<size_t>(static_cast<size_t>(data[at + 3] << 8 | data[at + 4]), size - at - 5);
    receiver.Feed(seq, timestamp, std::vector<uint8_t>(data + at + 5, data + at + 5 + length));
    largest = std::max(largest, length);
    at += 5 + length;
  }
  receiver.Idle();
  dez::DezH264SvcDecoderPlugIn* p = receiver.plugin();
  {
    std::lock_guard<std::mutex> hold(p->decoder.lock);
    for (size_t slot = 0; slot < dez::kDezSvcCacheSlots; ++slot) {
      const dez::DezSvcCacheEntry& e = p->decoder.cache[slot];
      if (e.valid && e.sequence % dez::kDezSvcCacheSlots != slot) abort();
      if (e.data.length > largest) abort();
      if (!e.valid && e.data.data != nullptr) abort();
    }
  }
  {
    std::lock_guard<std::mutex> hold(p->tracker_lock);
    const dez::DezH264SvcPacketTracker& t = p->tracker;
    if (t.head >= t.size || (t.has_completed && t.completed >= t.size)) abort();
    for (uint32_t i = 0; i < t.size; ++i) {
      const dez::DezH264SvcTrackerEntry& e = t.ring[i];
      if (e.state < dez::DEZ_H264_TRACK_UNMENTIONED || e.state > dez::DEZ_H264_TRACK_NOT_NEEDED) {
        abort();
      }
      const bool missing =
          e.state == dez::DEZ_H264_TRACK_MISSING || e.state == dez::DEZ_H264_TRACK_TENTATIVE;
      if ((e.nack_to_send || e.nack_outstanding) && !missing) abort();
    }
  }
  return 0;
}
