/*
 * Carries the network API over to the channels. Apart from GetLocalIP, SetSendGQoS and Release, a
 * call is traced, opens a scoped access to the channel manager, looks up its channel through
 * ChannelOrError and forwards the work, usually handing the outcome with an error code to the
 * shared data's Result. The scoped access keeps the manager's lock shared until the method
 * returns, so the channel cannot be deleted during the call. Some methods first require an
 * initialized engine, and some refuse while the channel is already sending or receiving. This
 * class keeps no channel state of its own; errors go into the shared data.
 */
#include "morva/video_engine/vienetworkimpl.h"

#include <cstdio>
#include <cstring>

#include "morva/system/trace.h"
#include "morva/udp_transport/udptransport.h"
#include "morva/udp_transport/udptransportimpl.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/viesharedata.h"

namespace morva {

// The shared data is borrowed, not owned, and must outlive this object, because the destructor
// still reads the instance id for its trace.
ViENetworkImpl::ViENetworkImpl(ViESharedData* sharedData)
    : sharedData_(sharedData) {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViENetworkImpl::ViENetworkImpl() Ctor");
}

ViENetworkImpl::~ViENetworkImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViENetworkImpl::~ViENetworkImpl() Dtor");
}

// Hands the reference count over to the shared data, which does the releasing. The texts and 12004
// describe a release with no reference left.
int ViENetworkImpl::Release() {
  return sharedData_->ReleaseInterface(
      refCount_, "ViENetwork::Release()",
      "ViENetwork release too many times", "ViENetwork", 12004);
}

// Turns an id into a channel or reports kViENetworkInvalidChannelId, so callers only need to
// return -1 on null. The caller passes in its own scoped access because the pointer is good only
// while that access holds the lock; it must not be kept beyond the calling method.
ViEChannel* ViENetworkImpl::ChannelOrError(
    const ViEChannelManagerScoped& scoped, int videoChannel,
    const char* function, bool named) {
  ViEChannel* channel = scoped.Channel(videoChannel);
  if (!channel) {
    const int32_t id = ViETraceId(sharedData_->instance_id(), videoChannel);
    // Changes just the trace text: the destination and send transport methods ask for the function
    // name in it, the others get the plain message. The last error is the same either way.
    if (named) {
      Trace::Add(kTraceError, kTraceVideo, id, "%s Channel doesn't exist",
                 function);
    } else {
      Trace::Add(kTraceError, kTraceVideo, id, "Channel doesn't exist");
    }
    sharedData_->SetLastError(kViENetworkInvalidChannelId);
  }
  return channel;
}

int ViENetworkImpl::SetLocalReceiver(const int videoChannel,
                                     const unsigned short rtpPort,
                                     const unsigned short rtcpPort,
                                     const char* ipAddress) {
  const char* fn = "morva::ViENetworkImpl::SetLocalReceiver";
  // A null address is traced as an empty string, because %s needs a valid pointer; the channel
  // below still receives the original null, which is the default of the interface.
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, rtp_port: %u, rtcp_port: %u, ip_address: %s)", fn,
             videoChannel, rtpPort, rtcpPort, ipAddress ? ipAddress : "");
  // Checked before the channel manager is touched. This method adds no error code of its own on
  // this path.
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  // Lives until the return, so the lock also covers the channel call in the return statement.
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // The ports cannot be changed under a running receiver. The distinct code lets the application
  // tell this from a failure inside the channel, which gives kViENetworkUnknownError.
  if (channel->Receiving()) {
    sharedData_->SetLastError(kViENetworkAlreadyReceiving);
    return -1;
  }
  return sharedData_->Result(channel->SetLocalReceiver(rtpPort, rtcpPort, ipAddress),
                kViENetworkUnknownError);
}

// Unlike the setter it asks neither for an initialized engine nor for a stopped receiver, so it
// can be called while packets arrive.
int ViENetworkImpl::GetLocalReceiver(const int videoChannel,
                                     unsigned short& rtpPort,
                                     unsigned short& rtcpPort,
                                     char* ipAddress) {
  const char* fn = "morva::ViENetworkImpl::GetLocalReceiver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // A failure of the channel is taken to mean that no receiver has been set, hence the specific
  // code and not the unknown error.
  return sharedData_->Result(channel->GetLocalReceiver(rtpPort, rtcpPort, ipAddress),
                kViENetworkLocalReceiverNotSet);
}

