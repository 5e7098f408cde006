/*
 * Agrees on SRTP keys by offer and answer, then protects and unprotects packets in place with
 * libsrtp. The filter's state says which side may speak next; an accepted answer is parsed into
 * two keys, and a session for each direction is built and swapped in. Packets go to those
 * sessions, which pass libsrtp's results to an SrtpStat; it thins out repeated failures and
 * signals the rest up through session and filter. Sessions also sit in one process-wide list under
 * a mutex, where libsrtp's single event handler looks them up.
 */
#include "vesk/session/phone/srtpfilter.h"

#include <srtp2/srtp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "vesk/base/base64.h"
#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"
#include "vesk/session/phone/rtputils.h"

namespace phone {

const char kCsAesCm128HmacSha1_80[] = "AES_CM_128_HMAC_SHA1_80";
const char kCsAesCm128HmacSha1_32[] = "AES_CM_128_HMAC_SHA1_32";

namespace {

// libsrtp's results.
constexpr int kSrtpOk = 0;
constexpr int kSrtpAuthFail = 7;
// The packet's index has been received before.
constexpr int kSrtpReplayFail = 9;
// The index lies so far behind the newest one that it has left the replay window, so a repeat can
// no longer be told from a late packet.
constexpr int kSrtpReplayOld = 10;

// The live sessions, for the process-wide event handler, and whether libsrtp
// was initialised. Channels of several calls key sessions on their own
// worker threads, so both are guarded.
std::mutex& SrtpSessionsLock() {
  static std::mutex lock;
  return lock;
}
// Callers hold SrtpSessionsLock. The vector is never deleted, so it is still there for a session
// destroyed while the process exits.
std::vector<SrtpSession*>& LiveSrtpSessions() {
  static std::vector<SrtpSession*>* sessions = new std::vector<SrtpSession*>();
  return *sessions;
}
// Set only once both the library and the event handler are in place.
bool g_srtp_inited = false;
// The session SrtpSession::Prepare keeps, never deleted; under a lock of
// its own, as making the session takes the session lock.
std::mutex g_srtp_prepare_lock;
// Doubles as the flag that preparation has succeeded.
SrtpSession* g_srtp_kept_session = nullptr;

}  // namespace

// Appends to what the caller has. Audio alone also gets the suite with the 4-byte tag, listed
// first; it saves 6 bytes a packet against the 10-byte tag.
void GetSupportedAudioCryptoSuites(std::vector<std::string>* suites) {
  suites->push_back(kCsAesCm128HmacSha1_32);
  suites->push_back(kCsAesCm128HmacSha1_80);
}

void GetSupportedVideoCryptoSuites(std::vector<std::string>* suites) {
  GetSupportedDefaultCryptoSuites(suites);
}

void GetSupportedDataCryptoSuites(std::vector<std::string>* suites) {
  GetSupportedDefaultCryptoSuites(suites);
}

void GetSupportedDefaultCryptoSuites(std::vector<std::string>* suites) {
  suites->push_back(kCsAesCm128HmacSha1_80);
}

// ---------------------------------------------------------------------------
// SrtpFilter

SrtpFilter::SrtpFilter() = default;
SrtpFilter::~SrtpFilter() = default;

// Either side may offer when nothing is pending. While an offer is pending only the side that made
// it may replace it, and after a provisional answer no offer is taken until the final answer
// settles the exchange.
bool SrtpFilter::ExpectOffer(Source source) const {
  switch (state_) {
    case ST_INIT:
    case ST_ACTIVE:
      return true;
    case ST_SENTOFFER:
    case ST_SENTUPDATEDOFFER:
      return source == CS_LOCAL;
    case ST_RECEIVEDOFFER:
    case ST_RECEIVEDUPDATEDOFFER:
      return source == CS_REMOTE;
    default:
      return false;
  }
}

// The answer has to come from the side that did not offer. Provisional answers keep that
// direction: after ST_SENTPRANSWER only another local answer fits, provisional or final.
bool SrtpFilter::ExpectAnswer(Source source) const {
  switch (state_) {
    case ST_SENTOFFER:
    case ST_SENTUPDATEDOFFER:
    case ST_RECEIVEDPRANSWER_NO_CRYPTO:
    case ST_RECEIVEDPRANSWER:
      return source == CS_REMOTE;
    case ST_RECEIVEDOFFER:
    case ST_RECEIVEDUPDATEDOFFER:
    case ST_SENTPRANSWER_NO_CRYPTO:
    case ST_SENTPRANSWER:
      return source == CS_LOCAL;
    default:
      return false;
  }
}

bool SrtpFilter::SetOffer(const std::vector<CryptoParams>& offer_params,
                          Source source) {
  if (!ExpectOffer(source)) {
    LOG(LS_ERROR) << "Wrong state to update SRTP offer";
    return false;
  }
  // Replaces any earlier offer. Sessions already in use are not touched until an answer is
  // applied.
  offer_params_ = offer_params;
  if (state_ == ST_INIT) {
    state_ = source == CS_LOCAL ? ST_SENTOFFER : ST_RECEIVEDOFFER;
  } else {
    state_ = source == CS_LOCAL ? ST_SENTUPDATEDOFFER : ST_RECEIVEDUPDATEDOFFER;
  }
  return true;
}

bool SrtpFilter::SetProvisionalAnswer(
    const std::vector<CryptoParams>& answer_params, Source source) {
  return DoSetAnswer(answer_params, source, false);
}

bool SrtpFilter::SetAnswer(const std::vector<CryptoParams>& answer_params,
                           Source source) {
  return DoSetAnswer(answer_params, source, true);
}

// Handles both kinds of answer. A refused one returns before the state changes, so another can
// still be tried against the same offer. A provisional answer keeps offer_params_, because the
// final one must be matched against them again.
bool SrtpFilter::DoSetAnswer(const std::vector<CryptoParams>& answer_params,
                             Source source, bool final) {
  if (!ExpectAnswer(source)) {
    LOG(LS_ERROR) << "Invalid state for SRTP answer";
    return false;
  }
  // An answer without crypto: a final one drops the offer and goes back to ST_INIT, a provisional
  // one only notes the fact and leaves the offer open.
  if (answer_params.empty()) {
    if (final) {
      offer_params_.clear();
      state_ = ST_INIT;
      LOG(LS_INFO) << "SRTP reset to init state";
    } else {
      state_ = source == CS_LOCAL ? ST_SENTPRANSWER_NO_CRYPTO
                                  : ST_RECEIVEDPRANSWER_NO_CRYPTO;
    }
    return true;
  }
  CryptoParams selected;
  if (!NegotiateParams(answer_params, &selected)) return false;
  // Each side sends with the key it announced itself. On a remote answer that is our matching
  // offer for sending and the answer for receiving; on a local answer the two swap.
  const CryptoParams& send = source == CS_REMOTE ? selected : answer_params[0];
  const CryptoParams& recv = source == CS_REMOTE ? answer_params[0] : selected;
  if (!ApplyParams(send, recv)) return false;
  if (final) {
    offer_params_.clear();
    state_ = ST_ACTIVE;
  } else {
    state_ = source == CS_LOCAL ? ST_SENTPRANSWER : ST_RECEIVEDPRANSWER;
  }
  return true;
}

// Picks the offer that the answer accepted; it is the offer that is returned, since its key
// differs from the answer's. Tag and suite must both match: with offers 1 (_80) and 2 (_32), an
// answer of 2 with _32 selects the second, and 2 with _80 selects none. More than one answer is
// refused.
bool SrtpFilter::NegotiateParams(
    const std::vector<CryptoParams>& answer_params,
    CryptoParams* selected) const {
  if (answer_params.size() == 1 && !offer_params_.empty()) {
    const CryptoParams& answer = answer_params[0];
    for (const CryptoParams& offer : offer_params_) {
      if (offer.tag == answer.tag &&
          offer.cipher_suite == answer.cipher_suite) {
        *selected = offer;
        return true;
      }
    }
  }
  LOG(LS_WARNING) << "Invalid parameters in SRTP answer";
  return false;
}

bool SrtpFilter::ApplyParams(const CryptoParams& send_params,
                             const CryptoParams& recv_params) {
  uint8_t send_key[kSrtpMasterKeyLen];
  uint8_t recv_key[kSrtpMasterKeyLen];
  // The chain stops at the first failure, so no session is replaced unless both keys parse. The
  // result is kept in ok rather than returned here, because the key buffers have yet to be
  // cleared.
  bool ok = ParseKeyParams(send_params.key_params, send_key,
                           sizeof(send_key)) &&
            ParseKeyParams(recv_params.key_params, recv_key,
                           sizeof(recv_key)) &&
            KeySessionPair(send_params.cipher_suite, send_key,
                           sizeof(send_key), recv_params.cipher_suite,
                           recv_key, sizeof(recv_key), &send_session_,
                           &recv_session_);
  // The keys leave no copy on the stack.
  std::memset(send_key, 0, sizeof(send_key));
  std::memset(recv_key, 0, sizeof(recv_key));
  if (!ok) {
    LOG(LS_WARNING) << "Failed to apply negotiated SRTP parameters";
    return false;
  }
  LOG(LS_INFO) << "SRTP activated with negotiated parameters:"
               << " send cipher_suite " << send_params.cipher_suite
               << " recv cipher_suite " << recv_params.cipher_suite;
  return true;
}

// Sessions are wired up only here, so one built at a renegotiation reports errors and keeps quiet
// for the same time as the one it replaces.
std::unique_ptr<SrtpSession> SrtpFilter::NewSession() {
  auto session = std::make_unique<SrtpSession>();
  session->SignalSrtpError.connect(this, &SrtpFilter::OnSessionError);
  session->set_signal_silent_time(signal_silent_time_ms_);
  return session;
}

bool SrtpFilter::KeySessionPair(const std::string& send_cs,
                                const uint8_t* send_key, int send_key_len,
                                const std::string& recv_cs,
                                const uint8_t* recv_key, int recv_key_len,
                                std::unique_ptr<SrtpSession>* send,
                                std::unique_ptr<SrtpSession>* recv) {
  // The working sessions stay until both new ones are keyed: a failed
  // renegotiation leaves a running call as it was.
  std::unique_ptr<SrtpSession> new_send = NewSession();
  std::unique_ptr<SrtpSession> new_recv = NewSession();
  // On failure both new sessions are destroyed with their pointers, and *send and *recv keep what
  // they held.
  if (!new_send->SetSend(send_cs, send_key, send_key_len) ||
      !new_recv->SetRecv(recv_cs, recv_key, recv_key_len)) {
    return false;
  }
  *send = std::move(new_send);
  *recv = std::move(new_recv);
  return true;
}

// Takes keys the caller already has and goes straight to ST_ACTIVE without an offer or answer.
// Once active, the keys cannot be replaced this way.
bool SrtpFilter::SetRtpParams(const std::string& send_cs,
                              const uint8_t* send_key, int send_key_len,
                              const std::string& recv_cs,
                              const uint8_t* recv_key, int recv_key_len) {
  if (state_ == ST_ACTIVE) {
    LOG(LS_ERROR) << "Tried to set SRTP Params when filter already active";
    return false;
  }
  if (!KeySessionPair(send_cs, send_key, send_key_len, recv_cs, recv_key,
                      recv_key_len, &send_session_, &recv_session_)) {
    return false;
  }
  state_ = ST_ACTIVE;
  LOG(LS_INFO) << "SRTP activated with negotiated parameters:"
               << " send cipher_suite " << send_cs << " recv cipher_suite "
               << recv_cs;
  return true;
}

bool SrtpFilter::SetRtcpParams(const std::string& send_cs,
                               const uint8_t* send_key, int send_key_len,
                               const std::string& recv_cs,
                               const uint8_t* recv_key, int recv_key_len) {
  // The two RTCP sessions are set together, so testing one is enough. state_ is left alone here:
  // RTCP calls still depend on IsActive.
  if (send_rtcp_session_) {
    LOG(LS_ERROR) << "Tried to set SRTCP Params when filter already active";
    return false;
  }
  if (!KeySessionPair(send_cs, send_key, send_key_len, recv_cs, recv_key,
                      recv_key_len, &send_rtcp_session_,
                      &recv_rtcp_session_)) {
    return false;
  }
  LOG(LS_INFO) << "SRTCP activated with negotiated parameters:"
               << " send cipher_suite " << send_cs << " recv cipher_suite "
               << recv_cs;
  return true;
}

bool SrtpFilter::ProtectRtp(void* data, int in_len, int room, int* out_len) {
  if (!IsActive()) {
    LOG(LS_WARNING) << "Failed to ProtectRtp: SRTP not active";
    return false;
  }
  return send_session_->ProtectRtp(data, in_len, room, out_len);
}

bool SrtpFilter::ProtectRtcp(void* data, int in_len, int room, int* out_len) {
  if (!IsActive()) {
    LOG(LS_WARNING) << "Failed to ProtectRtcp: SRTP not active";
    return false;
  }
  // Without RTCP keys of its own the RTP session serves, as SetKey gives each session a policy for
  // both kinds of packet.
  SrtpSession* session =
      send_rtcp_session_ ? send_rtcp_session_.get() : send_session_.get();
  return session->ProtectRtcp(data, in_len, room, out_len);
}

bool SrtpFilter::UnprotectRtp(void* data, int in_len, int* out_len) {
  if (!IsActive()) {
    LOG(LS_WARNING) << "Failed to UnprotectRtp: SRTP not active";
    return false;
  }
  return recv_session_->UnprotectRtp(data, in_len, out_len);
}

bool SrtpFilter::UnprotectRtcp(void* data, int in_len, int* out_len) {
  if (!IsActive()) {
    LOG(LS_WARNING) << "Failed to UnprotectRtcp: SRTP not active";
    return false;
  }
  SrtpSession* session =
      recv_rtcp_session_ ? recv_rtcp_session_.get() : recv_session_.get();
  return session->UnprotectRtcp(data, in_len, out_len);
}

// Expects "inline:" followed by the base64 form of exactly len bytes; 30 bytes, for instance, take
// 40 characters. key is written only on success.
bool SrtpFilter::ParseKeyParams(const std::string& key_params, uint8_t* key,
                                int len) {
  static constexpr char kInline[] = "inline:";
  constexpr size_t kInlineLen = sizeof(kInline) - 1;
  // A string shorter than the prefix also compares unequal, so the length subtraction below cannot
  // wrap around.
  if (!key || len <= 0 || key_params.compare(0, kInlineLen, kInline) != 0) {
    return false;
  }
  std::string raw;
  if (!vesk_base::Base64::DecodeFromArray(
          key_params.data() + kInlineLen, key_params.size() - kInlineLen,
          vesk_base::B64_PARSE_STRICT + vesk_base::B64_PAD_REQUIRED +
              vesk_base::B64_END_AT_BUFFER,
          &raw, nullptr) ||
      raw.size() != static_cast<size_t>(len)) {
    // Reached by a key of the wrong length as well, so what was decoded is cleared here too.
    std::fill(raw.begin(), raw.end(), '\0');
    return false;
  }
  std::memcpy(key, raw.data(), raw.size());
  std::fill(raw.begin(), raw.end(), '\0');
  return true;
}

void SrtpFilter::OnSessionError(uint32_t ssrc, Mode mode, Error error) {
  SignalSrtpError(ssrc, mode, error);
}

// ---------------------------------------------------------------------------
// SrtpStat

SrtpStat::SrtpStat() = default;

// Has no replay case: on the sending side results 9 and 10 count as ERROR_FAIL.
void SrtpStat::AddProtectRtpResult(uint32_t ssrc, int result) {
  SrtpFilter::Error error = SrtpFilter::ERROR_NONE;
  if (result == kSrtpAuthFail) {
    error = SrtpFilter::ERROR_AUTH;
  } else if (result != kSrtpOk) {
    error = SrtpFilter::ERROR_FAIL;
  }
  HandleSrtpResult(ssrc, SrtpFilter::PROTECT, error);
}

void SrtpStat::AddUnprotectRtpResult(uint32_t ssrc, int result) {
  SrtpFilter::Error error = SrtpFilter::ERROR_NONE;
  if (result == kSrtpAuthFail) {
    // Both replay results become one error, so they share one entry and one silent time.
    error = SrtpFilter::ERROR_AUTH;
  } else if (result == kSrtpReplayFail || result == kSrtpReplayOld) {
    error = SrtpFilter::ERROR_REPLAY;
  } else if (result != kSrtpOk) {
    error = SrtpFilter::ERROR_FAIL;
  }
  HandleSrtpResult(ssrc, SrtpFilter::UNPROTECT, error);
}

// RTCP failures are filed under SSRC 0, so all of them with the same mode and error are thinned
// out as one source.
void SrtpStat::AddProtectRtcpResult(int result) {
  AddProtectRtpResult(0, result);
}

void SrtpStat::AddUnprotectRtcpResult(int result) {
  AddUnprotectRtpResult(0, result);
}

// Keeps failures_ bounded, since the SSRCs in its keys come from packets and can be any number.
// Dropping a key past its silent time loses nothing: its next failure would be signalled either
// way. Dropping a live one, done only if the first pass freed no place, means its next failure is
// signalled early.
void SrtpStat::MakeRoomForKey(uint32_t now) {
  // First the keys that are quiet anyway, then the one quiet the longest.
  for (auto it = failures_.begin(); it != failures_.end();) {
    if (vesk_base::TimeDiff(now, it->second.last_signal_time) >
        static_cast<int32_t>(signal_silent_time_ms_)) {
      it = failures_.erase(it);
    } else {
      ++it;
    }
  }
  if (failures_.size() < kMaxFailureKeys) return;
  auto oldest = failures_.begin();
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    // Above 0 means that the entry at it signalled earlier than the oldest so far. A plain < would
    // pick wrongly once the 32-bit millisecond clock wraps, after about 49 days.
    if (vesk_base::TimeDiff(oldest->second.last_signal_time,
                            it->second.last_signal_time) > 0) {
      oldest = it;
    }
  }
  failures_.erase(oldest);
}

