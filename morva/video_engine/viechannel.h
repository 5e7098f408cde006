// One video channel: an RTP session with its own RTP/RTCP module (a child of
// the encoder's), the receive-side video coding module and its decoding
// thread, the receiver and sender stages, lip sync with a voice channel, and
// either the engine's own sockets or an external transport. Decoded frames
// leave through the frame-provider base.
#ifndef MORVA_VIDEO_ENGINE_VIECHANNEL_H_
#define MORVA_VIDEO_ENGINE_VIECHANNEL_H_

#include <cstdint>
#include <list>
#include <memory>

#include "morva/rtp_rtcp/rtcpreceiverobservers.h"
#include "morva/rtp_rtcp/rtcpsender.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/rtpreceiverobservers.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_engine/viefilerecorder.h"
#include "morva/video_engine/vieframeproviderbase.h"
#include "morva/video_engine/viereceiver.h"
#include "morva/video_engine/viesender.h"
#include "morva/video_engine/viesyncmodule.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

class Encryption;
class ProcessThread;
class ThreadWrapper;
class UdpTransportImpl;
class VideoCodingModule;
class ViECodecObserver;
class ViEEffectFilter;
class ViENetworkObserver;
class ViERTCPObserver;
class ViERTPObserver;
class VoEVideoSync;

