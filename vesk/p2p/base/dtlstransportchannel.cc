/*
 * Puts DTLS between a transport channel and its users, or passes packets straight through when
 * DTLS is not in use. The wrapper moves from no DTLS to offered with a local identity, to accepted
 * with the peer's fingerprint, to started once the inner channel is writable, and to open when the
 * handshake ends. Incoming DTLS datagrams go through ChannelStream into the SSL adapter, whose
 * events bring the decrypted data back; what the adapter writes leaves through the same stream.
 * dtls_state_ decides how every packet and readiness change is treated.
 */
#include "vesk/p2p/base/dtlstransportchannel.h"

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"

namespace p2p {

namespace {
// The last two of these bytes, at offsets 11 and 12, hold the length of the record body.
constexpr size_t kDtlsRecordHeaderLen = 13;
// Size of the buffer that takes one decrypted read in OnDtlsEvent.
constexpr size_t kMaxDtlsPacketLen = 2048;
}  // namespace

// Tells DTLS from other traffic by the first byte, which must be 20 to 63. A handshake record
// starts with 22 and passes; an RTP packet starts at 128 or above and does not. The length check
// also keeps data[0] within bounds.
bool IsDtlsPacket(const char* data, size_t len) {
  if (len < kDtlsRecordHeaderLen) return false;
  const uint8_t first = static_cast<uint8_t>(data[0]);
  return first > 19 && first < 64;
}

// RTP version 2 sets the top two bits to 10, which gives first bytes 0x80 to 0xBF. Twelve bytes is
// the fixed RTP header.
bool IsRtpPacket(const char* data, size_t len) {
  if (len < 12) return false;
  const uint8_t first = static_cast<uint8_t>(data[0]);
  return first >= 0x80 && first <= 0xBF;
}

// Walks from record to record and accepts only a datagram they fill exactly. With a body length of
// 5 the first record ends at 18: 18 bytes pass, but 20 fail because the 2 left over cannot hold a
// header. An empty datagram fails too.
bool IsWholeDtlsRecords(const char* data, size_t len) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  size_t pos = 0;
  while (pos < len) {
    if (len - pos < kDtlsRecordHeaderLen) return false;
    const size_t body = (static_cast<size_t>(bytes[pos + 11]) << 8) |
                        static_cast<size_t>(bytes[pos + 12]);
    pos += kDtlsRecordHeaderLen;
    // Compared with what is left rather than by adding to pos, so pos never passes len and the
    // subtraction cannot wrap.
    if (body > len - pos) return false;
    pos += body;
  }
  return len > 0;
}

ChannelStream::ChannelStream(TransportChannel* channel,
                             vesk_base::Thread* owner)
    : channel_(channel), fifo_(kBufferSize, owner) {
  // Events of the buffer are passed on as events of this stream, which is the one the SSL adapter
  // listens to.
  fifo_.SignalEvent.connect(this, &ChannelStream::OnFifoEvent);
}

vesk_base::StreamResult ChannelStream::Read(void* buffer, size_t buffer_len,
                                            size_t* read, int* error) {
  if (state_ == vesk_base::SS_CLOSED) return vesk_base::SR_EOS;
  if (state_ == vesk_base::SS_OPENING) return vesk_base::SR_BLOCK;
  return fifo_.Read(buffer, buffer_len, read, error);
}

vesk_base::StreamResult ChannelStream::Write(const void* data, size_t data_len,
                                             size_t* written, int* /*error*/) {
  // A datagram that does not go out is lost like any other: the DTLS layer
  // retransmits, so the write always succeeds whole.
  channel_->SendPacket(static_cast<const char*>(data), data_len, PF_NORMAL);
  if (written) *written = data_len;
  return vesk_base::SR_SUCCESS;
}

// Takes a datagram whole or not at all. Room is checked before writing, because a partial write
// would leave a cut record in the buffer for the adapter to read.
bool ChannelStream::OnPacketReceived(const char* data, size_t len) {
  size_t room = 0;
  if (!fifo_.GetWriteRemaining(&room) || room < len) return false;
  size_t written = 0;
  if (fifo_.WriteAll(data, len, &written, nullptr) != vesk_base::SR_SUCCESS ||
      written != len) {
    return false;
  }
  // Raised within this call, so the adapter can empty the buffer before the next datagram needs
  // the room.
  SignalEvent(this, vesk_base::SE_READ, 0);
  return true;
}

