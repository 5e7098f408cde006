/*
 * Counts packets and bytes in an open window, turns them into rates when Process closes the
 * window, and averages the last ten windows weighted by their length. The averages are stored, so
 * the plain getters just read them, while BitrateNow blends in the open window's bytes.
 */
#include "morva/rtp_rtcp/bitratetracker.h"

#include "morva/rtp_rtcp/rtpclock.h"

namespace morva {

BitrateTracker::BitrateTracker(RtpClock* clock)
    : clock_(clock), timeLastRateUpdate_(clock->NowMs()) {}

void BitrateTracker::Update(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  bytesCount_ += bytes;
  ++packetCount_;
}

void BitrateTracker::Process() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t now = clock_->NowMs();
  const uint32_t diff = now - timeLastRateUpdate_;
  // A shorter window stays open and keeps its counts, so the divisions below never see a zero
  // diff.
  if (diff <= 100) return;
  if (diff > 10000) {
    timeLastRateUpdate_ = now;
    bytesCount_ = 0;
    packetCount_ = 0;
    return;
  }
  packetRateArray_[index_] =
      static_cast<uint32_t>(uint64_t{packetCount_} * 1000 / diff);
  bitrateArray_[index_] =
      static_cast<uint32_t>(8 * (uint64_t{bytesCount_} * 1000 / diff));
  bitrateDiffMs_[index_] = diff;
  index_ = (index_ + 1) % kWindows;
  uint64_t sumDiff = 0, sumPackets = 0, sumBits = 0;
  // Unused slots have length 0 and so carry no weight before ten windows have closed.
  for (int i = 0; i < kWindows; ++i) {
    sumDiff += bitrateDiffMs_[i];
    sumPackets += uint64_t{packetRateArray_[i]} * bitrateDiffMs_[i];
    sumBits += uint64_t{bitrateArray_[i]} * bitrateDiffMs_[i];
  }
  packetRate_ = static_cast<uint32_t>(sumPackets / sumDiff);
  bitrate_ = static_cast<uint32_t>(sumBits / sumDiff);
  timeLastRateUpdate_ = now;
  bytesCount_ = 0;
  packetCount_ = 0;
}

uint32_t BitrateTracker::BitrateNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t diff = clock_->NowMs() - timeLastRateUpdate_;
  if (diff > 10000) return bitrate_;
  // The stored rate stands for 1000 ms: 80000 bit/s with 1000 bytes after 100 ms gives 88000000 /
  // 1100 = 80000.
  const uint64_t bits =
      uint64_t{bitrate_} * 1000 + uint64_t{bytesCount_} * 8000;
  return static_cast<uint32_t>(bits / (uint64_t{diff} + 1000));
}

uint32_t BitrateTracker::BitrateLast() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bitrate_;
}

uint32_t BitrateTracker::PacketRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return packetRate_;
}

}  // namespace morva
