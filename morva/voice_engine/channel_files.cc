// The channel's files: a local file played into its playout (the channel
// is then also an anonymous participant of the mixer), a file played as its
// microphone (in place of the captured audio or mixed with it), and its
// playout recorded; with the 10 ms pulls of the send and playout paths and
// the players' and recorder's end callbacks. The objects and their flags
// live under the file lock; the mixing and the mixer registration happen
// after it is released.
#include <algorithm>

#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/file_objects.h"
#include "morva/voice_engine/module_factories.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"

namespace morva {
namespace voe {

namespace {

// Passing a null pointer to a %s conversion is undefined, so the traces print a placeholder when
// the caller gave no name.
const char* ChannelFilesName(const char* name) { return name == nullptr ? "(null)" : name; }

}  // namespace

// Shared by the local and the microphone starts: the caller passes one of the two player slots
// with its flag, both by reference, and the member id that PlayFileEnded will later compare. The
// flag is not consulted here, since callers turn away a second start first; whatever the slot
// still holds is destroyed. On success the player is started and the flag is true. On failure the
// new player is gone and the flag is left as it was.
int32_t Channel::StartFilePlayer(FilePlayer*& player, bool& playing, uint32_t player_id,
                                 const char* file_name_utf8, bool loop, InStream* stream,
                                 FileFormat format, int start_position, float volume_scaling,
                                 int stop_position, const CodecInst* codec_inst,
                                 const char* format_message) {
  // Held over the whole replacement, so a 10 ms pull, which takes the same lock, cannot meet a
  // player that is created but not yet started.
  CriticalSectionScoped cs(file_crit_sect_.get());
  // A player left from a file that ended by itself.
  StopAndDestroyFilePlayer(player);
  // The player is made for one format, so a format the factory has no player for shows up as null
  // here, before any file or stream is opened.
  player = FileFunctions().create_player(player_id, format);
  if (player == nullptr) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, format_message);
    return -1;
  }
  const uint32_t start = static_cast<uint32_t>(start_position);
  const uint32_t stop = static_cast<uint32_t>(stop_position);
  // A stream wins over a name. Looping exists only in the form that takes a name, so loop has no
  // effect on a stream.
  const int32_t started =
      stream != nullptr
          ? player->StartPlayingFile(*stream, start, volume_scaling, 0, stop, codec_inst)
          : player->StartPlayingFile(file_name_utf8, loop, start, volume_scaling, 0, stop,
                                     codec_inst);
  if (started != 0) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                 "StartPlayingFile() failed to start file playout");
    // The pull methods test only the slot, not the flag, so a player that failed to start must not
    // stay in it.
    StopAndDestroyFilePlayer(player);
    return -1;
  }
  // Registered only after a successful start, so a failed one reports no end to the channel. An
  // end reported from another thread has to wait for the lock and therefore clears the flag after
  // it is set here, not before.
  player->RegisterModuleFileCallback(this);
  playing = true;
  return 0;
}

// Works on the same slot and flag pair as StartFilePlayer. If the player refuses to stop, both are
// left as they are, so the file still counts as playing and the stop can be tried again. An empty
// slot is not an error: the flag is simply cleared.
int32_t Channel::StopFilePlayer(FilePlayer*& player, bool& playing) {
  CriticalSectionScoped cs(file_crit_sect_.get());
  if (player != nullptr && player->StopPlayingFile() != 0) {
    SetLastError(VE_STOP_RECORDING_FAILED, kTraceError, "StopPlayingFile() could not stop playing");
    return -1;
  }
  StopAndDestroyFilePlayer(player);
  playing = false;
  return 0;
}

// Both overloads meet in StartPlayingFileLocallyOf, with exactly one source in use; here the
// stream is null, which selects the file name.
int32_t Channel::StartPlayingFileLocally(const char* file_name_utf8, bool loop, FileFormat format,
                                         int start_position, float volume_scaling,
                                         int stop_position, const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::StartPlayingFileLocally(fileNameUTF8[]=%s, loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPosition=%d, stopPosition=%d)",
             ChannelFilesName(file_name_utf8), loop, format, volume_scaling, start_position,
             stop_position);
  return StartPlayingFileLocallyOf(file_name_utf8, loop, nullptr, format, start_position,
                                   volume_scaling, stop_position, codec_inst,
                                   "StartPlayingFileLocally() filePlayer format is not correct");
}