// Signals the first failure of a key at once and then stays quiet until more than the silent time
// has passed. With 1000 ms, failures at 0, 400, 1000 and 1001 signal at 0 and 1001. Suppressed
// failures do not move last_signal_time, so a steady stream of them still signals again.
void SrtpStat::HandleSrtpResult(uint32_t ssrc, SrtpFilter::Mode mode,
                                SrtpFilter::Error error) {
  if (error == SrtpFilter::ERROR_NONE) return;
  const uint32_t now = vesk_base::Time();
  const FailureKey key(ssrc, mode, error);
  auto it = failures_.find(key);
  if (it == failures_.end()) {
    if (failures_.size() >= kMaxFailureKeys) MakeRoomForKey(now);
    it = failures_.emplace(key, FailureStat()).first;
  }
  FailureStat& stat = it->second;
  // signalled tells a new entry from one with a real time; without it a first failure could be
  // held back.
  if (stat.signalled &&
      vesk_base::TimeDiff(now, stat.last_signal_time) <=
          static_cast<int32_t>(signal_silent_time_ms_)) {
    return;
  }
  // The entry is brought up to date before the signal and not used after it, so a receiver that
  // causes another failure finds it already marked.
  stat.signalled = true;
  stat.last_signal_time = now;
  SignalSrtpError(ssrc, mode, error);
}

