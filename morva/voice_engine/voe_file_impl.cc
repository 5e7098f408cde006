/*
 * Implements file playing, recording and conversion for the voice engine. The play and record
 * calls open a voe::ApiCall, check that the engine is initialised and pass the work to a channel,
 * or to an engine-wide mixer where channel -1 is allowed. Recording the microphone takes two
 * parts, the transmit mixer's recorder and the device that feeds it, so its start and stop handle
 * both. The conversions need no channel: they all run through FileConvert, which joins a player to
 * a recorder, and differ only in the formats, the codec and the texts they pass.
 */
#include "morva/voice_engine/voe_file_impl.h"

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/media_file/mediafile.h"
#include "morva/system/filewrapper.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/file_objects.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/transmit_mixer.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// The two constants belong together: 16000 Hz for 10 ms is 160 samples. Changing one without the
// other would make the loop in FileConvert take each full block for the end of the input.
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
  // Either the stream pair or the name pair is set and the other pair is null. FileConvert goes by
  // the stream pointers to choose between them, so a null stream would send it to a null name; the
  // stream callers therefore check both streams first.
  InStream* stream_in;
  OutStream* stream_out;
  const char* name_in;
  const char* name_out;
};

// Passing a null pointer for %s is undefined, so names go through here before they are traced.
// Only the trace gets the substitute text: the calls that open the file receive the caller's
// pointer unchanged.
const char* FileConvertName(const char* name) { return name == nullptr ? "(null)" : name; }

// Plays the input 10 ms at a time at 16 kHz into a recorder of |out_format|.
// Stops at the first block shorter than 10 ms (dropped) and at the first
// block that cannot be written, so an output never has holes in it: going
// on past a failed write would leave an output missing a block and report
// the conversion as done. That stop fails the call with -1.
int FileConvert(voe::ApiCall& call, const FileConvertEnds& ends, FileFormat in_format,
                FileFormat out_format, const CodecInst& codec, const FileConvertTexts& texts) {
  FilePlayer* player = voe::FileFunctions().create_player(static_cast<uint32_t>(-1), in_format);
  // Starts as failed, so a factory that gives no player and a player that cannot open its input
  // end in the same error branch below.
  int32_t started = -1;
  if (player != nullptr) {
    started = ends.stream_in != nullptr
                  ? player->StartPlayingFile(*ends.stream_in, 0, 1.0f, 0, 0, nullptr)
                  : player->StartPlayingFile(ends.name_in, false, 0, 1.0f, 0, 0, nullptr);
  }
  if (started != 0) {
    // Also reached with a null player, when the factory made none, so the helper has to accept
    // null.
    voe::StopAndDestroyFilePlayer(player);
    return call.Fail(VE_FILE_OPERATION_FAILED, texts.player);
  }
  // The recorder is made only after the player has opened its input, so an input that cannot be
  // opened never causes the output to be created.
  FileRecorder* recorder =
      voe::FileFunctions().create_recorder(static_cast<uint32_t>(-1), out_format);
  started = -1;
  if (recorder != nullptr) {
    started = ends.stream_out != nullptr
                  ? recorder->StartRecordingAudioFile(*ends.stream_out, codec, 0, 2)
                  : recorder->StartRecordingAudioFile(ends.name_out, codec, 0, 2);
  }
  // The player is already running here, so it has to be torn down along with the recorder, which
  // may be null if the factory made none.
  if (started != 0) {
    voe::StopAndDestroyFilePlayer(player);
    voe::StopAndDestroyFileRecorder(recorder);
    return call.Fail(VE_FILE_OPERATION_FAILED, texts.recorder);
  }
  // Room for 320 samples, twice what the loop accepts as a full block.
  int16_t block[kFileConvertBlockSamples * 2];
  AudioFrame frame;
  int result = 0;
  int samples = 0;
  // The loop ends when the player returns non-zero or gives anything but 160 samples, and result
  // is then still 0. An input of 16080 samples at 16 kHz gives 100 blocks, and the last 80 samples
  // are not written.
  while (player->Get10msAudioFromFile(block, samples, kFileConvertFrequencyHz) == 0 &&
         samples == kFileConvertBlockSamples) {
    // The frame is rebuilt for each block from the samples just read, as one channel at 16 kHz,
    // which is the form the recorder is then given.
    if (frame.UpdateFrame(-1, 0, block, samples, kFileConvertFrequencyHz, AudioFrame::kNormalSpeech,
                          AudioFrame::kVadActive, 1, static_cast<uint32_t>(-1)) != 0) {
      // This branch writes a trace and returns -1 but records no last error, unlike the write
      // failure below, which goes through call.Fail.
      Trace::Add(kTraceError, kTraceVoice, call.id(), "%s", texts.frame);
      result = -1;
      break;
    }
    if (recorder->RecordAudioToFile(frame) != 0) {
      result = call.Fail(VE_FILE_OPERATION_FAILED, texts.write);
      break;
    }
  }
  // Both breaks and the normal end of input meet here, so the player and the recorder are released
  // exactly once whatever the result. A return from inside the loop would leak both.
  voe::StopAndDestroyFilePlayer(player);
  voe::StopAndDestroyFileRecorder(recorder);
  return result;
}

