// A processor of one voice stream's audio, outside the media engines: the
// engine hands it every 10 ms block of the stream's captured audio before it
// is encoded, or of its received audio before it is mixed for playout.
#ifndef VESK_SESSION_PHONE_VOICEPROCESSOR_H_
#define VESK_SESSION_PHONE_VOICEPROCESSOR_H_

#include <cstdint>

#include "vesk/base/signals.h"
#include "vesk/session/phone/mediaengine.h"

namespace phone {

// One 10 ms block as the voice engine hands it over: the engine's own
// samples (interleaved when stereo), which a processor may change in place;
// what it leaves there is what the engine goes on with.
struct AudioFrame {
  int16_t* samples = nullptr;
  int samples_per_channel = 0;
  int sampling_frequency = 0;  // Hz
  bool stereo = false;
};

// The engine calls processors on its audio threads. Their signals use the
// global lock policy: a processor destroyed without unregistering is
// disconnected as its slot holder goes, waiting for a call in progress, and
// is never called after that. Its derived class's members are gone before
// then, so a processor that may still be called while it is destroyed
// unregisters first.
class VoiceProcessor : public sig::has_slots<sig::multi_threaded_global> {
 public:
  // |direction| is MPD_RX for received audio, MPD_TX for captured audio.
  // Runs on the engine's audio threads.
  virtual void OnFrame(uint32_t ssrc, MediaProcessorDirection direction,
                       AudioFrame* frame) = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VOICEPROCESSOR_H_