// ---------------------------------------------------------------------------
// SrtpSession

SrtpSession::SrtpSession() {
  stat_.SignalSrtpError.connect(this, &SrtpSession::OnStatError);
  std::lock_guard<std::mutex> lock(SrtpSessionsLock());
  LiveSrtpSessions().push_back(this);
}

SrtpSession::~SrtpSession() {
  {
    // Leaves the list before the libsrtp session is freed, so that no later event lookup can find
    // this object. The lock is given back before the dealloc.
    std::lock_guard<std::mutex> lock(SrtpSessionsLock());
    auto& sessions = LiveSrtpSessions();
    sessions.erase(std::remove(sessions.begin(), sessions.end(), this),
                   sessions.end());
  }
  if (session_) srtp_dealloc(session_);
}

bool SrtpSession::SetSend(const std::string& cs, const uint8_t* key, int len) {
  // A wildcard type: one session covers every SSRC sent, each with its own stream inside libsrtp.
  // SetRecv does the same for incoming ones.
  return SetKey(ssrc_any_outbound, cs, key, len);
}

bool SrtpSession::SetRecv(const std::string& cs, const uint8_t* key, int len) {
  return SetKey(ssrc_any_inbound, cs, key, len);
}

bool SrtpSession::Init() {
  // Held throughout, so two threads keying their first sessions together initialise the library
  // once. A failure leaves the flag false, and the next call tries again.
  std::lock_guard<std::mutex> lock(SrtpSessionsLock());
  if (g_srtp_inited) return true;
  int err = srtp_init();
  if (err != kSrtpOk) {
    LOG(LS_ERROR) << "Failed to init SRTP, err=" << err;
    return false;
  }
  err = srtp_install_event_handler(&SrtpSession::HandleEventThunk);
  if (err != kSrtpOk) {
    LOG(LS_ERROR) << "Failed to install SRTP event handler, err=" << err;
    return false;
  }
  g_srtp_inited = true;
  return true;
}

