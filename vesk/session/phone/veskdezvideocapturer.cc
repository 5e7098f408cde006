/*
 * Runs a camera through the kit and passes its frames on as signals. Init prepares the kit's
 * modules, builds the kit's capturer and reads its formats; it has to succeed before Start. Start
 * only launches a worker and returns pending: the worker calls KitStart on its own thread, and
 * OnStartDone then signals the result. Frames enter through OnKitFrame, where lock_ keeps them
 * apart from each other and from Stop, and stopping_ tells a waiting frame to give up.
 */
#include "vesk/session/phone/veskdezvideocapturer.h"

#include <thread>

#include "platform/threads.h"
#include "vesk/base/logging.h"
#include "vesk/base/signalthread.h"
#include "vesk/session/phone/dezcapturerbase.h"

namespace phone {

namespace {
// Shared by all capturers of the process and guarded by the lock below. A flag is set only on
// success, so a step that failed is tried again by the next Init, and one that succeeded is not
// repeated.
bool g_dez_camera_os_ready = false;
bool g_dez_camera_module_ready = false;
std::mutex g_dez_camera_init_lock;

// Handed out in this order: the YUV layouts, then MJPG, then RGB, and the Bayer patterns last.
const uint32_t kCameraPreferredFourccs[] = {
    FOURCC_I420, FOURCC_YV12, FOURCC_NV12, FOURCC_NV21, FOURCC_M420,
    FOURCC_Q420, FOURCC_I422, FOURCC_YUY2, FOURCC_UYVY, FOURCC_MJPG,
    FOURCC_ARGB, FOURCC_BGRA, FOURCC_ABGR, FOURCC_24BG, FOURCC_RAW,
    FOURCC_RGGB, FOURCC_BGGR, FOURCC_GRBG, FOURCC_GBRG};
}  // namespace

// Does one start and is then finished. result_ carries the outcome from DoWork to OnWorkDone.
class VeskDezVideoCapturer::StartWorker : public vesk_base::SignalThread {
 public:
  explicit StartWorker(VeskDezVideoCapturer* capturer) : capturer_(capturer) {}

 protected:
  void DoWork() override {
    // COM is set up per thread, so the worker needs its own call. A failed one must not be
    // balanced by ComUninitialize, hence the early return.
    if (platform::ComInitializeMultithreaded() < 0) {
      LOG(LS_ERROR) << "Failed to CoInitializeEx";
      result_ = CR_FAILURE;
      return;
    }
    result_ = capturer_->KitStart();
    platform::ComUninitialize();
  }
  void OnWorkDone() override { capturer_->OnStartDone(result_); }

