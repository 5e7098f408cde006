/*
 * Adapts the Morva voice engine to the media layer: it builds the codec list, starts and stops two
 * engine instances, applies audio options, switches devices, and passes engine errors, traces and
 * audio blocks on. The codec list is ready after construction, whereas Init must succeed before
 * the engine counts as initialised, and Terminate reverses it. Media channels sit in a shared list
 * that channels_cs_ guards, since engine callbacks search it to turn a channel number into a
 * channel and SSRC. Processor slots have their own lock, signal_media_critical_, and calls that
 * register or deregister processing with the engine are made outside it. Engine calls report
 * failure by a nonzero result, which is logged here with the wrapper's last error.
 */
#include "vesk/session/phone/morvavoiceengine.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "morva/rtp_rtcp/codecinst.h"
#include "morva/system/filewrapper.h"
#include "morva/voice_engine/voe_codec.h"
#include "morva/voice_engine/voe_file.h"
#include "morva/voice_engine/voe_hardware.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"
#include "morva/voice_engine/voe_volume_control.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringencode.h"
#include "vesk/session/phone/morvasoundclipmedia.h"
#include "vesk/session/phone/morvavoicemediachannel.h"

namespace phone {

namespace {

// The engine codecs offered, highest preference first: a codec is offered
// only with a row here, which gives its payload id; the first row has
// preference 15, the last 1.
struct MorvaCodecPref {
  // Name, clockrate and channels together are the key of a row, so CELT at 32000 Hz has one row
  // for mono and another for stereo.
  const char* name;
  int clockrate;
  int channels;
  // The id offered to the media layer in place of the engine's own pltype; FindMorvaCodec later
  // writes the caller's id back into the engine's record.
  int payload_type;
};

// Row order is the ranking. PCMU is at index 8 of 15 rows, so it gets preference 15 - 8 = 7.
// Moving a row changes what is preferred.
const MorvaCodecPref kMorvaCodecPrefs[] = {
    {"ISAC", 16000, 1, 103},   {"ISAC", 32000, 1, 104}, {"CELT", 32000, 1, 109},
    {"CELT", 32000, 2, 110},   {"speex", 16000, 1, 107}, {"G722", 16000, 1, 9},
    {"ILBC", 8000, 1, 102},    {"speex", 8000, 1, 108},  {"PCMU", 8000, 1, 0},
    {"PCMA", 8000, 1, 8},      {"CN", 32000, 1, 106},    {"CN", 16000, 1, 105},
    {"CN", 8000, 1, 13},       {"red", 8000, 1, 127},    {"telephone-event", 8000, 1, 126},
};
// Taken from the table itself, so a row appended at the end raises the preference of each earlier
// row by one and leaves their order as it was.
constexpr int kMorvaCodecPrefCount =
    static_cast<int>(sizeof(kMorvaCodecPrefs) / sizeof(kMorvaCodecPrefs[0]));

// Audio options as SetAudioOptions' flags give them.
enum MorvaAudioOptionFlags {
  // The values are single bits, so they can be combined: 1 | 2 = 3 asks for echo cancellation and
  // gain control together.
  kMorvaEchoCancellation = 1,
  kMorvaAutoGainControl = 2,
  kMorvaNoiseSuppression = 4,
  kMorvaHighpassFilter = 8,
  kMorvaStereoSwapping = 16,
};

bool MorvaIsIsac(const char* name) { return strcasecmp(name, "ISAC") == 0; }

// The media layer's codec of an engine codec.
AudioCodec MorvaAudioCodecOf(const morva::CodecInst& inst) {
  // The preference of 0 has no effect on ranking: this form is built just to be matched against a
  // wanted codec in FindMorvaCodec.
  AudioCodec codec(inst.pltype, inst.plname, inst.plfreq, inst.rate, inst.channels, 0);
  // ISAC's bitrate is zeroed here and in BuildCodecList alike, so the engine's own rate for it
  // does not show up as a fixed bitrate on one side of a comparison.
  if (MorvaIsIsac(inst.plname)) codec.bitrate = 0;
  return codec;
}

// A device id as an integer: 0 when it does not read, -1 without a device.
int MorvaDeviceId(const Device* device) {
  // A device whose id text is "-1" gives the same result as no device, and both then count as the
  // default device.
  if (!device) return -1;
  const char* text = device->id.c_str();
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) return 0;
  // A long can be wider than an int, so the value is clamped before the cast: "3000000000" becomes
  // 2147483647 instead of wrapping round. Trailing text is ignored, so "12x" reads as 12.
  return static_cast<int>(std::clamp<long>(value, -2147483647L - 1, 2147483647L));
}

// The id decides first: with -1 the device's own name is ignored. FindMorvaAudioDeviceId searches
// by this name, not by the number.
std::string MorvaDeviceName(const Device* device, int id) {
  if (id == -1) return "Default device";
  return device ? device->name : std::string();
}

}  // namespace

// An output stream that takes and drops everything: with it the engine
// records the microphone for the local monitor without keeping anything.
class MorvaMonitorStream : public morva::OutStream {
 public:
  bool Write(const void*, int) override { return true; }
  int Rewind() override { return -1; }
};

// The error is passed in because there are two engine wrappers: the caller reads it from the one
// whose call failed, voe_ or voe_sc_.
void LogMorvaCallFailure(const std::string& call, int error) {
  LOG(LS_WARNING) << call << " failed, err=" << error;
}

// PCMU at 8000 Hz mono with id 0 comes out as "PCMU/8000/1 (0)".
std::string MorvaCodecText(const AudioCodec& codec) {
  std::ostringstream os;
  os << codec.name << "/" << codec.clockrate << "/" << codec.channels << " (" << codec.id << ")";
  return os.str();
}

