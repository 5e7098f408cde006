#include "morva/media_file/filerecorder.h"

namespace morva {

FileRecorder* FileRecorder::CreateFileRecorder(uint32_t /*instanceID*/,
                                               FileFormat /*fileFormat*/) {
  // No recorder is built on this module yet.
  return nullptr;
}

void FileRecorder::DestroyFileRecorder(FileRecorder* recorder) {
  delete recorder;
}

}  // namespace morva
