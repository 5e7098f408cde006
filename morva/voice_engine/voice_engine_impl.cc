#include "morva/voice_engine/voice_engine_impl.h"

#include <new>

#include "morva/system/trace.h"

namespace morva {

namespace {

// Engines made by Create; the trace setters' id. Never decremented.
Atomic32 g_voice_engine_counter{0};

int32_t VoiceEngineCounterId() { return (g_voice_engine_counter.Value() << 16) + 99; }

}  // namespace

VoiceEngineImpl::VoiceEngineImpl()
    : VoEAudioProcessingImpl(this),
      VoECallReportImpl(this),
      VoECodecImpl(this),
      VoEDtmfImpl(this),
      VoEEncryptionImpl(this),
      VoEExternalMediaImpl(this),
      VoEFileImpl(this),
      VoEHardwareImpl(this),
      VoEJitBufStatsImpl(this),
      VoENetworkImpl(this),
      VoERTP_RTCPImpl(this),
      VoEVideoSyncImpl(this),
      VoEVolumeControlImpl(this),
      VoEBaseImpl(this) {}

VoiceEngineImpl::~VoiceEngineImpl() = default;

VoiceEngineImpl* VoiceEngineImpl::AddReference(VoiceEngine* engine) {
  if (engine == nullptr) return nullptr;
  VoiceEngineImpl* impl = static_cast<VoiceEngineImpl*>(engine);
  impl->AddRef();
  return impl;
}

int32_t VoiceEngineImpl::AddRef() { return ++ref_count_; }

int VoiceEngineImpl::Release() {
  const int32_t remaining = --ref_count_;
  if (remaining != 0) return remaining;
  // %p alone: it writes the 0x prefix itself here, which "0x%p" would repeat.
  Trace::Add(kTraceApiCall, kTraceVoice, -1, "VoiceEngineImpl self deleting (voiceEngine=%p)",
             static_cast<void*>(this));
  delete this;
  return 0;
}

VoiceEngine* VoiceEngine::Create() {
  // No test library is looked for beside the program: code found there
  // would run unchecked.
  VoiceEngineImpl* engine = new (std::nothrow) VoiceEngineImpl();
  if (engine == nullptr) return nullptr;
  engine->AddRef();
  ++g_voice_engine_counter;
  return engine;
}

bool VoiceEngine::Delete(VoiceEngine*& voiceEngine) {
  if (voiceEngine == nullptr) return false;
  VoiceEngineImpl* engine = static_cast<VoiceEngineImpl*>(voiceEngine);
  // Through the audio processing part: the one count all parts share.
  VoEAudioProcessing* part = static_cast<VoEAudioProcessingImpl*>(engine);
  voiceEngine = nullptr;
  const int remaining = part->Release();
  if (remaining != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, -1,
               "VoiceEngine::Delete did not release the very last reference.  %d references "
               "remain.",
               remaining);
  }
  return true;
}

int VoiceEngine::SetTraceFilter(unsigned int filter) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoiceEngineCounterId(), "SetTraceFilter(filter=0x%x)",
             filter);
  uint32_t old_filter = 0;
  Trace::LevelFilter(old_filter);
  const int32_t result = Trace::SetLevelFilter(filter);
  if (old_filter == kTraceNone) {
    // The first line was filtered out.
    Trace::Add(kTraceApiCall, kTraceVoice, -1, "SetTraceFilter(filter=0x%x)", filter);
  }
  return result;
}

int VoiceEngine::SetTraceFile(const char* fileNameUTF8, bool addFileCounter) {
  const int32_t result = Trace::SetTraceFile(fileNameUTF8, addFileCounter);
  Trace::Add(kTraceApiCall, kTraceVoice, VoiceEngineCounterId(),
             "SetTraceFile(fileNameUTF8=%s, addFileCounter=%d)",
             fileNameUTF8 != nullptr ? fileNameUTF8 : "(null)", addFileCounter);
  return result;
}

int VoiceEngine::SetTraceCallback(TraceCallback* callback) {
  // %p, which writes 0x and the hex digits, in place of "0x%x": %x takes a
  // 32-bit value, and a 64-bit pointer passed to it is undefined.
  Trace::Add(kTraceApiCall, kTraceVoice, VoiceEngineCounterId(),
             "SetTraceCallback(callback=%p)", static_cast<void*>(callback));
  return Trace::SetTraceCallback(callback);
}

}  // namespace morva
