/*
 * Keeps video channels and their encoders in two maps keyed by channel id, with the channel groups
 * beside them in a list. Creation takes an id, builds an encoder if one is needed, then the
 * channel, and registers both; deletion unlinks under the locks and destroys afterwards. One
 * critical section guards this state and nested lookups enter it again, so it must be recursive.
 * Deleting a channel and changing the voice engine first take write access, which waits for scoped
 * accesses in progress. The process thread must be set before the first channel is created.
 */
#include "morva/video_engine/viechannelmanager.h"

#include "morva/rtp_rtcp/rtcpreceiverobservers.h"
#include "morva/system/trace.h"
#include "morva/video_engine/bitratecontroller.h"
#include "morva/video_engine/channelgroup.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/voice_engine/voe_video_sync.h"

namespace morva {

ViEChannelManager::ViEChannelManager(int engineId, int numberOfCores)
    : channelIdCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      engineId_(engineId),
      numberOfCores_(numberOfCores) {
  Trace::Add(kTraceMemory, kTraceVideo, ViETraceId(engineId),
             "ViEChannelManager::ViEChannelManager(engine_id: %d)", engineId);
  // The array has no initializer in the class, so its values would be indeterminate without this
  // loop and FreeChannelId could skip ids or find none.
  for (bool& free : freeChannelIds_)
    free = true;
}

ViEChannelManager::~ViEChannelManager() {
  Trace::Add(kTraceMemory, kTraceVideo, ViETraceId(engineId_),
             "ViEChannelManager Destructor, engine_id: %d", engineId_);
  // Each pass deletes the channel with the lowest id, and the loop ends because DeleteChannel
  // erases that entry. The critical section is left before the call: DeleteChannel waits for write
  // access first, and holding the section meanwhile could deadlock with a scoped access that needs
  // it for a lookup.
  while (true) {
    int channelId = 0;
    {
      CriticalSectionScoped cs(channelIdCritsect_.get());
      if (channelMap_.empty())
        break;
      channelId = channelMap_.begin()->first;
    }
    DeleteChannel(channelId);
  }
  if (voiceSyncInterface_) {
    voiceSyncInterface_->Release();
    voiceSyncInterface_ = nullptr;
  }
}

void ViEChannelManager::SetModuleProcessThread(
    ProcessThread& moduleProcessThread) {
  // Only the address is kept, so the thread object must outlive its use here. Both CreateChannel
  // overloads use this pointer without a null check.
  moduleProcessThread_ = &moduleProcessThread;
}

// Holds the critical section from picking the id to registering the group, so no other call sees a
// half-made channel. The caller's channelId is written only on success and keeps its old value on
// -1.
int ViEChannelManager::CreateChannel(int& channelId) {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  const int newChannelId = FreeChannelId();
  if (newChannelId == -1)
    return -1;
  // The group stays a local owner until the end, so an early return destroys it. It is declared
  // before the encoder and the observer, which come from or use its bitrate controller; locals are
  // destroyed in reverse order, so the group goes last.
  std::unique_ptr<ChannelGroup> group(new ChannelGroup(moduleProcessThread_));
  BitrateController* bitrateController = group->GetBitrateController();
  std::unique_ptr<ViEEncoder> vieEncoder(
      new ViEEncoder(engineId_, newChannelId, numberOfCores_,
                     *moduleProcessThread_, bitrateController));
  std::unique_ptr<RtcpBandwidthObserver> bandwidthObserver(
      bitrateController->CreateRtcpBandwidthObserver());
  RtcpReceiveBitrateObserver* remoteBitrateObserver = group->GetRembObserver();
  // If Init fails, the second operand is not evaluated and the bandwidth observer stays with its
  // unique_ptr. Once CreateChannelObject is called, release() has handed the observer over, and a
  // failure in there destroys it with the channel.
  if (!vieEncoder->Init() ||
      !CreateChannelObject(newChannelId, vieEncoder.get(),
                           bandwidthObserver.release(),
                           remoteBitrateObserver)) {
    vieEncoder.reset();
    ReturnChannelId(newChannelId);
    return -1;
  }
  vieEncoder.release();  // now in the encoder map
  channelId = newChannelId;
  group->AddChannel(channelId);
  channelGroups_.push_back(group.release());
  return 0;
}

int ViEChannelManager::CreateChannel(int& channelId, int originalChannel,
                                     bool sender) {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  // The group is looked up before an id is taken, so an unknown original channel returns -1 with
  // nothing to give back.
  ChannelGroup* channelGroup = FindGroup(originalChannel);
  if (!channelGroup)
    return -1;
  const int newChannelId = FreeChannelId();
  if (newChannelId == -1)
    return -1;
  BitrateController* bitrateController = channelGroup->GetBitrateController();
  std::unique_ptr<RtcpBandwidthObserver> bandwidthObserver(
      bitrateController->CreateRtcpBandwidthObserver());
  RtcpReceiveBitrateObserver* remoteBitrateObserver =
      channelGroup->GetRembObserver();
  if (sender) {
    // This encoder uses the bitrate controller of the existing group, so it shares the group's
    // bandwidth estimation while encoding on its own. On failure the unique_ptr destroys it when
    // the block is left.
    std::unique_ptr<ViEEncoder> vieEncoder(
        new ViEEncoder(engineId_, newChannelId, numberOfCores_,
                       *moduleProcessThread_, bitrateController));
    if (!vieEncoder->Init() ||
        !CreateChannelObject(newChannelId, vieEncoder.get(),
                             bandwidthObserver.release(),
                             remoteBitrateObserver)) {
      ReturnChannelId(newChannelId);
      return -1;
    }
    vieEncoder.release();
  } else {
    // The encoder is borrowed from the original channel, so a failure here must not delete it. On
    // success both ids map to the same pointer, and DeleteChannel keeps the encoder until the last
    // of them is gone.
    ViEEncoder* vieEncoder = ViEEncoderPtr(originalChannel);
    if (!vieEncoder ||
        !CreateChannelObject(newChannelId, vieEncoder,
                             bandwidthObserver.release(),
                             remoteBitrateObserver)) {
      ReturnChannelId(newChannelId);
      return -1;
    }
  }
  channelId = newChannelId;
  channelGroup->AddChannel(channelId);
  return 0;
}

// Builds and initializes a channel over the given encoder, and enters both in the maps only after
// the last step that can fail. On false the maps are unchanged, the new channel is already
// destroyed, and the encoder is still the caller's to keep or delete. The caller must hold the
// critical section.
bool ViEChannelManager::CreateChannelObject(
    int channelId, ViEEncoder* vieEncoder,
    RtcpBandwidthObserver* bandwidthObserver,
    RtcpReceiveBitrateObserver* remoteBitrateObserver) {
  RtpRtcp* sendRtpRtcpModule = vieEncoder->SendRtpRtcpModule();
  // The channel owns the bandwidth observer, also when it goes again here.
  std::unique_ptr<ViEChannel> vieChannel(new ViEChannel(
      channelId, engineId_, numberOfCores_, *moduleProcessThread_, vieEncoder,
      bandwidthObserver, remoteBitrateObserver, sendRtpRtcpModule));
  if (vieChannel->Init() != 0) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
               "%s could not init channel",
               "morva::ViEChannelManager::CreateChannelObject");
    return false;
  }
  // The new channel starts with the encoder's current codec settings. For a receiving channel
  // these are the settings of the original channel's encoder, since the two share it.
  VideoCodec encoder;
  if (vieEncoder->GetEncoder(encoder) != 0 ||
      vieChannel->SetSendCodec(encoder, true) != 0) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_, channelId),
               "%s: Could not GetEncoder or SetSendCodec.",
               "morva::ViEChannelManager::CreateChannelObject");
    return false;
  }
  channelMap_[channelId] = vieChannel.release();
  vieEncoderMap_[channelId] = vieEncoder;
  return true;
}

