/*
 * Adapts the video engine to the media layer: it brings the engine up and down, decides which
 * codecs and sizes can be sent, translates codecs between the two sides and runs the capturer. The
 * constructor registers with the trace router and builds the codec list, so both are in place
 * before Init. A voice engine has to be given before Init, which hooks this object and the render
 * module into the engine; Terminate takes those hooks out again. SetDefaultCodec writes both the
 * list that CanSendCodec picks from and the format that UpdateCapturingState asks the capturer
 * for.
 */
#include "vesk/session/phone/morvavideoengine.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "morva/rtp_rtcp/videocodec.h"
#include "morva/system/trace.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecodec.h"
#include "morva/video_engine/vierender.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringencode.h"
#include "vesk/session/phone/morvapassthroughrender.h"
#include "vesk/session/phone/morvavideomediachannel.h"
#include "vesk/session/phone/morvavoiceengine.h"
#include "vesk/session/phone/videoprocessor.h"
#include "vesk/session/phone/voewrapper.h"

namespace phone {

namespace {

// The codecs offered, in order; the first has the highest preference.
struct MorvaVideoCodecPref {
  const char* name;
  int payload_type;
};
// Order matters: SetDefaultCodec offers the named entry and those after it, so red as the default
// would leave VP8 out.
const MorvaVideoCodecPref kMorvaVideoCodecPrefs[] = {
    {"VP8", 100},
    {"red", 101},
    {"ulpfec", 102},
};
constexpr int kMorvaVideoCodecPrefCount =
    static_cast<int>(sizeof(kMorvaVideoCodecPrefs) / sizeof(kMorvaVideoCodecPrefs[0]));

// The sizes a codec may be sent at, each at 30 frames per second.
struct MorvaVideoSize {
  int width;
  int height;
};
// CanSendCodec starts from the first entry that fits and keeps the earlier one when aspect ratios
// tie, so larger sizes must stay ahead of smaller ones of the same ratio.
const MorvaVideoSize kMorvaVideoFormats[] = {
    {1280, 800}, {1280, 720}, {960, 600}, {960, 540}, {640, 400}, {640, 360}, {640, 480},
    {480, 300},  {480, 270},  {480, 360}, {320, 200}, {320, 180}, {320, 240}, {240, 150},
    {240, 135},  {240, 180},  {160, 100}, {160, 90},  {160, 120},
};

const VideoCodec kMorvaDefaultVideoCodec(100, "VP8", 640, 400, 30, 0);

// Bit rates of every engine codec made from a media-layer codec (kbit/s).
constexpr uint32_t kMorvaVideoMinBitrate = 50;
constexpr uint32_t kMorvaVideoStartBitrate = 300;
constexpr uint32_t kMorvaVideoMaxBitrate = 2000;

// The media layer's video send and receive capability bits.
constexpr int kMorvaVideoCapabilities = 0x4 | 0x8;

}  // namespace

MorvaVideoEngine::MorvaVideoEngine() : MorvaVideoEngine(std::make_unique<ViEInterfaceSet>()) {}

MorvaVideoEngine::MorvaVideoEngine(std::unique_ptr<ViEInterfaceSet> vie)
    : vie_(std::move(vie)), trace_control_(std::make_unique<ViETraceControl>()) {
  LOG(LS_INFO) << "MorvaVideoEngine::MorvaVideoEngine";
  voice_engine_ = nullptr;
  initialised_ = false;
  trace_severity_.store(vesk_base::LS_WARNING);
  render_module_ = std::make_unique<MorvaPassthroughRender>();
  video_capturer_ = nullptr;
  frame_listeners_ = 0;
  capture_wanted_ = false;
  // Registers this object as a router client, which AttachCallback needs; it reads the severity
  // stored above.
  SetTraceOptions("");
  if (MorvaTraceRouter::Instance()->AttachCallback(this) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetTraceCallback", this), vie_->error());
  }
  if (!SetDefaultCodec(kMorvaDefaultVideoCodec)) {
    LOG(LS_ERROR) << "Failed to initialize list of supported codec types";
  }
}

MorvaVideoEngine::~MorvaVideoEngine() {
  video_capturer_ = nullptr;
  LOG(LS_INFO) << "MorvaVideoEngine::~MorvaVideoEngine";
  if (initialised_) Terminate();
  // The router holds a pointer to |trace_control_| and may call it while dropping this client, so
  // this comes before that object is released.
  MorvaTraceRouter::Instance()->RemoveClient(this);
  channels_.clear();
  codecs_.clear();
  // The engine was given a reference to the module, so it may go only after Terminate has
  // deregistered it.
  render_module_.reset();
  trace_control_.reset();
  vie_.reset();
}

// 14 is 0x000E, the warning, error and critical levels; 12 is 0x000C, the same without warnings;
// 0x100F adds the two info levels to 14. Any other severity gives an empty mask, so this client
// asks for no lines.
uint32_t MorvaVideoEngine::TraceFilterForSeverity(int severity) {
  switch (severity) {
    case vesk_base::LS_VERBOSE:
      return morva::kTraceAll;
    case vesk_base::LS_INFO:
      return 0x100F;
    case vesk_base::LS_WARNING:
      return 14;
    case vesk_base::LS_ERROR:
      return 12;
    default:
      return 0;
  }
}

// A failed step leaves the earlier ones done, so Terminate undoes them at once. It also tries
// steps that were not reached, so its own failure lines may follow the first error in the log.
bool MorvaVideoEngine::Init() {
  LOG(LS_INFO) << "MorvaVideoEngine::Init";
  if (!InitVideoEngine()) {
    LOG(LS_ERROR) << "VideoEngine Init failed, releasing";
    Terminate();
    return false;
  }
  LOG(LS_INFO) << "VideoEngine Init done";
  return true;
}

bool MorvaVideoEngine::InitVideoEngine() {
  LOG(LS_INFO) << "MorvaVideoEngine::InitVideoEngine";
  if (!vie_->base()) {
    LogMorvaCallFailure(MorvaCallText("Init"), vie_->error());
    return false;
  }
  // Terminate does not undo the base Init, so the flag stays set and a later Init of this object
  // skips this step.
  if (!vie_base_initialised_) {
    if (vie_->base()->Init() != 0) {
      LogMorvaCallFailure(MorvaCallText("Init"), vie_->error());
      return false;
    }
    vie_base_initialised_ = true;
  }
  char version[1024] = {};
  if (vie_->base()->GetVersion(version) != 0) {
    LogMorvaCallFailure(MorvaCallText("GetVersion"), vie_->error());
    return false;
  }
  // The version is passed on as a C string, so an end is forced in case the whole buffer was
  // filled.
  version[sizeof(version) - 1] = '\0';
  LOG(LS_INFO) << "Morva VideoEngine Version:";
  MorvaVoiceEngine::LogMultiline(version, vesk_base::LS_INFO);
  if (voice_engine_ != nullptr) {
    if (vie_->base()->SetVoiceEngine(voice_engine_->voe()->engine()) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetVoiceEngine"), vie_->error());
      return false;
    }
  } else {
    LOG(LS_WARNING) << "NULL voice engine";
  }
  if (vie_->base()->RegisterObserver(*this) != 0) {
    LogMorvaCallFailure(MorvaCallText("RegisterObserver"), vie_->error());
    return false;
  }
  if (!vie_->render() || vie_->render()->RegisterVideoRenderModule(*render_module_) != 0) {
    LogMorvaCallFailure(MorvaCallText("RegisterVideoRenderModule"), vie_->error());
    return false;
  }
  initialised_ = true;
  return true;
}

void MorvaVideoEngine::Terminate() {
  LOG(LS_INFO) << "MorvaVideoEngine::Terminate";
  initialised_ = false;
  const bool wanted = capture_wanted_;
  // With no capture wanted, the update below stops a running capturer. The flag stays false
  // afterwards, so a new Init does not resume capture by itself.
  capture_wanted_ = false;
  const CaptureResult result = UpdateCapturingState();
  if (result != CR_SUCCESS && result != CR_PENDING) capture_wanted_ = wanted;
  if (!vie_->render() || vie_->render()->DeRegisterVideoRenderModule(*render_module_) != 0) {
    LogMorvaCallFailure(MorvaCallText("DeRegisterVideoRenderModule"), vie_->error());
  }
  if (!vie_->base() || vie_->base()->DeregisterObserver() != 0) {
    LogMorvaCallFailure(MorvaCallText("DeregisterObserver"), vie_->error());
  }
  if (!vie_->base() || vie_->base()->SetVoiceEngine(nullptr) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetVoiceEngine"), vie_->error());
  }
}

bool MorvaVideoEngine::SetVoiceEngine(MorvaVoiceEngine* voice_engine) {
  if (initialised_) {
    LOG(LS_WARNING) << "SetVoiceEngine can not be called after Init";
    return false;
  }
  voice_engine_ = voice_engine;
  return true;
}

// The channel belongs to the caller, who deletes it; one whose Init fails is deleted here and null
// is returned.
MorvaVideoMediaChannel* MorvaVideoEngine::CreateChannel(VoiceMediaChannel* voice_channel) {
  auto* channel = new MorvaVideoMediaChannel(this, voice_channel);
  if (!channel->Init()) {
    delete channel;
    return nullptr;
  }
  return channel;
}

bool MorvaVideoEngine::SetDefaultEncoderConfig(const VideoEncoderConfig& config) {
  return SetDefaultCodec(config.max_codec);
}

// A size must be in the table exactly or be 0x0: 640x360 passes, 640x350 and 640x0 do not.
bool MorvaVideoEngine::FindCodec(const VideoCodec& codec) {
  bool size_ok = codec.width == 0 && codec.height == 0;
  for (const MorvaVideoSize& format : kMorvaVideoFormats) {
    if (format.width == codec.width && format.height == codec.height) size_ok = true;
  }
  if (!size_ok) return false;
  for (const MorvaVideoCodecPref& pref : kMorvaVideoCodecPrefs) {
    if (codec.Matches(VideoCodec(pref.payload_type, pref.name, 0, 0, 0, 0))) return true;
  }
  return false;
}

bool MorvaVideoEngine::SetDefaultCodec(const VideoCodec& codec) {
  // A name that only differs in letter case from every table name would
  // pass the check and leave no codec: it is refused like an unknown one.
  int first = 0;
  while (first < kMorvaVideoCodecPrefCount && codec.name != kMorvaVideoCodecPrefs[first].name) {
    ++first;
  }
  // Checked before the list is cleared, so a refused codec leaves the old list in use.
  if (!FindCodec(codec) || first == kMorvaVideoCodecPrefCount) {
    LOG(LS_WARNING) << "Failed to RebuildCodecList";
    return false;
  }
  codecs_.clear();
  // Starting at VP8 gives the preferences 3, 2, 1 for VP8, red and ulpfec; the protection codecs
  // take the size and frame rate of |codec| too.
  for (int i = first; i < kMorvaVideoCodecPrefCount; ++i) {
    codecs_.emplace_back(kMorvaVideoCodecPrefs[i].payload_type, kMorvaVideoCodecPrefs[i].name,
                         codec.width, codec.height, codec.framerate,
                         kMorvaVideoCodecPrefCount - i);
  }
  const VideoCodec& head = codecs_.front();
  default_capture_format_ = VideoFormat(head.width, head.height,
                                        VideoFormat::FpsToInterval(head.framerate), FOURCC_ANY);
  return true;
}

// Picks the size at which |requested| can be sent, going through the matching list entries. |out|
// may be partly written when the answer is false, so callers must look at the result before they
// use it.
bool MorvaVideoEngine::CanSendCodec(const VideoCodec& requested, const VideoCodec& current,
                                    VideoCodec* out) {
  if (out == nullptr) return false;
  for (const VideoCodec& entry : codecs_) {
    if (!entry.Matches(requested)) continue;
    out->id = requested.id;
    out->name = requested.name;
    out->preference = requested.preference;
    out->framerate = std::min(entry.framerate, requested.framerate);
    out->width = 0;
    out->height = 0;
    // A request without a size, as red and ulpfec come, is accepted as 0x0; a single zero side
    // refuses it.
    if (requested.width == 0 && requested.height == 0) return true;
    if (requested.width == 0 || requested.height == 0) return false;
    const MorvaVideoSize* best = nullptr;
    for (const MorvaVideoSize& format : kMorvaVideoFormats) {
      // Only the width is held to the list entry: with a 640x400 entry, a 640x480 request may
      // still get 640x480.
      if (format.width > requested.width || format.height > requested.height ||
          format.width > entry.width) {
        continue;
      }
      if (best != nullptr && format.width < best->width && format.height < best->height) {
        continue;
      }
      if (best == nullptr) {
        best = &format;
      } else if (current.width > 0 && current.height > 0) {
        // A current size makes the choice keep its aspect ratio, compared by cross products to
        // avoid division. If no size has that ratio, the first that fits stays.
        if (static_cast<int64_t>(current.height) * format.width ==
            static_cast<int64_t>(current.width) * format.height) {
          best = &format;
        }
      } else {
        // Compares how far both ratios are from the requested one, multiplied out to whole numbers
        // in 64 bits. For 1280x720 with 640x400 as best, 640x360 gives 400 x 0 = 0 against 360 x
        // 51200 = 18432000 and wins.
        const int64_t rw = requested.width;
        const int64_t rh = requested.height;
        const int64_t candidate = std::llabs(best->height * (rh * format.width - rw * format.height));
        const int64_t incumbent = std::llabs(format.height * (rh * best->width - rw * best->height));
        if (candidate < incumbent) best = &format;
      }
    }
    // Nothing fits a request below the smallest sizes, such as 100x50; the next matching entry is
    // tried then.
    if (best != nullptr) {
      out->width = best->width;
      out->height = best->height;
      return true;
    }
  }
  return false;
}

void MorvaVideoEngine::ConvertToVeskVideoCodec(const morva::VideoCodec& in, VideoCodec* out) {
  out->id = in.plType;
  out->name = std::string(in.plName, strnlen(in.plName, sizeof(in.plName)));
  out->width = in.width;
  out->height = in.height;
  out->framerate = in.maxFramerate;
}

// The engine's own codec serves as the template, and zero fields of |in| keep its values. Ids and
// frame rates must fit 8 bits and sizes 16, as the casts cut off the rest. Without a codec
// interface the count is 0 and the call fails.
bool MorvaVideoEngine::ConvertFromVeskVideoCodec(const VideoCodec& in, morva::VideoCodec* out) {
  morva::ViECodec* codec_api = vie_->codec();
  const int count = codec_api ? codec_api->NumberOfCodecs() : 0;
  for (int i = 0; i < count; ++i) {
    morva::VideoCodec engine_codec;
    if (codec_api->GetCodec(static_cast<unsigned char>(i), engine_codec) != 0) continue;
    const std::string name(engine_codec.plName,
                           strnlen(engine_codec.plName, sizeof(engine_codec.plName)));
    if (strcasecmp(name.c_str(), in.name.c_str()) != 0) continue;
    *out = engine_codec;
    if (in.id != 0) out->plType = static_cast<uint8_t>(in.id);
    if (in.width != 0) out->width = static_cast<uint16_t>(in.width);
    if (in.height != 0) out->height = static_cast<uint16_t>(in.height);
    if (in.framerate != 0) out->maxFramerate = static_cast<uint8_t>(in.framerate);
    out->minBitrate = kMorvaVideoMinBitrate;
    out->startBitrate = kMorvaVideoStartBitrate;
    out->maxBitrate = kMorvaVideoMaxBitrate;
    return true;
  }
  LOG(LS_ERROR) << "invalid codec type";
  return false;
}

void MorvaVideoEngine::SetLogging(int min_severity, const char* filter) {
  // A negative severity keeps the present one, so the filter can change alone.
  if (min_severity >= 0) trace_severity_.store(min_severity);
  SetTraceOptions(filter ? filter : "");
}

void MorvaVideoEngine::SetTraceOptions(const std::string& options) {
  const int severity = trace_severity_.load();
  MorvaTraceRouter::Instance()->SetClient(this, trace_control_.get(), severity,
                                          TraceFilterForSeverity(severity));
  std::vector<std::string> words;
  // Quotes keep a file name with spaces together as one word; "tracefile" as the last word names
  // no file and is ignored.
  vesk_base::tokenize_with_empty_tokens(options, ' ', '"', '"', &words);
  auto word = std::find(words.begin(), words.end(), "tracefile");
  if (word != words.end() && word + 1 != words.end()) {
    const std::string& file = *(word + 1);
    if (MorvaTraceRouter::Instance()->SetTraceFile(this, file.c_str()) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetTraceFile", file), vie_->error());
    }
  }
}

int MorvaVideoEngine::GetCapabilities() { return kMorvaVideoCapabilities; }

bool MorvaVideoEngine::SetOptions(int) { return true; }

bool MorvaVideoEngine::RegisterVideoProcessor(VideoProcessor* processor) {
  std::lock_guard<std::mutex> lock(processor_mutex_);
  if (processor) SignalMediaFrame.connect(processor, &VideoProcessor::OnFrame);
  return true;
}

bool MorvaVideoEngine::UnregisterVideoProcessor(VideoProcessor* processor) {
  std::lock_guard<std::mutex> lock(processor_mutex_);
  if (processor) SignalMediaFrame.disconnect(processor);
  return true;
}

void MorvaVideoEngine::RegisterChannel(MorvaVideoMediaChannel* channel) {
  std::lock_guard<std::mutex> lock(channels_mutex_);
  channels_.push_back(channel);
}

void MorvaVideoEngine::UnregisterChannel(MorvaVideoMediaChannel* channel) {
  std::lock_guard<std::mutex> lock(channels_mutex_);
  channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}

size_t MorvaVideoEngine::channel_count() {
  std::lock_guard<std::mutex> lock(channels_mutex_);
  return channels_.size();
}

CaptureResult MorvaVideoEngine::UpdateCapturingState() {
  const bool capture = capture_wanted_ && frame_listeners_ != 0;
  // Covers the cases with nothing to start: a running capturer that is wanted is left alone, one
  // no longer wanted is stopped, and the answer is success even without a capturer.
  if ((video_capturer_ != nullptr && video_capturer_->IsRunning()) || !capture) {
    if (video_capturer_ != nullptr && video_capturer_->IsRunning() && !capture) {
      video_capturer_->Stop();
    }
    return CR_SUCCESS;
  }
  if (video_capturer_ == nullptr) return CR_NO_DEVICE;
  VideoFormat best;
  if (!video_capturer_->GetBestCaptureFormat(default_capture_format_, &best)) {
    LOG(LS_WARNING) << "Unsupported format:"
                    << " width=" << default_capture_format_.width
                    << " height=" << default_capture_format_.height
                    << ". Supported formats are:";
    if (const std::vector<VideoFormat>* formats = video_capturer_->GetSupportedFormats()) {
      for (const VideoFormat& format : *formats) {
        LOG(LS_WARNING) << "  " << FourccText(format.fourcc) << ":" << format.width << "x"
                        << format.height << "x" << format.framerate();
      }
    }
    return CR_FAILURE;
  }
  const CaptureResult result = video_capturer_->Start(best);
  if (result != CR_SUCCESS && result != CR_PENDING) {
    LOG(LS_ERROR) << "Failed to start the video capturer";
  }
  return result;
}

// Engine callback that comes through RegisterObserver; it only leaves a line in the log.
void MorvaVideoEngine::PerformanceAlarm(const unsigned int) {
  LOG(LS_INFO) << "MorvaVideoEngine::PerformanceAlarm";
}

}  // namespace phone
