/*
 * Queues frames from a producer and delivers them when due on a thread of its own. RenderFrame
 * mirrors the frame if asked, measures the incoming rate and adds the frame to _renderBuffers;
 * IncomingVideoStreamProcess takes due frames out and hands them to a callback. _streamCritsect
 * covers setup and the running state, _threadCritsect the thread pointer and the two images,
 * _bufferCritsect the queue. Where the locks nest, the order is stream, thread, buffer, and
 * changes must keep it to avoid a deadlock. Frames are accepted only between Start and Stop.
 */
#include "morva/video_modules/video_render/incomingvideostream.h"

#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "morva/video_modules/common_video/conversions.h"

namespace morva {

namespace {
const char kStreamName[] = "morva::IncomingVideoStream";
}  // namespace

// The critical sections, the event and the queue are references to heap objects, which the
// destructor deletes through their addresses.
IncomingVideoStream::IncomingVideoStream(const int32_t moduleId,
                                         const uint32_t streamId)
    : _moduleId(moduleId),
      _streamId(streamId),
      _streamCritsect(*CriticalSectionWrapper::CreateCriticalSection()),
      _threadCritsect(*CriticalSectionWrapper::CreateCriticalSection()),
      _bufferCritsect(*CriticalSectionWrapper::CreateCriticalSection()),
      _ptrIncomingRenderThread(nullptr),
      _deliverBufferEvent(*EventWrapper::Create()),
      _running(false),
      _ptrExternalCallback(nullptr),
      _ptrRenderCallback(nullptr),
      _renderBuffers(*(new VideoRenderFrames())),
      _incomingRate(0),
      _lastRateCalculationTimeMs(0),
      _numFramesSinceLastCalculation(0),
      _timeoutTime(0),
      _mirrorFramesEnabled(false),
      _mirroringX(false),
      _mirroringY(false) {
  Trace::Add(kTraceMemory, kTraceVideoRenderer, _moduleId,
             "%s created for stream %d", kStreamName, static_cast<int>(streamId));
}

IncomingVideoStream::~IncomingVideoStream() {
  Trace::Add(kTraceMemory, kTraceVideoRenderer, _moduleId,
             "%s deleted for stream %d", kStreamName, static_cast<int>(_streamId));
  // The render thread uses the objects deleted below, so it has to end first.
  Stop();
  delete &_renderBuffers;
  delete &_streamCritsect;
  delete &_bufferCritsect;
  delete &_threadCritsect;
  delete &_deliverBufferEvent;
}

int32_t IncomingVideoStream::ChangeModuleId(const int32_t id) {
  CriticalSectionScoped cs(&_streamCritsect);
  _moduleId = id;
  return 0;
}

// Gives -1 unless the stream is running. Mirroring swaps the caller's buffer, so the caller must
// not expect its frame to come back unchanged.
int32_t IncomingVideoStream::RenderFrame(const uint32_t streamId,
                                         VideoFrame& videoFrame) {
  CriticalSectionScoped csS(&_streamCritsect);
  Trace::Add(kTraceStream, kTraceVideoRenderer, _moduleId,
             "%s for stream %d, render time: %u",
             "morva::IncomingVideoStream::RenderFrame",
             static_cast<int>(streamId),
             static_cast<unsigned int>(videoFrame.RenderTimeMs()));
  if (!_running) {
    Trace::Add(kTraceStream, kTraceVideoRenderer, _moduleId, "%s: Not running",
               "morva::IncomingVideoStream::RenderFrame");
    return -1;
  }

  if (_mirrorFramesEnabled && videoFrame.Length() > 0) {
    _transformedVideoFrame.VerifyAndAllocate(videoFrame.Length());
    // Mirroring handles a whole I420 picture, 460800 bytes at 640 x 480, so both buffers must hold
    // that much. Otherwise the frame goes on unmirrored.
    const uint64_t need = I420FrameLength(videoFrame.Width(), videoFrame.Height());
    if (need <= videoFrame.Length() && need <= _transformedVideoFrame.Size()) {
      const int32_t w = static_cast<int32_t>(videoFrame.Width());
      const int32_t h = static_cast<int32_t>(videoFrame.Height());
      if (_mirroringX) {
        MirrorI420UpDown(videoFrame.Buffer(), _transformedVideoFrame.Buffer(),
                         w, h);
        TakeTransformed(videoFrame);
      }
      // With both flags set this works on the result of the first mirroring, which TakeTransformed
      // has put into videoFrame, so the picture ends up turned by 180 degrees.
      if (_mirroringY) {
        MirrorI420LeftRight(videoFrame.Buffer(),
                            _transformedVideoFrame.Buffer(), w, h);
        TakeTransformed(videoFrame);
      }
    }
  }

  // The incoming rate.
  const int64_t nowMs = TickTime::Now();
  ++_numFramesSinceLastCalculation;
  // Thirty frames in 1000 ms give a rate of 30. Only an arriving frame updates it, so the last
  // value stays when the producer falls silent.
  if (nowMs >= _lastRateCalculationTimeMs + KFrameRatePeriodMs) {
    _incomingRate = static_cast<uint32_t>(
        1000 * _numFramesSinceLastCalculation /
        (nowMs - _lastRateCalculationTimeMs));
    _numFramesSinceLastCalculation = 0;
    _lastRateCalculationTimeMs = nowMs;
  }

  CriticalSectionScoped csB(&_bufferCritsect);
  // A 1 from the queue wakes the render thread now instead of leaving it to its timer.
  if (_renderBuffers.AddFrame(&videoFrame) == 1)
    _deliverBufferEvent.Set();
  return 0;
}

// The metadata is copied first because the swap exchanges whole frames and mirroring was given
// only the pixel buffers. Afterwards the scratch frame holds the caller's former buffer and is
// sized again for a second mirroring.
void IncomingVideoStream::TakeTransformed(VideoFrame& videoFrame) {
  _transformedVideoFrame.SetLength(videoFrame.Length());
  _transformedVideoFrame.SetWidth(videoFrame.Width());
  _transformedVideoFrame.SetHeight(videoFrame.Height());
  _transformedVideoFrame.SetTimeStamp(videoFrame.TimeStamp());
  _transformedVideoFrame.SetRenderTime(videoFrame.RenderTimeMs());
  videoFrame.SwapFrame(_transformedVideoFrame);
  _transformedVideoFrame.VerifyAndAllocate(videoFrame.Length());
}

// Takes the lock under which the render thread reads this image, so it cannot be replaced in the
// middle of a read.
int32_t IncomingVideoStream::SetStartImage(const VideoFrame& videoFrame) {
  CriticalSectionScoped csS(&_threadCritsect);
  return _startImage.CopyFrame(videoFrame);
}

// The timeout is in milliseconds and counts from the render time of the last rendered frame: with
// 10000 and a timeout of 2000, the image is due from 12001 on.
int32_t IncomingVideoStream::SetTimeoutImage(const VideoFrame& videoFrame,
                                             const uint32_t timeout) {
  CriticalSectionScoped csS(&_threadCritsect);
  _timeoutTime = timeout;
  return _timeoutImage.CopyFrame(videoFrame);
}

// Only the pointer is kept and it is not deleted here, so the callback must outlive its use. Null
// turns this delivery off.
int32_t IncomingVideoStream::SetRenderCallback(
    VideoRenderCallback* renderCallback) {
  CriticalSectionScoped cs(&_streamCritsect);
  Trace::Add(kTraceDebugInfo, kTraceVideoRenderer, _moduleId,
             "%s(%x) for stream %d",
             "morva::IncomingVideoStream::SetRenderCallback",
             static_cast<unsigned int>(reinterpret_cast<uintptr_t>(renderCallback)),
             static_cast<int>(_streamId));
  _ptrRenderCallback = renderCallback;
  return 0;
}

// The two axis flags matter only while enable is true. A change applies from the next RenderFrame;
// frames already queued stay as they are.
int32_t IncomingVideoStream::EnableMirroring(const bool enable,
                                             const bool mirrorXAxis,
                                             const bool mirrorYAxis) {
  CriticalSectionScoped cs(&_streamCritsect);
  _mirrorFramesEnabled = enable;
  _mirroringX = mirrorXAxis;
  _mirroringY = mirrorYAxis;
  return 0;
}

// While set, this callback receives the frames in place of the render callback. The start and
// timeout images still go to the render callback alone.
int32_t IncomingVideoStream::SetExternalCallback(
    VideoRenderCallback* externalCallback) {
  CriticalSectionScoped cs(&_streamCritsect);
  Trace::Add(kTraceDebugInfo, kTraceVideoRenderer, _moduleId,
             "%s(%x) for stream %d",
             "morva::IncomingVideoStream::SetExternalCallback",
             static_cast<unsigned int>(reinterpret_cast<uintptr_t>(externalCallback)),
             static_cast<int>(_streamId));
  _ptrExternalCallback = externalCallback;
  return 0;
}

int32_t IncomingVideoStream::Start() {
  CriticalSectionScoped csS(&_streamCritsect);
  Trace::Add(kTraceDebugInfo, kTraceVideoRenderer, _moduleId,
             "%s for stream %d", "morva::IncomingVideoStream::Start",
             static_cast<int>(_streamId));
  if (_running) {
    Trace::Add(kTraceWarning, kTraceVideoRenderer, _moduleId,
               "%s: Already running", "morva::IncomingVideoStream::Start");
    return 0;
  }
  // Held until Start returns, so the new thread cannot get past its check of the thread pointer
  // before the timer is set up.
  CriticalSectionScoped csT(&_threadCritsect);
  _ptrIncomingRenderThread = ThreadWrapper::CreateThread(
      IncomingVideoStreamThreadFun, this, kRealtimePriority,
      "IncomingVideoStreamThread");
  if (!_ptrIncomingRenderThread) {
    Trace::Add(kTraceError, kTraceVideoRenderer, _moduleId, "%s: No thread",
               "morva::IncomingVideoStream::Start");
    return -1;
  }
  unsigned int tId = 0;
  if (!_ptrIncomingRenderThread->Start(tId)) {
    Trace::Add(kTraceError, kTraceVideoRenderer, _moduleId,
               "%s: Could not start send thread",
               "morva::IncomingVideoStream::Start");
    // Clears the failed thread so that a later Start can try again.
    delete _ptrIncomingRenderThread;
    _ptrIncomingRenderThread = nullptr;
    return -1;
  }
  Trace::Add(kTraceDebugInfo, kTraceVideoRenderer, _moduleId,
             "%s: thread started: %u", "morva::IncomingVideoStream::Start", tId);
  // Gets the loop going; after that, each working pass sets the timer for the next one.
  _deliverBufferEvent.StartTimer(false, KEventStartupTimeMs);
  _running = true;
  return 0;
}

int32_t IncomingVideoStream::Stop() {
  // Held until the thread has been waited for. A callback on the render thread must therefore not
  // call methods that take this lock, or it and Stop would wait for each other.
  CriticalSectionScoped csStream(&_streamCritsect);
  Trace::Add(kTraceDebugInfo, kTraceVideoRenderer, _moduleId,
             "%s for stream %d", "morva::IncomingVideoStream::Stop",
             static_cast<int>(_streamId));
  if (!_running) {
    Trace::Add(kTraceWarning, kTraceVideoRenderer, _moduleId,
               "%s: Not running", "morva::IncomingVideoStream::Stop");
    return 0;
  }
  _threadCritsect.Enter();
  ThreadWrapper* ptrThread = _ptrIncomingRenderThread;
  // The null pointer is the stop sign that IncomingVideoStreamProcess checks under the same lock.
  _ptrIncomingRenderThread = nullptr;
  if (ptrThread) {
    ptrThread->SetNotAlive();
    _deliverBufferEvent.StopTimer();
  }
  // Released before the wait below, because the thread needs this lock to see the null pointer and
  // finish.
  _threadCritsect.Leave();
  if (ptrThread) {
    // Wake the thread so that it sees it must end.
    _deliverBufferEvent.Set();
    if (ptrThread->Stop()) {
      delete ptrThread;
    } else {
      Trace::Add(kTraceWarning, kTraceVideoRenderer, _moduleId,
                 "%s: Not able to stop thread, leaking",
                 "morva::IncomingVideoStream::Stop");
    }
  }
  _running = false;
  return 0;
}

// Drops the queued frames only; the thread keeps running and the last rendered frame stays, so the
// timeout goes on counting from it.
int32_t IncomingVideoStream::Reset() {
  CriticalSectionScoped csStream(&_streamCritsect);
  CriticalSectionScoped csBuffer(&_bufferCritsect);
  _renderBuffers.ReleaseAllFrames();
  return 0;
}

uint32_t IncomingVideoStream::StreamId() const {
  CriticalSectionScoped csStream(&_streamCritsect);
  return _streamId;
}

uint32_t IncomingVideoStream::IncomingRate() const {
  CriticalSectionScoped cs(&_streamCritsect);
  return _incomingRate;
}

// Static entry point for the thread; obj is the stream that Start passed in.
bool IncomingVideoStream::IncomingVideoStreamThreadFun(void* obj) {
  return static_cast<IncomingVideoStream*>(obj)->IncomingVideoStreamProcess();
}

// One pass of the render thread. It returns false only when Stop has cleared the thread pointer;
// after an event error it returns true without doing any work.
bool IncomingVideoStream::IncomingVideoStreamProcess() {
  if (kEventError != _deliverBufferEvent.Wait(KEventMaxWaitTimeMs)) {
    _threadCritsect.Enter();
    if (_ptrIncomingRenderThread == nullptr) {
      // The stream is stopping.
      _threadCritsect.Leave();
      return false;
    }
    VideoFrame* ptrFrameToRender = nullptr;
    _bufferCritsect.Enter();
    // The due frame is taken out first, so the wait time computed next concerns the frames still
    // queued.
    ptrFrameToRender = _renderBuffers.TakeDueFrame();
    uint32_t waitTime = _renderBuffers.TimeToNextFrameRelease();
    _bufferCritsect.Leave();
    // The cap keeps passes coming while no frame is near, which the timeout image depends on.
    if (waitTime > KEventMaxWaitTimeMs)
      waitTime = KEventMaxWaitTimeMs;
    _deliverBufferEvent.StartTimer(false, waitTime);

    if (!ptrFrameToRender) {
      if (_ptrRenderCallback) {
        // A last render time of 0 stands for nothing rendered. As long as that holds and a start
        // image is set, the timeout image is not reached.
        if (_lastRenderedFrame.RenderTimeMs() == 0 && _startImage.Size()) {
          // Nothing rendered yet: the start image.
          _tempFrame.CopyFrame(_startImage);
          // The callback gets the temporary copy, so whatever it does to the frame leaves the
          // stored image intact for the next pass.
          _ptrRenderCallback->RenderFrame(_streamId, _tempFrame);
        } else if (_timeoutImage.Size() &&
                   _lastRenderedFrame.RenderTimeMs() + _timeoutTime <
                       TickTime::Now()) {
          // No frame for a while: the timeout image.
          _tempFrame.CopyFrame(_timeoutImage);
          _ptrRenderCallback->RenderFrame(_streamId, _tempFrame);
        }
      }
      _threadCritsect.Leave();
      return true;
    }

    if (_ptrExternalCallback) {
      Trace::Add(kTraceStream, kTraceVideoRenderer, _moduleId,
                 "%s: executing external renderer callback to deliver frame",
                 "morva::IncomingVideoStream::IncomingVideoStreamProcess");
      _ptrExternalCallback->RenderFrame(_streamId, *ptrFrameToRender);
    } else if (_ptrRenderCallback) {
      Trace::Add(kTraceStream, kTraceVideoRenderer, _moduleId,
                 "%s: Render frame, time: ",
                 "morva::IncomingVideoStream::IncomingVideoStreamProcess");
      _ptrRenderCallback->RenderFrame(_streamId, *ptrFrameToRender);
    }
    // The callbacks above run under this lock, so a slow one holds up Stop and the image setters.
    _threadCritsect.Leave();

    // The delivered frame becomes the last rendered one; the old buffer is
    // reused.
    CriticalSectionScoped cs(&_bufferCritsect);
    // Done under _bufferCritsect so that GetLastRenderedFrame cannot copy a frame in the middle of
    // the exchange.
    _lastRenderedFrame.SwapFrame(*ptrFrameToRender);
    _renderBuffers.ReturnFrame(ptrFrameToRender);
  }
  return true;
}

// Until a first frame has been delivered, the source of this copy is the initial, empty frame.
int32_t IncomingVideoStream::GetLastRenderedFrame(VideoFrame& videoFrame) const {
  CriticalSectionScoped cs(&_bufferCritsect);
  return videoFrame.CopyFrame(_lastRenderedFrame);
}

}  // namespace morva
