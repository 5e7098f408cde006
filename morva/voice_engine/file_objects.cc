/*
 * Picks the codec and file format for a recording and takes file players and recorders down. With
 * no codec given, FileRecordingSetup uses the default one and a raw file; otherwise it checks the
 * channels and lets FileRecordingFormat decide by codec name.
 */
#include "morva/voice_engine/file_objects.h"

#include <strings.h>

#include <cstring>

#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"

namespace morva {
namespace voe {

namespace {

CodecInst FileObjectsL16Codec(int pltype, int pacsize, int rate) {
  CodecInst codec;
  codec.pltype = pltype;
  std::strcpy(codec.plname, "L16");
  codec.plfreq = 16000;
  codec.pacsize = pacsize;
  codec.channels = 1;
  codec.rate = rate;
  return codec;
}

}  // namespace

// At 16000 Hz, 320 samples are 20 ms of audio.
CodecInst DefaultFileRecordingCodec() { return FileObjectsL16Codec(100, 320, 320000); }

// 160 samples are 10 ms, and 16000 samples of 16 bits give the rate of 256000.
CodecInst FileConversionCodec() { return FileObjectsL16Codec(94, 160, 256000); }

FileFormat FileRecordingFormat(const CodecInst& codec) {
  return strcasecmp(codec.plname, "L16") == 0 || strcasecmp(codec.plname, "PCMU") == 0 ||
                 strcasecmp(codec.plname, "PCMA") == 0
             ? kFileFormatWav
             : kFileFormatCompressed;
}

bool FileRecordingSetup(const CodecInst* codec_inst, bool to_stream, CodecInst& codec,
                        FileFormat& format) {
  if (codec_inst == nullptr) {
    codec = DefaultFileRecordingCodec();
    format = kFileFormatPcm16kHz;
    return true;
  }
  const bool channels_ok = to_stream ? codec_inst->channels == 1
                                     : codec_inst->channels == 1 || codec_inst->channels == 2;
  // Returns before either output is written, so a refused codec leaves the caller's values as they
  // were.
  if (!channels_ok) return false;
  codec = *codec_inst;
  format = FileRecordingFormat(codec);
  return true;
}

void StopAndDestroyFilePlayer(FilePlayer*& player) {
  if (player == nullptr) return;
  // The callback goes first, so nothing raised while stopping reaches an owner that is itself
  // going down.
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
