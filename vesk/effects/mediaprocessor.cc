/*
 * Runs ordered chains of effects over audio and video frames and changes those chains by JSON
 * commands. streams_ holds for each stream a list of handles, which gives the order, and a map
 * from handle to effect. Code that changes a chain takes command_lock_ and then stream_lock_; the
 * voice path holds only the first and the worker only the second while effects run, so neither
 * sees a chain change under it. Video pictures are copied into buffers guarded by frame_lock_,
 * processed on the worker thread and written into a later frame. Results of commands and reports
 * of effects leave through Notify.
 */
#include "vesk/effects/mediaprocessor.h"

#include <algorithm>
#include <iterator>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/effects/effect.h"
#include "vesk/effects/effectfactory.h"
#include "vesk/effects/resourcemanager.h"
#include "vesk/session/phone/channelmanager.h"

namespace vesk_effects {

namespace {

// Init answers with one of the first two, Remove with one of the last two.
const char kStatusInitialized[] = "initialized";
const char kStatusInitializationFailed[] = "initialization_failed";
const char kStatusRemoved[] = "removed";
const char kStatusRemovalFailed[] = "removal_failed";

// |handle| into |order| before |index|; a negative index, or one not below
// the number of handles, appends.
void InsertHandleAt(std::list<std::string>* order, const std::string& handle, int index) {
  // The negative case is tested first because the cast would turn it into a huge unsigned number.
  if (index < 0 || static_cast<size_t>(index) >= order->size()) {
    order->push_back(handle);
    return;
  }
  order->insert(std::next(order->begin(), index), handle);
}

// The command's string "action"; false when it has none.
bool ReadAction(const Json::Value& command, std::string* action) {
  Json::Value value;
  if (!vesk_base::GetValueFromJsonObject(command, "action", &value) || !value.isString()) {
    return false;
  }
  *action = value.asString();
  return true;
}

// BatchCommands calls this for commands that ReadAction has already accepted, so the empty result
// does not occur there.
std::string ActionOf(const Json::Value& command) {
  std::string action;
  ReadAction(command, &action);
  return action;
}

}  // namespace

// Runs on the thread that delivers the frame, which therefore also waits whenever a command holds
// command_lock_.
void MediaProcessor::VoiceProcessorAdapter::OnFrame(uint32_t ssrc,
                                                    phone::MediaProcessorDirection direction,
                                                    phone::AudioFrame* frame) {
  processor_->OnVoiceFrame(ssrc, direction, frame);
}

void MediaProcessor::VideoProcessorAdapter::OnFrame(uint32_t ssrc, phone::VideoFrame* frame,
                                                    bool* drop_frame) {
  processor_->OnVideoFrame(ssrc, frame, drop_frame);
}

MediaProcessor::MediaProcessor(EffectFactory* factory, phone::ChannelManager* channel_manager)
    : factory_(factory),
      channel_manager_(channel_manager),
      resource_manager_(std::make_unique<ResourceManager>()),
      voice_adapter_(this),
      video_adapter_(this) {
  // All buffers start out free. Later a buffer is in free_, in pending_, in processed_ or in the
  // hands of the worker, and in one of these places at a time.
  for (FrameBuffer& buffer : buffers_) free_.push_back(&buffer);
  resource_manager_->SignalResult.connect(this, &MediaProcessor::OnResourceResult);
}

// The order matters: the worker is stopped first so that no video kernel is running, then the
// streams are unregistered so that no new frames are delivered, and only then are the effects
// destroyed.
MediaProcessor::~MediaProcessor() {
  // Frames that still arrive before the streams are unregistered pass.
  video_state_ = kVideoAbsent;
  if (worker_) worker_->Stop();
  // The keys are copied so that Unregister can be called with neither lock held. A frame callback
  // waits for command_lock_, so a channel manager that waited for a running callback would
  // otherwise deadlock.
  std::vector<StreamKey> keys;
  {
    vesk_base::CritScope command(&command_lock_);
    vesk_base::CritScope stream(&stream_lock_);
    for (const auto& [key, effects] : streams_) keys.push_back(key);
  }
  for (const StreamKey& key : keys) {
    StreamEffects::Type type;
    bool registered;
    {
      vesk_base::CritScope command(&command_lock_);
      vesk_base::CritScope stream(&stream_lock_);
      type = streams_.at(key).type;
      registered = streams_.at(key).registered;
    }
    // Only what was registered is unregistered. The stream an effect did not
    // need (an init makes both of its streams) was otherwise reported here
    // as one of an invalid type, 0, at every shutdown: an error line for no
    // error.
    if (!registered) continue;
    if (type != StreamEffects::kVideo && type != StreamEffects::kVoice) {
      LOG(LS_ERROR) << "Error UnRegistering. Invalid Stream Type: " << type
                    << " ssrc:" << key.ssrc();
      continue;
    }
    if (Unregister(key, type)) {
      vesk_base::CritScope command(&command_lock_);
      vesk_base::CritScope stream(&stream_lock_);
      streams_.at(key).registered = false;
    } else if (type == StreamEffects::kVideo) {
      LOG(LS_WARNING) << "Error UnRegistering video channel ssrc:" << key.ssrc();
    } else {
      LOG(LS_WARNING) << "Error UnRegistering voice channel ssrc:" << key.ssrc();
    }
  }
  std::vector<Effect*> doomed;
  {
    vesk_base::CritScope command(&command_lock_);
    vesk_base::CritScope stream(&stream_lock_);
    for (auto& [key, stream_effects] : streams_) {
      while (!stream_effects.order.empty()) {
        const std::string handle = stream_effects.order.front();
        stream_effects.order.pop_front();
        auto it = stream_effects.effects.find(handle);
        if (it == stream_effects.effects.end()) continue;
        Effect* effect = it->second;
        stream_effects.effects.erase(it);
        // An effect with audio and video kernels is in two streams under one handle. It is still
        // found in the other stream when it leaves the first, and is collected only when it leaves
        // the second, so it is destroyed once.
        if (!HandleInAnyStream(handle)) doomed.push_back(effect);
      }
    }
    streams_.clear();
  }
  // Destroyed after the locks are released, when no stream refers to the effects any more.
  for (Effect* effect : doomed) DestroyEffect(effect);
}

// ---------------------------------------------------------------------------
// Commands

bool MediaProcessor::BatchCommands(const Json::Value& commands) {
  // The result tells only whether the input had a usable form. A command that fails, or has no
  // action, does not stop the others and does not change the result; Init and Remove report their
  // outcome through Reply.
  if (!commands.isObject() && !commands.isArray()) {
    LOG(LS_WARNING) << "BatchCommands expected a json object or array, instead "
                    << "received: " << vesk_base::JsonValueToString(commands);
    return false;
  }
  // The lists point into |commands|, which must stay unchanged until the last loop is done. Order
  // is kept within each list but not across them: for init, enable, remove of one new effect, the
  // first pass tries to disable and enable it before it exists, and the second then initialises
  // and removes it.
  std::vector<const Json::Value*> now, later;
  auto sort = [&](const Json::Value& command) {
    std::string action;
    if (!ReadAction(command, &action)) {
      LOG(LS_WARNING) << "SortCommand needs an action: " << vesk_base::JsonValueToString(command);
      return;
    }
    if (action == "disable" || action == "enable" || action == "modify") {
      now.push_back(&command);
    } else if (action == "remove") {
      // A removal is listed twice: in the first pass it only disables the effect, in the second it
      // takes it out of its streams.
      now.push_back(&command);
      later.push_back(&command);
    } else {
      later.push_back(&command);
    }
  };
  if (commands.isObject()) {
    sort(commands);
  } else {
    for (const Json::Value& command : commands) sort(command);
  }
  {
    // So that a removed effect stops at once, before any slower work.
    vesk_base::CritScope command(&command_lock_);
    vesk_base::CritScope stream(&stream_lock_);
    // Both locks are held over the whole loop, so the voice thread and the worker see these
    // changes together. The handlers take the same locks again, which needs locks that one thread
    // may enter repeatedly.
    for (const Json::Value* command : now) {
      const std::string action = ActionOf(*command);
      if (action == "disable" || action == "remove") {
        Disable(*command);
      } else if (action == "enable") {
        Enable(*command);
      } else {
        Modify(*command);
      }
    }
    PublishVideoState();
  }
  // No lock is held here: creating or destroying an effect and calling the channel manager must
  // not hold up the frame threads.
  for (const Json::Value* command : later) {
    const std::string action = ActionOf(*command);
    if (action == "remove") {
      Remove(*command);
    } else if (action == "init") {
      Init(*command);
    } else if (action == "manage_resource") {
      ManageResource(*command);
    }
  }
  vesk_base::CritScope command(&command_lock_);
  vesk_base::CritScope stream(&stream_lock_);
  PublishVideoState();
  return true;
}

// An effect set up without a handle is known by its id, so a second one with the same id needs a
// handle of its own.
std::string MediaProcessor::ReadHandle(const Json::Value& command) {
  std::string handle;
  if (vesk_base::GetStringFromJsonObject(command, "effect_handle", &handle)) return handle;
  handle = ReadId(command);
  LOG(LS_INFO) << "Effect Handle not found using Id." << handle;
  return handle;
}

std::string MediaProcessor::ReadId(const Json::Value& command) {
  std::string id;
  if (!vesk_base::GetStringFromJsonObject(command, "id", &id)) {
    LOG(LS_WARNING) << "Creating a media effects requires an id.";
    return std::string();
  }
  return id;
}

// Seen from this end: "rx" is what is received and "tx" what is sent. Other texts are invalid,
// including other spellings in upper case.
int MediaProcessor::ReadDirection(const Json::Value& command) {
  std::string dir;
  if (!vesk_base::GetStringFromJsonObject(command, "dir", &dir)) {
    LOG(LS_WARNING) << "Cannot parse direction from json.";
    return kDirectionInvalid;
  }
  if (dir == "rx") return kDirectionReceive;
  if (dir == "tx") return kDirectionSend;
  return kDirectionInvalid;
}

// 0 stands for no voice stream; CreateEffect refuses an effect with audio kernels in that case.
uint32_t MediaProcessor::ReadVoiceSsrc(const Json::Value& command) {
  unsigned int ssrc = 0;
  return vesk_base::GetUIntFromJsonObject(command, "voice_ssrc", &ssrc) ? ssrc : 0;
}

uint32_t MediaProcessor::ReadVideoSsrc(const Json::Value& command) {
  // Only the member's presence counts: the engines hand over the local
  // video under one identifier.
  unsigned int ssrc = 0;
  return vesk_base::GetUIntFromJsonObject(command, "video_ssrc", &ssrc) ? phone::kLocalVideoSsrc
                                                                        : 0;
}

// The -1 for a missing index makes InsertHandleAt append.
int MediaProcessor::ReadIndex(const Json::Value& command, const char* name) {
  int index = -1;
  if (!vesk_base::GetIntFromJsonObject(command, name, &index)) {
    LOG(LS_INFO) << "Effect Index not found, inserting at end";
    return -1;
  }
  return index;
}

Json::Value MediaProcessor::ReadProperties(const Json::Value& command) {
  Json::Value properties;
  vesk_base::GetValueFromJsonObject(command, "properties", &properties);
  return properties;
}

MediaProcessor::Target MediaProcessor::ReadTarget(const Json::Value& command) {
  Target target;
  target.handle = ReadHandle(command);
  target.id = ReadId(command);
  target.direction = ReadDirection(command);
  target.voice_ssrc = ReadVoiceSsrc(command);
  target.video_ssrc = ReadVideoSsrc(command);
  return target;
}

StreamEffects* MediaProcessor::FindStream(const StreamKey& key) {
  auto it = streams_.find(key);
  return it == streams_.end() ? nullptr : &it->second;
}

// The caller holds the locks. The voice stream is searched before the video stream; an effect that
// is in both is the same object, so the first hit is enough. An empty id in the target matches any
// effect, while another id has to agree with the effect's own, so that a command with a wrong id
// does not reach an effect through its handle.
Effect* MediaProcessor::FindEffect(const Target& target) {
  Effect* effect = nullptr;
  for (const StreamKey& key :
       {StreamKey::Voice(target.voice_ssrc, target.direction), StreamKey::Video(target.video_ssrc)}) {
    StreamEffects* stream = FindStream(key);
    if (stream == nullptr) continue;
    auto it = stream->effects.find(target.handle);
    if (it != stream->effects.end()) {
      effect = it->second;
      break;
    }
  }
  if (effect != nullptr && !target.id.empty() && target.id != effect->id()) {
    LOG(LS_WARNING) << "Cannot find effect with id " << target.id
                    << " because it does not match the id for effect with "
                    << " handle/id " << target.handle << "/" << effect->id();
    return nullptr;
  }
  return effect;
}

// Handles are unique over all streams, not only within one. The caller holds the locks.
bool MediaProcessor::HandleInAnyStream(const std::string& handle) {
  for (const auto& [key, stream] : streams_) {
    if (stream.effects.count(handle) != 0) return true;
  }
  return false;
}

// Gives an initialised effect that is in no stream yet and belongs to the caller, or null. A
// failure after the factory call destroys the effect here, so the caller has nothing to clean up.
Effect* MediaProcessor::CreateEffect(const Json::Value& command, const Target& target) {
  {
    vesk_base::CritScope lock_command(&command_lock_);
    vesk_base::CritScope lock_stream(&stream_lock_);
    if (HandleInAnyStream(target.handle)) {
      LOG(LS_ERROR) << "Effect with handle: " << target.handle << " already added";
      return nullptr;
    }
  }
  Effect* effect = factory_->CreateEffect(resource_manager_.get(), target.id);
  if (effect == nullptr) {
    LOG(LS_ERROR) << "Could not find an effect: " << target.handle;
    return nullptr;
  }
  effect->set_id(target.id);
  // Before Init, so that what the effect reports while it reads its
  // properties already carries its handle. Set after Init, a notification
  // from Init would reach the page under an empty handle that names no
  // effect.
  effect->set_handle(target.handle);
  effect->SignalNotification.connect(this, &MediaProcessor::OnEffectNotification);
  if (!effect->Init(ReadProperties(command))) {
    LOG(LS_ERROR) << "Error initializing effect: " << target.handle;
    DestroyEffect(effect);
    return nullptr;
  }
  const bool audio = effect->HasAudioKernels();
  const bool video = effect->HasVideoKernels();
  // Each kind of kernel needs its stream: an effect with both kinds and only a video identifier is
  // refused as a whole, not run with its video half.
  if ((audio && target.voice_ssrc == 0) || (video && target.video_ssrc == 0)) {
    LOG(LS_ERROR) << "Effect not registered: " << target.id << " Voice: " << (audio ? 1 : 0)
                  << " Voice Ssrc: " << target.voice_ssrc << " Video: " << (video ? 1 : 0)
                  << " Video Ssrc: " << target.video_ssrc;
    DestroyEffect(effect);
    return nullptr;
  }
  return effect;
}

// The effect is created first, then the missing stream registrations are made, and only when both
// have succeeded does the effect enter the chains. A failure on the way thus leaves no handle
// behind, and the command is answered with one reply in either case.
bool MediaProcessor::Init(const Json::Value& command) {
  Target target;
  target.handle = ReadHandle(command);
  if (factory_ == nullptr) {
    LOG(LS_ERROR) << "EffectFactory cannot be null!";
    Reply(target.handle, kStatusInitializationFailed);
    return false;
  }
  target.direction = ReadDirection(command);
  if (target.direction == kDirectionInvalid) {
    LOG(LS_ERROR) << "Invalid direction";
    Reply(target.handle, kStatusInitializationFailed);
    return false;
  }
  target.id = ReadId(command);
  target.voice_ssrc = ReadVoiceSsrc(command);
  target.video_ssrc = ReadVideoSsrc(command);
  Effect* effect = CreateEffect(command, target);
  if (effect == nullptr) {
    Reply(target.handle, kStatusInitializationFailed);
    return false;
  }

  const StreamKey voice_key = StreamKey::Voice(target.voice_ssrc, target.direction);
  const StreamKey video_key = StreamKey::Video(target.video_ssrc);
  const bool audio = effect->HasAudioKernels();
  const bool video = effect->HasVideoKernels();
  {
    vesk_base::CritScope lock_command(&command_lock_);
    vesk_base::CritScope lock_stream(&stream_lock_);
    // Indexing creates the entries that are missing, also the one with identifier 0 for a stream
    // the effect does not use. Such an entry stays unregistered and empty.
    streams_[voice_key];
    streams_[video_key];
  }
  bool success = true;
  // A stream is registered once, by the first effect that needs it; later effects join the chain
  // that is already served.
  if (audio && !StreamRegistered(voice_key)) {
    LOG(LS_INFO) << "Registering Voice Stream: " << target.handle;
    if (!Register(voice_key, StreamEffects::kVoice)) {
      LOG(LS_WARNING) << "Error Registering Voice Stream ssrc: " << target.voice_ssrc
                      << " direction: " << target.direction;
      success = false;
    }
  }
  if (success && video && !StreamRegistered(video_key)) {
    LOG(LS_INFO) << "Registering Video Stream: " << target.handle;
    if (!Register(video_key, StreamEffects::kVideo)) {
      LOG(LS_WARNING) << "Error Registering video Stream ssrc: " << target.video_ssrc;
      success = false;
      // The voice stream registered for this effect alone goes again.
      RemoveFromStream(voice_key, target.handle);
      // The handle has not been added yet, so RemoveFromStream returns before its own call of this
      // function; the explicit call does the work. A voice stream that other effects still use has
      // a non-empty order and stays registered.
      UnregisterIfEmpty(voice_key);
    }
  }
  if (success) {
    vesk_base::CritScope lock_command(&command_lock_);
    vesk_base::CritScope lock_stream(&stream_lock_);
    // The worker is started by the first effect that succeeds, audio or video, and then serves
    // until the destructor.
    if (!worker_) {
      worker_ = std::make_unique<vesk_base::Thread>();
      worker_->SetName("MediaProcessor", this);
      worker_->SetPriority(vesk_base::PRIORITY_HIGH);
      worker_->Start();
      // Set before PublishVideoState below: OnVideoFrame reads the state first and the pointer
      // second, and relies on a worker being there once the state asks for processing.
      worker_thread_ = worker_.get();
    }
    if (audio) {
      LOG(LS_INFO) << "Adding to Voice Stream: " << target.handle;
      AddToStream(&streams_[voice_key], target.handle, effect, ReadIndex(command, "voice_index"));
    }
    if (video) {
      AddToStream(&streams_[video_key], target.handle, effect, ReadIndex(command, "video_index"));
    }
    PublishVideoState();
  }
  if (success) {
    Reply(target.handle, kStatusInitialized);
  } else {
    Reply(target.handle, kStatusInitializationFailed);
    DestroyEffect(effect);
  }
  return success;
}

bool MediaProcessor::Enable(const Json::Value& command) { return SetFoundEnabled(command, true); }

bool MediaProcessor::Disable(const Json::Value& command) {
  return SetFoundEnabled(command, false);
}

// An invalid direction is not refused here, unlike in Modify and Remove, because the key of a
// video stream has no direction and the effect can still be found by it.
bool MediaProcessor::SetFoundEnabled(const Json::Value& command, bool enabled) {
  vesk_base::CritScope lock_command(&command_lock_);
  vesk_base::CritScope lock_stream(&stream_lock_);
  const Target target = ReadTarget(command);
  Effect* effect = FindEffect(target);
  if (effect == nullptr) {
    if (enabled) {
      LOG(LS_WARNING) << "Could not find an effect: " << target.handle;
    } else {
      LOG(LS_WARNING) << "DisableEffect Failed. Effect: " << target.handle << " not found.";
    }
    return false;
  }
  // Properties go in before the switch, so that an effect being enabled starts with its new
  // values.
  effect->SetProperties(ReadProperties(command));
  effect->SetEnabled(enabled);
  PublishVideoState();
  return true;
}

// Applies the properties and then places the effect anew in each stream the command names. A
// stream without an index in the command gets the effect at its end.
bool MediaProcessor::Modify(const Json::Value& command) {
  vesk_base::CritScope lock_command(&command_lock_);
  vesk_base::CritScope lock_stream(&stream_lock_);
  const Target target = ReadTarget(command);
  if (target.direction == kDirectionInvalid) {
    LOG(LS_ERROR) << "Invalid Direction.";
    return false;
  }
  Effect* effect = FindEffect(target);
  if (effect == nullptr) {
    LOG(LS_WARNING) << "ModifyEffect Failed. Effect: " << target.handle << " not found.";
    return false;
  }
  effect->SetProperties(ReadProperties(command));
  if (target.video_ssrc != 0) {
    StreamEffects* stream = FindStream(StreamKey::Video(target.video_ssrc));
    if (stream == nullptr) {
      LOG(LS_WARNING) << "Cannot get video stream.";
    } else {
      MoveInStream(stream, target.handle, ReadIndex(command, "video_index"));
    }
  }
  if (target.voice_ssrc != 0) {
    StreamEffects* stream = FindStream(StreamKey::Voice(target.voice_ssrc, target.direction));
    if (stream == nullptr) {
      LOG(LS_WARNING) << "Cannot get voice stream.";
    } else {
      MoveInStream(stream, target.handle, ReadIndex(command, "voice_index"));
    }
  }
  return true;
}

// Sends one reply for each stream the command names, so an effect with audio and video yields two,
// and they may differ when it was in only one of them. The result is true when at least one stream
// gave it up.
bool MediaProcessor::Remove(const Json::Value& command) {
  const Target target = ReadTarget(command);
  if (target.direction == kDirectionInvalid) {
    LOG(LS_WARNING) << "Remove effect failed due to invalid direction.";
    Reply(target.handle, kStatusRemovalFailed);
    return false;
  }
  {
    vesk_base::CritScope lock_command(&command_lock_);
    vesk_base::CritScope lock_stream(&stream_lock_);
    Effect* effect = FindEffect(target);
    if (effect == nullptr) {
      LOG(LS_WARNING) << "Remove effect failed because effect was not found.";
      Reply(target.handle, kStatusRemovalFailed);
      return false;
    }
    // Switched off under the locks before the streams are taken apart, because between the two
    // removals below an effect with both kinds of kernel is still in its video stream.
    effect->SetEnabled(false);
    PublishVideoState();
  }
  bool removed = false;
  if (target.voice_ssrc != 0) {
    if (RemoveFromStream(StreamKey::Voice(target.voice_ssrc, target.direction), target.handle)) {
      Reply(target.handle, kStatusRemoved);
      removed = true;
    } else {
      LOG(LS_WARNING) << "Could not remove effect from voice stream.";
      Reply(target.handle, kStatusRemovalFailed);
    }
  }
  if (target.video_ssrc != 0) {
    if (RemoveFromStream(StreamKey::Video(phone::kLocalVideoSsrc), target.handle)) {
      Reply(target.handle, kStatusRemoved);
      removed = true;
    } else {
      LOG(LS_WARNING) << "Could not remove effect from video stream.";
      Reply(target.handle, kStatusRemovalFailed);
    }
  }
  return removed;
}

void MediaProcessor::ManageResource(const Json::Value& command) {
  Json::Value properties;
  if (!vesk_base::GetValueFromJsonObject(command, "properties", &properties) ||
      !properties.isObject()) {
    LOG(LS_WARNING) << "ManageResource() json message missing 'properties'.";
    return;
  }
  Json::Value load;
  // Loading comes before deleting when a command asks for both. The outcome of a load arrives
  // later or at once through OnResourceResult; this function gives no answer of its own.
  if (vesk_base::GetValueFromJsonObject(properties, "load_resource", &load)) {
    if (load.isObject()) {
      resource_manager_->LoadResource(load, nullptr);
    } else {
      LOG(LS_WARNING) << "ManageResource() 'load_resource' is not an object.";
    }
  }
  Json::Value doomed;
  if (vesk_base::GetValueFromJsonObject(properties, "delete_resource", &doomed)) {
    if (doomed.isString()) {
      resource_manager_->DeleteResource(doomed.asString());
    } else {
      LOG(LS_WARNING) << "ManageResource() 'delete_resource' is not a string.";
    }
  }
}

// ---------------------------------------------------------------------------
// Streams

void MediaProcessor::AddToStream(StreamEffects* stream, const std::string& handle,
                                 Effect* effect, int index) {
  // The caller holds both locks. The handle must be new to this stream, since the order takes it
  // without looking for an earlier entry; CreateEffect has checked that.
  InsertHandleAt(&stream->order, handle, index);
  auto it = stream->effects.find(handle);
  if (it == stream->effects.end()) {
    stream->effects[handle] = effect;
  } else if (it->second != effect) {
    LOG(LS_ERROR) << "Override the existing effect pointer with handle: " << handle
                  << ". This is a potential memory leak"
                  << " and should not happen.";
  }
}

void MediaProcessor::MoveInStream(StreamEffects* stream, const std::string& handle, int index) {
  auto it = std::find(stream->order.begin(), stream->order.end(), handle);
  if (it == stream->order.end()) return;
  if (stream->effects.count(handle) == 0) {
    LOG(LS_ERROR) << "Inconsistency between effects map and stream effects"
                  << " vector";
    return;
  }
  // The index counts in the list without the moved handle. With a, b, c, moving a to 1 leaves b, c
  // and gives b, a, c; moving it to 2 is past the end of the shortened list and gives b, c, a.
  stream->order.erase(it);
  InsertHandleAt(&stream->order, handle, index);
}

// False when the stream or the handle in it is unknown, and then nothing has changed. The steps
// are split over several locked sections so that unregistering and destroying run without the
// locks.
bool MediaProcessor::RemoveFromStream(const StreamKey& key, const std::string& handle) {
  Effect* effect = nullptr;
  {
    vesk_base::CritScope lock_command(&command_lock_);
    vesk_base::CritScope lock_stream(&stream_lock_);
    StreamEffects* stream = FindStream(key);
    if (stream == nullptr) return false;
    auto it = std::find(stream->order.begin(), stream->order.end(), handle);
    if (it == stream->order.end()) return false;
    stream->order.erase(it);
    auto mapped = stream->effects.find(handle);
    if (mapped != stream->effects.end()) {
      effect = mapped->second;
      stream->effects.erase(mapped);
    }
    // The removed effect may have been the last enabled one with video kernels, in which case
    // frames pass untouched from now on.
    PublishVideoState();
  }
  UnregisterIfEmpty(key);
  if (effect != nullptr) {
    bool still_used;
    {
      vesk_base::CritScope lock_command(&command_lock_);
      vesk_base::CritScope lock_stream(&stream_lock_);
      still_used = HandleInAnyStream(handle);
    }
    // The handle left the chain under both locks, so neither the voice thread nor the worker can
    // still be inside the effect. It lives on while the other stream uses it.
    if (!still_used) DestroyEffect(effect);
  }
  return true;
}

// The entry itself stays in streams_ with its frame counter, so a stream that is registered again
// goes on counting.
void MediaProcessor::UnregisterIfEmpty(const StreamKey& key) {
  StreamEffects::Type type;
  {
    vesk_base::CritScope lock_command(&command_lock_);
    vesk_base::CritScope lock_stream(&stream_lock_);
    StreamEffects* stream = FindStream(key);
    if (stream == nullptr || !stream->registered || !stream->order.empty()) return;
    type = stream->type;
  }
  Unregister(key, type);
  vesk_base::CritScope lock_command(&command_lock_);
  vesk_base::CritScope lock_stream(&stream_lock_);
  if (StreamEffects* stream = FindStream(key)) stream->registered = false;
  PublishVideoState();
}

// Asks the channel manager before taking the locks. Frames that arrive before the flag is set, or
// while the chain is still empty, pass unchanged. Without a channel manager the result is false.
bool MediaProcessor::Register(const StreamKey& key, StreamEffects::Type type) {
  bool registered = false;
  if (channel_manager_ != nullptr) {
    registered = type == StreamEffects::kVoice
                     ? channel_manager_->RegisterVoiceProcessor(
                           key.ssrc(), &voice_adapter_,
                           static_cast<phone::MediaProcessorDirection>(key.direction()))
                     : channel_manager_->RegisterVideoProcessor(key.ssrc(), &video_adapter_);
  }
  if (registered) {
    vesk_base::CritScope lock_command(&command_lock_);
    vesk_base::CritScope lock_stream(&stream_lock_);
    StreamEffects& stream = streams_[key];
    stream.registered = true;
    stream.type = type;
    PublishVideoState();
  }
  return registered;
}

bool MediaProcessor::Unregister(const StreamKey& key, StreamEffects::Type type) {
  if (type == StreamEffects::kVideo) {
    return channel_manager_ != nullptr &&
           channel_manager_->UnregisterVideoProcessor(key.ssrc(), &video_adapter_);
  }
  if (type == StreamEffects::kVoice) {
    return channel_manager_ != nullptr &&
           channel_manager_->UnregisterVoiceProcessor(
               key.ssrc(), &voice_adapter_,
               static_cast<phone::MediaProcessorDirection>(key.direction()));
  }
  LOG(LS_ERROR) << "Error UnRegistering. Invalid Stream Type: " << type << " ssrc:" << key.ssrc()
                << " direction: " << key.direction();
  return false;
}

bool MediaProcessor::StreamRegistered(const StreamKey& key) {
  vesk_base::CritScope lock_command(&command_lock_);
  vesk_base::CritScope lock_stream(&stream_lock_);
  StreamEffects* stream = FindStream(key);
  return stream != nullptr && stream->registered;
}

// Returns a copy, so the caller can read it without the locks.
std::vector<std::string> MediaProcessor::StreamOrder(const StreamKey& key) {
  vesk_base::CritScope lock_command(&command_lock_);
  vesk_base::CritScope lock_stream(&stream_lock_);
  StreamEffects* stream = FindStream(key);
  if (stream == nullptr) return {};
  return std::vector<std::string>(stream->order.begin(), stream->order.end());
}

// What the factory made goes back to the factory; plain delete serves only when there is none.
void MediaProcessor::DestroyEffect(Effect* effect) {
  if (factory_ != nullptr) {
    factory_->DestroyEffect(effect);
  } else {
    delete effect;
  }
}

// ---------------------------------------------------------------------------
// Frames

void MediaProcessor::OnVoiceFrame(uint32_t ssrc, int direction, phone::AudioFrame* frame) {
  // A muted send frame does not advance the stream's counter; received audio is not affected by
  // the microphone.
  if (mic_muted_ && direction == kDirectionSend) return;
  // Held until the last effect is done, so a command waits for at most the frame in work before it
  // changes the chain.
  vesk_base::CritScope lock(&command_lock_);
  StreamEffects* stream = FindStream(StreamKey::Voice(ssrc, direction));
  if (stream == nullptr || !stream->registered) return;
  const uint32_t count = stream->frame_counter++;
  for (const std::string& handle : stream->order) {
    // Indexing expects each handle in the order to have its effect in the map; the functions that
    // change a chain keep the two in step.
    stream->effects[handle]->ProcessAudio(count, frame);
  }
}

// Trades pictures with the worker without waiting for it. Frame 1 is copied and dropped because no
// result is ready; if the worker is done by then, frame 2 is copied too and leaves with the
// processed picture of frame 1. The output thus runs at least one frame behind. The stream locks
// are not taken here, since the worker holds stream_lock_ while its kernels run.
void MediaProcessor::OnVideoFrame(uint32_t ssrc, phone::VideoFrame* frame, bool* drop_frame) {
  if (drop_frame == nullptr || *drop_frame) return;
  bool needed = false;
  vesk_base::Thread* worker = nullptr;
  if (!camera_muted_) {
    // Only the local stream is ever registered for video.
    const int state = ssrc == phone::kLocalVideoSsrc ? video_state_.load() : kVideoAbsent;
    if (state == kVideoAbsent) return;
    // With the camera muted this stays false and the worker pointer null; the branch below returns
    // before the pointer is used.
    needed = state == kVideoProcessing;
    worker = worker_thread_.load();
  }
  {
    vesk_base::CritScope lock(&frame_lock_);
    if (!needed) {
      // The number goes up once for each stop, not for each passing frame.
      if (processing_) {
        // Whatever is in work now belongs to the run that ends here.
        processing_ = false;
        ++generation_;
      }
      FreePending();
      FreeProcessed();
      return;
    }
    processing_ = true;
    // When the worker has not fetched the last picture yet, that one stays and this frame's
    // picture is skipped, so a slow chain loses pictures and does not build up a delay.
    if (pending_ == nullptr && !free_.empty()) {
      FrameBuffer* buffer = free_.back();
      free_.pop_back();
      if (buffer->image.CreateFromFrame(frame)) {
        buffer->image.set_alpha_state(kAlphaNone);
        buffer->ssrc = ssrc;
        buffer->generation = generation_;
        pending_ = buffer;
      } else {
        // A failed copy gives the buffer back at once; otherwise it would be lost to later frames.
        free_.push_back(buffer);
      }
    }
    // A processed picture travels in the frame at hand; with none ready the frame is dropped, so
    // that no unprocessed picture slips in between processed ones.
    if (processed_ != nullptr) {
      // A picture that cannot be written back is not sent unprocessed.
      if (!processed_->image.SetVideoFrame(frame)) *drop_frame = true;
      FreeProcessed();
    } else {
      *drop_frame = true;
    }
  }
  // Posted outside frame_lock_. The limit keeps messages from piling up behind a slow chain, and
  // skipping one costs nothing: a wake-up carries no picture but looks at pending_ when it runs.
  if (worker->size() < kMaxQueuedWakeUps) worker->Post(this, kMessageProcessFrame);
}

// Condenses the local video chain into one atomic value for OnVideoFrame. The caller holds both
// locks and calls this after a change to the chain, to a registration or to an effect's enabled
// state; without the call the video thread would go on by the old value.
void MediaProcessor::PublishVideoState() {
  StreamEffects* stream = FindStream(StreamKey::Video(phone::kLocalVideoSsrc));
  if (stream == nullptr || !worker_) {
    video_state_ = kVideoAbsent;
    return;
  }
  // Worked out in a local variable and stored once, so the video thread does not see "passing" for
  // a moment while processing goes on.
  int state = kVideoPassing;
  if (stream->registered && stream->type == StreamEffects::kVideo) {
    for (const std::string& handle : stream->order) {
      Effect* effect = stream->effects[handle];
      if (effect->enabled() && effect->HasVideoKernels()) {
        state = kVideoProcessing;
        break;
      }
    }
  }
  video_state_ = state;
}

void MediaProcessor::OnMessage(vesk_base::Message* message) {
  if (message->id == kMessageProcessFrame) {
    ProcessPendingFrame();
    return;
  }
  LOG(LS_ERROR) << "Unexpected message id: " << message->id;
}

void MediaProcessor::ProcessPendingFrame() {
  FrameBuffer* buffer;
  {
    vesk_base::CritScope lock(&frame_lock_);
    // The last result has not been collected yet. The pending picture stays where it is, and the
    // next video frame collects the result and posts another wake-up.
    if (processed_ != nullptr) return;
    buffer = pending_;
    // From here the buffer is in none of the shared places and belongs to this call, so the
    // kernels can work on it without frame_lock_.
    pending_ = nullptr;
    if (buffer == nullptr) return;
  }
  {
    // Taken after frame_lock_ has been released: video frames can still be exchanged during the
    // kernels' work, while commands wait for its end.
    vesk_base::CritScope lock(&stream_lock_);
    StreamEffects* stream = FindStream(StreamKey::Video(buffer->ssrc));
    if (stream != nullptr && stream->registered) {
      const uint32_t count = stream->frame_counter++;
      for (const std::string& handle : stream->order) {
        // The effects work on the same image one after another, so each gets the output of the one
        // before it.
        stream->effects[handle]->ProcessVideo(count, &buffer->image);
      }
    }
  }
  vesk_base::CritScope lock(&frame_lock_);
  // The flag alone is not enough. If processing stops and starts again during the kernels' work,
  // the flag is true once more, but the buffer carries, say, 4 while the current number is 5, and
  // the picture is discarded.
  if (processing_ && buffer->generation == generation_) {
    processed_ = buffer;
  } else {
    // Processing stopped while this frame was in work: its picture is old
    // by the time processing runs again.
    free_.push_back(buffer);
  }
}

bool MediaProcessor::HasProcessedFrame() {
  vesk_base::CritScope lock(&frame_lock_);
  return processed_ != nullptr;
}

// The caller holds frame_lock_, as for FreeProcessed; with nothing pending the call changes
// nothing.
void MediaProcessor::FreePending() {
  if (pending_ != nullptr) free_.push_back(pending_);
  pending_ = nullptr;
}

void MediaProcessor::FreeProcessed() {
  if (processed_ != nullptr) free_.push_back(processed_);
  processed_ = nullptr;
}

// ---------------------------------------------------------------------------
// Notifications and mute states

void MediaProcessor::Reply(const std::string& handle, const char* status) {
  // An empty handle is sent as it is when the command had neither a handle nor an id.
  Json::Value reply(Json::objectValue);
  reply["effect_handle"] = handle;
  reply["status"] = status;
  Notify(reply);
}

void MediaProcessor::Notify(const Json::Value& notification) {
  // Effects report from the voice and video threads as well: one emit at a
  // time.
  vesk_base::CritScope lock(&notify_lock_);
  // Receivers run on the calling thread under notify_lock_, and in some cases under the stream
  // locks too, as when Remove does not find its effect. A receiver that waits for another thread
  // needing one of these locks would block both.
  SignalNotification(notification);
}

void MediaProcessor::OnEffectNotification(const Json::Value& notification) {
  Notify(notification);
}

// Results of loads carry the resource's key and no effect handle: {"on_load_resource": {"key":
// ..., "load_success": ...}}.
void MediaProcessor::OnResourceResult(const std::string& key, bool success) {
  Json::Value result(Json::objectValue);
  result["key"] = key;
  result["load_success"] = success;
  Json::Value notification(Json::objectValue);
  notification["on_load_resource"] = result;
  Notify(notification);
}

void MediaProcessor::SetCameraMuted(bool muted) {
  // Takes effect with the next video frame, which passes untouched and releases the waiting
  // pictures. After unmuting, the first processed frame is therefore a new picture and not one
  // from before the mute.
  camera_muted_ = muted;
  LOG(LS_INFO) << "camera muted: " << (muted ? "true" : "false");
}

void MediaProcessor::SetMicMuted(bool muted) {
  // Read by OnVoiceFrame at the start of each frame; a frame already in the chain is finished.
  mic_muted_ = muted;
  LOG(LS_INFO) << "mic muted: " << (muted ? "true" : "false");
}

}  // namespace vesk_effects