// Validates in a fixed order: engine, channel, then sending state. With a bad id on an initialized
// engine the caller therefore sees 12500, never 12503. Addresses and ports are not examined here
// but left to the channel.
int ViENetworkImpl::SetSendDestination(const int videoChannel,
                                       const char* ipAddress,
                                       const unsigned short rtpPort,
                                       const unsigned short rtcpPort,
                                       const unsigned short sourceRtpPort,
                                       const unsigned short sourceRtcpPort) {
  const char* fn = "morva::ViENetworkImpl::SetSendDestination";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, ip_address: %s, rtp_port: %u, rtcp_port: %u, "
             "sourceRtpPort: %u, source_rtcp_port: %u)",
             fn, videoChannel, ipAddress ? ipAddress : "", rtpPort, rtcpPort,
             sourceRtpPort, sourceRtcpPort);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn, true);
  if (!channel)
    return -1;
  // The destination may change only while sending is stopped. This case is traced too, whereas
  // SetLocalReceiver only sets its error.
  if (channel->Sending()) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s Channel already sending.", fn);
    sharedData_->SetLastError(kViENetworkAlreadySending);
    return -1;
  }
  return sharedData_->Result(channel->SetSendDestination(ipAddress, rtpPort, rtcpPort,
                                            sourceRtpPort, sourceRtcpPort),
                kViENetworkUnknownError);
}

// The counterpart of SetSendDestination, usable while sending. The caller's address buffer goes
// straight to the channel without a length, so its size is not checked here.
int ViENetworkImpl::GetSendDestination(const int videoChannel, char* ipAddress,
                                       unsigned short& rtpPort,
                                       unsigned short& rtcpPort,
                                       unsigned short& sourceRtpPort,
                                       unsigned short& sourceRtcpPort) {
  const char* fn = "morva::ViENetworkImpl::GetSendDestination";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // Failure is reported as a destination that was never set.
  return sharedData_->Result(channel->GetSendDestination(ipAddress, rtpPort, rtcpPort,
                                            sourceRtpPort, sourceRtcpPort),
                kViENetworkDestinationNotSet);
}

// Replaces the channel's own sockets by the application's transport for outgoing packets. The
// transport comes as a reference, so there is no null case; removal has its own method.
int ViENetworkImpl::RegisterSendTransport(const int videoChannel,
                                          Transport& transport) {
  const char* fn = "morva::ViENetworkImpl::RegisterSendTransport";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn, true);
  if (!channel)
    return -1;
  // Sending must be stopped first, so the packet route is not switched in the middle of a stream.
  if (channel->Sending()) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s Channel already sending.", fn);
    sharedData_->SetLastError(kViENetworkAlreadySending);
    return -1;
  }
  return sharedData_->Result(channel->RegisterSendTransport(transport),
                kViENetworkUnknownError);
}

// Also requires stopped sending, otherwise the transport could be taken away while packets still
// go through it.
int ViENetworkImpl::DeregisterSendTransport(const int videoChannel) {
  const char* fn = "morva::ViENetworkImpl::DeregisterSendTransport";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn, true);
  if (!channel)
    return -1;
  if (channel->Sending()) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s Channel already sending", fn);
    sharedData_->SetLastError(kViENetworkAlreadySending);
    return -1;
  }
  return sharedData_->Result(channel->DeregisterSendTransport(), kViENetworkUnknownError);
}

// Feeds a packet received by the application into the channel. The trace shows only the length and
// a dash in place of the payload.
int ViENetworkImpl::ReceivedRTPPacket(const int videoChannel, const void* data,
                                      const int length) {
  const char* fn = "morva::ViENetworkImpl::ReceivedRTPPacket";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, data: -, length: %d)", fn, videoChannel, length);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // The channel's value is returned as it is, without Result, so a packet the channel rejects sets
  // no last error here.
  return channel->ReceivedRTPPacket(data, length);
}

