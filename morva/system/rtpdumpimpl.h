#ifndef MORVA_SYSTEM_RTPDUMPIMPL_H_
#define MORVA_SYSTEM_RTPDUMPIMPL_H_

#include "morva/system/rtpdump.h"

namespace morva {

class CriticalSectionWrapper;
class FileWrapper;

class RtpDumpImpl : public RtpDump {
 public:
  RtpDumpImpl();
  ~RtpDumpImpl() override;

  int32_t Start(const char* fileNameUTF8) override;
  int32_t Stop() override;
  bool IsActive() const override;
  int32_t DumpPacket(const uint8_t* packet, uint16_t packetLength) override;

  // Largest packet a record holds: its 16-bit length field counts the
  // 8-byte record header too.
  static const uint16_t kMaxPacketLength = 0xFFFF - 8;

 private:
  // Whether the second byte marks an RTCP packet (192, 200 to 207).
  static bool RTCP(const uint8_t* packet);
  // Milliseconds of the multimedia timer.
  static uint32_t GetTimeInMS();

  CriticalSectionWrapper* _critSect;
  FileWrapper& _file;
  uint32_t _startTime;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_RTPDUMPIMPL_H_
