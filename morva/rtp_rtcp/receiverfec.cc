#include "morva/rtp_rtcp/receiverfec.h"

#include <cstring>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/trace.h"

namespace morva {

using Fec = ForwardErrorCorrection;

ReceiverFEC::ReceiverFEC(int32_t id, RecoveredPacketReceiver* owner)
    : id_(id), owner_(owner), fec_(id) {}

ReceiverFEC::~ReceiverFEC() {
  receivedPackets_.clear();
  fec_.ResetState(recoveredPackets_);
}

int32_t ReceiverFEC::AddReceivedFECPacket(const RtpHeaderInfo& header,
                                          const uint8_t* packet,
                                          uint16_t payloadLength, bool& isFec) {
  isFec = false;
  if (payloadTypeFec_ == 255) return -1;
  const int hl = header.headerLength;
  const int L = payloadLength;
  // The records are copied into packet buffers: the whole packet must fit,
  // or the copies below would write past a buffer's end. An empty payload
  // has no RED header to read.
  if (L < 1 || hl < Fec::kRtpHeaderSize || hl + L > Fec::kPacketBufferSize) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "Corrupt payload found in %s",
               "morva::ReceiverFEC::AddReceivedFECPacket");
    return -1;
  }
  const uint8_t* red = packet + hl;
  const uint8_t payloadType = red[0] & 0x7F;
  isFec = payloadType == payloadTypeFec_;
  int redHeaderLength = 1;
  int blockLength = 0;
  if (red[0] & 0x80) {
    // The four header bytes must be there before they are read.
    if (L < 4) return -1;
    redHeaderLength = 4;
    const uint16_t timestampOffset =
        static_cast<uint16_t>(((red[1] << 8) | red[2]) >> 2);
    if (timestampOffset != 0) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
                 "Corrupt payload found in %s",
                 "morva::ReceiverFEC::AddReceivedFECPacket");
      return -1;
    }
    blockLength = ((red[2] & 0x03) << 8) | red[3];
    // One redundant block only, followed by its primary header byte and at
    // least nothing more than the packet holds. The bound is L - 5, not
    // L - 4: a block of L - 4 bytes leaves no room for the primary's header
    // byte, and the parity after it would get a length of -1, a copy far
    // past the buffer. The next header byte is read only where it exists.
    if (blockLength > 0) {
      if (blockLength > L - 5 || (red[4] & 0x80)) return -1;
    } else if (L > 4 && (red[4] & 0x80)) {
      return -1;
    }
  }

  auto makeRecord = [&](bool fecRecord) {
    auto r = std::make_unique<Fec::ReceivedPacket>();
    r->seqNum = header.sequenceNumber;
    r->isFec = fecRecord;
    r->pkt = std::make_shared<Fec::Packet>();
    return r;
  };
  std::unique_ptr<Fec::ReceivedPacket> first;
  std::unique_ptr<Fec::ReceivedPacket> second;
  if (blockLength > 0) {
    // The redundant block is a media packet; the primary is parity.
    redHeaderLength = 5;
    first = makeRecord(false);
    std::memcpy(first->pkt->data, packet, static_cast<size_t>(hl));
    first->pkt->data[1] =
        static_cast<uint8_t>((packet[1] & 0x80) | (red[0] & 0x7F));
    std::memcpy(first->pkt->data + hl, red + 5,
                static_cast<size_t>(blockLength));
    first->pkt->length = static_cast<uint16_t>(hl + blockLength);
    second = makeRecord(true);
    const int fecLength = L - 5 - blockLength;
    std::memcpy(second->pkt->data, red + 5 + blockLength,
                static_cast<size_t>(fecLength));
    second->pkt->length = static_cast<uint16_t>(fecLength);
    second->ssrc = ReadBigEndian32(packet + 8);
  } else if (isFec) {
    first = makeRecord(true);
    const int fecLength = L - redHeaderLength;
    std::memcpy(first->pkt->data, red + redHeaderLength,
                static_cast<size_t>(fecLength));
    first->pkt->length = static_cast<uint16_t>(fecLength);
    first->ssrc = ReadBigEndian32(packet + 8);
  } else {
    first = makeRecord(false);
    std::memcpy(first->pkt->data, packet, static_cast<size_t>(hl));
    first->pkt->data[1] =
        static_cast<uint8_t>((packet[1] & 0x80) | payloadType);
    std::memcpy(first->pkt->data + hl, red + redHeaderLength,
                static_cast<size_t>(L - redHeaderLength));
    first->pkt->length = static_cast<uint16_t>(hl + L - redHeaderLength);
  }
  if (first->pkt->length > 0) receivedPackets_.push_back(std::move(first));
  if (second && second->pkt->length > 0) {
    receivedPackets_.push_back(std::move(second));
  }
  return 0;
}

int32_t ReceiverFEC::Deliver(const ForwardErrorCorrection::Packet& packet) {
  RtpHeaderInfo header;
  if (!RtpHeaderParser(packet.data, packet.length).Parse(header, nullptr) ||
      header.headerLength > packet.length) {
    return -1;
  }
  return owner_->OnRecoveredPacket(
      header, packet.data + header.headerLength,
      static_cast<uint16_t>(packet.length - header.headerLength));
}

int32_t ReceiverFEC::ProcessReceivedFEC() {
  if (!receivedPackets_.empty()) {
    const Fec::ReceivedPacket& front = *receivedPackets_.front();
    if (!front.isFec && Deliver(*front.pkt) != 0) return -1;
    if (fec_.DecodeFEC(receivedPackets_, recoveredPackets_) != 0) return -1;
  }
  for (auto& r : recoveredPackets_) {
    if (r->returned) continue;
    if (Deliver(*r->pkt) != 0) return -1;
    r->returned = true;
  }
  return 0;
}

}  // namespace morva
