/*
 * Checks the application's network calls and hands them to the addressed channel, which does the
 * actual work. A call passes its tests in a fixed order: engine initialized, arguments in range,
 * channel found, then, where it matters, the kind of transport. The first failed test decides the
 * recorded error. Socket settings require a channel that uses its own sockets, while feeding in
 * received packets requires an external transport. GetLocalIP is the exception that needs no
 * channel and asks the UDP transport directly.
 */
#include "morva/voice_engine/voe_network_impl.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "morva/system/trace.h"
#include "morva/udp_transport/udptransport.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

namespace {

// An RTP fixed header takes 12 bytes, so anything shorter cannot be a packet.
constexpr unsigned kNetworkMinRtpLength = 12;
// The largest RTP length accepted from the application, inclusive: 807 passes and 808 is refused.
constexpr unsigned kNetworkMaxRtpLength = 807;
// The common header of an RTCP packet takes 4 bytes.
constexpr unsigned kNetworkMinRtcpLength = 4;
// The upper limit, inclusive, for both the packet timeout and the dead-or-alive sample time.
constexpr int kNetworkMaxSupervisionSeconds = 150;

// Reduces a pointer to an unsigned for the %x of the trace texts. With 64-bit pointers only the
// low 32 bits remain, so 0x7ffe12345678 shows as 0x12345678. Two objects can therefore share a
// text, and the value must not be turned back into a pointer.
unsigned NetworkPointerText(const void* pointer) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

// The channel of |call|, or null after recording 8002 with |not_found| or
// 8029 with |external| when the channel sends over the application's
// transport.
voe::Channel* OwnSocketsChannel(voe::ApiCall& call, int channel, const char* not_found,
                                const char* external) {
  // The lookup comes first, so an unknown channel is reported as such and its transport is never
  // asked for.
  voe::Channel* found = call.GetChannel(channel, not_found);
  if (found == nullptr) return nullptr;
  // Check passes when its condition holds and otherwise records the error, hence the negation.
  if (!call.Check(!found->ExternalTransport(), VE_EXTERNAL_TRANSPORT_ENABLED, external))
    return nullptr;
  return found;
}

}  // namespace

// The reference is taken before the cast, and the result is a base class inside the engine object.
// Each successful call therefore needs its own Release.
VoENetwork* VoENetwork::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoENetworkImpl*>(engine);
}

// Only keeps the pointer. The destructor uses it again for its trace, so the shared data must
// still exist then.
VoENetworkImpl::VoENetworkImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoENetworkImpl() - ctor");
}

VoENetworkImpl::~VoENetworkImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "~VoENetworkImpl() - dtor");
}

// Here the transport kind is not tested, as this is the call that changes it. The transport comes
// as a reference, so null is no valid input; its address is used only for the trace text before
// the channel receives it.
int VoENetworkImpl::SetExternalTransport(int channel, Transport& transport) {
  voe::ApiCall call(shared_, "SetExternalTransport(channel=%d, transport=0x%x)", channel,
                    NetworkPointerText(&transport));
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetExternalTransport() failed to locate channel");
  return found == nullptr ? -1 : found->RegisterExternalTransport(transport);
}

