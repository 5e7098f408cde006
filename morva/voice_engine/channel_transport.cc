// The channel's transport: every packet between its RTP/RTCP module and the
// network, through the dumps and the application's cipher, over its own UDP
// transport or the application's; with the UDP transport's set-up.
#include <cstring>
#include <memory>
#include <new>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/rtpdump.h"
#include "morva/system/trace.h"
#include "morva/udp_transport/udptransportimpl.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/voe_encryption.h"

namespace morva {
namespace voe {

namespace {

// Copies a text of at most 63 characters and its terminator.
void ChannelCopyIp(char* out, const char* in) {
  // The destination must have room for 64 bytes whatever the address length, because strncpy fills
  // the rest of its 63 bytes with zeros: a 9-character address is followed by 54 zeros, then by
  // the terminator below.
  std::strncpy(out, in, 63);
  // strncpy writes no terminator when the source has 63 characters or more, so the last byte is
  // set by hand. A 70-character text is cut to its first 63.
  out[63] = '\0';
}

}  // namespace

// RTP entry point. It shares one send path with SendRTCPPacket, and the false here picks the RTP
// buffers, cipher call, transport method and trace texts.
int Channel::SendPacket(int channel, const void* data, int len) {
  return SendPacketOf(false, channel, data, len);
}

// RTCP entry point: the same path with the flag set, which also leaves out the extra-packet header
// rewrite and lowers the trace level of a failed transmission.
int Channel::SendRTCPPacket(int channel, const void* data, int len) {
  return SendPacketOf(true, channel, data, len);
}

// Runs the steps in a fixed order: header rewrite, dump, encryption, transmission. The dump
// therefore records the rewritten header and the plain payload, and the cipher sees the packet in
// its final form. Returns what the transport returned, or -1 when there is no transport, the
// encryption fails or the transport answers with a negative value.
int Channel::SendPacketOf(bool rtcp, int channel, const void* data, int len) {
  // Keeps the low 16 bits, so 0x00020003 becomes 3. This reduced number goes to the traces and the
  // transport, while the cipher is given channel_id_ instead.
  channel = channel & 0xFFFF;
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             rtcp ? "Channel::SendRTCPPacket(channel=%d, len=%d)"
                  : "Channel::SendPacket(channel=%d, len=%d)",
             channel, len);
  Transport* transport;
  bool external;
  {
    // Both members are read under one lock, so the pointer and the flag belong to the same state:
    // registering and deregistering an external transport change the two together under this lock.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    transport = transport_ptr_;
    external = external_transport_;
  }
  // The pointer can be null here, and it is tested before any other work so that a packet with
  // nowhere to go is neither dumped nor encrypted.
  if (transport == nullptr) {
    Trace::Add(kTraceError, kTraceVoice, Id(),
               rtcp ? "Channel::SendRTCPPacket() failed to send RTCP packet due to invalid transport "
                      "object"
                    : "Channel::SendPacket() failed to send RTP packet due to invalid transport object");
    return -1;
  }
  // The const is cast away because the header rewrite below writes into the caller's memory, so an
  // RTP packet that meets its conditions must lie in a writable buffer.
  uint8_t* packet = static_cast<uint8_t*>(const_cast<void*>(data));
  int length = len;
  // The extra packet's header, rewritten in the module's own buffer: only
  // the packet that InsertExtraRTPPacket is sending on this thread.
  if (!rtcp && insert_extra_rtp_packet_ && extra_packet_thread_ == std::this_thread::get_id() &&
      length >= 2 && (packet[1] & 0x7F) == extra_packet_sent_payload_type_) {
    // In RTP the second byte holds the marker in its top bit and the payload type in the other
    // seven. With extra_payload_type_ 100 and the marker set, the byte becomes 100 | 0x80 = 228;
    // without the marker it stays 100. The length test above guarantees that this byte exists.
    packet[1] = static_cast<uint8_t>(extra_payload_type_ | (extra_marker_bit_ ? 0x80 : 0));
    // Clearing the flag limits the rewrite to one packet: a later packet with the same payload
    // type keeps its own header.
    insert_extra_rtp_packet_ = false;
  }
  if (length > 0 && length <= 0xFFFF &&
      rtp_dump_out_->DumpPacket(packet, static_cast<uint16_t>(length)) == -1) {
    // A failed dump is only traced, and the packet is still sent. A length outside 1 to 65535
    // skips the dump, whose size argument has 16 bits, but goes on to the next steps.
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               rtcp ? "Channel::SendRTCPPacket() RTCP dump to output file failed"
                    : "Channel::SendPacket() RTP dump to output file failed");
  }
  if (encrypting_) {
    // Holding the callback lock across the pointer test and the cipher call keeps other code that
    // takes this lock from running in between. The cipher runs with the lock held, so a slow one
    // delays everything else that needs it.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    if (encryption_ptr_ != nullptr) {
      // A reference to the member, not a copy of the pointer, so the buffer allocated below is
      // kept for later packets. RTP and RTCP have one each, so encrypting one kind does not
      // overwrite the output of the other.
      uint8_t*& buffer = rtcp ? encryption_rtcp_buffer_ : encryption_rtp_buffer_;
      // Starts at 0 so that each way of not reaching the cipher, an input that is too long or a
      // failed allocation, ends in the same failure branch below as a cipher that reports no
      // output.
      int encrypted = 0;
      // The cipher writes into a buffer of one IP packet: a longer input is
      // not given to it, and a longer answer is not sent. Either would have
      // the cipher write, or the send read, past the buffer's end.
      if (length <= kVoiceEngineMaxIpPacketSizeBytes) {
        // Allocated when the first packet needs it. The nothrow form gives null instead of an
        // exception, and the null test after it turns that into an encryption failure.
        if (buffer == nullptr) buffer = new (std::nothrow) uint8_t[kVoiceEngineMaxIpPacketSizeBytes];
        if (buffer != nullptr) {
          if (rtcp) {
            encryption_ptr_->EncryptRtcp(channel_id_, packet, buffer, length, &encrypted);
          } else {
            encryption_ptr_->Encrypt(channel_id_, packet, buffer, length, &encrypted);
          }
        }
      }
      // A packet whose encryption fails is dropped with -1; it does not go out in its plain form.
      if (encrypted <= 0 || encrypted > kVoiceEngineMaxIpPacketSizeBytes) {
        SetLastError(VE_ENCRYPTION_FAILED, kTraceError,
                     rtcp ? "Channel::SendRTCPPacket() encryption failed"
                          : "Channel::SendPacket() encryption failed");
        return -1;
      }
      // From here on the packet is the cipher's output, and its length may differ from the
      // input's: a 172-byte packet that grows to 182 bytes is sent as 182.
      packet = buffer;
      length = encrypted;
    }
  }
  // A lost RTCP packet is traced as debug information and a lost RTP packet as an error. The level
  // affects only the trace; both return -1.
  const TraceLevel failure_level = rtcp ? kTraceDebugInfo : kTraceError;
  if (external) {
    // The external transport is called with the lock held and through the member, not the earlier
    // snapshot. DeRegisterExternalTransport takes the same lock, so it waits for a send in
    // progress here, and a change made since the snapshot is seen. The transport's own code
    // therefore runs inside the callback lock.
    CriticalSectionScoped cs(callback_crit_sect_.get());
    const int sent = rtcp ? transport_ptr_->SendRTCPPacket(channel, packet, length)
                          : transport_ptr_->SendPacket(channel, packet, length);
    if (sent < 0) {
      Trace::Add(failure_level, kTraceVoice, Id(),
                 rtcp ? "Channel::SendRTCPPacket() transmission using external transport failed"
                      : "Channel::SendPacket() RTP transmission using external transport failed");
      return -1;
    }
    return sent;
  }
  // The other branch uses the snapshot and sends without holding the callback lock, so a socket
  // send does not hold up code waiting for that lock.
  const int sent = rtcp ? transport->SendRTCPPacket(channel, packet, length)
                        : transport->SendPacket(channel, packet, length);
  if (sent < 0) {
    Trace::Add(failure_level, kTraceVoice, Id(),
               rtcp ? "Channel::SendRTCPPacket() transmission using Morva sockets failed"
                    : "Channel::SendPacket() RTP transmission using Morva sockets failed");
    return -1;
  }
  return sent;
}

