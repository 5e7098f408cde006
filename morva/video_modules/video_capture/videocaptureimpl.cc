/*
 * Takes camera frames in, raw or encoded, brings raw ones to I420 and hands the result to a
 * registered data callback. Both input methods fill the one shared _captureFrame and pass it to
 * DeliverCapturedFrame(), which records the arrival time, stamps the frame and calls out.
 * Process() is to be called repeatedly, at the pace TimeUntilNextProcess() gives; it compares that
 * arrival history with its previous run to raise or clear the alarm, reports the frame rate and
 * repeats the start image. _callBackCs guards the frame path and the callbacks; methods that need
 * both locks take _apiCs first, an order new code must keep to avoid deadlock.
 */
#include "morva/video_modules/video_capture/videocaptureimpl.h"

#include <cstdlib>
#include <cstring>

#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "morva/video_modules/video_capture/refcountedmodule.h"

namespace morva {
namespace videocapturemodule {

// Both results point to the same object through different base classes, so the input is usable
// only as long as the module lives. If the allocation fails, both are null. No reference is taken
// here: the caller's first AddRef() brings the count to 1.
VideoCaptureModule* VideoCaptureImpl::Create(
    const int32_t id, VideoCaptureInput*& externalCapture) {
  RefCountedModule<VideoCaptureImpl>* implementation =
      new (std::nothrow) RefCountedModule<VideoCaptureImpl>(id);
  externalCapture = implementation;
  return implementation;
}

// The clock fields start at the time of construction, so the intervals run from there.
// _lastRenderTime starts there too, which means a frame stamped with that same millisecond is
// dropped as a repeat by DeliverCapturedFrame().
VideoCaptureImpl::VideoCaptureImpl(const int32_t id)
    : _id(id),
      _deviceUniqueId(nullptr),
      _apiCs(*CriticalSectionWrapper::CreateCriticalSection()),
      _captureDelay(0),
      _callBackCs(*CriticalSectionWrapper::CreateCriticalSection()),
      _lastProcessTime(TickTime::Now()),
      _lastFrameRateCallbackTime(TickTime::Now()),
      _frameRateCallBack(false),
      _noPictureAlarmCallBack(false),
      _captureAlarm(Cleared),
      _setCaptureDelay(0),
      _dataCallBack(nullptr),
      _captureCallBack(nullptr),
      _startImageFrameIntervall(0),
      _lastSentStartImageTime(TickTime::Now()),
      _lastProcessFrameCount(TickTime::Now()),
      _rotateFrame(0),
      _lastRenderTime(TickTime::Now()) {
  _requestedCapability.width = 640;
  _requestedCapability.height = 480;
  _requestedCapability.maxFPS = 30;
  _requestedCapability.rawType = kVideoI420;
  _requestedCapability.codecType = kVideoCodecUnknown;
  // Zero marks an empty history slot; CalculateFrameRate() stops at the first one.
  std::memset(_incomingFrameTimes, 0, sizeof(_incomingFrameTimes));
}

VideoCaptureImpl::~VideoCaptureImpl() {
  // The deregistering calls enter both critical sections, so they must run before the two are
  // deleted below.
  DeRegisterCaptureDataCallback();
  DeRegisterCaptureCallback();
  delete &_callBackCs;
  delete &_apiCs;
  delete[] _deviceUniqueId;
}

int32_t VideoCaptureImpl::ChangeUniqueId(const int32_t id) {
  _id = id;
  return 0;
}

// Gives the milliseconds until Process() is due, the sooner of the normal 300 ms interval and the
// next start image. 100 ms after the last run with no start image it answers 200; an overdue
// normal interval comes out negative, for example -50 after 350 ms.
int32_t VideoCaptureImpl::TimeUntilNextProcess() {
  CriticalSectionScoped cs(&_callBackCs);
  const int64_t now = TickTime::Now();
  int32_t timeToNormalProcess =
      kProcessIntervalMs - static_cast<int32_t>(now - _lastProcessTime);
  if (_startImageFrameIntervall) {
    int32_t timeToStartImage = static_cast<int32_t>(
        _startImageFrameIntervall - (now - _lastSentStartImageTime));
    if (timeToStartImage < 0)
      timeToStartImage = 0;
    if (timeToStartImage < timeToNormalProcess)
      timeToNormalProcess = timeToStartImage;
  }
  return timeToNormalProcess;
}

// Runs the periodic work in a fixed order: alarm, frame rate, start image. The callbacks are
// called with _callBackCs held, so a deregistering call on another thread waits until a running
// callback has returned.
int32_t VideoCaptureImpl::Process() {
  CriticalSectionScoped cs(&_callBackCs);
  const int64_t now = TickTime::Now();
  _lastProcessTime = now;

  // The no-picture alarm.
  if (_lastProcessFrameCount == _incomingFrameTimes[0]) {
    // The state changes only when it can be reported, so each change gives one callback, and an
    // alarm enabled late is still raised on a later run.
    if (_captureAlarm != Raised && _noPictureAlarmCallBack &&
        _captureCallBack) {
      _captureAlarm = Raised;
      _captureCallBack->OnNoPictureAlarm(_id, _captureAlarm);
    }
  } else if (_captureAlarm != Cleared && _noPictureAlarmCallBack &&
             _captureCallBack) {
    _captureAlarm = Cleared;
    _captureCallBack->OnNoPictureAlarm(_id, _captureAlarm);
  }

  // The comparison is strict: at exactly 1000 ms nothing is reported, at 1001 ms it is.
  if (now - _lastFrameRateCallbackTime > kFrameRateCallbackIntervalMs) {
    if (_frameRateCallBack && _captureCallBack) {
      const uint32_t frameRate = CalculateFrameRate(now);
      _captureCallBack->OnCaptureFrameRate(_id, frameRate);
    }
    _lastFrameRateCallbackTime = now;
  }
  // Despite its name this holds the arrival time of the newest frame. It must be stored after the
  // comparison above, or every run would look as if no frame had come. The first run on a new
  // module only replaces the construction time with 0; the second can raise the alarm.
  _lastProcessFrameCount = _incomingFrameTimes[0];

  // The start image.
  if (_startImageFrameIntervall &&
      now - _lastSentStartImageTime >= _startImageFrameIntervall) {
    // Counting from now, and not from the missed due time, keeps a late call from being followed
    // by a burst of images.
    _lastSentStartImageTime = now;
    if (_dataCallBack) {
      // The callback receives a non-const frame, so it is given _captureFrame and the kept
      // _startImage stays out of its reach. DeliverCapturedFrame() is bypassed on purpose of
      // state: it would switch the start image off and enter it in the arrival history, which
      // would clear the alarm.
      _captureFrame.CopyFrame(_startImage);
      _captureFrame.SetRenderTime(TickTime::Now());
      _dataCallBack->OnIncomingCapturedFrame(_id, _captureFrame,
                                             kVideoCodecUnknown);
    }
  }
  return 0;
}

// Keeps only a pointer and replaces an earlier one. The callback object stays the caller's and
// must live until it is deregistered or the module is gone.
int32_t VideoCaptureImpl::RegisterCaptureDataCallback(
    CaptureDataCallback& dataCallBack) {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  _dataCallBack = &dataCallBack;
  return 0;
}

int32_t VideoCaptureImpl::DeRegisterCaptureDataCallback() {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  _dataCallBack = nullptr;
  return 0;
}

int32_t VideoCaptureImpl::RegisterCaptureCallback(
    CaptureFeedbackCallback& callBack) {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  _captureCallBack = &callBack;
  return 0;
}

int32_t VideoCaptureImpl::DeRegisterCaptureCallback() {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  _captureCallBack = nullptr;
  return 0;
}

// Only stores the request. The base class has no device to start, hence the -1.
int32_t VideoCaptureImpl::StartCapture(
    const VideoCaptureCapability& capability) {
  _requestedCapability = capability;
  return -1;
}

int32_t VideoCaptureImpl::SetCaptureDelay(int32_t delayMS) {
  CriticalSectionScoped cs(&_apiCs);
  _captureDelay = delayMS;
  return 0;
}

// Answers the delay taken over by DeliverCapturedFrame(), not the one last set: after
// SetCaptureDelay(200) this stays 0 until a frame arrives.
int32_t VideoCaptureImpl::CaptureDelay() {
  CriticalSectionScoped cs(&_apiCs);
  return _setCaptureDelay;
}

// Last step of both input methods, which call it with _callBackCs held. Answers -1 for a frame
// whose render time equals the previous one's.
int32_t VideoCaptureImpl::DeliverCapturedFrame(VideoFrame& captureFrame,
                                               int32_t width, int32_t height,
                                               int64_t capture_time,
                                               VideoCodecType codec_type) {
  // Counted before the check for a repeated time, so a dropped frame still enters the rate history
  // and still shows the alarm that frames arrive.
  UpdateFrameCount();

  // Has to be worked out before _setCaptureDelay takes the new value below.
  const bool callOnCaptureDelayChanged = _setCaptureDelay != _captureDelay;
  // A real frame ends the start image.
  _startImageFrameIntervall = 0;
  _setCaptureDelay = _captureDelay;

  // A capture time of 0 means none was given, and the current time is used. Two such frames within
  // one millisecond therefore get equal times, and the second is dropped.
  if (capture_time != 0) {
    captureFrame.SetRenderTime(capture_time);
  } else {
    captureFrame.SetRenderTime(TickTime::Now());
  }
  if (captureFrame.RenderTimeMs() == _lastRenderTime) {
    // A repeated time: the frame is not passed on.
    return -1;
  }
  _lastRenderTime = captureFrame.RenderTimeMs();

  captureFrame.SetHeight(static_cast<uint32_t>(height));
  captureFrame.SetWidth(static_cast<uint32_t>(width));

  if (_dataCallBack) {
    if (callOnCaptureDelayChanged)
      _dataCallBack->OnCaptureDelayChanged(_id, _captureDelay);
    _dataCallBack->OnIncomingCapturedFrame(_id, captureFrame, codec_type);
  }
  return 0;
}

// Accepts one frame, raw when codecType is kVideoCodecUnknown and encoded otherwise. A refused
// frame returns -1 before DeliverCapturedFrame(), so it neither enters the history nor ends the
// start image.
int32_t VideoCaptureImpl::IncomingFrame(uint8_t* videoFrame,
                                        int32_t videoFrameLength,
                                        const VideoCaptureCapability& frameInfo,
                                        int64_t captureTime) {
  Trace::Add(kTraceStream, kTraceVideoCapture, _id,
             "IncomingFrame width %d, height %d",
             static_cast<int>(frameInfo.width),
             static_cast<int>(frameInfo.height));
  // Taken before the lock, so time spent waiting for _callBackCs counts toward the warning at the
  // end.
  const int64_t startProcessTime = TickTime::Now();

  CriticalSectionScoped cs(&_callBackCs);

  const int32_t width = frameInfo.width;
  const int32_t height = frameInfo.height;
  // Sizes in 64 bits: a height of INT32_MIN has no 32-bit absolute value.
  const int64_t absHeight = height < 0 ? -static_cast<int64_t>(height) : height;

  if (frameInfo.codecType == kVideoCodecUnknown) {
    // Raw pixels: converted to I420.
    const VideoType commonVideoType =
        RawVideoTypeToVideoType(frameInfo.rawType);
    // The limits come before the 32-bit casts of absHeight further down. A height of INT32_MIN
    // becomes 2147483648 and is refused here.
    if (width <= 0 || absHeight <= 0 || width > kMaxFrameSide ||
        absHeight > kMaxFrameSide || videoFrame == nullptr ||
        videoFrameLength < 0) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to allocate frame buffer.");
      return -1;
    }
    // MJPEG is compressed and has no fixed length, so only the other raw types are compared. YUY2
    // at 64 x 48 must be exactly 64 * 48 * 2 = 6144 bytes.
    if (frameInfo.rawType != kVideoMJPEG &&
        CalcBufferSize(commonVideoType, static_cast<uint32_t>(width),
                       static_cast<uint32_t>(absHeight)) != videoFrameLength) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Wrong incoming frame length.");
      return -1;
    }

