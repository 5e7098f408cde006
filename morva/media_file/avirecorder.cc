/*
 * Records pictures, and the audio of the same call unless only video is wanted, into one AVI file
 * from a thread of its own. Callers queue pictures with RecordVideoToFile() and encoded audio with
 * WriteEncodedAudioData(); new audio, or a timer in video-only mode, signals the event that wakes
 * the thread for a ProcessStep(). With audio, a step first writes the audio that is due, then
 * pictures until the video time has caught up. critSec_ covers the picture queue and the counters,
 * audioCritSect_ the audio queue; where both are held, critSec_ is taken first.
 */
#include "morva/media_file/avirecorder.h"

#include <strings.h>

#include <cstring>

#include "morva/system/ticktime.h"
#include "morva/system/trace.h"

namespace morva {

// The thread is created here but not started: Run() needs timeEvent_ and critSec_, which are
// constructed after thread_. A non-null thread_ means that the recorder has not been stopped yet.
AviRecorder::AviRecorder(uint32_t instanceID, FileFormat fileFormat)
    : FileRecorderImpl(instanceID, fileFormat),
      videoCodecInst_(),
      videoOnly_(false),
      audioCritSect_(CriticalSectionWrapper::CreateCriticalSection()),
      firstAudioFrameReceived_(false),
      videoFramesQueue_(new VideoFramesQueue()),
      frameScaler_(new FrameScaler()),
      videoEncoder_(new VideoCoder(instanceID)),
      videoMaxPayloadSize_(0),
      videoEncodedData_(new EncodedVideoFrame()),
      thread_(ThreadWrapper::CreateThread(Run, this, kNormalPriority,
                                          "AviRecorder()")),
      timeEvent_(EventWrapper::Create()),
      critSec_(CriticalSectionWrapper::CreateCriticalSection()),
      writtenVideoFramesCounter_(0),
      writtenAudioMS_(0),
      writtenVideoMS_(0) {}

// The thread works on the members, so it has to end before they are destroyed. After an earlier
// StopRecording() there is no thread left and StopThread() does nothing.
AviRecorder::~AviRecorder() {
  timeEvent_->StopTimer();
  StopThread();
  codec_info_ = CodecInst();
  moduleFile_->StopRecording();
}

int32_t AviRecorder::StartRecordingVideoFile(const char* fileName,
                                             const CodecInst& audioCodecInst,
                                             const VideoCodec& videoCodecInst,
                                             int32_t storageFormat,
                                             bool videoOnly) {
  if (thread_ == nullptr) {
    // The thread of an earlier recording is gone: one recorder, one file.
    // Started again, the recorder would queue frames no thread writes.
    Trace::Add(kTraceError, kTraceVideo, static_cast<int32_t>(instanceID_),
               "AviRecorder::StartRecordingVideoFile() recorder already used");
    return -1;
  }
  // No frame rate, no recording: the timer's period divides by it.
  if (videoCodecInst.maxFramerate == 0) {
    Trace::Add(kTraceError, kTraceVideo, static_cast<int32_t>(instanceID_),
               "AviRecorder::StartRecordingVideoFile() no frame rate");
    return -1;
  }
  firstAudioFrameReceived_ = false;
  videoCodecInst_ = videoCodecInst;
  videoOnly_ = videoOnly;

  // A refusal here leaves thread_ in place, so the same recorder can be started again. The
  // failures further down go through StopRecording(), which uses the recorder up.
  if (moduleFile_->StartRecordingVideoFile(fileName, fileFormat_,
                                           &audioCodecInst, videoCodecInst,
                                           videoOnly) != 0) {
    return -1;
  }
  if (!videoOnly &&
      FileRecorderImpl::StartRecordingAudioFile(fileName, audioCodecInst, 0,
                                                storageFormat) != 0) {
    StopRecording();
    return -1;
  }
  if (SetUpVideoEncoder() != 0) {
    StopRecording();
    return -1;
  }
  if (videoOnly) {
    // Video only: the pictures are paced by a timer at the frame rate.
    timeEvent_->StartTimer(true, 1000 / videoCodecInst_.maxFramerate);
  }
  // Started last, because a step uses the open file, the encoder and the codec settings prepared
  // above.
  if (!StartThread()) {
    StopRecording();
    return -1;
  }
  return 0;
}

bool AviRecorder::StartThread() {
  unsigned int id = 0;
  CriticalSectionScoped lock(critSec_.get());
  return thread_ != nullptr && thread_->Start(id);
}

// The base class ends the recording only after the thread is gone, so no step can still be
// writing. Not to be called from the recorder thread, which would wait for itself.
int32_t AviRecorder::StopRecording() {
  timeEvent_->StopTimer();
  StopThread();
  return FileRecorderImpl::StopRecording();
}

// Waits for a running step, which holds the lock to its end. In video-only mode the count is of
// timer ticks, including those that write no picture.
int64_t AviRecorder::WrittenVideoFrames() const {
  CriticalSectionScoped lock(critSec_.get());
  return writtenVideoFramesCounter_;
}

int64_t AviRecorder::WrittenAudioMs() const {
  CriticalSectionScoped lock(critSec_.get());
  return writtenAudioMS_;
}

int64_t AviRecorder::WrittenVideoMs() const {
  CriticalSectionScoped lock(critSec_.get());
  return writtenVideoMS_;
}

int32_t AviRecorder::SetUpVideoEncoder() {
  // Size of a raw I420 picture: full-size luma plus two quarter-size chroma planes, so 64x48 gives
  // 4608 bytes.
  videoMaxPayloadSize_ = static_cast<uint32_t>(videoCodecInst_.width) *
                         videoCodecInst_.height * 3 / 2;
  if (videoEncodedData_->VerifyAndAllocate(videoMaxPayloadSize_) != 0)
    return -1;
  videoCodecInst_.plType = videoEncoder_->PayloadType(videoCodecInst_.plName);
  if (videoEncoder_->SetEncodeCodec(videoCodecInst_, 1, 16000) != 0) {
    Trace::Add(kTraceError, kTraceVideo, static_cast<int32_t>(instanceID_),
               "AviRecorder::SetUpVideoEncoder() codec %s not supported",
               videoCodecInst_.plName);
    return -1;
  }
  return 0;
}

// An empty picture is refused and the recording goes on; a picture that cannot be queued ends it.
int32_t AviRecorder::RecordVideoToFile(const VideoFrame& videoFrame) {
  int32_t result;
  {
    CriticalSectionScoped lock(critSec_.get());
    if (!IsRecording() || videoFrame.Length() == 0)
      return -1;
    result = videoFramesQueue_->AddFrame(videoFrame);
  }
  // Stopping waits for the thread, which takes the lock: outside of it.
  if (result != 0)
    StopRecording();
  return result;
}

int32_t AviRecorder::WriteEncodedAudioData(const int8_t* audioBuffer,
                                           uint16_t bufferLength,
                                           uint16_t millisecondsOfData,
                                           const int64_t* playoutTimeMs) {
  if (!IsRecording() || bufferLength > kMaxAudioBufferBytes || videoOnly_)
    return -1;
  // The lock is dropped before StopRecording(), which waits for a thread that takes the same lock.
  // Between this count and the push below the thread can only remove frames.
  size_t queued;
  {
    CriticalSectionScoped lock(audioCritSect_.get());
    queued = audioFramesToWrite_.size();
  }
  if (queued >= kMaxQueuedAudioFrames) {
    Trace::Add(kTraceWarning, kTraceVideo, static_cast<int32_t>(instanceID_),
               "AviRecorder::WriteEncodedAudioData() too many audio frames "
               "queued, recording stopped");
    StopRecording();
    return -1;
  }
  std::unique_ptr<AudioFrameInfo> frame(new (std::nothrow) AudioFrameInfo);
  if (frame == nullptr)
    return -1;
  std::memcpy(frame->audioData, audioBuffer, bufferLength);
  frame->audioSize = bufferLength;
  frame->audioMS = millisecondsOfData;
  // Without a playout time the frame falls due once the clock has moved past the current
  // millisecond.
  frame->playoutTSInMS =
      playoutTimeMs != nullptr ? *playoutTimeMs : TickTime::Now();
  {
    CriticalSectionScoped lock(audioCritSect_.get());
    firstAudioFrameReceived_ = true;
    audioFramesToWrite_.push_back(std::move(frame));
  }
  // With audio no timer runs, so this is what triggers a step. A frame not yet due stays queued
  // until a later signal.
  timeEvent_->Set();
  return 0;
}

bool AviRecorder::Run(ThreadObj threadObj) {
  return static_cast<AviRecorder*>(threadObj)->Process();
}

bool AviRecorder::Process() {
  // The timeout only sends the thread round again; it writes nothing.
  switch (timeEvent_->Wait(500)) {
    case kEventSignaled: {
      CriticalSectionScoped lock(critSec_.get());
      // StopThread() clears thread_ before it signals, so this wake-up means the end and not new
      // data.
      if (thread_ == nullptr)
        return false;
      break;
    }
    case kEventError:
      return false;
    case kEventTimeout:
      return true;
  }
  return ProcessStep();
}

bool AviRecorder::ProcessStep() {
  // Held through encoding and writing, so RecordVideoToFile() cannot touch the queue while its
  // picture is in use.
  CriticalSectionScoped lock(critSec_.get());
  VideoFrame* frameToProcess = videoFramesQueue_->FrameToRecord();
  if (frameToProcess == nullptr)
    return true;
  const uint32_t maxFramerate = videoCodecInst_.maxFramerate;
  const int64_t frameLengthMS = 1000 / maxFramerate;
  int32_t error = 0;
  if (!videoOnly_) {
    bool firstAudio;
    {
      CriticalSectionScoped audioLock(audioCritSect_.get());
      firstAudio = firstAudioFrameReceived_;
    }
    if (!firstAudio)
      return true;
    error = ProcessAudio(*frameToProcess);
    // Repeats the picture until the video time reaches the audio time. At 15 fps a frame counts 66
    // ms: the first is written once any audio is, the second when the audio passes 66 ms. The 15th
    // brings 990 ms, and the remainder 1000 % 66 = 10 makes it 1000.
    while (error == 0 && writtenAudioMS_ > writtenVideoMS_) {
      error = EncodeAndWriteVideoToFile(*frameToProcess);
      if (error != 0)
        break;
      writtenVideoFramesCounter_++;
      writtenVideoMS_ += frameLengthMS;
      // Every maxFramerate frames count exactly one second.
      if (writtenVideoFramesCounter_ % maxFramerate == 0)
        writtenVideoMS_ += 1000 % frameLengthMS;
    }
  } else {
    // The timer ticks every frameLengthMS, a little faster than the frame
    // rate when the length is rounded down: every k-th tick writes nothing.
    writtenVideoFramesCounter_++;
    // At 30 fps the length is 33 ms, the rest 10 and k = 990 / 10 = 99. At 25 fps the rest is 0,
    // and k = 0 stands for no skipping.
    const int64_t rest = 1000 % frameLengthMS;
    const int64_t k = rest != 0 ? (maxFramerate * frameLengthMS) / rest : 0;
    if (k > 0 && writtenVideoFramesCounter_ % k == 0) {
      writtenVideoMS_ += frameLengthMS;
    } else {
      error = EncodeAndWriteVideoToFile(*frameToProcess);
      if (error == 0)
        writtenVideoMS_ += frameLengthMS;
    }
  }
  // Returning false ends only the thread; the owner still has to call StopRecording().
  if (error != 0) {
    Trace::Add(kTraceError, kTraceVideo, static_cast<int32_t>(instanceID_),
               "AviRecorder::Process() error writing to file.");
    return false;
  }
  return true;
}

int32_t AviRecorder::ProcessAudio(const VideoFrame& frameToProcess) {
  // Due frames are moved out first, so that callers queueing audio do not wait for file writes.
  std::deque<std::unique_ptr<AudioFrameInfo>> due;
  {
    CriticalSectionScoped lock(audioCritSect_.get());
    if (writtenVideoFramesCounter_ == 0) {
      // Audio from before the first picture never reaches the file.
      while (!audioFramesToWrite_.empty() &&
             audioFramesToWrite_.front()->playoutTSInMS <
                 frameToProcess.RenderTimeMs()) {
        audioFramesToWrite_.pop_front();
      }
    }
    const int64_t now = TickTime::Now();
    // Stops at the first frame that is not due, so frames leave in queue order whatever their
    // playout times.
    while (!audioFramesToWrite_.empty() &&
           now > audioFramesToWrite_.front()->playoutTSInMS) {
      due.push_back(std::move(audioFramesToWrite_.front()));
      audioFramesToWrite_.pop_front();
    }
  }
  // A frame the file refuses (the module traces why) still counts as
  // played: the video keeps pace with the call, not with the file.
  for (const std::unique_ptr<AudioFrameInfo>& frame : due) {
    moduleFile_->IncomingAudioData(
        reinterpret_cast<const uint8_t*>(frame->audioData), frame->audioSize);
    writtenAudioMS_ += frame->audioMS;
  }
  return 0;
}

int32_t AviRecorder::EncodeAndWriteVideoToFile(VideoFrame& videoFrame) {
  if (!IsRecording() || videoFrame.Length() == 0)
    return -1;
  if (frameScaler_->ResizeFrameIfNeeded(videoFrame, videoCodecInst_.width,
                                        videoCodecInst_.height) != 0) {
    return -1;
  }
  // Cleared so that an encoder that produces nothing is noticed below, instead of the previous
  // picture being written again.
  videoEncodedData_->payloadSize = 0;
  // Comparing five characters includes the terminating zero, so only the whole name matches, in
  // either case.
  if (strncasecmp(videoCodecInst_.plName, "I420", 5) == 0) {
    if (videoEncodedData_->VerifyAndAllocate(videoFrame.Length()) != 0)
      return -1;
    std::memcpy(videoEncodedData_->payloadData, videoFrame.Buffer(),
                videoFrame.Length());
    videoEncodedData_->payloadSize = videoFrame.Length();
    videoEncodedData_->frameType = kVideoFrameKey;
  } else if (videoEncoder_->Encode(videoFrame, *videoEncodedData_) != 0) {
    return -1;
  }
  // No output is not an error: ProcessStep() counts the picture's time as written and the
  // recording goes on.
  if (videoEncodedData_->payloadSize == 0) {
    Trace::Add(kTraceError, kTraceVideo, static_cast<int32_t>(instanceID_),
               "FileRecorder::RecordVideoToFile() frame dropped by encoder "
               "bitrate likely to low.");
    return 0;
  }
  if (moduleFile_->IncomingAVIVideoData(videoEncodedData_->payloadData,
                                        videoEncodedData_->payloadSize) != 0) {
    Trace::Add(kTraceError, kTraceVideo, static_cast<int32_t>(instanceID_),
               "Error writing AVI file");
    return -1;
  }
  return 0;
}

void AviRecorder::StopThread() {
  critSec_->Enter();
  // Taking the pointer under the lock makes this call the sole owner, so a second call finds null
  // and does nothing.
  ThreadWrapper* thread = thread_;
  if (thread != nullptr) {
    thread->SetNotAlive();
    thread_ = nullptr;
    timeEvent_->Set();
  }
  critSec_->Leave();
  // Outside the lock, because the thread needs critSec_ to see that it should end.
  if (thread != nullptr) {
    thread->Stop();
    delete thread;
  }
}

}  // namespace morva