// Does not check whether a transport is registered; that case is left to the channel, whose result
// is returned.
int VoENetworkImpl::DeRegisterExternalTransport(int channel) {
  voe::ApiCall call(shared_, "DeRegisterExternalTransport(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "DeRegisterExternalTransport() failed to locate channel");
  return found == nullptr ? -1 : found->DeRegisterExternalTransport();
}

// Takes a packet that the application received itself, so the channel must be on an external
// transport, the opposite of what OwnSocketsChannel demands. The length is tested before the
// pointer: null data with length 0 is reported as an invalid length, not as a bad argument. The
// call is traced under kTraceStream, unlike the settings calls.
int VoENetworkImpl::ReceivedRTPPacket(int channel, const void* data, unsigned int length) {
  voe::ApiCall call(shared_, kTraceStream, "ReceivedRTPPacket(channel=%d, length=%u)", channel,
                    length);
  if (!call.Initialized()) return -1;
  if (!call.Check(length >= kNetworkMinRtpLength && length <= kNetworkMaxRtpLength,
                  VE_INVALID_PACKET_LENGTH, "ReceivedRTPPacket() invalid packet length") ||
      !call.Check(data != nullptr, VE_BAD_ARGUMENT, "ReceivedRTPPacket() invalid data vector")) {
    return -1;
  }
  voe::Channel* found = call.GetChannel(channel, "ReceivedRTPPacket() failed to locate channel");
  if (found == nullptr) return -1;
  if (!call.Check(found->ExternalTransport(), VE_WRONG_STATE,
                  "ReceivedRTPPacket() external transport is not enabled")) {
    return -1;
  }
  // The range test above limits the length to 807, so the cast to a signed type cannot change it.
  return found->ReceivedRTPPacket(static_cast<const int8_t*>(data), static_cast<int32_t>(length));
}

// Same order of tests as for RTP, but with bounds of 4 and INT32_MAX. A length of 2147483648 would
// turn negative in the cast to int32_t below, so it is refused first.
int VoENetworkImpl::ReceivedRTCPPacket(int channel, const void* data, unsigned int length) {
  voe::ApiCall call(shared_, kTraceStream, "ReceivedRTCPPacket(channel=%d, length=%u)", channel,
                    length);
  if (!call.Initialized()) return -1;
  // The upper bound keeps the length a positive packet size for the channel.
  if (!call.Check(length >= kNetworkMinRtcpLength && length <= INT32_MAX, VE_INVALID_PACKET_LENGTH,
                  "ReceivedRTCPPacket() invalid packet length") ||
      !call.Check(data != nullptr, VE_BAD_ARGUMENT, "ReceivedRTCPPacket() invalid data vector")) {
    return -1;
  }
  voe::Channel* found = call.GetChannel(channel, "ReceivedRTCPPacket() failed to locate channel");
  if (found == nullptr) return -1;
  if (!call.Check(found->ExternalTransport(), VE_WRONG_STATE,
                  "ReceivedRTCPPacket() external transport is not enabled")) {
    return -1;
  }
  return found->ReceivedRTCPPacket(static_cast<const int8_t*>(data), static_cast<int32_t>(length));
}

// The address buffer is tested before the channel is looked up, so a null buffer is the error
// reported even if the channel is unknown too. The outputs are filled by the channel and are not
// touched by a refusal here.
int VoENetworkImpl::GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  voe::ApiCall call(shared_, "GetSourceInfo(channel=%d, rtpPort=?, rtcpPort=?, ipAddr[]=?)",
                    channel);
  if (!call.Initialized()) return -1;
  if (!call.Check(ipAddr != nullptr, VE_BAD_ARGUMENT, "GetSourceInfo() invalid IP-address buffer"))
    return -1;
  voe::Channel* found = OwnSocketsChannel(call, channel, "GetSourceInfo() failed to locate channel",
                                          "GetSourceInfo() external transport is enabled");
  return found == nullptr ? -1 : found->GetSourceInfo(rtpPort, rtcpPort, ipAddr);
}

// Looks up the host's address and writes it as text. The text is built in a local buffer and
// copied only on success, so a failure leaves |ipAddr| as it was. The buffer needs room for up to
// 40 bytes in the IPv6 case: 32 hex digits, 7 colons and the final zero.
int VoENetworkImpl::GetLocalIP(char ipAddr[64], bool ipv6) {
  voe::ApiCall call(shared_, "GetLocalIP(ipAddr[]=?, ipv6=%d)", ipv6);
  if (!call.Initialized()) return -1;
  if (!call.Check(ipAddr != nullptr, VE_BAD_ARGUMENT, "GetLocalIP() invalid IP-address buffer"))
    return -1;
  uint8_t threads = 1;
  // The lookups below are static calls that do not use this pointer. The object is held across
  // them and must be destroyed on every way out from here.
  UdpTransportImpl* sockets = UdpTransport::Create(-1, threads);
  if (sockets == nullptr)
    return call.Fail(VE_TRANSPORT_ERROR, "GetLocalIP() failed to create socket module");
  char text[64] = {};
  // Carries a failed lookup past the Destroy below; returning at once would leave the socket
  // module behind.
  int result = 0;
  if (ipv6) {
    uint8_t address[16] = {};
    if (UdpTransport::LocalHostAddressIPV6(address) != 0) {
      result = call.Fail(VE_INVALID_IP_ADDRESS, "GetLocalIP() failed to retrieve local IP - 1");
    } else {
      // Every byte prints as two digits and no run of zeros is shortened, so a group of two zero
      // bytes appears as 0000.
      std::snprintf(text, sizeof(text),
                    "%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x:%.2x%.2x",
                    address[0], address[1], address[2], address[3], address[4], address[5],
                    address[6], address[7], address[8], address[9], address[10], address[11],
                    address[12], address[13], address[14], address[15]);
    }
  } else {
    uint32_t address = 0;
    if (UdpTransport::LocalHostAddress(address) != 0) {
      result = call.Fail(VE_INVALID_IP_ADDRESS, "GetLocalIP() failed to retrieve local IP - 2");
    } else {
      // The address is taken in host order with the first number in the top byte: a top byte of
      // 0x0a prints as a leading 10.
      std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xff),
                    static_cast<int>((address >> 16) & 0xff),
                    static_cast<int>((address >> 8) & 0xff), static_cast<int>(address & 0xff));
    }
  }
  UdpTransport::Destroy(sockets);
  if (result != 0) return result;
  // Copies the text and its zero only, so the rest of the caller's buffer keeps its old content.
  std::memcpy(ipAddr, text, std::strlen(text) + 1);
  call.Output("GetLocalIP() => ipAddr=%s", ipAddr);
  return 0;
}