void ChannelStream::OnFifoEvent(vesk_base::StreamInterface* /*stream*/,
                                int events, int err) {
  SignalEvent(this, events, err);
}

// Must run on the worker thread: the current thread is kept and later given to each ChannelStream
// for its buffer. The inner channel is borrowed, and its signals all lead to handlers here.
DtlsTransportChannelWrapper::DtlsTransportChannelWrapper(
    Transport* transport, TransportChannelImpl* channel)
    : TransportChannelImpl(channel->content_name(), channel->component()),
      transport_(transport),
      worker_thread_(vesk_base::Thread::Current()),
      channel_(channel) {
  channel_->SignalReadableState.connect(
      this, &DtlsTransportChannelWrapper::OnReadableState);
  channel_->SignalWritableState.connect(
      this, &DtlsTransportChannelWrapper::OnWritableState);
  channel_->SignalReadPacket.connect(
      this, &DtlsTransportChannelWrapper::OnReadPacket);
  channel_->SignalRouteChange.connect(
      this, &DtlsTransportChannelWrapper::OnRouteChange);
  channel_->SignalRequestSignaling.connect(
      this, &DtlsTransportChannelWrapper::OnRequestSignaling);
  channel_->SignalCandidateReady.connect(
      this, &DtlsTransportChannelWrapper::OnCandidateReady);
  channel_->SignalCandidatesAllocationDone.connect(
      this, &DtlsTransportChannelWrapper::OnCandidatesAllocationDone);
  channel_->SignalRoleConflict.connect(
      this, &DtlsTransportChannelWrapper::OnRoleConflict);
}

// Leaves the inner channel alive; DtlsTransport fetches it before deleting the wrapper and
// destroys it afterwards.
DtlsTransportChannelWrapper::~DtlsTransportChannelWrapper() = default;

// Session id, socket options, errors and statistics belong to the inner channel and are forwarded
// whatever the DTLS state.
const std::string& DtlsTransportChannelWrapper::SessionId() const {
  return channel_->SessionId();
}

void DtlsTransportChannelWrapper::set_session_id(
    const std::string& session_id) {
  channel_->set_session_id(session_id);
}

int DtlsTransportChannelWrapper::SetOption(vesk_base::Socket::Option opt,
                                           int value) {
  return channel_->SetOption(opt, value);
}

int DtlsTransportChannelWrapper::GetError() { return channel_->GetError(); }

bool DtlsTransportChannelWrapper::GetStats(ConnectionInfos* infos) {
  return channel_->GetStats(infos);
}

// Refused before a local identity is set and once the handshake has started. A later list replaces
// the earlier one.
bool DtlsTransportChannelWrapper::SetSrtpCiphers(
    const std::vector<std::string>& ciphers) {
  if (dtls_state_ != STATE_OFFERED && dtls_state_ != STATE_ACCEPTED) {
    return false;
  }
  srtp_ciphers_ = ciphers;
  return true;
}

// The cipher is a result of the handshake, so there is none to report before STATE_OPEN.
bool DtlsTransportChannelWrapper::GetSrtpCipher(std::string* cipher) {
  if (dtls_state_ != STATE_OPEN || !dtls_) return false;
  return dtls_->GetDtlsSrtpCipher(cipher);
}

bool DtlsTransportChannelWrapper::ExportKeyingMaterial(
    const std::string& label, const uint8_t* context, size_t context_len,
    bool use_context, uint8_t* result, size_t result_len) {
  if (!dtls_) return false;
  return dtls_->ExportKeyingMaterial(label, context, context_len, use_context,
                                     result, result_len);
}

// The controlling side becomes the DTLS client and any other role the server. SetupDtls reads the
// flag, so the role has to be set before the remote fingerprint arrives.
void DtlsTransportChannelWrapper::SetRole(TransportRole role) {
  server_role_ = (role != ROLE_CONTROLLING);
  channel_->SetRole(role);
}

void DtlsTransportChannelWrapper::SetTiebreaker(uint64_t tiebreaker) {
  channel_->SetTiebreaker(tiebreaker);
}

void DtlsTransportChannelWrapper::SetIceProtocolType(IceProtocolType type) {
  channel_->SetIceProtocolType(type);
}

void DtlsTransportChannelWrapper::SetIceUfrag(const std::string& ice_ufrag) {
  channel_->SetIceUfrag(ice_ufrag);
}

void DtlsTransportChannelWrapper::SetIcePwd(const std::string& ice_pwd) {
  channel_->SetIcePwd(ice_pwd);
}

void DtlsTransportChannelWrapper::Connect() { channel_->Connect(); }

void DtlsTransportChannelWrapper::OnSignalingReady() {
  channel_->OnSignalingReady();
}

void DtlsTransportChannelWrapper::OnCandidate(const Candidate& candidate) {
  channel_->OnCandidate(candidate);
}

void DtlsTransportChannelWrapper::Reset() {
  channel_->Reset();
  set_writable(false);
  set_readable(false);
  // A channel that never negotiated DTLS stays a plain pass-through. Set up
  // again as well, it would fail for want of an identity or a peer
  // fingerprint, or set up a handshake the peer never agreed to, and either
  // way be closed with the plain packets it carries.
  if (dtls_state_ == STATE_NONE || dtls_state_ == STATE_OFFERED) return;
  // The identity, fingerprint and ciphers kept from before are used again. Back in STATE_ACCEPTED,
  // the channel starts a new handshake the next time the inner one reports that it is writable. A
  // closed channel can recover this way too.
  if (SetupDtls()) {
    dtls_state_ = STATE_ACCEPTED;
  } else {
    LOG(LS_ERROR) << "Error re-initializing DTLS";
    dtls_state_ = STATE_CLOSED;
  }
}

bool DtlsTransportChannelWrapper::SetLocalIdentity(
    vesk_base::SSLIdentity* identity) {
  if (dtls_state_ != STATE_NONE || !identity) {
    LOG(LS_ERROR) << "Can't set DTLS local identity in this state";
    return false;
  }
  // Holds a reference of its own, so the caller keeps the one it passed in.
  local_identity_.reset(identity->GetReference());
  dtls_state_ = STATE_OFFERED;
  return true;
}

// Needs STATE_OFFERED, so SetLocalIdentity must have succeeded first.
bool DtlsTransportChannelWrapper::SetRemoteFingerprint(
    const std::string& digest_alg, const uint8_t* digest, size_t digest_len) {
  if (dtls_state_ != STATE_OFFERED) {
    LOG(LS_ERROR) << "Can't set DTLS remote settings in this state";
    return false;
  }
  // An empty algorithm means the peer does not use DTLS. This is a success: the channel returns to
  // STATE_NONE and carries plain packets.
  if (digest_alg.empty()) {
    LOG(LS_INFO) << "Other side didn't offer DTLS";
    dtls_state_ = STATE_NONE;
    return true;
  }
  // A null digest counts as length 0, which yields an empty value whatever digest_len says.
  remote_fingerprint_value_.assign(digest, digest + (digest ? digest_len : 0));
  remote_fingerprint_algorithm_ = digest_alg;
  if (!SetupDtls()) {
    dtls_state_ = STATE_CLOSED;
    return false;
  }
  dtls_state_ = STATE_ACCEPTED;
  return true;
}

vesk_base::SSLStreamAdapter* DtlsTransportChannelWrapper::CreateDtlsAdapter(
    vesk_base::StreamInterface* stream) {
  return vesk_base::SSLStreamAdapter::Create(stream);
}

// Builds the stack for one handshake: a ChannelStream over the inner channel and the SSL adapter
// on top. It only configures; MaybeStartDtls starts the handshake later. On false both callers go
// to STATE_CLOSED, from which no handshake starts, even if an adapter is already in place.
bool DtlsTransportChannelWrapper::SetupDtls() {
  // A new set-up replaces the adapter of an earlier one.
  dtls_.reset();
  // The stream went with the old adapter, so the plain pointer to it must not outlive it.
  downward_ = nullptr;
  if (!local_identity_) {
    LOG(LS_ERROR) << "Failed to create DTLS adapter";
    return false;
  }
  // Held here until an adapter exists, so that a failed creation frees the stream on return.
  auto stream = std::make_unique<ChannelStream>(channel_, worker_thread_);
  vesk_base::SSLStreamAdapter* adapter = CreateDtlsAdapter(stream.get());
  if (!adapter) {
    LOG(LS_ERROR) << "Failed to create DTLS adapter";
    return false;
  }
  // From here the adapter owns the stream; downward_ is only a way to feed it incoming datagrams.
  downward_ = stream.release();
  dtls_.reset(adapter);

  // The adapter gets its own reference, leaving local_identity_ for another set-up after Reset.
  dtls_->SetIdentity(local_identity_->GetReference());
  dtls_->SetMode(vesk_base::SSL_MODE_DTLS);
  dtls_->SetServerRole(server_role_ ? vesk_base::SSL_SERVER
                                    : vesk_base::SSL_CLIENT);
  dtls_->SignalEvent.connect(this, &DtlsTransportChannelWrapper::OnDtlsEvent);
  // Ties the handshake to the fingerprint received through signalling: the peer's certificate has
  // to match it.
  if (!dtls_->SetPeerCertificateDigest(remote_fingerprint_algorithm_,
                                       remote_fingerprint_value_.data(),
                                       remote_fingerprint_value_.size())) {
    LOG(LS_ERROR) << "Couldn't set DTLS certificate digest";
    return false;
  }
  if (!srtp_ciphers_.empty() && !dtls_->SetDtlsSrtpCiphers(srtp_ciphers_)) {
    LOG(LS_ERROR) << "Couldn't set DTLS-SRTP ciphers";
    return false;
  }
  LOG(LS_INFO) << "DTLS setup complete";
  return true;
}

// Sends plainly without DTLS, through the adapter or as bypassed SRTP when open, and returns -1 in
// every other state. Nothing therefore leaves in the clear between offering an identity and the
// end of the handshake.
int DtlsTransportChannelWrapper::SendPacket(const char* data, size_t len,
                                            int flags) {
  switch (dtls_state_) {
    case STATE_NONE:
      return channel_->SendPacket(data, len, PF_NORMAL);
    case STATE_OPEN: {
      // SRTP is already encrypted and skips DTLS. The shape check keeps other data from using this
      // way out: a packet starting with 0x80 is sent, one starting with 0x16 is dropped with 0.
      if (flags & PF_SRTP_BYPASS) {
        if (!IsRtpPacket(data, len)) return 0;
        return channel_->SendPacket(data, len, PF_NORMAL);
      }
      size_t written = 0;
      if (dtls_->WriteAll(data, len, &written, nullptr) ==
              vesk_base::SR_SUCCESS &&
          written == len) {
        // The caller gets the length it passed in, not the larger size of the encrypted record.
        return static_cast<int>(len);
      }
      return -1;
    }
    default:
      return -1;
  }
}

void DtlsTransportChannelWrapper::OnReadableState(TransportChannel* channel) {
  LOG(LS_VERBOSE)
      << "DTLSTransportChannelWrapper: channel readable state changed";
  // During a handshake the inner channel's state is held back, since users would otherwise take
  // the channel as ready before data can pass.
  if (dtls_state_ == STATE_NONE || dtls_state_ == STATE_OPEN) {
    set_readable(channel->readable());
  }
}

void DtlsTransportChannelWrapper::OnWritableState(TransportChannel* channel) {
  LOG(LS_VERBOSE)
      << "DTLSTransportChannelWrapper: channel writable state changed";
  if (dtls_state_ == STATE_NONE || dtls_state_ == STATE_OPEN) {
    // A pass-through or open channel mirrors the inner one. In STATE_ACCEPTED the change is
    // instead the cue for the handshake.
    set_writable(channel->writable());
  } else if (dtls_state_ == STATE_ACCEPTED) {
    MaybeStartDtls();
  }
}

void DtlsTransportChannelWrapper::MaybeStartDtls() {
  // The signal also comes when the inner channel stops being writable, and then there is nothing
  // to start.
  if (!dtls_ || !channel_->writable()) return;
  if (dtls_->StartSSLWithPeer() != 0) {
    LOG(LS_ERROR) << "Couldn't start DTLS handshake";
    dtls_state_ = STATE_CLOSED;
    return;
  }
  LOG(LS_INFO) << "DtlsTransportChannelWrapper: Started DTLS handshake";
  dtls_state_ = STATE_STARTED;
}

