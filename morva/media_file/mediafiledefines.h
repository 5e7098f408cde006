// The file formats the media file module plays and records, and the
// interface through which it tells its owner about notification times and
// the end of a file. The byte streams it reads and writes are the engines'
// InStream and OutStream (morva/system/filewrapper.h).
#ifndef MORVA_MEDIA_FILE_MEDIAFILEDEFINES_H_
#define MORVA_MEDIA_FILE_MEDIAFILEDEFINES_H_

#include <cstdint>

#include "morva/system/filewrapper.h"

namespace morva {

// Other values are refused by every operation that takes a format.
enum FileFormat : int32_t {
  kFileFormatWav = 1,
  kFileFormatCompressed = 2,  // iLBC frames behind a one-line header
  kFileFormatAvi = 3,
  kFileFormatPreEncoded = 4,  // a codec byte, then length-prefixed frames
  kFileFormatPcm16kHz = 7,    // raw 16-bit mono samples
  kFileFormatPcm8kHz = 8,
  kFileFormatPcm32kHz = 9,  // played, never recorded
};

// The formats that hold audio only.
inline bool IsAudioFileFormat(FileFormat format) {
  switch (format) {
    case kFileFormatWav:
    case kFileFormatCompressed:
    case kFileFormatPreEncoded:
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz:
    case kFileFormatPcm32kHz:
      return true;
    case kFileFormatAvi:
      break;
  }
  return false;
}

// |id| is the module's instance id.
class FileCallback {
 public:
  virtual ~FileCallback() {}

  virtual void PlayNotification(int32_t id, uint32_t durationMs) = 0;
  virtual void RecordNotification(int32_t id, uint32_t durationMs) = 0;
  virtual void PlayFileEnded(int32_t id) = 0;
  virtual void RecordFileEnded(int32_t id) = 0;

 protected:
  FileCallback() {}
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_MEDIAFILEDEFINES_H_