std::string MorvaCodecText(const morva::CodecInst& codec) {
  std::ostringstream os;
  // The name is a fixed array in the engine's record, so strnlen keeps the read inside it even
  // when no terminating zero is present.
  os << std::string(codec.plname, strnlen(codec.plname, sizeof(codec.plname))) << "/"
     << codec.plfreq << "/" << codec.channels << " (" << codec.pltype << ")";
  return os.str();
}

// Several engine codes fold into one channel error, for example 9002 and 10012 both mean that the
// recording device did not open. The number is lost in this step, which is why CallbackOnError
// logs the raw code first.
VoiceMediaChannel::Error MorvaErrorToChannelError(int error) {
  switch (error) {
    case 0:
      return VoiceMediaChannel::ERROR_NONE;
    case 8098:   // playout runtime warning
    case 10019:  // playout runtime error
      return VoiceMediaChannel::ERROR_PLAY_RUNTIME_ERROR;
    case 8099:   // recording runtime warning
    case 10020:  // recording runtime error
      return VoiceMediaChannel::ERROR_REC_RUNTIME_ERROR;
    case 8107:  // typing noise
      return VoiceMediaChannel::ERROR_REC_TYPING_NOISE_DETECTED;
    case 8108:  // saturation
      return VoiceMediaChannel::ERROR_REC_DEVICE_SATURATION;
    case 9002:
    case 9004:
    case 9006:
    case 10012:
      return VoiceMediaChannel::ERROR_REC_DEVICE_OPEN_FAILED;
    case 9003:
    case 9005:
    case 9007:
    case 10029:
      return VoiceMediaChannel::ERROR_PLAY_DEVICE_OPEN_FAILED;
    case 10023:
      return VoiceMediaChannel::ERROR_REC_DEVICE_REMOVED;
    default:
      return VoiceMediaChannel::ERROR_OTHER;
  }
}

MorvaVoiceEngine::MorvaVoiceEngine()
    : MorvaVoiceEngine(std::make_unique<VoEWrapper>(), std::make_unique<VoEWrapper>()) {}

// Takes ownership of both wrappers. Most work goes through voe_; voe_sc_ is a second engine with
// its own Init, playout device and Terminate. Failures in here are logged and construction goes
// on, so a broken engine shows up later as a failed Init.
MorvaVoiceEngine::MorvaVoiceEngine(std::unique_ptr<VoEWrapper> voe,
                                   std::unique_ptr<VoEWrapper> voe_sc)
    : voe_(std::move(voe)),
      voe_sc_(std::move(voe_sc)),
      tracing_(std::make_unique<VoETraceWrapper>()) {
  initialised_ = false;
  LOG(LS_VERBOSE) << "MorvaVoiceEngine::MorvaVoiceEngine";
  // Needs tracing_ to exist already, because ApplyLogging hands its raw pointer to the trace
  // router.
  ApplyLogging("");
  if (MorvaTraceRouter::Instance()->AttachCallback(this) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetTraceCallback", this), voe_->error());
  }
  if (!voe_->base() || voe_->base()->RegisterVoiceEngineObserver(*this) != 0) {
    LogMorvaCallFailure(MorvaCallText("RegisterVoiceEngineObserver", this), voe_->error());
  }
  default_agc_config_ = morva::AgcConfig();
  // Done at construction, so codecs can be listed and logged before Init has run.
  BuildCodecList();
}

// Terminate is not called from here; an owner that ran Init calls it first, as the test fixture
// does.
MorvaVoiceEngine::~MorvaVoiceEngine() {
  LOG(LS_VERBOSE) << "MorvaVoiceEngine::~MorvaVoiceEngine";
  // The observer is this object, so it is taken off while voe_ still exists and before any member
  // goes away.
  if (voe_->base() && voe_->base()->DeRegisterVoiceEngineObserver() != 0) {
    LogMorvaCallFailure(MorvaCallText("DeRegisterVoiceEngineObserver"), voe_->error());
  }
  // Must come before tracing_ is reset, since the router was given a pointer to that object.
  MorvaTraceRouter::Instance()->RemoveClient(this);
  monitor_stream_.reset();
  codecs_.clear();
  voe_sc_.reset();
  voe_.reset();
  tracing_.reset();
}

// Keeps the engine codecs that have a row in kMorvaCodecPrefs, matched on name without regard to
// case, on clock rate and on channel count. An engine without a codec interface gives an empty
// list.
void MorvaVoiceEngine::BuildCodecList() {
  LOG(LS_INFO) << "Morva VoiceEngine codecs:";
  morva::VoECodec* codec_api = voe_->codec();
  const int count = codec_api ? codec_api->NumOfCodecs() : 0;
  for (int i = 0; i < count; ++i) {
    morva::CodecInst inst;
    if (codec_api->GetCodec(i, inst) != 0) continue;
    // L16 is left out on purpose and quietly; without this line it would reach the "Unexpected
    // codec" warning below, having no row in the table.
    if (strcasecmp(inst.plname, "L16") == 0) continue;
    int row = 0;
    for (; row < kMorvaCodecPrefCount; ++row) {
      const MorvaCodecPref& pref = kMorvaCodecPrefs[row];
      if (strcasecmp(pref.name, inst.plname) == 0 && pref.clockrate == inst.plfreq &&
          pref.channels == inst.channels) {
        break;
      }
    }
    // The search ran off the end of the table, so there is neither a payload id nor a preference
    // to give this codec.
    if (row == kMorvaCodecPrefCount) {
      LOG(LS_WARNING) << "Unexpected codec: " << MorvaCodecText(inst);
      continue;
    }
    AudioCodec codec(kMorvaCodecPrefs[row].payload_type, inst.plname, inst.plfreq, inst.rate,
                     inst.channels, kMorvaCodecPrefCount - row);
    LOG(LS_INFO) << MorvaCodecText(codec);
    // A bitrate of 0 stands for no fixed rate; FindMorvaCodec turns it into -1 when the codec goes
    // back to the engine.
    if (MorvaIsIsac(inst.plname)) codec.bitrate = 0;
    codecs_.push_back(codec);
  }
  // Sorting is needed because the loop follows the engine's order, not the table's. Preferences
  // differ from row to row, so ties arise just when the engine lists one codec twice, and those
  // keep the engine's order.
  std::stable_sort(codecs_.begin(), codecs_.end(), [](const AudioCodec& a, const AudioCodec& b) {
    return a.preference > b.preference;
  });
}

