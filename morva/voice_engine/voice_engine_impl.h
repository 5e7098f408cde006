// The engine object: one allocation holding the shared data and the
// fourteen interface parts, with one reference count for all of them. It
// deletes itself when the count falls to 0.
#ifndef MORVA_VOICE_ENGINE_VOICE_ENGINE_IMPL_H_
#define MORVA_VOICE_ENGINE_VOICE_ENGINE_IMPL_H_

#include <cstdint>

#include "morva/system/atomic32.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voe_audio_processing_impl.h"
#include "morva/voice_engine/voe_base_impl.h"
#include "morva/voice_engine/voe_call_report_impl.h"
#include "morva/voice_engine/voe_codec_impl.h"
#include "morva/voice_engine/voe_dtmf_impl.h"
#include "morva/voice_engine/voe_encryption_impl.h"
#include "morva/voice_engine/voe_external_media_impl.h"
#include "morva/voice_engine/voe_file_impl.h"
#include "morva/voice_engine/voe_hardware_impl.h"
#include "morva/voice_engine/voe_jit_buf_stats_impl.h"
#include "morva/voice_engine/voe_network_impl.h"
#include "morva/voice_engine/voe_rtp_rtcp_impl.h"
#include "morva/voice_engine/voe_video_sync_impl.h"
#include "morva/voice_engine/voe_volume_control_impl.h"
#include "morva/voice_engine/voice_engine.h"

namespace morva {

class VoiceEngineImpl : public voe::SharedData,
                        public VoiceEngine,
                        public VoEAudioProcessingImpl,
                        public VoECallReportImpl,
                        public VoECodecImpl,
                        public VoEDtmfImpl,
                        public VoEEncryptionImpl,
                        public VoEExternalMediaImpl,
                        public VoEFileImpl,
                        public VoEHardwareImpl,
                        public VoEJitBufStatsImpl,
                        public VoENetworkImpl,
                        public VoERTP_RTCPImpl,
                        public VoEVideoSyncImpl,
                        public VoEVolumeControlImpl,
                        public VoEBaseImpl {
 public:
  VoiceEngineImpl();
  ~VoiceEngineImpl() override;

  // |engine| with one more reference, or null for null.
  static VoiceEngineImpl* AddReference(VoiceEngine* engine);
  // The engine of the shared data of an engine object.
  static VoiceEngineImpl* FromSharedData(voe::SharedData* shared) {
    return static_cast<VoiceEngineImpl*>(shared);
  }

  int32_t AddRef();
  // Every interface's Release: the count that remains; at 0 the engine
  // deletes itself.
  int Release() override;
  int32_t ReferenceCount() const { return ref_count_.Value(); }

 private:
  Atomic32 ref_count_{0};
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOICE_ENGINE_IMPL_H_
