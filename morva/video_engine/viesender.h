// The outgoing transport of a video channel's RTP/RTCP modules: dumps and
// optionally encrypts each packet before the transport in use sends it.
#ifndef MORVA_VIDEO_ENGINE_VIESENDER_H_
#define MORVA_VIDEO_ENGINE_VIESENDER_H_

#include <cstdint>
#include <memory>

#include "morva/rtp_rtcp/transport.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class Encryption;
class RtpDump;

class ViESender : public Transport {
 public:
  explicit ViESender(int channelId);
  ~ViESender() override;

  int RegisterExternalEncryption(Encryption* encryption);
  int DeregisterExternalEncryption();
  int RegisterSendTransport(Transport* transport);
  int DeregisterSendTransport();
  int StartRTPDump(const char fileNameUTF8[1024]);
  int StopRTPDump();

  int SendPacket(int vieId, const void* data, int len) override;
  int SendRTCPPacket(int vieId, const void* data, int len) override;

 private:
  int Send(bool rtcp, const void* data, int len);

  const int channelId_;
  std::unique_ptr<CriticalSectionWrapper> critsect_;
  Encryption* externalEncryption_ = nullptr;
  std::unique_ptr<unsigned char[]> encryptionBuffer_;
  Transport* transport_ = nullptr;
  RtpDump* rtpDump_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIESENDER_H_
