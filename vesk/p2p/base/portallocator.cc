/*
 * Hands out allocator sessions, either made directly by CreateSessionInternal or, with the sharing
 * flag, as proxies over one real session per key. The first call for a key wraps a real session,
 * stores it in shared_sessions_ and listens for its SignalDestroyed; later calls only add a proxy.
 * An entry leaves the map when its session announces its end, or when the allocator deletes those
 * still left.
 */
#include "vesk/p2p/base/portallocator.h"

#include <vector>

#include "vesk/p2p/base/proxyportallocatorsession.h"
#include "vesk/p2p/base/sharedportallocatorsession.h"

namespace p2p {

PortAllocatorSession::PortAllocatorSession(const std::string& content_name,
                                           int component,
                                           const std::string& username,
                                           const std::string& password,
                                           uint32_t flags)
    : content_name_(content_name), component_(component), flags_(flags) {
  // Without the flag, username() and password() stay empty whatever the caller passed.
  if (flags & PORTALLOCATOR_ENABLE_SHARED_UFRAG) {
    username_ = username;
    password_ = password;
  }
}

PortAllocator::~PortAllocator() { DeleteSharedSessions(); }

void PortAllocator::DeleteSharedSessions() {
  std::vector<SharedPortAllocatorSession*> left;
  for (auto& entry : shared_sessions_) left.push_back(entry.second);
  // Emptying the map and disconnecting before the delete keeps a dying session's signal from
  // reaching OnSharedSessionDestroyed during the loop. A second call finds nothing to delete.
  shared_sessions_.clear();
  for (SharedPortAllocatorSession* shared : left) {
    shared->SignalDestroyed.disconnect(this);
    delete shared;
  }
}

PortAllocatorSession* PortAllocator::CreateSession(
    const std::string& key, const std::string& content_name, int component,
    const std::string& ice_ufrag, const std::string& ice_pwd) {
  if (!(flags_ & PORTALLOCATOR_ENABLE_SHARED_SESSION))
    return CreateSessionInternal(content_name, component, ice_ufrag, ice_pwd);
  // operator[] adds a null entry for a new key, and the reference lets the session made below fill
  // it.
  SharedPortAllocatorSession*& shared = shared_sessions_[key];
  if (!shared) {
    shared = new SharedPortAllocatorSession(
        CreateSessionInternal(content_name, component, ice_ufrag, ice_pwd));
    shared->SignalDestroyed.connect(this,
                                    &PortAllocator::OnSharedSessionDestroyed);
  }
  auto* proxy = new ProxyPortAllocatorSession(content_name, component, flags_);
  shared->RegisterProxySession(proxy);
  return proxy;
}

void PortAllocator::OnSharedSessionDestroyed(
    SharedPortAllocatorSession* session) {
  // The map is keyed by string, so the session is sought by value; the return matters, as erase
  // invalidates the iterator.
  for (auto it = shared_sessions_.begin(); it != shared_sessions_.end(); ++it) {
    if (it->second == session) {
      shared_sessions_.erase(it);
      return;
    }
  }
}

// Equal bounds pass: (5000, 5000) is stored, while (6000, 5000) returns false.
bool PortAllocator::SetPortRange(int min_port, int max_port) {
  if (min_port > max_port) return false;
  min_port_ = min_port;
  max_port_ = max_port;
  return true;
}

}  // namespace p2p
