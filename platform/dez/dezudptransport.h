// A kit transport over real UDP sockets on 127.0.0.1, for tests, demos and
// benchmarks: each connection binds its local address's port (0: any), sends
// to the remote address it is given and hands every received datagram to the
// kit's receiver on a thread of its own. Optionally every datagram sent is
// also written to a pcap file (link type raw IPv4) for packet analysers.
#ifndef PLATFORM_DEZ_DEZUDPTRANSPORT_H_
#define PLATFORM_DEZ_DEZUDPTRANSPORT_H_

#include <cstdint>
#include <cstdio>

#include "platform/dez/deztransport.h"

namespace platform {

// A new transport named "UDP-loopback"; null when it cannot be made. Free it
// through its table's delete operation after its connections.
DezTransport* DezUdpTransportCreate();
// From now on every datagram sent through the transport's connections goes
// to |pcap| too (null: none); the caller keeps the file open.
void DezUdpTransportSetCapture(DezTransport* transport, FILE* pcap);
// From now on |percent| of the RTP datagrams sent (not RTCP) are lost on the
// way, drawn from a generator seeded with |seed|; 0 loses none.
void DezUdpTransportSetLoss(DezTransport* transport, int percent, uint32_t seed);
// Writes a pcap file header.
bool DezUdpTransportWritePcapHeader(FILE* pcap);

// The address record of a loopback port.
DezTransportAddress DezUdpTransportAddress(const DezTransport* transport, int port);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZUDPTRANSPORT_H_