// Works in two phases: under both locks the channel is taken out of the maps and its group, then
// the objects are destroyed with the locks released. An unknown id, such as one deleted before,
// gives -1 and changes nothing.
int ViEChannelManager::DeleteChannel(int channelId) {
  const char* fn = "morva::ViEChannelManager::DeleteChannel";
  ViEChannel* vieChannel = nullptr;
  ViEEncoder* vieEncoder = nullptr;
  ChannelGroup* group = nullptr;
  bool encoderShared = false;
  bool groupRemoved = false;
  {
    // Write access comes before the critical section. A scoped access holds the shared lock and
    // then enters the section for its lookups, so the opposite order here could leave both threads
    // waiting for each other.
    ViEScopedWriteAccess writeAccess(*this);
    CriticalSectionScoped cs(channelIdCritsect_.get());
    auto channelIt = channelMap_.find(channelId);
    if (channelIt == channelMap_.end()) {
      Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
                 "%s Channel doesn't exist: %d", fn, channelId);
      return -1;
    }
    vieChannel = channelIt->second;
    channelMap_.erase(channelIt);
    ReturnChannelId(channelId);
    auto encoderIt = vieEncoderMap_.find(channelId);
    vieEncoder = encoderIt == vieEncoderMap_.end() ? nullptr : encoderIt->second;
    group = FindGroup(channelId);
    if (group) {
      // Clears both REMB roles while the channel and encoder pointers are still valid and the
      // group still lists the channel.
      group->SetChannelRembStatus(channelId, false, false, vieChannel,
                                  vieEncoder);
      group->RemoveChannel(channelId);
    }
    // This must run before the encoder entry is erased, because the check finds the encoder
    // through this channel's own entry; afterwards it would return false and a shared encoder
    // would be deleted under its other users.
    encoderShared = ChannelUsingViEEncoder(channelId);
    if (encoderIt != vieEncoderMap_.end())
      vieEncoderMap_.erase(encoderIt);
    if (group && group->Empty()) {
      channelGroups_.remove(group);
      groupRemoved = true;
    }
  }
  // The order follows the dependencies: the channel was built on the encoder, and the encoder on
  // the group's bitrate controller, so each goes before what it uses.
  delete vieChannel;
  if (vieEncoder && !encoderShared) {
    Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_),
               "%s ViEEncoder deleted for channel %d", fn, channelId);
    delete vieEncoder;
  }
  if (groupRemoved) {
    Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_),
               "%s ChannelGroup deleted for channel %d", fn, channelId);
    delete group;
  }
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_),
             "%s Channel %d deleted", fn, channelId);
  return 0;
}

