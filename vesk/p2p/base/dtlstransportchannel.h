// A transport channel that adds DTLS to a wrapped channel once both sides
// have exchanged an identity and a certificate fingerprint, lets SRTP bypass
// DTLS after the handshake, and passes everything straight through when DTLS
// is not negotiated.

#ifndef VESK_P2P_BASE_DTLSTRANSPORTCHANNEL_H_
#define VESK_P2P_BASE_DTLSTRANSPORTCHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/fifobuffer.h"
#include "vesk/base/sslidentity.h"
#include "vesk/base/sslstreamadapter.h"
#include "vesk/base/stream.h"
#include "vesk/p2p/base/transportchannelimpl.h"

namespace vesk_base {
class Thread;
}  // namespace vesk_base

namespace p2p {

// A DTLS packet: at least 13 bytes, first byte 20 to 63.
bool IsDtlsPacket(const char* data, size_t len);
// An RTP packet: at least 12 bytes, first byte 0x80 to 0xBF.
bool IsRtpPacket(const char* data, size_t len);
// True when |data| is a sequence of whole DTLS records: each a 13-byte header
// whose bytes 11 and 12 give the body length, big-endian.
bool IsWholeDtlsRecords(const char* data, size_t len);

// The wrapped channel presented to the DTLS adapter as a stream: writes are
// sent on the channel, received packets are read from a FIFO buffer.
class ChannelStream : public vesk_base::StreamInterface,
                      public sig::has_slots<> {
 public:
  static constexpr size_t kBufferSize = 8192;

  ChannelStream(TransportChannel* channel, vesk_base::Thread* owner);

  vesk_base::StreamState GetState() const override { return state_; }
  vesk_base::StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                               int* error) override;
  vesk_base::StreamResult Write(const void* data, size_t data_len,
                                size_t* written, int* error) override;
  void Close() override { state_ = vesk_base::SS_CLOSED; }

  // Stores the whole packet and signals SE_READ; false when it does not fit.
  bool OnPacketReceived(const char* data, size_t len);

 private:
  void OnFifoEvent(vesk_base::StreamInterface* stream, int events, int err);

  TransportChannel* channel_;
  vesk_base::StreamState state_ = vesk_base::SS_OPEN;
  vesk_base::FifoBuffer fifo_;
};

class DtlsTransportChannelWrapper : public TransportChannelImpl {
 public:
  enum State {
    STATE_NONE = 0,      // not doing DTLS, or the peer declined
    STATE_OFFERED = 1,   // the local identity is set
    STATE_ACCEPTED = 2,  // the remote fingerprint is set, adapter prepared
    STATE_STARTED = 3,   // handshake under way
    STATE_OPEN = 4,      // handshake complete
    STATE_CLOSED = 5,
  };

  // |channel| is not owned; its owner deletes it after the wrapper.
  DtlsTransportChannelWrapper(Transport* transport,
                              TransportChannelImpl* channel);
  ~DtlsTransportChannelWrapper() override;

  // TransportChannel
  const std::string& SessionId() const override;
  void set_session_id(const std::string& session_id) override;
  int SendPacket(const char* data, size_t len, int flags) override;
  int SetOption(vesk_base::Socket::Option opt, int value) override;
  int GetError() override;
  bool GetStats(ConnectionInfos* infos) override;
  bool IsDtlsActive() const override { return dtls_state_ != STATE_NONE; }
  bool SetSrtpCiphers(const std::vector<std::string>& ciphers) override;
  bool GetSrtpCipher(std::string* cipher) override;
  bool ExportKeyingMaterial(const std::string& label, const uint8_t* context,
                            size_t context_len, bool use_context,
                            uint8_t* result, size_t result_len) override;

  // TransportChannelImpl
  Transport* GetTransport() override { return transport_; }
  void SetRole(TransportRole role) override;
  void SetTiebreaker(uint64_t tiebreaker) override;
  void SetIceProtocolType(IceProtocolType type) override;
  void SetIceUfrag(const std::string& ice_ufrag) override;
  void SetIcePwd(const std::string& ice_pwd) override;
  void Connect() override;
  void Reset() override;
  void OnSignalingReady() override;
  void OnCandidate(const Candidate& candidate) override;
  bool SetLocalIdentity(vesk_base::SSLIdentity* identity) override;
  bool SetRemoteFingerprint(const std::string& digest_alg,
                            const uint8_t* digest, size_t digest_len) override;

  State dtls_state() const { return dtls_state_; }
  TransportChannelImpl* channel() const { return channel_; }

 protected:
  // The adapter over |stream|, which it then owns; null when there is none.
  virtual vesk_base::SSLStreamAdapter* CreateDtlsAdapter(
      vesk_base::StreamInterface* stream);

 private:
  bool SetupDtls();
  bool HandleDtlsPacket(const char* data, size_t len);
  void MaybeStartDtls();

  void OnReadableState(TransportChannel* channel);
  void OnWritableState(TransportChannel* channel);
  void OnReadPacket(TransportChannel* channel, const char* data, size_t len,
                    int flags);
  void OnRouteChange(TransportChannel* channel, const Candidate& candidate);
  void OnRequestSignaling(TransportChannelImpl* channel);
  void OnCandidateReady(TransportChannelImpl* channel, const Candidate& c);
  void OnCandidatesAllocationDone(TransportChannelImpl* channel);
  void OnRoleConflict(TransportChannelImpl* channel);
  void OnDtlsEvent(vesk_base::StreamInterface* stream, int events, int err);

  Transport* transport_;
  vesk_base::Thread* worker_thread_;
  TransportChannelImpl* channel_;
  std::unique_ptr<vesk_base::SSLStreamAdapter> dtls_;
  // Owned by |dtls_|.
  ChannelStream* downward_ = nullptr;
  std::vector<std::string> srtp_ciphers_;
  State dtls_state_ = STATE_NONE;
  std::unique_ptr<vesk_base::SSLIdentity> local_identity_;
  bool server_role_ = false;
  std::vector<uint8_t> remote_fingerprint_value_;
  std::string remote_fingerprint_algorithm_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_DTLSTRANSPORTCHANNEL_H_
