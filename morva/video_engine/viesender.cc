/*
 * Takes the RTP and RTCP packets of one channel, writes them to a dump if one runs, encrypts them
 * if an encryption is registered and passes them to the registered transport. Both kinds of packet
 * go through Send, which differs only in the encryption and transport calls it picks. One lock
 * guards the transport, encryption, buffer and dump, and Send holds it throughout, so a
 * deregistration waits until the packet in progress is done.
 */
#include "morva/video_engine/viesender.h"

#include <new>

#include "morva/system/rtpdump.h"
#include "morva/system/trace.h"
#include "morva/video_engine/encryption.h"
#include "morva/video_engine/viertpdumpcontrol.h"

namespace morva {

ViESender::ViESender(int channelId)
    : channelId_(channelId),
      critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

// Only the dump is destroyed here. The transport and the encryption belong to whoever registered
// them.
ViESender::~ViESender() {
  if (rtpDump_) {
    rtpDump_->Stop();
    RtpDump::DestroyRtpDump(rtpDump_);
  }
}

int ViESender::RegisterExternalEncryption(Encryption* encryption) {
  CriticalSectionScoped cs(critsect_.get());
  if (externalEncryption_)
    return -1;
  // The buffer comes before the pointer is stored, so a failed allocation leaves no encryption
  // registered and the call can be repeated.
  encryptionBuffer_.reset(new (std::nothrow) unsigned char[kViEMaxPacketSize]);
  if (!encryptionBuffer_)
    return -1;
  externalEncryption_ = encryption;
  return 0;
}

int ViESender::DeregisterExternalEncryption() {
  CriticalSectionScoped cs(critsect_.get());
  if (externalEncryption_ == nullptr)
    return -1;
  encryptionBuffer_.reset();
  externalEncryption_ = nullptr;
  return 0;
}

// A transport in use is not replaced: it must be deregistered first, or the call returns -1.
int ViESender::RegisterSendTransport(Transport* transport) {
  CriticalSectionScoped cs(critsect_.get());
  if (transport_)
    return -1;
  transport_ = transport;
  return 0;
}

int ViESender::DeregisterSendTransport() {
  CriticalSectionScoped cs(critsect_.get());
  if (transport_ == nullptr)
    return -1;
  transport_ = nullptr;
  return 0;
}

int ViESender::StartRTPDump(const char fileNameUTF8[1024]) {
  CriticalSectionScoped cs(critsect_.get());
  return ViEStartRtpDump(&rtpDump_, fileNameUTF8, channelId_,
                         "StartSRTPDump: Failed to create RTP dump");
}

int ViESender::StopRTPDump() {
  CriticalSectionScoped cs(critsect_.get());
  return ViEStopRtpDump(&rtpDump_, channelId_);
}

// The id passed in is ignored; the transport gets the channel id given at construction.
int ViESender::SendPacket(int /*vieId*/, const void* data, int len) {
  return Send(false, data, len);
}

int ViESender::SendRTCPPacket(int /*vieId*/, const void* data, int len) {
  return Send(true, data, len);
}

int ViESender::Send(bool rtcp, const void* data, int len) {
  CriticalSectionScoped cs(critsect_.get());
  if (transport_ == nullptr)
    return -1;
  const unsigned char* packet = static_cast<const unsigned char*>(data);
  int length = len;
  // The dump gets the packet before encryption. Its length is 16 bits wide, so a longer packet is
  // left out of the dump, where 65536 would turn into 0, but it is still sent.
  if (rtpDump_ && length > 0 && length <= 0xFFFF)
    rtpDump_->DumpPacket(packet, static_cast<uint16_t>(length));
  if (externalEncryption_) {
    int encryptedLength = 0;
    // The encryption interface takes a non-const input pointer, hence the cast; the output goes to
    // the separate buffer.
    unsigned char* in = const_cast<unsigned char*>(packet);
    if (rtcp)
      externalEncryption_->encrypt_rtcp(channelId_, in, encryptionBuffer_.get(),
                                        length, &encryptedLength);
    else
      externalEncryption_->encrypt(channelId_, in, encryptionBuffer_.get(),
                                   length, &encryptedLength);
    // Never send more than the buffer holds: the reported length would
    // otherwise replace the packet's unchecked, and a length of 0 or above
    // the buffer's size would send nothing or read past the buffer.
    if (encryptedLength < 1 || encryptedLength > kViEMaxPacketSize) {
      Trace::Add(kTraceError, kTraceVideo, channelId_,
                 "ViESender: external encryption reported %d bytes",
                 encryptedLength);
      return -1;
    }
    packet = encryptionBuffer_.get();
    length = encryptedLength;
  }
  const int sent = rtcp ? transport_->SendRTCPPacket(channelId_, packet, length)
                        : transport_->SendPacket(channelId_, packet, length);
  // A short or failed send is only traced. The caller gets the transport's own result, which with
  // encryption is measured against the encrypted length and not len.
  if (sent != length) {
    Trace::Add(kTraceWarning, kTraceVideo, channelId_, "%s",
               rtcp ? "ViESender::SendRTCPPacket - Transport failed to send "
                      "RTCP packet"
                    : "ViESender::SendPacket - Transport failed to send RTP "
                      "packet");
  }
  return sent;
}

}  // namespace morva
