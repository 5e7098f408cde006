/*
 * Plays the video of an AVI file one chunk at a time. TimeUntilNextVideoFrame reads a chunk into
 * encodedData_ and tells when it is due; GetVideoFromFile turns that chunk into a picture and
 * empties the slot. A nonzero payloadSize means that a chunk is waiting, so the two calls must
 * alternate: repeated time queries read nothing more, and a second fetch without a query fails.
 * critSec_ guards this slot, the decoder and the pacing counters. StartPlayingVideoFile resets the
 * slot and the counters before it sets up the decoders.
 */
#include "morva/media_file/videofileplayerimpl.h"

#include <cstring>

#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "morva/video_modules/common_video/conversions.h"

namespace morva {

namespace {

// Times beyond this many ms are taken for a broken clock or file.
constexpr int64_t kVideoFilePlayerMaxWaitMs = 0x0FFFFFFF;

}  // namespace

VideoFilePlayerImpl::VideoFilePlayerImpl(uint32_t instanceID,
                                         FileFormat fileFormat)
    : FilePlayerImpl(instanceID, fileFormat),
      videoDecoder_(new VideoCoder(instanceID)),
      videoCodec_(),
      decodedVideoFrames_(0),
      encodedData_(new EncodedVideoFrame()),
      frameScaler_(new FrameScaler()),
      critSec_(CriticalSectionWrapper::CreateCriticalSection()),
      startTime_(0),
      accumulatedRenderTimeMs_(0),
      frameLengthMS_(0),
      numberOfFramesRead_(0),
      videoOnly_(false) {}

VideoFilePlayerImpl::~VideoFilePlayerImpl() = default;

int32_t VideoFilePlayerImpl::StartPlayingVideoFile(const char* fileName,
                                                   bool loop, bool videoOnly) {
  CriticalSectionScoped lock(critSec_.get());
  if (fileModule_->StartPlayingVideoFile(fileName, loop, videoOnly,
                                         fileFormat_) != 0) {
    return -1;
  }
  decodedVideoFrames_ = 0;
  // A value of 0 marks that no chunk has been read yet, which makes the next read take a new start
  // time.
  accumulatedRenderTimeMs_ = 0;
  frameLengthMS_ = 0;
  numberOfFramesRead_ = 0;
  videoOnly_ = videoOnly;
  encodedData_->payloadSize = 0;

  if (SetUpVideoDecoder() != 0 || (!videoOnly && SetUpAudioDecoder() != 0)) {
    // The file module is already playing when a decoder cannot be set up, so it is stopped again
    // here, after the decoder and the audio state have been cleared.
    decodedVideoFrames_ = 0;
    videoDecoder_->ResetDecoder();
    ClearAudioState();
    fileModule_->StopPlaying();
    return -1;
  }
  return 0;
}

int32_t VideoFilePlayerImpl::StopPlayingFile() {
  CriticalSectionScoped lock(critSec_.get());
  decodedVideoFrames_ = 0;
  // Drops a chunk read but not fetched, so that it cannot surface as a picture after the stop.
  encodedData_->payloadSize = 0;
  videoDecoder_->ResetDecoder();
  return FilePlayerImpl::StopPlayingFile();
}

int32_t VideoFilePlayerImpl::video_codec_info(VideoCodec& videoCodecInst) const {
  CriticalSectionScoped lock(critSec_.get());
  // The codec name stays empty until a file's codec has been read; StopPlayingFile does not clear
  // it.
  if (videoCodec_.plName[0] == 0)
    return -1;
  videoCodecInst = videoCodec_;
  return 0;
}

int32_t VideoFilePlayerImpl::SetUpVideoDecoder() {
  if (fileModule_->VideoCodecInst(videoCodec_) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::SetVideoDecoder() failed to retrieve Codec "
               "info of file data.");
    return -1;
  }
  // A file of frame rate 0 is refused as an unsupported codec: the frame
  // length and the pacing below divide by the rate.
  if (videoCodec_.maxFramerate == 0 ||
      videoDecoder_->SetDecodeCodec(videoCodec_, 1) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::SetUpVideoDecoder() codec %s not supported",
               videoCodec_.plName);
    return -1;
  }
  frameLengthMS_ = 1000 / videoCodec_.maxFramerate;
  // The size of one raw I420 picture, 38016 bytes for 176 x 144. The chunk buffer is made to hold
  // that much whatever the codec.
  const uint32_t maxFrameSize =
      static_cast<uint32_t>(videoCodec_.width) * videoCodec_.height * 3 / 2;
  if (encodedData_->VerifyAndAllocate(maxFrameSize) != 0)
    return -1;
  encodedData_->encodedHeight = videoCodec_.height;
  encodedData_->encodedWidth = videoCodec_.width;
  encodedData_->payloadType = videoCodec_.plType;
  encodedData_->timeStamp = 0;
  return 0;
}

