/*
 * Copies media packets into a group and, at the end of a frame, decides whether the group is large
 * enough to protect. Generated parity waits in fecPackets_, which points into buffers that fec_
 * owns, while the media copies stay as the source of the RTP header. GetFecPacket must empty that
 * list before another group can be generated, and taking the last one ends the group.
 */
#include "morva/rtp_rtcp/fecproducer.h"

#include <algorithm>
#include <cstring>

#include "morva/rtp_rtcp/rtputility.h"

namespace morva {

using FecPacket = ForwardErrorCorrection::Packet;

FecProducer::FecProducer(ForwardErrorCorrection* fec) : fec_(fec) {}

FecProducer::~FecProducer() = default;

void FecProducer::SetFecParameters(const FecProtectionParams& params,
                                   int numFirstPartition) {
  numFirstPartition_ =
      std::min(numFirstPartition, ForwardErrorCorrection::kMaxMediaPackets);
  // A rate above 80 of 256 asks for more packets, so its parity covers a larger group.
  minimumMediaPackets_ = params.fecRate > 80 ? 4 : 1;
  newParams_ = params;
}

// In 1/256 units like fecRate: at rate 64 one held packet costs 256, two cost 128 and three 85,
// the first value within 50 of the rate.
int FecProducer::Overhead() const {
  const int held = static_cast<int>(mediaPackets_.size());
  if (held == 0) return 0;
  const int fecPackets =
      ForwardErrorCorrection::NumFecPackets(held, params_.fecRate);
  return (fecPackets << 8) / held;
}

bool FecProducer::MinimumMediaPacketsReached() const {
  const int held = static_cast<int>(mediaPackets_.size());
  const float perFrame =
      static_cast<float>(held) / static_cast<float>(std::max(numFrames_, 1));
  // Frames averaging two or more packets need one packet more.
  if (perFrame < 2.0f) return held >= minimumMediaPackets_;
  return held >= minimumMediaPackets_ + 1;
}

void FecProducer::DeleteMediaPackets() {
  mediaPackets_.clear();
  numFrames_ = 0;
}

int FecProducer::AddRtpPacketAndGenerateFec(const uint8_t* data,
                                            uint16_t payloadLength,
                                            uint16_t headerLength) {
  // Taken up only on an empty group, so one group keeps one rate and one frame limit.
  if (mediaPackets_.empty()) params_ = newParams_;
  incompleteFrame_ = true;
  const size_t length = size_t{payloadLength} + headerLength;
  // A packet that does not fit is left unprotected, yet its marker bit below still ends the frame.
  if (mediaPackets_.size() <
          static_cast<size_t>(ForwardErrorCorrection::kMaxMediaPackets) &&
      length <=
          static_cast<size_t>(ForwardErrorCorrection::kPacketBufferSize)) {
    auto packet = std::make_unique<FecPacket>();
    packet->length = static_cast<uint16_t>(length);
    std::memcpy(packet->data, data, length);
    mediaPackets_.push_back(std::move(packet));
  }
  if (data[1] & 0x80) {
    ++numFrames_;
    incompleteFrame_ = false;
  }
  if (!incompleteFrame_ && !mediaPackets_.empty() &&
      (numFrames_ >= params_.maxFecFrames ||
       (Overhead() - params_.fecRate < 50 && MinimumMediaPacketsReached()))) {
    ForwardErrorCorrection::PacketList media;
    for (const auto& p : mediaPackets_) media.push_back(p.get());
    const int result =
        fec_->GenerateFEC(media, params_.fecRate, numFirstPartition_,
                          params_.useUepProtection, fecPackets_);
    // A failure or a zero rate that yields no parity drops the group here; otherwise GetFecPacket
    // still needs its last packet.
    if (fecPackets_.empty()) DeleteMediaPackets();
    return result;
  }
  return 0;
}

std::unique_ptr<RedPacket> FecProducer::GetFecPacket(uint8_t redPayloadType,
                                                     uint8_t fecPayloadType,
                                                     uint16_t sequenceNumber,
                                                     uint16_t headerLength) {
  if (fecPackets_.empty() || mediaPackets_.empty()) return nullptr;
  const FecPacket* fec = fecPackets_.front();
  const FecPacket& last = *mediaPackets_.back();
  // The whole RTP header of the media packet is copied, not its first 12
  // bytes: the packet is sent with the media packets' header length, and
  // with a header extension its X bit would otherwise announce extension
  // bytes that are in truth the RED header and the parity, which a receiver
  // would read wrong.
  headerLength = std::min<uint16_t>(headerLength, last.length);
  auto red =
      std::make_unique<RedPacket>(size_t{fec->length} + headerLength + 1);
  uint8_t* out = red->data();
  std::memcpy(out, last.data, headerLength);
  out[1] = redPayloadType & 0x7F;  // marker cleared
  WriteBigEndian16(out + 2, sequenceNumber);
  // The one-byte RED header: a clear top bit says that this is the last block.
  out[headerLength] = fecPayloadType & 0x7F;
  std::memcpy(out + headerLength + 1, fec->data, fec->length);
  red->SetLength(size_t{fec->length} + headerLength + 1);
  fecPackets_.pop_front();
  if (fecPackets_.empty()) DeleteMediaPackets();
  return red;
}

}  // namespace morva
