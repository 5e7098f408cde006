/*
 * Carries RTP and RTCP between a media channel and its transport channels, passing packets through
 * size checks, sinks and SRTP in both directions. Calls from other threads reach the worker thread
 * as blocking messages, except outgoing packets, which are posted; OnMessage leads both to the
 * worker-side methods. Offers and answers set the streams, the SRTP filter and the RTCP mux
 * filter, and the first time the transports become writable the DTLS-SRTP keys are installed. Init
 * must succeed before the channel is used, and the transport pointers belong to the worker thread
 * from then on.
 */
#include "vesk/session/phone/channel.h"

#include <cstring>
#include <utility>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/rtputils.h"
#include "vesk/session/phone/socketmonitor.h"
#include "vesk/session/phone/srtpsendcheck.h"

namespace phone {

namespace {

// Travels with a posted packet, so it lives on the heap and owns the bytes. OnMessage frees it.
struct ChannelPacketMessageData : public vesk_base::MessageData {
  vesk_base::Buffer packet;
};

// Holds only a pointer to the description. That is enough because the message is sent with a
// blocking Send, during which the caller's description stays alive.
struct ChannelContentMessageData : public BoolResultMessageData {
  ChannelContentMessageData(const MediaContentDescription* content,
                            ContentAction action)
      : content(content), action(action) {}
  const MediaContentDescription* content;
  ContentAction action;
};

struct ChannelStreamMessageData : public BoolResultMessageData {
  explicit ChannelStreamMessageData(const StreamParams& stream)
      : stream(stream) {}
  StreamParams stream;
};

struct ChannelSsrcMessageData : public BoolResultMessageData {
  explicit ChannelSsrcMessageData(uint32_t ssrc) : ssrc(ssrc) {}
  uint32_t ssrc;
};

struct ChannelOptionMessageData : public vesk_base::MessageData {
  MediaChannel::SocketType type = MediaChannel::ST_RTP;
  vesk_base::Socket::Option opt = vesk_base::Socket::OPT_DONTFRAGMENT;
  int value = 0;
  // Stays -1, the failure value, unless SetOption_w has run and stored its own result.
  int result = -1;
};

struct ChannelSessionErrorMessageData : public vesk_base::MessageData {
  explicit ChannelSessionErrorMessageData(int error) : error(error) {}
  int error;
};

const char* PacketType(bool rtcp) { return rtcp ? "RTCP" : "RTP"; }

// Both limits are inclusive. The check sees outgoing packets before protection and incoming ones
// before unprotection, so incoming sizes still include what SRTP added.
bool ValidPacketSize(bool rtcp, size_t len) {
  return len >= (rtcp ? kMinRtcpPacketSize : kMinRtpPacketSize) &&
         len <= kMaxRtpPacketSize;
}

// "size=.., seqnum=.., SSRC=.." or "size=.., type=.." for the failure lines.
std::string DescribePacket(bool rtcp, const vesk_base::Buffer& packet) {
  std::string text = "size=" + std::to_string(packet.length());
  if (rtcp) {
    // The start values of -1 and 0 are what the log shows when a header field could not be read
    // from a damaged packet.
    int type = -1;
    ReadRtcpType(packet.data(), packet.length(), &type);
    return text + ", type=" + std::to_string(type);
  }
  int seq_num = -1;
  uint32_t ssrc = 0;
  ReadRtpSequenceNumber(packet.data(), packet.length(), &seq_num);
  ReadRtpSsrc(packet.data(), packet.length(), &ssrc);
  return text + ", seqnum=" + std::to_string(seq_num) +
         ", SSRC=" + std::to_string(ssrc);
}

bool DirectionReceives(MediaContentDirection d) {
  return d == MD_RECVONLY || d == MD_SENDRECV;
}
bool DirectionSends(MediaContentDirection d) {
  return d == MD_SENDONLY || d == MD_SENDRECV;
}

constexpr char kDtlsSrtpExporterLabel[] = "EXTRACTOR-dtls_srtp";
constexpr size_t kSrtpKeyLen = 16;
constexpr size_t kSrtpSaltLen = 14;

}  // namespace

// Picks the code by direction as well as by error: ERROR_AUTH gives protect_auth for an outgoing
// packet and unprotect_auth for an incoming one. A result of 0 means there is nothing to report,
// which is also the answer for a replay while protecting.
int SrtpErrorToMediaError(SrtpFilter::Mode mode, SrtpFilter::Error error,
                          const SrtpErrorCodes& codes) {
  const bool protect = mode == SrtpFilter::PROTECT;
  switch (error) {
    case SrtpFilter::ERROR_FAIL:
      return protect ? codes.protect_fail : codes.unprotect_fail;
    case SrtpFilter::ERROR_AUTH:
      return protect ? codes.protect_auth : codes.unprotect_auth;
    case SrtpFilter::ERROR_REPLAY:
      return protect ? 0 : codes.unprotect_replay;
    default:
      return 0;
  }
}

BaseChannel::BaseChannel(vesk_base::Thread* thread,
                         MediaEngineInterface* media_engine,
                         MediaChannel* media_channel,
                         p2p::BaseSession* session,
                         const std::string& content_name, bool rtcp)
    : worker_thread_(thread),
      media_engine_(media_engine),
      session_(session),
      media_channel_(media_channel),
      content_name_(content_name),
      rtcp_(rtcp) {
  LOG(LS_INFO) << "Created channel for " << content_name;
}

BaseChannel::~BaseChannel() {
  // The order matters. The monitor stops polling the transport first, then queued RTCP is sent
  // while the transports still exist, and only then is the rest of the queue dropped. Clearing
  // first would lose that RTCP.
  StopConnectionMonitor();
  FlushRtcpMessages();
  worker_thread_->Clear(this);
  // The media channel goes before the transport channels it could send on
  // (a kind of channel has deleted it already).
  DeleteMediaChannel();
  // Hands the RTCP transport back to the session. After an RTCP-mux answer the pointer is already
  // null, so this does nothing and the transport is not destroyed twice.
  set_rtcp_transport_channel(nullptr);
  if (transport_channel_) {
    session_->DestroyChannel(content_name_, transport_channel_->component());
    transport_channel_ = nullptr;
  }
  LOG(LS_INFO) << "Destroyed channel";
}

void BaseChannel::DeleteMediaChannel() {
  delete media_channel_;
  media_channel_ = nullptr;
}

bool BaseChannel::Init(p2p::TransportChannel* transport_channel,
                       p2p::TransportChannel* rtcp_transport_channel) {
  // An RTCP transport is demanded only of a channel created with RTCP; without it, null is
  // accepted.
  if (!transport_channel || (rtcp_ && !rtcp_transport_channel)) return false;
  transport_channel_ = transport_channel;
  if (!SetDtlsSrtpCiphers(transport_channel_, false)) return false;
  media_channel_->SetInterface(this);
  transport_channel_->SignalWritableState.connect(
      this, &BaseChannel::OnWritableState);
  transport_channel_->SignalReadPacket.connect(this,
                                               &BaseChannel::OnChannelRead);
  session_->SignalState.connect(this, &BaseChannel::OnSessionState);
  // The signal reports only later changes. A session that already holds an offer or answer when
  // the channel is created would otherwise never have its content applied, so the present state is
  // handled as if it had just been signalled.
  OnSessionState(session_, session_->state());
  set_rtcp_transport_channel(rtcp_transport_channel);
  return true;
}

// ---------------------------------------------------------------------------
// Thread-safe operations.

bool BaseChannel::Enable(bool enable) {
  // Send returns once the worker has handled the message, so the new state is in force when this
  // returns.
  worker_thread_->Send(this, enable ? MSG_ENABLE : MSG_DISABLE);
  return true;
}

// The return value says only that the request was handled. Whether the media channel agreed shows
// in muted_, not here.
bool BaseChannel::Mute(bool mute) {
  worker_thread_->Send(this, mute ? MSG_MUTE : MSG_UNMUTE);
  return true;
}

bool BaseChannel::SetLocalContent(const MediaContentDescription* content,
                                  ContentAction action) {
  ChannelContentMessageData data(content, action);
  worker_thread_->Send(this, MSG_SETLOCALCONTENT, &data);
  return data.result;
}

bool BaseChannel::SetRemoteContent(const MediaContentDescription* content,
                                   ContentAction action) {
  ChannelContentMessageData data(content, action);
  worker_thread_->Send(this, MSG_SETREMOTECONTENT, &data);
  return data.result;
}

// Goes straight to the media channel and the demux filter without an entry in remote_streams_. A
// later full set of remote streams compares against that list, so it does not remove a stream
// added this way.
bool BaseChannel::AddRecvStream(const StreamParams& stream) {
  ChannelStreamMessageData data(stream);
  worker_thread_->Send(this, MSG_ADDRECVSTREAM, &data);
  return data.result;
}

bool BaseChannel::RemoveRecvStream(uint32_t ssrc) {
  ChannelSsrcMessageData data(ssrc);
  worker_thread_->Send(this, MSG_REMOVERECVSTREAM, &data);
  return data.result;
}

void BaseChannel::StartConnectionMonitor(int period_ms) {
  // The calling thread is passed as the one to receive updates, while the polling belongs to the
  // worker. Starting again replaces the earlier monitor.
  socket_monitor_ = std::make_unique<SocketMonitor>(
      transport_channel_, worker_thread_, vesk_base::Thread::Current());
  socket_monitor_->SignalUpdate.connect(
      this, &BaseChannel::OnConnectionMonitorUpdate);
  socket_monitor_->Start(period_ms);
}

void BaseChannel::StopConnectionMonitor() {
  if (!socket_monitor_) return;
  socket_monitor_->Stop();
  socket_monitor_.reset();
}

void BaseChannel::RemoveSendSink(sig::has_slots<>* sink, SinkType type) {
  // SendPacket holds the same lock while it calls the sinks. When another thread removes a sink,
  // it therefore waits for a call in progress, and the sink is not called after this returns.
  vesk_base::CritScope cs(&signal_send_packet_cs_);
  (type == SINK_POST_CRYPTO ? SignalSendPacketPostCrypto
                            : SignalSendPacketPreCrypto)
      .disconnect(sink);
}

void BaseChannel::RemoveRecvSink(sig::has_slots<>* sink, SinkType type) {
  vesk_base::CritScope cs(&signal_recv_packet_cs_);
  (type == SINK_POST_CRYPTO ? SignalRecvPacketPostCrypto
                            : SignalRecvPacketPreCrypto)
      .disconnect(sink);
}

// ---------------------------------------------------------------------------
// Send path.

bool BaseChannel::SendPacket(vesk_base::Buffer* packet) {
  return SendPacket(false, packet);
}

bool BaseChannel::SendRtcp(vesk_base::Buffer* packet) {
  return SendPacket(true, packet);
}

int BaseChannel::SetOption(MediaChannel::SocketType type,
                           vesk_base::Socket::Option opt, int value) {
  // The transport channels change on the worker (an RTCP-mux answer
  // destroys the RTCP one): only the worker reads them. Read on the
  // caller's thread, the RTCP channel could be used as it is freed.
  if (worker_thread_->IsCurrent()) return SetOption_w(type, opt, value);
  ChannelOptionMessageData data;
  data.type = type;
  data.opt = opt;
  data.value = value;
  worker_thread_->Send(this, MSG_SETOPTION, &data);
  return data.result;
}

int BaseChannel::SetOption_w(MediaChannel::SocketType type,
                             vesk_base::Socket::Option opt, int value) {
  // Stays null for an unknown type, and for ST_RTCP once RTCP shares the RTP transport. Both cases
  // give -1.
  p2p::TransportChannel* channel = nullptr;
  if (type == MediaChannel::ST_RTP) {
    channel = transport_channel_;
  } else if (type == MediaChannel::ST_RTCP) {
    channel = rtcp_transport_channel_;
  }
  return channel ? channel->SetOption(opt, value) : -1;
}

bool BaseChannel::SendPacket(bool rtcp, vesk_base::Buffer* packet) {
  // Read on whatever thread the caller is on, hence the atomic load. Packets are refused here
  // before they are queued, so none pile up while the transport cannot take them.
  if (!writable_.load()) return false;
  if (!worker_thread_->IsCurrent()) {
    auto* data = new ChannelPacketMessageData();
    // The bytes move into the message, so the caller's buffer no longer holds the packet. The true
    // returned below means queued, not sent: the worker runs all the checks again and can still
    // drop it.
    packet->TransferTo(&data->packet);
    worker_thread_->Post(this, rtcp ? MSG_RTCPPACKET : MSG_RTPPACKET, data);
    return true;
  }
  p2p::TransportChannel* channel =
      (!rtcp || rtcp_mux_filter_.IsActive()) ? transport_channel_
                                             : rtcp_transport_channel_;
  // With separate transports, the one chosen can have lost writability although the channel as a
  // whole was writable a moment ago, so it is asked again.
  if (!channel || !channel->writable()) return false;
  if (!ValidPacketSize(rtcp, packet->length())) {
    LOG(LS_ERROR) << "Dropping outgoing " << content_name_ << " "
                  << PacketType(rtcp)
                  << " packet: wrong size=" << packet->length();
    return false;
  }
  {
    // Sinks before encryption see the plain packet, those after it the bytes that go to the
    // transport. The lock is released in between, so it is not held during encryption or the send.
    vesk_base::CritScope cs(&signal_send_packet_cs_);
    SignalSendPacketPreCrypto(packet->data(), packet->length(), rtcp);
  }
  SrtpSendCheck* send_check = nullptr;
  uint32_t crc = 0;
  if (srtp_filter_.IsActive()) {
    int len = static_cast<int>(packet->length());
    // SRTP encrypts in place and appends an authentication tag, so the buffer needs spare
    // capacity. With a 10-byte tag, a packet of 172 bytes leaves as 182, and len must be carried
    // over into the buffer's length afterwards.
    const int room = static_cast<int>(packet->capacity());
    bool ok = rtcp ? srtp_filter_.ProtectRtcp(packet->data(), len, room, &len)
                   : srtp_filter_.ProtectRtp(packet->data(), len, room, &len);
    if (!ok) {
      LOG(LS_ERROR) << "Failed to protect " << content_name_ << " "
                    << PacketType(rtcp)
                    << " packet: " << DescribePacket(rtcp, *packet);
      return false;
    }
    packet->SetLength(static_cast<size_t>(len));
    send_check = SrtpSendCheck::FromEnvironment();
    // The checksum is taken straight after protection and handed to Sent once the sinks and the
    // transport have had the same buffer. Unprotected packets take no part, as send_check is then
    // null.
    if (send_check) crc = send_check->Protected(rtcp, packet->data(), packet->length());
  } else if (secure_required_) {
    LOG(LS_ERROR)
        << "Trying to send insecure packet when crypto is required by policy";
    return false;
  }
  {
    vesk_base::CritScope cs(&signal_send_packet_cs_);
    SignalSendPacketPostCrypto(packet->data(), packet->length(), rtcp);
  }
  // The bypass flag goes only with packets protected by keys that came out of DTLS. With keys from
  // the descriptions, or without SRTP, the packet goes out with the normal flag.
  const int flags = (srtp_filter_.IsActive() && dtls_keyed_)
                        ? p2p::PF_SRTP_BYPASS
                        : p2p::PF_NORMAL;
  const int sent =
      channel->SendPacket(packet->data(), packet->length(), flags);
  if (send_check) send_check->Sent(rtcp, packet->data(), packet->length(), crc);
  // A partial send counts as a failure, as does a negative result.
  return sent == static_cast<int>(packet->length());
}

// ---------------------------------------------------------------------------
// Receive path.

bool BaseChannel::PacketIsRtcp(const p2p::TransportChannel* channel,
                               const char* data, size_t len) const {
  // Whatever arrives on the RTCP transport is RTCP. On the RTP transport the mux filter has to
  // decide from the bytes. Once mux has removed the RTCP transport, its pointer is null and only
  // the filter counts.
  return channel == rtcp_transport_channel_ ||
         rtcp_mux_filter_.DemuxRtcp(data, len);
}

void BaseChannel::OnChannelRead(p2p::TransportChannel* channel,
                                const char* data, size_t len, int /*flags*/) {
  const bool rtcp = PacketIsRtcp(channel, data, len);
  // A private copy, because the transport's data is const and unprotecting rewrites the packet in
  // place.
  vesk_base::Buffer packet(data, len);
  HandlePacket(rtcp, &packet);
}

void BaseChannel::HandlePacket(bool rtcp, vesk_base::Buffer* packet) {
  // Reported once, and before any check, so a packet that is dropped further down also counts as
  // the first. The signal itself is raised on the signaling thread.
  if (!has_received_packet_) {
    has_received_packet_ = true;
    signaling_thread()->Post(this, MSG_FIRSTPACKETRECEIVED);
  }
  if (!ValidPacketSize(rtcp, packet->length())) {
    LOG(LS_ERROR) << "Dropping incoming " << content_name_ << " "
                  << PacketType(rtcp)
                  << " packet: wrong size=" << packet->length();
    return;
  }
  // An inactive filter lets all packets on. An active one drops those of streams it does not know,
  // before any time goes into decrypting them.
  if (ssrc_filter_.IsActive() &&
      !ssrc_filter_.DemuxPacket(packet->data(), packet->length(), rtcp)) {
    return;
  }
  {
    // On this path the names run the other way in time: the post-crypto sinks come first, with the
    // packet as received, and the pre-crypto sinks see it after decryption.
    vesk_base::CritScope cs(&signal_recv_packet_cs_);
    SignalRecvPacketPostCrypto(packet->data(), packet->length(), rtcp);
  }
  if (srtp_filter_.IsActive()) {
    int len = static_cast<int>(packet->length());
    bool ok = rtcp ? srtp_filter_.UnprotectRtcp(packet->data(), len, &len)
                   : srtp_filter_.UnprotectRtp(packet->data(), len, &len);
    if (!ok) {
      LOG(LS_ERROR) << "Failed to unprotect " << content_name_ << " "
                    << PacketType(rtcp)
                    << " packet: " << DescribePacket(rtcp, *packet);
      return;
    }
    // Decryption removes the authentication tag, so the buffer is shortened before the media
    // channel reads it.
    packet->SetLength(static_cast<size_t>(len));
  } else if (secure_required_) {
    LOG(LS_ERROR) << "Trying to receive insecure packet when crypto is "
                     "required by policy";
    return;
  }
  {
    vesk_base::CritScope cs(&signal_recv_packet_cs_);
    SignalRecvPacketPreCrypto(packet->data(), packet->length(), rtcp);
  }
  if (rtcp) {
    media_channel_->OnRtcpReceived(packet);
  } else {
    media_channel_->OnPacketReceived(packet);
  }
}

// ---------------------------------------------------------------------------
// Writability and DTLS-SRTP.

void BaseChannel::OnWritableState(p2p::TransportChannel* /*channel*/) {
  // Either transport can raise the signal, so both are looked at afresh instead of the one that
  // changed. The channel is writable only if each transport it has is writable; one without an
  // RTCP transport depends on RTP alone.
  if (transport_channel_->writable() &&
      (!rtcp_transport_channel_ || rtcp_transport_channel_->writable())) {
    ChannelWritable_w();
  } else {
    ChannelNotWritable_w();
  }
}

void BaseChannel::ChannelWritable_w() {
  if (writable_.load()) return;
  LOG(LS_INFO) << "Channel socket writable ("
               << transport_channel_->content_name() << ", "
               << transport_channel_->component() << ")"
               << (was_ever_writable_ ? "" : " for the first time");
  // Keys are installed only before the first successful pass; a channel that becomes writable
  // again keeps them. If setup fails, neither flag below is set, so packets stay refused and the
  // next writable signal tries again.
  if (!was_ever_writable_) {
    if (!SetupDtlsSrtp(false)) {
      LOG(LS_ERROR) << "Couldn't finish DTLS-SRTP on RTP channel";
      ChannelSessionErrorMessageData error(kSessionErrorDtlsSrtp);
      // The error data lies on this stack frame, so it has to be sent and not posted: Send returns
      // after the signaling thread has read it.
      signaling_thread()->Send(this, MSG_SESSION_ERROR, &error);
      return;
    }
    if (rtcp_transport_channel_ && !SetupDtlsSrtp(true)) {
      LOG(LS_ERROR) << "Couldn't finish DTLS-SRTP on RTCP channel";
      ChannelSessionErrorMessageData error(kSessionErrorDtlsSrtp);
      signaling_thread()->Send(this, MSG_SESSION_ERROR, &error);
      return;
    }
  }
  // Both flags are set before ChangeState, since IsReadyToSend reads was_ever_writable_ and
  // SendPacket refuses packets while writable_ is false.
  was_ever_writable_ = true;
  writable_.store(true);
  ChangeState();
}

void BaseChannel::ChannelNotWritable_w() {
  if (!writable_.load()) return;
  LOG(LS_INFO) << "Channel socket not writable ("
               << transport_channel_->content_name() << ", "
               << transport_channel_->component() << ")";
  // was_ever_writable_ is left alone, so the channel still counts as ready to send. During the gap
  // SendPacket turns the packets away.
  writable_.store(false);
  ChangeState();
}

bool BaseChannel::IsDtlsClient() const {
  // The transport takes the DTLS server role unless it is controlling, and
  // the initiator's transports start controlling.
  //
  // The keys follow RFC 5764: the DTLS client sends with the client write
  // key. Were the initiator, which is the client, to send with the server
  // write key, two peers of this system would still agree, but a peer that
  // keys by the RFC could open none of the packets.
  return session_->initiator();
}

bool BaseChannel::SetupDtlsSrtp(bool rtcp_channel) {
  p2p::TransportChannel* channel =
      rtcp_channel ? rtcp_transport_channel_ : transport_channel_;
  // Without DTLS there are no keys to export, and that is a success: the SRTP filter then depends
  // on the crypto parameters of the descriptions.
  if (!channel->IsDtlsActive()) return true;
  std::string cipher;
  if (!channel->GetSrtpCipher(&cipher)) {
    LOG(LS_ERROR) << "No DTLS-SRTP selected cipher";
    return false;
  }
  // 2 * (16 + 14) = 60 bytes. The client key is at 0 to 15, the server key at 16 to 31, the client
  // salt at 32 to 45 and the server salt at 46 to 59. The exporter groups keys and salts
  // separately, while the filter takes each key followed by its own salt, so the pieces are put
  // together below as two blocks of 30 bytes.
  uint8_t material[2 * (kSrtpKeyLen + kSrtpSaltLen)];
  if (!channel->ExportKeyingMaterial(kDtlsSrtpExporterLabel, nullptr, 0, false,
                                     material, sizeof(material))) {
    LOG(LS_WARNING) << "DTLS-SRTP key export failed";
    return false;
  }
  // client key, server key, client salt, server salt.
  uint8_t client_write_key[kSrtpKeyLen + kSrtpSaltLen];
  uint8_t server_write_key[kSrtpKeyLen + kSrtpSaltLen];
  std::memcpy(client_write_key, material, kSrtpKeyLen);
  std::memcpy(server_write_key, material + kSrtpKeyLen, kSrtpKeyLen);
  std::memcpy(client_write_key + kSrtpKeyLen, material + 2 * kSrtpKeyLen,
              kSrtpSaltLen);
  std::memcpy(server_write_key + kSrtpKeyLen,
              material + 2 * kSrtpKeyLen + kSrtpSaltLen, kSrtpSaltLen);
  // Each side sends with its own write key.
  const bool client = IsDtlsClient();
  // The two ends must choose in opposite ways. The initiator, as client, sends with the client
  // block and receives with the server block; the other end does the reverse, so what one side
  // protects the other can open.
  const uint8_t* send_key = client ? client_write_key : server_write_key;
  const uint8_t* recv_key = client ? server_write_key : client_write_key;
  const int len = static_cast<int>(sizeof(client_write_key));
  bool ok = rtcp_channel
                ? srtp_filter_.SetRtcpParams(cipher, send_key, len, cipher,
                                             recv_key, len)
                : srtp_filter_.SetRtpParams(cipher, send_key, len, cipher,
                                            recv_key, len);
  std::memset(material, 0, sizeof(material));
  std::memset(client_write_key, 0, sizeof(client_write_key));
  std::memset(server_write_key, 0, sizeof(server_write_key));
  if (ok) {
    // From here on SendPacket marks protected packets for bypass.
    dtls_keyed_ = true;
  } else {
    LOG(LS_WARNING) << "DTLS-SRTP key installation failed";
  }
  return ok;
}

// RTP offers the list supplied by GetSrtpCiphers, RTCP the default suites. The two transports of
// one channel can therefore end up with different ciphers, which is why SetupDtlsSrtp asks each
// one for its own.
bool BaseChannel::SetDtlsSrtpCiphers(p2p::TransportChannel* tc, bool rtcp) {
  std::vector<std::string> ciphers;
  if (rtcp) {
    GetSupportedDefaultCryptoSuites(&ciphers);
  } else {
    GetSrtpCiphers(&ciphers);
  }
  return tc->SetSrtpCiphers(ciphers);
}

void BaseChannel::set_rtcp_transport_channel(p2p::TransportChannel* channel) {
  // Setting the same channel again must do nothing, or the session would destroy the transport
  // that is about to be used.
  if (channel == rtcp_transport_channel_) return;
  if (rtcp_transport_channel_) {
    session_->DestroyChannel(content_name_,
                             rtcp_transport_channel_->component());
  }
  rtcp_transport_channel_ = channel;
  if (rtcp_transport_channel_) {
    SetDtlsSrtpCiphers(rtcp_transport_channel_, true);
    rtcp_transport_channel_->SignalWritableState.connect(
        this, &BaseChannel::OnWritableState);
    rtcp_transport_channel_->SignalReadPacket.connect(
        this, &BaseChannel::OnChannelRead);
  }
}

// ---------------------------------------------------------------------------
// Session state and content.

void BaseChannel::OnSessionState(p2p::BaseSession* session, int state) {
  // 3 and 5: a provisional accept sent or received.
  const bool local = state == p2p::BaseSession::STATE_SENTINITIATE ||
                     state == 3 || state == p2p::BaseSession::STATE_SENTACCEPT;
  const bool remote = state == p2p::BaseSession::STATE_RECEIVEDINITIATE ||
                      state == 5 ||
                      state == p2p::BaseSession::STATE_RECEIVEDACCEPT;
  // Other session states bring no new description.
  if (!local && !remote) return;
  // Example: STATE_RECEIVEDACCEPT is remote and becomes CA_ANSWER with the remote description,
  // while STATE_SENTINITIATE is local and stays CA_OFFER with the local one.
  ContentAction action = CA_OFFER;
  if (state == 3 || state == 5) action = CA_PRANSWER;
  if (state == p2p::BaseSession::STATE_SENTACCEPT ||
      state == p2p::BaseSession::STATE_RECEIVEDACCEPT) {
    action = CA_ANSWER;
  }
  const MediaContentDescription* content = GetFirstContent(
      local ? session->local_description() : session->remote_description());
  // A session without content for this channel is not an error; the channel keeps what it had.
  if (!content) return;
  if (local && !SetLocalContent(content, action)) {
    LOG(LS_ERROR) << "Failure in SetLocalContent with action " << action;
    session->SetError(kSessionErrorContent);
  } else if (remote && !SetRemoteContent(content, action)) {
    LOG(LS_ERROR) << "Failure in SetRemoteContent with  action " << action;
    session->SetError(kSessionErrorContent);
  }
}

void BaseChannel::RequireSrtpOnceOffered(
    const MediaContentDescription* content, ContentAction action) {
  // Once either side asked for crypto the channel carries SRTP or nothing:
  // a negotiation that fails, or an answer that leaves crypto out, never
  // lets packets through in clear. Updates do not negotiate crypto.
  if (action == CA_UPDATE) return;
  // An offer counts as soon as it lists crypto parameters, even if it does not call them required.
  if (content->crypto_required() || !content->cryptos().empty()) {
    secure_required_ = true;
  }
}

bool BaseChannel::SetBaseLocalContent_w(const MediaContentDescription* content,
                                        ContentAction action) {
  // Only ever set here: a later description without the flag does not let
  // packets through in clear once crypto was required (see below).
  if (content->crypto_required()) secure_required_ = true;
  RequireSrtpOnceOffered(content, action);
  // The results are combined with &= so that each step runs even after an earlier one failed. The
  // caller gets false, but streams, SRTP and mux have all been given the new description.
  bool ret = UpdateLocalStreams_w(content->streams(), action);
  ret &= SetSrtp_w(content->cryptos(), action, CS_LOCAL);
  ret &= SetRtcpMux_w(content->rtcp_mux(), action, CS_LOCAL);
  if (content->rtp_header_extensions_set()) {
    // The local description says what this side can accept, so its extensions apply to receiving.
    // The remote description sets those for sending.
    ret &= media_channel_->SetRecvRtpHeaderExtensions(
        content->rtp_header_extensions());
  }
  local_content_direction_ = content->direction();
  return ret;
}

bool BaseChannel::SetBaseRemoteContent_w(
    const MediaContentDescription* content, ContentAction action) {
  RequireSrtpOnceOffered(content, action);
  // Remote streams are the ones received here, while the local streams above are the ones sent.
  bool ret = UpdateRemoteStreams_w(content->streams(), action);
  ret &= SetSrtp_w(content->cryptos(), action, CS_REMOTE);
  ret &= SetRtcpMux_w(content->rtcp_mux(), action, CS_REMOTE);
  if (content->rtp_header_extensions_set()) {
    ret &= media_channel_->SetSendRtpHeaderExtensions(
        content->rtp_header_extensions());
  }
  remote_content_direction_ = content->direction();
  return ret;
}

bool BaseChannel::SetSrtp_w(const std::vector<CryptoParams>& params,
                            ContentAction action, ContentSource src) {
  // A plain cast, so the values of ContentSource and SrtpFilter::Source have to stay equal.
  const auto source = static_cast<SrtpFilter::Source>(src);
  switch (action) {
    case CA_OFFER:
      return srtp_filter_.SetOffer(params, source);
    case CA_PRANSWER:
    case CA_ANSWER:
      // With DTLS active the keys come from SetupDtlsSrtp. The answer's parameters are skipped so
      // that they cannot replace those keys.
      if (transport_channel_->IsDtlsActive()) {
        LOG(LS_INFO) << "Ignoring SDES answer parameters because we are "
                        "using DTLS-SRTP";
        return true;
      }
      if (action == CA_PRANSWER) {
        return srtp_filter_.SetProvisionalAnswer(params, source);
      }
      if (!srtp_filter_.SetAnswer(params, source)) return false;
      // An answer that leaves offered crypto out is a failure, not a
      // success that leaves the channel silent.
      if (secure_required_ && !srtp_filter_.IsActive()) {
        LOG(LS_ERROR) << "SRTP was offered for " << content_name_
                      << " but the answer did not activate it: the channel "
                         "sends and receives nothing";
        return false;
      }
      return true;
    case CA_UPDATE:
      return true;
  }
  return false;
}

bool BaseChannel::SetRtcpMux_w(bool enable, ContentAction action,
                               ContentSource src) {
  const auto source = static_cast<SrtpFilter::Source>(src);
  bool ret = false;
  switch (action) {
    case CA_OFFER:
      ret = rtcp_mux_filter_.SetOffer(enable, source);
      break;
    case CA_PRANSWER:
      ret = rtcp_mux_filter_.SetProvisionalAnswer(enable, source);
      break;
    case CA_ANSWER:
      ret = rtcp_mux_filter_.SetAnswer(enable, source);
      // Only the final answer gives up the RTCP transport. After a provisional one it is kept,
      // since the final answer can still decline mux.
      if (ret && rtcp_mux_filter_.IsActive() && rtcp_transport_channel_) {
        // RTCP shares the RTP transport from now on.
        session_->DestroyChannel(content_name_,
                                 rtcp_transport_channel_->component());
        rtcp_transport_channel_ = nullptr;
      }
      break;
    case CA_UPDATE:
      ret = true;
      break;
  }
  // Until now the channel may have been waiting for an RTCP transport that mux makes unnecessary.
  // If RTP was already writable, no further signal has to come, so the check is made here. A
  // channel that is writable already is left as it is.
  if (ret && rtcp_mux_filter_.IsActive() && transport_channel_->writable()) {
    ChannelWritable_w();
  }
  return ret;
}

bool BaseChannel::UpdateLocalStreams_w(const StreamParamsVec& streams,
                                       ContentAction action) {
  if (action == CA_UPDATE) {
    // An update lists changes, not the full set. A known stream without SSRCs is removed and an
    // unknown one with SSRCs is added; a known stream with SSRCs, or an unknown one without, is
    // logged and skipped. A failure ends the loop, and the changes before it stay applied.
    for (const StreamParams& change : streams) {
      StreamParams existing;
      const bool found = GetStreamByNickAndName(local_streams_, change.nick,
                                                change.name, &existing);
      if (found && change.ssrcs.empty()) {
        // The SSRC is taken from the stored stream, because a removal carries none.
        const uint32_t ssrc = existing.first_ssrc();
        if (!media_channel_->RemoveSendStream(ssrc)) {
          LOG(LS_ERROR) << "Failed to remove send stream with ssrc "
                        << change.first_ssrc() << ".";
          return false;
        }
        RemoveStreamBySsrc(&local_streams_, ssrc);
      } else if (!found && !change.ssrcs.empty()) {
        if (!media_channel_->AddSendStream(change)) {
          LOG(LS_INFO) << "Failed to add send stream ssrc: "
                       << change.first_ssrc();
          return false;
        }
        local_streams_.push_back(change);
        LOG(LS_INFO) << "Add send stream ssrc: " << change.first_ssrc();
      } else {
        LOG(LS_WARNING) << "Ignore unsupported stream update";
      }
    }
    return true;
  }
  if (action != CA_OFFER && action != CA_PRANSWER && action != CA_ANSWER) {
    return false;
  }
  // The whole new set. The list keeps only what the media channel took: a
  // stream it still sends because its removal failed stays, one it refused
  // is left out and tried again with the next set. Taking the new set as it
  // is would forget a stream still sent, which no later set could remove,
  // and never retry one refused.
  bool ret = true;
  // Example: with 1 and 2 in the list and 2 and 3 in the new set, 1 is removed, 2 kept and 3
  // added. If removing 1 fails, the list becomes 1, 2, 3 and the result is false, so the next set
  // without 1 tries the removal again.
  StreamParamsVec applied;
  for (const StreamParams& old : local_streams_) {
    if (GetStreamBySsrc(streams, old.first_ssrc(), nullptr)) continue;
    if (!media_channel_->RemoveSendStream(old.first_ssrc())) {
      LOG(LS_ERROR) << "Failed to remove send stream with ssrc "
                    << old.first_ssrc() << ".";
      ret = false;
      applied.push_back(old);
    }
  }
  for (const StreamParams& stream : streams) {
    // Streams are matched by their first SSRC. A match keeps the stream running without a call to
    // the media channel, and the list takes over the new description's parameters.
    if (GetStreamBySsrc(local_streams_, stream.first_ssrc(), nullptr)) {
      applied.push_back(stream);
      continue;
    }
    if (media_channel_->AddSendStream(stream)) {
      LOG(LS_INFO) << "Add send ssrc: " << stream.first_ssrc();
      applied.push_back(stream);
    } else {
      LOG(LS_INFO) << "Failed to add send stream ssrc: "
                   << stream.first_ssrc();
      ret = false;
    }
  }
  local_streams_ = applied;
  return ret;
}

// Works like UpdateLocalStreams_w, except that streams pass through AddRecvStream_w and
// RemoveRecvStream_w, which keep the demux filter in step with the media channel.
bool BaseChannel::UpdateRemoteStreams_w(const StreamParamsVec& streams,
                                        ContentAction action) {
  if (action == CA_UPDATE) {
    for (const StreamParams& change : streams) {
      StreamParams existing;
      const bool found = GetStreamByNickAndName(remote_streams_, change.nick,
                                                change.name, &existing);
      if (found && change.ssrcs.empty()) {
        const uint32_t ssrc = existing.first_ssrc();
        if (!RemoveRecvStream_w(ssrc)) {
          LOG(LS_ERROR) << "Failed to remove remote stream with ssrc "
                        << change.first_ssrc() << ".";
          return false;
        }
        RemoveStreamBySsrc(&remote_streams_, ssrc);
      } else if (!found && !change.ssrcs.empty()) {
        if (!AddRecvStream_w(change)) {
          LOG(LS_INFO) << "Failed to add remote stream ssrc: "
                       << change.first_ssrc();
          return false;
        }
        remote_streams_.push_back(change);
        LOG(LS_INFO) << "Add remote stream ssrc: " << change.first_ssrc();
      } else {
        LOG(LS_WARNING) << "Ignore unsupported stream update"
                        << " stream name = " << change.name
                        << " stream exists? " << found << " has ssrcs? "
                        << !change.ssrcs.empty();
      }
    }
    return true;
  }
  if (action != CA_OFFER && action != CA_PRANSWER && action != CA_ANSWER) {
    return false;
  }
  // As for the local streams: the list keeps what the media channel and the
  // demux filter took.
  bool ret = true;
  // local_streams_ and remote_streams_ are replaced only after both loops, so the comparisons run
  // against the old list throughout.
  StreamParamsVec applied;
  for (const StreamParams& old : remote_streams_) {
    if (GetStreamBySsrc(streams, old.first_ssrc(), nullptr)) continue;
    if (!RemoveRecvStream_w(old.first_ssrc())) {
      LOG(LS_ERROR) << "Failed to remove remote stream with ssrc "
                    << old.first_ssrc() << ".";
      ret = false;
      applied.push_back(old);
    }
  }
  for (const StreamParams& stream : streams) {
    if (GetStreamBySsrc(remote_streams_, stream.first_ssrc(), nullptr)) {
      applied.push_back(stream);
      continue;
    }
    if (AddRecvStream_w(stream)) {
      LOG(LS_INFO) << "Add remote ssrc: " << stream.first_ssrc();
      applied.push_back(stream);
    } else {
      LOG(LS_INFO) << "Failed to add remote stream ssrc: "
                   << stream.first_ssrc();
      ret = false;
    }
  }
  remote_streams_ = applied;
  return ret;
}

// The media channel is asked first, and a stream it refuses never enters the demux filter. Packets
// of a stream missing from an active filter are dropped in HandlePacket.
bool BaseChannel::AddRecvStream_w(const StreamParams& stream) {
  if (!media_channel_->AddRecvStream(stream)) return false;
  return ssrc_filter_.AddStream(stream);
}

bool BaseChannel::RemoveRecvStream_w(uint32_t ssrc) {
  ssrc_filter_.RemoveStream(ssrc);
  return media_channel_->RemoveRecvStream(ssrc);
}

// ---------------------------------------------------------------------------
// Enable, mute, readiness.

void BaseChannel::EnableMedia_w() {
  // A repeated request ends here, so ChangeState runs only when enabled_ really changed.
  if (enabled_) return;
  LOG(LS_INFO) << "Channel enabled";
  enabled_ = true;
  ChangeState();
}

void BaseChannel::DisableMedia_w() {
  if (!enabled_) return;
  LOG(LS_INFO) << "Channel disabled";
  enabled_ = false;
  ChangeState();
}

void BaseChannel::MuteMedia_w() {
  if (muted_) return;
  // muted_ follows only when the media channel agrees. After a refusal the flag keeps its old
  // value, so the next request is tried again and not taken for a repeat.
  if (media_channel_->Mute(true)) {
    LOG(LS_INFO) << "Channel muted";
    muted_ = true;
  }
}

void BaseChannel::UnmuteMedia_w() {
  if (!muted_) return;
  if (media_channel_->Mute(false)) {
    LOG(LS_INFO) << "Channel unmuted";
    muted_ = false;
  }
}

bool BaseChannel::IsReadyToReceive() const {
  // Only the local description counts, since it states what this side takes in. Writability plays
  // no part in receiving.
  return enabled_ && DirectionReceives(local_content_direction_);
}

bool BaseChannel::IsReadyToSend() const {
  // Both descriptions must agree: with local MD_SENDRECV and remote MD_RECVONLY this side sends,
  // but with remote MD_SENDONLY it does not. The last term asks whether the transport was ever
  // writable, so a short outage does not stop the media.
  return enabled_ && DirectionReceives(remote_content_direction_) &&
         DirectionSends(local_content_direction_) && was_ever_writable_;
}

// ---------------------------------------------------------------------------

void BaseChannel::FlushRtcpMessages() {
  // RTCP already handed over still leaves, in order.
  vesk_base::MessageList rtcp_messages;
  // With a list given, Clear moves the waiting messages into it instead of discarding them. Each
  // is then sent again, which runs it before the next one and hands its data to OnMessage, where
  // it is freed. RTP that is still queued is left for the destructor to drop.
  worker_thread_->Clear(this, MSG_RTCPPACKET, &rtcp_messages);
  for (vesk_base::Message& msg : rtcp_messages) {
    worker_thread_->Send(this, MSG_RTCPPACKET, msg.data);
  }
}

// Runs on two threads: MSG_FIRSTPACKETRECEIVED and MSG_SESSION_ERROR arrive on the signaling
// thread, the others on the worker. Apart from the two packet messages, the data belongs to a
// sender that is waiting in Send, so it is filled in here but must not be deleted.
void BaseChannel::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_ENABLE:
      EnableMedia_w();
      break;
    case MSG_DISABLE:
      DisableMedia_w();
      break;
    case MSG_MUTE:
      MuteMedia_w();
      break;
    case MSG_UNMUTE:
      UnmuteMedia_w();
      break;
    case MSG_SETREMOTECONTENT:
    case MSG_SETLOCALCONTENT: {
      auto* data = static_cast<ChannelContentMessageData*>(msg->data);
      data->result = msg->id == MSG_SETLOCALCONTENT
                         ? SetLocalContent_w(data->content, data->action)
                         : SetRemoteContent_w(data->content, data->action);
      break;
    }
    case MSG_ADDRECVSTREAM: {
      auto* data = static_cast<ChannelStreamMessageData*>(msg->data);
      data->result = AddRecvStream_w(data->stream);
      break;
    }
    case MSG_REMOVERECVSTREAM: {
      auto* data = static_cast<ChannelSsrcMessageData*>(msg->data);
      data->result = RemoveRecvStream_w(data->ssrc);
      break;
    }
    case MSG_SETOPTION: {
      auto* data = static_cast<ChannelOptionMessageData*>(msg->data);
      data->result = SetOption_w(data->type, data->opt, data->value);
      break;
    }
    case MSG_RTPPACKET:
    case MSG_RTCPPACKET: {
      // Posted data has no waiting owner, so it is taken over here and freed whether or not the
      // packet goes out.
      std::unique_ptr<ChannelPacketMessageData> data(
          static_cast<ChannelPacketMessageData*>(msg->data));
      SendPacket(msg->id == MSG_RTCPPACKET, &data->packet);
      break;
    }
    case MSG_FIRSTPACKETRECEIVED:
      SignalFirstPacketReceived(this);
      break;
    case MSG_SESSION_ERROR: {
      auto* data = static_cast<ChannelSessionErrorMessageData*>(msg->data);
      session_->SetError(data->error);
      break;
    }
    default:
      break;
  }
}

}  // namespace phone
