// The owner of one voice engine and of its twelve interfaces, and the
// engine's static trace setters behind an object.
#ifndef VESK_SESSION_PHONE_VOEWRAPPER_H_
#define VESK_SESSION_PHONE_VOEWRAPPER_H_

#include "vesk/session/phone/morvatracerouter.h"

namespace morva {
class VoEAudioProcessing;
class VoEBase;
class VoECodec;
class VoEDtmf;
class VoEExternalMedia;
class VoEFile;
class VoEHardware;
class VoEJitBufStats;
class VoENetwork;
class VoERTP_RTCP;
class VoEVideoSync;
class VoEVolumeControl;
class VoiceEngine;
}  // namespace morva

namespace phone {

class VoEWrapper {
 public:
  // An engine and its interfaces, each with a reference held; any may be a
  // stand-in of the caller's (for measurements against an engine that does
  // nothing).
  struct Interfaces {
    morva::VoiceEngine* engine = nullptr;
    morva::VoEAudioProcessing* processing = nullptr;
    morva::VoEBase* base = nullptr;
    morva::VoECodec* codec = nullptr;
    morva::VoEDtmf* dtmf = nullptr;
    morva::VoEFile* file = nullptr;
    morva::VoEHardware* hw = nullptr;
    morva::VoEExternalMedia* media = nullptr;
    morva::VoEJitBufStats* jitbuf = nullptr;
    morva::VoENetwork* network = nullptr;
    morva::VoERTP_RTCP* rtp = nullptr;
    morva::VoEVideoSync* sync = nullptr;
    morva::VoEVolumeControl* volume = nullptr;
  };
  // A new engine's interfaces.
  static Interfaces NewEngine();

  // A new engine with its interfaces taken.
  VoEWrapper();
  // Takes over the references of |interfaces|.
  explicit VoEWrapper(const Interfaces& interfaces);
  // Gives the interfaces back in the reverse order, then the engine.
  ~VoEWrapper();
  VoEWrapper(const VoEWrapper&) = delete;
  VoEWrapper& operator=(const VoEWrapper&) = delete;

  morva::VoiceEngine* engine() const { return engine_; }
  morva::VoEAudioProcessing* processing() const { return processing_; }
  morva::VoEBase* base() const { return base_; }
  morva::VoECodec* codec() const { return codec_; }
  morva::VoEDtmf* dtmf() const { return dtmf_; }
  morva::VoEFile* file() const { return file_; }
  morva::VoEHardware* hw() const { return hw_; }
  morva::VoEExternalMedia* media() const { return media_; }
  morva::VoEJitBufStats* jitbuf() const { return jitbuf_; }
  morva::VoENetwork* network() const { return network_; }
  morva::VoERTP_RTCP* rtp() const { return rtp_; }
  morva::VoEVideoSync* sync() const { return sync_; }
  morva::VoEVolumeControl* volume() const { return volume_; }
  // The engine's last error code; -1 without an engine.
  int error() const;

 private:
  morva::VoiceEngine* engine_ = nullptr;
  morva::VoEAudioProcessing* processing_ = nullptr;
  morva::VoEBase* base_ = nullptr;
  morva::VoECodec* codec_ = nullptr;
  morva::VoEDtmf* dtmf_ = nullptr;
  morva::VoEFile* file_ = nullptr;
  morva::VoEHardware* hw_ = nullptr;
  morva::VoEExternalMedia* media_ = nullptr;
  morva::VoEJitBufStats* jitbuf_ = nullptr;
  morva::VoENetwork* network_ = nullptr;
  morva::VoERTP_RTCP* rtp_ = nullptr;
  morva::VoEVideoSync* sync_ = nullptr;
  morva::VoEVolumeControl* volume_ = nullptr;
};

// The voice engine's process-wide trace setters.
class VoETraceWrapper : public MorvaTraceSetters {
 public:
  ~VoETraceWrapper() override = default;
  int SetTraceFilter(unsigned int filter) override;
  int SetTraceFile(const char* file_name) override;
  int SetTraceCallback(morva::TraceCallback* callback) override;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VOEWRAPPER_H_