// The channel is itself the callback target for its modules: the coding module's key frame,
// decoded frame, statistics and resend interfaces and the RTP module's two feedback interfaces are
// all bases. Calls can therefore enter from the decoding thread as well as from the application.
// Observers, the external transport, the encryption and the effect filter are kept as plain
// pointers, so their owners must keep them alive until they are deregistered.
class ViEChannel : public VCMFrameTypeCallback,
                   public VCMReceiveCallback,
                   public VCMReceiveStatisticsCallback,
                   public VCMPacketRequestCallback,
                   public VCMFrameStorageCallback,
                   public RtcpFeedback,
                   public RtpFeedback,
                   public ViEFrameProviderBase {
 public:
  // Owns |bandwidthObserver|; |defaultRtpRtcp| (the encoder's module) becomes
  // the parent of the channel's modules.
  ViEChannel(int32_t channelId, int32_t engineId, uint32_t numberOfCores,
             ProcessThread& moduleProcessThread,
             RtcpIntraFrameObserver* intraFrameObserver,
             RtcpBandwidthObserver* bandwidthObserver,
             RtcpReceiveBitrateObserver* remoteBitrateObserver,
             RtpRtcp* defaultRtpRtcp);
  // The unique_ptr members release themselves, but simulcastRtpRtcp_, socketTransport_ and
  // decodeThread_ hold plain pointers that member destruction leaves alone. Whatever the channel
  // owns through them must be released explicitly.
  ~ViEChannel() override;

  int32_t Init();

  // Codecs and decoding.
  int32_t SetSendCodec(const VideoCodec& videoCodec, bool newStream = true);
  int32_t SetReceiveCodec(const VideoCodec& videoCodec);
  int32_t GetReceiveCodec(VideoCodec& videoCodec);
  int32_t RegisterCodecObserver(ViECodecObserver* observer);
  int32_t ReceiveCodecStatistics(uint32_t& numKeyFrames,
                                 uint32_t& numDeltaFrames);
  uint32_t DiscardedPackets() const;
  int32_t WaitForKeyFrame(bool wait);
  int32_t SetSignalPacketLossStatus(bool enable, bool onlyKeyFrames);
  int32_t EnableKeyFrameRequestCallback(bool enable);
  int32_t RegisterEffectFilter(ViEEffectFilter* effectFilter);
  int32_t EnableColorEnhancement(bool enable);
  // Also starts the round-trip report timer by setting lastRttReportMs_. A unit test starts and
  // stops the thread just for that before it runs decode rounds by hand.
  int32_t StartDecodeThread();
  int32_t StopDecodeThread();

  // RTP and RTCP settings.
  int32_t SetRTCPMode(RtcpMethod rtcpMode);
  int32_t GetRTCPMode(RtcpMethod& rtcpMode);
  int32_t SetNACKStatus(bool enable);
  int32_t SetFECStatus(bool enable, unsigned char payloadTypeRED,
                       unsigned char payloadTypeFEC);
  int32_t SetHybridNACKFECStatus(bool enable, unsigned char payloadTypeRED,
                                 unsigned char payloadTypeFEC);
  int32_t SetKeyFrameRequestMethod(RtpKeyFrameRequestMethod method);
  bool EnableRemb(bool enable);
  int32_t EnableTMMBR(bool enable);
  // |usage| 1 is a retransmission stream; |simulcastIdx| 0 the main module.
  int32_t SetSSRC(uint32_t SSRC, int usage, unsigned char simulcastIdx);
  int32_t SetRemoteSSRCType(int usage, uint32_t SSRC) const;
  int32_t GetLocalSSRC(uint32_t& SSRC);
  int32_t GetRemoteSSRC(uint32_t& SSRC);
  // An array parameter is only a pointer, so the size is not checked: the caller must provide 15
  // entries, the most that RTP's 4-bit CSRC count can announce. An empty list still gives 0, with
  // a trace line to say so.
  int32_t GetRemoteCSRC(unsigned int CSRCs[15]);
  int32_t SetStartSequenceNumber(uint16_t sequenceNumber);
  int32_t SetRTCPCName(const char rtcpCName[256]);
  int32_t GetRTCPCName(char rtcpCName[256]);
  // The buffer must really hold 256 bytes: an RTCP CNAME has an 8-bit length, so it can take 255
  // bytes plus the terminating zero.
  int32_t GetRemoteRTCPCName(char rtcpCName[256]);
  int32_t RegisterRtpObserver(ViERTPObserver* observer);
  int32_t RegisterRtcpObserver(ViERTCPObserver* observer);
  // Answers -1 unless the channel is sending and RTCP is on. It also refuses null |data| and a
  // length that is not a multiple of four, since RTCP packets are made of 32-bit words: 8 bytes
  // pass, 6 do not.
  int32_t SendApplicationDefinedRTCPPacket(const unsigned char subType,
                                           unsigned int name,
                                           const uint8_t* data,
                                           uint16_t dataLengthInBytes);
  int32_t GetSendRtcpStatistics(uint16_t& fractionLost,
                                uint32_t& cumulativeLost,
                                uint32_t& extendedMax, uint32_t& jitterSamples,
                                int32_t& rttMs);
  int32_t GetReceivedRtcpStatistics(uint16_t& fractionLost,
                                    uint32_t& cumulativeLost,
                                    uint32_t& extendedMax,
                                    uint32_t& jitterSamples, int32_t& rttMs);
  int32_t GetRtpStatistics(uint32_t& bytesSent, uint32_t& packetsSent,
                           uint32_t& bytesReceived, uint32_t& packetsReceived);
  void GetBandwidthUsage(uint32_t& totalBitrateSent,
                         uint32_t& videoBitrateSent,
                         uint32_t& fecBitrateSent,
                         uint32_t& nackBitrateSent);
  int GetEstimatedReceiveBandwidth(uint32_t* estimatedBandwidth);
  int32_t SetMTU(uint16_t mtu);
  int32_t StartRTPDump(const char fileNameUTF8[1024], int direction);
  int32_t StopRTPDump(int direction);
  RtpRtcp* rtp_rtcp() { return rtpRtcp_.get(); }

  // Transport and network.
  int32_t SetLocalReceiver(uint16_t rtpPort, uint16_t rtcpPort,
                           const char* ipAddress);
  int32_t GetLocalReceiver(uint16_t& rtpPort, uint16_t& rtcpPort,
                           char* ipAddress) const;
  // Puts the engine's own sockets in use, after which RegisterSendTransport answers -1. An address
  // that does not parse gives -1, and a loopback destination changes the local SSRC to 0xFFFFFFFF.
  int32_t SetSendDestination(const char* ipAddress, uint16_t rtpPort,
                             uint16_t rtcpPort, uint16_t sourceRtpPort,
                             uint16_t sourceRtcpPort);
  int32_t GetSendDestination(char* ipAddress, uint16_t& rtpPort,
                             uint16_t& rtcpPort, uint16_t& sourceRtpPort,
                             uint16_t& sourceRtcpPort) const;
  int32_t GetSourceInfo(uint16_t& rtpPort, uint16_t& rtcpPort,
                        char* ipAddress, uint32_t ipAddressLength);
  // Needs a destination or an external transport first, otherwise -1. A second start answers the
  // positive code 12006, so callers must compare with 0 and not test for a negative result.
  int32_t StartSend();
  // Answers 12007 when the channel is not sending, again a positive code and not -1.
  int32_t StopSend();
  bool Sending();
  int32_t StartReceive();
  int32_t StopReceive();
  bool Receiving();
  // The transport is kept by address and must stay alive until DeregisterSendTransport.
  // Registration fails with -1 when one is already registered or the engine's sockets are in use.
  int32_t RegisterSendTransport(Transport& transport);
  // Refused with -1 while sending, so StopSend has to come first, and also when nothing is
  // registered.
  int32_t DeregisterSendTransport();
  // Entry point for packets that an external transport received. Answers -1 before StartReceive,
  // and also when the RTP module rejects the packet, for instance one shorter than an RTP header.
  int32_t ReceivedRTPPacket(const void* rtpPacket, const int32_t rtpPacketLength);
  int32_t ReceivedRTCPPacket(const void* rtcpPacket,
                             const int32_t rtcpPacketLength);
  int32_t EnableIPv6();
  bool IsIPv6Enabled();
  int32_t SetSourceFilter(const uint16_t rtpPort, const uint16_t rtcpPort,
                          const char* ipAddress);
  int32_t GetSourceFilter(uint16_t& rtpPort, uint16_t& rtcpPort,
                          char* ipAddress) const;
  int32_t SetToS(const int32_t DSCP, const bool useSetSockOpt);
  int32_t GetToS(int32_t& DSCP, bool& useSetSockOpt) const;
  int32_t GetSendGQoS(bool& enabled, int32_t& serviceType,
                      int32_t& overrideDSCP) const;
  int32_t SendUDPPacket(const int8_t* data, const uint32_t length,
                        int32_t& transmittedBytes, bool useRtcpSocket);
  int32_t SetPacketTimeoutNotification(bool enable, uint32_t timeoutSeconds);
  // A null |observer| clears the slot. Registering over an existing observer gives -1, so a
  // replacement takes two calls.
  int32_t RegisterNetworkObserver(ViENetworkObserver* observer);
  bool NetworkObserverRegistered();
  int32_t SetPeriodicDeadOrAliveStatus(const bool enable,
                                       const uint32_t sampleTimeSeconds);
  // Only one encryption object at a time: a second registration gives -1 until
  // DeRegisterExternalEncryption is called. The external transport stays registered through such a
  // change.
  int32_t RegisterExternalEncryption(Encryption* encryption);
  int32_t DeRegisterExternalEncryption();
  int32_t SetVoiceChannel(int32_t veChannelId, VoEVideoSync* veSyncInterface);
  int32_t VoiceChannel();

  int32_t ChannelId() const { return channelId_; }
  // The recorder is a member of the channel, so the reference dies with it.
  ViEFileRecorder& GetIncomingFileRecorder() { return fileRecorder_; }

  // VCMFrameTypeCallback.
  int32_t RequestKeyFrame() override;
  int32_t SliceLossIndicationRequest(uint64_t pictureId) override;
  // VCMReceiveCallback.
  int32_t FrameToRender(VideoFrame& videoFrame) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t pictureId) override;
  // VCMReceiveStatisticsCallback.
  int32_t ReceiveStatistics(uint32_t bitRate, uint32_t frameRate) override;
  // VCMPacketRequestCallback.
  int32_t ResendPackets(const uint16_t* sequenceNumbers,
                        uint16_t length) override;
  // VCMFrameStorageCallback: stores nothing.
  int32_t StoreReceivedFrame(const EncodedVideoData& frameToStore) override;
  // RtcpFeedback.
  void OnApplicationDataReceived(int32_t id, uint8_t subType, uint32_t name,
                                 uint16_t length, const uint8_t* data) override;
  // These four RTCP reports are dropped on purpose: the empty bodies satisfy the interface and
  // change no state.
  void OnXrVoipMetricsReceived(int32_t, const RtcpVoipMetrics&) override {}
  void OnRtcpPacketTimeout(int32_t) override {}
  void OnSenderReportReceived(int32_t, uint32_t) override {}
  void OnReceiverReportReceived(int32_t, uint32_t) override {}
  // RtpFeedback.
  int32_t OnInitializeDecoder(int32_t id, int8_t payloadType,
                              const char* payloadName, uint32_t frequency,
                              uint8_t channels, uint32_t rate) override;
  // |id| is a module id with the channel number in its low 16 bits. Nothing is reported while the
  // channel is not receiving, but a registered external transport counts as receiving here, even
  // without StartReceive.
  void OnPacketTimeout(int32_t id) override;
  // Ends a reported timeout, but only for a real RTP packet: a keep-alive leaves the timeout
  // standing. Later packets report nothing more.
  void OnReceivedPacket(int32_t id, RtpPacketKind packetType) override;
  void OnPeriodicDeadOrAlive(int32_t id, RtpAliveType alive) override;
  void OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) override;
  void OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) override;
  // ViEFrameProviderBase.
  int FrameCallbackChanged() override { return -1; }

 private:
  friend class ViEChannelTestPeer;
  // A static function has no channel of its own, so |obj| must carry the one whose
  // ChannelDecodeProcess is to run.
  static bool ChannelDecodeThreadFunction(void* obj);
  // One round of the decoding loop. When no round trip is known from RTCP, it hands the decoder a
  // default one about every five seconds: 4000 ms after the last report nothing happens, at 5001
  // ms lastRttReportMs_ moves to the current time.
  bool ChannelDecodeProcess();
  int32_t ProcessNACKRequest(const bool enable);
  int32_t ProcessFECRequest(const bool enable,
                            const unsigned char payloadTypeRED,
                            const unsigned char payloadTypeFEC);
  // A new simulcast module configured like the main one.
  RtpRtcp* CreateSimulcastModule();
  // Logs and answers true when an external transport is registered.
  // Sets or clears an observer slot with the observer registrations' checks
  // and lines; call under the callback lock.
  template <class T>
  int32_t SetObserver(const char* function, T* observer, T*& slot) const;
  // True means that the engine's sockets must be left alone; in that state a socket query such as
  // GetLocalReceiver answers -1.
  bool ExternalTransportRegistered(const char* function,
                                   bool capitalised = false) const;
  int32_t Id() const;

  const int32_t channelId_;
  const int32_t engineId_;
  const uint32_t numberOfCores_;
  uint8_t numSocketThreads_;

  // Must be held around SetObserver, which checks a slot and then writes it; without the lock two
  // registrations could both find it empty.
  std::unique_ptr<CriticalSectionWrapper> callbackCritsect_;
  std::unique_ptr<CriticalSectionWrapper> rtpRtcpCritsect_;

  // Not owned. It is the parent of the channel's modules, so the encoder it belongs to has to
  // outlive the channel.
  RtpRtcp* defaultRtpRtcp_;
  // Members are destroyed in reverse order, so this module outlives vcm_, the receiver, the sender
  // and the sync module declared below it. Keep that order when adding members.
  std::unique_ptr<RtpRtcp> rtpRtcp_;
  // Extra modules for streams after the first, reached by a simulcast index that starts at 1:
  // three streams make two entries, indices 1 and 2. A codec with no simulcast streams empties the
  // list again. Erasing an entry does not delete its module.
  std::list<RtpRtcp*> simulcastRtpRtcp_;
  UdpTransportImpl* socketTransport_ = nullptr;
  std::unique_ptr<VideoCodingModule> vcm_;
  ViEReceiver vieReceiver_;
  ViESender vieSender_;
  ViESyncModule vieSync_;
  bool syncRegistered_ = false;

  // Held by reference, so the process thread must be destroyed after the channel.
  ProcessThread& moduleProcessThread_;
  ViECodecObserver* codecObserver_ = nullptr;
  bool doKeyFrameCallbackRequest_ = false;
  ViERTPObserver* rtpObserver_ = nullptr;
  ViERTCPObserver* rtcpObserver_ = nullptr;
  ViENetworkObserver* networkObserver_ = nullptr;
  // Borrowed, unlike bandwidthObserver_ on the next line, which the channel deletes.
  RtcpIntraFrameObserver* intraFrameObserver_;
  std::unique_ptr<RtcpBandwidthObserver> bandwidthObserver_;
  // Remembers that a timeout was reported, so that only the first RTP packet after it announces
  // that packets flow again.
  bool rtpPacketTimeout_ = false;
  Transport* externalTransport_ = nullptr;
  bool decoderReset_ = true;
  bool waitForKeyFrame_ = false;
  ThreadWrapper* decodeThread_ = nullptr;
  Encryption* externalEncryption_ = nullptr;
  ViEEffectFilter* effectFilter_ = nullptr;
  bool colorEnhancement_ = false;
  // Time in milliseconds of the last round-trip report to the decoder, on the same clock that the
  // tests replace with a fake one.
  int64_t lastRttReportMs_;
  ViEFileRecorder fileRecorder_;
  uint16_t mtu_ = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECHANNEL_H_
