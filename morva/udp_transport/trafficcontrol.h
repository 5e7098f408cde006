// Marks a socket's packets for quality of service: a "flow" is the DSCP in
// the IP type-of-service (or IPv6 traffic-class) byte and the 802.1p value
// as the socket priority, attached only on an interface that owns the
// socket's address. Switches let tests take the failure paths.
#ifndef MORVA_UDP_TRANSPORT_TRAFFICCONTROL_H_
#define MORVA_UDP_TRANSPORT_TRAFFICCONTROL_H_

#include <sys/socket.h>

#include <cstdint>

namespace morva {

class TrafficControl {
 public:
  // The rates of a flow; -1 not given, -2 (peak) unlimited.
  struct FlowSpec {
    int32_t tokenRate = -1;
    int32_t tokenBucketSize = -1;
    int32_t peakBandwidth = -1;
    int32_t latency = -1;
    int32_t delayVariation = -1;
    int32_t serviceType = 1;  // best effort
    int32_t maxSduSize = -1;
    int32_t minimumPolicedSize = -1;
  };
  struct Flow {
    bool active = false;
    FlowSpec sending;
    FlowSpec receiving;
    int32_t dscp = 0;
    bool hasPcp = false;
    int32_t pcp = 0;
  };

  // Test switches: the marking library is missing, or no interface has
  // traffic control.
  static void SetLibraryMissingForTest(bool missing);
  static void SetNotInstalledForTest(bool notInstalled);
  // The system's major version as the transport sees it (6 unless set).
  static int OsMajorVersion();
  static void SetOsMajorVersionForTest(int major);

  // Sets up (or removes, for DSCP 0 without any PCP) the flow of socket |fd|
  // bound to |local|: |dscp| and |pcp| -1 mean no change. 0, or -1 / an
  // error code as the tracing says.
  static int32_t SetFlow(int32_t id, int fd, const sockaddr_storage& local,
                         int32_t dscp, int32_t pcp, int32_t& lastPcp,
                         Flow& flow, const FlowSpec* send,
                         const FlowSpec* receive);
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_TRAFFICCONTROL_H_
