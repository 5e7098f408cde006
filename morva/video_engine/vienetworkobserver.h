// The application's receiver of a video channel's packet time-outs and
// periodic dead-or-alive reports.
#ifndef MORVA_VIDEO_ENGINE_VIENETWORKOBSERVER_H_
#define MORVA_VIDEO_ENGINE_VIENETWORKOBSERVER_H_

namespace morva {

enum ViEPacketTimeout { NoPacket = 0, PacketReceived = 1 };

class ViENetworkObserver {
 public:
  virtual void OnPeriodicDeadOrAlive(const int videoChannel,
                                     const bool alive) = 0;
  virtual void PacketTimeout(const int videoChannel,
                             const ViEPacketTimeout timeout) = 0;

 protected:
  virtual ~ViENetworkObserver() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIENETWORKOBSERVER_H_