// Works as ReceivedRTPPacket does, with the channel's RTCP entry; the caller has to sort the two
// kinds, as nothing here inspects the data.
int ViENetworkImpl::ReceivedRTCPPacket(const int videoChannel, const void* data,
                                       const int length) {
  const char* fn = "morva::ViENetworkImpl::ReceivedRTCPPacket";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, data: -, length: %d)", fn, videoChannel, length);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return channel->ReceivedRTCPPacket(data, length);
}

// The one address getter here that takes the size of the buffer; it is passed on so that the
// channel knows how much room there is.
int ViENetworkImpl::GetSourceInfo(const int videoChannel,
                                  unsigned short& rtpPort,
                                  unsigned short& rtcpPort, char* ipAddress,
                                  unsigned int ipAddressLength) {
  const char* fn = "morva::ViENetworkImpl::GetSourceInfo";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(
      channel->GetSourceInfo(rtpPort, rtcpPort, ipAddress, ipAddressLength),
      kViENetworkUnknownError);
}

// Concerns the machine and not a channel, so it takes no channel lock and traces with the instance
// id alone. The text is built in a local buffer and copied out at the end, which leaves the
// caller's buffer untouched on every failure.
int ViENetworkImpl::GetLocalIP(char ipAddress[64], bool ipv6) {
  const char* fn = "morva::ViENetworkImpl::GetLocalIP";
  const int32_t id = ViETraceId(sharedData_->instance_id());
  Trace::Add(kTraceApiCall, kTraceVideo, id, "%s(ip_address, ipV6: %d)", fn,
             ipv6);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  // Tested before the socket transport is created, so this return has nothing to clean up.
  if (!ipAddress) {
    Trace::Add(kTraceError, kTraceVideo, id, "%s: No argument", fn);
    sharedData_->SetLastError(kViENetworkInvalidArgument);
    return -1;
  }
  uint8_t numSocketThreads = 1;
  // A temporary transport that exists just for the address query; from here on, each path has to
  // pass the Destroy call below.
  UdpTransportImpl* socketTransport =
      UdpTransport::Create(id, numSocketThreads);
  if (!socketTransport) {
    Trace::Add(kTraceError, kTraceVideo, id,
               "%s: Could not create socket module", fn);
    sharedData_->SetLastError(kViENetworkUnknownError);
    return -1;
  }
  // Zeroed so that the bytes after the text are defined, since the whole array is copied out.
  char localIp[64] = {};
  bool found = false;
  if (ipv6) {
    uint8_t address[16] = {};
    if (UdpTransport::LocalHostAddressIPV6(address) == 0) {
      // Writes all eight groups in full with leading zeros and no shortening: the bytes 20 01 0d
      // b8 begin the text with "2001:0db8:", and loopback ends in ":0001". That is always 8 * 4
      // digits + 7 colons = 39 characters, well within the 64.
      std::snprintf(localIp, sizeof(localIp),
                    "%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:"
                    "%.2x%.2x:%.2x%.2x",
                    address[0], address[1], address[2], address[3],
                    address[4], address[5], address[6], address[7],
                    address[8], address[9], address[10], address[11],
                    address[12], address[13], address[14], address[15]);
      found = true;
    }
  } else {
    uint32_t address = 0;
    if (UdpTransport::LocalHostAddress(address) == 0) {
      std::snprintf(localIp, sizeof(localIp), "%d.%d.%d.%d",
                    static_cast<int>((address >> 24) & 0xFF),
                    static_cast<int>((address >> 16) & 0xFF),
                    static_cast<int>((address >> 8) & 0xFF),
                    static_cast<int>(address & 0xFF));
      found = true;
    }
  }
  // Placed before the test of found so that success and failure both release the transport.
  UdpTransport::Destroy(socketTransport);
  if (!found) {
    Trace::Add(kTraceError, kTraceVideo, id, "%s: Could not get local IP", fn);
    sharedData_->SetLastError(kViENetworkUnknownError);
    return -1;
  }
  // Copies all 64 bytes, not just the text, so a smaller caller's array would be overrun.
  std::memcpy(ipAddress, localIp, sizeof(localIp));
  Trace::Add(kTraceStateInfo, kTraceVideo, id, "%s: local ip = %s", fn,
             localIp);
  return 0;
}

// The choice is made per channel, and this interface has no call to take it back. Whether the
// channel's current state allows it is for the channel to decide.
int ViENetworkImpl::EnableIPv6(int videoChannel) {
  const char* fn = "morva::ViENetworkImpl::EnableIPv6";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(channel->EnableIPv6(), kViENetworkUnknownError);
}

