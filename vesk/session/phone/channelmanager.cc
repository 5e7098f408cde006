/*
 * Owns the media engine, the data engine and the device manager, and runs calls on them through
 * one worker thread. A public method packs its arguments into a request on its own stack and sends
 * it to the worker; OnMessage runs the matching step there and writes the result back into the
 * same request, which the caller reads once Send returns. Devices and preferences can be set
 * before Init, which then applies what was stored. Channels and sound clips stay in lists owned
 * here until they are destroyed singly or by Terminate. Capture results travel the other way,
 * posted to the thread that built the object.
 */
#include "vesk/session/phone/channelmanager.h"

#include <algorithm>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/compositemediaengine.h"
#include "vesk/session/phone/datachannel.h"
#include "vesk/session/phone/devicemanager.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/soundclip.h"
#include "vesk/session/phone/videochannel.h"
#include "vesk/session/phone/voicechannel.h"

namespace phone {

namespace {

// The ids only have to differ from each other, so gaps in the numbering do no harm.
// MSG_CAMERASTARTED is posted to the main thread with its own data type; the others are sent to
// the worker with a ChannelManagerRequest.
enum {
  MSG_CREATEVOICECHANNEL = 1,
  MSG_DESTROYVOICECHANNEL = 2,
  MSG_SETAUDIOOPTIONS = 3,
  MSG_SETOUTPUTVOLUME = 5,
  MSG_SETLOCALMONITOR = 6,
  MSG_SETVOICELOGGING = 7,
  MSG_CREATEVIDEOCHANNEL = 11,
  MSG_DESTROYVIDEOCHANNEL = 12,
  MSG_SETCAPTUREDEVICE = 13,
  MSG_SETLOCALRENDERER = 14,
  MSG_SETDEFAULTVIDEOENCODERCONFIG = 15,
  MSG_SETVIDEOLOGGING = 16,
  MSG_CREATESOUNDCLIP = 17,
  MSG_DESTROYSOUNDCLIP = 18,
  MSG_CAMERASTARTED = 19,
  MSG_SETVIDEOCAPTURE = 20,
  MSG_TERMINATE = 21,
  MSG_REGISTERVIDEOPROCESSOR = 22,
  MSG_UNREGISTERVIDEOPROCESSOR = 23,
  MSG_REGISTERVOICEPROCESSOR = 24,
  MSG_UNREGISTERVOICEPROCESSOR = 25,
  MSG_CREATEDATACHANNEL = 27,
  MSG_DESTROYDATACHANNEL = 28,
};

// One record for every request: the arguments it needs and its result.
struct ChannelManagerRequest : public vesk_base::MessageData {
  // The pointers in a request are borrowed. Those to devices and configs may aim at the sender's
  // locals, which works because the sender waits in Send until the worker has finished with them.
  p2p::BaseSession* session = nullptr;
  // Holds the content name when a channel is made and the filter text when logging is set.
  std::string name;
  bool rtcp = false;
  // The result when a voice channel is made, but an argument when one is destroyed or when a video
  // channel is to be paired with it.
  VoiceChannel* voice = nullptr;
  VideoChannel* video = nullptr;
  DataChannel* data = nullptr;
  Soundclip* clip = nullptr;
  // Shared by several requests: audio option bits, a volume, a log level, or a flag sent as 0 or
  // 1.
  int value = 0;
  int delay = 0;
  // The microphone for audio options, and the camera for MSG_SETCAPTUREDEVICE.
  const Device* in = nullptr;
  const Device* out = nullptr;
  VideoRenderer* renderer = nullptr;
  const VideoEncoderConfig* config = nullptr;
  uint32_t ssrc = 0;
  VideoProcessor* video_processor = nullptr;
  VoiceProcessor* voice_processor = nullptr;
  MediaProcessorDirection direction = MPD_RX;
  // Starts as failure, as does the capture result below, so a request that no case handles is
  // reported as failed.
  bool result = false;
  CaptureResult capture = CR_FAILURE;
};

// A request to make a channel of |name| on |session|.
ChannelManagerRequest ChannelRequest(p2p::BaseSession* session,
                                     const std::string& name, bool rtcp) {
  ChannelManagerRequest request;
  request.session = session;
  request.name = name;
  request.rtcp = rtcp;
  return request;
}

// Carries a capture result to the main thread. It is allocated on the heap because Post does not
// wait, so a local of the poster would be gone on delivery.
struct CaptureResultMessageData : public vesk_base::MessageData {
  explicit CaptureResultMessageData(CaptureResult result) : result(result) {}
  CaptureResult result;
};

// Compares addresses only and never looks inside the item, so a pointer that is null, unknown or
// already destroyed just gives false. The destroy steps delete only on true, which keeps a
// repeated destroy from freeing twice. The item itself is left for the caller to delete.
template <class T>
bool RemoveFromList(std::vector<T*>* list, T* item) {
  auto it = std::find(list->begin(), list->end(), item);
  if (it == list->end()) return false;
  list->erase(it);
  return true;
}

}  // namespace

ChannelManager::ChannelManager(vesk_base::Thread* worker_thread) {
  Construct(CreateCompositeMediaEngine(), new RtpDataEngine(),
            DeviceManagerFactory::Create(), worker_thread);
}

ChannelManager::ChannelManager(MediaEngineInterface* media_engine,
                               DataEngineInterface* data_engine,
                               DeviceManager* device_manager,
                               vesk_base::Thread* worker_thread) {
  Construct(media_engine, data_engine, device_manager, worker_thread);
}

// Takes ownership of both engines and the device manager, and notes the constructing thread as the
// one that later gets capture results. The engines are not started here; that waits for Init.
void ChannelManager::Construct(MediaEngineInterface* me,
                               DataEngineInterface* dme, DeviceManager* dm,
                               vesk_base::Thread* worker_thread) {
  media_engine_.reset(me);
  data_media_engine_.reset(dme);
  device_manager_.reset(dm);
  main_thread_ = vesk_base::Thread::Current();
  worker_thread_ = worker_thread;
  // Connected before the device manager is initialised, so that a change it reports during its own
  // Init is passed on as well.
  device_manager_->SignalDevicesChange.connect(
      this, &ChannelManager::OnDevicesChange);
  device_manager_->Init();
  media_engine_->SignalVideoCaptureResult.connect(
      this, &ChannelManager::OnVideoCaptureResult);
}

// Does the work of Terminate if that has not been done yet, then frees the parts. The worker must
// still be running at that point if Init succeeded, since the request is sent to it.
ChannelManager::~ChannelManager() {
  if (initialized_) {
    ChannelManagerRequest request;
    // The channels and clips were made from the engines, so they are destroyed on the worker while
    // the engines still exist.
    worker_thread_->Send(this, MSG_TERMINATE, &request);
    media_engine_->Terminate();
    initialized_ = false;
  }
  video_capturer_.reset();
  device_manager_.reset();
  data_media_engine_.reset();
  media_engine_.reset();
  // Drops capture results still queued for this object, which would otherwise be delivered after
  // it is gone. It comes after the engine is freed, so that the engine can't post another one
  // behind it.
  if (main_thread_) main_thread_->Clear(this);
}

// Starts the media engine and then applies the stored settings through the public setters. It
// returns false if already initialised, if the worker is absent or not started, or if the engine
// fails. A device or volume that can't be applied is only logged, and the result is still true. It
// can be called again after Terminate.
bool ChannelManager::Init() {
  if (initialized_) return false;
  if (!worker_thread_ || !worker_thread_->started()) return false;
  if (!media_engine_->Init()) return false;
  initialized_ = true;

  // The preferences stay the user's even where a default is used now.
  const std::string preferred_in = audio_in_device_;
  // These copies are needed because the setters called below overwrite the members with whatever
  // name they were given.
  const std::string preferred_out = audio_out_device_;
  const std::string preferred_camera = camera_device_;
  Device device;
  std::string in = audio_in_device_;
  std::string out = audio_out_device_;
  std::string camera = camera_device_;
  if (!device_manager_->GetAudioInputDevice(in, &device)) {
    LOG(LS_WARNING) << "The preferred microphone '" << in
                    << "' is unavailable. Fall back to the default.";
    in.clear();
  }
  if (!device_manager_->GetAudioOutputDevice(out, &device)) {
    LOG(LS_WARNING) << "The preferred speaker '" << out
                    << "' is unavailable. Fall back to the default.";
    out.clear();
  }
  if (!device_manager_->GetVideoCaptureDevice(camera, &device)) {
    // An empty name asks for the default camera, so having no camera at all is not worth a warning
    // unless the user had chosen one.
    if (!camera.empty()) {
      LOG(LS_WARNING) << "The preferred camera '" << camera
                      << "' is unavailable. Fall back to the default.";
    }
    camera.clear();
  }
  if (!SetAudioOptions(in, out, audio_options_, audio_delay_offset_)) {
    LOG(LS_WARNING) << "Failed to SetAudioOptions with" << " microphone: "
                    << in << " speaker: " << out
                    << " options: " << audio_options_
                    << " delay: " << audio_delay_offset_;
  }
  // Here -1 means that no volume was ever set, and the engine keeps its own. SetOutputVolume can't
  // store -1 itself, because it refuses levels outside 0 to 255.
  if (audio_output_volume_ != -1 && !SetOutputVolume(audio_output_volume_)) {
    LOG(LS_WARNING) << "Failed to SetOutputVolume to " << audio_output_volume_;
  }
  if (!SetVideoOptions(camera) && !camera_device_.empty()) {
    LOG(LS_WARNING) << "Failed to SetVideoOptions with camera: "
                    << camera_device_;
  }
  // For example, if the stored microphone "USB" is unplugged, SetAudioOptions runs with "" and
  // stores "" as the device. This line puts "USB" back, so an Init after a later Terminate tries
  // it again.
  audio_in_device_ = preferred_in;
  audio_out_device_ = preferred_out;
  camera_device_ = preferred_camera;
  // A codec id of 0 marks a config that was never set, so there is nothing to send.
  if (default_video_encoder_config_.max_codec.id != 0) {
    SetDefaultVideoEncoderConfig(default_video_encoder_config_);
  }
  if (local_renderer_) SetLocalRenderer(local_renderer_);
  return initialized_;
}

// Destroys channels, clips and the capturer on the worker first and then ends the engine on the
// calling thread. Channel and clip pointers handed out earlier are invalid afterwards. The stored
// preferences are kept for another Init, and a second call does nothing.
void ChannelManager::Terminate() {
  if (!initialized_) return;
  ChannelManagerRequest request;
  worker_thread_->Send(this, MSG_TERMINATE, &request);
  media_engine_->Terminate();
  initialized_ = false;
}

// A capability counts only if both sides have it: with device bits 0111 and engine bits 0101 the
// result is 0101.
int ChannelManager::GetCapabilities() {
  return device_manager_->GetCapabilities() & media_engine_->GetCapabilities();
}

void ChannelManager::GetSupportedAudioCodecs(std::vector<AudioCodec>* codecs) {
  *codecs = media_engine_->audio_codecs();
}

void ChannelManager::GetSupportedVideoCodecs(std::vector<VideoCodec>* codecs) {
  *codecs = media_engine_->video_codecs();
}

// ---------------------------------------------------------------------------

VoiceChannel* ChannelManager::CreateVoiceChannel(
    p2p::BaseSession* session, const std::string& content_name, bool rtcp) {
  // The channel returned stays owned by this object and is given back through DestroyVoiceChannel,
  // not deleted by the caller. Null means that the manager was not ready or that the worker could
  // not make it.
  if (!Ready()) return nullptr;
  ChannelManagerRequest request = ChannelRequest(session, content_name, rtcp);
  worker_thread_->Send(this, MSG_CREATEVOICECHANNEL, &request);
  return request.voice;
}

void ChannelManager::DestroyVoiceChannel(VoiceChannel* channel) {
  if (!channel || !Ready()) return;
  ChannelManagerRequest request;
  request.voice = channel;
  worker_thread_->Send(this, MSG_DESTROYVOICECHANNEL, &request);
}

VideoChannel* ChannelManager::CreateVideoChannel(
    p2p::BaseSession* session, const std::string& content_name, bool rtcp,
    VoiceChannel* voice_channel) {
  if (!Ready()) return nullptr;
  ChannelManagerRequest request = ChannelRequest(session, content_name, rtcp);
  // An argument this time: the voice channel that the new video channel is paired with, or null
  // for none.
  request.voice = voice_channel;
  worker_thread_->Send(this, MSG_CREATEVIDEOCHANNEL, &request);
  return request.video;
}

void ChannelManager::DestroyVideoChannel(VideoChannel* channel) {
  if (!channel || !Ready()) return;
  ChannelManagerRequest request;
  request.video = channel;
  worker_thread_->Send(this, MSG_DESTROYVIDEOCHANNEL, &request);
}

DataChannel* ChannelManager::CreateDataChannel(
    p2p::BaseSession* session, const std::string& content_name, bool rtcp) {
  if (!Ready()) return nullptr;
  ChannelManagerRequest request = ChannelRequest(session, content_name, rtcp);
  worker_thread_->Send(this, MSG_CREATEDATACHANNEL, &request);
  return request.data;
}

void ChannelManager::DestroyDataChannel(DataChannel* channel) {
  if (!channel || !Ready()) return;
  ChannelManagerRequest request;
  request.data = channel;
  worker_thread_->Send(this, MSG_DESTROYDATACHANNEL, &request);
}

Soundclip* ChannelManager::CreateSoundclip() {
  if (!Ready()) return nullptr;
  ChannelManagerRequest request;
  worker_thread_->Send(this, MSG_CREATESOUNDCLIP, &request);
  return request.clip;
}

void ChannelManager::DestroySoundclip(Soundclip* clip) {
  if (!clip || !Ready()) return;
  ChannelManagerRequest request;
  request.clip = clip;
  worker_thread_->Send(this, MSG_DESTROYSOUNDCLIP, &request);
}

// The steps ending in _w run on the worker, called from OnMessage or from Terminate_w. A channel
// is listed only after its Init succeeds, so the list holds no half-built ones, and a failed one
// is deleted at once.
VoiceChannel* ChannelManager::CreateVoiceChannel_w(
    p2p::BaseSession* session, const std::string& content_name, bool rtcp) {
  VoiceMediaChannel* media = media_engine_->CreateChannel();
  if (!media) return nullptr;
  auto* channel = new VoiceChannel(worker_thread_, media_engine_.get(), media,
                                   session, content_name, rtcp);
  if (!channel->Init()) {
    delete channel;
    return nullptr;
  }
  voice_channels_.push_back(channel);
  return channel;
}

void ChannelManager::DestroyVoiceChannel_w(VoiceChannel* channel) {
  if (RemoveFromList(&voice_channels_, channel)) delete channel;
}

VideoChannel* ChannelManager::CreateVideoChannel_w(
    p2p::BaseSession* session, const std::string& content_name, bool rtcp,
    VoiceChannel* voice_channel) {
  // The engine gets the media channel of the paired voice channel, so that it can tie the two
  // together. Without a voice channel it gets null.
  VideoMediaChannel* media = media_engine_->CreateVideoChannel(
      voice_channel ? voice_channel->media_channel() : nullptr);
  if (!media) return nullptr;
  auto* channel = new VideoChannel(worker_thread_, media_engine_.get(), media,
                                   session, content_name, rtcp, voice_channel);
  if (!channel->Init()) {
    delete channel;
    return nullptr;
  }
  video_channels_.push_back(channel);
  return channel;
}

void ChannelManager::DestroyVideoChannel_w(VideoChannel* channel) {
  if (RemoveFromList(&video_channels_, channel)) delete channel;
}

DataChannel* ChannelManager::CreateDataChannel_w(
    p2p::BaseSession* session, const std::string& content_name, bool rtcp) {
  // Data channels come from the separate data engine, not from the media engine that serves voice,
  // video and clips.
  DataMediaChannel* media = data_media_engine_->CreateChannel();
  if (!media) return nullptr;
  auto* channel =
      new DataChannel(worker_thread_, media, session, content_name, rtcp);
  if (!channel->Init()) {
    LOG(LS_WARNING) << "Failed to init data channel.";
    delete channel;
    return nullptr;
  }
  data_channels_.push_back(channel);
  return channel;
}

void ChannelManager::DestroyDataChannel_w(DataChannel* channel) {
  if (RemoveFromList(&data_channels_, channel)) delete channel;
}

// A clip has no Init step that could fail, so it is listed as soon as it is built.
Soundclip* ChannelManager::CreateSoundclip_w() {
  SoundclipMedia* media = media_engine_->CreateSoundclip();
  if (!media) return nullptr;
  auto* clip = new Soundclip(worker_thread_, media);
  soundclips_.push_back(clip);
  return clip;
}

void ChannelManager::DestroySoundclip_w(Soundclip* clip) {
  if (RemoveFromList(&soundclips_, clip)) delete clip;
}

// ---------------------------------------------------------------------------

bool ChannelManager::GetAudioInputDevices(std::vector<std::string>* names) {
  return GetDeviceNames(&DeviceManager::GetAudioInputDevices, names);
}

bool ChannelManager::GetAudioOutputDevices(std::vector<std::string>* names) {
  return GetDeviceNames(&DeviceManager::GetAudioOutputDevices, names);
}

bool ChannelManager::GetVideoCaptureDevices(std::vector<std::string>* names) {
  return GetDeviceNames(&DeviceManager::GetVideoCaptureDevices, names);
}

// The three public list methods differ only in the device manager method they pass in as a member
// pointer. The names are cleared first, so after a failure the caller is left with an empty list,
// not with old entries.
bool ChannelManager::GetDeviceNames(
    bool (DeviceManager::*list)(std::vector<Device>*),
    std::vector<std::string>* names) {
  names->clear();
  std::vector<Device> devices;
  // The get() is needed because unique_ptr has no ->* operator of its own.
  const bool ok = (device_manager_.get()->*list)(&devices);
  if (ok) {
    for (const Device& d : devices) names->push_back(d.name);
  }
  return ok;
}

// Gives the stored preferences, not what the engine uses at the moment: after a fallback in Init
// the preferred name is still returned. Null arguments are skipped.
bool ChannelManager::GetAudioOptions(std::string* in_name,
                                     std::string* out_name, int* options) {
  if (in_name) *in_name = audio_in_device_;
  if (out_name) *out_name = audio_out_device_;
  if (options) *options = audio_options_;
  return true;
}

// Both names are resolved before anything is applied, so an unknown speaker leaves the microphone
// alone too. If not ready, the values are only stored for Init. The members change only at the
// end, so a failure keeps the previous preferences.
bool ChannelManager::SetAudioOptions(const std::string& in_name,
                                     const std::string& out_name, int options,
                                     int delay_offset) {
  Device in_dev, out_dev;
  if (!device_manager_->GetAudioInputDevice(in_name, &in_dev)) {
    LOG(LS_WARNING) << "Failed to GetAudioInputDevice: " << in_name;
    return false;
  }
  if (!device_manager_->GetAudioOutputDevice(out_name, &out_dev)) {
    LOG(LS_WARNING) << "Failed to GetAudioOutputDevice: " << out_name;
    return false;
  }
  if (Ready()) {
    ChannelManagerRequest request;
    request.value = options;
    request.delay = delay_offset;
    request.in = &in_dev;
    request.out = &out_dev;
    worker_thread_->Send(this, MSG_SETAUDIOOPTIONS, &request);
    if (!request.result) return false;
  }
  audio_options_ = options;
  audio_in_device_ = in_name;
  audio_out_device_ = out_name;
  audio_delay_offset_ = delay_offset;
  return true;
}

// Stops at the first step that fails. Steps already done are not undone, so after a failure the
// engine may have the new options while it keeps the old devices.
bool ChannelManager::SetAudioOptions_w(int options, int delay,
                                       const Device* in_dev,
                                       const Device* out_dev) {
  bool ret = media_engine_->SetAudioOptions(options);
  if (ret) ret = media_engine_->SetAudioDelayOffset(delay);
  if (ret) ret = media_engine_->SetSoundDevices(in_dev, out_dev);
  return ret;
}

bool ChannelManager::SetOutputVolume(int level) {
  // Compared as unsigned: a negative level is refused too. The engine is
  // asked all the same, so its own refusal is logged.
  bool ret = static_cast<unsigned>(level) <= 255;
  // Level 255 passes, 256 fails, and -1 turns into 4294967295 and fails. The engine's answer can
  // only make a passing level fail; it can't rescue one out of range.
  if (Ready()) {
    ChannelManagerRequest request;
    request.value = level;
    worker_thread_->Send(this, MSG_SETOUTPUTVOLUME, &request);
    ret = ret && request.result;
  }
  if (ret) audio_output_volume_ = level;
  return ret;
}

// Unlike the volume, this is not remembered for Init: it fails when not ready. The monitoring flag
// follows the engine only when the engine accepts the change.
bool ChannelManager::SetLocalMonitor(bool enable) {
  if (!Ready()) return false;
  ChannelManagerRequest request;
  request.value = enable;
  worker_thread_->Send(this, MSG_SETLOCALMONITOR, &request);
  if (request.result) monitoring_ = enable;
  return request.result;
}

bool ChannelManager::SetLocalRenderer(VideoRenderer* renderer) {
  // Without a ready worker the renderer is just remembered, and Init sends it on later. The
  // pointer is kept but not owned.
  if (Ready()) {
    ChannelManagerRequest request;
    request.renderer = renderer;
    worker_thread_->Send(this, MSG_SETLOCALRENDERER, &request);
    if (!request.result) return false;
  }
  local_renderer_ = renderer;
  return true;
}

CaptureResult ChannelManager::SetVideoCapture(bool capture) {
  if (!Ready()) return CR_FAILURE;
  ChannelManagerRequest request;
  request.value = capture;
  // Set first: the engine may report the start while it is asked.
  capture_requested_ = capture;
  worker_thread_->Send(this, MSG_SETVIDEOCAPTURE, &request);
  // Any result but failure counts as capturing for now, even if the camera has yet to report;
  // OnVideoCaptureResult corrects it later. A failed start withdraws the request, while a failed
  // stop leaves the capturing flag as it was.
  if (request.capture != CR_FAILURE) {
    capturing_ = capture;
  } else if (capture) {
    capture_requested_ = false;
  }
  return request.capture;
}

// Looks the camera up and, when ready, switches the engine to it. When not ready, finding the
// device is enough for success.
bool ChannelManager::SetVideoOptions(const std::string& cam_name) {
  Device device;
  bool ret = device_manager_->GetVideoCaptureDevice(cam_name, &device);
  if (!ret) {
    if (!cam_name.empty()) {
      LOG(LS_WARNING) << "Device manager can't find camera: " << cam_name;
    }
  } else if (Ready()) {
    ChannelManagerRequest request;
    request.in = &device;
    worker_thread_->Send(this, MSG_SETCAPTUREDEVICE, &request);
    ret = request.result;
  }
  if (ret) {
    // Stores the name of the device found, not the name asked for, so "" becomes the actual name
    // of the default camera.
    camera_device_ = device.name;
  } else if (camera_device_.empty()) {
    // The call has failed, but with no camera stored yet the default's name is noted so that there
    // is something to show. The result stays false.
    Device default_device;
    if (!device_manager_->GetVideoCaptureDevice("", &default_device)) {
      LOG(LS_WARNING) << "Device manager can't find default camera: "
                      << default_device.name;
    }
    camera_device_ = default_device.name;
  }
  return ret;
}

// Fills in the default camera on first use and remembers it. A name already stored is returned
// without checking that the device is still present. On failure the caller's string is left
// untouched.
bool ChannelManager::GetVideoOptions(std::string* cam_name) {
  if (camera_device_.empty()) {
    Device device;
    if (!device_manager_->GetVideoCaptureDevice("", &device)) {
      LOG(LS_WARNING) << "Device manager can't find default camera: ";
      return false;
    }
    camera_device_ = device.name;
  }
  *cam_name = camera_device_;
  return true;
}

// Gives the engine a capturer for the device, or takes the current one away when the device is
// null. The engine gets a raw pointer while this object owns the capturer, so the engine must be
// switched over before the old one is freed.
bool ChannelManager::SetCaptureDevice_w(const Device* device) {
  if (device) {
    // Choosing the camera already in use changes nothing, so it is not opened a second time.
    if (video_capturer_ && video_capturer_->GetId() == device->id) return true;
    std::unique_ptr<VideoCapturer> capturer(
        device_manager_->CreateVideoCapturer(*device));
    // This and the next exit leave the previous capturer in place, both here and in the member
    // that owns it.
    if (!capturer) return false;
    if (!media_engine_->SetVideoCapturer(capturer.get())) return false;
    video_capturer_ = std::move(capturer);  // the old one goes after
    capturer_device_name_ = device->name;
    return true;
  }
  capturer_device_name_.clear();
  media_engine_->SetVideoCapturer(nullptr);
  video_capturer_.reset();
  LOG(LS_INFO) << "Camera set to NULL";
  return true;
}

// The worker reads the caller's config through a pointer during Send. The copy kept afterwards is
// what Init applies again, and it is replaced only if the engine accepts the new one.
bool ChannelManager::SetDefaultVideoEncoderConfig(
    const VideoEncoderConfig& config) {
  if (Ready()) {
    ChannelManagerRequest request;
    request.config = &config;
    worker_thread_->Send(this, MSG_SETDEFAULTVIDEOENCODERCONFIG, &request);
    if (!request.result) return false;
  }
  default_video_encoder_config_ = config;
  return true;
}

// Processor registrations are passed on but not stored, so they need a ready manager and are not
// repeated by a later Init.
bool ChannelManager::RegisterVideoProcessor(uint32_t ssrc,
                                            VideoProcessor* processor) {
  if (!Ready()) return false;
  ChannelManagerRequest request;
  request.ssrc = ssrc;
  request.video_processor = processor;
  worker_thread_->Send(this, MSG_REGISTERVIDEOPROCESSOR, &request);
  return request.result;
}

bool ChannelManager::UnregisterVideoProcessor(uint32_t ssrc,
                                              VideoProcessor* processor) {
  if (!Ready()) return false;
  ChannelManagerRequest request;
  request.ssrc = ssrc;
  request.video_processor = processor;
  worker_thread_->Send(this, MSG_UNREGISTERVIDEOPROCESSOR, &request);
  return request.result;
}

bool ChannelManager::RegisterVoiceProcessor(uint32_t ssrc,
                                            VoiceProcessor* processor,
                                            MediaProcessorDirection direction) {
  if (!Ready()) return false;
  ChannelManagerRequest request;
  request.ssrc = ssrc;
  request.voice_processor = processor;
  request.direction = direction;
  worker_thread_->Send(this, MSG_REGISTERVOICEPROCESSOR, &request);
  return request.result;
}

bool ChannelManager::UnregisterVoiceProcessor(
    uint32_t ssrc, VoiceProcessor* processor,
    MediaProcessorDirection direction) {
  if (!Ready()) return false;
  ChannelManagerRequest request;
  request.ssrc = ssrc;
  request.voice_processor = processor;
  request.direction = direction;
  worker_thread_->Send(this, MSG_UNREGISTERVOICEPROCESSOR, &request);
  return request.result;
}

void ChannelManager::SetVoiceLogging(int level, const std::string& filter) {
  voice_log_level_ = level;
  voice_log_filter_ = filter;
  SetMediaLogging(false, level, filter);
}

void ChannelManager::SetVideoLogging(int level, const std::string& filter) {
  video_log_level_ = level;
  video_log_filter_ = filter;
  SetMediaLogging(true, level, filter);
}

void ChannelManager::SetMediaLogging(bool video, int level,
                                     const std::string& filter) {
  // Logging is the one setting that reaches the engine even when not ready. The call is then made
  // directly on the calling thread, since there may be no running worker to send it to.
  if (Ready()) {
    ChannelManagerRequest request;
    request.value = level;
    request.name = filter;  // a copy for the worker
    worker_thread_->Send(this, video ? MSG_SETVIDEOLOGGING : MSG_SETVOICELOGGING,
                         &request);
  } else if (video) {
    media_engine_->SetVideoLogging(level, filter.c_str());
  } else {
    media_engine_->SetVoiceLogging(level, filter.c_str());
  }
}

// Each loop ends because the destroy step removes the last entry from its list. Video goes before
// voice because a video channel was given a pointer to its voice channel.
void ChannelManager::Terminate_w() {
  while (!video_channels_.empty()) DestroyVideoChannel_w(video_channels_.back());
  while (!voice_channels_.empty()) DestroyVoiceChannel_w(voice_channels_.back());
  while (!soundclips_.empty()) DestroySoundclip_w(soundclips_.back());
  // Left-over data channels would otherwise keep media channels of the data
  // engine past its end.
  while (!data_channels_.empty()) DestroyDataChannel_w(data_channels_.back());
  if (!SetCaptureDevice_w(nullptr)) {
    LOG(LS_WARNING) << "failed to delete video capturer";
  }
}

void ChannelManager::OnDevicesChange() { SignalDevicesChange(); }

void ChannelManager::OnVideoCaptureResult(CaptureResult result) {
  // Only the start that SetVideoCapture asked for: a call's camera, once
  // counted, would keep the engine running after the call.
  if (capture_requested_) capturing_ = result == CR_SUCCESS;
  // The flag above is updated at once on the reporting thread, while listeners hear the result
  // later on the main thread. They get it even if no capture was requested here: a success report
  // then leaves the flag alone but is still signalled.
  if (main_thread_) {
    main_thread_->Post(this, MSG_CAMERASTARTED,
                       new CaptureResultMessageData(result));
  }
}

// Runs on the worker for sent requests and on the main thread for posted capture results.
void ChannelManager::OnMessage(vesk_base::Message* msg) {
  // Handled before the cast below because its data has another type. This data belongs to the
  // message and is freed here, whereas a sent request lives on the sender's stack and must not be
  // deleted.
  if (msg->id == MSG_CAMERASTARTED) {
    std::unique_ptr<CaptureResultMessageData> data(
        static_cast<CaptureResultMessageData*>(msg->data));
    SignalVideoCaptureResult(data->result);
    return;
  }
  auto* r = static_cast<ChannelManagerRequest*>(msg->data);
  switch (msg->id) {
    case MSG_CREATEVOICECHANNEL:
      r->voice = CreateVoiceChannel_w(r->session, r->name, r->rtcp);
      break;
    case MSG_DESTROYVOICECHANNEL:
      DestroyVoiceChannel_w(r->voice);
      break;
    case MSG_SETAUDIOOPTIONS:
      r->result = SetAudioOptions_w(r->value, r->delay, r->in, r->out);
      break;
    case MSG_SETOUTPUTVOLUME:
      r->result = media_engine_->SetOutputVolume(r->value);
      break;
    case MSG_SETLOCALMONITOR:
      r->result = media_engine_->SetLocalMonitor(r->value != 0);
      break;
    case MSG_SETVOICELOGGING:
      media_engine_->SetVoiceLogging(r->value, r->name.c_str());
      break;
    case MSG_SETVIDEOLOGGING:
      media_engine_->SetVideoLogging(r->value, r->name.c_str());
      break;
    case MSG_CREATEVIDEOCHANNEL:
      r->video = CreateVideoChannel_w(r->session, r->name, r->rtcp, r->voice);
      break;
    case MSG_DESTROYVIDEOCHANNEL:
      DestroyVideoChannel_w(r->video);
      break;
    case MSG_SETCAPTUREDEVICE:
      // The camera travels in the field that audio options use for the microphone.
      r->result = SetCaptureDevice_w(r->in);
      break;
    case MSG_SETLOCALRENDERER:
      r->result = media_engine_->SetLocalRenderer(r->renderer);
      break;
    case MSG_SETDEFAULTVIDEOENCODERCONFIG:
      r->result = media_engine_->SetDefaultVideoEncoderConfig(*r->config);
      break;
    case MSG_CREATESOUNDCLIP:
      r->clip = CreateSoundclip_w();
      break;
    case MSG_DESTROYSOUNDCLIP:
      DestroySoundclip_w(r->clip);
      break;
    case MSG_SETVIDEOCAPTURE:
      r->capture = media_engine_->SetVideoCapture(r->value != 0);
      break;
    case MSG_TERMINATE:
      // Sent by both Terminate and the destructor; the engine itself is ended by the sender after
      // this returns.
      Terminate_w();
      break;
    case MSG_REGISTERVIDEOPROCESSOR:
      r->result = media_engine_->RegisterVideoProcessor(r->ssrc,
                                                        r->video_processor);
      break;
    case MSG_UNREGISTERVIDEOPROCESSOR:
      r->result = media_engine_->UnregisterVideoProcessor(r->ssrc,
                                                          r->video_processor);
      break;
    case MSG_REGISTERVOICEPROCESSOR:
      r->result = media_engine_->RegisterVoiceProcessor(
          r->ssrc, r->voice_processor, r->direction);
      break;
    case MSG_UNREGISTERVOICEPROCESSOR:
      r->result = media_engine_->UnregisterVoiceProcessor(
          r->ssrc, r->voice_processor, r->direction);
      break;
    case MSG_CREATEDATACHANNEL:
      r->data = CreateDataChannel_w(r->session, r->name, r->rtcp);
      break;
    case MSG_DESTROYDATACHANNEL:
      DestroyDataChannel_w(r->data);
      break;
    default:
      break;
  }
}

}  // namespace phone