int32_t Channel::StartPlayingFileLocally(InStream* stream, FileFormat format, int start_position,
                                         float volume_scaling, int stop_position,
                                         const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::StartPlayingFileLocally(format=%d, volumeScaling=%5.3f, startPosition=%d, "
             "stopPosition=%d)",
             format, volume_scaling, start_position, stop_position);
  // Must be caught here: further down a null stream means that a file name is to be used, and this
  // overload has none to give.
  if (stream == nullptr) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                 "StartPlayingFileLocally() NULL as input stream");
    return -1;
  }
  return StartPlayingFileLocallyOf(nullptr, false, stream, format, start_position, volume_scaling,
                                   stop_position, codec_inst,
                                   "StartPlayingFileLocally() filePlayer format isnot correct");
}

// Starts the player first and then puts the channel into the mixer. A second start is an error and
// returns -1, unlike the microphone's, which warns and returns 0. A start while the channel itself
// is not playing still succeeds; the file is then heard once playout starts.
int32_t Channel::StartPlayingFileLocallyOf(const char* file_name_utf8, bool loop, InStream* stream,
                                           FileFormat format, int start_position,
                                           float volume_scaling, int stop_position,
                                           const CodecInst* codec_inst,
                                           const char* format_message) {
  bool playing;
  {
    // The flag is copied in a short scope so that the lock is free again before the player is
    // started and the mixer is called.
    CriticalSectionScoped cs(file_crit_sect_.get());
    playing = output_file_playing_;
  }
  if (playing) {
    SetLastError(VE_ALREADY_PLAYING, kTraceError, "StartPlayingFileLocally() is already playing");
    return -1;
  }
  if (StartFilePlayer(output_file_player_, output_file_playing_, OutputFilePlayerId(),
                      file_name_utf8, loop, stream, format, start_position, volume_scaling,
                      stop_position, codec_inst, format_message) != 0) {
    return -1;
  }
  // Needs no cleanup on failure, because RegisterFilePlayingToMixer has by then destroyed the
  // player and cleared the flag.
  return RegisterFilePlayingToMixer() != 0 ? -1 : 0;
}

// Undoes the start in the same order, player before mixer. If the player cannot be stopped, the
// mixer is not touched and the file goes on being mixed.
int32_t Channel::StopPlayingFileLocally() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StopPlayingFileLocally()");
  // A file that ended by itself also lands here, because PlayFileEnded has cleared the flag. The
  // result is a warning and 0, with the mixer's status unchanged and the old player left for the
  // next start to replace.
  if (IsPlayingFileLocally() == 0) {
    SetLastError(VE_WRONG_STATE, kTraceWarning, "StopPlayingFileLocally() isnot playing");
    return 0;
  }
  if (StopFilePlayer(output_file_player_, output_file_playing_) != 0) return -1;
  if (output_mixer_->SetAnonymousMixabilityStatus(*this, false) != 0) {
    SetLastError(VE_MIXER_ERROR, kTraceError,
                 "StopPlayingFile() failed to stop participant from playing asfile in the mixer");
    return -1;
  }
  return 0;
}

// Answers from the flag, not from the slot, because an ended player stays in the slot. The answer
// can therefore turn to 0 without a stop. It is a snapshot: the lock is released on return.
int Channel::IsPlayingFileLocally() const {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::IsPlayingFileLocally()");
  CriticalSectionScoped cs(file_crit_sect_.get());
  return output_file_playing_ ? 1 : 0;
}

