// The channel a media channel holds for one component of one content: it
// exists before the transport that will carry the content, keeps socket
// options and SRTP ciphers until a real channel is attached, then forwards to
// it and relays its signals.

#ifndef VESK_P2P_BASE_TRANSPORTCHANNELPROXY_H_
#define VESK_P2P_BASE_TRANSPORTCHANNELPROXY_H_

#include <string>
#include <utility>
#include <vector>

#include "vesk/p2p/base/transportchannel.h"

namespace p2p {

class TransportChannelImpl;

class TransportChannelProxy : public TransportChannel {
 public:
  TransportChannelProxy(const std::string& content_name,
                        const std::string& name, int component);
  // Has the implementation's transport destroy it.
  ~TransportChannelProxy() override;

  const std::string& name() const { return name_; }
  TransportChannelImpl* impl() const { return impl_; }

  // Replaces (and has its transport destroy) any earlier implementation,
  // then hands the new one what was set so far.
  void SetImplementation(TransportChannelImpl* impl);

  int SendPacket(const char* data, size_t len, int flags) override;
  int SetOption(vesk_base::Socket::Option opt, int value) override;
  int GetError() override;
  bool GetStats(ConnectionInfos* infos) override;
  bool IsDtlsActive() const override;
  bool SetSrtpCiphers(const std::vector<std::string>& ciphers) override;
  bool GetSrtpCipher(std::string* cipher) override;
  bool ExportKeyingMaterial(const std::string& label, const uint8_t* context,
                            size_t context_len, bool use_context,
                            uint8_t* result, size_t result_len) override;

 private:
  void DestroyImpl();
  void OnReadableState(TransportChannel* channel);
  void OnWritableState(TransportChannel* channel);
  void OnReadPacket(TransportChannel* channel, const char* data, size_t len,
                    int flags);
  void OnRouteChange(TransportChannel* channel, const Candidate& candidate);

  std::string name_;
  TransportChannelImpl* impl_ = nullptr;
  std::vector<std::pair<vesk_base::Socket::Option, int>> pending_options_;
  std::vector<std::string> srtp_ciphers_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_TRANSPORTCHANNELPROXY_H_
