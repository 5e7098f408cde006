/*
 * Keeps the process-wide table of transports by name and turns address records into text.
 * Registering, finding and unregistering go through one map under one mutex, so they may be called
 * from different threads. The table holds bare pointers: removing a name does not delete its
 * transport.
 */
#include "platform/dez/deztransport.h"

#include <sys/socket.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

struct DezTransportRegistry {
  std::mutex mutex;
  std::map<std::string, DezTransport*> transports;
};

DezTransportRegistry& DezTransports() {
  // Never destroyed, so lookups made while the process exits still find a live map and mutex.
  static DezTransportRegistry* registry = new DezTransportRegistry;
  return *registry;
}

}  // namespace

bool DezTransportManagerRegisterTransport(const char* name, DezTransport* transport) {
  if (name == nullptr || transport == nullptr) return false;
  DezTransportRegistry& r = DezTransports();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.transports[name] = transport;
  return true;
}

DezTransport* DezTransportManagerFindTransport(const char* name) {
  if (name == nullptr) return nullptr;
  DezTransportRegistry& r = DezTransports();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.transports.find(name);
  // The lock ends with this return, so the caller must itself keep the transport from being
  // deleted while using it.
  return it == r.transports.end() ? nullptr : it->second;
}

void DezTransportAddressToText(const DezTransportAddress* address, char* out, size_t room) {
  if (out == nullptr || room == 0) return;
  if (address == nullptr || address->family != AF_INET) {
    snprintf(out, room, "unknown");
    return;
  }
  // Host order puts the first number in the top byte: 0x7F000001 prints as 127.0.0.1.
  const uint32_t ip = address->ipv4;
  snprintf(out, room, "%u.%u.%u.%u:%d", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
           address->port);
}

void DezTransportManagerUnregisterTransport(const char* name) {
  if (name == nullptr) return;
  DezTransportRegistry& r = DezTransports();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.transports.erase(name);
}

}  // namespace platform