// Returns 0 both when the channel was added and when there was nothing to add, so it can be called
// whether or not a file or the playout is running.
int32_t Channel::RegisterFilePlayingToMixer() {
  // The local file reaches the listener only while the channel plays;
  // StartPlayout comes back here.
  if (!playing_) return 0;
  {
    CriticalSectionScoped cs(file_crit_sect_.get());
    if (!output_file_playing_) return 0;
  }
  if (output_mixer_->SetAnonymousMixabilityStatus(*this, true) != 0) {
    // The lock was released for the mixer call and is taken again to undo the start. With the flag
    // cleared, IsPlayingFileLocally answers 0 and another start is accepted.
    CriticalSectionScoped cs(file_crit_sect_.get());
    output_file_playing_ = false;
    SetLastError(VE_MIXER_ERROR, kTraceError,
                 "StartPlayingFile() failed to add participant as file to mixer");
    StopAndDestroyFilePlayer(output_file_player_);
    return -1;
  }
  return 0;
}

// Needs a file that is still playing: after its end the player is still there, but the flag is
// false and the call fails with VE_WRONG_STATE. A scale the player itself rejects gives
// VE_INVALID_FILE_SETTING instead, so the two cases can be told apart.
int32_t Channel::ScaleLocalFilePlayout(float scale) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::ScaleLocalFilePlayout(scale=%5.3f)",
             scale);
  CriticalSectionScoped cs(file_crit_sect_.get());
  if (!output_file_playing_) {
    SetLastError(VE_WRONG_STATE, kTraceError, "ScaleLocalFilePlayout() isnot playing");
    return -1;
  }
  if (output_file_player_ == nullptr || output_file_player_->SetAudioScaling(scale) != 0) {
    SetLastError(VE_INVALID_FILE_SETTING, kTraceError,
                 "SetAudioScaling() failed to scale the playout");
    return -1;
  }
  return 0;
}

// Looks at the slot and not at the flag, so a player left from an ended file is still asked for
// its position. After one 10 ms block of a file started at 0 the position is 10. The caller's
// variable is written only on success.
int32_t Channel::GetLocalPlayoutPosition(int& position_ms) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetLocalPlayoutPosition(position=?)");
  CriticalSectionScoped cs(file_crit_sect_.get());
  if (output_file_player_ == nullptr) {
    SetLastError(VE_WRONG_STATE, kTraceError,
                 "GetLocalPlayoutPosition() filePlayer instance doesnot exist");
    return -1;
  }
  uint32_t position = 0;
  if (output_file_player_->GetPlayoutPosition(position) != 0) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError, "GetLocalPlayoutPosition() failed");
    return -1;
  }
  position_ms = static_cast<int>(position);
  return 0;
}

// The file enters through the send path, so no mixer is involved. If one is already playing, it
// goes on, the new arguments are ignored and the result is 0; the last error, VE_ALREADY_PLAYING,
// is what tells the caller that nothing was started.
int32_t Channel::StartPlayingFileAsMicrophone(const char* file_name_utf8, bool loop,
                                              FileFormat format, int start_position,
                                              float volume_scaling, int stop_position,
                                              const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::StartPlayingFileAsMicrophone(fileNameUTF8[]=%s, loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPosition=%d, stopPosition=%d)",
             ChannelFilesName(file_name_utf8), loop, format, volume_scaling, start_position,
             stop_position);
  if (IsPlayingFileAsMicrophone() != 0) {
    SetLastError(VE_ALREADY_PLAYING, kTraceWarning,
                 "StartPlayingFileAsMicrophone() filePlayer is playing");
    return 0;
  }
  return StartFilePlayer(input_file_player_, input_file_playing_, InputFilePlayerId(),
                         file_name_utf8, loop, nullptr, format, start_position, volume_scaling,
                         stop_position, codec_inst,
                         "StartPlayingFileAsMicrophone() filePlayer format isnot correct");
}

