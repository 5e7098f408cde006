/*
 * Passes incoming RTP and RTCP packets to the RTP modules, decrypting and dumping them on the way.
 * Packets enter through the Received...Packet() calls, which need StartReceive() first, or through
 * the Incoming...Packet() callbacks, which do not check that. Both ways meet in InsertRTPPacket()
 * or InsertRTCPPacket(), where Prepare() does the common work. Media payload comes back through
 * OnReceivedPayloadData() and goes on to the video coding module. receiveCritsect_ guards the
 * decryption, the dump, the simulcast list and the receiving flag.
 */
#include "morva/video_engine/viereceiver.h"

#include <new>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/rtpdump.h"
#include "morva/system/trace.h"
#include "morva/video_engine/encryption.h"
#include "morva/video_engine/viertpdumpcontrol.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace morva {

// moduleVcm is kept as a plain pointer and used without a null check, so it must be valid whenever
// payload arrives.
ViEReceiver::ViEReceiver(int channelId, VideoCodingModule* moduleVcm)
    : receiveCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      channelId_(channelId),
      vcm_(moduleVcm) {}

ViEReceiver::~ViEReceiver() {
  // A dump still running is stopped before it is destroyed, so StopRTPDump() need not have been
  // called.
  if (rtpDump_) {
    rtpDump_->Stop();
    RtpDump::DestroyRtpDump(rtpDump_);
  }
  // Empties the list of pointers only; the modules themselves are not deleted here.
  rtpRtcpSimulcast_.clear();
}

// Holds one decryption at a time: a second registration gives -1 until the first is deregistered.
int ViEReceiver::RegisterExternalDecryption(Encryption* decryption) {
  CriticalSectionScoped cs(receiveCritsect_.get());
  if (externalDecryption_)
    return -1;
  // Allocated at the first registration and kept after deregistration, so later registrations
  // reuse it.
  if (!decryptionBuffer_) {
    // With nothrow a failed allocation gives null and so -1, not an exception, and no decryption
    // is set.
    decryptionBuffer_.reset(new (std::nothrow) uint8_t[kViEMaxPacketSize]);
    if (!decryptionBuffer_)
      return -1;
  }
  // Set after the buffer exists, because Prepare() writes to the buffer whenever a decryption is
  // present.
  externalDecryption_ = decryption;
  return 0;
}

int ViEReceiver::DeregisterExternalDecryption() {
  CriticalSectionScoped cs(receiveCritsect_.get());
  if (externalDecryption_ == nullptr)
    return -1;
  externalDecryption_ = nullptr;
  return 0;
}

// While the module is null, both insert methods end with -1, although RTCP packets still reach the
// simulcast modules.
void ViEReceiver::SetRtpRtcpModule(RtpRtcp* moduleRtpRtcp) {
  rtpRtcp_ = moduleRtpRtcp;
}

void ViEReceiver::RegisterSimulcastRtpRtcpModules(
    const std::list<RtpRtcp*>& rtpModules) {
  // The new list replaces the old one as a whole; an empty list ends the forwarding. The lock
  // keeps it from changing while InsertRTCPPacket() walks it.
  CriticalSectionScoped cs(receiveCritsect_.get());
  rtpRtcpSimulcast_ = rtpModules;
}

void ViEReceiver::StartReceive() {
  CriticalSectionScoped cs(receiveCritsect_.get());
  receiving_ = true;
}

void ViEReceiver::StopReceive() {
  CriticalSectionScoped cs(receiveCritsect_.get());
  receiving_ = false;
}

bool ViEReceiver::Receiving() const {
  CriticalSectionScoped cs(receiveCritsect_.get());
  return receiving_;
}

int ViEReceiver::StartRTPDump(const char fileNameUTF8[1024]) {
  // Prepare() uses rtpDump_ under the same lock, so a dump cannot appear or vanish in the middle
  // of a packet.
  CriticalSectionScoped cs(receiveCritsect_.get());
  return ViEStartRtpDump(&rtpDump_, fileNameUTF8, channelId_,
                         "StartRTPDump: Failed to create RTP dump");
}

int ViEReceiver::StopRTPDump() {
  CriticalSectionScoped cs(receiveCritsect_.get());
  return ViEStopRtpDump(&rtpDump_, channelId_);
}

int ViEReceiver::ReceivedRTPPacket(const void* rtpPacket, int rtpPacketLength) {
  // Receiving() takes the lock and gives it back before the insert takes it again. A packet that
  // has passed here is still processed if StopReceive() comes in between.
  if (!Receiving())
    return -1;
  return InsertRTPPacket(static_cast<const int8_t*>(rtpPacket),
                         rtpPacketLength);
}

int ViEReceiver::ReceivedRTCPPacket(const void* rtcpPacket,
                                    int rtcpPacketLength) {
  if (!Receiving())
    return -1;
  return InsertRTCPPacket(static_cast<const int8_t*>(rtcpPacket),
                          rtcpPacketLength);
}

void ViEReceiver::IncomingRTPPacket(const int8_t* rtpPacket,
                                    int32_t rtpPacketLength,
                                    const char* /*fromIP*/,
                                    uint16_t /*fromPort*/) {
  // The callback returns nothing, so a refused packet ends here without notice to the caller.
  InsertRTPPacket(rtpPacket, rtpPacketLength);
}