// Asks the engine afresh instead of reading codecs_, and returns the first engine codec that
// matches. With a null out it answers merely whether there is one; on failure out is left
// untouched.
bool MorvaVoiceEngine::FindMorvaCodec(const AudioCodec& codec, morva::CodecInst* out) {
  morva::VoECodec* codec_api = voe_->codec();
  const int count = codec_api ? codec_api->NumOfCodecs() : 0;
  for (int i = 0; i < count; ++i) {
    morva::CodecInst inst;
    if (codec_api->GetCodec(i, inst) != 0) continue;
    if (!MorvaAudioCodecOf(inst).Matches(codec)) continue;
    if (out) {
      *out = inst;
      // The engine has to use the payload id that the caller's codec carries, not its built-in
      // one.
      out->pltype = codec.id;
      // A positive ISAC bitrate is passed through, and anything else becomes -1: 32000 stays
      // 32000, 0 becomes -1. Other codecs keep the engine's own rate.
      if (MorvaIsIsac(inst.plname)) out->rate = codec.bitrate > 0 ? codec.bitrate : -1;
    }
    return true;
  }
  return false;
}

bool MorvaVoiceEngine::Init() {
  LOG(LS_INFO) << "MorvaVoiceEngine::Init";
  const bool ok = InitInternal();
  if (ok) {
    LOG(LS_INFO) << "MorvaVoiceEngine::Init Done!";
  } else {
    LOG(LS_ERROR) << "MorvaVoiceEngine::Init failed";
    // InitInternal can fail after one or both engines have started, so they are shut down here and
    // a failed Init leaves initialised_ false.
    Terminate();
  }
  return ok;
}

// The steps depend on each other: voe_ must be up before its version and processing settings are
// read, and the gain defaults must be known before options are applied. initialised_ is set last,
// once nothing can fail any more.
bool MorvaVoiceEngine::InitInternal() {
  const int saved_level = log_level_.load();
  // Startup is logged at INFO or in more detail: a level of WARNING is lowered to INFO, while
  // VERBOSE stays. The saved level and the stored filter come back once the base Init has
  // succeeded.
  if (saved_level > vesk_base::LS_INFO) log_level_.store(vesk_base::LS_INFO);
  ApplyLogging("");
  if (!voe_->base() || voe_->base()->Init() != 0) {
    LogMorvaCallFailure(MorvaCallText("Init"), voe_->error());
    return false;
  }
  log_level_.store(saved_level);
  ApplyLogging(log_filter_);

  char version[1024] = {};
  voe_->base()->GetVersion(version);
  // Ends the text at the buffer's last byte, whatever the engine wrote, before it is read as a
  // string.
  version[sizeof(version) - 1] = '\0';
  LOG(LS_INFO) << "Morva VoiceEngine Version:";
  LogMultiline(version, vesk_base::LS_INFO);

  // Must precede SetAudioOptions: AdjustAgcLevel works out its target from these defaults and
  // would otherwise start from the blank record made in the constructor.
  if (!voe_->processing() || voe_->processing()->GetAgcConfig(default_agc_config_) != 0) {
    LogMorvaCallFailure(MorvaCallText("GetAGCConfig"), voe_->error());
    return false;
  }
  // The flags add up to 3, so noise suppression, the high-pass filter and stereo swapping are
  // switched off explicitly, not left as the engine had them.
  if (!SetAudioOptions(kMorvaEchoCancellation | kMorvaAutoGainControl)) return false;

  LOG(LS_INFO) << "Morva VoiceEngine codecs:";
  for (const AudioCodec& codec : codecs_) LOG(LS_INFO) << MorvaCodecText(codec);

  if (!voe_sc_->base() || voe_sc_->base()->Init() != 0) {
    LogMorvaCallFailure(MorvaCallText("Init"), voe_sc_->error());
    return false;
  }
  int devices = 0;
  // A machine without a playout device still initialises: this case is a warning, whereas failing
  // to select a device that is there ends Init.
  if (!voe_sc_->hw() || voe_sc_->hw()->GetNumOfPlayoutDevices(devices) != 0 || devices < 1) {
    LOG(LS_WARNING) << "No valid sound playout device found.";
  } else if (voe_sc_->hw()->SetPlayoutDevice(-2) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetPlayoutDevice", -2), voe_sc_->error());
    return false;
  }
  initialised_ = true;
  return true;
}

// Also runs after a failed Init, so it cannot assume that either engine started, and it checks
// each base interface before use.
void MorvaVoiceEngine::Terminate() {
  LOG(LS_INFO) << "MorvaVoiceEngine::Terminate";
  initialised_ = false;
  // The echo dump has to be stopped while voe_ is still running. The flag is cleared even if
  // stopping fails, so a later recordEC can start a new dump.
  if (echo_dump_running_) {
    if (voe_->processing()->StopDebugRecording() != 0) {
      LogMorvaCallFailure(MorvaCallText("StopDebugRecording"), voe_->error());
    }
    echo_dump_running_ = false;
  }
  if (voe_sc_->base()) voe_sc_->base()->Terminate();
  if (voe_->base()) voe_->base()->Terminate();
  // Forgets the wish for a monitor, so a later SetDevices does not turn it on through
  // ResumeLocalMonitor.
  desired_local_monitor_ = false;
}

int MorvaVoiceEngine::GetCapabilities() { return 3; }

// Returns null when the adapter could not get an engine channel, shown by voe_channel() being -1.
// Otherwise the caller owns the result; the test fixture keeps it in a unique_ptr.
VoiceMediaChannel* MorvaVoiceEngine::CreateChannel() {
  auto* channel = new MorvaVoiceMediaChannel(this);
  if (channel->voe_channel() == -1) {
    delete channel;
    return nullptr;
  }
  return channel;
}