// RTP entry point for received packets, reached from ReceivedRTPPacket among others. It returns
// nothing, so a rejected packet shows only in the last error and the trace.
void Channel::IncomingRTPPacket(const int8_t* packet, int32_t packet_length, const char* from_ip,
                                uint16_t from_port) {
  IncomingPacketOf(false, packet, packet_length, from_ip, from_port);
}

void Channel::IncomingRTCPPacket(const int8_t* packet, int32_t packet_length, const char* from_ip,
                                 uint16_t from_port) {
  IncomingPacketOf(true, packet, packet_length, from_ip, from_port);
}

// Mirrors the send path in reverse: the packet is decrypted first, then dumped, then given to the
// RTP/RTCP module. The dump thus holds plain packets in both directions. The sender's address and
// port are used for the trace alone.
void Channel::IncomingPacketOf(bool rtcp, const int8_t* packet, int32_t packet_length,
                               const char* from_ip, uint16_t from_port) {
  Trace::Add(kTraceStream, kTraceVoice, Id(),
             rtcp ? "Channel::IncomingRTCPPacket(rtcpPacketLength=%d, fromIP=%s, fromPort=%u)"
                  : "Channel::IncomingRTPPacket(rtpPacketLength=%d, fromIP=%s, fromPort=%u)",
             packet_length, from_ip != nullptr ? from_ip : "", from_port);
  // The upper bound protects the 16-bit lengths used further down: without it a length of 65536
  // would be narrowed to 0, and 70000 to 4464.
  if (packet == nullptr || packet_length <= 0 || packet_length > 0xFFFF) {
    SetLastError(VE_TRANSPORT_ERROR, kTraceWarning,
                 rtcp ? "Channel::IncomingRTCPPacket() RTCP packet is invalid"
                      : "Channel::IncomingRTPPacket() RTP packet is invalid");
    return;
  }
  // The playout time is taken on arrival, before decryption and parsing. When it cannot be
  // obtained, the stored value of the previous packet stays. RTP and RTCP keep separate values.
  uint32_t playout_timestamp = 0;
  if (GetPlayoutTimeStamp(playout_timestamp) == 0) {
    (rtcp ? playout_time_stamp_rtcp_ : playout_time_stamp_rtp_) = playout_timestamp;
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(packet);
  int length = packet_length;
  if (decrypting_) {
    CriticalSectionScoped cs(callback_crit_sect_.get());
    if (encryption_ptr_ != nullptr) {
      // Decryption has its own pair of buffers, apart from those of the send path, so a packet
      // being received does not overwrite one being sent.
      uint8_t*& buffer = rtcp ? decryption_rtcp_buffer_ : decryption_rtp_buffer_;
      // As when sending, 0 stands for failure until the cipher reports a length, so an oversized
      // packet or a failed allocation is dropped by the check below.
      int decrypted = 0;
      // RTCP has no upper bound: what does not fit the buffer is dropped
      // before the cipher sees it, which would write past the buffer's end
      // decrypting it; an answer longer than the buffer is dropped too.
      if (length <= kVoiceEngineMaxIpPacketSizeBytes) {
        if (buffer == nullptr) buffer = new (std::nothrow) uint8_t[kVoiceEngineMaxIpPacketSizeBytes];
        if (buffer != nullptr) {
          // The cipher's interface takes a non-const input, although the channel itself only reads
          // these bytes.
          unsigned char* in = const_cast<unsigned char*>(data);
          if (rtcp) {
            encryption_ptr_->DecryptRtcp(channel_id_, in, buffer, length, &decrypted);
          } else {
            encryption_ptr_->Decrypt(channel_id_, in, buffer, length, &decrypted);
          }
        }
      }
      if (decrypted <= 0 || decrypted > kVoiceEngineMaxIpPacketSizeBytes) {
        SetLastError(VE_DECRYPTION_FAILED, kTraceError,
                     rtcp ? "Channel::IncomingRTCPPacket() decryption failed"
                          : "Channel::IncomingRTPPacket() decryption failed");
        return;
      }
      // The dump and the module both read from the member buffer from here on, with the decrypted
      // length in place of the received one.
      data = buffer;
      length = decrypted;
    }
  }
  // Like the outgoing dump, this one cannot stop the packet: a failure is traced as a warning and
  // the module still gets the data.
  if (rtp_dump_in_->DumpPacket(data, static_cast<uint16_t>(length)) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, Id(),
               rtcp ? "Channel::IncomingRTCPPacket() RTCP dump to input file failed"
                    : "Channel::IncomingRTPPacket() RTP dump to input file failed");
  }
  // RTP and RTCP enter the module through the same call, without the flag. A refusal sets the last
  // error, and the playout time stored above is kept.
  if (rtp_rtcp_module_->IncomingPacket(data, static_cast<uint16_t>(length)) == -1) {
    SetLastError(VE_TRANSPORT_ERROR, kTraceWarning,
                 rtcp ? "Channel::IncomingRTCPPacket() RTCP packet is invalid"
                      : "Channel::IncomingRTPPacket() RTP packet is invalid");
  }
}

