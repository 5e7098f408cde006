// The video synchronisation interface of the voice engine.
#ifndef MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_H_
#define MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_H_

#include <cstdint>

namespace morva {

class RtpRtcp;
class VoiceEngine;

class VoEVideoSync {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEVideoSync* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  virtual int GetPlayoutBufferSize(int& bufferMs) = 0;
  virtual int SetMinimumPlayoutDelay(int channel, int delayMs) = 0;
  virtual int GetDelayEstimate(int channel, int& delayMs) = 0;
  virtual int SetInitTimestamp(int channel, unsigned int timestamp) = 0;
  virtual int SetInitSequenceNumber(int channel, short sequenceNumber) = 0;
  virtual int GetPlayoutTimestamp(int channel, unsigned int& timestamp) = 0;
  // The channel's module, which stays the channel's.
  virtual int GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) = 0;

 protected:
  virtual ~VoEVideoSync() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_H_
