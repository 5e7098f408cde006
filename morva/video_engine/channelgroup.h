// Video channels that share one encoder (or were made from an original
// channel) and the two loops that close their bandwidth: the REMB
// aggregator of their receive-side estimates and the bitrate controller of
// their sending.
#ifndef MORVA_VIDEO_ENGINE_CHANNELGROUP_H_
#define MORVA_VIDEO_ENGINE_CHANNELGROUP_H_

#include <memory>
#include <set>

namespace morva {

class BitrateController;
class ProcessThread;
class RtcpReceiveBitrateObserver;
class ViEChannel;
class ViEEncoder;
class VieRemb;

class ChannelGroup {
 public:
  explicit ChannelGroup(ProcessThread* processThread);
  ~ChannelGroup();

  void AddChannel(int channelId);
  void RemoveChannel(int channelId);
  bool HasChannel(int channelId);
  bool Empty();

  BitrateController* GetBitrateController();
  // The aggregator, as remote-bitrate observer for new channels' modules.
  RtcpReceiveBitrateObserver* GetRembObserver();

  // REMB on while |sender| or |receiver| is set; the channel's main module
  // joins or leaves the aggregator's sender and receiver lists. False when
  // REMB could not be switched on. |encoder| is not used.
  bool SetChannelRembStatus(int channelId, bool sender, bool receiver,
                            ViEChannel* channel, ViEEncoder* encoder);

 private:
  std::unique_ptr<VieRemb> remb_;
  std::unique_ptr<BitrateController> bitrateController_;
  std::set<int> channels_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_CHANNELGROUP_H_