int32_t Channel::StartPlayingFileAsMicrophone(InStream* stream, FileFormat format,
                                              int start_position, float volume_scaling,
                                              int stop_position, const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::StartPlayingFileAsMicrophone(format=%d, volumeScaling=%5.3f, "
             "startPosition=%d, stopPosition=%d)",
             format, volume_scaling, start_position, stop_position);
  // Tested before the playing flag, so a null stream gives -1 even while another file is running.
  if (stream == nullptr) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                 "StartPlayingFileAsMicrophone NULL as input stream");
    return -1;
  }
  if (IsPlayingFileAsMicrophone() != 0) {
    SetLastError(VE_ALREADY_PLAYING, kTraceWarning, "StartPlayingFileAsMicrophone() is playing");
    return 0;
  }
  return StartFilePlayer(input_file_player_, input_file_playing_, InputFilePlayerId(), nullptr,
                         false, stream, format, start_position, volume_scaling, stop_position,
                         codec_inst, nullptr);
}

// Unlike the local stop this ends with the player, as the microphone file was never registered
// with the mixer.
int32_t Channel::StopPlayingFileAsMicrophone() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StopPlayingFileAsMicrophone()");
  if (IsPlayingFileAsMicrophone() == 0) {
    SetLastError(VE_WRONG_STATE, kTraceWarning, "StopPlayingFileAsMicrophone() isnot playing");
    return 0;
  }
  return StopFilePlayer(input_file_player_, input_file_playing_);
}

// Becomes 0 as soon as the player reports its end. The starts and the stop of the microphone file
// all decide by this answer, so a new file can follow an ended one without a stop between them.
int Channel::IsPlayingFileAsMicrophone() const {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::IsPlayingFileAsMicrophone()");
  CriticalSectionScoped cs(file_crit_sect_.get());
  return input_file_playing_ ? 1 : 0;
}

// Changes the running player only. The next start makes a new player with its own volume_scaling,
// so a scale set here does not carry over to the next file.
int32_t Channel::ScaleFileAsMicrophonePlayout(float scale) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::ScaleFileAsMicrophonePlayout(scale=%5.3f)", scale);
  CriticalSectionScoped cs(file_crit_sect_.get());
  if (!input_file_playing_) {
    SetLastError(VE_WRONG_STATE, kTraceError, "ScaleFileAsMicrophonePlayout() isnot playing");
    return -1;
  }
  if (input_file_player_ == nullptr || input_file_player_->SetAudioScaling(scale) != 0) {
    SetLastError(VE_INVALID_FILE_SETTING, kTraceError, "SetAudioScaling() failed to scale playout");
    return -1;
  }
  return 0;
}

// Read for each block in MixOrReplaceAudioWithFile, so a change in the middle of a file takes
// effect with the next block sent and needs no restart.
int32_t Channel::SetMixWithMicrophone(bool mix) {
  mix_file_with_microphone_ = mix;
  return 0;
}

int32_t Channel::StartRecordingPlayout(const char* file_name, const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StartRecordingPlayout(fileName=%s)",
             ChannelFilesName(file_name));
  return StartRecordingPlayoutTo(file_name, nullptr, codec_inst,
                                 "StartRecordingAudioFile() failed to start file recording");
}

// As with the players, a null stream would be read further down as a request for a file name, so
// it is refused here.
int32_t Channel::StartRecordingPlayout(OutStream* stream, const CodecInst* codec_inst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StartRecordingPlayout()");
  if (stream == nullptr) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError,
                 "StartRecordingPlayout() NULL as output stream");
    return -1;
  }
  return StartRecordingPlayoutTo(nullptr, stream, codec_inst,
                                 "StartRecordingPlayout() failed to start file recording");
}