// Hands in a packet that did not come through the UDP transport. A loopback address and port 0
// fill in for the sender, which matters only to the trace. The result is 0 even for a rejected
// packet; the last error tells the difference.
int32_t Channel::ReceivedRTPPacket(const int8_t* data, int32_t length) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::ReceivedRTPPacket()");
  IncomingRTPPacket(data, length, "127.0.0.1", 0);
  return 0;
}

// The RTCP counterpart, with the same placeholder sender and the same constant result of 0.
int32_t Channel::ReceivedRTCPPacket(const int8_t* data, int32_t length) {
  Trace::Add(kTraceStream, kTraceVoice, Id(), "Channel::ReceivedRTCPPacket()");
  IncomingRTCPPacket(data, length, "127.0.0.1", 0);
  return 0;
}

// Allowed only while the UDP transport has neither send nor receive sockets ready and no other
// external transport is registered; replacing one takes a deregistration first. Each refusal has
// its own error code and leaves the state as it was.
int32_t Channel::RegisterExternalTransport(Transport& transport) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::RegisterExternalTransport()");
  // Held from the checks to the assignments, so two registrations at once cannot both find the
  // flag clear.
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (Udp() != nullptr && Udp()->SendSocketsReady()) {
    SetLastError(VE_SEND_SOCKETS_EXIST, kTraceError,
                 "RegisterExternalTransport() send sockets already initialized");
    return -1;
  }
  if (Udp() != nullptr && Udp()->ReceiveSocketsReady()) {
    SetLastError(VE_RECEIVE_SOCKETS_EXIST, kTraceError,
                 "RegisterExternalTransport() receive sockets already initialized");
    return -1;
  }
  if (external_transport_) {
    SetLastError(VE_WRONG_STATE, kTraceError,
                 "RegisterExternalTransport() external transport already enabled");
    return -1;
  }
  // Only the address is kept, so the application's object must live for as long as it is
  // registered.
  transport_ptr_ = &transport;
  external_transport_ = true;
  return 0;
}

