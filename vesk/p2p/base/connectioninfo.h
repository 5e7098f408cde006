// Statistics of one connection of a transport channel, as the channel's
// connection report gives them.

#ifndef VESK_P2P_BASE_CONNECTIONINFO_H_
#define VESK_P2P_BASE_CONNECTIONINFO_H_

#include <vector>

#include "vesk/p2p/base/candidate.h"

namespace p2p {

struct ConnectionInfo {
  bool best_connection = false;  // the channel's best connection
  bool writable = false;
  bool readable = false;
  bool timeout = false;         // the write state timed out
  bool new_connection = false;  // first report that holds it
  unsigned int rtt = 0;         // ms
  unsigned int sent_total_bytes = 0;
  unsigned int sent_bytes_second = 0;
  unsigned int recv_total_bytes = 0;
  unsigned int recv_bytes_second = 0;
  Candidate local_candidate;
  Candidate remote_candidate;
  const void* key = nullptr;  // identity of the connection; never followed
};

typedef std::vector<ConnectionInfo> ConnectionInfos;

}  // namespace p2p

#endif  // VESK_P2P_BASE_CONNECTIONINFO_H_
