// The voice engine as a client holds it: made by Create, asked for its API
// interfaces (each taking a reference) and given back with Delete; it
// deletes itself when the last reference goes.
#ifndef MORVA_VOICE_ENGINE_VOICE_ENGINE_H_
#define MORVA_VOICE_ENGINE_VOICE_ENGINE_H_

#include <cstdint>

#include "morva/system/tracecallback.h"

namespace morva {

class VoiceEngine {
 public:
  // A new engine with one reference taken, or null.
  static VoiceEngine* Create();
  // Gives the caller's reference back and clears the pointer; false for a
  // null pointer. The engine lives on while interfaces hold references.
  static bool Delete(VoiceEngine*& voiceEngine);

  // Process-wide trace settings; the trace facility's results.
  static int SetTraceFilter(unsigned int filter);
  static int SetTraceFile(const char* fileNameUTF8, bool addFileCounter = false);
  static int SetTraceCallback(TraceCallback* callback);

 protected:
  VoiceEngine() {}
  virtual ~VoiceEngine() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOICE_ENGINE_H_