// Moves the channels to the new sync interface before the old one is released, so none is left
// holding a released pointer. A null engine leaves the interface null and unbinds them. If the
// interface can't be obtained, -1 is returned before any change and the former engine stays bound.
int ViEChannelManager::SetVoiceEngine(VoiceEngine* voiceEngine) {
  ViEScopedWriteAccess writeAccess(*this);
  CriticalSectionScoped cs(channelIdCritsect_.get());
  VoEVideoSync* syncInterface = nullptr;
  if (voiceEngine) {
    syncInterface = VoEVideoSync::GetInterface(voiceEngine);
    if (!syncInterface) {
      Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
                 "%s Can't get audio sync interface from VoiceEngine.",
                 "morva::ViEChannelManager::SetVoiceEngine");
      return -1;
    }
  }
  // The audio channel becomes -1 for each video channel, so ConnectVoiceChannel has to be called
  // again after a change of engine.
  for (auto& entry : channelMap_)
    entry.second->SetVoiceChannel(-1, syncInterface);
  if (voiceSyncInterface_)
    voiceSyncInterface_->Release();
  voiceEngine_ = voiceEngine;
  voiceSyncInterface_ = syncInterface;
  return 0;
}

// The critical section stays held through the call on the channel. DeleteChannel needs it to
// unlink a channel, so the pointer can't be destroyed in between.
int ViEChannelManager::ConnectVoiceChannel(int channelId, int audioChannelId) {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  if (!voiceSyncInterface_) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_, channelId),
               "No VoE set");
    return -1;
  }
  ViEChannel* channel = ViEChannelPtr(channelId);
  if (!channel)
    return -1;
  return channel->SetVoiceChannel(audioChannelId, voiceSyncInterface_);
}

int ViEChannelManager::DisconnectVoiceChannel(int channelId) {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  ViEChannel* channel = ViEChannelPtr(channelId);
  if (!channel)
    return -1;
  channel->SetVoiceChannel(-1, nullptr);
  return 0;
}

