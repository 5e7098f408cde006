// The file interface of the voice engine: playing, recording and converting files.
#ifndef MORVA_VOICE_ENGINE_VOE_FILE_H_
#define MORVA_VOICE_ENGINE_VOE_FILE_H_

#include <cstdint>

#include "morva/rtp_rtcp/codecinst.h"

namespace morva {

class InStream;
class OutStream;
class VoiceEngine;

class VoEFile {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEFile* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  // Conversions between raw 16 kHz 16-bit PCM, WAV and compressed files,
  // 10 ms at a time; they need no initialised engine. 0, or -1 when an end
  // cannot be opened or a block cannot be written (the output then stops at
  // that block). A partial last block of the input is dropped.
  virtual int ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) = 0;
  virtual int ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) = 0;
  virtual int ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) = 0;
  virtual int ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) = 0;
  virtual int ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut,
                                     CodecInst* compression) = 0;
  virtual int ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                                     CodecInst* compression) = 0;
  virtual int ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) = 0;
  virtual int ConvertCompressedToPCM(const char* fileNameInUTF8,
                                     const char* fileNameOutUTF8) = 0;

 protected:
  virtual ~VoEFile() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_FILE_H_