// Puts the channel's own transport back in place. Calling it with nothing registered is harmless
// to the state: it leaves a warning as the last error and returns 0.
int32_t Channel::DeRegisterExternalTransport() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::DeRegisterExternalTransport()");
  CriticalSectionScoped cs(callback_crit_sect_.get());
  if (!external_transport_) {
    SetLastError(VE_WRONG_STATE, kTraceWarning,
                 "DeRegisterExternalTransport() external transport already disabled");
    return 0;
  }
  external_transport_ = false;
  // Pointer and flag change under the same lock, which is what lets SendPacketOf read them as a
  // matching pair.
  transport_ptr_ = socket_transport_;
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "DeRegisterExternalTransport() internal Transport is enabled");
  return 0;
}

// Sends the bytes as they are: no dump, no encryption, no header rewrite, and the channel's own id
// instead of a caller's number. The transport's result is passed back unchanged, and SendUDPPacket
// judges it.
int Channel::SendPacketRaw(const void* data, int len, bool rtcp) {
  Transport* transport;
  {
    CriticalSectionScoped cs(callback_crit_sect_.get());
    transport = transport_ptr_;
  }
  if (transport == nullptr) return -1;
  return rtcp ? transport->SendRTCPPacket(channel_id_, data, len)
              : transport->SendPacket(channel_id_, data, len);
}

// Sends an application's datagram over the channel's sockets. It needs the internal transport, a
// channel that is sending and, for the RTCP socket, RTCP switched on. When one of these is
// missing, transmitted_bytes is left untouched; an invalid packet or a failed transmission sets it
// to 0.
int32_t Channel::SendUDPPacket(const void* data, unsigned int length, int& transmitted_bytes,
                               bool use_rtcp_socket) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SendUDPPacket()");
  if (ExternalTransport()) {
    SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError,
                 "SendUDPPacket() external transport is enabled");
    return -1;
  }
  if (use_rtcp_socket && rtp_rtcp_module_->RTCP() == kRtcpOff) {
    SetLastError(VE_RTCP_DISABLED, kTraceError, "SendUDPPacket() RTCP is disabled");
    return -1;
  }
  if (!Sending()) {
    SetLastError(VE_NOT_SENDING, kTraceError, "SendUDPPacket() not sending");
    return -1;
  }
  // No datagram carries nothing, or more than 64 KB: such a packet fails as
  // its transmission would, without a copy being made first.
  if (data == nullptr || length == 0 || length > 0xFFFF) {
    SetLastError(VE_SEND_FAILED, kTraceError, "SendUDPPacket() transmission failed");
    transmitted_bytes = 0;
    return -1;
  }
  // The transport gets a private copy, which the unique_ptr releases on every path out of the
  // function.
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
  if (copy == nullptr) {
    SetLastError(VE_CREATION_FAILED, kTraceError, "SendUDPPacket() memory allocation failed");
    return -1;
  }
  std::memcpy(copy.get(), data, length);
  transmitted_bytes = SendPacketRaw(copy.get(), static_cast<int>(length), use_rtcp_socket);
  // Zero bytes sent counts as a failure here, although SendPacketOf would return a 0 to its caller
  // as it is.
  if (transmitted_bytes > 0) {
    Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "SendUDPPacket() => transmittedBytes=%d",
               transmitted_bytes);
    return 0;
  }
  SetLastError(VE_SEND_FAILED, kTraceError, "SendUDPPacket() transmission failed");
  transmitted_bytes = 0;
  return -1;
}