// Needed before FileConvert in each stream conversion, since FileConvert takes a null stream to
// mean that a file name is given. One null end is enough to refuse the call. The refusal is
// traced, and no last error is recorded.
bool FileConvertStreamsValid(const voe::ApiCall& call, const FileConvertEnds& ends) {
  if (ends.stream_in != nullptr && ends.stream_out != nullptr) return true;
  Trace::Add(kTraceError, kTraceVoice, call.id(), "invalid stream handles");
  return false;
}

// Must come before the codec is used, because the callers dereference the pointer for FileConvert
// right after it. A null codec is recorded as VE_BAD_ARGUMENT; otherwise the codec's name, rate
// and packet size are traced and the call goes on.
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
// Differs from the stream texts in the frame message only and copies the rest from them. It has to
// stay below kFileConvertPcmToWavStream, since objects in one source file are initialised in the
// order they are written.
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
// Borrows three texts from the stream set above, so it must stay after it.
const FileConvertTexts kFileConvertCompressedToPcmFile = {
    kFileConvertCompressedToPcmStream.player, kFileConvertCompressedToPcmStream.recorder,
    "ConvertCompressedToPCM failed during conversion (create audio frame)",
    kFileConvertCompressedToPcmStream.write};

}  // namespace

// A null result means that AddReference gave no engine. Otherwise the caller holds a reference to
// the whole engine, reached through its file part, and gives it back with Release.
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

int VoEFileImpl::StartPlayingFileLocally(int channel, InStream* stream, int format,
                                         float volumeScaling, int startPointMs, int stopPointMs) {
  voe::ApiCall call(shared_,
                    "StartPlayingFileLocally(channel=%d, stream, format=%d, volumeScaling=%5.3f, "
                    "startPointMs=%d, stopPointMs=%d)",
                    channel, format, volumeScaling, startPointMs, stopPointMs);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "StartPlayingFileLocally() failed to locate channel");
  if (found == nullptr) return -1;
  // The argument order changes here: the interface takes the volume before the start point, the
  // channel takes the start point before the volume. An int and a float convert into each other
  // silently, so a swap would still compile and would play from the wrong place at the wrong
  // volume.
  return found->StartPlayingFileLocally(stream, static_cast<FileFormat>(format), startPointMs,
                                        volumeScaling, stopPointMs, nullptr);
}

int VoEFileImpl::StartPlayingFileLocally(int channel, const char* fileNameUTF8, bool loop,
                                         int format, float volumeScaling, int startPointMs,
                                         int stopPointMs) {
  voe::ApiCall call(shared_,
                    "StartPlayingFileLocally(channel=%d, fileNameUTF8[]=%s, loop=%d, format=%d, "
                    "volumeScaling=%5.3f, startPointMs=%d, stopPointMs=%d)",
                    channel, FileConvertName(fileNameUTF8), loop, format, volumeScaling,
                    startPointMs, stopPointMs);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "StartPlayingFileLocally() failed to locate channel");
  if (found == nullptr) return -1;
  // Same reordering as in the stream overload, with the start point ahead of the volume. The
  // format is cast as it came, without a range check here.
  return found->StartPlayingFileLocally(fileNameUTF8, loop, static_cast<FileFormat>(format),
                                        startPointMs, volumeScaling, stopPointMs, nullptr);
}