bool ViENetworkImpl::IsIPv6Enabled(int videoChannel) {
  const char* fn = "morva::ViENetworkImpl::IsIPv6Enabled";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  // The null test comes first, so an unknown channel yields false without being dereferenced. A
  // caller who must tell the two cases apart needs the last error.
  return channel && channel->IsIPv6Enabled();
}

// Neither the engine's initialization nor the receiving state is checked here, so the filter can
// be requested while the channel receives; the channel has the last word.
int ViENetworkImpl::SetSourceFilter(const int videoChannel,
                                    const unsigned short rtpPort,
                                    const unsigned short rtcpPort,
                                    const char* ipAddress) {
  const char* fn = "morva::ViENetworkImpl::SetSourceFilter";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, rtp_port: %u, rtcp_port: %u, ip_address: %s)", fn,
             videoChannel, rtpPort, rtcpPort, ipAddress ? ipAddress : "");
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(channel->SetSourceFilter(rtpPort, rtcpPort, ipAddress),
                kViENetworkUnknownError);
}

// Failure gives the unknown error, not a code for a missing filter, so the caller cannot tell the
// two apart by the code.
int ViENetworkImpl::GetSourceFilter(const int videoChannel,
                                    unsigned short& rtpPort,
                                    unsigned short& rtcpPort,
                                    char* ipAddress) {
  const char* fn = "morva::ViENetworkImpl::GetSourceFilter";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(channel->GetSourceFilter(rtpPort, rtcpPort, ipAddress),
                kViENetworkUnknownError);
}

// The DSCP value is not range checked here; a value that the channel refuses comes back as
// kViENetworkUnknownError.
int ViENetworkImpl::SetSendToS(const int videoChannel, const int DSCP,
                               const bool useSetSockOpt) {
  const char* fn = "morva::ViENetworkImpl::SetSendToS";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, DSCP: %d, use_set_sockOpt: %d)", fn, videoChannel,
             DSCP, useSetSockOpt);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(channel->SetToS(DSCP, useSetSockOpt), kViENetworkUnknownError);
}

int ViENetworkImpl::GetSendToS(const int videoChannel, int& DSCP,
                               bool& useSetSockOpt) {
  const char* fn = "morva::ViENetworkImpl::GetSendToS";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // The channel fills an int32_t, so the value goes through a local of that exact type before it
  // reaches the caller's int.
  int32_t dscp = 0;
  const int result = channel->GetToS(dscp, useSetSockOpt);
  // Copied before the result is judged: on failure the caller's DSCP is overwritten too, with 0 if
  // the channel wrote nothing.
  DSCP = dscp;
  return sharedData_->Result(result, kViENetworkUnknownError);
}

// Refuses every request. No channel is looked up, so even an unknown id gets
// kViENetworkNotSupported and not kViENetworkInvalidChannelId.
int ViENetworkImpl::SetSendGQoS(const int videoChannel, const bool enable,
                                const int serviceType, const int overrideDSCP) {
  const char* fn = "morva::ViENetworkImpl::SetSendGQoS";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, enable: %d, service_type: %d, overrideDSCP: %d)",
             fn, videoChannel, enable, serviceType, overrideDSCP);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  Trace::Add(kTraceError, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s: Not supported", fn);
  sharedData_->SetLastError(kViENetworkNotSupported);
  return -1;
}

// Still asks the channel, although the setter above refuses, so its answer is the channel's own
// state.
int ViENetworkImpl::GetSendGQoS(const int videoChannel, bool& enabled,
                                int& serviceType, int& overrideDSCP) {
  const char* fn = "morva::ViENetworkImpl::GetSendGQoS";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // Locals of the channel's type again; both are copied out whatever the result, while enabled is
  // passed through directly.
  int32_t type = 0, dscp = 0;
  const int result = channel->GetSendGQoS(enabled, type, dscp);
  serviceType = type;
  overrideDSCP = dscp;
  return sharedData_->Result(result, kViENetworkUnknownError);
}