int32_t VideoFilePlayerImpl::TimeUntilNextVideoFrame() {
  if (fileFormat_ != kFileFormatAvi || !fileModule_->IsPlaying())
    return -1;
  int64_t timeToNextFrame;
  {
    CriticalSectionScoped lock(critSec_.get());
    if (encodedData_->payloadSize == 0) {
      // Goes in as the room in the buffer and comes back as the size of the chunk read.
      size_t encodedBufferLengthInBytes = encodedData_->bufferSize;
      // No bytes: the file has ended. Taken as a picture of no bytes, it
      // would be handed on as an empty frame on every call.
      if (fileModule_->PlayoutAVIVideoData(encodedData_->payloadData,
                                           encodedBufferLengthInBytes) != 0 ||
          encodedBufferLengthInBytes == 0) {
        Trace::Add(kTraceWarning, kTraceVideo,
                   static_cast<int32_t>(instanceID_),
                   "FilePlayerImpl::TimeUntilNextVideoFrame() error reading "
                   "video data");
        return -1;
      }
      encodedData_->payloadSize =
          static_cast<uint32_t>(encodedBufferLengthInBytes);
      encodedData_->codec = videoCodec_.codecType;
      numberOfFramesRead_++;

      // At 15 fps a picture lasts 1000 / 15 = 66 ms. Fifteen of them make 990, and the 15th read
      // adds the missing 1000 % 66 = 10, so pictures 1, 2, 15 and 16 are due at 1, 67, 935 and
      // 1001 ms.
      if (accumulatedRenderTimeMs_ == 0) {
        startTime_ = TickTime::Now();
        // A picture due at once: at least 1 ms after the first read.
        accumulatedRenderTimeMs_ = 1;
      } else {
        // Every maxFramerate pictures make exactly one second.
        if (numberOfFramesRead_ % videoCodec_.maxFramerate == 0)
          accumulatedRenderTimeMs_ += 1000 % frameLengthMS_;
        accumulatedRenderTimeMs_ += frameLengthMS_;
      }
    }
    // Video only is measured against the clock since the first read. With audio, the ms delivered
    // stand in for the clock, so pictures wait while no audio is fetched.
    if (videoOnly_)
      timeToNextFrame = accumulatedRenderTimeMs_ + startTime_ - TickTime::Now();
    else
      timeToNextFrame = accumulatedRenderTimeMs_ - decodedLengthInMS_.load();
  }
  if (timeToNextFrame < 0)
    return 0;
  if (timeToNextFrame > kVideoFilePlayerMaxWaitMs)
    return -1;
  return static_cast<int32_t>(timeToNextFrame);
}

int32_t VideoFilePlayerImpl::GetVideoFromFile(VideoFrame& videoFrame) {
  CriticalSectionScoped lock(critSec_.get());
  return GetVideoFromFileLocked(videoFrame);
}

int32_t VideoFilePlayerImpl::GetVideoFromFileLocked(VideoFrame& videoFrame) {
  if (encodedData_->payloadSize == 0) {
    videoFrame.SetLength(0);
    return -1;
  }
  int32_t retVal = 0;
  if (strncmp(videoCodec_.plName, "I420", 5) == 0) {
    // Only a whole picture of the codec's size is handed on: renderers and
    // the scaler read that many bytes.
    const int32_t pictureSize =
        CalcBufferSize(kI420, videoCodec_.width, videoCodec_.height);
    if (pictureSize <= 0 ||
        encodedData_->payloadSize != static_cast<uint32_t>(pictureSize) ||
        videoFrame.VerifyAndAllocate(encodedData_->payloadSize) != 0) {
      Trace::Add(kTraceWarning, kTraceVideo, static_cast<int32_t>(instanceID_),
                 "FilePlayerImpl::GetVideoFromFile() picture of %u bytes does "
                 "not match the codec's size",
                 encodedData_->payloadSize);
      videoFrame.SetLength(0);
      retVal = -1;
    } else {
      std::memcpy(videoFrame.Buffer(), encodedData_->payloadData,
                  encodedData_->payloadSize);
      videoFrame.SetLength(encodedData_->payloadSize);
      videoFrame.SetWidth(videoCodec_.width);
      videoFrame.SetHeight(videoCodec_.height);
    }
  } else {
    // The timestamp runs at 90 kHz: 15 fps adds 6000 per picture. It counts pictures handed to the
    // decoder, not elapsed time.
    encodedData_->timeStamp += 90000 / videoCodec_.maxFramerate;
    retVal = videoDecoder_->Decode(videoFrame, *encodedData_);
  }
  videoFrame.SetRenderTime(TickTime::Now());
  // The chunk is used up even when it failed, so the next time query moves on to the next one
  // instead of repeating it.
  encodedData_->payloadSize = 0;
  if (retVal == 0)
    decodedVideoFrames_++;
  return retVal;
}

int32_t VideoFilePlayerImpl::GetVideoFromFile(VideoFrame& videoFrame,
                                              uint32_t outWidth,
                                              uint32_t outHeight) {
  CriticalSectionScoped lock(critSec_.get());
  int32_t retVal = GetVideoFromFileLocked(videoFrame);
  if (retVal != 0)
    return retVal;
  // ResizeFrameIfNeeded refuses an empty frame, so a decode that succeeds without a picture skips
  // it and still returns 0.
  if (videoFrame.Length() > 0)
    retVal = frameScaler_->ResizeFrameIfNeeded(videoFrame, outWidth, outHeight);
  return retVal;
}

}  // namespace morva