bool ViEChannelManager::SetRembStatus(int channelId, bool sender,
                                      bool receiver) {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  ChannelGroup* group = FindGroup(channelId);
  if (!group)
    return false;
  ViEChannel* channel = ViEChannelPtr(channelId);
  if (!channel)
    return false;
  return group->SetChannelRembStatus(channelId, sender, receiver, channel,
                                     ViEEncoderPtr(channelId));
}

// The section protects only the lookup, not the returned pointer. Callers keep the channel alive
// by holding the section themselves or through a scoped access.
ViEChannel* ViEChannelManager::ViEChannelPtr(int channelId) const {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  auto it = channelMap_.find(channelId);
  if (it == channelMap_.end()) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
               "%s Channel doesn't exist: %d",
               "morva::ViEChannelManager::ViEChannelPtr", channelId);
    return nullptr;
  }
  return it->second;
}

ViEEncoder* ViEChannelManager::ViEEncoderPtr(int videoChannelId) const {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  auto it = vieEncoderMap_.find(videoChannelId);
  return it == vieEncoderMap_.end() ? nullptr : it->second;
}

// Takes the lowest free id and marks it used at once, so a creation that fails later must hand it
// back with ReturnChannelId. The caller must hold the critical section, as it is not entered here.
int ViEChannelManager::FreeChannelId() {
  for (int id = 0; id < kViEMaxNumberOfChannels; ++id) {
    if (freeChannelIds_[id]) {
      freeChannelIds_[id] = false;
      return id;
    }
  }
  Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
             "Max number of channels reached: %d",
             static_cast<int>(channelMap_.size()));
  return -1;
}

void ViEChannelManager::ReturnChannelId(int channelId) {
  if (channelId >= 0 && channelId < kViEMaxNumberOfChannels)
    freeChannelIds_[channelId] = true;
}

ChannelGroup* ViEChannelManager::FindGroup(int channelId) {
  for (ChannelGroup* group : channelGroups_) {
    if (group->HasChannel(channelId))
      return group;
  }
  return nullptr;
}

// Tells whether some other channel has the same encoder. With channels 0 and 1 on one encoder and
// 2 on another, ids 0 and 1 give true and 2 gives false; an unknown id also gives false.
bool ViEChannelManager::ChannelUsingViEEncoder(int channelId) const {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  auto it = vieEncoderMap_.find(channelId);
  if (it == vieEncoderMap_.end())
    return false;
  for (const auto& entry : vieEncoderMap_) {
    if (entry.first != channelId && entry.second == it->second)
      return true;
  }
  return false;
}

void ViEChannelManager::ChannelsUsingViEEncoder(
    int channelId, std::list<ViEChannel*>* channels) const {
  CriticalSectionScoped cs(channelIdCritsect_.get());
  auto own = vieEncoderMap_.find(channelId);
  if (own == vieEncoderMap_.end())
    return;
  // Appends in ascending id order, the asked channel included, and doesn't clear the list first.
  // An unknown id leaves the list as it was.
  for (const auto& entry : channelMap_) {
    auto it = vieEncoderMap_.find(entry.first);
    if (it != vieEncoderMap_.end() && it->second == own->second)
      channels->push_back(entry.second);
  }
}

ViEChannelManagerScoped::ViEChannelManagerScoped(
    const ViEChannelManager& vieChannelManager)
    : ViEManagerScopedBase(vieChannelManager) {}

ViEChannel* ViEChannelManagerScoped::Channel(int vieChannelId) const {
  // The base class keeps the manager as its base type. The cast down is valid because the
  // constructor accepts only a ViEChannelManager.
  return static_cast<const ViEChannelManager*>(viEManager_)
      ->ViEChannelPtr(vieChannelId);
}

ViEEncoder* ViEChannelManagerScoped::Encoder(int vieChannelId) const {
  return static_cast<const ViEChannelManager*>(viEManager_)
      ->ViEEncoderPtr(vieChannelId);
}

bool ViEChannelManagerScoped::ChannelUsingViEEncoder(int channelId) const {
  return static_cast<const ViEChannelManager*>(viEManager_)
      ->ChannelUsingViEEncoder(channelId);
}

void ViEChannelManagerScoped::ChannelsUsingViEEncoder(
    int channelId, std::list<ViEChannel*>* channels) const {
  static_cast<const ViEChannelManager*>(viEManager_)
      ->ChannelsUsingViEEncoder(channelId, channels);
}

}  // namespace morva
