/*
 * Stands in for a transport's channel, passing calls down to the attached implementation and its
 * signals back up with the proxy as the sender. While nothing is attached, options and ciphers are
 * stored and the other calls give fixed answers such as -1 or false. SetImplementation swaps the
 * channel by tearing down the old one, connecting the four signals and then replaying the stored
 * settings. Teardown goes through the implementation's transport, so that transport must still
 * exist when the proxy is destroyed.
 */
#include "vesk/p2p/base/transportchannelproxy.h"

#include "vesk/p2p/base/transport.h"
#include "vesk/p2p/base/transportchannelimpl.h"

namespace p2p {

TransportChannelProxy::TransportChannelProxy(const std::string& content_name,
                                             const std::string& name,
                                             int component)
    : TransportChannel(content_name, component), name_(name) {}

TransportChannelProxy::~TransportChannelProxy() { DestroyImpl(); }

void TransportChannelProxy::DestroyImpl() {
  if (!impl_) return;
  TransportChannelImpl* impl = impl_;
  // Cleared before the teardown, so a call that comes back into the proxy meanwhile finds no
  // implementation instead of one being destroyed.
  impl_ = nullptr;
  impl->SignalReadableState.disconnect(this);
  impl->SignalWritableState.disconnect(this);
  impl->SignalReadPacket.disconnect(this);
  impl->SignalRouteChange.disconnect(this);
  // The transport destroys its channels by component, so the number is passed on rather than the
  // channel deleted here.
  if (Transport* transport = impl->GetTransport()) {
    transport->DestroyChannel(impl->component());
  }
}

void TransportChannelProxy::SetImplementation(TransportChannelImpl* impl) {
  // Attaching the one already attached changes nothing: destroying the old
  // one first would destroy the new one with it, and leave a dangling
  // pointer.
  if (impl == impl_) return;
  DestroyImpl();
  impl_ = impl;
  if (!impl_) return;
  impl_->SignalReadableState.connect(this,
                                     &TransportChannelProxy::OnReadableState);
  impl_->SignalWritableState.connect(this,
                                     &TransportChannelProxy::OnWritableState);
  impl_->SignalReadPacket.connect(this, &TransportChannelProxy::OnReadPacket);
  impl_->SignalRouteChange.connect(this, &TransportChannelProxy::OnRouteChange);
  // Replayed in the order they were set, so for an option given twice the later value is applied
  // last.
  for (const auto& [opt, value] : pending_options_)
    impl_->SetOption(opt, value);
  if (!srtp_ciphers_.empty()) impl_->SetSrtpCiphers(srtp_ciphers_);
  // Options are handed over once, whereas srtp_ciphers_ stays for the next implementation.
  pending_options_.clear();
}

int TransportChannelProxy::SendPacket(const char* data, size_t len, int flags) {
  return impl_ ? impl_->SendPacket(data, len, flags) : -1;
}

int TransportChannelProxy::SetOption(vesk_base::Socket::Option opt, int value) {
  if (impl_) return impl_->SetOption(opt, value);
  pending_options_.emplace_back(opt, value);
  return 0;
}

int TransportChannelProxy::GetError() { return impl_ ? impl_->GetError() : 0; }

bool TransportChannelProxy::GetStats(ConnectionInfos* infos) {
  return impl_ && impl_->GetStats(infos);
}

bool TransportChannelProxy::IsDtlsActive() const {
  return impl_ && impl_->IsDtlsActive();
}

bool TransportChannelProxy::SetSrtpCiphers(
    const std::vector<std::string>& ciphers) {
  srtp_ciphers_ = ciphers;
  // Without an implementation, true means only that the list was stored.
  return impl_ ? impl_->SetSrtpCiphers(ciphers) : true;
}

bool TransportChannelProxy::GetSrtpCipher(std::string* cipher) {
  return impl_ && impl_->GetSrtpCipher(cipher);
}

bool TransportChannelProxy::ExportKeyingMaterial(
    const std::string& label, const uint8_t* context, size_t context_len,
    bool use_context, uint8_t* result, size_t result_len) {
  return impl_ && impl_->ExportKeyingMaterial(label, context, context_len,
                                              use_context, result, result_len);
}

void TransportChannelProxy::OnReadableState(TransportChannel* channel) {
  // The setter drops repeats, so the proxy signals only when its own state changes.
  set_readable(channel->readable());
}

void TransportChannelProxy::OnWritableState(TransportChannel* channel) {
  set_writable(channel->writable());
}

void TransportChannelProxy::OnReadPacket(TransportChannel* /*channel*/,
                                         const char* data, size_t len,
                                         int flags) {
  SignalReadPacket(this, data, len, flags);
}

void TransportChannelProxy::OnRouteChange(TransportChannel* /*channel*/,
                                          const Candidate& candidate) {
  SignalRouteChange(this, candidate);
}

}  // namespace p2p
