// The engine's part behind the codec interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_CODEC_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_CODEC_IMPL_H_

#include "morva/voice_engine/voe_codec.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoECodecImpl : public VoECodec {
 public:
  // The client's form of a codec record into the coding module's and back:
  // the whole record, with the packet sizes of the one codec they count
  // differently translated.
  static CodecInst ToModuleCodec(const CodecInst& client);
  static CodecInst ToClientCodec(const CodecInst& module);

  int NumOfCodecs() override;
  int GetCodec(int index, CodecInst& codec) override;
  int SetSendCodec(int channel, const CodecInst& codec) override;
  int GetSendCodec(int channel, CodecInst& codec) override;
  int GetRecCodec(int channel, CodecInst& codec) override;
  int SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize) override;
  int SetISACMaxRate(int channel, int rateBps) override;
  int SetISACMaxPayloadSize(int channel, int sizeBytes) override;
  int SetRecPayloadType(int channel, const CodecInst& codec) override;
  int GetRecPayloadType(int channel, CodecInst& codec) override;
  int SetSendCNPayloadType(int channel, int type, PayloadFrequencies frequency) override;
  int SetVADStatus(int channel, bool enable, VadModes mode, bool disableDTX) override;
  int GetVADStatus(int channel, bool& enabled, VadModes& mode, bool& disabledDTX) override;
  int SetAMREncFormat(int channel, int mode) override;
  int SetAMRDecFormat(int channel, int mode) override;
  int SetAMRWbEncFormat(int channel, int mode) override;
  int SetAMRWbDecFormat(int channel, int mode) override;

 protected:
  explicit VoECodecImpl(voe::SharedData* shared);
  ~VoECodecImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_CODEC_IMPL_H_