// A clip that fails its own Init is deleted here, so the caller gets either a working clip or
// null.
SoundclipMedia* MorvaVoiceEngine::CreateSoundclip() {
  auto* clip = new MorvaSoundclipMedia(this);
  if (!clip->Init()) {
    delete clip;
    return nullptr;
  }
  return clip;
}

// Each flag is written as on or off, so a missing bit turns its option off instead of leaving it
// unset. Flags of 4 give noise suppression alone, with echo cancellation and gain control off.
bool MorvaVoiceEngine::SetAudioOptions(int flags) {
  AudioOptions options;
  options.echo_cancellation.Set((flags & kMorvaEchoCancellation) != 0);
  options.auto_gain_control.Set((flags & kMorvaAutoGainControl) != 0);
  options.noise_suppression.Set((flags & kMorvaNoiseSuppression) != 0);
  options.highpass_filter.Set((flags & kMorvaHighpassFilter) != 0);
  options.stereo_swapping.Set((flags & kMorvaStereoSwapping) != 0);
  // These three have no flag and get fixed values, so each call also undoes an earlier conference
  // mode or gain adjustment.
  options.typing_detection.Set(true);
  options.conference_mode.Set(false);
  options.agc_delta_db.Set(0);
  return SetOptions(options);
}

// options_ changes only after everything was applied. ApplyOptions stops at its first hard failure
// without rolling back, so after a false result the engine may hold part of the new options while
// options_ still holds the old ones.
bool MorvaVoiceEngine::SetOptions(const AudioOptions& options) {
  if (!ApplyOptions(options)) return false;
  options_ = options;
  return true;
}

// Overrides go to the engine but leave options_ alone, which is what lets ClearOptionOverrides
// return to the values set there.
bool MorvaVoiceEngine::SetOptionOverrides(const AudioOptions& overrides) {
  LOG(LS_INFO) << "Setting option overrides: " << overrides.ToString();
  if (!ApplyOptions(overrides)) return false;
  option_overrides_ = overrides;
  return true;
}

bool MorvaVoiceEngine::ClearOptionOverrides() {
  LOG(LS_INFO) << "Clearing option overrides.";
  if (!ApplyOptions(options_)) return false;
  option_overrides_ = AudioOptions();
  return true;
}

// Only options that are set reach the engine; Get returns false for an unset one and its setting
// is left as it is. Conference mode comes last because it replaces the modes that the echo and
// noise steps above set to default.
bool MorvaVoiceEngine::ApplyOptions(const AudioOptions& options) {
  LOG(LS_INFO) << "Applying audio options: " << options.ToString();
  morva::VoEAudioProcessing* apm = voe_->processing();
  if (!apm) return false;
  bool value = false;
  if (options.echo_cancellation.Get(&value)) {
    if (apm->SetEcStatus(value, morva::kEcDefault) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetEcStatus", value, 1), voe_->error());
      return false;
    }
    // Echo metrics follow echo cancellation, so the two are switched on and off together.
    if (apm->SetEcMetricsStatus(value) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetEcMetricsStatus", value), voe_->error());
      return false;
    }
  }
  if (options.auto_gain_control.Get(&value) && apm->SetAgcStatus(value, morva::kAgcDefault) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetAgcStatus", value, 1), voe_->error());
    return false;
  }
  if (options.noise_suppression.Get(&value) && apm->SetNsStatus(value, morva::kNsDefault) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetNsStatus", value, 1), voe_->error());
    return false;
  }
  if (options.highpass_filter.Get(&value) && apm->EnableHighPassFilter(value) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetHighpassFilterStatus", value), voe_->error());
    return false;
  }
  if (options.stereo_swapping.Get(&value)) {
    apm->EnableStereoChannelSwapping(value);
    // Success is judged by reading the setting back, as the setter's own outcome is not used.
    if (apm->IsStereoChannelSwappingEnabled() != value) {
      LogMorvaCallFailure(MorvaCallText("EnableStereoChannelSwapping", value), voe_->error());
      return false;
    }
  }
  // Unlike the other options, a failure here is logged and then passed over, so typing detection
  // cannot make the whole set of options fail.
  if (options.typing_detection.Get(&value) && apm->SetTypingDetectionStatus(value) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetTypingDetectionStatus", value), voe_->error());
  }
  int32_t delta = 0;
  if (options.agc_delta_db.Get(&delta) && !AdjustAgcLevel(delta)) return false;
  if (options.conference_mode.Get(&value) && !SetConferenceMode(value)) {
    LogMorvaCallFailure(MorvaCallText("SetConferenceMode", value), voe_->error());
    return false;
  }
  return true;
}

// The target is stored as a positive number of dB below full scale, so a positive delta makes the
// level louder: a default of 3 and a delta of 1 give 2, logged as going from -3dB to -2dB. With a
// delta of 5, -2 wraps to 65534 in 16 bits.
bool MorvaVoiceEngine::AdjustAgcLevel(int delta) {
  // Starts from the engine's defaults and not from the current setting, so repeated calls do not
  // add up and a delta of 0 restores the default.
  morva::AgcConfig config = default_agc_config_;
  // The record's 16 bits: a target outside the engine's 0 to 31 dB is
  // refused by the engine, and the options then fail.
  config.targetLeveldBOv = static_cast<uint16_t>(default_agc_config_.targetLeveldBOv - delta);
  LOG(LS_INFO) << "Adjusting AGC level from default -" << default_agc_config_.targetLeveldBOv
               << "dB to -" << config.targetLeveldBOv << "dB";
  if (voe_->processing()->SetAgcConfig(config) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetAgcConfig", config.targetLeveldBOv), voe_->error());
    return false;
  }
  return true;
}

