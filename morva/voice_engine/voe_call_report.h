// The call report interface of the voice engine; built into every engine,
// with no GetInterface.
#ifndef MORVA_VOICE_ENGINE_VOE_CALL_REPORT_H_
#define MORVA_VOICE_ENGINE_VOE_CALL_REPORT_H_

#include <cstdint>

namespace morva {

class VoECallReport {
 public:
  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

 protected:
  virtual ~VoECallReport() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_CALL_REPORT_H_