    // The I420 picture is written into the capture frame; a turn of a
    // quarter swaps its sides.
    const bool swapSides = _rotateFrame == 90 || _rotateFrame == 270;
    const int32_t dstWidth = swapSides ? static_cast<int32_t>(absHeight) : width;
    const int32_t dstHeight = swapSides ? width : static_cast<int32_t>(absHeight);
    // The unturned sides serve here as well, since swapping them leaves the I420 size the same: 4
    // x 2 and 2 x 4 both take 8 + 2 + 2 = 12 bytes.
    const int32_t requiredLength =
        CalcBufferSize(kI420, static_cast<uint32_t>(width),
                       static_cast<uint32_t>(absHeight));
    if (requiredLength <= 0 ||
        _captureFrame.VerifyAndAllocate(static_cast<uint32_t>(requiredLength)) !=
            0 ||
        _captureFrame.Buffer() == nullptr) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to allocate frame buffer.");
      return -1;
    }
    std::memset(_captureFrame.Buffer(), 0, _captureFrame.Size());

    // Any result but 0 is a failure: the colour library answers 1 for an
    // MJPEG sample whose size or sampling does not match, leaving the frame
    // unwritten.
    const int32_t conversionResult = ConvertToI420(
        commonVideoType, videoFrame, 0, 0, width, height, videoFrameLength,
        width, static_cast<int32_t>(absHeight), dstWidth, _rotateFrame,
        _captureFrame.Buffer());
    if (conversionResult != 0) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to convert capture frame from type %d to I420",
                 static_cast<int>(frameInfo.rawType));
      return -1;
    }
    _captureFrame.SetLength(static_cast<uint32_t>(requiredLength));
    // The result is not passed on, so a frame dropped for its repeated time still gives 0 to the
    // caller.
    DeliverCapturedFrame(_captureFrame, dstWidth, dstHeight, captureTime,
                         frameInfo.codecType);
  } else {
    // An encoded frame: copied as it is.
    if (videoFrame == nullptr || videoFrameLength < 0 ||
        (static_cast<uint32_t>(videoFrameLength) > _captureFrame.Size() &&
         _captureFrame.VerifyAndAllocate(
             static_cast<uint32_t>(videoFrameLength)) != 0)) {
      Trace::Add(kTraceError, kTraceVideoCapture, _id,
                 "Failed to copy captured frame of length %d",
                 static_cast<int>(videoFrameLength));
      return -1;
    }
    // An empty frame is accepted and delivered with length 0. It asks for no allocation above, so
    // there may be no buffer to copy into.
    if (videoFrameLength > 0)
      std::memcpy(_captureFrame.Buffer(), videoFrame,
                  static_cast<size_t>(videoFrameLength));
    // The buffer is only grown in this branch and can be larger than the frame; the length tells
    // the receiver how many bytes count.
    _captureFrame.SetLength(static_cast<uint32_t>(videoFrameLength));
    // Rotation does not apply to encoded data, so the sides are passed on unswapped.
    DeliverCapturedFrame(_captureFrame, width, static_cast<int32_t>(absHeight),
                         captureTime, frameInfo.codecType);
  }

  const uint32_t processTime =
      static_cast<uint32_t>(TickTime::Now() - startProcessTime);
  if (processTime > 10) {
    Trace::Add(kTraceWarning, kTraceVideoCapture, _id,
               "Too long processing time of Incoming frame: %ums",
               static_cast<unsigned int>(processTime));
  }
  return 0;
}

