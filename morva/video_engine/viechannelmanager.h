// The engine's video channels: hands out channel ids 0 to 31, creates and
// deletes each channel with its encoder, groups channels that share
// bandwidth estimation, binds a voice engine for lip sync, and gives the API
// objects locked access to channels and encoders by id.
#ifndef MORVA_VIDEO_ENGINE_VIECHANNELMANAGER_H_
#define MORVA_VIDEO_ENGINE_VIECHANNELMANAGER_H_

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_engine/viemanagerbase.h"

namespace morva {

class ChannelGroup;
class ProcessThread;
class RtcpBandwidthObserver;
class RtcpReceiveBitrateObserver;
class ViEChannel;
class ViEEncoder;
class VoEVideoSync;
class VoiceEngine;

constexpr int kViEMaxNumberOfChannels = 32;

class ViEChannelManager : public ViEManagerBase {
 public:
  ViEChannelManager(int engineId, int numberOfCores);
  ~ViEChannelManager();

  void SetModuleProcessThread(ProcessThread& moduleProcessThread);

  // A sending channel in a new group; 0 or -1.
  int CreateChannel(int& channelId);
  // A channel in the original channel's group, with an encoder of its own
  // when |sender| is set, else sharing the original channel's; 0 or -1.
  int CreateChannel(int& channelId, int originalChannel, bool sender);
  int DeleteChannel(int channelId);

  int SetVoiceEngine(VoiceEngine* voiceEngine);
  int ConnectVoiceChannel(int channelId, int audioChannelId);
  int DisconnectVoiceChannel(int channelId);
  bool SetRembStatus(int channelId, bool sender, bool receiver);

 private:
  friend class ViEChannelManagerScoped;

  bool CreateChannelObject(int channelId, ViEEncoder* vieEncoder,
                           RtcpBandwidthObserver* bandwidthObserver,
                           RtcpReceiveBitrateObserver* remoteBitrateObserver);
  ViEChannel* ViEChannelPtr(int channelId) const;
  ViEEncoder* ViEEncoderPtr(int videoChannelId) const;
  int FreeChannelId();
  void ReturnChannelId(int channelId);
  ChannelGroup* FindGroup(int channelId);
  bool ChannelUsingViEEncoder(int channelId) const;
  void ChannelsUsingViEEncoder(int channelId,
                               std::list<ViEChannel*>* channels) const;

  std::unique_ptr<CriticalSectionWrapper> channelIdCritsect_;
  const int engineId_;
  const int numberOfCores_;
  std::map<int, ViEChannel*> channelMap_;
  bool freeChannelIds_[kViEMaxNumberOfChannels];
  std::list<ChannelGroup*> channelGroups_;
  std::map<int, ViEEncoder*> vieEncoderMap_;
  VoEVideoSync* voiceSyncInterface_ = nullptr;
  VoiceEngine* voiceEngine_ = nullptr;
  ProcessThread* moduleProcessThread_ = nullptr;
};

// The channel manager's lookups for one API call, under its shared lock;
// what they give stays valid while the access lives.
class ViEChannelManagerScoped : public ViEManagerScopedBase {
 public:
  explicit ViEChannelManagerScoped(const ViEChannelManager& vieChannelManager);
  ViEChannel* Channel(int vieChannelId) const;
  ViEEncoder* Encoder(int vieChannelId) const;
  bool ChannelUsingViEEncoder(int channelId) const;
  void ChannelsUsingViEEncoder(int channelId,
                               std::list<ViEChannel*>* channels) const;
};

using ViEScopedChannelAccess = ViEChannelManagerScoped;

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECHANNELMANAGER_H_