int VoEFileImpl::StopPlayingFileLocally(int channel) {
  voe::ApiCall call(shared_, "StopPlayingFileLocally()");
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "StopPlayingFileLocally() failed to locate channel");
  if (found == nullptr) return -1;
  return found->StopPlayingFileLocally();
}

int VoEFileImpl::IsPlayingFileLocally(int channel) {
  voe::ApiCall call(shared_, "IsPlayingFileLocally(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, nullptr);
  if (found == nullptr) return -1;
  return found->IsPlayingFileLocally();
}

int VoEFileImpl::ScaleLocalFilePlayout(int channel, float scale) {
  voe::ApiCall call(shared_, "ScaleLocalFilePlayout(channel=%d, scale=%5.3f)", channel, scale);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, nullptr);
  if (found == nullptr) return -1;
  return found->ScaleLocalFilePlayout(scale);
}

int VoEFileImpl::StartPlayingFileAsMicrophone(int channel, InStream* stream, bool mixWithMicrophone,
                                              int format, float volumeScaling) {
  voe::ApiCall call(shared_,
                    "StartPlayingFileAsMicrophone(channel=%d, stream, mixWithMicrophone=%d, "
                    "format=%d, volumeScaling=%5.3f)",
                    channel, mixWithMicrophone, format, volumeScaling);
  if (!call.Initialized()) return -1;
  // The braces fill a FileSource in the order name, loop, stream, from_stream. A stream has no
  // loop setting in this interface, so loop is false.
  return StartFileAsMicrophone(call, channel, {nullptr, false, stream, true}, mixWithMicrophone,
                               format, volumeScaling,
                               "StartPlayingFileAsMicrophone() failed to start playing stream");
}

int VoEFileImpl::StartPlayingFileAsMicrophone(int channel, const char* fileNameUTF8, bool loop,
                                              bool mixWithMicrophone, int format,
                                              float volumeScaling) {
  voe::ApiCall call(shared_,
                    "StartPlayingFileAsMicrophone(channel=%d, fileNameUTF8=%s, loop=%d, "
                    "mixWithMicrophone=%d, format=%d, volumeScaling=%5.3f)",
                    channel, FileConvertName(fileNameUTF8), loop, mixWithMicrophone, format,
                    volumeScaling);
  if (!call.Initialized()) return -1;
  return StartFileAsMicrophone(call, channel, {fileNameUTF8, loop, nullptr, false},
                               mixWithMicrophone, format, volumeScaling,
                               "StartPlayingFileAsMicrophone() failed to start playing file");
}

namespace {

// Plays |source| in the send path of the transmit mixer (-1) or of one
// channel, which gets the mixing switch once the file plays.
template <typename Target>
int VoEFileStartAsMicrophone(Target& target, const VoEFileImpl::FileSource& source, bool mix,
                             int format, float volume_scaling) {
  const FileFormat file_format = static_cast<FileFormat>(format);
  // The from_stream flag decides the overload, not the pointers, so a null stream still goes to
  // the stream overload and is never mistaken for a file name. One template serves both targets
  // because the transmit mixer and the channel take these calls with the same arguments.
  const int32_t started =
      source.from_stream
          ? target.StartPlayingFileAsMicrophone(source.stream, file_format, 0, volume_scaling, 0,
                                                nullptr)
          : target.StartPlayingFileAsMicrophone(source.name, source.loop, file_format, 0,
                                                volume_scaling, 0, nullptr);
  // A failed start returns before the switch is touched, so the target keeps the mixing mode it
  // had.
  if (started != 0) return -1;
  target.SetMixWithMicrophone(mix);
  return 0;
}

}  // namespace