bool SrtpSession::Prepare() {
  // Taken before the session lock, which the constructor and Init take further in. Nothing here
  // takes the two the other way round; doing so could deadlock.
  std::lock_guard<std::mutex> lock(g_srtp_prepare_lock);
  if (g_srtp_kept_session) return true;
  // A session keyed once and kept for the life of the process: the crypto
  // back end drops its cipher set-up with the last live session, and would
  // set it up again on the media thread for every call that follows a time
  // without one. The session protects nothing; its key is all zero.
  const uint8_t key[kSrtpMasterKeyLen] = {};
  auto session = std::make_unique<SrtpSession>();
  if (!session->SetSend(kCsAesCm128HmacSha1_80, key, kSrtpMasterKeyLen)) {
    return false;
  }
  // Gives up ownership on purpose: the destructor would free the session that is meant to stay. If
  // keying failed above, the pointer is still null and Prepare can be called again.
  g_srtp_kept_session = session.release();
  return true;
}

bool SrtpSession::prepared() {
  std::lock_guard<std::mutex> lock(g_srtp_prepare_lock);
  return g_srtp_kept_session != nullptr;
}

bool SrtpSession::SetKey(int type, const std::string& cs, const uint8_t* key,
                         int len) {
  // A session is keyed once only; new keys need a new session, which is why KeySessionPair builds
  // a fresh pair each time.
  if (session_) {
    LOG(LS_ERROR) << "Failed to create SRTP session: "
                  << "SRTP session already created";
    return false;
  }
  if (!Init()) return false;

  srtp_policy_t policy;
  // libsrtp also reads policy fields that are not set below, so they must not hold stack
  // leftovers.
  std::memset(&policy, 0, sizeof(policy));
  if (cs == kCsAesCm128HmacSha1_80) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  } else if (cs == kCsAesCm128HmacSha1_32) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    // The _32 suite shortens the RTP tag only; RTCP keeps the 10-byte tag.
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  } else {
    LOG(LS_WARNING) << "Failed to create SRTP session: unsupported"
                    << " cipher_suite " << cs;
    return false;
  }
  if (!key || len != kSrtpMasterKeyLen) {
    LOG(LS_WARNING) << "Failed to create SRTP session: invalid key";
    return false;
  }
  policy.ssrc.type = static_cast<srtp_ssrc_type_t>(type);
  policy.ssrc.value = 0;
  // The cast is needed because the policy's pointer is not const. The key has to last only through
  // srtp_create, which derives the session keys from it, so callers may clear theirs afterwards.
  policy.key = const_cast<uint8_t*>(key);
  // How many packets late one may arrive and still be checked for a repeat; beyond that it fails
  // with kSrtpReplayOld.
  policy.window_size = 1024;
  // Lets a packet with a sequence number already sent be protected again, as a retransmission
  // needs.
  policy.allow_repeat_tx = 1;
  policy.next = nullptr;
  int err = srtp_create(&session_, &policy);
  if (err != kSrtpOk) {
    // Back to null, so that the destructor frees nothing and SetKey may be tried again.
    session_ = nullptr;
    LOG(LS_ERROR) << "Failed to create SRTP session, err=" << err;
    return false;
  }
  // Kept for the room checks of the protect calls: 10 or 4 bytes for RTP, 10 for RTCP.
  rtp_auth_tag_len_ = policy.rtp.auth_tag_len;
  rtcp_auth_tag_len_ = policy.rtcp.auth_tag_len;
  return true;
}

