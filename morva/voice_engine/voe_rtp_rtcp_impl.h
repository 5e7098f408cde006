// The engine's part behind the RTP/RTCP interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_RTP_RTCP_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_RTP_RTCP_IMPL_H_

#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {

namespace voe {
// A forward declaration is enough because this header only holds a pointer; the source file
// includes the full type to use it.
class SharedData;
}  // namespace voe

// Stays abstract, as it declares no Release of its own; it becomes usable only as a base of the
// engine object. Apart from the shared pointer it has no data, so what the setters change lives in
// the channels.
class VoERTP_RTCPImpl : public VoERTP_RTCP {
 public:
  int RegisterRTPObserver(int channel, RTPObserver& observer) override;
  int DeRegisterRTPObserver(int channel) override;
  int RegisterRTCPObserver(int channel, RTCPObserver& observer) override;
  int DeRegisterRTCPObserver(int channel) override;
  int SetLocalSSRC(int channel, unsigned int ssrc) override;
  int GetLocalSSRC(int channel, unsigned int& ssrc) override;
  int GetRemoteSSRC(int channel, unsigned int& ssrc) override;
  int SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char ID) override;
  int GetRTPAudioLevelIndicationStatus(int channel, bool& enabled, unsigned char& ID) override;
  int GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) override;
  int SetRTCPStatus(int channel, bool enable) override;
  int GetRTCPStatus(int channel, bool& enabled) override;
  int SetRTCP_CNAME(int channel, const char cName[256]) override;
  int GetRTCP_CNAME(int channel, char cName[256]) override;
  int GetRemoteRTCP_CNAME(int channel, char cName[256]) override;
  // The overrides carry no default arguments. Defaults follow the static type of the call, so a
  // caller holding a VoERTP_RTCP may leave out the last two pointers, but one holding this class
  // must pass them.
  int GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow,
                        unsigned int& timestamp, unsigned int& playoutTimestamp,
                        unsigned int* jitter, unsigned short* fractionLost) override;
  int GetRTPStatistics(int channel, unsigned int& averageJitterMs, unsigned int& maxJitterMs,
                       unsigned int& discardedPackets) override;
  int GetRTCPStatistics(int channel, RTCPStatistics& stats) override;
  int SendApplicationDefinedRTCPPacket(int channel, unsigned char subType, unsigned int name,
                                       const char* data, unsigned short dataLengthInBytes) override;
  int SetFECStatus(int channel, bool enable, int redPayloadtype) override;
  int GetFECStatus(int channel, bool& enabled, int& redPayloadtype) override;
  int StartRTPDump(int channel, const char fileNameUTF8[1024], int direction) override;
  int StopRTPDump(int channel, int direction) override;
  int RTPDumpIsActive(int channel, int direction) override;
  int InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit,
                           const char* payloadData, unsigned short payloadSize) override;

 protected:
  // Protected, so that only a derived class can construct this part.
  explicit VoERTP_RTCPImpl(voe::SharedData* shared);
  // Protected as well, which keeps outside code from deleting the engine through this part;
  // callers give their reference back with Release instead.
  ~VoERTP_RTCPImpl() override;

  // Borrowed: the destructor does not delete it. The const fixes the pointer for the object's
  // lifetime, while the data behind it can still change.
  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_RTP_RTCP_IMPL_H_
