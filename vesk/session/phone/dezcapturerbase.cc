/*
 * Runs one kit capturer behind the VideoCapturer interface. InitKit has to succeed first; Start
 * then leaves the actual start to the subclass's StartCapture and sets running_, which lets the
 * kit's callbacks through to the signals. Stop clears it again under lock_, the lock the callbacks
 * try, and the capturer can then be started anew. The kit's own initialisation is shared by all
 * capturers of the process.
 */
#include "vesk/session/phone/dezcapturerbase.h"

#include "vesk/base/logging.h"

namespace phone {

namespace {
// Guarded by g_dez_init_lock. A flag turns true only on success, so a failed initialisation is
// tried again by the next InitKit and a successful one is not repeated.
bool g_dez_os_ready = false;
bool g_dez_desktop_ready = false;
bool g_dez_window_ready = false;
std::mutex g_dez_init_lock;
}  // namespace

void CapturedFrameFromKit(const platform::DezFrame& kit, CapturedFrame* frame) {
  frame->width = kit.width;
  frame->height = kit.height;
  frame->fourcc = platform::DezFormatToFourcc(kit.format);
  frame->pixel_width = kit.pixel_width;
  frame->pixel_height = kit.pixel_height;
  frame->elapsed_time = kit.elapsed_time;
  frame->time_stamp = kit.time_stamp;
  frame->data_size = kit.data_size;
  frame->rotation = 0;
  frame->data = kit.buffer;
  frame->kit_image = kit.image;
}

DezCapturerBase::~DezCapturerBase() {
  if (running_) Stop();
  if (kit_ && !platform::DezConstructionFailedRecord(kit_)) {
    platform::DezDestruct(kit_);
  }
}

bool DezCapturerBase::InitKit(const std::string& id) {
  // The first kit capturer is kept for life: a second InitKit fails and leaves it as it is.
  if (kit_) return false;
  {
    std::lock_guard<std::mutex> init(g_dez_init_lock);
    if (!g_dez_os_ready) g_dez_os_ready = platform::DezOsInitialize();
    // A reference, so that the assignment below reaches the shared flag of this kind.
    bool& module = kind_ == Kind::kDesktop ? g_dez_desktop_ready
                                           : g_dez_window_ready;
    if (g_dez_os_ready && !module) {
      module = kind_ == Kind::kDesktop ? platform::DezDesktopModuleInitialize()
                                       : platform::DezWindowModuleInitialize();
    }
    if (!g_dez_os_ready || !module) {
      LOG(LS_ERROR) << "Failed to initialize DEZ AVA";
      return false;
    }
  }
  platform::DezCapturer* kit = kind_ == Kind::kDesktop
                                   ? platform::DezDesktopCapturerConstruct()
                                   : platform::DezWindowCapturerConstruct();
  if (platform::DezConstructionFailedRecord(kit)) {
    LOG(LS_ERROR) << "Failed to create DEZ capturer";
    platform::DezFree(kit);  // freed without destruction
    return false;
  }
  // Set only once construction has succeeded, so after a failure Start still returns CR_NO_DEVICE
  // and InitKit can be called again.
  kit_ = kit;
  SetId(id);
  SetSupportedFormats({VideoFormat(0, 0, VideoFormat::kNumNanosecsPerSec,
                                   FOURCC_ARGB)});
  return true;
}

CaptureResult DezCapturerBase::Start(const VideoFormat& format) {
  if (!kit_) return CR_NO_DEVICE;
  if (running_) return CR_FAILURE;
  const CaptureResult result = StartCapture(format);
  if (result == CR_SUCCESS) {
    SetCaptureFormat(&format);
    // running_ turns true only after StartCapture has succeeded and the format is set; OnKitFrame
    // drops a frame that arrives earlier.
    std::lock_guard<std::mutex> lock(lock_);
    running_ = true;
  }
  return result;
}

void DezCapturerBase::Stop() {
  // Waits for a callback that is still signalling. As that callback holds lock_, a slot of either
  // signal must not call Stop from within it.
  std::lock_guard<std::mutex> lock(lock_);
  StopKit();
  SetCaptureFormat(nullptr);
  running_ = false;
}

void DezCapturerBase::StopKit() {
  if (!kit_) return;
  // The choice goes by kind_ and not through a virtual call, so it also works from the destructor,
  // when the subclass part is already gone.
  if (kind_ == Kind::kDesktop) {
    platform::DezDesktopCapturerStop(kit_);
  } else {
    platform::DezWindowCapturerStop(kit_);
  }
}

bool DezCapturerBase::GetPreferredFourccs(std::vector<uint32_t>* fourccs) {
  if (!fourccs) return false;
  fourccs->clear();
  fourccs->push_back(FOURCC_ARGB);
  return true;
}

void DezCapturerBase::OnKitFrame(platform::DezCapturer* /*kit*/,
                                 const platform::DezFrame* frame,
                                 void* context) {
  auto* self = static_cast<DezCapturerBase*>(context);
  std::unique_lock<std::mutex> lock(self->lock_, std::try_to_lock);
  // The lock is tested first, so running_ is read only while lock_ is held.
  if (!lock.owns_lock() || !self->running_ || !frame) return;
  CapturedFrame captured;
  CapturedFrameFromKit(*frame, &captured);
  // The frame lives on this stack and points into the kit's buffer, so a slot must copy whatever
  // it wants to keep.
  self->SignalFrameCaptured(self, &captured);
}

void DezCapturerBase::OnKitWindowEvent(platform::DezCapturer* /*kit*/,
                                       int event, void* context) {
  auto* self = static_cast<DezCapturerBase*>(context);
  std::unique_lock<std::mutex> lock(self->lock_, std::try_to_lock);
  // Event 0 is dropped silently, whereas another unknown number, such as 4, is logged below.
  if (!lock.owns_lock() || !self->running_ || event == 0) return;
  if (event == WE_CLOSE || event == WE_MINIMIZE || event == WE_RESTORE) {
    self->SignalWindowEvent(self, static_cast<WindowEvent>(event));
  } else {
    LOG(LS_ERROR) << "Unknown window event";
  }
}

}  // namespace phone
