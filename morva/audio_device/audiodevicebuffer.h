// The 10 ms hand-over between a backend's streaming threads and the voice
// engine, with optional raw recordings of both directions.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEBUFFER_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEBUFFER_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/audio_device/audiodevicedefines.h"
#include "morva/audio_device/audiotransport.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/filewrapper.h"

namespace morva {

// The largest block either way: 10 ms of 96 kHz stereo.
constexpr uint32_t kMaxBufferSizeBytes = 3840;

class AudioDeviceBuffer {
 public:
  AudioDeviceBuffer();
  ~AudioDeviceBuffer();

  AudioDeviceBuffer(const AudioDeviceBuffer&) = delete;
  AudioDeviceBuffer& operator=(const AudioDeviceBuffer&) = delete;

  int32_t SetId(int32_t id);
  // Waits for a transport call in progress; no call starts after it returns.
  int32_t RegisterAudioCallback(AudioTransport* audioCallback);

  int32_t InitPlayout();
  int32_t InitRecording();

  int32_t SetRecordingSampleRate(uint32_t fsHz);
  int32_t SetPlayoutSampleRate(uint32_t fsHz);
  int32_t RecordingSampleRate() const;
  int32_t PlayoutSampleRate() const;

  int32_t SetRecordingChannels(uint8_t channels);
  int32_t SetPlayoutChannels(uint8_t channels);
  uint8_t RecordingChannels() const;
  uint8_t PlayoutChannels() const;
  int32_t SetRecordingChannel(const RecordingChannelChoice channel);
  int32_t RecordingChannel(RecordingChannelChoice* channel) const;

  // Copies one recorded block (after channel selection). -1 when the format
  // is unknown or the block is larger than kMaxBufferSizeBytes; a refused
  // block leaves nothing to deliver.
  int32_t SetRecordedBlock(const void* audioBuffer, uint32_t nSamples);
  int32_t SetCurrentMicrophoneLevel(uint32_t level);
  int32_t SetDelaysAndDrift(uint32_t playDelayMS, uint32_t recDelayMS,
                            int32_t clockDrift);
  // Hands the block to the transport. -1 when there is nothing to deliver.
  int32_t DeliverRecordedBlock();
  uint32_t NewMicrophoneLevel() const;

  // Asks the transport for |nSamples| frames; the frames it delivered, or -1.
  int32_t RequestPlayoutBlock(uint32_t nSamples);
  // Copies the requested block to |audioBuffer|; frames the transport did
  // not deliver are silence. The requested count, or -1.
  int32_t GetPlayoutData(void* audioBuffer);

  int32_t StartInputFileRecording(const char fileName[kAdmMaxFileNameSize]);
  int32_t StopInputFileRecording();
  int32_t StartOutputFileRecording(const char fileName[kAdmMaxFileNameSize]);
  int32_t StopOutputFileRecording();

 private:
  int32_t StartFileRecording(FileWrapper* file, const char* fileName,
                             const char* function);
  int32_t StopFileRecording(FileWrapper* file, const char* function);

  std::atomic<int32_t> _id{-1};
  std::unique_ptr<CriticalSectionWrapper> _critSect;
  std::unique_ptr<CriticalSectionWrapper> _critSectCb;

  AudioTransport* _ptrCbAudioTransport = nullptr;

  std::atomic<uint32_t> _recSampleRate{0};
  std::atomic<uint32_t> _playSampleRate{0};
  uint8_t _recChannels = 0;
  uint8_t _playChannels = 0;
  RecordingChannelChoice _recChannel = kBothChannels;
  uint8_t _recBytesPerSample = 0;
  uint8_t _playBytesPerSample = 0;

  // Blocks of 16-bit samples; kept as int16_t so the selected channel can be
  // copied sample by sample.
  int16_t _recBuffer[kMaxBufferSizeBytes / 2] = {};
  uint32_t _recSamples = 0;
  uint32_t _recSize = 0;

  int16_t _playBuffer[kMaxBufferSizeBytes / 2] = {};
  uint32_t _playSamples = 0;
  uint32_t _playSize = 0;
  // Frames of the current playout block the transport filled.
  uint32_t _playDelivered = 0;

  std::unique_ptr<FileWrapper> _inputFile;
  std::unique_ptr<FileWrapper> _outputFile;

  std::atomic<uint32_t> _currentMicLevel{0};
  std::atomic<uint32_t> _newMicLevel{0};

  std::atomic<uint32_t> _playDelayMS{0};
  std::atomic<uint32_t> _recDelayMS{0};
  std::atomic<int32_t> _clockDrift{0};
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEBUFFER_H_