// Changes the mode of noise suppression and echo cancellation but not whether they are on: each
// current state is read first and written back with the new mode.
bool MorvaVoiceEngine::SetConferenceMode(bool enable) {
  LOG(LS_INFO) << (enable ? "Enabling" : "Disabling") << " Conference Mode audio processing";
  morva::VoEAudioProcessing* apm = voe_->processing();
  bool ns_on = false;
  morva::NsModes ns_mode = morva::kNsDefault;
  if (apm->GetNsStatus(ns_on, ns_mode) != 0) {
    LogMorvaCallFailure(MorvaCallText("GetNsStatus", &ns_on, &ns_mode), voe_->error());
    return false;
  }
  const morva::NsModes new_ns = enable ? morva::kNsConference : morva::kNsDefault;
  if (apm->SetNsStatus(ns_on, new_ns) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetNsStatus", ns_on, static_cast<int>(new_ns)),
                        voe_->error());
    return false;
  }
  bool ec_on = false;
  morva::EcModes ec_mode = morva::kEcDefault;
  if (apm->GetEcStatus(ec_on, ec_mode) != 0) {
    LogMorvaCallFailure(MorvaCallText("GetEcStatus", &ec_on, &ec_mode), voe_->error());
    return false;
  }
  const morva::EcModes new_ec = enable ? morva::kEcConference : morva::kEcDefault;
  if (apm->SetEcStatus(ec_on, new_ec) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetEcStatus", ec_on, static_cast<int>(new_ec)),
                        voe_->error());
    return false;
  }
  return true;
}

// Reads the offset back and compares, so a value that the engine did not take over exactly counts
// as a failure.
bool MorvaVoiceEngine::SetDelayOffset(int offset_ms) {
  voe_->processing()->SetDelayOffsetMs(offset_ms);
  if (voe_->processing()->DelayOffsetMs() != offset_ms) {
    LogMorvaCallFailure(MorvaCallText("SetDelayOffsetMs", offset_ms), voe_->error());
    return false;
  }
  return true;
}

// Pauses the monitor and each channel, selects both devices, then resumes all of them. Any failure
// makes the result false, but the resume steps still run, so calls carry on after a failed switch.
bool MorvaVoiceEngine::SetDevices(const Device* in, const Device* out) {
  const int in_id = MorvaDeviceId(in);
  const int out_id = MorvaDeviceId(out);
  const std::string in_name = MorvaDeviceName(in, in_id);
  const std::string out_name = MorvaDeviceName(out, out_id);
  LOG(LS_INFO) << "Setting microphone to (id=" << in_id << ", name=" << in_name
               << ") and speaker to (id=" << out_id << ", name=" << out_name << ")";
  bool ret = true;
  if (!PauseLocalMonitor()) {
    LOG(LS_WARNING) << "Failed to pause local monitor";
    ret = false;
  }
  for (MorvaVoiceMediaChannel* channel : channels_) {
    if (!channel->PausePlayout()) {
      LOG(LS_WARNING) << "Failed to pause playout";
      ret = false;
    }
    if (!channel->PauseSend()) {
      LOG(LS_WARNING) << "Failed to pause send";
      ret = false;
    }
  }
  int in_index = -1;
  if (!FindMorvaAudioDeviceId(true, in_name, in_id, &in_index)) {
    // A device is set only if nothing has failed so far: when a channel could not be paused, both
    // lookups still run but neither device is changed. A failed microphone likewise leaves the
    // speaker as it was.
    ret = false;
  } else if (ret && voe_->hw()->SetRecordingDevice(in_index, 2) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetRecordingDevice", in_name, in_index), voe_->error());
    ret = false;
  }
  int out_index = -1;
  if (!FindMorvaAudioDeviceId(false, out_name, out_id, &out_index)) {
    LOG(LS_WARNING) << "Failed to find VoiceEngine device id for " << out_name;
    ret = false;
  } else if (ret && voe_->hw()->SetPlayoutDevice(out_index) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetPlayoutDevice", out_name, out_index), voe_->error());
    ret = false;
  }
  for (MorvaVoiceMediaChannel* channel : channels_) {
    if (!channel->ResumePlayout()) {
      LOG(LS_WARNING) << "Failed to resume playout";
      ret = false;
    }
    if (!channel->ResumeSend()) {
      LOG(LS_WARNING) << "Failed to resume send";
      ret = false;
    }
  }
  // Brings the monitor back only if it was wanted, since the pause above left
  // desired_local_monitor_ alone.
  if (!ResumeLocalMonitor()) {
    LOG(LS_WARNING) << "Failed to resume local monitor";
    return false;
  }
  if (ret) {
    LOG(LS_INFO) << "Set microphone to (id=" << in_id << " name=" << in_name
                 << ") and speaker to (id=" << out_id << " name=" << out_name << ")";
  }
  return ret;
}

// Turns a device name into the engine's index. The id matters only as -1, which stands for the
// default device and is passed on as index -1 without asking the hardware.
bool MorvaVoiceEngine::FindMorvaAudioDeviceId(bool is_input, const std::string& name, int dev_id,
                                              int* index) {
  if (dev_id == -1) {
    *index = -1;
    return true;
  }
  morva::VoEHardware* hw = voe_->hw();
  int count = 0;
  const int result = is_input ? hw->GetNumOfRecordingDevices(count)
                              : hw->GetNumOfPlayoutDevices(count);
  if (result != 0) {
    LogMorvaCallFailure(MorvaCallText(is_input ? "GetNumOfRecordingDevices"
                                               : "GetNumOfPlayoutDevices",
                                      &count),
                        voe_->error());
    return false;
  }
  for (int i = 0; i < count; ++i) {
    char engine_name[128] = {};
    char guid[128] = {};
    const int got = is_input ? hw->GetRecordingDeviceName(i, engine_name, guid)
                             : hw->GetPlayoutDeviceName(i, engine_name, guid);
    if (got != 0) continue;
    engine_name[sizeof(engine_name) - 1] = '\0';
    LOG(LS_VERBOSE) << (is_input ? "VoiceEngine microphone " : "VoiceEngine speaker ") << i << ": "
                    << engine_name;
    const size_t length = strlen(engine_name);
    // Compares the engine's name with the start of the wanted one, so an engine name cut short by
    // the 128-byte buffer still matches. An engine device "Headset" therefore fits a wanted
    // "Headset (USB)", and the first match in engine order wins.
    if (name.compare(0, length, engine_name) == 0) {
      *index = i;
      return true;
    }
  }
  LOG(LS_WARNING) << "VoiceEngine cannot find device: " << name;
  return false;
}