void ViEReceiver::IncomingRTCPPacket(const int8_t* rtcpPacket,
                                     int32_t rtcpPacketLength,
                                     const char* /*fromIP*/,
                                     uint16_t /*fromPort*/) {
  InsertRTCPPacket(rtcpPacket, rtcpPacketLength);
}

int32_t ViEReceiver::OnReceivedPayloadData(const uint8_t* payloadData,
                                           uint16_t payloadSize,
                                           const RtpHeaderInfo& rtpHeader) {
  // Whatever error the coding module reports, the caller sees -1.
  if (vcm_->IncomingPacket(payloadData, payloadSize, rtpHeader) != 0)
    return -1;
  return 0;
}

// The caller must hold receiveCritsect_. On true, packet and length describe what to pass on: the
// input itself, or the decrypted copy in decryptionBuffer_. On false the packet is to be dropped.
bool ViEReceiver::Prepare(bool rtcp, const uint8_t** packet, int* length) {
  if (*packet == nullptr || *length <= 0)
    return false;
  if (externalDecryption_) {
    // The decryption writes into a buffer of kViEMaxPacketSize bytes: a
    // longer input could make it write past the end.
    if (*length > kViEMaxPacketSize) {
      Trace::Add(kTraceError, kTraceVideo, channelId_,
                 "%s: %d bytes do not fit the %d-byte decryption buffer",
                 rtcp ? "InsertRTCPPacket" : "InsertRTPPacket", *length,
                 kViEMaxPacketSize);
      return false;
    }
    int decryptedLength = 0;
    // The decryption interface takes a non-const input pointer, hence the cast.
    uint8_t* in = const_cast<uint8_t*>(*packet);
    if (rtcp)
      externalDecryption_->decrypt_rtcp(channelId_, in, decryptionBuffer_.get(),
                                        *length, &decryptedLength);
    else
      externalDecryption_->decrypt(channelId_, in, decryptionBuffer_.get(),
                                   *length, &decryptedLength);
    // The length starts at 0, so a decryption that reports nothing counts as failed.
    if (decryptedLength <= 0) {
      Trace::Add(kTraceError, kTraceVideo, channelId_,
                 "RTP decryption failed");
      return false;
    }
    // Comes after the output has been written, so it reports an overrun and drops the packet but
    // cannot prevent the write.
    if (decryptedLength > kViEMaxPacketSize) {
      if (rtcp)
        Trace::Add(kTraceCritical, kTraceVideo, channelId_,
                   "InsertRTCPPacket: %d bytes is allocated as RTP  decrytption"
                   " output, external decryption used %d bytes.  => memory is "
                   "now corrupted",
                   kViEMaxPacketSize, decryptedLength);
      else
        Trace::Add(kTraceCritical, kTraceVideo, channelId_,
                   "InsertRTPPacket: %d bytes is allocated as RTP decrytption "
                   "output, external decryption used %d bytes. => memory is  "
                   "now corrupted",
                   kViEMaxPacketSize, decryptedLength);
      return false;
    }
    *packet = decryptionBuffer_.get();
    *length = decryptedLength;
  }
  // Placed after the decryption, so the dump holds decrypted packets. DumpPacket() takes a 16-bit
  // length: 65535 bytes are dumped, while 65536 would wrap to 0 and are left out. Skipping the
  // dump does not reject the packet.
  if (rtpDump_ && *length <= 0xFFFF)
    rtpDump_->DumpPacket(*packet, static_cast<uint16_t>(*length));
  return true;
}

int ViEReceiver::InsertRTPPacket(const int8_t* rtpPacket,
                                 int rtpPacketLength) {
  const uint8_t* packet = reinterpret_cast<const uint8_t*>(rtpPacket);
  int length = rtpPacketLength;
  {
    // The lock covers only Prepare(); the module below is called after it is released.
    CriticalSectionScoped cs(receiveCritsect_.get());
    if (!Prepare(false, &packet, &length))
      return -1;
  }
  // The length is checked before the cast, which would turn 65536 into 0.
  if (rtpRtcp_ == nullptr || length > 0xFFFF)
    return -1;
  return rtpRtcp_->IncomingPacket(packet, static_cast<uint16_t>(length));
}

int ViEReceiver::InsertRTCPPacket(const int8_t* rtcpPacket,
                                  int rtcpPacketLength) {
  const uint8_t* packet = reinterpret_cast<const uint8_t*>(rtcpPacket);
  int length = rtcpPacketLength;
  {
    CriticalSectionScoped cs(receiveCritsect_.get());
    if (!Prepare(true, &packet, &length))
      return -1;
  }
  if (length > 0xFFFF)
    return -1;
  {
    CriticalSectionScoped cs(receiveCritsect_.get());
    // Every simulcast module gets the same packet, under the lock that guards the list. Their
    // results are ignored; only the one from rtpRtcp_ is returned.
    for (RtpRtcp* module : rtpRtcpSimulcast_)
      module->IncomingPacket(packet, static_cast<uint16_t>(length));
  }
  // Checked after the loop, so the simulcast modules get the packet even when there is no main
  // module.
  if (rtpRtcp_ == nullptr)
    return -1;
  return rtpRtcp_->IncomingPacket(packet, static_cast<uint16_t>(length));
}

}  // namespace morva
