/*
 * Picks the recorder class for a file format: the AVI recorder, the plain one for audio formats,
 * or null. Deletion goes through the base class's virtual destructor.
 */
#include "morva/media_file/filerecorder.h"

#include "morva/media_file/avirecorder.h"
#include "morva/media_file/filerecorderimpl.h"

namespace morva {

FileRecorder* FileRecorder::CreateFileRecorder(uint32_t instanceID,
                                               FileFormat fileFormat) {
  if (fileFormat == kFileFormatAvi)
    return new AviRecorder(instanceID, fileFormat);
  if (IsAudioFileFormat(fileFormat))
    return new FileRecorderImpl(instanceID, fileFormat);
  return nullptr;
}

void FileRecorder::DestroyFileRecorder(FileRecorder* recorder) {
  delete recorder;
}

}  // namespace morva
