// The port allocator one call gathers through: the connection's allocator
// with the flags of this call. Two calls of one connection may need
// different flags (no relay candidates towards a conference, credentials in
// the relay request); each keeps its own and applies them only to the
// allocator sessions its transports create. Set on the connection's
// allocator itself, one call's flags would change those of every other call
// of the connection.

#ifndef VESK_VERNOSTIN_SESSIONPORTALLOCATOR_H_
#define VESK_VERNOSTIN_SESSIONPORTALLOCATOR_H_

#include <cstdint>
#include <string>

#include "vesk/p2p/base/portallocator.h"

namespace ostin {

class SessionPortAllocator : public p2p::PortAllocator {
 public:
  // The flags this call decides on; the others follow the connection's.
  static constexpr uint32_t kSessionFlags =
      p2p::PORTALLOCATOR_DISABLE_RELAY | p2p::PORTALLOCATOR_ENABLE_SHARED_UFRAG;

  // |connection_allocator| is not owned and outlives this one; |key| is
  // the key of the sessions it shares (the call's session id).
  SessionPortAllocator(p2p::PortAllocator* connection_allocator,
                       const std::string& key);
  ~SessionPortAllocator() override;

  // Sets or clears the bits of kSessionFlags in |session_flags|; the others
  // are ignored.
  void SetSessionFlags(uint32_t session_flags);
  uint32_t session_flags() const { return session_flags_; }
  p2p::PortAllocator* connection_allocator() const { return connection_; }

 protected:
  p2p::PortAllocatorSession* CreateSessionInternal(
      const std::string& content_name, int component,
      const std::string& ice_ufrag, const std::string& ice_pwd) override;

 private:
  void UpdateFlags();

  p2p::PortAllocator* const connection_;
  const std::string key_;
  uint32_t session_flags_ = 0;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_SESSIONPORTALLOCATOR_H_
