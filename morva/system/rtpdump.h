// The engines' RTP dump: records the RTP and RTCP packets given to it into a
// file in the rtpplay layout ("#!rtpplay1.0 \n", 16 zero bytes, then one
// record per packet with its time offset from the multimedia timer).
#ifndef MORVA_SYSTEM_RTPDUMP_H_
#define MORVA_SYSTEM_RTPDUMP_H_

#include <cstdint>

namespace morva {

class RtpDump {
 public:
  static RtpDump* CreateRtpDump();
  static void DestroyRtpDump(RtpDump* object);

  // Opens |fileNameUTF8| (truncated) and writes the file header, closing a
  // file open before; 0, or -1.
  virtual int32_t Start(const char* fileNameUTF8) = 0;
  // Flushes and closes the file; 0.
  virtual int32_t Stop() = 0;
  virtual bool IsActive() const = 0;
  // Appends one packet; 0 when written or while idle, -1 for a missing or
  // empty packet, one too long for a record, or a failed write.
  virtual int32_t DumpPacket(const uint8_t* packet, uint16_t packetLength) = 0;

 protected:
  virtual ~RtpDump() {}
};

}  // namespace morva

#endif  // MORVA_SYSTEM_RTPDUMP_H_