// Sorts incoming packets by state and first byte. Once open, 22 goes to the DTLS adapter, 0x80
// goes up marked PF_SRTP_BYPASS for the receiver to decrypt, and a byte such as 0 is logged and
// dropped. Before that only DTLS gets through, so unprotected data cannot slip in during the
// handshake.
void DtlsTransportChannelWrapper::OnReadPacket(TransportChannel* /*channel*/,
                                               const char* data, size_t len,
                                               int /*flags*/) {
  switch (dtls_state_) {
    case STATE_NONE:
      SignalReadPacket(this, data, len, PF_NORMAL);
      break;
    case STATE_OFFERED:
      LOG(LS_WARNING) << "Received packet before DTLS started";
      break;
    case STATE_ACCEPTED:
    case STATE_STARTED:
    case STATE_OPEN:
      if (IsDtlsPacket(data, len)) {
        if (!HandleDtlsPacket(data, len)) {
          LOG(LS_ERROR) << "Failed to handle DTLS packet";
        }
      } else if (dtls_state_ != STATE_OPEN) {
        LOG(LS_ERROR) << "Received non-DTLS packet before DTLS complete";
      } else if (IsRtpPacket(data, len)) {
        SignalReadPacket(this, data, len, PF_SRTP_BYPASS);
      } else {
        LOG(LS_ERROR) << "Received unexpected non-DTLS packet";
      }
      break;
    case STATE_CLOSED:
      break;
  }
}

// One cut or overlong record rejects the whole datagram, so the adapter sees only complete
// records.
bool DtlsTransportChannelWrapper::HandleDtlsPacket(const char* data,
                                                   size_t len) {
  if (!IsWholeDtlsRecords(data, len) || !downward_) return false;
  return downward_->OnPacketReceived(data, len);
}

void DtlsTransportChannelWrapper::OnDtlsEvent(
    vesk_base::StreamInterface* stream, int events, int err) {
  if (events & vesk_base::SE_OPEN) {
    LOG(LS_INFO) << "DTLS handshake complete";
    if (stream->GetState() == vesk_base::SS_OPEN) {
      // Set before the channel is reported writable, because a listener may send at once and
      // SendPacket needs STATE_OPEN.
      dtls_state_ = STATE_OPEN;
      set_readable(true);
      set_writable(true);
    }
  }
  if (events & vesk_base::SE_READ) {
    char buf[kMaxDtlsPacketLen];
    size_t read = 0;
    if (stream->Read(buf, sizeof(buf), &read, nullptr) ==
        vesk_base::SR_SUCCESS) {
      // Decrypted data carries PF_NORMAL, which sets it apart from SRTP that came past DTLS.
      SignalReadPacket(this, buf, read, PF_NORMAL);
    }
  }
  // Comes both for an orderly end, with err 0, and for a failure. Afterwards packets are refused
  // in both directions until Reset sets DTLS up again.
  if (events & vesk_base::SE_CLOSE) {
    if (err == 0) {
      LOG(LS_INFO) << "DTLS channel closed";
    } else {
      LOG(LS_INFO) << "DTLS channel error, code=" << err;
    }
    set_readable(false);
    set_writable(false);
    dtls_state_ = STATE_CLOSED;
  }
}

// This and the handlers below pass the inner channel's signals on with the wrapper as sender,
// since the wrapper is the channel the transport created and knows.
void DtlsTransportChannelWrapper::OnRouteChange(TransportChannel* /*channel*/,
                                                const Candidate& candidate) {
  SignalRouteChange(this, candidate);
}

void DtlsTransportChannelWrapper::OnRequestSignaling(
    TransportChannelImpl* /*channel*/) {
  SignalRequestSignaling(this);
}

void DtlsTransportChannelWrapper::OnCandidateReady(
    TransportChannelImpl* /*channel*/, const Candidate& c) {
  SignalCandidateReady(this, c);
}

void DtlsTransportChannelWrapper::OnCandidatesAllocationDone(
    TransportChannelImpl* /*channel*/) {
  SignalCandidatesAllocationDone(this);
}

void DtlsTransportChannelWrapper::OnRoleConflict(
    TransportChannelImpl* /*channel*/) {
  SignalRoleConflict(this);
}

}  // namespace p2p
