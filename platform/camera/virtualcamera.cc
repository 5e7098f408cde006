// A camera as a capture filter: one output pin of the capture category with
// its stream configuration and property set, a frame-rate list, an
// external-device face when the fixture says so, and a source thread that
// delivers samples while the filter runs: a virtual camera's paced pictures,
// or a graph camera's frames as the PipeWire graph delivers them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/camera/basefilter.h"
#include "platform/camera/baseoutputpin.h"
#include "platform/camera/cameraclasses.h"
#include "platform/camera/camerasample.h"
#include "platform/pipewire/pwgraph.h"

namespace platform {

namespace {

class VirtualCameraFilter;

// Read when a source starts, so a change leaves cameras that are already running as they are.
std::atomic<bool> g_camera_manual_pacing{false};
// StartSource takes this while it holds source_mu_; taking source_mu_ while holding this one would
// risk a deadlock.
std::mutex g_running_cameras_mu;
// Cameras started under manual pacing, held without a reference. StopSource, which the destructor
// also calls, takes them out.
std::set<VirtualCameraFilter*> g_running_cameras;

// One sample over a buffer of its own, with the capture time its source
// gave (0: none).
class VirtualCameraSample : public IMediaSample {
 public:
  // The bytes are borrowed and must stay unchanged until the receiver returns.
  explicit VirtualCameraSample(std::vector<uint8_t>* bytes, int64_t capture_ns = 0)
      : bytes_(bytes), capture_ns_(capture_ns) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
      *object = static_cast<IMediaSample*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the delivering thread's stack for one Receive.
  uint32_t AddRef() override { return 2; }
  // The counts are constants and nothing is deleted here, so a reference does not prolong the
  // sample's life. A receiver that needs the bytes after Receive must copy them.
  uint32_t Release() override { return 1; }
  HRESULT GetPointer(uint8_t** buffer) override {
    if (buffer == nullptr)
      return E_POINTER;
    *buffer = bytes_->data();
    return S_OK;
  }
  int32_t GetSize() override { return static_cast<int32_t>(bytes_->size()); }
  int32_t GetActualDataLength() override {
    return static_cast<int32_t>(bytes_->size());
  }
  HRESULT GetCaptureTime(int64_t* monotonic_ns) override {
    if (monotonic_ns == nullptr)
      return E_POINTER;
    *monotonic_ns = capture_ns_;
    // S_FALSE is a success code too, so a caller must compare with S_OK before it trusts the time.
    return capture_ns_ != 0 ? S_OK : S_FALSE;
  }

 private:
  std::vector<uint8_t>* bytes_;
  int64_t capture_ns_;
};

VIDEOINFOHEADER* CameraVideoInfo(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
  }
  return nullptr;
}
VIDEOINFOHEADER2* CameraVideoInfo2(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat);
  }
  return nullptr;
}
const BITMAPINFOHEADER* CameraBitmap(const AM_MEDIA_TYPE& type) {
  if (VIDEOINFOHEADER* v = CameraVideoInfo(type)) return &v->bmiHeader;
  if (VIDEOINFOHEADER2* v = CameraVideoInfo2(type)) return &v->bmiHeader;
  return nullptr;
}
// In units of 100 ns. Zero means that the type has no known video format or names no rate;
// SourceLoop then falls back to its own default.
REFERENCE_TIME CameraFrameDuration(const AM_MEDIA_TYPE& type) {
  if (VIDEOINFOHEADER* v = CameraVideoInfo(type)) return v->AvgTimePerFrame;
  if (VIDEOINFOHEADER2* v = CameraVideoInfo2(type)) return v->AvgTimePerFrame;
  return 0;
}