int VoEFileImpl::StartFileAsMicrophone(voe::ApiCall& call, int channel, const FileSource& source,
                                       bool mix, int format, float volume_scaling,
                                       const char* failure) {
  int result;
  // Channel -1 stands for the transmit mixer, whose file goes to every sending channel, so no
  // channel is looked up. Any other number must name an existing channel, and a failed lookup
  // returns at once without the failure text, which is kept for a file or stream that did not
  // start.
  if (channel == -1) {
    result =
        VoEFileStartAsMicrophone(*shared_->transmit_mixer(), source, mix, format, volume_scaling);
  } else {
    voe::Channel* found =
        call.GetChannel(channel, "StartPlayingFileAsMicrophone() failed to locate channel");
    if (found == nullptr) return -1;
    result = VoEFileStartAsMicrophone(*found, source, mix, format, volume_scaling);
  }
  if (result != 0) Trace::Add(kTraceError, kTraceVoice, call.id(), "%s", failure);
  return result;
}

int VoEFileImpl::StopPlayingFileAsMicrophone(int channel) {
  voe::ApiCall call(shared_, "StopPlayingFileAsMicrophone(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  // The same -1 rule as for starting: a file started on the transmit mixer has to be stopped
  // there, because stopping a single channel does not reach it.
  if (channel == -1) return shared_->transmit_mixer()->StopPlayingFileAsMicrophone();
  voe::Channel* found =
      call.GetChannel(channel, "StopPlayingFileAsMicrophone() failed to locate channel");
  if (found == nullptr) return -1;
  return found->StopPlayingFileAsMicrophone();
}

int VoEFileImpl::IsPlayingFileAsMicrophone(int channel) {
  voe::ApiCall call(shared_, "IsPlayingFileAsMicrophone(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  if (channel == -1) return shared_->transmit_mixer()->IsPlayingFileAsMicrophone();
  voe::Channel* found =
      call.GetChannel(channel, "IsPlayingFileAsMicrophone() failed to locate channel");
  if (found == nullptr) return -1;
  return found->IsPlayingFileAsMicrophone();
}

int VoEFileImpl::ScaleFileAsMicrophonePlayout(int channel, float scale) {
  voe::ApiCall call(shared_, "ScaleFileAsMicrophonePlayout(channel=%d, scale=%5.3f)", channel,
                    scale);
  if (!call.Initialized()) return -1;
  if (channel == -1) return shared_->transmit_mixer()->ScaleFileAsMicrophonePlayout(scale);
  voe::Channel* found = call.GetChannel(channel, nullptr);
  if (found == nullptr) return -1;
  return found->ScaleFileAsMicrophonePlayout(scale);
}

int VoEFileImpl::StartRecordingPlayout(int channel, OutStream* stream, CodecInst* compression) {
  voe::ApiCall call(shared_, "StartRecordingPlayout(channel=%d, stream, compression)", channel);
  if (!call.Initialized()) return -1;
  // For playout, -1 means the output mixer, so the recording holds the mix of the engine instead
  // of one channel's audio.
  if (channel == -1) return shared_->output_mixer()->StartRecordingPlayout(stream, compression);
  voe::Channel* found =
      call.GetChannel(channel, "StartRecordingPlayout() failed to locate channel");
  if (found == nullptr) return -1;
  return found->StartRecordingPlayout(stream, compression);
}

int VoEFileImpl::StartRecordingPlayout(int channel, const char* fileNameUTF8,
                                       CodecInst* compression, int maxSizeBytes) {
  // maxSizeBytes goes into this trace and nowhere else; neither the mixer nor the channel is given
  // it.
  voe::ApiCall call(shared_,
                    "StartRecordingPlayout(channel=%d, fileNameUTF8=%s, compression, "
                    "maxSizeBytes=%d)",
                    channel, FileConvertName(fileNameUTF8), maxSizeBytes);
  if (!call.Initialized()) return -1;
  if (channel == -1) {
    return shared_->output_mixer()->StartRecordingPlayout(fileNameUTF8, compression);
  }
  voe::Channel* found =
      call.GetChannel(channel, "StartRecordingPlayout() failed to locate channel");
  if (found == nullptr) return -1;
  return found->StartRecordingPlayout(fileNameUTF8, compression);
}

int VoEFileImpl::StopRecordingPlayout(int channel) {
  voe::ApiCall call(shared_, "StopRecordingPlayout(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  if (channel == -1) return shared_->output_mixer()->StopRecordingPlayout();
  voe::Channel* found = call.GetChannel(channel, "StopRecordingPlayout() failed to locate channel");
  if (found == nullptr) return -1;
  return found->StopRecordingPlayout();
}

int VoEFileImpl::StartRecordingMicrophone(OutStream* stream, CodecInst* compression) {
  voe::ApiCall call(shared_, "StartRecordingMicrophone(stream, compression)");
  if (!call.Initialized()) return -1;
  // The mixer's recorder is set up before the device starts, so it is already in place when the
  // first captured audio arrives. If it cannot be set up, the device is left alone.
  if (shared_->transmit_mixer()->StartRecordingMicrophone(stream, compression) != 0) {
    Trace::Add(kTraceError, kTraceVoice, call.id(),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  return StartMicrophoneDevice(call);
}

int VoEFileImpl::StartRecordingMicrophone(const char* fileNameUTF8, CodecInst* compression,
                                          int maxSizeBytes) {
  voe::ApiCall call(shared_,
                    "StartRecordingMicrophone(fileNameUTF8=%s, compression, maxSizeBytes=%d)",
                    FileConvertName(fileNameUTF8), maxSizeBytes);
  if (!call.Initialized()) return -1;
  if (shared_->transmit_mixer()->StartRecordingMicrophone(fileNameUTF8, compression) != 0) {
    Trace::Add(kTraceError, kTraceVoice, call.id(),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  return StartMicrophoneDevice(call);
}

// Shared by both StartRecordingMicrophone overloads, which call it once the mixer's recorder is
// running. Returning 0 without starting anything counts as success: with external recording on,
// the audio comes through ExternalRecordingInsertData and the device is not needed.
int VoEFileImpl::StartMicrophoneDevice(voe::ApiCall& call) {
  AudioDeviceModule* adm = shared_->audio_device();
  // A call, or the client feeding the microphone itself, already records.
  if (adm == nullptr || adm->Recording() || shared_->external_recording()) return 0;
  // Recording has to be initialised before it can be started, and each step has its own trace text
  // so the log shows which one failed.
  if (adm->InitRecording() != 0) {
    Trace::Add(kTraceError, kTraceVoice, call.id(),
               "StartRecordingMicrophone() failed to initialize recording");
    return -1;
  }
  if (adm->StartRecording() != 0) {
    Trace::Add(kTraceError, kTraceVoice, call.id(),
               "StartRecordingMicrophone() failed to start recording");
    return -1;
  }
  return 0;
}

int VoEFileImpl::StopRecordingMicrophone() {
  voe::ApiCall call(shared_, "StopRecordingMicrophone()");
  if (!call.Initialized()) return -1;
  // The device is stopped before the mixer's recorder, so no more captured audio comes in while
  // the recorder closes. With even one channel sending, the device keeps running and only the
  // recorder stops. If the device will not stop, the call fails before it reaches the mixer.
  AudioDeviceModule* adm = shared_->audio_device();
  // The microphone that recording started stops again, unless a call uses it.
  if (shared_->NumOfSendingChannels() == 0 && adm != nullptr && adm->Recording() &&
      adm->StopRecording() != 0) {
    return call.Fail(VE_STOP_CAPTURE_FAILED, "StopRecordingMicrophone() failed to stop recording");
  }
  return shared_->transmit_mixer()->StopRecordingMicrophone();
}

int VoEFileImpl::GetFileDuration(const char* fileNameUTF8, int& durationMs, int format) {
  voe::ApiCall call(shared_, "GetFileDuration(fileNameUTF8=%s, format=%d)",
                    FileConvertName(fileNameUTF8), format);
  // The media file object exists only for this measurement. A factory that gives none counts as a
  // failed measurement, and the delete below is harmless on null.
  MediaFile* file = MediaFile::CreateMediaFile(-1);
  uint32_t duration = 0;
  const int32_t measured =
      file == nullptr
          ? -1
          : file->FileDurationMs(fileNameUTF8, duration, static_cast<FileFormat>(format), 16000);
  delete file;
  if (measured != 0) {
    return call.Fail(VE_FILE_OPERATION_FAILED, "GetFileDuration() failed measure file duration");
  }
  // Written only after a successful measurement, so a failed call leaves the caller's variable as
  // it was.
  durationMs = static_cast<int>(duration);
  call.Output("GetFileDuration() => durationMs=%d", durationMs);
  return 0;
}

int VoEFileImpl::GetPlaybackPosition(int channel, int& positionMs) {
  voe::ApiCall call(shared_, "GetPlaybackPosition(channel=%d)", channel);
  voe::Channel* found = call.GetChannel(channel, "GetPlaybackPosition() failed to locate channel");
  if (found == nullptr) return -1;
  return found->GetLocalPlayoutPosition(positionMs);
}

int VoEFileImpl::ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) {
  voe::ApiCall call(shared_, "ConvertPCMToWAV(streamIn, streamOut)");
  const FileConvertEnds ends{streamIn, streamOut, nullptr, nullptr};
  // Keeps a null stream from being read as a request to convert by file name.
  if (!FileConvertStreamsValid(call, ends)) return -1;
  return FileConvert(call, ends, kFileFormatPcm16kHz, kFileFormatWav, voe::FileConversionCodec(),
                     kFileConvertPcmToWavStream);
}

int VoEFileImpl::ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) {
  voe::ApiCall call(shared_, "ConvertPCMToWAV(fileNameInUTF8=%s, fileNameOutUTF8=%s)",
                    FileConvertName(fileNameInUTF8), FileConvertName(fileNameOutUTF8));
  // The names are not checked here. A file that cannot be opened shows up as a failed player or
  // recorder start inside FileConvert, which records VE_FILE_OPERATION_FAILED with the matching
  // text.
  return FileConvert(call, {nullptr, nullptr, fileNameInUTF8, fileNameOutUTF8}, kFileFormatPcm16kHz,
                     kFileFormatWav, voe::FileConversionCodec(), kFileConvertPcmToWavFile);
}

int VoEFileImpl::ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) {
  voe::ApiCall call(shared_, "ConvertWAVToPCM(streamIn, streamOut)");
  const FileConvertEnds ends{streamIn, streamOut, nullptr, nullptr};
  if (!FileConvertStreamsValid(call, ends)) return -1;
  // The reverse of ConvertPCMToWAV: the two formats trade places and the codec stays the same. One
  // set of texts serves both overloads in this direction.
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
  // The codec is checked ahead of the streams, so a call with both missing reports VE_BAD_ARGUMENT
  // for the codec.
  if (!FileConvertCompressionValid(call, compression)) return -1;
  const FileConvertEnds ends{streamIn, streamOut, nullptr, nullptr};
  if (!FileConvertStreamsValid(call, ends)) return -1;
  // The only direction that uses the caller's codec; the other conversions take the one from
  // voe::FileConversionCodec().
  return FileConvert(call, ends, kFileFormatPcm16kHz, kFileFormatCompressed, *compression,
                     kFileConvertPcmToCompressed);
}

int VoEFileImpl::ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                                        CodecInst* compression) {
  voe::ApiCall call(shared_,
                    "ConvertPCMToCompressed(fileNameInUTF8=%s, fileNameOutUTF8=%s,  compression)",
                    FileConvertName(fileNameInUTF8), FileConvertName(fileNameOutUTF8));
  if (!FileConvertCompressionValid(call, compression)) return -1;
  return FileConvert(call, {nullptr, nullptr, fileNameInUTF8, fileNameOutUTF8}, kFileFormatPcm16kHz,
                     kFileFormatCompressed, *compression, kFileConvertPcmToCompressed);
}

int VoEFileImpl::ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) {
  voe::ApiCall call(shared_, "ConvertCompressedToPCM(file, file);");
  const FileConvertEnds ends{streamIn, streamOut, nullptr, nullptr};
  if (!FileConvertStreamsValid(call, ends)) return -1;
  // No codec is asked of the caller, because the output is plain 16 kHz PCM and only the input is
  // compressed.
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