// Packs three separate planes into one buffer, Y then U then V, dropping the padding at the row
// ends. The rotation setting is not used on this path.
int32_t VideoCaptureImpl::IncomingFrameI420(const VideoFrameI420& videoFrame,
                                            int64_t captureTime) {
  CriticalSectionScoped cs(&_callBackCs);
  const uint32_t width = videoFrame.width;
  const uint32_t height = videoFrame.height;
  const int32_t frameSize = CalcBufferSize(kI420, width, height);
  if (frameSize <= 0 ||
      _captureFrame.VerifyAndAllocate(static_cast<uint32_t>(frameSize)) != 0 ||
      videoFrame.y_plane == nullptr || videoFrame.u_plane == nullptr ||
      videoFrame.v_plane == nullptr || videoFrame.y_pitch < 0 ||
      videoFrame.u_pitch < 0 || videoFrame.v_pitch < 0) {
    // A missing plane or a negative pitch is refused with the allocation's
    // text, where the rows would otherwise be copied from a null pointer or
    // from before the plane.
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "Failed to allocate frame buffer.");
    return -1;
  }
  // The chroma planes of the common layout: ((w + 1) / 2) x ((h + 1) / 2),
  // where halves rounded down could be copied: for an odd side that would
  // leave the last chroma row and column of the frame unwritten, and every
  // chroma row after the first would start in the wrong place.
  const uint32_t halfWidth = (width + 1) / 2;
  const uint32_t halfHeight = (height + 1) / 2;
  uint8_t* currentPointer = _captureFrame.Buffer();
  const uint8_t* yPlane = videoFrame.y_plane;
  const uint8_t* uPlane = videoFrame.u_plane;
  const uint8_t* vPlane = videoFrame.v_plane;
  // The source moves by its pitch and the target by the width. With width 3 and pitch 5, rows at
  // 0, 5 and 10 land at 0, 3 and 6.
  for (uint32_t i = 0; i < height; ++i) {
    std::memcpy(currentPointer, yPlane, width);
    yPlane += videoFrame.y_pitch;
    currentPointer += width;
  }
  for (uint32_t i = 0; i < halfHeight; ++i) {
    std::memcpy(currentPointer, uPlane, halfWidth);
    uPlane += videoFrame.u_pitch;
    currentPointer += halfWidth;
  }
  for (uint32_t i = 0; i < halfHeight; ++i) {
    std::memcpy(currentPointer, vPlane, halfWidth);
    vPlane += videoFrame.v_pitch;
    currentPointer += halfWidth;
  }
  _captureFrame.SetLength(static_cast<uint32_t>(frameSize));
  DeliverCapturedFrame(_captureFrame, static_cast<int32_t>(width),
                       static_cast<int32_t>(height), captureTime,
                       kVideoCodecUnknown);
  return 0;
}

