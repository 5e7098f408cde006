#include "morva/voice_engine/voe_file_impl.h"

#include "morva/audio_processing/audio_frame.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/system/filewrapper.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/file_objects.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

constexpr int kFileConvertFrequencyHz = 16000;
constexpr int kFileConvertBlockSamples = 160;

// What a conversion prints when one of its steps fails.
struct FileConvertTexts {
  const char* player;
  const char* recorder;
  const char* frame;
  const char* write;
};

// The two ends of a conversion: both streams, or both file names.
struct FileConvertEnds {
  InStream* stream_in;
  OutStream* stream_out;
  const char* name_in;
  const char* name_out;
};

const char* FileConvertName(const char* name) { return name == nullptr ? "(null)" : name; }

// Plays the input 10 ms at a time at 16 kHz into a recorder of |out_format|.
// Stops at the first block shorter than 10 ms (dropped) and at the first
// block that cannot be written, so an output never has holes in it.
int FileConvert(voe::ApiCall& call, const FileConvertEnds& ends, FileFormat in_format,
                FileFormat out_format, const CodecInst& codec, const FileConvertTexts& texts) {
  FilePlayer* player = voe::FileFunctions().create_player(static_cast<uint32_t>(-1), in_format);
  int32_t started = -1;
  if (player != nullptr) {
    started = ends.stream_in != nullptr
                  ? player->StartPlayingFile(*ends.stream_in, 0, 1.0f, 0, 0, nullptr)
                  : player->StartPlayingFile(ends.name_in, false, 0, 1.0f, 0, 0, nullptr);
  }
  if (started != 0) {
    voe::StopAndDestroyFilePlayer(player);
    return call.Fail(VE_FILE_OPERATION_FAILED, texts.player);
  }
  FileRecorder* recorder =
      voe::FileFunctions().create_recorder(static_cast<uint32_t>(-1), out_format);
  started = -1;
  if (recorder != nullptr) {
    started = ends.stream_out != nullptr
                  ? recorder->StartRecordingAudioFile(*ends.stream_out, codec, 0, 2)
                  : recorder->StartRecordingAudioFile(ends.name_out, codec, 0, 2);
  }
  if (started != 0) {
    voe::StopAndDestroyFilePlayer(player);
    voe::StopAndDestroyFileRecorder(recorder);
    return call.Fail(VE_FILE_OPERATION_FAILED, texts.recorder);
  }
  int16_t block[kFileConvertBlockSamples * 2];
  AudioFrame frame;
  int result = 0;
  int samples = 0;
  while (player->Get10msAudioFromFile(block, samples, kFileConvertFrequencyHz) == 0 &&
         samples == kFileConvertBlockSamples) {
    if (frame.UpdateFrame(-1, 0, block, samples, kFileConvertFrequencyHz,
                          AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 1,
                          static_cast<uint32_t>(-1)) != 0) {
      Trace::Add(kTraceError, kTraceVoice, call.id(), "%s", texts.frame);
      result = -1;
      break;
    }
    if (recorder->RecordAudioToFile(frame) != 0) {
      result = call.Fail(VE_FILE_OPERATION_FAILED, texts.write);
      break;
    }
  }
  voe::StopAndDestroyFilePlayer(player);
  voe::StopAndDestroyFileRecorder(recorder);
  return result;
}

bool FileConvertStreamsValid(const voe::ApiCall& call, const FileConvertEnds& ends) {
  if (ends.stream_in != nullptr && ends.stream_out != nullptr) return true;
  Trace::Add(kTraceError, kTraceVoice, call.id(), "invalid stream handles");
  return false;
}

bool FileConvertCompressionValid(const voe::ApiCall& call, const CodecInst* compression) {
  if (compression == nullptr) {
    call.Fail(VE_BAD_ARGUMENT, "ConvertPCMToCompressed() no compression given");
    return false;
  }
  Trace::Add(kTraceDebugInfo, kTraceVoice, call.id(),
             "  compression: plname=%s, plfreq=%d, pacsize=%d", compression->plname,
             compression->plfreq, compression->pacsize);
  return true;
}

const FileConvertTexts kFileConvertPcmToWavStream = {
    "ConvertPCMToWAV failed to create player object",
    "ConvertPCMToWAV failed to create recorder object",
    "ConvertPCMToWAV failed during conversion (create audio frame)",
    "ConvertPCMToWAV failed during conversion (write frame)"};
const FileConvertTexts kFileConvertPcmToWavFile = {
    kFileConvertPcmToWavStream.player, kFileConvertPcmToWavStream.recorder,
    "ConvertPCMToWAV failed during conversion (audio frame)", kFileConvertPcmToWavStream.write};
const FileConvertTexts kFileConvertWavToPcm = {
    "ConvertWAVToPCM failed to create player object",
    "ConvertWAVToPCM failed to create recorder object",
    "ConvertWAVToPCM failed during conversion (audio frame)",
    "ConvertWAVToPCM failed during conversion (write frame)"};
const FileConvertTexts kFileConvertPcmToCompressed = {
    "ConvertPCMToCompressed failed to create player object",
    "ConvertPCMToCompressed failed to create recorder object",
    "ConvertPCMToCompressed failed during conversion (audio frame)",
    "ConvertPCMToCompressed failed during conversion (write frame)"};
