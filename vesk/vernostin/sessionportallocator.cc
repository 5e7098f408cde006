#include "vesk/vernostin/sessionportallocator.h"

namespace ostin {

SessionPortAllocator::SessionPortAllocator(
    p2p::PortAllocator* connection_allocator, const std::string& key)
    : connection_(connection_allocator), key_(key) {
  session_flags_ = connection_ ? connection_->flags() & kSessionFlags : 0;
  UpdateFlags();
}

SessionPortAllocator::~SessionPortAllocator() = default;

void SessionPortAllocator::SetSessionFlags(uint32_t session_flags) {
  session_flags_ = session_flags & kSessionFlags;
  UpdateFlags();
}

void SessionPortAllocator::UpdateFlags() {
  uint32_t base = connection_ ? connection_->flags() : 0;
  // Sharing is the connection allocator's business: this one hands every
  // request straight on.
  set_flags(((base & ~kSessionFlags) | session_flags_) &
            ~static_cast<uint32_t>(p2p::PORTALLOCATOR_ENABLE_SHARED_SESSION));
}

p2p::PortAllocatorSession* SessionPortAllocator::CreateSessionInternal(
    const std::string& content_name, int component,
    const std::string& ice_ufrag, const std::string& ice_pwd) {
  if (!connection_) return nullptr;
  // Allocator sessions are made on the worker thread only, so the
  // connection allocator carries this call's flags just while it builds
  // this call's session (which keeps its own copy of them).
  const uint32_t saved = connection_->flags();
  connection_->set_flags((saved & ~kSessionFlags) | session_flags_);
  p2p::PortAllocatorSession* session = connection_->CreateSession(
      key_, content_name, component, ice_ufrag, ice_pwd);
  connection_->set_flags(saved);
  return session;
}

}  // namespace ostin
