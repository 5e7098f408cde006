/*
 * Carries data messages in RTP packets, each made of an RTP header, four reserved bytes and the
 * message. The engine offers one codec and creates channels that borrow its timing object, so it
 * must outlive them. On the way out, SendData checks state, stream, codec, size and rate, stamps
 * the header from the stream's clock and passes the packet to the network interface. On the way
 * in, OnPacketReceived parses the header, drops what the channel is not set up for and signals the
 * rest.
 */
#include "vesk/session/phone/rtpdataengine.h"

#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/session/phone/rtputils.h"

namespace phone {

const char kDataCodecName[] = "orvane-data";

namespace {

// Length of the gap between RTP header and message: SendData fills it with zeros and
// OnPacketReceived skips it without looking, so both ends must agree on it.
constexpr size_t kDataReservedLen = 4;

// Searches by name when |name| is given and by |id| otherwise, returning the first match. |out|
// may be null when the caller just wants to know whether the codec is there.
bool FindDataCodec(const std::vector<DataCodec>& codecs, const char* name,
                   int id, DataCodec* out) {
  for (const DataCodec& c : codecs) {
    if ((name && c.name == name) || (!name && c.id == id)) {
      if (out) *out = c;
      return true;
    }
  }
  return false;
}

bool IsEngineDataCodec(const DataCodec& codec) {
  return codec.Matches(kDataCodecId, kDataCodecName);
}

}  // namespace

RtpDataEngine::RtpDataEngine() : timing_(new vesk_base::Timing()) {
  DataCodec codec(kDataCodecId, kDataCodecName, 0);
  codec.clockrate = kDataCodecClockrate;
  data_codecs_.push_back(codec);
}

RtpDataEngine::~RtpDataEngine() = default;

DataMediaChannel* RtpDataEngine::CreateChannel() {
  return new RtpDataMediaChannel(timing_.get());
}

DataRtpClock::DataRtpClock(int clockrate, uint16_t first_seq_num,
                           uint32_t timestamp_offset)
    : clockrate_(clockrate),
      last_seq_num_(first_seq_num),
      timestamp_offset_(timestamp_offset) {}

// The number is incremented before use, so the first packet carries first_seq_num + 1.
void DataRtpClock::Tick(double now, int* seq_num, uint32_t* timestamp) {
  *seq_num = ++last_seq_num_;
  // The product is reduced modulo 2^32 the way an RTP clock wraps.
  const double ticks = now * clockrate_;
  // Goes through 64 bits because converting a double too large for uint32_t directly is undefined.
  // At a clock rate of 90000, 50000 seconds give 4500000000 ticks, which the narrowing below turns
  // into 205032704. A negative time counts as zero.
  const uint64_t whole = ticks > 0 ? static_cast<uint64_t>(ticks) : 0;
  *timestamp = timestamp_offset_ + static_cast<uint32_t>(whole);
}

RtpDataMediaChannel::RtpDataMediaChannel(vesk_base::Timing* timing)
    : timing_(timing),
      send_limiter_(new vesk_base::RateLimiter(kDataMaxBandwidthBps / 8, 1.0)) {}

RtpDataMediaChannel::~RtpDataMediaChannel() = default;

// All or nothing: one unknown codec rejects the list and the previous one stays in force. An empty
// list is accepted, and then no payload type matches in OnPacketReceived.
bool RtpDataMediaChannel::SetRecvCodecs(const std::vector<DataCodec>& codecs) {
  for (const DataCodec& codec : codecs) {
    if (!IsEngineDataCodec(codec)) {
      LOG(LS_WARNING) << "Failed to SetRecvCodecs because of unknown codec: "
                      << codec.ToString();
      return false;
    }
  }
  recv_codecs_ = codecs;
  return true;
}

// Looser than SetRecvCodecs: one known codec is enough, and the whole list is stored, unknown
// entries included, since SendData picks its codec by name. An empty list is refused.
bool RtpDataMediaChannel::SetSendCodecs(const std::vector<DataCodec>& codecs) {
  bool known = false;
  for (const DataCodec& codec : codecs) known = known || IsEngineDataCodec(codec);
  if (!known) {
    LOG(LS_WARNING) << "Failed to SetSendCodecs because there is no known "
                       "codec.";
    return false;
  }
  send_codecs_ = codecs;
  return true;
}

bool RtpDataMediaChannel::AddSendStream(const StreamParams& stream) {
  if (stream.ssrcs.empty()) return false;
  const uint32_t ssrc = stream.first_ssrc();
  if (GetStreamBySsrc(send_streams_, ssrc, nullptr)) {
    LOG(LS_WARNING) << "Not adding data send stream '" << stream.name
                    << "' with ssrc=" << ssrc
                    << " because stream already exists.";
    return false;
  }
  send_streams_.push_back(stream);
  // Each stream gets its own clock with a random starting sequence number and timestamp offset, so
  // streams are numbered independently of each other.
  rtp_clock_by_send_ssrc_[ssrc] = std::make_unique<DataRtpClock>(
      kDataCodecClockrate,
      static_cast<uint16_t>(vesk_base::CreateRandomNonZeroId()),
      vesk_base::CreateRandomNonZeroId());
  LOG(LS_INFO) << "Added data send stream '" << stream.name
               << "' with ssrc=" << ssrc;
  return true;
}

bool RtpDataMediaChannel::RemoveSendStream(uint32_t ssrc) {
  if (!GetStreamBySsrc(send_streams_, ssrc, nullptr)) return false;
  RemoveStreamBySsrc(&send_streams_, ssrc);
  rtp_clock_by_send_ssrc_.erase(ssrc);
  return true;
}

bool RtpDataMediaChannel::AddRecvStream(const StreamParams& stream) {
  if (stream.ssrcs.empty()) return false;
  const uint32_t ssrc = stream.first_ssrc();
  if (GetStreamBySsrc(recv_streams_, ssrc, nullptr)) {
    LOG(LS_WARNING) << "Not adding data recv stream '" << stream.name
                    << "' with ssrc=" << ssrc
                    << " because stream already exists.";
    return false;
  }
  recv_streams_.push_back(stream);
  LOG(LS_INFO) << "Added data recv stream '" << stream.name
               << "' with ssrc=" << ssrc;
  return true;
}

// Succeeds for an unknown ssrc too, whereas RemoveSendStream answers false.
bool RtpDataMediaChannel::RemoveRecvStream(uint32_t ssrc) {
  RemoveStreamBySsrc(&recv_streams_, ssrc);
  return true;
}

// Automatic mode, zero and negative rates all mean the maximum. The limiter counts bytes, hence
// the division: 64000 bps allows 8000 bytes per second. It is replaced, so usage counted by the
// old one is forgotten.
bool RtpDataMediaChannel::SetSendBandwidth(bool autobw, int bps) {
  if (autobw || bps < 1) bps = kDataMaxBandwidthBps;
  send_limiter_ = std::make_unique<vesk_base::RateLimiter>(
      static_cast<uint32_t>(bps / 8), 1.0);
  LOG(LS_INFO) << "DataMediaChannel::SetSendBandwidth to " << bps << "bps.";
  return true;
}

bool RtpDataMediaChannel::SendData(const SendDataParams& params,
                                   const std::string& data) {
  if (!sending_) {
    LOG(LS_WARNING) << "Not sending packet with ssrc=" << params.ssrc
                    << " len=" << data.size() << " before SetSend(true).";
    return false;
  }
  if (!GetStreamBySsrc(send_streams_, params.ssrc, nullptr)) {
    LOG(LS_WARNING) << "Not sending data because ssrc is unknown: "
                    << params.ssrc;
    return false;
  }
  DataCodec codec;
  // The name finds the codec, and its id in the negotiated list becomes the payload type, which
  // may differ between sessions.
  if (!FindDataCodec(send_codecs_, kDataCodecName, 0, &codec)) {
    LOG(LS_WARNING) << "Not sending data because codec is unknown: "
                    << kDataCodecName;
    return false;
  }
  const size_t size = data.size() + kDataPacketOverhead;
  if (size > kDataMaxPacketLen) return false;
  const double now = timing_->MonotonicSeconds();
  // This only asks whether the packet fits; the bytes are charged by Use() after a successful
  // send.
  if (!send_limiter_->CanUse(static_cast<uint32_t>(size), now)) return false;

  RtpHeaderFields header;
  header.payload_type = codec.id;
  header.ssrc = params.ssrc;
  // The sequence number is used up here, so a packet that fails to go out below leaves a gap in
  // the numbering.
  rtp_clock_by_send_ssrc_[params.ssrc]->Tick(now, &header.seq_num,
                                             &header.timestamp);
  vesk_base::Buffer packet;
  packet.SetCapacity(size);
  // The length covers just the header and the reserved bytes for now, so that AppendData places
  // the message directly behind them.
  packet.SetLength(kMinRtpPacketLen + kDataReservedLen);
  if (!WriteRtpHeader(packet.data(), packet.length(), header)) return false;
  for (size_t i = kMinRtpPacketLen; i < packet.length(); ++i) {
    packet.data()[i] = 0;
  }
  packet.AppendData(data.data(), data.size());
  // A packet the network does not take answers false and is not counted
  // against the rate: answering true would report lost data as sent, and
  // counting it would hold back the data that follows for bytes never sent.
  if (!network_interface() || !network_interface()->SendPacket(&packet)) {
    return false;
  }
  send_limiter_->Use(static_cast<uint32_t>(size), now);
  return true;
}

void RtpDataMediaChannel::OnPacketReceived(vesk_base::Buffer* packet) {
  RtpHeaderFields header;
  size_t header_len = 0;
  if (!ReadRtpHeader(packet->data(), packet->length(), &header) ||
      !ReadRtpHeaderLength(packet->data(), packet->length(), &header_len)) {
    return;
  }
  // The header length is read from the packet because optional fields can make it longer than the
  // minimum. With a 12-byte header the message starts at 16: a 20-byte packet yields 4 bytes. A
  // 14-byte one yields an empty message, since the bounds keep the pointer inside the packet and
  // the unsigned subtraction from wrapping.
  const size_t skip = header_len + kDataReservedLen;
  const char* data = packet->data() + std::min(skip, packet->length());
  const size_t len = packet->length() > skip ? packet->length() - skip : 0;
  if (!receiving_) {
    LOG(LS_WARNING) << "Not receiving packet " << header.ssrc << ":"
                    << header.seq_num << " before SetReceive(true) called.";
    return;
  }
  // Looked up by id, as a packet carries the payload type and not the codec name.
  if (!FindDataCodec(recv_codecs_, nullptr, header.payload_type, nullptr)) {
    LOG(LS_WARNING) << "Not receiving packet " << header.ssrc << ":"
                    << header.seq_num << " (" << len << ")"
                    << " because unknown payload id: " << header.payload_type;
    return;
  }
  if (!GetStreamBySsrc(recv_streams_, header.ssrc, nullptr)) {
    LOG(LS_WARNING) << "Received packet for unknown ssrc: " << header.ssrc;
    return;
  }
  ReceiveDataParams params;
  params.ssrc = header.ssrc;
  params.seq_num = static_cast<uint32_t>(header.seq_num);
  params.timestamp = header.timestamp;
  // |data| points into the packet's own buffer, so a listener that needs the message after the
  // call has to copy it.
  SignalDataReceived(params, data, len);
}

}  // namespace phone