// Refused with VE_EXTERNAL_TRANSPORT_ENABLED when the application supplies the transport, as the
// channel's own sockets are then not in use.
int VoENetworkImpl::EnableIPv6(int channel) {
  voe::ApiCall call(shared_, "EnableIPv6(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = OwnSocketsChannel(call, channel, "EnableIPv6() failed to locate channel",
                                          "EnableIPv6() external transport is enabled");
  return found == nullptr ? -1 : found->EnableIPv6();
}

// False covers more than a disabled IPv6: an uninitialized engine, an unknown channel and an
// external transport give it as well. The recorded error tells these cases apart.
bool VoENetworkImpl::IPv6IsEnabled(int channel) {
  voe::ApiCall call(shared_, "IPv6IsEnabled(channel=%d)", channel);
  if (!call.Initialized()) return false;
  voe::Channel* found = OwnSocketsChannel(call, channel, "IPv6IsEnabled() failed to locate channel",
                                          "IPv6IsEnabled() external transport is enabled");
  return found != nullptr && found->IPv6IsEnabled();
}

// Limits which source the channel accepts. Both ports must lie in 0 to 65535, and the RTP port is
// tested first, so with two bad ports only that one is reported. |ipAddr| may be null and is
// passed on in that case.
int VoENetworkImpl::SetSourceFilter(int channel, int rtpPort, int rtcpPort, const char ipAddr[64]) {
  // Two trace texts are needed because a null address must not reach %s. The optional lets either
  // branch build the call object and still keeps it alive until the method returns.
  std::optional<voe::ApiCall> traced;
  if (ipAddr != nullptr) {
    traced.emplace(shared_, "SetSourceFilter(channel=%d, rtpPort=%d, rtcpPort=%d, ipAddr=%s)",
                   channel, rtpPort, rtcpPort, ipAddr);
  } else {
    traced.emplace(shared_, "SetSourceFilter(channel=%d, rtpPort=%d, rtcpPort=%d)", channel,
                   rtpPort, rtcpPort);
  }
  voe::ApiCall& call = *traced;
  if (!call.Initialized()) return -1;
  if (!call.Check(rtpPort >= 0 && rtpPort <= 65535, VE_INVALID_PORT,
                  "SetSourceFilter() invalid RTP port") ||
      !call.Check(rtcpPort >= 0 && rtcpPort <= 65535, VE_INVALID_PORT,
                  "SetSourceFilter() invalid RTCP port")) {
    return -1;
  }
  voe::Channel* found =
      OwnSocketsChannel(call, channel, "SetSourceFilter() failed to locate channel",
                        "SetSourceFilter() external transport is enabled");
  return found == nullptr ? -1 : found->SetSourceFilter(rtpPort, rtcpPort, ipAddr);
}

