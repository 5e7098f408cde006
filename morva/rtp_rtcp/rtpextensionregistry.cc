/*
 * Keeps the entries in a map ordered by id, and that order defines the layout: offsets, First and
 * Next follow ascending ids. Lookups by type go through GetId, which stops at the lowest matching
 * id.
 */
#include "morva/rtp_rtcp/rtpextensionregistry.h"

namespace morva {

// Four bytes are one id/length byte and a 3-byte offset.
static uint8_t RtpExtensionElementLength(RtpExtensionType type) {
  // The audio level element is written by the audio sender in a block of its
  // own, so it adds nothing to a header built from the registry.
  return type == kRtpExtensionTransmissionTimeOffset ? 4 : 0;
}

// An id in use is refused even for the same type, but one type may hold several ids.
int32_t RtpExtensionRegistry::Register(RtpExtensionType type, uint8_t id) {
  if (id < 1 || id > 14) return -1;
  if (entries_.count(id) != 0) return -1;
  entries_[id] = Entry{type, RtpExtensionElementLength(type)};
  return 0;
}

// Removes only the lowest id of the type; further ids stay registered.
int32_t RtpExtensionRegistry::Deregister(RtpExtensionType type) {
  uint8_t id = 0;
  if (GetId(type, id) != 0) return -1;
  entries_.erase(id);
  return 0;
}

int32_t RtpExtensionRegistry::GetId(RtpExtensionType type, uint8_t& id) const {
  for (const auto& [key, entry] : entries_) {
    if (entry.type == type) {
      id = key;
      return 0;
    }
  }
  return -1;
}

int32_t RtpExtensionRegistry::GetType(uint8_t id,
                                      RtpExtensionType& type) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return -1;
  type = it->second.type;
  return 0;
}

uint16_t RtpExtensionRegistry::TotalLength() const {
  uint16_t length = 0;
  for (const auto& [key, entry] : entries_) length += entry.length;
  return length == 0 ? 0 : static_cast<uint16_t>(length + 4);
}

// With audio level under 2 and the time offset under 5, both start at 4, since the former adds no
// bytes.
int32_t RtpExtensionRegistry::OffsetOf(RtpExtensionType type) const {
  int32_t offset = 4;
  for (const auto& [key, entry] : entries_) {
    if (entry.type == type) return offset;
    offset += entry.length;
  }
  return -1;
}

RtpExtensionType RtpExtensionRegistry::First() const {
  return entries_.empty() ? kRtpExtensionNone : entries_.begin()->second.type;
}

RtpExtensionType RtpExtensionRegistry::Next(RtpExtensionType type) const {
  uint8_t id = 0;
  if (GetId(type, id) != 0) return kRtpExtensionNone;
  auto it = entries_.upper_bound(id);
  return it == entries_.end() ? kRtpExtensionNone : it->second.type;
}

// Adds to what the target holds; an id already taken there keeps its entry.
void RtpExtensionRegistry::CopyTo(RtpExtensionRegistry& other) const {
  for (const auto& [key, entry] : entries_) other.Register(entry.type, key);
}

void RtpExtensionRegistry::Erase() { entries_.clear(); }

}  // namespace morva