// An unknown value keeps the turn already set and still answers 0. The lock keeps the angle from
// changing while a frame is being converted.
int32_t VideoCaptureImpl::SetCaptureRotation(VideoCaptureRotation rotation) {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  switch (rotation) {
    case kCameraRotate0: _rotateFrame = 0; break;
    case kCameraRotate90: _rotateFrame = 90; break;
    case kCameraRotate180: _rotateFrame = 180; break;
    case kCameraRotate270: _rotateFrame = 270; break;
    default: break;
  }
  return 0;
}

int32_t VideoCaptureImpl::StartSendImage(const VideoFrame& videoFrame,
                                         int32_t frameRate) {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  if (frameRate < 1 || frameRate > 60) {
    Trace::Add(kTraceError, kTraceVideoCapture, _id,
               "StartSendImage Invalid parameter. frameRate %d",
               static_cast<int>(frameRate));
    return -1;
  }
  _startImage.CopyFrame(videoFrame);
  // The range check keeps this from dividing by zero and the result above 0, which stands for
  // switched off. Whole milliseconds are kept: 60 per second gives 16, 1 gives 1000. The first
  // image goes out one interval from now, not at once.
  _startImageFrameIntervall = 1000 / frameRate;
  _lastSentStartImageTime = TickTime::Now();
  return 0;
}