class VirtualCameraPin : public CBaseOutputPin,
                         public IAMStreamConfig,
                         public IKsPropertySet {
 public:
  VirtualCameraPin(CBaseFilter* filter, CCritSec* lock,
                   const std::vector<DezCameraFormat>& formats)
      : CBaseOutputPin(u"Capture", filter, lock, nullptr, u"Capture"),
        formats_(formats) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    // Both extra interfaces share the pin's single reference count, and other requests go to the
    // base.
    if (object != nullptr && riid == IID_IAMStreamConfig) {
      *object = static_cast<IAMStreamConfig*>(this);
      AddRef();
      return S_OK;
    }
    if (object != nullptr && riid == IID_IKsPropertySet) {
      *object = static_cast<IKsPropertySet*>(this);
      AddRef();
      return S_OK;
    }
    return CBaseOutputPin::QueryInterface(riid, object);
  }
  // The pin's several bases each declare AddRef and Release; these overrides lead them all to one
  // count.
  uint32_t AddRef() override { return CBasePin::AddRef(); }
  uint32_t Release() override { return CBasePin::Release(); }

  // The format set, else the first one listed.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    // This is the filter's lock_, which also guards set_format_ in SetFormat.
    CAutoLock lock(m_pLock);
    if (position != 0)
      return VFW_S_NO_MORE_ITEMS;
    if (set_format_.IsValid()) {
      *type = set_format_;
      return S_OK;
    }
    if (formats_.empty())
      return VFW_S_NO_MORE_ITEMS;
    CameraFormatMediaType(formats_[0], type);
    return S_OK;
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    return FindFormat(*type) >= 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT SetFormat(AM_MEDIA_TYPE* type) override {
    if (type == nullptr)
      return E_POINTER;
    CAutoLock lock(m_pLock);
    // The choice must be made before connecting, since a connected pin already has an agreed type.
    // Only a listed format is taken, and null is refused rather than read as a reset.
    if (IsConnected())
      return VFW_E_ALREADY_CONNECTED;
    if (FindFormat(*type) < 0)
      return VFW_E_TYPE_NOT_ACCEPTED;
    set_format_ = *type;
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override {
    if (type == nullptr)
      return E_POINTER;
    // Going through GetMediaType makes this answer the same format that a connection would be
    // offered. The copy is allocated for the caller, who must free it.
    CMediaType current;
    GetMediaType(0, &current);
    *type = CreateMediaType(&current);
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetNumberOfCapabilities(int32_t* count, int32_t* size) override {
    if (count == nullptr || size == nullptr)
      return E_POINTER;
    *count = static_cast<int32_t>(formats_.size());
    *size = kVideoStreamConfigCapsSize;
    return S_OK;
  }
  HRESULT GetStreamCaps(int32_t index, AM_MEDIA_TYPE** type,
                        uint8_t* caps) override {
    if (type == nullptr || caps == nullptr)
      return E_POINTER;
    // Running past the end is S_FALSE, the sign for a caller counting upwards to stop, while a
    // negative index is an error.
    if (index < 0 || index >= static_cast<int32_t>(formats_.size()))
      return index < 0 ? E_INVALIDARG : S_FALSE;
    // The caller's buffer must hold the size that GetNumberOfCapabilities reports. The
    // capabilities are left all zero; the format itself is in the media type.
    std::memset(caps, 0, kVideoStreamConfigCapsSize);
    CMediaType made;
    CameraFormatMediaType(formats_[static_cast<size_t>(index)], &made);
    *type = CreateMediaType(&made);
    return *type ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT Get(REFGUID set, uint32_t id, void*, uint32_t, void* data,
              uint32_t dataLength, uint32_t* returned) override {
    // The pin category is the one property answered, and it lets a caller recognise this as a
    // capture pin.
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY)
      return E_NOTIMPL;
    if (data == nullptr || dataLength < sizeof(GUID))
      return E_POINTER;
    std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    if (returned != nullptr)
      *returned = sizeof(GUID);
    return S_OK;
  }

  const std::vector<DezCameraFormat>& Formats() const { return formats_; }

  // The listed format of |type|'s subtype and size, or -1.
  int FindFormat(const AM_MEDIA_TYPE& type) const {
    const BITMAPINFOHEADER* bitmap = CameraBitmap(type);
    if (type.majortype != MEDIATYPE_Video || bitmap == nullptr)
      return -1;
    // Each listed format is turned into a media type, so that subtype and format kind are compared
    // in the same form. The first match wins and the frame rate is not compared: of two entries
    // that differ only in rate, the first index is returned. Heights are compared with their sign,
    // so -480 does not match 480.
    for (size_t i = 0; i < formats_.size(); ++i) {
      CMediaType listed;
      CameraFormatMediaType(formats_[i], &listed);
      if (listed.subtype == type.subtype &&
          listed.formattype == type.formattype &&
          formats_[i].width == bitmap->biWidth &&
          formats_[i].height == bitmap->biHeight) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

 private:
  std::vector<DezCameraFormat> formats_;
  CMediaType set_format_;
};

class VirtualCameraFilter : public CBaseFilter,
                            public IAMVideoControl,
                            public IAMExtDevice {
 public:
  explicit VirtualCameraFilter(const DezVirtualCamera& camera)
      : CBaseFilter(u"Virtual Camera", &lock_, GUID_NULL),
        camera_(camera),
        pin_(this, &lock_, DezCameraFormats(camera)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object != nullptr && riid == IID_IAMVideoControl) {
      *object = static_cast<IAMVideoControl*>(this);
      AddRef();
      return S_OK;
    }
    if (object != nullptr && riid == IID_IAMExtDevice && camera_.external) {
      *object = static_cast<IAMExtDevice*>(this);
      AddRef();
      return S_OK;
    }
    return CBaseFilter::QueryInterface(riid, object);
  }
  uint32_t AddRef() override { return CBaseFilter::AddRef(); }
  uint32_t Release() override { return CBaseFilter::Release(); }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

  // A camera another program holds cannot leave the stopped state.
  HRESULT Pause() override {
    // This must come before lock_ is taken: the source thread takes lock_ for each sample, and
    // joining it while holding the lock would deadlock.
    StopSource();
    CAutoLock lock(&lock_);
    if (camera_.busy && m_State == State_Stopped)
      return HRESULT_ERROR_BUSY;
    return CBaseFilter::Pause();
  }
  HRESULT Run(REFERENCE_TIME start) override {
    {
      CAutoLock lock(&lock_);
      if (camera_.busy)
        return HRESULT_ERROR_BUSY;
      const HRESULT hr = CBaseFilter::Run(start);
      if (Failed(hr))
        return hr;
    }
    // Started only after the base has run, because samples made in any other state are dropped.
    // When the source is already on, this changes nothing.
    StartSource();
    return S_OK;
  }
  HRESULT Stop() override {
    // The source thread has ended before the base stops the pins, and it is joined without lock_
    // held, as in Pause.
    StopSource();
    return CBaseFilter::Stop();
  }

  HRESULT GetFrameRateList(IPin* pin, int32_t index, SIZE, int32_t* count,
                           REFERENCE_TIME** list) override {
    if (count == nullptr || list == nullptr)
      return E_POINTER;
    // The index counts through the same list as GetStreamCaps.
    if (pin != &pin_ || index < 0 ||
        index >= static_cast<int32_t>(pin_.Formats().size())) {
      return E_INVALIDARG;
    }
    const DezCameraFormat& f = pin_.Formats()[static_cast<size_t>(index)];
    *count = 0;
    *list = nullptr;
    // Having no list is a success with a count of zero and a null pointer. Otherwise the entries
    // are durations, the slower rate first: 333333 gives 666666 and 333333, about 15 and 30 frames
    // a second.
    if (!f.rate_list || f.frame_duration <= 0)
      return S_OK;
    *list = static_cast<REFERENCE_TIME*>(
        CoTaskMemAlloc(2 * sizeof(REFERENCE_TIME)));
    // The array passes to the caller, who frees it with CoTaskMemFree.
    if (*list == nullptr)
      return E_OUTOFMEMORY;
    // The listed rate and its half.
    (*list)[0] = f.frame_duration * 2;
    (*list)[1] = f.frame_duration;
    *count = 2;
    return S_OK;
  }

  HRESULT get_DevicePort(int32_t* port) override {
    if (port == nullptr)
      return E_POINTER;
    *port = 0;
    return S_OK;
  }

  // One sample of the connected type now.
  void DeliverOne() {
    CMediaType type;
    {
      // State and type are read together under the lock, then the lock is dropped, so that neither
      // building the picture nor the receiver's work holds up a state change.
      CAutoLock lock(&lock_);
      if (!pin_.IsConnected() || m_State != State_Running)
        return;
      type = pin_.CurrentMediaType();
    }
    const BITMAPINFOHEADER* bitmap = CameraBitmap(type);
    if (bitmap == nullptr)
      return;
    const int width = bitmap->biWidth;
    const int height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
    // The file is opened once, at the first sample, because only then is the picture size known. A
    // failed open is not tried again.
    if (!y4m_tried_) {
      y4m_tried_ = true;
      y4m_open_ = !camera_.y4m.empty() && y4m_.Open(camera_.y4m, width, height);
    }
    // The pattern steps in whenever the file is not open or gives no frame, so a picture is there
    // either way.
    if (!(y4m_open_ && y4m_.Next(&picture_)))
      FillCameraPattern(width, height, frame_index_, &picture_);
    // Counts file frames as well as patterns and is not reset by a stop, so the pattern moves on
    // after a restart.
    ++frame_index_;
    if (!MakeCameraSample(type.subtype, *bitmap, picture_, &sample_))
      return;
    VirtualCameraSample sample(&sample_);
    pin_.Deliver(&sample);
  }

 private:
  // Destroying a std::thread that is still joinable ends the process, and the loops use the
  // members below.
  ~VirtualCameraFilter() override { StopSource(); }

  void StartSource() {
    std::lock_guard<std::mutex> lock(source_mu_);
    if (source_on_)
      return;
    source_on_ = true;
    // Manual pacing does not apply to graph cameras, whose frames come at the graph's own pace. A
    // registered camera has no thread but still counts as on, so StopSource will remove it.
    if (g_camera_manual_pacing.load() && !camera_.graph) {
      std::lock_guard<std::mutex> g(g_running_cameras_mu);
      g_running_cameras.insert(this);
      return;
    }
    // The last StopSource left this true; unless it is cleared before the thread starts, the loop
    // would end at once.
    source_quit_ = false;
    if (camera_.graph) {
      source_ = std::thread([this] { GraphLoop(); });
    } else {
      source_ = std::thread([this] { SourceLoop(); });
    }
  }

  bool Quitting() {
    std::lock_guard<std::mutex> lock(source_mu_);
    return source_quit_;
  }

  // A graph camera's frames, in the form of the connected type, as the
  // graph delivers them. A capture that cannot start or is lost is said in
  // a line; the filter then delivers nothing (the capture module's
  // no-picture alarm follows) until it is stopped.
  void GraphLoop() {
    CMediaType type;
    {
      CAutoLock lock(&lock_);
      // Copied once: the format asked of the graph stays the same for the whole life of this
      // thread.
      type = pin_.CurrentMediaType();
    }
    const int index = pin_.FindFormat(type);
    PwVideoFormat format;
    if (index < 0 ||
        !PwPixelsFromName(pin_.Formats()[static_cast<size_t>(index)].source, &format.pixels)) {
      fprintf(stderr, "camera \"%s\": the connected type is none of the graph camera's\n",
              camera_.id.c_str());
      return;
    }
    const DezCameraFormat& listed = pin_.Formats()[static_cast<size_t>(index)];
    format.width = listed.width;
    // The listed height may be negative to tell the row order; the capture is asked for the plain
    // size.
    format.height = listed.height < 0 ? -listed.height : listed.height;
    std::string why;
    std::unique_ptr<PwCapture> capture = PwGraph::Process().Capture(camera_.id, format, &why);
    if (!capture) {
      fprintf(stderr, "camera \"%s\" cannot start: %s\n", camera_.id.c_str(), why.c_str());
      return;
    }
    PwFrameConverter converter;
    PwFrame frame;
    uint64_t refused = 0;
    while (!Quitting()) {
      // The wait is bounded because the notify in StopSource does not reach it: Quitting must be
      // asked again even when no frame comes, or the join would hang.
      const PwCapture::Wait got = capture->Next(&frame, 100);
      if (got == PwCapture::Wait::kLost) {
        fprintf(stderr, "camera \"%s\" lost: %s; it gives no more frames\n",
                camera_.id.c_str(), capture->LostReason().c_str());
        return;
      }
      if (got != PwCapture::Wait::kFrame) continue;
      if (!converter.ToSample(frame.format, frame.bytes.data(), frame.bytes.size(), &sample_,
                              &why)) {
        // The test uses the count before this frame and the message the count after it, so lines
        // appear for refused frames 1, 301, 601 and so on, not for each one.
        if (refused++ % 300 == 0) {
          fprintf(stderr, "camera \"%s\": frame dropped (%llu so far): %s\n",
                  camera_.id.c_str(), static_cast<unsigned long long>(refused), why.c_str());
        }
        continue;
      }
      {
        // The state may have changed while the frame was awaited and converted. The lock ends with
        // this block, before the receiver is called.
        CAutoLock lock(&lock_);
        if (!pin_.IsConnected() || m_State != State_Running) continue;
      }
      // The graph's frames carry the instant their source stamped them with.
      VirtualCameraSample sample(&sample_, frame.capture_ns);
      pin_.Deliver(&sample);
    }
  }

  // Ends the source and returns once its thread is gone. The flags change and the thread is moved
  // out under source_mu_, but the join is done without it, since both loops need that mutex to see
  // the quit flag. A call with no source on returns at once.
  void StopSource() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(source_mu_);
      if (!source_on_)
        return;
      source_on_ = false;
      source_quit_ = true;
      thread = std::move(source_);
    }
    {
      std::lock_guard<std::mutex> g(g_running_cameras_mu);
      g_running_cameras.erase(this);
    }
    // Wakes SourceLoop from its wait for the next sample, so that a stop need not last a whole
    // frame period.
    source_cv_.notify_all();
    // Under manual pacing no thread was started, and there is nothing to join.
    if (thread.joinable())
      thread.join();
  }

  // Paces samples on the real clock; the stalls of the fixture are times
  // without samples.
  void SourceLoop() {
    REFERENCE_TIME duration = 0;
    {
      CAutoLock lock(&lock_);
      duration = CameraFrameDuration(pin_.CurrentMediaType());
    }
    // 333333 units of 100 ns are about 33.3 ms, or 30 frames a second.
    if (duration <= 0)
      duration = 333333;
    // Ten units make a microsecond: 333333 becomes 33333.
    const auto period = std::chrono::microseconds(duration / 10);
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    std::unique_lock<std::mutex> lock(source_mu_);
    while (!source_quit_) {
      // The wait gives up source_mu_ while it sleeps, so StopSource can set the flag. The first
      // due time is the start itself, so the first sample goes out without delay.
      source_cv_.wait_until(lock, next, [this] { return source_quit_; });
      if (source_quit_)
        break;
      const auto now = std::chrono::steady_clock::now();
      const int64_t since_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - start)
              .count();
      bool stalled = false;
      for (const DezCameraStall& s : camera_.stalls) {
        // The start counts and the end does not: a stall at 1000 ms of length 500 covers 1000 to
        // 1499. Times run from the start of this thread, so each new run repeats the stalls.
        if (since_ms >= s.start_ms && since_ms < s.start_ms + s.length_ms)
          stalled = true;
      }
      // The next time is reckoned from the schedule, not from now, so small delays do not add up.
      // After a long delay the schedule restarts at now instead of sending a burst: with a 33 ms
      // period, a tick due at 100 that wakes at 150 would give 133, and is set to 150.
      next += period;
      if (next < now)
        next = now;
      if (stalled)
        continue;
      // Delivery may take long, and holding source_mu_ through it would block StopSource before it
      // could even ask for the end. The flag is read again once the mutex is retaken.
      lock.unlock();
      DeliverOne();
      lock.lock();
    }
  }

  // Shared with the pin; guards the filter's state and the pin's connection and chosen format.
  CCritSec lock_;
  DezVirtualCamera camera_;
  VirtualCameraPin pin_;
  // Guards the two flags and the thread handle below.
  std::mutex source_mu_;
  std::condition_variable source_cv_;
  bool source_on_ = false;
  bool source_quit_ = false;
  std::thread source_;
  bool y4m_tried_ = false;
  bool y4m_open_ = false;
  Y4mFrameReader y4m_;
  uint32_t frame_index_ = 0;
  std::vector<uint8_t> picture_;
  // Backs the sample being delivered; the next picture overwrites it.
  std::vector<uint8_t> sample_;
};

}  // namespace