// Unlike in SetSourceFilter, the address is an output here, so null is refused.
int VoENetworkImpl::GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) {
  voe::ApiCall call(shared_, "GetSourceFilter(channel=%d, rtpPort=?, rtcpPort=?, ipAddr[]=?)",
                    channel);
  if (!call.Initialized()) return -1;
  if (!call.Check(ipAddr != nullptr, VE_BAD_ARGUMENT,
                  "GetSourceFilter() invalid IP-address buffer")) {
    return -1;
  }
  voe::Channel* found =
      OwnSocketsChannel(call, channel, "GetSourceFilter() failed to locate channel",
                        "GetSourceFilter() external transport is enabled");
  return found == nullptr ? -1 : found->GetSourceFilter(rtpPort, rtcpPort, ipAddr);
}

// |priority| runs from -1 to 7, where -1 stands for none given, and |DSCP| is a 6-bit value from 0
// to 63. A priority cannot be combined with setsockopt: priority 0 with |useSetSockopt| true is
// refused, while -1 with true passes.
int VoENetworkImpl::SetSendTOS(int channel, int DSCP, int priority, bool useSetSockopt) {
  voe::ApiCall call(shared_, "SetSendTOS(channel=%d, DSCP=%d, useSetSockopt=%d)", channel, DSCP,
                    useSetSockopt);
  if (!call.Initialized()) return -1;
  if (!call.Check(DSCP >= 0 && DSCP <= 63, VE_BAD_ARGUMENT, "SetSendTOS() Invalid DSCP value") ||
      !call.Check(priority >= -1 && priority <= 7, VE_BAD_ARGUMENT,
                  "SetSendTOS() Invalid priority value") ||
      !call.Check(priority < 0 || !useSetSockopt, VE_BAD_ARGUMENT,
                  "SetSendTOS() priority and useSetSockopt conflict")) {
    return -1;
  }
  voe::Channel* found = OwnSocketsChannel(call, channel, "SetSendTOS() failed to locate channel",
                                          "SetSendTOS() external transport is enabled");
  return found == nullptr ? -1 : found->SetSendTOS(DSCP, priority, useSetSockopt);
}

// The three outputs go to the channel by reference and stay unchanged if the channel is not found
// or uses an external transport.
int VoENetworkImpl::GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) {
  voe::ApiCall call(shared_, "GetSendTOS(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = OwnSocketsChannel(call, channel, "GetSendTOS() failed to locate channel",
                                          "GetSendTOS() external transport is enabled");
  return found == nullptr ? -1 : found->GetSendTOS(DSCP, priority, useSetSockopt);
}

// The service type and the DSCP override are passed on as given, so the channel decides which
// values it takes.
int VoENetworkImpl::SetSendGQOS(int channel, bool enable, int serviceType, int overrideDSCP) {
  voe::ApiCall call(shared_, "SetSendGQOS(channel=%d, enable=%d, serviceType=%d, overrideDSCP=%d)",
                    channel, enable, serviceType, overrideDSCP);
  if (!call.Initialized()) return -1;
  voe::Channel* found = OwnSocketsChannel(call, channel, "SetSendGQOS() failed to locate channel",
                                          "SetSendGQOS() external transport is enabled");
  return found == nullptr ? -1 : found->SetSendGQoS(enable, serviceType, overrideDSCP);
}

int VoENetworkImpl::GetSendGQOS(int channel, bool& enabled, int& serviceType, int& overrideDSCP) {
  voe::ApiCall call(shared_, "GetSendGQOS(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = OwnSocketsChannel(call, channel, "GetSendGQOS() failed to locate channel",
                                          "GetSendGQOS() external transport is enabled");
  return found == nullptr ? -1 : found->GetSendGQoS(enabled, serviceType, overrideDSCP);
}

// The timeout is tested only when enabling: 1 and 150 pass, 0 and 151 are refused, but disabling
// works with any value. The transport kind is not tested, so channels on an external transport
// reach the channel call too.
int VoENetworkImpl::SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds) {
  voe::ApiCall call(shared_,
                    "SetPacketTimeoutNotification(channel=%d, enable=%d, timeoutSeconds=%d)",
                    channel, enable, timeoutSeconds);
  if (!call.Initialized()) return -1;
  if (!call.Check(
          !enable || (timeoutSeconds >= 1 && timeoutSeconds <= kNetworkMaxSupervisionSeconds),
          VE_BAD_ARGUMENT, "SetPacketTimeoutNotification() invalid timeout size")) {
    return -1;
  }
  voe::Channel* found =
      call.GetChannel(channel, "SetPacketTimeoutNotification() failed to locate channel");
  return found == nullptr ? -1 : found->SetPacketTimeoutNotification(enable, timeoutSeconds);
}