 private:
  VeskDezVideoCapturer* capturer_;
  CaptureResult result_ = CR_FAILURE;
};

VeskDezVideoCapturer::VeskDezVideoCapturer() = default;

VeskDezVideoCapturer::~VeskDezVideoCapturer() {
  // The kit must have stopped calling OnKitFrame before it is destroyed.
  Stop();
  if (kit_) platform::DezDestruct(kit_);
}

// The new kit is built and asked for its formats before anything is replaced, so a failed Init
// leaves the previous camera, its formats and its id in place.
bool VeskDezVideoCapturer::Init(const Device& device) {
  if (IsRunning()) {
    LOG(LS_ERROR) << "The video capturer is already running";
    return false;
  }
  {
    std::lock_guard<std::mutex> init(g_dez_camera_init_lock);
    if (!g_dez_camera_os_ready) {
      g_dez_camera_os_ready = platform::DezOsInitialize();
    }
    if (g_dez_camera_os_ready && !g_dez_camera_module_ready) {
      g_dez_camera_module_ready = platform::DezCameraModuleInitialize();
    }
    if (!g_dez_camera_os_ready || !g_dez_camera_module_ready) {
      LOG(LS_ERROR) << "Failed to initialize Dez AVA";
      return false;
    }
  }
  platform::DezCapturer* kit =
      platform::DezVideoCapturerConstruct(device.name, device.id, "");
  if (platform::DezConstructionFailedRecord(kit)) {
    LOG(LS_ERROR) << "Failed to create camera for id: " << device.id;
    platform::DezFree(kit);  // freed without destruction
    return false;
  }
  std::vector<platform::DezCapability> caps;
  if (!platform::DezVideoCapturerGetCapabilities(kit, &caps)) {
    LOG(LS_ERROR) << "Failed to GetCapabilities";
    platform::DezDestruct(kit);
    return false;
  }
  std::vector<VideoFormat> formats;
  for (const platform::DezCapability& cap : caps) {
    formats.emplace_back(cap.width, cap.height, cap.frame_interval,
                         platform::DezFormatToFourcc(cap.format));
  }
  SetSupportedFormats(formats);
  // The old kit is idle here, as a running capturer was turned away at the top.
  if (kit_) platform::DezDestruct(kit_);
  kit_ = kit;
  SetId(device.id);
  return true;
}

CaptureResult VeskDezVideoCapturer::Start(const VideoFormat& format) {
  if (!kit_) {
    LOG(LS_ERROR) << "No camera to start";
    return CR_NO_DEVICE;
  }
  if (IsRunning()) {
    LOG(LS_ERROR) << "The video capturer is already running";
    return CR_FAILURE;
  }
  // Has to come before the worker starts, because KitStart reads the format back from there.
  SetCaptureFormat(&format);
  {
    // OnKitFrame changes the counts under this lock.
    std::lock_guard<std::mutex> lock(lock_);
    captured_frames_ = 0;
    dropped_frames_ = 0;
  }
  // From here IsRunning is true, before the kit has started. The pointer is given up either in
  // OnStartDone, which releases the worker, or in Stop, which destroys it.
  start_worker_ = new StartWorker(this);
  LOG(LS_INFO) << "Camera '" << GetId() << "' pending to start at format "
               << format.ToString();
  start_worker_->Start();
  return CR_PENDING;
}

CaptureResult VeskDezVideoCapturer::KitStart() {
  if (!kit_) {
    LOG(LS_ERROR) << "No camera to start";
    return CR_NO_DEVICE;
  }
  const VideoFormat* format = GetCaptureFormat();
  if (!format) return CR_FAILURE;
  // Set before the kit's start because a frame may arrive before that call returns, and OnKitFrame
  // drops frames while this is false. A failed start takes it back.
  started_ = true;
  if (platform::DezVideoCapturerStart(
          kit_, format->width, format->height,
          platform::DezFourccToFormat(format->fourcc), format->interval,
          &OnKitFrame, this) == 0) {
    LOG(LS_INFO) << "Camera '" << GetId() << "' started";
    return CR_SUCCESS;
  }
  started_ = false;
  LOG(LS_ERROR) << "Camera '" << GetId() << "' failed to start";
  return CR_FAILURE;
}

void VeskDezVideoCapturer::OnStartDone(CaptureResult result) {
  // The worker has done its one job: released here, it deletes itself once
  // its completion has been handled.
  StartWorker* worker = start_worker_;
  // Cleared before the signal, so a listener that calls Stop does not destroy the worker released
  // here.
  start_worker_ = nullptr;
  if (worker != nullptr) worker->Release();
  SignalStartResult(this, result);
}

void VeskDezVideoCapturer::Stop() {
  // Raised before the lock is taken, so a frame spinning in OnKitFrame leaves instead of holding
  // up the kit's stop.
  stopping_ = true;
  std::lock_guard<std::mutex> lock(lock_);
  // A pending worker is dealt with before the kit is examined, since its KitStart could otherwise
  // start the kit after the check below.
  if (start_worker_) {
    StartWorker* worker = start_worker_;
    start_worker_ = nullptr;
    worker->Destroy(true);
  }
  if (kit_ && platform::DezVideoCapturerIsStarted(kit_)) {
    platform::DezVideoCapturerStop(kit_);
    // Without captured frames the share is 0, which avoids a division by zero.
    const uint64_t dropped_pct =
        captured_frames_ ? dropped_frames_ * 100 / captured_frames_ : 0;
    LOG(LS_INFO) << "Camera '" << GetId() << "' stopped after capturing "
                 << captured_frames_ << " frames and dropping " << dropped_pct
                 << "%";
  }
  started_ = false;
  SetCaptureFormat(nullptr);
  stopping_ = false;
}

// Counts a pending start as running, so a second Start or an Init is refused in that time too.
bool VeskDezVideoCapturer::IsRunning() {
  return start_worker_ != nullptr ||
         (kit_ && platform::DezVideoCapturerIsStarted(kit_));
}

bool VeskDezVideoCapturer::GetPreferredFourccs(std::vector<uint32_t>* fourccs) {
  if (!fourccs) return false;
  // Appended: what the caller's list already holds stays in front.
  fourccs->insert(fourccs->end(), std::begin(kCameraPreferredFourccs),
                  std::end(kCameraPreferredFourccs));
  return true;
}

void VeskDezVideoCapturer::OnKitFrame(platform::DezCapturer* kit,
                                      const platform::DezFrame* frame,
                                      void* context) {
  auto* self = static_cast<VeskDezVideoCapturer*>(context);
  // Wait for a frame in progress elsewhere, but never for a stop: Stop
  // holds the lock while the kit's stop waits for this thread to leave the
  // callback, so a frame that waited for the lock would hang both. A frame
  // that arrives during a stop is dropped.
  std::unique_lock<std::mutex> lock(self->lock_, std::defer_lock);
  while (!lock.try_lock()) {
    if (self->stopping_) return;
    std::this_thread::yield();
  }
  // Catches a frame that got the lock only after a stop or a failed start.
  if (!self->started_ || !frame) return;
  if (kit != self->kit_) {
    LOG(LS_ERROR) << "Frame was captured by another camera";
    return;
  }
  // Counted after the checks, so frames of another kit do not enter the total.
  ++self->captured_frames_;
  const VideoFormat* format = self->GetCaptureFormat();
  if (self->captured_frames_ == 1) {
    LOG(LS_INFO) << "Captured frame size " << frame->width << "x"
                 << frame->height << " pixel aspect ratio "
                 << frame->pixel_width << "x" << frame->pixel_height
                 << ". Expected format "
                 << (format ? format->ToString() : std::string());
  }
  CapturedFrame captured;
  CapturedFrameFromKit(*frame, &captured);
  // Sent with lock_ held, so a handler must not call Stop on this capturer: it would wait for a
  // lock its own thread holds. The frame record is local and ends with this call.
  self->SignalFrameCaptured(self, &captured);
}

namespace {

// A failing request's system error as a result code.
int32_t CameraResetErrorCode(uint32_t error) {
  // Puts the low 16 bits of the error under 0x8007, so error 5 becomes 0x80070005, the value of
  // kAccessDenied below.
  return static_cast<int32_t>(0x80070000u | (error & 0xFFFFu));
}

}  // namespace

// Returns a negative code on failure, 1 when the model is not in the list, and 0 after both values
// were written. When the device does not open or has no extension unit, the result of reading the
// path is returned.
int32_t ResetCameraIfNeeded(platform::CameraMoniker* moniker) {
  constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);
  if (!moniker) return kAccessDenied;
  std::string path;
  int32_t hr = moniker->ReadDevicePath(&path);
  if (hr < 0) return hr;
  static const char* const kResetModels[] = {
      "VID_046D&PID_0808", "VID_046D&PID_0809", "VID_046D&PID_080A",
      "VID_046D&PID_0822", "VID_046D&PID_08CA", "VID_046D&PID_0991"};
  bool needs_reset = false;
  for (const char* model : kResetModels) {
    // A plain, case-sensitive search for the model anywhere in the path.
    if (path.find(model) != std::string::npos) needs_reset = true;
  }
  if (!needs_reset) {
    LOG(LS_INFO) << "Camera device " << path << " does not require reset";
    return 1;
  }
  LOG(LS_INFO) << "Camera device " << path << " Reset";
  if (!moniker->OpenDevice(path)) return hr;
  uint32_t node = 0;
  if (moniker->FindExtensionUnitNode(&node)) {
    // Each round makes two requests: property 1 with the bytes 0x00 0x23, then property 2 with the
    // value, first 0x3E and then 0. The value is sent only if the first request succeeded, and a
    // failed round ends the loop.
    for (uint8_t value : {static_cast<uint8_t>(0x3E), static_cast<uint8_t>(0)}) {
      uint32_t error = moniker->SetExtensionProperty(node, 1, {0x00, 0x23});
      if (error == 0) error = moniker->SetExtensionProperty(node, 2, {value});
      if (error != 0) {
        LOG(LS_WARNING) << "Failed to execute command: set Reg:0x2300 to value 0x3E";
        hr = CameraResetErrorCode(error);
        break;
      }
      hr = 0;
    }
  }
  // Reached after a failed request too, as the loop is left by break, so an opened device gets
  // closed.
  moniker->CloseDevice();
  return hr;
}

}  // namespace phone