int32_t VideoCaptureImpl::StopSendImage() {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  _startImageFrameIntervall = 0;
  return 0;
}

int32_t VideoCaptureImpl::EnableFrameRateCallback(const bool enable) {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  _frameRateCallBack = enable;
  // Starts a fresh period, so the first report comes more than a second after enabling.
  if (enable)
    _lastFrameRateCallbackTime = TickTime::Now();
  return 0;
}

int32_t VideoCaptureImpl::EnableNoPictureAlarm(const bool enable) {
  CriticalSectionScoped cs(&_apiCs);
  CriticalSectionScoped cs2(&_callBackCs);
  _noPictureAlarmCallBack = enable;
  return 0;
}

// Keeps the newest time at index 0. The shift runs from the old end so that no entry is
// overwritten before it has been moved; the oldest falls out.
void VideoCaptureImpl::UpdateFrameCount() {
  for (int i = kFrameRateCountHistorySize - 2; i >= 0; --i)
    _incomingFrameTimes[i + 1] = _incomingFrameTimes[i];
  _incomingFrameTimes[0] = TickTime::Now();
}

// Counts the entries from index 1 on that are at most 2000 ms old and divides by the age of the
// oldest one counted. 30 entries reaching back 1991 ms give 15.07, rounded to 15. The newest entry
// is left out, so a single frame gives 0.
uint32_t VideoCaptureImpl::CalculateFrameRate(int64_t now) {
  int32_t num = 0;
  int32_t nrOfFrames = 0;
  for (num = 1; num < kFrameRateCountHistorySize - 1; ++num) {
    if (_incomingFrameTimes[num] <= 0 ||
        now - _incomingFrameTimes[num] > kFrameRateHistoryWindowMs) {
      break;
    }
    ++nrOfFrames;
  }
  if (num > 1) {
    const int64_t diff = now - _incomingFrameTimes[num - 1];
    // If the counted entries all carry the current time there is no span to divide by, and the
    // plain count is returned.
    if (diff > 0)
      return static_cast<uint32_t>(nrOfFrames * 1000.0 / diff + 0.5);
  }
  return static_cast<uint32_t>(nrOfFrames);
}

}  // namespace videocapturemodule
}  // namespace morva
