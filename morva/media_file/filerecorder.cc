#include "morva/media_file/filerecorder.h"

#include "morva/media_file/avirecorder.h"
#include "morva/media_file/filerecorderimpl.h"

namespace morva {

FileRecorder* FileRecorder::CreateFileRecorder(uint32_t instanceID,
                                               FileFormat fileFormat) {
  switch (fileFormat) {
    case kFileFormatWav:
    case kFileFormatCompressed:
    case kFileFormatPreEncoded:
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz:
    case kFileFormatPcm32kHz:
      return new FileRecorderImpl(instanceID, fileFormat);
    case kFileFormatAvi:
      return new AviRecorder(instanceID, fileFormat);
  }
  return nullptr;
}

void FileRecorder::DestroyFileRecorder(FileRecorder* recorder) {
  delete recorder;
}

}  // namespace morva
