/*
 * Picks the player class for a file format: the video player for AVI, the plain one for audio
 * formats, null otherwise. The caller owns the result.
 */
#include "morva/media_file/fileplayer.h"

#include "morva/media_file/fileplayerimpl.h"
#include "morva/media_file/videofileplayerimpl.h"

namespace morva {

FilePlayer* FilePlayer::CreateFilePlayer(uint32_t instanceID,
                                         FileFormat fileFormat) {
  if (fileFormat == kFileFormatAvi)
    return new VideoFilePlayerImpl(instanceID, fileFormat);
  if (IsAudioFileFormat(fileFormat))
    return new FilePlayerImpl(instanceID, fileFormat);
  return nullptr;
}

void FilePlayer::DestroyFilePlayer(FilePlayer* player) { delete player; }

}  // namespace morva