// Creates the receive sockets, which must happen before the channel sends or receives and without
// an external transport. The order here is RTP port, RTCP port, address, while the UDP transport
// takes the RTCP port last.
int32_t Channel::SetLocalReceiver(uint16_t rtp_port, uint16_t rtcp_port, const char* ip_addr,
                                  const char* multicast_ip_addr) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetLocalReceiver()");
  if (ExternalTransport()) {
    SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError,
                 "SetLocalReceiver() conflict with external transport");
    return -1;
  }
  if (Sending()) {
    SetLastError(VE_ALREADY_SENDING, kTraceError, "SetLocalReceiver() already sending");
    return -1;
  }
  if (receiving_) {
    SetLastError(VE_ALREADY_RECEIVING, kTraceError, "SetLocalReceiver() already receiving");
    return -1;
  }
  if (Udp()->InitializeReceiveSockets(this, rtp_port, ip_addr, multicast_ip_addr, rtcp_port) != 0) {
    // The UDP transport reports only that it failed; the cause is fetched from LastError and
    // mapped to the engine's own code. A cause not listed becomes a general socket error.
    switch (Udp()->LastError()) {
      case UdpTransport::kFailedToBindPort:
        SetLastError(VE_BINDING_FAILED, kTraceError, "SetLocalReceiver() binding failed");
        break;
      case UdpTransport::kIpAddressInvalid:
        SetLastError(VE_INVALID_IP_ADDRESS, kTraceError, "SetLocalReceiver() invalid IP address");
        break;
      case UdpTransport::kSocketInvalid:
        SetLastError(VE_SOCKET_ERROR, kTraceError, "SetLocalReceiver() invalid socket");
        break;
      case UdpTransport::kPortInvalid:
        SetLastError(VE_INVALID_PORT, kTraceError, "SetLocalReceiver() invalid port");
        break;
      default:
        SetLastError(VE_SOCKET_ERROR, kTraceError, "SetLocalReceiver() undefined socket error");
        break;
    }
    return -1;
  }
  return 0;
}

int32_t Channel::GetLocalReceiver(int& port, int& rtcp_port, char ip_addr[]) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetLocalReceiver()");
  if (ExternalTransport()) {
    SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError,
                 "GetLocalReceiver() conflict with external transport");
    return -1;
  }
  // The results go into locals first, so on failure the caller's variables keep their values. The
  // multicast address is fetched because the call requires it and is then discarded.
  char ip[64] = {};
  char multicast[64] = {};
  uint16_t rtp = 0, rtcp = 0;
  if (Udp()->GetReceiveSocketInfo(ip, rtp, rtcp, multicast) != 0) {
    SetLastError(VE_SOCKET_INFO_UNAVAILABLE, kTraceError,
                 "GetLocalReceiver() unable to retrieve socket information");
    return -1;
  }
  port = rtp;
  rtcp_port = rtcp;
  // The address is optional: null skips it. Otherwise the array needs 64 bytes, which its unsized
  // parameter does not show.
  if (ip_addr != nullptr) ChannelCopyIp(ip_addr, ip);
  return 0;
}

// Works in two stages: the destination first, then, if asked for, a separate local source port. An
// error in the second stage returns -1 with the destination already set.
int32_t Channel::SetSendDestination(uint16_t rtp_port, const char* ip_addr, int source_port,
                                    uint16_t rtcp_port) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetSendDestination()");
  if (ExternalTransport()) {
    SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError,
                 "SetSendDestination() conflict with external transport");
    return -1;
  }
  if (Udp()->SetSendDestination(ip_addr, rtp_port, rtcp_port) != 0) {
    switch (Udp()->LastError()) {
      case UdpTransport::kIpAddressInvalid:
        SetLastError(VE_INVALID_IP_ADDRESS, kTraceError, "SetSendDestination() invalid IP address 1");
        break;
      case UdpTransport::kSocketInvalid:
        SetLastError(VE_SOCKET_ERROR, kTraceError, "SetSendDestination() invalid socket 1");
        break;
      case UdpTransport::kMulticastAddressInvalid:
        SetLastError(VE_INVALID_MULTICAST_ADDRESS, kTraceError,
                     "SetSendDestination() invalid multicast address");
        break;
      case UdpTransport::kQosError:
        SetLastError(VE_QOS_ERROR, kTraceError, "SetSendDestination() failed to set QoS");
        break;
      default:
        SetLastError(VE_SOCKET_ERROR, kTraceError, "SetSendDestination() undefined socket error 1");
        break;
    }
    return -1;
  }
  // -1 means that the caller has no wish about the source port, so the destination alone is
  // enough.
  if (source_port == -1) return 0;
  char ip[64] = {};
  char multicast[64] = {};
  uint16_t rtp = 0, rtcp = 0;
  // The local receive port must be known to decide whether an extra socket is needed, so choosing
  // a source port depends on the receive side being set up.
  if (Udp()->GetReceiveSocketInfo(ip, rtp, rtcp, multicast) != 0) {
    SetLastError(VE_SOCKET_INFO_UNAVAILABLE, kTraceError,
                 "SetSendDestination() failed to retrieve socket information");
    return -1;
  }
  if (source_port == rtp) {
    // Packets already leave from the receive socket.
    Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
               "SetSendDestination() sourcePort equals the local receive port => no extra socket is "
               "created");
    return 0;
  }
  // RTCP gets the port after the RTP one: source port 5000 gives 5000 for RTP and 5001 for RTCP.
  if (Udp()->InitializeSourcePorts(static_cast<uint16_t>(source_port),
                                   static_cast<uint16_t>(source_port + 1)) != 0) {
    switch (Udp()->LastError()) {
      case UdpTransport::kIpAddressInvalid:
        SetLastError(VE_INVALID_IP_ADDRESS, kTraceError, "SetSendDestination() invalid IP address 2");
        break;
      case UdpTransport::kSocketInvalid:
        SetLastError(VE_SOCKET_ERROR, kTraceError, "SetSendDestination() invalid socket 2");
        break;
      default:
        SetLastError(VE_SOCKET_ERROR, kTraceError, "SetSendDestination() undefined socket error 2");
        break;
    }
    return -1;
  }
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "SetSendDestination() extra local socket is created to facilitate unique source port");
  return 0;
}

