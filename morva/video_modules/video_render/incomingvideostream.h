// One render stream: frames arrive through RenderFrame, wait in the queue
// for their render time and are delivered on the stream's own thread to the
// external callback, or to the render callback with the start and timeout
// images.
#ifndef MORVA_VIDEO_MODULES_VIDEO_RENDER_INCOMINGVIDEOSTREAM_H_
#define MORVA_VIDEO_MODULES_VIDEO_RENDER_INCOMINGVIDEOSTREAM_H_

#include <cstdint>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/threadwrapper.h"
#include "morva/video_modules/video_render/videorender.h"
#include "morva/video_modules/video_render/videorenderframes.h"

namespace morva {

class IncomingVideoStream : public VideoRenderCallback {
 public:
  IncomingVideoStream(const int32_t moduleId, const uint32_t streamId);
  ~IncomingVideoStream() override;

  int32_t ChangeModuleId(const int32_t id);

  // Queues |videoFrame| (its contents taken by swapping); -1 while not
  // running.
  int32_t RenderFrame(const uint32_t streamId,
                      VideoFrame& videoFrame) override;
  VideoRenderCallback* ModuleCallback() { return this; }
  VideoRenderCallback* FrameCallback() { return this; }

  int32_t SetRenderCallback(VideoRenderCallback* renderCallback);
  int32_t SetExternalCallback(VideoRenderCallback* renderObject);

  int32_t Start();
  int32_t Stop();
  int32_t Reset();

  uint32_t StreamId() const;
  uint32_t IncomingRate() const;
  int32_t GetLastRenderedFrame(VideoFrame& videoFrame) const;
  int32_t SetStartImage(const VideoFrame& videoFrame);
  int32_t SetTimeoutImage(const VideoFrame& videoFrame, const uint32_t timeout);
  int32_t EnableMirroring(const bool enable, const bool mirrorXAxis,
                          const bool mirrorYAxis);

 protected:
  static bool IncomingVideoStreamThreadFun(void* obj);
  bool IncomingVideoStreamProcess();
  // Swaps the mirrored picture in the transformed frame into |videoFrame|
  // with its size and times.
  void TakeTransformed(VideoFrame& videoFrame);

 private:
  // The longest the render thread sleeps.
  enum { KEventMaxWaitTimeMs = 100 };
  enum { KFrameRatePeriodMs = 1000 };
  enum { KEventStartupTimeMs = 10 };

  int32_t _moduleId;
  uint32_t _streamId;
  CriticalSectionWrapper& _streamCritsect;  // the stream's state
  CriticalSectionWrapper& _threadCritsect;  // the thread and delivery
  CriticalSectionWrapper& _bufferCritsect;  // the queue
  ThreadWrapper* _ptrIncomingRenderThread;
  EventWrapper& _deliverBufferEvent;
  bool _running;
  VideoRenderCallback* _ptrExternalCallback;
  VideoRenderCallback* _ptrRenderCallback;
  VideoRenderFrames& _renderBuffers;

  uint32_t _incomingRate;
  int64_t _lastRateCalculationTimeMs;
  uint16_t _numFramesSinceLastCalculation;
  VideoFrame _lastRenderedFrame;
  VideoFrame _tempFrame;
  VideoFrame _startImage;
  VideoFrame _timeoutImage;
  uint32_t _timeoutTime;

  bool _mirrorFramesEnabled;
  bool _mirroringX;
  bool _mirroringY;
  VideoFrame _transformedVideoFrame;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_RENDER_INCOMINGVIDEOSTREAM_H_