bool MorvaVoiceEngine::GetOutputVolume(int* level) {
  unsigned int volume = 0;
  if (voe_->volume()->GetSpeakerVolume(volume) != 0) {
    LogMorvaCallFailure(MorvaCallText("GetSpeakerVolume", level), voe_->error());
    return false;
  }
  // A null level is allowed: the volume is still queried, so the result tells whether the engine
  // could answer.
  if (level) *level = static_cast<int>(volume);
  return true;
}

bool MorvaVoiceEngine::SetOutputVolume(int level) {
  // The sign is tested before the cast, because -1 as an unsigned int would be a huge volume.
  if (level < 0 || voe_->volume()->SetSpeakerVolume(static_cast<unsigned int>(level)) != 0) {
    LogMorvaCallFailure(MorvaCallText("SetSpeakerVolume", level), voe_->error());
    return false;
  }
  return true;
}

// Gives -1 when the engine cannot report a level, so a failure differs from silence at 0.
int MorvaVoiceEngine::GetInputLevel() {
  unsigned int level = 0;
  return voe_->volume()->GetSpeechInputLevel(level) == 0 ? static_cast<int>(level) : -1;
}

// The wish is recorded before the attempt, so even when starting fails, the next
// ResumeLocalMonitor tries again.
bool MorvaVoiceEngine::SetLocalMonitor(bool enable) {
  desired_local_monitor_ = enable;
  return ChangeLocalMonitor(enable);
}

bool MorvaVoiceEngine::PauseLocalMonitor() { return ChangeLocalMonitor(false); }

bool MorvaVoiceEngine::ResumeLocalMonitor() { return ChangeLocalMonitor(desired_local_monitor_); }

// monitor_stream_ doubles as the running flag: it is non-null exactly while the recording is meant
// to run, so enabling or disabling twice does nothing the second time.
bool MorvaVoiceEngine::ChangeLocalMonitor(bool enable) {
  morva::VoEFile* file = voe_->file();
  if (!file) return false;
  if (enable) {
    if (!monitor_stream_) {
      monitor_stream_ = std::make_unique<MorvaMonitorStream>();
      if (file->StartRecordingMicrophone(monitor_stream_.get(), nullptr) != 0) {
        LogMorvaCallFailure(
            MorvaCallText("StartRecordingMicrophone", static_cast<const void*>(monitor_stream_.get())),
            voe_->error());
        // The engine was given a raw pointer to the stream, so recording is stopped before the
        // stream is freed, here and on the normal way out below.
        file->StopRecordingMicrophone();
        monitor_stream_.reset();
        return false;
      }
    }
    return true;
  }
  if (monitor_stream_) {
    file->StopRecordingMicrophone();
    monitor_stream_.reset();
  }
  return true;
}

// Returns -1 when there is no base interface, the same value that CreateChannel takes as failure.
int MorvaVoiceEngine::CreateMediaVoiceChannel() {
  return voe_->base() ? voe_->base()->CreateChannel() : -1;
}

void MorvaVoiceEngine::RegisterChannel(MorvaVoiceMediaChannel* channel) {
  // Engine callbacks search channels_ under this lock. The list holds plain pointers and does not
  // own the channels.
  vesk_base::CritScope lock(&channels_cs_);
  channels_.push_back(channel);
}

void MorvaVoiceEngine::UnregisterChannel(MorvaVoiceMediaChannel* channel) {
  // Waits for a callback that is still signalling a channel under the lock; callbacks that come
  // later no longer find this one.
  vesk_base::CritScope lock(&channels_cs_);
  channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}

void MorvaVoiceEngine::RegisterSoundclip(MorvaSoundclipMedia* clip) { soundclips_.push_back(clip); }

void MorvaVoiceEngine::UnregisterSoundclip(MorvaSoundclipMedia* clip) {
  soundclips_.erase(std::remove(soundclips_.begin(), soundclips_.end(), clip), soundclips_.end());
}

// Takes no lock itself: both callers, CallbackOnError and Process, already hold channels_cs_,
// which the walk over channels_ needs.
bool MorvaVoiceEngine::FindChannelAndSsrc(int channel_num, MorvaVoiceMediaChannel** channel,
                                          uint32_t* ssrc) {
  for (MorvaVoiceMediaChannel* candidate : channels_) {
    if (candidate->FindSsrc(channel_num, ssrc)) {
      *channel = candidate;
      return true;
    }
  }
  return false;
}

void MorvaVoiceEngine::CallbackOnError(int channel_num, int error_code) {
  // Held while the errors are signalled too, so a channel cannot be unregistered between being
  // found and being told.
  vesk_base::CritScope lock(&channels_cs_);
  LOG(LS_WARNING) << "VoiceEngine error " << error_code << " reported on channel " << channel_num
                  << ".";
  MorvaVoiceMediaChannel* channel = nullptr;
  uint32_t ssrc = 0;
  if (channel_num == -1) {
    // An event of the engine as a whole (the sound device's among them)
    // concerns every call that sends: each of their pages hears of it, not
    // only the first call's.
    bool found = false;
    for (MorvaVoiceMediaChannel* candidate : channels_) {
      if (candidate->FindSsrc(channel_num, &ssrc)) {
        candidate->SignalMediaError(ssrc, MorvaErrorToChannelError(error_code));
        found = true;
      }
    }
    // Reaching the log below means that no channel answered for -1, so nobody was told of the
    // error.
    if (found) return;
    LOG(LS_ERROR) << "VoiceEngine channel " << channel_num
                  << " could not be found in channel list when error reported.";
  } else if (FindChannelAndSsrc(channel_num, &channel, &ssrc)) {
    channel->SignalMediaError(ssrc, MorvaErrorToChannelError(error_code));
  } else {
    LOG(LS_ERROR) << "VoiceEngine channel " << channel_num
                  << " could not be found in channel list when error reported.";
  }
}