// Also false when the channel has no UDP transport at all.
bool Channel::SendSocketsInitialized() const {
  return Udp() != nullptr && Udp()->SendSocketsReady();
}

int32_t Channel::GetSendDestination(int& port, char ip_addr[64], int& source_port, int& rtcp_port) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetSendDestination()");
  if (ExternalTransport()) {
    SetLastError(VE_EXTERNAL_TRANSPORT_ENABLED, kTraceError,
                 "GetSendDestination() conflict with external transport");
    return -1;
  }
  // The locals start empty and at zero, so a value that the calls below do not fill in is reported
  // as an empty address or port 0.
  char ip[64] = {};
  uint16_t rtp = 0, rtcp = 0, source_rtp = 0, source_rtcp = 0;
  Udp()->GetSendSocketInfo(ip, rtp, rtcp);
  Udp()->GetSourcePorts(source_rtp, source_rtcp);
  port = rtp;
  rtcp_port = rtcp;
  source_port = source_rtp;
  if (ip_addr != nullptr) ChannelCopyIp(ip_addr, ip);
  return 0;
}

int32_t Channel::GetSourceInfo(int& rtp_port, int& rtcp_port, char ip_addr[64]) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetSourceInfo()");
  char ip[64] = {};
  uint16_t rtp = 0, rtcp = 0;
  // Asks for the remote side's address and ports. The outputs are written only on success.
  if (Udp()->GetRemoteSocketInfo(ip, rtp, rtcp) != 0) {
    SetLastError(VE_TRANSPORT_ERROR, kTraceError,
                 "GetSourceInfo() failed to retrieve remote socket information");
    return -1;
  }
  rtp_port = rtp;
  rtcp_port = rtcp;
  if (ip_addr != nullptr) ChannelCopyIp(ip_addr, ip);
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetSourceInfo() => rtpPort=%d, rtcpPort=%d, ipAddr=%s",
             rtp_port, rtcp_port, ip);
  return 0;
}

int32_t Channel::EnableIPv6() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::EnableIPv6()");
  // The address family has to be chosen before any socket exists, so one ready side, receive or
  // send, is enough to refuse.
  if (Udp()->ReceiveSocketsReady() || Udp()->SendSocketsReady()) {
    SetLastError(VE_WRONG_STATE, kTraceError, "EnableIPv6() socket layer is already initialized");
    return -1;
  }
  if (Udp()->EnableIPv6() != 0) {
    SetLastError(VE_SOCKET_ERROR, kTraceError, "EnableIPv6() failed to enable IPv6");
    Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "UdpTransport::LastError() => %d",
               static_cast<int>(Udp()->LastError()));
    return -1;
  }
  return 0;
}

bool Channel::IPv6IsEnabled() const {
  const bool enabled = Udp()->IpV6Enabled();
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "IPv6IsEnabled() => %d", enabled);
  return enabled;
}

int32_t Channel::SetSourceFilter(int rtp_port, int rtcp_port, const char* ip_addr) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetSourceFilter()");
  // Ports are set before the address. If the address is then refused, the function returns -1
  // after the port filter has already been accepted.
  if (Udp()->SetPortFilter(static_cast<uint16_t>(rtp_port), static_cast<uint16_t>(rtcp_port)) != 0) {
    SetLastError(VE_TRANSPORT_ERROR, kTraceError, "SetSourceFilter() failed to set filter ports");
    Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "UdpTransport::LastError() => %d",
               static_cast<int>(Udp()->LastError()));
    return -1;
  }
  if (Udp()->SetIPFilter(ip_addr) != 0) {
    SetLastError(VE_INVALID_IP_ADDRESS, kTraceError, "SetSourceFilter() failed to set filter IP address");
    Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "UdpTransport::LastError() => %d",
               static_cast<int>(Udp()->LastError()));
    return -1;
  }
  return 0;
}

