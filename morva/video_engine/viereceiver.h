// Where a video channel's incoming RTP and RTCP enter: optional external
// decryption and dump, then the channel's RTP/RTCP modules; the payloads they
// extract come back here for the video coding module.
#ifndef MORVA_VIDEO_ENGINE_VIERECEIVER_H_
#define MORVA_VIDEO_ENGINE_VIERECEIVER_H_

#include <cstdint>
#include <list>
#include <memory>

#include "morva/rtp_rtcp/rtpreceiverobservers.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/udp_transport/udptransport.h"

namespace morva {

class Encryption;
class RtpDump;
class RtpRtcp;
class VideoCodingModule;

class ViEReceiver : public UdpTransportData, public RtpData {
 public:
  ViEReceiver(int channelId, VideoCodingModule* moduleVcm);
  ~ViEReceiver() override;

  int RegisterExternalDecryption(Encryption* decryption);
  int DeregisterExternalDecryption();
  void SetRtpRtcpModule(RtpRtcp* moduleRtpRtcp);
  void RegisterSimulcastRtpRtcpModules(const std::list<RtpRtcp*>& rtpModules);
  void StartReceive();
  void StopReceive();
  bool Receiving() const;

  int StartRTPDump(const char fileNameUTF8[1024]);
  int StopRTPDump();

  // From an external transport: -1 while not receiving.
  int ReceivedRTPPacket(const void* rtpPacket, int rtpPacketLength);
  int ReceivedRTCPPacket(const void* rtcpPacket, int rtcpPacketLength);

  // UdpTransportData.
  void IncomingRTPPacket(const int8_t* rtpPacket, int32_t rtpPacketLength,
                         const char* fromIP, uint16_t fromPort) override;
  void IncomingRTCPPacket(const int8_t* rtcpPacket, int32_t rtcpPacketLength,
                          const char* fromIP, uint16_t fromPort) override;

  // RtpData.
  int32_t OnReceivedPayloadData(const uint8_t* payloadData,
                                uint16_t payloadSize,
                                const RtpHeaderInfo& rtpHeader) override;

 private:
  int InsertRTPPacket(const int8_t* rtpPacket, int rtpPacketLength);
  int InsertRTCPPacket(const int8_t* rtcpPacket, int rtcpPacketLength);
  // Decrypts and dumps under the lock; false when the packet is dropped.
  bool Prepare(bool rtcp, const uint8_t** packet, int* length);

  std::unique_ptr<CriticalSectionWrapper> receiveCritsect_;
  const int channelId_;
  RtpRtcp* rtpRtcp_ = nullptr;
  std::list<RtpRtcp*> rtpRtcpSimulcast_;
  VideoCodingModule* vcm_;
  Encryption* externalDecryption_ = nullptr;
  std::unique_ptr<uint8_t[]> decryptionBuffer_;
  RtpDump* rtpDump_ = nullptr;
  bool receiving_ = false;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERECEIVER_H_