int ViENetworkImpl::SetMTU(int videoChannel, unsigned int mtu) {
  const char* fn = "morva::ViENetworkImpl::SetMTU";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, mtu: %u)", fn, videoChannel, mtu);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // Guards the narrowing below: 65536 would become 0 as a 16-bit value and 65537 would become 1.
  // 65535 passes, as does 0, which is left to the channel. An unknown channel is reported before
  // this test.
  if (mtu > 0xFFFF) {
    sharedData_->SetLastError(kViENetworkUnknownError);
    return -1;
  }
  return sharedData_->Result(channel->SetMTU(static_cast<uint16_t>(mtu)),
                kViENetworkUnknownError);
}

// The flag and the time travel together in one channel call, so switching off passes a time as
// well. The time is converted to unsigned, and the trace prints it after the same conversion.
int ViENetworkImpl::SetPacketTimeoutNotification(const int videoChannel,
                                                 bool enable,
                                                 int timeoutSeconds) {
  const char* fn = "morva::ViENetworkImpl::SetPacketTimeoutNotification";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, enable: %d, timeout_seconds: %u)", fn,
             videoChannel, enable, static_cast<unsigned>(timeoutSeconds));
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(channel->SetPacketTimeoutNotification(
                    enable, static_cast<uint32_t>(timeoutSeconds)),
                kViENetworkUnknownError);
}

// Passes the address of a reference, which is never null; that matters because the channel's same
// method takes null as the request to remove the observer.
int ViENetworkImpl::RegisterObserver(const int videoChannel,
                                     ViENetworkObserver& observer) {
  const char* fn = "morva::ViENetworkImpl::RegisterObserver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // A failed registration is reported as an observer already present, so an observer must be
  // deregistered before another takes its place.
  return sharedData_->Result(channel->RegisterNetworkObserver(&observer),
                kViENetworkObserverAlreadyRegistered);
}

int ViENetworkImpl::DeregisterObserver(const int videoChannel) {
  const char* fn = "morva::ViENetworkImpl::DeregisterObserver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // Asking first gives a removal without an observer its own error code.
  if (!channel->NetworkObserverRegistered()) {
    sharedData_->SetLastError(kViENetworkObserverNotRegistered);
    return -1;
  }
  // Null removes the observer. The channel's result is returned directly, so no error code is
  // attached to it here.
  return channel->RegisterNetworkObserver(nullptr);
}

int ViENetworkImpl::SetPeriodicDeadOrAliveStatus(
    const int videoChannel, const bool enable,
    const unsigned int sampleTimeSeconds) {
  const char* fn = "morva::ViENetworkImpl::SetPeriodicDeadOrAliveStatus";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, enable: %d, sample_time_seconds: %ul)", fn,
             videoChannel, enable, sampleTimeSeconds);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // The status has no recipient without an observer, so one must be registered first. The test
  // does not look at enable: switching off after the observer has gone fails with this same error.
  if (!channel->NetworkObserverRegistered()) {
    sharedData_->SetLastError(kViENetworkObserverNotRegistered);
    return -1;
  }
  return sharedData_->Result(channel->SetPeriodicDeadOrAliveStatus(enable, sampleTimeSeconds),
                kViENetworkUnknownError);
}

// Sends raw bytes through the channel, over the RTCP socket if asked, otherwise over the RTP one.
// As with received packets, the payload stays out of the trace.
int ViENetworkImpl::SendUDPPacket(const int videoChannel, const void* data,
                                  const unsigned int length,
                                  int& transmittedBytes, bool useRtcpSocket) {
  const char* fn = "morva::ViENetworkImpl::SendUDPPacket";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(channel: %d, data: -, length: %d, transmitter_bytes: -, "
             "useRtcpSocket: %d)",
             fn, videoChannel, static_cast<int>(length), useRtcpSocket);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // Receives the count in the channel's type and keeps a failed send from changing the caller's
  // transmittedBytes.
  int32_t sent = 0;
  // Only a negative result is a failure; zero and positive values alike are returned to the caller
  // as 0, and the number of bytes is found in transmittedBytes.
  if (channel->SendUDPPacket(static_cast<const int8_t*>(data), length, sent,
                             useRtcpSocket) < 0) {
    sharedData_->SetLastError(kViENetworkUnknownError);
    return -1;
  }
  transmittedBytes = sent;
  return 0;
}

}  // namespace morva
