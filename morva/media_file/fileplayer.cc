#include "morva/media_file/fileplayer.h"

namespace morva {

FilePlayer* FilePlayer::CreateFilePlayer(uint32_t /*instanceID*/,
                                         FileFormat /*fileFormat*/) {
  // No player is built on this module yet.
  return nullptr;
}

void FilePlayer::DestroyFilePlayer(FilePlayer* player) { delete player; }

}  // namespace morva
