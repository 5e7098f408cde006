// The file recorder for AVI files: records video and, unless told to record
// video only, the audio of the same call. Both arrive at their own pace and
// are queued; a thread of the recorder's own writes them so that the file's
// video runs at the codec's nominal frame rate in step with the audio,
// repeating the last picture when pictures come too slowly and dropping
// pictures when they come too fast.
#ifndef MORVA_MEDIA_FILE_AVIRECORDER_H_
#define MORVA_MEDIA_FILE_AVIRECORDER_H_

#include <cstdint>
#include <deque>
#include <memory>

#include "morva/media_file/encodedvideoframe.h"
#include "morva/media_file/filerecorderimpl.h"
#include "morva/media_file/framescaler.h"
#include "morva/media_file/videocoder.h"
#include "morva/media_file/videoframesqueue.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/threadwrapper.h"

namespace morva {

class AviRecorder : public FileRecorderImpl {
 public:
  // Encoded audio frames held at most before the recording stops.
  static constexpr size_t kMaxQueuedAudioFrames = 101;

  AviRecorder(uint32_t instanceID, FileFormat fileFormat);
  ~AviRecorder() override;

  int32_t StartRecordingVideoFile(const char* fileName,
                                  const CodecInst& audioCodecInst,
                                  const VideoCodec& videoCodecInst,
                                  int32_t storageFormat = 2,
                                  bool videoOnly = false) override;
  int32_t StopRecording() override;
  int32_t RecordVideoToFile(const VideoFrame& videoFrame) override;

  // Counters of what the thread has written.
  int64_t WrittenVideoFrames() const;
  int64_t WrittenAudioMs() const;
  int64_t WrittenVideoMs() const;

 protected:
  int32_t WriteEncodedAudioData(const int8_t* audioBuffer,
                                uint16_t bufferLength,
                                uint16_t millisecondsOfData,
                                const int64_t* playoutTimeMs) override;

  // Starts the recorder thread; false when it cannot run.
  virtual bool StartThread();
  // One step of the thread after its wake-up: writes what is due; false
  // after a write error, which ends the thread.
  bool ProcessStep();

 private:
  struct AudioFrameInfo {
    int8_t audioData[kMaxAudioBufferBytes];
    uint16_t audioSize;
    uint16_t audioMS;
    int64_t playoutTSInMS;
  };

  static bool Run(ThreadObj threadObj);
  bool Process();
  void StopThread();
  int32_t SetUpVideoEncoder();
  // Writes the queued audio that is due; -1 when a write fails.
  int32_t ProcessAudio(const VideoFrame& frameToProcess);
  int32_t EncodeAndWriteVideoToFile(VideoFrame& videoFrame);

  VideoCodec videoCodecInst_;
  bool videoOnly_;

  std::unique_ptr<CriticalSectionWrapper> audioCritSect_;
  std::deque<std::unique_ptr<AudioFrameInfo>> audioFramesToWrite_;
  bool firstAudioFrameReceived_;

  std::unique_ptr<VideoFramesQueue> videoFramesQueue_;
  std::unique_ptr<FrameScaler> frameScaler_;
  std::unique_ptr<VideoCoder> videoEncoder_;
  uint32_t videoMaxPayloadSize_;
  std::unique_ptr<EncodedVideoFrame> videoEncodedData_;

  ThreadWrapper* thread_;
  std::unique_ptr<EventWrapper> timeEvent_;
  std::unique_ptr<CriticalSectionWrapper> critSec_;
  int64_t writtenVideoFramesCounter_;
  int64_t writtenAudioMS_;
  int64_t writtenVideoMS_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_AVIRECORDER_H_
