/*
 * Keeps sent packets in parallel vectors, one element per slot, with prevIndex_ walking round so
 * that the newest packet overwrites the oldest. SetStorePacketsStatus must switch storing on
 * first; PutRTPPacket then fills slots, GetRTPPacket copies one out by sequence number, and
 * UpdateResendTime stamps a slot so that later gets can hold the packet back. These methods take
 * the lock, while Allocate and FindSequenceNumber count on their caller holding it.
 */
#include "morva/rtp_rtcp/sentpackethistory.h"

#include <cstring>

#include "morva/rtp_rtcp/rtpclock.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/trace.h"

namespace morva {

SentPacketHistory::SentPacketHistory(RtpClock* clock)
    : clock_(clock),
      critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

SentPacketHistory::~SentPacketHistory() { Free(); }

void SentPacketHistory::SetStorePacketsStatus(bool enable,
                                              uint16_t numberToStore) {
  CriticalSectionScoped lock(critsect_.get());
  if (enable) {
    // Changing the size takes a disable first, which drops the stored packets; a second enable
    // keeps the current ring.
    if (store_) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, -1,
                 "SetStorePacketsStatus already set, number: %d",
                 numberToStore);
      return;
    }
    Allocate(numberToStore);
  } else {
    Free();
  }
}

void SentPacketHistory::Allocate(uint16_t numberToStore) {
  store_ = true;
  // The packet buffers start empty and get their bytes in PutRTPPacket, once a maximum length is
  // known. prevIndex_ and maxPacketLength_ are already 0 here, from construction or from Free.
  storedPackets_.assign(numberToStore, std::vector<uint8_t>());
  storedSeqNums_.assign(numberToStore, 0);
  storedLengths_.assign(numberToStore, 0);
  storedTimes_.assign(numberToStore, 0);
  storedResendTimes_.assign(numberToStore, 0);
  storedTypes_.assign(numberToStore, kDontStore);
}

void SentPacketHistory::Free() {
  storedPackets_.clear();
  storedSeqNums_.clear();
  storedLengths_.clear();
  storedTimes_.clear();
  storedResendTimes_.clear();
  storedTypes_.clear();
  store_ = false;
  prevIndex_ = 0;
  maxPacketLength_ = 0;
}

bool SentPacketHistory::StorePackets() const {
  CriticalSectionScoped lock(critsect_.get());
  return store_;
}

int32_t SentPacketHistory::PutRTPPacket(const uint8_t* packet, uint16_t length,
                                        uint16_t maxPacketLength,
                                        StorageType type) {
  if (type == kDontStore) return 0;
  CriticalSectionScoped lock(critsect_.get());
  // A ring enabled with 0 slots has nothing to index, so the packet is skipped as if storing were
  // off.
  if (!store_ || storedPackets_.empty()) return 0;
  if (maxPacketLength > maxPacketLength_) {
    // All slots grow together and keep their bytes, so the one maxPacketLength_ bounds each of
    // them until Free.
    for (auto& slot : storedPackets_) slot.resize(maxPacketLength, 0);
    maxPacketLength_ = maxPacketLength;
  }
  // At least 4 bytes are needed because the sequence number is read from bytes 2 and 3. A refused
  // packet does not advance the ring.
  if (length > maxPacketLength_ || length < 4) {
    Trace::Add(kTraceError, kTraceRtpRtcp, -1,
               "Failed to store RTP packet, length: %d", length);
    return -1;
  }
  const size_t slot = static_cast<size_t>(prevIndex_);
  std::memcpy(storedPackets_[slot].data(), packet, length);
  storedSeqNums_[slot] = ReadBigEndian16(packet + 2);
  storedLengths_[slot] = length;
  storedTimes_[slot] = clock_->NowMs();
  // Clears the stamp of the slot's previous packet, which could otherwise hold back the new one.
  storedResendTimes_[slot] = 0;
  storedTypes_[slot] = type;
  ++prevIndex_;
  if (static_cast<size_t>(prevIndex_) >= storedSeqNums_.size()) prevIndex_ = 0;
  return 0;
}

bool SentPacketHistory::FindSequenceNumber(uint16_t sequenceNumber,
                                           int32_t& index) const {
  const int32_t size = static_cast<int32_t>(storedSeqNums_.size());
  if (size == 0) return false;
  const int32_t last = prevIndex_ == 0 ? size - 1 : prevIndex_ - 1;
  const uint16_t lastSeq = storedSeqNums_[static_cast<size_t>(last)];
  // Guess from the distance to the newest packet; after a wrap of the
  // sequence numbers the guess misses and the full search finds it.
  const int32_t guess = (prevIndex_ - 1) - (int32_t{lastSeq} - sequenceNumber);
  // With numbers 1 to 8 in slots 0 to 7 and prevIndex_ 8, number 5 gives 7 - (8 - 5) = slot 4. A
  // packet written before the ring last turned gives a guess below 0 and is left to the search.
  if (guess >= 0 && guess < size &&
      storedSeqNums_[static_cast<size_t>(guess)] == sequenceNumber) {
    index = guess;
    return true;
  }
  for (int32_t i = 0; i < size; ++i) {
    if (storedSeqNums_[static_cast<size_t>(i)] == sequenceNumber) {
      index = i;
      return true;
    }
  }
  return false;
}

bool SentPacketHistory::GetRTPPacket(uint16_t sequenceNumber,
                                     uint32_t minElapsedMs, uint8_t* buffer,
                                     uint16_t* length, uint32_t* storedTimeMs,
                                     StorageType* type) {
  CriticalSectionScoped lock(critsect_.get());
  if (!store_) return false;
  int32_t index = 0;
  if (!FindSequenceNumber(sequenceNumber, index)) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1,
               "No match for getting seqNum %u", sequenceNumber);
    return false;
  }
  const size_t slot = static_cast<size_t>(index);
  const uint16_t stored = storedLengths_[slot];
  // Unwritten slots carry sequence number 0 and length 0, so a search for 0 can land on one; the
  // length tells it from a stored packet.
  if (stored == 0 || stored > maxPacketLength_) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1,
               "No match for getting seqNum %u, len %d", sequenceNumber,
               stored);
    return false;
  }
  if (stored > *length) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, -1,
               "Input buffer too short for packet %u", sequenceNumber);
    return false;
  }
  const uint32_t now = clock_->NowMs();
  // Resent at 5000 with a minimum of 100, a packet is held back at 5050 and copied at 5100. A
  // minimum of 0 turns the check off.
  if (minElapsedMs > 0 && now - storedResendTimes_[slot] < minElapsedMs) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1,
               "Skip getting packet %u, packet recently resent.",
               sequenceNumber);
    *length = 0;
    return true;
  }
  std::memcpy(buffer, storedPackets_[slot].data(), stored);
  *length = stored;
  *storedTimeMs = storedTimes_[slot];
  *type = storedTypes_[slot];
  return true;
}

// GetRTPPacket does not stamp the slot itself, so holding back depends on this call after a
// resend.
void SentPacketHistory::UpdateResendTime(uint16_t sequenceNumber) {
  CriticalSectionScoped lock(critsect_.get());
  if (!store_) return;
  int32_t index = 0;
  if (!FindSequenceNumber(sequenceNumber, index)) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, -1,
               "Failed to update resend time, seq num: %u.", sequenceNumber);
    return;
  }
  storedResendTimes_[static_cast<size_t>(index)] = clock_->NowMs();
}

}  // namespace morva
