// Maps one-byte header extension ids (1..14) to the extension types.
#ifndef MORVA_RTP_RTCP_RTPEXTENSIONREGISTRY_H_
#define MORVA_RTP_RTCP_RTPEXTENSIONREGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <map>

namespace morva {

enum RtpExtensionType : int {
  kRtpExtensionNone = 0,
  kRtpExtensionTransmissionTimeOffset = 1,
  kRtpExtensionAudioLevel = 2,
};

// Not locked: its owners guard it with their own locks.
class RtpExtensionRegistry {
 public:
  // -1 for an id outside 1..14 or one already in use.
  int32_t Register(RtpExtensionType type, uint8_t id);
  int32_t Deregister(RtpExtensionType type);
  // The lowest id registered for |type|.
  int32_t GetId(RtpExtensionType type, uint8_t& id) const;
  int32_t GetType(uint8_t id, RtpExtensionType& type) const;
  // Bytes a header built from the registry carries: 0 without element bytes,
  // else the element bytes plus the 4-byte block header.
  uint16_t TotalLength() const;
  // 4 plus the element bytes under lower ids, -1 when not registered.
  int32_t OffsetOf(RtpExtensionType type) const;
  // The types in id order; kRtpExtensionNone at the end.
  RtpExtensionType First() const;
  RtpExtensionType Next(RtpExtensionType type) const;
  void CopyTo(RtpExtensionRegistry& other) const;
  void Erase();
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    RtpExtensionType type;
    uint8_t length;
  };
  std::map<uint8_t, Entry> entries_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPEXTENSIONREGISTRY_H_
