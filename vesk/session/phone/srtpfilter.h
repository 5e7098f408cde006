// SRTP for one channel: follows the SDES offer/answer of a content (or takes
// keys exported by a DTLS handshake), keys SRTP sessions with them and then
// protects every outgoing and unprotects every incoming RTP and RTCP packet,
// in place. SrtpSession wraps one libsrtp session; SrtpStat turns
// per-packet failures into rate-limited error reports.
//
// Everything here runs on the channel's worker thread.

#ifndef VESK_SESSION_PHONE_SRTPFILTER_H_
#define VESK_SESSION_PHONE_SRTPFILTER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/session/phone/mediacontentdescription.h"

struct srtp_ctx_t_;
struct srtp_event_data_t;

namespace phone {

extern const char kCsAesCm128HmacSha1_80[];  // "AES_CM_128_HMAC_SHA1_80"
extern const char kCsAesCm128HmacSha1_32[];  // "AES_CM_128_HMAC_SHA1_32"

// A master key: a 16-byte key followed by a 14-byte salt.
inline constexpr int kSrtpMasterKeyLen = 30;

// Append the suites offered for DTLS-SRTP.
void GetSupportedAudioCryptoSuites(std::vector<std::string>* suites);
void GetSupportedVideoCryptoSuites(std::vector<std::string>* suites);
void GetSupportedDataCryptoSuites(std::vector<std::string>* suites);
void GetSupportedDefaultCryptoSuites(std::vector<std::string>* suites);

class SrtpSession;

class SrtpFilter : public sig::has_slots<> {
 public:
  enum Mode { PROTECT = 0, UNPROTECT = 1 };
  enum Error { ERROR_NONE = 0, ERROR_FAIL = 1, ERROR_AUTH = 2, ERROR_REPLAY = 3 };
  enum State {
    ST_INIT = 0,
    ST_SENTOFFER = 1,
    ST_RECEIVEDOFFER = 2,
    ST_SENTPRANSWER_NO_CRYPTO = 3,
    ST_RECEIVEDPRANSWER_NO_CRYPTO = 4,
    ST_ACTIVE = 5,
    ST_SENTUPDATEDOFFER = 6,
    ST_RECEIVEDUPDATEDOFFER = 7,
    ST_SENTPRANSWER = 8,
    ST_RECEIVEDPRANSWER = 9,
  };
  // Where a description came from.
  enum Source { CS_LOCAL = 0, CS_REMOTE = 1 };

  // Between two reports of one failure (SSRC, mode, error): the filter
  // copies its own time, 0 ms, into every session it makes, so a failure is
  // reported at most once per clock tick; a statistics record alone keeps
  // the 1000 ms it starts with.
  static constexpr uint32_t kFilterSignalSilentTimeMs = 0;
  static constexpr uint32_t kDefaultSignalSilentTimeMs = 1000;

  SrtpFilter();
  ~SrtpFilter() override;
  SrtpFilter(const SrtpFilter&) = delete;
  SrtpFilter& operator=(const SrtpFilter&) = delete;

  bool IsActive() const { return state_ >= ST_ACTIVE; }
  State state() const { return state_; }

  // SDES negotiation.
  bool SetOffer(const std::vector<CryptoParams>& offer_params, Source source);
  bool SetProvisionalAnswer(const std::vector<CryptoParams>& answer_params,
                            Source source);
  bool SetAnswer(const std::vector<CryptoParams>& answer_params,
                 Source source);

  // Keys exported from DTLS-SRTP.
  bool SetRtpParams(const std::string& send_cs, const uint8_t* send_key,
                    int send_key_len, const std::string& recv_cs,
                    const uint8_t* recv_key, int recv_key_len);
  bool SetRtcpParams(const std::string& send_cs, const uint8_t* send_key,
                     int send_key_len, const std::string& recv_cs,
                     const uint8_t* recv_key, int recv_key_len);

  // In place; |room| is the size of the buffer that holds the packet.
  bool ProtectRtp(void* data, int in_len, int room, int* out_len);
  bool ProtectRtcp(void* data, int in_len, int room, int* out_len);
  bool UnprotectRtp(void* data, int in_len, int* out_len);
  bool UnprotectRtcp(void* data, int in_len, int* out_len);

  // "inline:" and the strict Base64 of exactly |len| bytes, nothing after.
  static bool ParseKeyParams(const std::string& key_params, uint8_t* key,
                             int len);

  // (SSRC, mode, error), rate-limited per key.
  sig::signal3<uint32_t, Mode, Error> SignalSrtpError;