// Engine traces in the log.

uint32_t MorvaVoiceEngine::TraceFilterForLevel(int log_level) {
  // The higher the level, the fewer traces pass: INFO differs from WARNING only by
  // kTraceStateInfo, ERROR keeps critical and error traces, and a level not named here turns
  // traces off.
  switch (log_level) {
    case vesk_base::LS_VERBOSE:
      return morva::kTraceAll;
    case vesk_base::LS_INFO:
      return morva::kTraceDebugInfo | morva::kTraceCritical | morva::kTraceError |
             morva::kTraceWarning | morva::kTraceStateInfo;
    case vesk_base::LS_WARNING:
      return morva::kTraceDebugInfo | morva::kTraceCritical | morva::kTraceError |
             morva::kTraceWarning;
    case vesk_base::LS_ERROR:
      return morva::kTraceCritical | morva::kTraceError;
    default:
      return morva::kTraceNone;
  }
}

bool MorvaVoiceEngine::ShouldIgnoreTrace(const std::string& text) {
  return MorvaTraceRouter::ShouldIgnoreTrace(text);
}

// Logs each non-empty line on its own. For "a\r\nb" it logs "a", finds nothing between \r and \n,
// then logs "b". A line break at the end leaves start equal to the size, which ends the loop
// without an extra line.
void MorvaVoiceEngine::LogMultiline(const std::string& text, int severity) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) LOG_V(severity) << text.substr(start, stop - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void MorvaVoiceEngine::SetLogging(int min_severity, const char* filter) {
  // A negative severity keeps the current level, so the filter can be changed alone.
  if (min_severity >= 0) log_level_.store(min_severity);
  log_filter_ = filter ? filter : "";
  // Before Init the filter is just stored; InitInternal applies it once voe_ is up, because its
  // commands may start a recording on that engine.
  ApplyLogging(initialised_ ? log_filter_ : std::string());
}

// Sets the trace level, then looks in the filter for two commands, each followed by a file name:
// "tracefile" and "recordEC".
void MorvaVoiceEngine::ApplyLogging(const std::string& filter) {
  const int level = log_level_.load();
  MorvaTraceRouter::Instance()->SetClient(this, tracing_.get(), level, TraceFilterForLevel(level));

  std::vector<std::string> words;
  vesk_base::tokenize_with_empty_tokens(filter, ' ', '"', '"', &words);
  auto word = std::find(words.begin(), words.end(), "tracefile");
  if (word != words.end() && word + 1 != words.end()) {
    const std::string& file = *(word + 1);
    if (MorvaTraceRouter::Instance()->SetTraceFile(this, file.c_str()) != 0) {
      LogMorvaCallFailure(MorvaCallText("SetTraceFile", file), voe_->error());
    }
  }
  word = std::find(words.begin(), words.end(), "recordEC");
  if (word != words.end()) {
    // "recordEC ec.dump" starts a dump, and "recordEC" as the last word stops one. Starting while
    // a dump runs is ignored, and a filter without the word leaves a running dump alone.
    if (word + 1 != words.end() && !echo_dump_running_) {
      if (voe_->processing()->StartDebugRecording((word + 1)->c_str()) == 0) {
        echo_dump_running_ = true;
      } else {
        LogMorvaCallFailure(MorvaCallText("StartDebugRecording"), voe_->error());
      }
    } else if (word + 1 == words.end() && echo_dump_running_) {
      if (voe_->processing()->StopDebugRecording() != 0) {
        LogMorvaCallFailure(MorvaCallText("StopDebugRecording"), voe_->error());
      }
      echo_dump_running_ = false;
    }
  }
}

// Voice processors.

bool MorvaVoiceEngine::FindChannelFromSsrc(uint32_t ssrc, MediaProcessorDirection direction,
                                           int* channel_num) {
  // Taken and released before RegisterProcessor takes signal_media_critical_, so the two locks are
  // not nested on this path.
  vesk_base::CritScope lock(&channels_cs_);
  *channel_num = -1;
  for (MorvaVoiceMediaChannel* channel : channels_) {
    // For the receive direction, the streams a channel receives are tried first; if none fits, or
    // for sending, the SSRC is compared with the channel's own local one.
    if (direction == MPD_RX) *channel_num = channel->GetReceiveChannelNum(ssrc);
    if (*channel_num == -1) {
      unsigned int local_ssrc = 0;
      if (voe_->rtp()->GetLocalSSRC(channel->voe_channel(), local_ssrc) == 0 &&
          local_ssrc == ssrc) {
        *channel_num = channel->voe_channel();
      }
    }
    if (*channel_num != -1) return true;
  }
  LOG(LS_WARNING) << "FindChannelFromSsrc. No Channel Found for Ssrc: " << ssrc;
  return false;
}

// Connects a processor to the slot of one engine channel. The engine is told just for the first
// processor on a channel and direction; later ones join the existing slot and hear the same
// blocks.
bool MorvaVoiceEngine::RegisterProcessor(uint32_t ssrc, VoiceProcessor* processor,
                                         MediaProcessorDirection direction) {
  int channel = -1;
  const bool found = FindChannelFromSsrc(ssrc, direction, &channel);
  if (!processor || !found) {
    LOG(LS_WARNING) << "Media Processing Registration Failed. ssrc: " << ssrc
                    << " foundChannel: " << (found ? 1 : 0);
    return false;
  }
  const bool receive = direction == MPD_RX;
  const morva::ProcessingTypes type =
      receive ? morva::kPlaybackPerChannel : morva::kRecordingPerChannel;
  {
    vesk_base::CritScope lock(&signal_media_critical_);
    std::unique_ptr<ProcessorSlot>& slot = (receive ? rx_processors_ : tx_processors_)[channel];
    const bool registered = slot != nullptr;
    // Indexing the map has already made an empty entry for a new channel, and it is filled here,
    // before the engine can call Process for it.
    if (!slot) slot = std::make_unique<ProcessorSlot>();
    slot->ssrc = ssrc;
    slot->signal.connect(processor, &VoiceProcessor::OnFrame);
    // The engine already hands this channel's blocks over.
    if (registered) return true;
  }
  // Outside the lock: the engine may be in Process, which takes it.
  if (!voe_->media() || voe_->media()->RegisterExternalMediaProcessing(channel, type, *this) != 0) {
    LogMorvaCallFailure(
        MorvaCallText("RegisterExternalMediaProcessing", channel, static_cast<int>(type)),
        voe_->error());
    vesk_base::CritScope lock(&signal_media_critical_);
    ProcessorMap& processors = receive ? rx_processors_ : tx_processors_;
    // Drops the slot again; left in place, it would make the next attempt believe that the engine
    // already delivers this channel's blocks.
    processors.erase(channel);
    return false;
  }
  LOG(LS_INFO) << "Media Processing Registration Succeeded. channel:" << channel;
  return true;
}

bool MorvaVoiceEngine::UnregisterProcessor(uint32_t ssrc, VoiceProcessor* processor,
                                           MediaProcessorDirection direction) {
  if (!processor) {
    LOG(LS_WARNING) << "Media Processing Deregistration Failed. ssrc: " << ssrc;
    return false;
  }
  // Both directions are handled before the results are combined, so a failure on receive does not
  // keep the send side from being removed.
  const bool rx = UnregisterProcessorChannel(MPD_RX, ssrc, processor, direction);
  const bool tx = UnregisterProcessorChannel(MPD_TX, ssrc, processor, direction);
  return rx && tx;
}

bool MorvaVoiceEngine::UnregisterProcessorChannel(MediaProcessorDirection channel_direction,
                                                  uint32_t ssrc, VoiceProcessor* processor,
                                                  MediaProcessorDirection direction) {
  // The direction is a bit mask; one that lacks this bit has nothing to remove here, which counts
  // as success.
  if ((direction & channel_direction) == 0) return true;
  const bool receive = channel_direction == MPD_RX;
  const morva::ProcessingTypes type =
      receive ? morva::kPlaybackPerChannel : morva::kRecordingPerChannel;
  // Channels whose last processor left are collected under the lock and deregistered after it is
  // released, since the engine may be in Process waiting for that lock.
  std::vector<int> emptied;
  {
    vesk_base::CritScope lock(&signal_media_critical_);
    ProcessorMap& processors = receive ? rx_processors_ : tx_processors_;
    for (auto it = processors.begin(); it != processors.end();) {
      ProcessorSlot* slot = it->second.get();
      // Slots are found by the SSRC stored at registration, not through channels_, so this works
      // even after the channel itself has been unregistered.
      if (slot->ssrc == ssrc && !slot->signal.is_empty()) {
        slot->signal.disconnect(processor);
        if (slot->signal.is_empty()) {
          emptied.push_back(it->first);
          // Erasing returns the next position, so the loop continues without stepping on;
          // otherwise a slot would be skipped.
          it = processors.erase(it);
          continue;
        }
      }
      ++it;
    }
  }
  bool ok = true;
  for (int channel : emptied) {
    if (!voe_->media() || voe_->media()->DeRegisterExternalMediaProcessing(channel, type) != 0) {
      LogMorvaCallFailure(
          MorvaCallText("DeRegisterExternalMediaProcessing", channel, static_cast<int>(type)),
          voe_->error());
      ok = false;
      // One failed channel does not stop the rest; the failure shows only in the final result.
      continue;
    }
    LOG(LS_INFO) << "Media Processing DeRegistration Succeeded. channel:" << channel;
  }
  return ok;
}

// Called by the engine with a block of audio for one channel; finds the SSRC, then signals the
// processors in that channel's slot. The lock on the channel list is released before the processor
// lock is taken, so the two are not held together.
void MorvaVoiceEngine::Process(int channel_num, morva::ProcessingTypes type, int16_t audio10ms[],
                               int length, int sampling_frequency, bool stereo) {
  uint32_t ssrc = 0;
  {
    vesk_base::CritScope lock(&channels_cs_);
    MorvaVoiceMediaChannel* channel = nullptr;
    if (!FindChannelAndSsrc(channel_num, &channel, &ssrc)) {
      LOG(LS_WARNING) << "MediaProcess Callback invoked with unexpected channel: " << channel_num;
      return;
    }
  }
  AudioFrame frame;
  // Points straight at the engine's block, without a copy here, and the frame itself ends with
  // this call.
  frame.samples = audio10ms;
  frame.samples_per_channel = length;
  frame.sampling_frequency = sampling_frequency;
  frame.stereo = stereo;
  // Held while processors run, so one that UnregisterProcessor is removing cannot be called after
  // its disconnect.
  vesk_base::CritScope lock(&signal_media_critical_);
  ProcessorMap* processors = nullptr;
  MediaProcessorDirection direction = MPD_RX;
  if (type == morva::kPlaybackPerChannel) {
    processors = &rx_processors_;
  } else if (type == morva::kRecordingPerChannel) {
    processors = &tx_processors_;
    direction = MPD_TX;
  } else {
    return;
  }
  auto it = processors->find(channel_num);
  // No slot is a normal case: one that was just emptied is erased before the engine is told to
  // stop sending blocks.
  if (it != processors->end()) it->second->signal(ssrc, direction, &frame);
}

}  // namespace phone