IBaseFilter* NewVirtualCameraFilter(const DezVirtualCamera& camera) {
  IBaseFilter* filter = new VirtualCameraFilter(camera);
  // This reference belongs to the caller.
  filter->AddRef();
  return filter;
}

void SetVirtualCameraManualPacing(bool manual) {
  g_camera_manual_pacing.store(manual);
}

int StepVirtualCameras() {
  std::vector<VirtualCameraFilter*> cameras;
  {
    std::lock_guard<std::mutex> g(g_running_cameras_mu);
    for (VirtualCameraFilter* c : g_running_cameras) {
      // The reference keeps the camera alive after the set's lock is dropped. The lock cannot be
      // held during delivery, because a camera being stopped needs it to leave the set.
      c->AddRef();
      cameras.push_back(c);
    }
  }
  // Samples arrive on a thread other than the caller's, as they do from a running source. The join
  // makes the step complete on return and keeps the captured vector alive while the thread uses
  // it.
  std::thread step([&cameras] {
    for (VirtualCameraFilter* c : cameras)
      c->DeliverOne();
  });
  step.join();
  for (VirtualCameraFilter* c : cameras)
    c->Release();
  // Counts the cameras asked, including one that was stopped in the meantime and delivered
  // nothing.
  return static_cast<int>(cameras.size());
}

}  // namespace platform
