// The codec interface of the voice engine.
#ifndef MORVA_VOICE_ENGINE_VOE_CODEC_H_
#define MORVA_VOICE_ENGINE_VOE_CODEC_H_

#include <cstdint>

#include "morva/rtp_rtcp/codecinst.h"

namespace morva {

class VoiceEngine;

enum PayloadFrequencies : int { kFreq8000Hz = 8000, kFreq16000Hz = 16000, kFreq32000Hz = 32000 };

enum VadModes : int {
  kVadConventional = 0,
  kVadAggressiveLow = 1,
  kVadAggressiveMid = 2,
  kVadAggressiveHigh = 3
};

class VoECodec {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoECodec* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  // The number of codecs the engine offers (no state check).
  virtual int NumOfCodecs() = 0;
  virtual int GetCodec(int index, CodecInst& codec) = 0;
  virtual int SetSendCodec(int channel, const CodecInst& codec) = 0;
  virtual int GetSendCodec(int channel, CodecInst& codec) = 0;
  virtual int GetRecCodec(int channel, CodecInst& codec) = 0;
  virtual int SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize = false) = 0;
  virtual int SetISACMaxRate(int channel, int rateBps) = 0;
  virtual int SetISACMaxPayloadSize(int channel, int sizeBytes) = 0;
  virtual int SetRecPayloadType(int channel, const CodecInst& codec) = 0;
  virtual int GetRecPayloadType(int channel, CodecInst& codec) = 0;
  virtual int SetSendCNPayloadType(int channel, int type,
                                   PayloadFrequencies frequency = kFreq16000Hz) = 0;
  virtual int SetVADStatus(int channel, bool enable, VadModes mode = kVadConventional,
                           bool disableDTX = false) = 0;
  virtual int GetVADStatus(int channel, bool& enabled, VadModes& mode, bool& disabledDTX) = 0;
  // The AMR formats are not offered: these fail with 8003.
  virtual int SetAMREncFormat(int channel, int mode) = 0;
  virtual int SetAMRDecFormat(int channel, int mode) = 0;
  virtual int SetAMRWbEncFormat(int channel, int mode) = 0;
  virtual int SetAMRWbDecFormat(int channel, int mode) = 0;

 protected:
  virtual ~VoECodec() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_CODEC_H_
