// Files as the file players play them: the first byte picks the format (and
// for pre-encoded files the codec), the rest is the file. Audio is pulled
// 10 ms at a time through the decoders and resampler; AVI pictures are read,
// decoded or copied and scaled as they come due.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/video_modules/video_coding/videoframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const std::string path =
      "/tmp/fileplayer_fuzz_" + std::to_string(getpid()) + ".bin";
  morva::mediafile_test::WriteFileBytes(
      path, morva::mediafile_test::Bytes(data + 1, data + size));
  static const morva::FileFormat kFormats[] = {
      morva::kFileFormatWav, morva::kFileFormatCompressed,
      morva::kFileFormatPreEncoded, morva::kFileFormatAvi};
  static const char* const kCodecs[] = {"PCMU", "G722", "iLBC", "L16"};
  const morva::FileFormat format = kFormats[data[0] & 3];
  const int wanted = (data[0] & 0x40) ? 32000 : 8000;
  std::unique_ptr<morva::FilePlayer> player(
      morva::FilePlayer::CreateFilePlayer(1, format));
  int16_t audio[1920];
  int samples = 0;
  if (format == morva::kFileFormatAvi) {
    const bool videoOnly = data[0] & 0x10;
    if (player->StartPlayingVideoFile(path.c_str(), false, videoOnly) == 0) {
      morva::VideoFrame picture;
      for (int i = 0; i < 64; ++i) {
        const int32_t left = player->TimeUntilNextVideoFrame();
        if (left < 0) break;
        if (left == 0) {
          player->GetVideoFromFile(picture, 32, 24);
        } else if (videoOnly ||
                   player->Get10msAudioFromFile(audio, samples, wanted) != 0) {
          break;
        }
      }
    }
  } else {
    morva::CodecInst codec;
    const char* name = kCodecs[(data[0] >> 2) & 3];
    morva::AudioCodingModule::CodecByName(
        name, codec, name[0] == 'G' ? 16000 : (name[0] == 'L' ? 16000 : 8000), 1);
    if (player->StartPlayingFile(path.c_str(), false, 0, 1.5f, 0, 0, &codec) == 0) {
      for (int i = 0; i < 300; ++i) {
        if (player->Get10msAudioFromFile(audio, samples, wanted) != 0) break;
      }
    }
  }
  player.reset();
  unlink(path.c_str());
  return 0;
}