 private:
  bool DoSetAnswer(const std::vector<CryptoParams>& answer_params,
                   Source source, bool final);
  bool ExpectOffer(Source source) const;
  bool ExpectAnswer(Source source) const;
  bool NegotiateParams(const std::vector<CryptoParams>& answer_params,
                       CryptoParams* selected) const;
  bool ApplyParams(const CryptoParams& send_params,
                   const CryptoParams& recv_params);
  // A new session wired to this filter, not yet keyed.
  std::unique_ptr<SrtpSession> NewSession();
  // Keys a new pair aside; replaces |send| and |recv| only when both keyed.
  bool KeySessionPair(const std::string& send_cs, const uint8_t* send_key,
                      int send_key_len, const std::string& recv_cs,
                      const uint8_t* recv_key, int recv_key_len,
                      std::unique_ptr<SrtpSession>* send,
                      std::unique_ptr<SrtpSession>* recv);
  void OnSessionError(uint32_t ssrc, Mode mode, Error error);

  State state_ = ST_INIT;
  const uint32_t signal_silent_time_ms_ = kFilterSignalSilentTimeMs;
  std::vector<CryptoParams> offer_params_;
  std::unique_ptr<SrtpSession> send_session_;
  std::unique_ptr<SrtpSession> recv_session_;
  std::unique_ptr<SrtpSession> send_rtcp_session_;
  std::unique_ptr<SrtpSession> recv_rtcp_session_;
};

// Rate-limits the failure reports of one session: each (SSRC, mode, error)
// fires at most once per silent time. The table is bounded, so that a peer
// sending from ever new SSRCs cannot grow it.
class SrtpStat {
 public:
  static constexpr size_t kMaxFailureKeys = 256;

  SrtpStat();
  SrtpStat(const SrtpStat&) = delete;
  SrtpStat& operator=(const SrtpStat&) = delete;

  // libsrtp results.
  void AddProtectRtpResult(uint32_t ssrc, int result);
  void AddUnprotectRtpResult(uint32_t ssrc, int result);
  void AddProtectRtcpResult(int result);
  void AddUnprotectRtcpResult(int result);

  void set_signal_silent_time(uint32_t ms) { signal_silent_time_ms_ = ms; }
  size_t failure_keys() const { return failures_.size(); }

  sig::signal3<uint32_t, SrtpFilter::Mode, SrtpFilter::Error> SignalSrtpError;

 private:
  typedef std::tuple<uint32_t, int, int> FailureKey;
  struct FailureStat {
    uint32_t last_signal_time = 0;
    // Whether the key has fired, kept apart from the time: a stamp of 0
    // taken to mean "never" would let a failure signalled as the 32-bit
    // clock reads 0 fire again on its next occurrence.
    bool signalled = false;
  };
  void HandleSrtpResult(uint32_t ssrc, SrtpFilter::Mode mode,
                        SrtpFilter::Error error);
  void MakeRoomForKey(uint32_t now);

  std::map<FailureKey, FailureStat> failures_;
  uint32_t signal_silent_time_ms_ = SrtpFilter::kDefaultSignalSilentTimeMs;
};

class SrtpSession : public sig::has_slots<> {
 public:
  SrtpSession();
  ~SrtpSession() override;
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  // Keys the session for outgoing (incoming) streams of any SSRC.
  bool SetSend(const std::string& cs, const uint8_t* key, int len);
  bool SetRecv(const std::string& cs, const uint8_t* key, int len);

  bool ProtectRtp(void* data, int in_len, int room, int* out_len);
  bool ProtectRtcp(void* data, int in_len, int room, int* out_len);
  bool UnprotectRtp(void* data, int in_len, int* out_len);
  bool UnprotectRtcp(void* data, int in_len, int* out_len);

  bool keyed() const { return session_ != nullptr; }
  int rtp_auth_tag_len() const { return rtp_auth_tag_len_; }
  int rtcp_auth_tag_len() const { return rtcp_auth_tag_len_; }
  void set_signal_silent_time(uint32_t ms) { stat_.set_signal_silent_time(ms); }
  const SrtpStat& stat() const { return stat_; }

  // (SSRC, mode, error), as the statistics report it.
  sig::signal3<uint32_t, SrtpFilter::Mode, SrtpFilter::Error> SignalSrtpError;

  // libsrtp's event callback.
  static void HandleEventThunk(srtp_event_data_t* ev);

  // The one-time work of SRTP, done ahead of the first call: libsrtp's
  // start-up (it runs its crypto self-tests) and the set-up of its ciphers,
  // kept ready by a session that lives as long as the process; otherwise the
  // first keyed session pays for both on the media thread. Any thread; once
  // it succeeded, later calls return at once.
  static bool Prepare();
  static bool prepared();

 private:
  bool SetKey(int type, const std::string& cs, const uint8_t* key, int len);
  void HandleEvent(const srtp_event_data_t* ev);
  void OnStatError(uint32_t ssrc, SrtpFilter::Mode mode,
                   SrtpFilter::Error error);
  static bool Init();

  srtp_ctx_t_* session_ = nullptr;
  int rtp_auth_tag_len_ = 0;
  int rtcp_auth_tag_len_ = 0;
  SrtpStat stat_;
  int last_send_seq_num_ = -1;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_SRTPFILTER_H_
