// The engine's part behind the file interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_FILE_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_FILE_IMPL_H_

#include "morva/voice_engine/voe_file.h"

namespace morva {

namespace voe {
class ApiCall;
class SharedData;
}  // namespace voe

class VoEFileImpl : public VoEFile {
 public:
  int StartPlayingFileLocally(int channel, InStream* stream, int format, float volumeScaling,
                              int startPointMs, int stopPointMs) override;
  int StartPlayingFileLocally(int channel, const char* fileNameUTF8, bool loop, int format,
                              float volumeScaling, int startPointMs, int stopPointMs) override;
  int StopPlayingFileLocally(int channel) override;
  int IsPlayingFileLocally(int channel) override;
  int ScaleLocalFilePlayout(int channel, float scale) override;
  int StartPlayingFileAsMicrophone(int channel, InStream* stream, bool mixWithMicrophone,
                                   int format, float volumeScaling) override;
  int StartPlayingFileAsMicrophone(int channel, const char* fileNameUTF8, bool loop,
                                   bool mixWithMicrophone, int format,
                                   float volumeScaling) override;
  int StopPlayingFileAsMicrophone(int channel) override;
  int IsPlayingFileAsMicrophone(int channel) override;
  int ScaleFileAsMicrophonePlayout(int channel, float scale) override;
  int StartRecordingPlayout(int channel, OutStream* stream, CodecInst* compression) override;
  int StartRecordingPlayout(int channel, const char* fileNameUTF8, CodecInst* compression,
                            int maxSizeBytes) override;
  int StopRecordingPlayout(int channel) override;
  int StartRecordingMicrophone(OutStream* stream, CodecInst* compression) override;
  int StartRecordingMicrophone(const char* fileNameUTF8, CodecInst* compression,
                               int maxSizeBytes) override;
  int StopRecordingMicrophone() override;
  int GetFileDuration(const char* fileNameUTF8, int& durationMs, int format) override;
  int GetPlaybackPosition(int channel, int& positionMs) override;

  int ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) override;
  int ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) override;
  int ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut,
                             CodecInst* compression) override;
  int ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                             CodecInst* compression) override;
  int ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) override;
  int ConvertCompressedToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;

  // What a file as microphone plays: a named file (looping or not) or a
  // stream.
  struct FileSource {
    const char* name;
    bool loop;
    InStream* stream;
    bool from_stream;
  };

 protected:
  explicit VoEFileImpl(voe::SharedData* shared);
  ~VoEFileImpl() override;

  voe::SharedData* const shared_;

 private:
  // The microphone's device side started for a recording when no call has
  // started it (nor the client feeds it).
  int StartMicrophoneDevice(voe::ApiCall& call);
  // The file as microphone of rows 6 and 7, tracing |failure| when it
  // cannot start.
  int StartFileAsMicrophone(voe::ApiCall& call, int channel, const FileSource& source, bool mix,
                            int format, float volume_scaling, const char* failure);
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_FILE_IMPL_H_
