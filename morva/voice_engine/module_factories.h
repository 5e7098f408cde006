// Where the voice engine gets the modules it makes per channel and per
// recording: the audio coding module with its codec table, and the file
// players and recorders. Tests may put their own factories behind them;
// by default they are the modules' own.
#ifndef MORVA_VOICE_ENGINE_MODULE_FACTORIES_H_
#define MORVA_VOICE_ENGINE_MODULE_FACTORIES_H_

#include <cstdint>

#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/codecinst.h"

namespace morva {

class AudioCodingModule;
class FilePlayer;
class FileRecorder;

namespace voe {

// The audio coding module's class as the channel uses it.
struct AudioCodingFactory {
  AudioCodingModule* (*create)(int32_t id);
  uint8_t (*number_of_codecs)();
  int32_t (*codec)(int list_id, CodecInst& codec);
  int32_t (*codec_by_name)(const char* payload_name, CodecInst& codec, int sampling_freq_hz,
                           int channels);
};

struct FileFactory {
  FilePlayer* (*create_player)(uint32_t id, FileFormat format);
  FileRecorder* (*create_recorder)(uint32_t id, FileFormat format);
};

const AudioCodingFactory& AudioCodingFunctions();
const FileFactory& FileFunctions();

// Replaces a factory (null: back to the modules' own); for tests, set while
// no engine runs.
void SetAudioCodingFactoryForTesting(const AudioCodingFactory* factory);
void SetFileFactoryForTesting(const FileFactory* factory);

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_MODULE_FACTORIES_H_