int32_t Channel::GetSourceFilter(int& rtp_port, int& rtcp_port, char ip_addr[]) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetSourceFilter()");
  uint16_t rtp = 0, rtcp = 0;
  // A failure here is not fatal: the ports are reported as 0, the last error is set as a warning,
  // and the function still goes on to the address and returns 0.
  if (Udp()->GetPortFilter(rtp, rtcp) != 0) {
    SetLastError(VE_TRANSPORT_ERROR, kTraceWarning, "GetSourceFilter() failed to retrieve filter ports");
    rtp = rtcp = 0;
  }
  char ip[64] = {};
  // Clearing the whole array discards anything a failed call may have written, so the caller gets
  // an empty string.
  if (Udp()->FilterIP(ip) != 0) std::memset(ip, 0, sizeof(ip));
  rtp_port = rtp;
  rtcp_port = rtcp;
  if (ip_addr != nullptr) ChannelCopyIp(ip_addr, ip);
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(), "GetSourceFilter() => rtpPort=%d, rtcpPort=%d, ipAddr=%s",
             rtp_port, rtcp_port, ip);
  return 0;
}

// Sets the DSCP and then, if wanted, the priority. The priority is tried only after the DSCP was
// accepted, and -1 leaves it alone. Each step maps the transport's error by itself, since the same
// cause has different texts, and one shared exit traces the raw code.
int32_t Channel::SetSendTOS(int dscp, int priority, bool use_set_sockopt) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::SetSendTOS(DSCP=%d, useSetSockopt=%d)",
             dscp, use_set_sockopt);
  bool failed = false;
  if (Udp()->SetTOSValue(dscp, use_set_sockopt) != 0) {
    failed = true;
    switch (Udp()->LastError()) {
      case UdpTransport::kSocketInvalid:
        SetLastError(VE_SOCKET_ERROR, kTraceError, "SetSendTOS() invalid Socket");
        break;
      case UdpTransport::kTosInvalid:
        SetLastError(VE_INVALID_TOS, kTraceError, "SetSendTOS() invalid TOS");
        break;
      case UdpTransport::kQosError:
        SetLastError(VE_GQOS_ERROR, kTraceError, "SetSendTOS() GQOS error");
        break;
      default:
        SetLastError(VE_TOS_ERROR, kTraceError, "SetSendTOS() TOS error");
        break;
    }
  } else if (priority != -1 && Udp()->SetPCPValue(priority) != 0) {
    failed = true;
    switch (Udp()->LastError()) {
      case UdpTransport::kSocketInvalid:
        SetLastError(VE_SOCKET_ERROR, kTraceError, "SetSendTOS() invalid Socket");
        break;
      case UdpTransport::kQosError:
        SetLastError(VE_GQOS_ERROR, kTraceError, "SetSendTOS() GQOS conflict");
        break;
      default:
        SetLastError(VE_TOS_ERROR, kTraceError, "SetSendTOS() PCP error");
        break;
    }
  }
  if (failed) {
    Trace::Add(kTraceError, kTraceVoice, Id(), "UdpTransport =>  lastError = %d",
               static_cast<int>(Udp()->LastError()));
    return -1;
  }
  return 0;
}

int32_t Channel::GetSendTOS(int& dscp, int& priority, bool& use_set_sockopt) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::GetSendTOS(DSCP=?, useSetSockopt=?)");
  int32_t value = 0;
  // The flag is filled in directly by the transport, while the DSCP passes through a local because
  // the types differ. If the priority then fails, the DSCP has already been given to the caller.
  if (Udp()->GetTOSValue(value, use_set_sockopt) != 0) {
    SetLastError(VE_TRANSPORT_ERROR, kTraceError, "GetSendTOS() failed to get TOS info");
    return -1;
  }
  dscp = value;
  if (Udp()->GetPCPValue(value) != 0) {
    SetLastError(VE_TRANSPORT_ERROR, kTraceError, "GetSendTOS() failed to get PCP info");
    return -1;
  }
  priority = value;
  Trace::Add(kTraceStateInfo, kTraceVoice, EngineId(),
             "GetSendTOS() => DSCP=%d, priority=%d, useSetSockopt=%d", dscp, priority,
             use_set_sockopt);
  return 0;
}

