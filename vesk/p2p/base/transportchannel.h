// What a media channel sees of the network: a packet pipe for one component
// of one content, with readable and writable states and signals.

#ifndef VESK_P2P_BASE_TRANSPORTCHANNEL_H_
#define VESK_P2P_BASE_TRANSPORTCHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/base/socket.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/connectioninfo.h"

namespace p2p {

// Flags of SignalReadPacket and SendPacket.
enum PacketFlags {
  PF_NORMAL = 0x00,
  // The packet bypassed DTLS and is SRTP.
  PF_SRTP_BYPASS = 0x01,
};

class TransportChannel : public sig::has_slots<> {
 public:
  TransportChannel(const std::string& content_name, int component)
      : content_name_(content_name), component_(component) {}
  ~TransportChannel() override = default;
  TransportChannel(const TransportChannel&) = delete;
  TransportChannel& operator=(const TransportChannel&) = delete;

  virtual const std::string& SessionId() const { return session_id_; }
  virtual void set_session_id(const std::string& session_id) {
    session_id_ = session_id;
  }
  // Bytes sent or -1 (the error from GetError).
  virtual int SendPacket(const char* data, size_t len, int flags) = 0;
  // 0 or a negative error.
  virtual int SetOption(vesk_base::Socket::Option opt, int value) = 0;
  virtual int GetError() = 0;
  virtual bool GetStats(ConnectionInfos* infos) = 0;
  virtual bool IsDtlsActive() const = 0;
  virtual bool SetSrtpCiphers(const std::vector<std::string>& ciphers) = 0;
  virtual bool GetSrtpCipher(std::string* cipher) = 0;
  virtual bool ExportKeyingMaterial(const std::string& label,
                                    const uint8_t* context, size_t context_len,
                                    bool use_context, uint8_t* result,
                                    size_t result_len) = 0;

  const std::string& content_name() const { return content_name_; }
  int component() const { return component_; }
  bool readable() const { return readable_; }
  bool writable() const { return writable_; }

  // (channel)
  sig::signal1<TransportChannel*> SignalReadableState;
  sig::signal1<TransportChannel*> SignalWritableState;
  // (channel, data, length, flags)
  sig::signal4<TransportChannel*, const char*, size_t, int> SignalReadPacket;
  // (channel, remote candidate of the new best path)
  sig::signal2<TransportChannel*, const Candidate&> SignalRouteChange;
  // Emitted by the owner just before it deletes the channel.
  sig::signal1<TransportChannel*> SignalDestroyed;

 protected:
  // A change emits the matching signal; the current value does nothing.
  void set_readable(bool readable);
  void set_writable(bool writable);

 private:
  std::string session_id_;
  std::string content_name_;
  int component_;
  bool readable_ = false;
  bool writable_ = false;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_TRANSPORTCHANNEL_H_