bool SrtpSession::ProtectRtp(void* data, int in_len, int room, int* out_len) {
  if (!session_) {
    LOG(LS_WARNING) << "Failed to protect SRTP packet: no SRTP Session";
    return false;
  }
  // The packet grows in place by the tag: 172 bytes under the _80 suite need 182, so a room of 180
  // is refused before libsrtp writes anything.
  const int needed = in_len + rtp_auth_tag_len_;
  // A negative length is refused with the room check: libsrtp would take it
  // as a huge packet and read past the buffer.
  if (in_len < 0 || room < needed) {
    LOG(LS_WARNING) << "Failed to protect SRTP packet: The buffer length "
                    << room << " is less than the needed " << needed;
    return false;
  }
  *out_len = in_len;
  int err = srtp_protect(session_, data, out_len);
  uint32_t ssrc;
  // The RTP header is not encrypted, so its fields can still be read after the call. A packet too
  // short to have an SSRC is not counted, and its sequence number is logged as -1.
  if (ReadRtpSsrc(data, in_len, &ssrc)) stat_.AddProtectRtpResult(ssrc, err);
  int seq_num = -1;
  ReadRtpSequenceNumber(data, in_len, &seq_num);
  if (err != kSrtpOk) {
    LOG(LS_WARNING) << "Failed to protect SRTP packet, seqnum=" << seq_num
                    << ", err=" << err
                    << ", last seqnum=" << last_send_seq_num_;
    return false;
  }
  // Moved on success only, so the warning above names the last packet that was really protected.
  last_send_seq_num_ = seq_num;
  return true;
}