const FileConvertTexts kFileConvertCompressedToPcmStream = {
    "ConvertCompressedToPCM failed to create player object",
    "ConvertCompressedToPCM failed to create recorder object",
    "ConvertCompressedToPCM failed during conversion (audio frame)",
    "ConvertCompressedToPCM failed during conversion (write frame)"};
const FileConvertTexts kFileConvertCompressedToPcmFile = {
    kFileConvertCompressedToPcmStream.player, kFileConvertCompressedToPcmStream.recorder,
    "ConvertCompressedToPCM failed during conversion (create audio frame)",
    kFileConvertCompressedToPcmStream.write};

}  // namespace

VoEFile* VoEFile::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEFileImpl*>(engine);
}

VoEFileImpl::VoEFileImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEFileImpl::VoEFileImpl() - ctor");
}

VoEFileImpl::~VoEFileImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEFileImpl::~VoEFileImpl() - dtor");
}

}  // namespace morva

namespace morva {

int VoEFileImpl::ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) {
  voe::ApiCall call(shared_, "ConvertPCMToWAV(streamIn, streamOut)");
  const FileConvertEnds ends{streamIn, streamOut, nullptr, nullptr};
  if (!FileConvertStreamsValid(call, ends)) return -1;
  return FileConvert(call, ends, kFileFormatPcm16kHz, kFileFormatWav, voe::FileConversionCodec(),
                     kFileConvertPcmToWavStream);
}

int VoEFileImpl::ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  voe::ApiCall call(shared_, "ConvertPCMToWAV(fileNameInUTF8=%s, fileNameOutUTF8=%s)",
                    FileConvertName(fileNameInUTF8), FileConvertName(fileNameOutUTF8));
  return FileConvert(call, {nullptr, nullptr, fileNameInUTF8, fileNameOutUTF8},
                     kFileFormatPcm16kHz, kFileFormatWav, voe::FileConversionCodec(),
                     kFileConvertPcmToWavFile);
}

int VoEFileImpl::ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) {
  voe::ApiCall call(shared_, "ConvertWAVToPCM(streamIn, streamOut)");
  const FileConvertEnds ends{streamIn, streamOut, nullptr, nullptr};
  if (!FileConvertStreamsValid(call, ends)) return -1;
  return FileConvert(call, ends, kFileFormatWav, kFileFormatPcm16kHz, voe::FileConversionCodec(),
                     kFileConvertWavToPcm);
}

int VoEFileImpl::ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  voe::ApiCall call(shared_, "ConvertWAVToPCM(fileNameInUTF8=%s, fileNameOutUTF8=%s)",
                    FileConvertName(fileNameInUTF8), FileConvertName(fileNameOutUTF8));
  return FileConvert(call, {nullptr, nullptr, fileNameInUTF8, fileNameOutUTF8}, kFileFormatWav,
                     kFileFormatPcm16kHz, voe::FileConversionCodec(), kFileConvertWavToPcm);
}

int VoEFileImpl::ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut,
                                        CodecInst* compression) {
  voe::ApiCall call(shared_, "ConvertPCMToCompressed(streamIn, streamOut, compression)");
  if (!FileConvertCompressionValid(call, compression)) return -1;
  const FileConvertEnds ends{streamIn, streamOut, nullptr, nullptr};
  if (!FileConvertStreamsValid(call, ends)) return -1;
  return FileConvert(call, ends, kFileFormatPcm16kHz, kFileFormatCompressed, *compression,
                     kFileConvertPcmToCompressed);
}

int VoEFileImpl::ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                                        CodecInst* compression) {
  voe::ApiCall call(shared_,
                    "ConvertPCMToCompressed(fileNameInUTF8=%s, fileNameOutUTF8=%s,  compression)",
                    FileConvertName(fileNameInUTF8), FileConvertName(fileNameOutUTF8));
  if (!FileConvertCompressionValid(call, compression)) return -1;
  return FileConvert(call, {nullptr, nullptr, fileNameInUTF8, fileNameOutUTF8},
                     kFileFormatPcm16kHz, kFileFormatCompressed, *compression,
                     kFileConvertPcmToCompressed);
}

int VoEFileImpl::ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) {
  voe::ApiCall call(shared_, "ConvertCompressedToPCM(file, file);");
  const FileConvertEnds ends{streamIn, streamOut, nullptr, nullptr};
  if (!FileConvertStreamsValid(call, ends)) return -1;
  return FileConvert(call, ends, kFileFormatCompressed, kFileFormatPcm16kHz,
                     voe::FileConversionCodec(), kFileConvertCompressedToPcmStream);
}

int VoEFileImpl::ConvertCompressedToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  voe::ApiCall call(shared_, "ConvertCompressedToPCM(fileNameInUTF8=%s, fileNameOutUTF8=%s)",
                    FileConvertName(fileNameInUTF8), FileConvertName(fileNameOutUTF8));
  return FileConvert(call, {nullptr, nullptr, fileNameInUTF8, fileNameOutUTF8},
                     kFileFormatCompressed, kFileFormatPcm16kHz, voe::FileConversionCodec(),
                     kFileConvertCompressedToPcmFile);
}

}  // namespace morva