int32_t Channel::SetSendGQoS(bool enable, int service_type, int override_dscp) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::SetSendGQoS(enable=%d, serviceType=%d, overrideDSCP=%d)", enable,
             service_type, override_dscp);
  // QoS is applied to existing sockets, so both sides must be ready: SetLocalReceiver and
  // SetSendDestination come first.
  if (!Udp()->ReceiveSocketsReady()) {
    SetLastError(VE_LOCAL_RECEIVER_NOT_SET, kTraceError,
                 "SetSendGQoS() GQoS state must be set after sockets are created");
    return -1;
  }
  if (!Udp()->SendSocketsReady()) {
    SetLastError(VE_SEND_DESTINATION_NOT_SET, kTraceError,
                 "SetSendGQoS() GQoS state must be set after sending side is initialized");
    return -1;
  }
  // The arguments are checked only when switching on; switching off accepts any service type. DSCP
  // is a six-bit field, hence the range 0 to 63.
  if (enable) {
    if (service_type != 1 && service_type != 2 && service_type != 3 && service_type != 13) {
      SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetSendGQoS() Invalid service type");
      return -1;
    }
    if (override_dscp < 0 || override_dscp > 63) {
      SetLastError(VE_BAD_ARGUMENT, kTraceError, "SetSendGQoS() Invalid overrideDSCP value");
      return -1;
    }
  }
  bool qos_enabled = false;
  int32_t current_type = 0, current_dscp = 0;
  // The present state is read before anything is changed, because whether a new override is
  // allowed depends on the one in force.
  if (Udp()->GetQoSStatus(qos_enabled, current_type, current_dscp) != 0) {
    SetLastError(VE_TRANSPORT_ERROR, kTraceError, "SetSendGQoS() failed to get QOS info");
    return -1;
  }
  if (qos_enabled && current_dscp == 0 && override_dscp != 0) {
    SetLastError(VE_GQOS_ERROR, kTraceError,
                 "SetSendGQoS() QOS is already enabled and overrideDSCP differs, not allowed");
    return -1;
  }
  if (Udp()->SetQoSStatus(enable, service_type, 0, override_dscp, true) != 0) {
    if (Udp()->LastError() == UdpTransport::kQosError) {
      SetLastError(VE_QOS_ERROR, kTraceError, "SetSendGQoS() QOS error");
    } else {
      SetLastError(VE_SOCKET_ERROR, kTraceError, "SetSendGQoS() Socket error");
    }
    Trace::Add(kTraceError, kTraceVoice, Id(), "UdpTransport() => lastError = %d",
               static_cast<int>(Udp()->LastError()));
    return -1;
  }
  return 0;
}

int32_t Channel::GetSendGQoS(bool& enabled, int& service_type, int& override_dscp) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(),
             "Channel::GetSendGQoS(enable=?, serviceType=?, overrideDSCP=?)");
  // The transport works with int32_t references, so the two numbers pass through locals that start
  // at 0.
  int32_t type = 0, dscp = 0;
  Udp()->GetQoSStatus(enabled, type, dscp);
  service_type = type;
  override_dscp = dscp;
  Trace::Add(kTraceStateInfo, kTraceVoice, Id(),
             "GetSendGQoS() => enabled=%d, serviceType=%d, overrideDSCP=%d", enabled, service_type,
             override_dscp);
  return 0;
}

// Direction 0 selects the incoming dump and 1 the outgoing one. Each holds RTP and RTCP packets
// together, since both kinds pass through the same dump calls.
int32_t Channel::StartRTPDump(const char* file_name_utf8, int direction) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StartRTPDump()");
  if (direction != 0 && direction != 1) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "StartRTPDump() invalid RTP direction");
    return -1;
  }
  RtpDump* dump = direction == 0 ? rtp_dump_in_ : rtp_dump_out_;
  // A running dump is ended before the new file is opened. If the new file then cannot be created,
  // the earlier dump stays stopped.
  if (dump->IsActive()) dump->Stop();
  if (dump->Start(file_name_utf8) != 0) {
    SetLastError(VE_FILE_OPERATION_FAILED, kTraceError, "StartRTPDump() failed to create file");
    return -1;
  }
  return 0;
}

int32_t Channel::StopRTPDump(int direction) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, Id(), "Channel::StopRTPDump()");
  if (direction != 0 && direction != 1) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "StopRTPDump() invalid RTP direction");
    return -1;
  }
  RtpDump* dump = direction == 0 ? rtp_dump_in_ : rtp_dump_out_;
  // Stopping a dump that is not running counts as success, so callers need not ask RTPDumpIsActive
  // first.
  return dump->IsActive() ? dump->Stop() : 0;
}

// False has two meanings, an inactive dump or an invalid direction; only the second sets the last
// error.
bool Channel::RTPDumpIsActive(int direction) {
  if (direction != 0 && direction != 1) {
    SetLastError(VE_BAD_ARGUMENT, kTraceError, "RTPDumpIsActive() invalid RTP direction");
    return false;
  }
  RtpDump* dump = direction == 0 ? rtp_dump_in_ : rtp_dump_out_;
  return dump->IsActive();
}

}  // namespace voe
}  // namespace morva
