// The file interface of the voice engine: playing, recording and converting files.
#ifndef MORVA_VOICE_ENGINE_VOE_FILE_H_
#define MORVA_VOICE_ENGINE_VOE_FILE_H_

#include <cstdint>

#include "morva/rtp_rtcp/codecinst.h"

namespace morva {

class InStream;
class OutStream;
class VoiceEngine;

class VoEFile {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEFile* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  // Plays a file or stream into |channel|'s own playout (mixed with what
  // it receives); |format| is a FileFormat, start and stop points are ms
  // from the start of the file (stop 0: to the end).
  virtual int StartPlayingFileLocally(int channel, InStream* stream, int format = 1,
                                      float volumeScaling = 1.0f, int startPointMs = 0,
                                      int stopPointMs = 0) = 0;
  virtual int StartPlayingFileLocally(int channel, const char* fileNameUTF8, bool loop = false,
                                      int format = 1, float volumeScaling = 1.0f,
                                      int startPointMs = 0, int stopPointMs = 0) = 0;
  virtual int StopPlayingFileLocally(int channel) = 0;
  // 1 playing, 0 not, -1 for a missing channel.
  virtual int IsPlayingFileLocally(int channel) = 0;
  virtual int ScaleLocalFilePlayout(int channel, float scale) = 0;

  // Plays a file or stream into the send path of |channel| (-1: of every
  // sending channel), mixed with the microphone or in its place.
  virtual int StartPlayingFileAsMicrophone(int channel, InStream* stream,
                                           bool mixWithMicrophone = false, int format = 1,
                                           float volumeScaling = 1.0f) = 0;
  virtual int StartPlayingFileAsMicrophone(int channel, const char* fileNameUTF8,
                                           bool loop = false, bool mixWithMicrophone = false,
                                           int format = 1, float volumeScaling = 1.0f) = 0;
  virtual int StopPlayingFileAsMicrophone(int channel) = 0;
  virtual int IsPlayingFileAsMicrophone(int channel) = 0;
  virtual int ScaleFileAsMicrophonePlayout(int channel, float scale) = 0;

  // Records the playout of |channel| (-1: the mixed playout of the engine);
  // null |compression| records 16 kHz 16-bit PCM. |maxSizeBytes| is not
  // enforced.
  virtual int StartRecordingPlayout(int channel, OutStream* stream,
                                    CodecInst* compression = nullptr) = 0;
  virtual int StartRecordingPlayout(int channel, const char* fileNameUTF8,
                                    CodecInst* compression = nullptr, int maxSizeBytes = -1) = 0;
  virtual int StopRecordingPlayout(int channel) = 0;

  // Records the microphone; starts the device's recording side when no
  // call has, and stopping stops it again unless a channel sends.
  virtual int StartRecordingMicrophone(OutStream* stream, CodecInst* compression = nullptr) = 0;
  virtual int StartRecordingMicrophone(const char* fileNameUTF8, CodecInst* compression = nullptr,
                                       int maxSizeBytes = -1) = 0;
  virtual int StopRecordingMicrophone() = 0;

  // The playing time of a file of |format|; needs no initialised engine.
  virtual int GetFileDuration(const char* fileNameUTF8, int& durationMs, int format = 1) = 0;
  // Where |channel|'s local file is, in ms.
  virtual int GetPlaybackPosition(int channel, int& positionMs) = 0;

  // Conversions between raw 16 kHz 16-bit PCM, WAV and compressed files,
  // 10 ms at a time; they need no initialised engine. 0, or -1 when an end
  // cannot be opened or a block cannot be written (the output then stops at
  // that block). A partial last block of the input is dropped.
  virtual int ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) = 0;
  virtual int ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) = 0;
  virtual int ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) = 0;
  virtual int ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) = 0;
  virtual int ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut,
                                     CodecInst* compression) = 0;
  virtual int ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                                     CodecInst* compression) = 0;
  virtual int ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) = 0;
  virtual int ConvertCompressedToPCM(const char* fileNameInUTF8,
                                     const char* fileNameOutUTF8) = 0;

 protected:
  virtual ~VoEFile() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_FILE_H_
