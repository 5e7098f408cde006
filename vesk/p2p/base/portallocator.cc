#include "vesk/p2p/base/portallocator.h"

namespace p2p {

PortAllocatorSession::PortAllocatorSession(const std::string& content_name,
                                           int component,
                                           const std::string& username,
                                           const std::string& password,
                                           uint32_t flags)
    : content_name_(content_name), component_(component), flags_(flags) {
  if (flags & PORTALLOCATOR_ENABLE_SHARED_UFRAG) {
    username_ = username;
    password_ = password;
  }
}

PortAllocatorSession* PortAllocator::CreateSession(
    const std::string& /*key*/, const std::string& content_name, int component,
    const std::string& ice_ufrag, const std::string& ice_pwd) {
  // Sessions shared by key come with the shared allocation; until then
  // every channel gets a session of its own.
  return CreateSessionInternal(content_name, component, ice_ufrag, ice_pwd);
}

bool PortAllocator::SetPortRange(int min_port, int max_port) {
  if (min_port > max_port) return false;
  min_port_ = min_port;
  max_port_ = max_port;
  return true;
}

}  // namespace p2p
