#include "morva/media_file/fileplayer.h"

#include "morva/media_file/fileplayerimpl.h"
#include "morva/media_file/videofileplayerimpl.h"

namespace morva {

FilePlayer* FilePlayer::CreateFilePlayer(uint32_t instanceID,
                                         FileFormat fileFormat) {
  switch (fileFormat) {
    case kFileFormatWav:
    case kFileFormatCompressed:
    case kFileFormatPreEncoded:
    case kFileFormatPcm16kHz:
    case kFileFormatPcm8kHz:
    case kFileFormatPcm32kHz:
      return new FilePlayerImpl(instanceID, fileFormat);
    case kFileFormatAvi:
      return new VideoFilePlayerImpl(instanceID, fileFormat);
  }
  return nullptr;
}

void FilePlayer::DestroyFilePlayer(FilePlayer* player) { delete player; }

}  // namespace morva