// A start during a recording returns 0 and leaves the running recording and the last error as they
// are; only a trace tells of it. Otherwise the codec and file format are settled first, without
// the lock, and the recorder is then made and started under it.
int32_t Channel::StartRecordingPlayoutTo(const char* file_name, OutStream* stream,
                                         const CodecInst* codec_inst, const char* start_message) {
  {
    CriticalSectionScoped cs(file_crit_sect_.get());
    if (output_file_recording_) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(), "StartRecordingPlayout() is already recording");
      return 0;
    }
  }
  CodecInst codec;
  FileFormat format;
  // Derives the codec to record with and the file format from the caller's codec, which may be
  // null: that gives 16 kHz L16 in a raw file. Whether the target is a stream matters too, as
  // stereo PCMU is accepted for a named file but refused for a stream.
  if (!FileRecordingSetup(codec_inst, stream != nullptr, codec, format)) {
    SetLastError(VE_INVALID_FILE_SETTING, kTraceError,
                 "StartRecordingPlayout() invalid compression");
    return -1;
  }
  CriticalSectionScoped cs(file_crit_sect_.get());
  // RecordFileEnded clears only the flag, so a recorder that ended by itself can still be here and
  // has to go before its pointer is overwritten.
  StopAndDestroyFileRecorder(output_file_recorder_);
  output_file_recorder_ = FileFunctions().create_recorder(OutputFileRecorderId(), format);
  if (output_file_recorder_ == nullptr) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError,
                 "StartRecordingPlayout() fileRecorder format isnot correct");
    return -1;
  }
  const int32_t started =
      stream != nullptr ? output_file_recorder_->StartRecordingAudioFile(*stream, codec, 0, 2)
                        : output_file_recorder_->StartRecordingAudioFile(file_name, codec, 0, 2);
  if (started != 0) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError, start_message);
    // Destroyed at once, so that no recorder that failed to start is left behind a false flag.
    StopAndDestroyFileRecorder(output_file_recorder_);
    return -1;
  }
  output_file_recorder_->RegisterModuleFileCallback(this);
  output_file_recording_ = true;
  return 0;
}

// Stopping when nothing is recorded returns -1, where the players' stops return 0. That path only
// traces and does not set the last error, so an earlier code stays readable.
int32_t Channel::StopRecordingPlayout() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, EngineId(), "Channel::StopRecordingPlayout()");
  CriticalSectionScoped cs(file_crit_sect_.get());
  if (!output_file_recording_) {
    Trace::Add(kTraceError, kTraceVoice, Id(), "StopRecordingPlayout() isnot recording");
    return -1;
  }
  // On failure the recorder and the flag are kept, so the recording still counts as running and a
  // later stop can try again.
  if (output_file_recorder_ != nullptr && output_file_recorder_->StopRecording() != 0) {
    SetLastError(VE_STOP_RECORDING_FAILED, kTraceError, "StopRecording() could not stop recording");
    return -1;
  }
  StopAndDestroyFileRecorder(output_file_recorder_);
  output_file_recording_ = false;
  return 0;
}

// Takes over the given player: the channel destroys it later like one of its own. The earlier
// player is destroyed without being stopped first. A null pointer empties the slot and clears the
// flag. Neither the end callback nor the mixer is set up here, so the player is reached by pulling
// audio from the channel directly.
void Channel::SetOutputFilePlayerForTesting(FilePlayer* player) {
  CriticalSectionScoped cs(file_crit_sect_.get());
  if (output_file_player_ != nullptr) FilePlayer::DestroyFilePlayer(output_file_player_);
  output_file_player_ = player;
  output_file_playing_ = player != nullptr;
}

