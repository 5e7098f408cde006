#include "morva/voice_engine/file_objects.h"

#include <strings.h>

#include <cstring>

#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"

namespace morva {
namespace voe {

CodecInst DefaultFileRecordingCodec() {
  CodecInst codec;
  codec.pltype = 100;
  std::strcpy(codec.plname, "L16");
  codec.plfreq = 16000;
  codec.pacsize = 320;
  codec.channels = 1;
  codec.rate = 320000;
  return codec;
}

FileFormat FileRecordingFormat(const CodecInst& codec) {
  return strcasecmp(codec.plname, "L16") == 0 || strcasecmp(codec.plname, "PCMU") == 0 ||
                 strcasecmp(codec.plname, "PCMA") == 0
             ? kFileFormatWav
             : kFileFormatCompressed;
}

void StopAndDestroyFilePlayer(FilePlayer*& player) {
  if (player == nullptr) return;
  player->RegisterModuleFileCallback(nullptr);
  player->StopPlayingFile();
  FilePlayer::DestroyFilePlayer(player);
  player = nullptr;
}

void StopAndDestroyFileRecorder(FileRecorder*& recorder) {
  if (recorder == nullptr) return;
  recorder->RegisterModuleFileCallback(nullptr);
  recorder->StopRecording();
  FileRecorder::DestroyFileRecorder(recorder);
  recorder = nullptr;
}

}  // namespace voe
}  // namespace morva
