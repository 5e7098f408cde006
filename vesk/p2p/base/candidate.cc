/*
 * Defines the protocol and candidate type names that candidate.h declares, so all users share one
 * copy.
 */
#include "vesk/p2p/base/candidate.h"

namespace p2p {

const char kUdpProtocolName[] = "udp";
const char kTcpProtocolName[] = "tcp";
const char kSslTcpProtocolName[] = "ssltcp";

const char kLocalPortType[] = "local";
const char kStunPortType[] = "stun";
const char kRelayPortType[] = "relay";
const char kPrflxPortType[] = "prflx";

}  // namespace p2p
