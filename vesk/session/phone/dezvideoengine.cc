/*
 * Turns camera frames into cropped kit frames for the local preview and the sending channels, and
 * decides when the camera runs. UpdateCapture is the centre of control: subscriptions, capture
 * requests and capturer changes set their state first, then call it to start or stop the capturer.
 * Each captured frame goes through ComputeCrop, is taken or copied into one reused frame, passes
 * the processors, and then reaches the renderer and the subscribers. The capture formats link the
 * two paths: UpdateCapture and FitCaptureSize write the current one under the configuration lock,
 * and the frame path reads its aspect from there. Init brings up the kit modules, the timers and
 * the transport, and Terminate undoes the last two, also after a failed Init.
 */
#include "vesk/session/phone/dezvideoengine.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "dez/session/dezclientmediasession.h"
#include "dez/svc/dezh264svcencoderplugin.h"
#include "platform/dez/dez.h"
#include "platform/dez/dezimage.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/dezvideomediachannel.h"
#include "vesk/session/phone/veskdeztransport.h"
#include "vesk/session/phone/videoprocessor.h"
#include "vesk/session/phone/videorenderer.h"

namespace phone {

namespace {

constexpr int64_t kDezEngineInterval = 33333333;  // 30 frames per second
// How far the frame's aspect may differ from the desired one and still be cropped. 4:3 against
// 16:9 is a ratio of 1.3333, just inside, so 640x480 is cut to 640x360; a square frame against
// 16:10 is 1.6 apart and stays whole.
constexpr float kDezEngineCropFactor = 1.3433334f;

struct DezEngineOfferedCodec {
  int id;
  const char* name;
};
// Order matters: RebuildCodecList offers the entries from the configured codec to the end, and the
// position sets the preference, the first entry having the highest.
const DezEngineOfferedCodec kDezEngineOfferedCodecs[] = {
    {99, "H264-SVC"}, {96, "H264-SVC-draft-02"}, {97, "H264"}, {98, "H263"}};

struct DezEngineSize {
  int width;
  int height;
};
// A configured codec must match one of these pairs exactly in width and height, or
// RebuildCodecList refuses it.
const DezEngineSize kDezEngineSizes[] = {
    {1280, 800}, {1280, 720}, {960, 600}, {960, 540}, {640, 400}, {640, 360}, {640, 480},
    {480, 300},  {480, 270},  {480, 360}, {320, 200}, {320, 180}, {320, 240}, {240, 150},
    {240, 135},  {240, 180},  {160, 100}, {160, 90},  {160, 120}};

// Modules started once per process: their success is remembered.
struct DezEngineModule {
  std::atomic<bool> done{false};
  bool (*initialize)();
};
DezEngineModule g_dez_engine_modules[] = {
    {{false}, platform::DezUtilsInitialize},        {{false}, dez::DezClientInitialize},
    {{false}, platform::DezCameraModuleInitialize}, {{false}, platform::DezVideoCommonInitialize},
    {{false}, dez::DezH264SvcInitialize},           {{false}, platform::DezH263Initialize}};
std::atomic<bool> g_dez_engine_os_done{false};

// Starts the modules in table order and stops at the first failure. Those that succeeded keep
// their flag, so a later Init resumes at the one that failed instead of starting the earlier ones
// twice.
bool DezEngineStartModules() {
  for (DezEngineModule& m : g_dez_engine_modules) {
    if (m.done) continue;
    if (!m.initialize()) return false;
    m.done = true;
  }
  return true;
}

}  // namespace

// The supported sizes, shared with the channel's send-codec check.
const std::vector<VideoFormat>& DezVideoEngineSupportedFormats() {
  // Built on the first call and never deleted, so the returned reference stays valid even while
  // other static objects are destroyed at exit.
  static const std::vector<VideoFormat>* formats = [] {
    auto* list = new std::vector<VideoFormat>();
    for (const DezEngineSize& s : kDezEngineSizes) {
      list->push_back(VideoFormat(s.width, s.height, kDezEngineInterval, FOURCC_ANY));
    }
    return list;
  }();
  return *formats;
}

// Sets up logging and the default codec list, but leaves the modules, timers and transport to
// Init. Failures here are only logged, and the object still exists afterwards.
DezVideoEngine::DezVideoEngine() {
  default_capture_format_ = VideoFormat(640, 400, kDezEngineInterval, FOURCC_ANY);
  current_capture_format_ = default_capture_format_;
  bool os = g_dez_engine_os_done;
  // The flag is shared by the whole process, so a later engine skips this call once it has
  // succeeded; after a failure the next engine tries again.
  if (!os && platform::DezOsInitialize()) os = g_dez_engine_os_done = true;
  if (os && platform::DezLoggerConstruct(&logger_, &DezVideoEngine::OnKitLog, this,
                                         platform::DezGetDefaultAllocator())) {
    // Must be set before ApplyLogConfiguration, which refuses to work without it.
    logger_ok_ = true;
    ApplyLogConfiguration(false);
  } else {
    LOG(LS_ERROR) << "Failed to initialize DEZ log subsystem";
  }
  // Fills the codec list through the same path as a caller's configuration. As the first table
  // entry is named, all four codecs are offered, with preferences 4 down to 1.
  VideoEncoderConfig config;
  config.max_codec =
      VideoCodec(99, "H264-SVC", 640, 400, VideoFormat::IntervalToFps(kDezEngineInterval), 0);
  if (!SetDefaultEncoderConfig(config)) {
    LOG(LS_ERROR) << "Failed to initialize list of supported codec types";
  }
}

// A failed Init has already called Terminate, so only a successful one needs it here. The logger
// is destroyed last, so it still exists while Terminate takes the timers and the transport down.
DezVideoEngine::~DezVideoEngine() {
  if (initialized_) Terminate();
  if (logger_ok_) platform::DezLoggerDestruct(&logger_);
}

// Each resource has its own flag or pointer, so a repeated Init keeps the timers and the transport
// it already has. A failure at any step goes through Terminate, which releases whatever was built
// up to then.
bool DezVideoEngine::Init() {
  LOG(LS_INFO) << "DezVideoEngine::Init";
  bool ok = DezEngineStartModules();
  // Stays null when the modules fail to start; the release further down is reached on both paths.
  char* version = nullptr;
  if (ok) {
    LOG(LS_INFO) << "DezClientInitialize done";
    version = platform::DezSdkVersionToString(platform::DezGetSdkVersion());
    LOG(LS_INFO) << "DEZ AVA version " << (version ? version : "");
    // The middle of the platform's thread priority range.
    const int priority =
        (platform::DezThreadGetMinPriority() + platform::DezThreadGetMaxPriority()) / 2;
    if (!timers_ok_) {
      if (platform::DezTimerManagerConstruct(&timers_, "DezVideoEngine", 1, priority,
                                             platform::DezGetDefaultAllocator())) {
        timers_ok_ = true;
        LOG(LS_INFO) << "dez::TimerLoop::Construct done";
      } else {
        // timers_ok_ stays false here, so Terminate does not destruct a manager that was not
        // constructed.
        platform::DezMarkConstructionFailed(&timers_);
        ok = false;
      }
    }
  }
  // When creation succeeds but registration fails, transport_ is already set, and the Terminate
  // call below deletes it.
  if (ok && transport_ == nullptr) {
    if (VeskDezTransport::Create(&transport_) &&
        platform::DezTransportManagerRegisterTransport(VeskDezTransport::kName, transport_)) {
      LOG(LS_INFO) << "VeskDezTransport::Create done";
    } else {
      ok = false;
    }
  }
  platform::DezFreeText(version);
  if (!ok) {
    LOG(LS_ERROR) << "DezVideoEngine::Init failed";
    Terminate();
    return false;
  }
  initialized_ = true;
  LOG(LS_INFO) << "DezVideoEngine::Init done";
  return true;
}

// Copes with a partly built engine, since Init calls it on failure: each part is checked before it
// is released and cleared after, which also makes a second call harmless. The logger and the
// started modules are left alone.
void DezVideoEngine::Terminate() {
  LOG(LS_INFO) << "DezVideoEngine::Terminate";
  initialized_ = false;
  {
    vesk_base::CritScope lock(&config_crit_);
    local_renderer_ = nullptr;
  }
  if (capturer_ != nullptr) DisconnectCapturer(capturer_);
  capturer_ = nullptr;
  if (transport_ != nullptr) {
    // Unregisters by name only if that name leads to this engine's transport; otherwise a
    // transport registered by another engine would be removed.
    if (platform::DezTransportManagerFindTransport(VeskDezTransport::kName) == transport_) {
      platform::DezTransportManagerUnregisterTransport(VeskDezTransport::kName);
    }
    // Comes after unregistering, so the kit cannot look up a transport that has been deleted.
    transport_->ops->delete_object(transport_);
    transport_ = nullptr;
  }
  if (timers_ok_) platform::DezTimerManagerDestruct(&timers_);
  timers_ok_ = false;
}

// Maps severities 1 to 4 to the kit's words and others to an empty word, then appends the filter
// after a space: 2 with "DezClient:all" gives "info DezClient:all".
std::string DezVideoEngine::LogConfiguration(int min_sev, const std::string& filter,
                                             bool with_filter) {
  static const char* const kWords[] = {"", "all", "info", "warning", "error"};
  std::string text = min_sev >= 1 && min_sev <= 4 ? kWords[min_sev] : "";
  if (with_filter && !filter.empty()) text += " " + filter;
  return text;
}

// Kit levels grow as messages get less important, so a level below the error level also counts as
// an error and one above the warning level as information.
int DezVideoEngine::SeverityOfKitLevel(int level) {
  if (level <= platform::DEZ_LOG_ERROR) return vesk_base::LS_ERROR;
  if (level == platform::DEZ_LOG_WARNING) return vesk_base::LS_WARNING;
  return vesk_base::LS_INFO;
}

// Unregisters the logger, configures the kit and registers the logger again. If the kit refuses
// the text, the logger stays unregistered and kit lines stop reaching the log until a later call
// succeeds. The filter is used only once Init has succeeded; before that the severity word goes
// alone.
bool DezVideoEngine::ApplyLogConfiguration(bool with_filter) {
  if (!logger_ok_) {
    LOG(LS_ERROR) << "Cannot set DEZ log configuration; subsystem is disabled";
    return false;
  }
  const std::string text =
      LogConfiguration(log_severity_, log_filter_, with_filter && initialized_);
  platform::DezLogUnregisterLogger(&logger_);
  if (!platform::DezLogConfigure(text.c_str())) {
    LOG(LS_ERROR) << "Failed to set DEZ log configuration to \"" << log_filter_ << "\"";
    return false;
  }
  platform::DezLogRegisterLogger(&logger_);
  return true;
}

// The values are stored even if applying them fails. A null filter counts as an empty one.
bool DezVideoEngine::SetLogging(int min_sev, const char* filter) {
  log_severity_ = min_sev;
  log_filter_ = filter ? filter : "";
  return ApplyLogConfiguration(true);
}

// Static because the kit takes a plain function; the user pointer is not used, so no engine state
// is touched on the kit's threads. Empty lines and those under the base library's minimum severity
// are dropped here.
void DezVideoEngine::OnKitLog(void*, const platform::DezLogRecord* record) {
  if (record == nullptr || record->text == nullptr || record->text[0] == '\0') return;
  const int severity = SeverityOfKitLevel(record->level);
  if (severity < vesk_base::LogMessage::GetMinLogSeverity()) return;
  LOG_V(severity) << (record->category_enabled && record->category ? record->category : "") << ": "
                  << record->text;
}

// Validates the codec, then offers it and the table entries after it, all at its size and frame
// rate. The new list is built aside and swapped in at the end, so a refusal leaves codecs_
// unchanged.
bool DezVideoEngine::RebuildCodecList(const VideoCodec& codec) {
  bool size_ok = false;
  for (const DezEngineSize& s : kDezEngineSizes) {
    if (s.width == codec.width && s.height == codec.height) size_ok = true;
  }
  bool known = false;
  for (const DezEngineOfferedCodec& c : kDezEngineOfferedCodecs) {
    if (codec.Matches(c.id, c.name)) known = true;
  }
  if (!size_ok || !known) return false;
  std::vector<VideoCodec> list;
  const int count = static_cast<int>(std::size(kDezEngineOfferedCodecs));
  bool from_here = false;
  for (int i = 0; i < count; ++i) {
    const DezEngineOfferedCodec& c = kDezEngineOfferedCodecs[i];
    // Once set it stays set, so later entries follow whatever their names. For "H264", i is 2,
    // giving preference 4 - 2 = 2, and H263 follows with 1.
    if (codec.name == c.name) from_here = true;
    if (from_here) {
      list.push_back(
          VideoCodec(c.id, c.name, codec.width, codec.height, codec.framerate, count - i));
    }
  }
  // A name that matches only when letter case is ignored offers nothing:
  // it fails like an unknown one and the list in force stays.
  if (list.empty()) return false;
  codecs_.swap(list);
  return true;
}

// The codec list goes first because it validates the configuration: on refusal neither the formats
// nor the stored configuration change. On success the list has at least one entry, so front() is
// valid.
bool DezVideoEngine::SetDefaultEncoderConfig(const VideoEncoderConfig& config) {
  if (!RebuildCodecList(config.max_codec)) {
    LOG(LS_WARNING) << "Failed to RebuildCodecList";
    return false;
  }
  const VideoCodec& first = codecs_.front();
  vesk_base::CritScope lock(&config_crit_);
  default_capture_format_ = VideoFormat(first.width, first.height,
                                        VideoFormat::FpsToInterval(first.framerate), FOURCC_ANY);
  // While the camera runs, the current format describes the running stream and must not change
  // under it; UpdateCapture puts the new default in force when the camera stops.
  if (capturer_ == nullptr || !capturer_->IsRunning()) {
    current_capture_format_ = default_capture_format_;
  }
  default_config_ = config;
  return true;
}

VideoEncoderConfig DezVideoEngine::GetDefaultEncoderConfig() const {
  vesk_base::CritScope lock(&config_crit_);
  return default_config_;
}

VideoFormat DezVideoEngine::current_capture_format() const {
  vesk_base::CritScope lock(&config_crit_);
  return current_capture_format_;
}

VideoFormat DezVideoEngine::default_capture_format() const {
  vesk_base::CritScope lock(&config_crit_);
  return default_capture_format_;
}

// The counter advances even if the channel cannot be built, so a number is not given out twice.
// The engine keeps no pointer to the channel it returns.
DezVideoMediaChannel* DezVideoEngine::CreateChannel(VoiceMediaChannel* voice_channel) {
  DezVideoMediaChannel* channel = new DezVideoMediaChannel(this, voice_channel, channel_counter_);
  ++channel_counter_;
  if (!channel->constructed()) {
    delete channel;
    return nullptr;
  }
  return channel;
}

void DezVideoEngine::DisconnectCapturer(VideoCapturer* capturer) {
  capturer->SignalStartResult.disconnect(this);
  capturer->SignalFrameCaptured.disconnect(this);
}

// A capturer is connected, stored and then started if something wants frames; with nothing wanting
// them it is kept idle and the call succeeds. Null withdraws the capture request and detaches the
// current capturer, whatever the result.
bool DezVideoEngine::SetVideoCapturer(VideoCapturer* capturer) {
  if (capturer != nullptr) {
    if (capturer_ != nullptr && capturer_ != capturer) DisconnectCapturer(capturer_);
    // Handing over the same capturer again must not connect the handlers a second time.
    if (capturer_ != capturer) {
      capturer->SignalStartResult.connect(this, &DezVideoEngine::OnCaptureState);
      capturer->SignalFrameCaptured.connect(this, &DezVideoEngine::OnFrameCaptured);
    }
    capturer_ = capturer;
    const CaptureResult result = UpdateCapture();
    if (result == CR_SUCCESS || result == CR_PENDING) return true;
    LOG(LS_WARNING) << "Camera failed to restart";
    // The caller deletes a capturer it could not hand over: forget it, since
    // a pointer kept to it would be used after it is freed.
    DisconnectCapturer(capturer);
    capturer_ = nullptr;
    return false;
  }
  // The request is cleared before UpdateCapture so that it alone cannot keep the camera running;
  // subscribed channels still can. The saved value is put back below if the stop fails, so a later
  // capturer starts for it.
  const bool requested = capture_requested_;
  capture_requested_ = false;
  const CaptureResult result = UpdateCapture();
  // A camera that a channel still wants keeps running: it did not stop.
  const bool stopped = capturer_ == nullptr || !capturer_->IsRunning();
  if (result == CR_SUCCESS && stopped) {
    if (capturer_ != nullptr) DisconnectCapturer(capturer_);
    capturer_ = nullptr;
    return true;
  }
  if (result != CR_PENDING) capture_requested_ = requested;
  LOG(LS_WARNING) << "Camera failed to stop";
  // The caller deletes the old capturer anyway: stop and forget it, where
  // it could be kept running, its frames arriving after it is freed.
  if (capturer_ != nullptr) {
    if (capturer_->IsRunning()) capturer_->Stop();
    DisconnectCapturer(capturer_);
    capturer_ = nullptr;
    // UpdateCapture did not stop this camera, so the reset to the default format that goes with a
    // stop is done here.
    vesk_base::CritScope lock(&config_crit_);
    current_capture_format_ = default_capture_format_;
  }
  return false;
}

// The renderer learns the size before it is attached, so its first frame does not come ahead of
// it. Null detaches the current renderer.
bool DezVideoEngine::SetLocalRenderer(VideoRenderer* renderer) {
  const VideoFormat format = current_capture_format();
  if (renderer != nullptr) renderer->SetSize(format.width, format.height, 0);
  vesk_base::CritScope lock(&config_crit_);
  local_renderer_ = renderer;
  return true;
}

// The request is set first because UpdateCapture reads it, and rolled back on failure: asking for
// capture without a capturer returns CR_NO_DEVICE and leaves no request behind.
CaptureResult DezVideoEngine::SetCapture(bool capture) {
  const bool previous = capture_requested_;
  capture_requested_ = capture;
  const CaptureResult result = UpdateCapture();
  if (result != CR_SUCCESS && result != CR_PENDING) capture_requested_ = previous;
  return result;
}

bool DezVideoEngine::RegisterVideoProcessor(VideoProcessor* processor) {
  vesk_base::CritScope lock(&processor_crit_);
  SignalVideoProcessor.connect(processor, &VideoProcessor::OnFrame);
  return true;
}

bool DezVideoEngine::UnregisterVideoProcessor(VideoProcessor* processor) {
  vesk_base::CritScope lock(&processor_crit_);
  SignalVideoProcessor.disconnect(processor);
  return true;
}

bool DezVideoEngine::HasFrameSubscribers() {
  vesk_base::CritScope lock(&capture_crit_);
  return !SignalFrame.is_empty();
}

// If the camera already runs, UpdateCapture returns early and signals no format, so this direct
// call is how a late channel learns it.
CaptureResult DezVideoEngine::SubscribeChannel(DezVideoMediaChannel* channel) {
  channel->OnCaptureFormat(capturer_, current_capture_format());
  return SubscribeFrames(channel, &DezVideoMediaChannel::OnEngineFrame,
                         &DezVideoMediaChannel::OnCaptureFormat);
}

// Frame delivery holds capture_crit_, so the disconnection waits for a frame that is being handed
// out. The lock is released before UpdateCapture, which takes it again to look for subscribers.
CaptureResult DezVideoEngine::UnsubscribeFrames(sig::has_slots<>* channel) {
  {
    vesk_base::CritScope lock(&capture_crit_);
    SignalFrame.disconnect(channel);
    SignalCaptureFormat.disconnect(channel);
  }
  return UpdateCapture();
}

// Keeps the aspect of the current size and scales it, up or down, until it fills one side of the
// best size. 640x400 in 1280x720 would need height 800, so the height becomes 720 and the width
// 640 * 720 / 400 = 1152. A computed width is rounded down to a multiple of 4, a computed height
// to an even number.
void DezVideoEngine::FitInto(int current_width, int current_height, int best_width, int best_height,
                             int* width, int* height) {
  // No aspect can be had from an empty size, and the divisions below need nonzero divisors, so the
  // best size is taken whole.
  if (current_width <= 0 || current_height <= 0) {
    *width = best_width;
    *height = best_height;
    return;
  }
  // 64-bit values keep the products from overflowing an int.
  const int64_t cw = current_width, ch = current_height, bw = best_width, bh = best_height;
  if (bh < ch * bw / cw) {
    *width = static_cast<int>(cw * bh / ch) & ~3;
    *height = best_height;
  } else {
    *width = best_width;
    *height = static_cast<int>(ch * bw / cw) & ~1;
  }
}

// Changes only the wanted size, not the camera's own format: following frames are cropped to the
// new aspect. A 640x360 codec on a running 1280x720 camera gives 1280x720.
void DezVideoEngine::FitCaptureSize(int width, int height) {
  int w = width, h = height;
  const VideoFormat* running =
      capturer_ != nullptr && capturer_->IsRunning() ? capturer_->GetCaptureFormat() : nullptr;
  if (running != nullptr && running->width > 0 && running->height > 0) {
    FitInto(width, height, running->width, running->height, &w, &h);
  }
  // The pointer is copied under the lock and used after it, so renderer code does not run with the
  // configuration locked.
  VideoRenderer* renderer = nullptr;
  {
    vesk_base::CritScope lock(&config_crit_);
    current_capture_format_.width = w;
    current_capture_format_.height = h;
    renderer = local_renderer_;
  }
  if (renderer != nullptr) renderer->SetSize(w, h, 0);
}

// Compares what is wanted, a subscriber or a request, with what runs, and acts only on a
// difference. Callers must update the subscriptions, the request and capturer_ before calling.
CaptureResult DezVideoEngine::UpdateCapture() {
  const bool wanted = HasFrameSubscribers() || capture_requested_;
  const bool running = capturer_ != nullptr && capturer_->IsRunning();
  // The format goes back to the default, so the next start does not inherit a size fitted to this
  // run.
  if (running && !wanted) {
    capturer_->Stop();
    vesk_base::CritScope lock(&config_crit_);
    current_capture_format_ = default_capture_format_;
    return CR_SUCCESS;
  }
  if (running == wanted) return CR_SUCCESS;
  if (capturer_ == nullptr) return CR_NO_DEVICE;
  // The search starts from the default format, not the current one, which FitCaptureSize may have
  // changed.
  const VideoFormat desired = default_capture_format();
  VideoFormat best;
  if (!capturer_->GetBestCaptureFormat(desired, &best)) {
    LOG(LS_WARNING) << "Unsupported format:"
                    << " width=" << desired.width << " height=" << desired.height
                    << ". Supported formats are:";
    if (const std::vector<VideoFormat>* formats = capturer_->GetSupportedFormats()) {
      for (const VideoFormat& f : *formats) {
        LOG(LS_WARNING) << "  " << FourccText(f.fourcc) << ":" << f.width << "x" << f.height << "x"
                        << f.framerate();
      }
    }
    return CR_FAILURE;
  }
  VideoFormat current;
  VideoRenderer* renderer = nullptr;
  {
    vesk_base::CritScope lock(&config_crit_);
    // The current size is both input and output; this works because the inputs are passed by value
    // before the outputs are written.
    FitInto(current_capture_format_.width, current_capture_format_.height, best.width, best.height,
            &current_capture_format_.width, &current_capture_format_.height);
    // A longer interval means fewer frames, so the slower of the wanted and the camera's rate is
    // recorded.
    current_capture_format_.interval = std::max(current_capture_format_.interval, best.interval);
    current = current_capture_format_;
    renderer = local_renderer_;
  }
  if (renderer != nullptr) renderer->SetSize(current.width, current.height, 0);
  {
    vesk_base::CritScope lock(&capture_crit_);
    // Sent before Start, so subscribers know the format before the first frame. They get the
    // fitted size, while the camera is started with its full format.
    SignalCaptureFormat(capturer_, current);
  }
  const CaptureResult result = capturer_->Start(best);
  if (result != CR_SUCCESS && result != CR_PENDING) {
    LOG(LS_ERROR) << "Failed to start the video capturer";
  }
  return result;
}

// Cuts one side of the frame to reach the desired aspect, if the two are close enough. 1280x720
// for 640x400 has aspect 1.78 against 1.6, so the width becomes 720 * 1.6 = 1152; 640x480 has
// 1.33, so the height becomes 640 / 1.6 = 400. The result is in frame pixels, not scaled to the
// desired size.
void DezVideoEngine::ComputeCrop(int desired_width, int desired_height, int frame_width,
                                 int frame_height, int pixel_width, int pixel_height, int rotation,
                                 int* crop_width, int* crop_height) {
  // A negative height counts by its magnitude: 1280x-720 also gives 1152x720.
  const int height = std::abs(frame_height);
  const int width = frame_width;
  const float pw = pixel_width == 0 ? 1.0f : static_cast<float>(pixel_width);
  const float ph = pixel_height == 0 ? 1.0f : static_cast<float>(pixel_height);
  const bool sideways = rotation == 90 || rotation == 270;
  float aspect =
      height > 0 ? static_cast<float>(width) * pw / (static_cast<float>(height) * ph) : 1.0f;
  int out_width = width, out_height = height;
  int w = width, h = height;
  // A frame on its side is measured as it will be seen, and the result is swapped back at the end.
  // 480x640 at 90 degrees is treated as 640x480, cut to 640x400 and returned as 400x640.
  if (sideways) {
    out_width = height;
    out_height = width;
    w = height;
    h = width;
    aspect = 1.0f / aspect;
  }
  // A desired height of zero is divided as 1. A desired size of 0x0 gives aspect 0, which meets
  // neither condition below, so the frame stays whole.
  const float desired = static_cast<float>(desired_width) /
                        static_cast<float>(desired_height == 0 ? 1 : desired_height);
  if (aspect > desired && aspect < desired * kDezEngineCropFactor) {
    out_width = static_cast<int>(std::lround(static_cast<float>(h) * ph * desired / pw)) & ~3;
  } else if (aspect < desired && aspect * kDezEngineCropFactor > desired) {
    out_height = static_cast<int>(std::lround(static_cast<float>(w) * pw / (desired * ph))) & ~1;
  }
  if (sideways) std::swap(out_width, out_height);
  *crop_width = out_width;
  *crop_height = out_height;
}

// Runs on the capturer's thread. It copies the format and the renderer under the configuration
// lock, then crops, processes, previews and delivers the frame.
void DezVideoEngine::OnFrameCaptured(VideoCapturer* capturer, const CapturedFrame* captured) {
  if (captured == nullptr) return;
  VideoRenderer* renderer = nullptr;
  VideoFormat desired;
  {
    vesk_base::CritScope lock(&config_crit_);
    desired = current_capture_format_;
    renderer = local_renderer_;
  }
  int width = 0, height = 0;
  ComputeCrop(desired.width, desired.height, captured->width, captured->height,
              static_cast<int>(captured->pixel_width), static_cast<int>(captured->pixel_height),
              captured->rotation, &width, &height);
  // The camera's own image is taken where the picture would only be cut,
  // in place of a copy; a video processor changes the picture in place, so
  // while one is there (the receivers after this one read the captured
  // bytes) the picture is copied.
  bool processors = false;
  {
    vesk_base::CritScope lock(&processor_crit_);
    processors = !SignalVideoProcessor.is_empty();
  }
  // Held until the end because the frame object is reused. The processor and capture locks are
  // taken inside it, so code holding either must not wait for this one.
  vesk_base::CritScope frame_lock(&frame_crit_);
  DezVideoFrame& frame = capture_frame_;
  // With processors present the first test short-circuits, so the image is not taken. When taking
  // it fails, the copy is the fallback, and only a failed copy loses the frame.
  if ((processors || !frame.TakeCapturedImage(captured, width, height)) &&
      !frame.InitFromCapturedFrame(captured, width, height)) {
    LOG(LS_ERROR) << "Couldn't convert to I420! " << width << " x " << height;
    return;
  }
  bool drop = false;
  {
    vesk_base::CritScope lock(&processor_crit_);
    // Runs before preview and delivery, so both see the processed picture and a dropped frame
    // reaches neither.
    SignalVideoProcessor(kLocalVideoSsrc, &frame, &drop);
  }
  if (drop) {
    LOG(LS_VERBOSE) << "Media Effects dropped a frame.";
    return;
  }
  if (renderer != nullptr) renderer->RenderFrame(&frame);
  // Held during delivery, so a channel cannot be disconnected halfway through receiving a frame.
  vesk_base::CritScope lock(&capture_crit_);
  SignalFrame(capturer, &frame);
}

void DezVideoEngine::OnCaptureState(VideoCapturer* capturer, CaptureResult result) {
  SignalCaptureStateChange(capturer, result);
}

}  // namespace phone