bool SrtpSession::ProtectRtcp(void* data, int in_len, int room, int* out_len) {
  if (!session_) {
    LOG(LS_WARNING) << "Failed to protect SRTCP packet: no SRTP Session";
    return false;
  }
  // The 4 is the word with the encryption flag and packet index that SRTCP adds before the tag: a
  // 28-byte report needs 28 + 4 + 10 = 42.
  const int needed = in_len + 4 + rtcp_auth_tag_len_;
  if (in_len < 0 || room < needed) {
    LOG(LS_WARNING) << "Failed to protect SRTCP packet: The buffer length "
                    << room << " is less than the needed " << needed;
    return false;
  }
  *out_len = in_len;
  int err = srtp_protect_rtcp(session_, data, out_len);
  stat_.AddProtectRtcpResult(err);
  if (err != kSrtpOk) {
    LOG(LS_WARNING) << "Failed to protect SRTCP packet, err=" << err;
    return false;
  }
  return true;
}

// Needs no room argument, as removing the tag only shortens the packet. *out_len is set before the
// attempt, so it means something only when the result is true.
bool SrtpSession::UnprotectRtp(void* data, int in_len, int* out_len) {
  if (!session_) {
    LOG(LS_WARNING) << "Failed to unprotect SRTP packet: no SRTP Session";
    return false;
  }
  *out_len = in_len;
  int err = srtp_unprotect(session_, data, out_len);
  uint32_t ssrc;
  // Counted whether or not the packet passed; the stat ignores successes.
  if (ReadRtpSsrc(data, in_len, &ssrc)) stat_.AddUnprotectRtpResult(ssrc, err);
  if (err != kSrtpOk) {
    LOG(LS_WARNING) << "Failed to unprotect SRTP packet, err=" << err;
    return false;
  }
  return true;
}

