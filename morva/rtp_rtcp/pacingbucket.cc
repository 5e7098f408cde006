#include "morva/rtp_rtcp/pacingbucket.h"

#include <cstdint>

namespace morva {

PacingBucket::PacingBucket()
    : critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

PacingBucket::~PacingBucket() = default;

void PacingBucket::Fill(uint16_t sequenceNumber, uint16_t bytes) {
  CriticalSectionScoped lock(critsect_.get());
  accumulator_ += bytes;
  packets_.push_back(Packet{sequenceNumber, bytes});
}

bool PacingBucket::Empty() const {
  CriticalSectionScoped lock(critsect_.get());
  return packets_.empty();
}

void PacingBucket::Reset() {
  CriticalSectionScoped lock(critsect_.get());
  accumulator_ = 0;
  bytesRemainingTotal_ = 0;
  bytesRemainingInterval_ = 0;
  packets_.clear();
  first_ = true;
}

void PacingBucket::UpdateBytesPerInterval(uint32_t elapsedMs,
                                          uint16_t targetKbps) {
  CriticalSectionScoped lock(critsect_.get());
  // Figured in 64 bits and held at the largest 32-bit allowance: a long
  // pause times a high rate passes 32 bits, and a wrapped product, or
  // sum, would make the allowance small or negative and hold the queue.
  const uint64_t raw = (uint64_t{elapsedMs} * targetKbps) >> 3;
  double scaled = static_cast<double>(raw) * 1.05;
  if (scaled > 2147483647.0) scaled = 2147483647.0;
  const int64_t bytes = static_cast<int64_t>(scaled);
  auto add = [](int32_t base, int64_t extra) {
    const int64_t sum = int64_t{base} + extra;
    return static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum);
  };
  bytesRemainingInterval_ = bytesRemainingInterval_ < 0
                                ? add(bytesRemainingInterval_, bytes)
                                : static_cast<int32_t>(bytes);
  bytesRemainingTotal_ = accumulator_ != 0
                             ? add(bytesRemainingTotal_, bytes)
                             : static_cast<int32_t>(bytes);
}

int32_t PacingBucket::GetNextPacket() {
  CriticalSectionScoped lock(critsect_.get());
  if (accumulator_ == 0 || packets_.empty()) return -1;
  const Packet oldest = packets_.front();
  if (first_) {
    first_ = false;
    // The first packet leaves the byte total as every other one does. Left
    // in, the total would count a packet no longer queued for good: it
    // would never come back to 0, and an empty queue would read as one
    // that holds bytes (the queue is asked above for that reason too).
    accumulator_ -= oldest.length;
    packets_.pop_front();
    return oldest.sequenceNumber;
  }
  if (bytesRemainingTotal_ < 0.8 * oldest.length ||
      bytesRemainingInterval_ <= 0) {
    return -1;
  }
  accumulator_ -= oldest.length;
  bytesRemainingTotal_ -= oldest.length;
  bytesRemainingInterval_ -= oldest.length;
  packets_.pop_front();
  return oldest.sequenceNumber;
}

}  // namespace morva