// Reads back through the channel, which holds the setting; nothing is stored in this class.
int VoENetworkImpl::GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) {
  voe::ApiCall call(
      shared_, "GetPacketTimeoutNotification(channel=%d, enabled=?, timeoutSeconds=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "GetPacketTimeoutNotification() failed to locate channel");
  return found == nullptr ? -1 : found->GetPacketTimeoutNotification(enabled, timeoutSeconds);
}

// The observer is a reference, so there is no null to test for; removing one goes through
// DeRegisterDeadOrAliveObserver.
int VoENetworkImpl::RegisterDeadOrAliveObserver(int channel, ConnectionObserver& observer) {
  voe::ApiCall call(shared_, "RegisterDeadOrAliveObserver(channel=%d, observer=0x%x)", channel,
                    NetworkPointerText(&observer));
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "RegisterDeadOrAliveObserver() failed to locate channel");
  return found == nullptr ? -1 : found->RegisterDeadOrAliveObserver(observer);
}

int VoENetworkImpl::DeRegisterDeadOrAliveObserver(int channel) {
  voe::ApiCall call(shared_, "DeRegisterDeadOrAliveObserver(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "DeRegisterDeadOrAliveObserver() failed to locate channel");
  return found == nullptr ? -1 : found->DeRegisterDeadOrAliveObserver();
}

// Uses the same 1 to 150 second rule as the packet timeout, again skipped when disabling. This
// call does not ask whether an observer is registered.
int VoENetworkImpl::SetPeriodicDeadOrAliveStatus(int channel, bool enable, int sampleTimeSeconds) {
  voe::ApiCall call(shared_,
                    "SetPeriodicDeadOrAliveStatus(channel=%d, enable=%d, sampleTimeSeconds=%d)",
                    channel, enable, sampleTimeSeconds);
  if (!call.Initialized()) return -1;
  if (!call.Check(
          !enable || (sampleTimeSeconds >= 1 && sampleTimeSeconds <= kNetworkMaxSupervisionSeconds),
          VE_BAD_ARGUMENT, "SetPeriodicDeadOrAliveStatus() invalid sample time")) {
    return -1;
  }
  voe::Channel* found =
      call.GetChannel(channel, "SetPeriodicDeadOrAliveStatus() failed to locate channel");
  return found == nullptr ? -1 : found->SetPeriodicDeadOrAliveStatus(enable, sampleTimeSeconds);
}

int VoENetworkImpl::GetPeriodicDeadOrAliveStatus(int channel, bool& enabled,
                                                 int& sampleTimeSeconds) {
  voe::ApiCall call(
      shared_, "GetPeriodicDeadOrAliveStatus(channel=%d, enabled=?, sampleTimeSeconds=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "GetPeriodicDeadOrAliveStatus() failed to locate channel");
  return found == nullptr ? -1 : found->GetPeriodicDeadOrAliveStatus(enabled, sampleTimeSeconds);
}

// Sends the application's own bytes from one of the channel's sockets, the RTCP one if
// |useRtcpSocket| is set. The pointer is tested before the length, the reverse of the receive
// calls, so null data with length 0 is a bad argument here. An external transport is not tested at
// this level.
int VoENetworkImpl::SendUDPPacket(int channel, const void* data, unsigned int length,
                                  int& transmittedBytes, bool useRtcpSocket) {
  voe::ApiCall call(shared_, "SendUDPPacket(channel=%d, data=0x%x, length=%u, useRTCP=%d)", channel,
                    NetworkPointerText(data), length, useRtcpSocket);
  if (!call.Initialized()) return -1;
  if (!call.Check(data != nullptr, VE_BAD_ARGUMENT, "SendUDPPacket() invalid data buffer") ||
      !call.Check(length != 0, VE_INVALID_PACKET_LENGTH, "SendUDPPacket() invalid packet size")) {
    return -1;
  }
  voe::Channel* found = call.GetChannel(channel, "SendUDPPacket() failed to locate channel");
  // |transmittedBytes| is left to the channel, so after a refusal above it still holds the
  // caller's value.
  return found == nullptr ? -1
                          : found->SendUDPPacket(data, length, transmittedBytes, useRtcpSocket);
}

}  // namespace morva
