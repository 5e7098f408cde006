// The transport description of one content of a session description.

#ifndef VESK_P2P_BASE_TRANSPORTINFO_H_
#define VESK_P2P_BASE_TRANSPORTINFO_H_

#include <string>
#include <vector>

namespace p2p {

// The ICE credentials of one content's transport.
struct TransportDescription {
  TransportDescription() = default;
  TransportDescription(const std::string& ice_ufrag, const std::string& ice_pwd)
      : ice_ufrag(ice_ufrag), ice_pwd(ice_pwd) {}

  std::string ice_ufrag;
  std::string ice_pwd;
};

struct TransportInfo {
  TransportInfo() = default;
  TransportInfo(const std::string& content_name,
                const TransportDescription& description)
      : content_name(content_name), description(description) {}

  std::string content_name;
  TransportDescription description;
};

typedef std::vector<TransportInfo> TransportInfos;

}  // namespace p2p

#endif  // VESK_P2P_BASE_TRANSPORTINFO_H_