// Takes 10 ms of the file at the given rate and puts it into audio_frame_, the block about to be
// sent. The frame is changed only after a successful pull that brought samples; in the other cases
// the captured audio stays in it. No player or a failed pull gives -1, an ended file gives 0.
int32_t Channel::MixOrReplaceAudioWithFile(int mixing_frequency) {
  int file_samples = 0;
  {
    // Covers the pull, because a stop or a new start may destroy the player. The samples are then
    // in the channel's own buffer, and the mixing needs no player.
    CriticalSectionScoped cs(file_crit_sect_.get());
    if (input_file_player_ == nullptr) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "Channel::MixOrReplaceAudioWithFile() fileplayer doesnt exist");
      return -1;
    }
    if (input_file_player_->Get10msAudioFromFile(input_file_buffer_, file_samples,
                                                 mixing_frequency) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "Channel::MixOrReplaceAudioWithFile() file mixing failed");
      return -1;
    }
    // No samples means the file is over. Returning here lets the microphone through: a file of two
    // blocks of 5000 over a microphone of 100 is sent as 5000, 5000, 100, 100.
    if (file_samples == 0) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "Channel::MixOrReplaceAudioWithFile() file is ended");
      return 0;
    }
  }
  // Keeps both branches below from reading more than kFileBufferSamples out of the buffer.
  file_samples = std::min(file_samples, kFileBufferSamples);
  if (mix_file_with_microphone_) {
    // The file is mono and is added to each channel of the frame, clipping at the 16-bit limits:
    // 32000 plus 1000 gives 32767, and -200 plus 1000 gives 800.
    AudioFrameOperations::MixWithSat(audio_frame_.data_, audio_frame_.num_channels_,
                                     input_file_buffer_, 1, file_samples);
  } else {
    // The whole frame is replaced, not just its samples: it becomes mono with the file's length
    // and rate, even if the microphone was stereo.
    audio_frame_.UpdateFrame(channel_id_, 0xFFFFFFFF, input_file_buffer_, file_samples,
                             mixing_frequency, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown,
                             1);
  }
  return 0;
}

// The playout counterpart: the local file is always added to the decoded audio and never replaces
// it. On -1 the frame is unchanged, so the channel is still heard without the file.
int32_t Channel::MixAudioWithFile(AudioFrame& audio_frame, int mixing_frequency) {
  int file_samples = 0;
  {
    CriticalSectionScoped cs(file_crit_sect_.get());
    if (output_file_player_ == nullptr ||
        output_file_player_->Get10msAudioFromFile(output_file_buffer_, file_samples,
                                                  mixing_frequency) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, Id(),
                 "Channel::MixAudioWithFile() file mixing failed");
      return -1;
    }
  }
  // The lengths must match exactly, as the mixing runs over the file's count. With a 160-sample
  // frame, a block of 80 is dropped whole instead of being mixed into the first half. An empty
  // block is turned away here as well.
  if (audio_frame.samples_per_channel_ != file_samples) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               "Channel::MixAudioWithFile() samples_per_channel_(%d) != fileSamples(%d)",
               audio_frame.samples_per_channel_, file_samples);
    return -1;
  }
  AudioFrameOperations::MixWithSat(audio_frame.data_, audio_frame.num_channels_,
                                   output_file_buffer_, 1, file_samples);
  return 0;
}

// The progress callbacks leave only a trace; the channel's state changes in PlayFileEnded and
// RecordFileEnded.
void Channel::PlayNotification(int32_t id, uint32_t duration_ms) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::PlayNotification(id=%d, durationMs=%d)", id,
             duration_ms);
}

void Channel::RecordNotification(int32_t id, uint32_t duration_ms) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::RecordNotification(id=%d, durationMs=%d)",
             id, duration_ms);
}

// Both players report to this one callback, so the id decides which flag is cleared; an id that is
// neither changes nothing. The player object is not destroyed here but stays in its slot until the
// next start replaces it.
void Channel::PlayFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::PlayFileEnded(id=%d)", id);
  if (id == static_cast<int32_t>(InputFilePlayerId())) {
    CriticalSectionScoped cs(file_crit_sect_.get());
    input_file_playing_ = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
               "Channel::PlayFileEnded() => input file player module is shutdown");
  } else if (id == static_cast<int32_t>(OutputFilePlayerId())) {
    // The mixer is not told of the end, so the anonymous status given at the start stays and the
    // channel's own audio goes on being heard.
    CriticalSectionScoped cs(file_crit_sect_.get());
    output_file_playing_ = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
               "Channel::PlayFileEnded() => output file player module is shutdown");
  }
}

// There is only one recorder, so the id is traced but not compared. After this a
// StopRecordingPlayout finds no recording and returns -1, and the recorder waits for the next
// start to destroy it.
void Channel::RecordFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::RecordFileEnded(id=%d)", id);
  CriticalSectionScoped cs(file_crit_sect_.get());
  output_file_recording_ = false;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "Channel::RecordFileEnded() => output file recorder module is shutdown");
}

}  // namespace voe
}  // namespace morva