bool SrtpSession::UnprotectRtcp(void* data, int in_len, int* out_len) {
  if (!session_) {
    LOG(LS_WARNING) << "Failed to unprotect SRTCP packet: no SRTP Session";
    return false;
  }
  *out_len = in_len;
  int err = srtp_unprotect_rtcp(session_, data, out_len);
  // No SSRC is read here; the stat files the result under 0.
  stat_.AddUnprotectRtcpResult(err);
  if (err != kSrtpOk) {
    LOG(LS_WARNING) << "Failed to unprotect SRTCP packet, err=" << err;
    return false;
  }
  return true;
}

void SrtpSession::OnStatError(uint32_t ssrc, SrtpFilter::Mode mode,
                              SrtpFilter::Error error) {
  SignalSrtpError(ssrc, mode, error);
}

// Only logs. No event rekeys or closes the session, so after a hard limit the caller learns of
// trouble from failing packets.
void SrtpSession::HandleEvent(const srtp_event_data_t* ev) {
  switch (ev->event) {
    case event_ssrc_collision:
      LOG(LS_INFO) << "SRTP event: SSRC collision";
      break;
    case event_key_soft_limit:
      LOG(LS_INFO) << "SRTP event: reached soft key usage limit";
      break;
    case event_key_hard_limit:
      LOG(LS_INFO) << "SRTP event: reached hard key usage limit";
      break;
    case event_packet_index_limit:
      LOG(LS_INFO) << "SRTP event: reached hard packet limit (2^48 packets)";
      break;
    default:
      LOG(LS_INFO) << "SRTP event: unknown " << static_cast<int>(ev->event);
      break;
  }
}

// libsrtp has one handler for the process and names only its own session handle, so the owner is
// found by comparing handles under the lock. An event that matches no listed session is dropped.
void SrtpSession::HandleEventThunk(srtp_event_data_t* ev) {
  if (!ev) return;
  SrtpSession* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(SrtpSessionsLock());
    for (SrtpSession* session : LiveSrtpSessions()) {
      if (session->session_ == ev->session) {
        target = session;
        break;
      }
    }
  }
  if (target) target->HandleEvent(ev);
}

}  // namespace phone
