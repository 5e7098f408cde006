// A received datagram as the kit path reads it: the RTP header into a packet
// record, its one-byte-header extension through the vendor parser, the
// payload as a retransmission payload, and the packet stored in a sender's
// cache and found again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dez/session/dezrtpextensionheader.h"
#include "dez/session/dezrtppacketcache.h"
#include "platform/dez/dezrtp.h"

// Runs one input as a single datagram and aborts when two stages disagree, so wrong results are
// caught as well as bad memory accesses. A datagram the parser refuses ends the run early.
// Otherwise the offset and length it reports drive the payload copy, the retransmission decode and
// the final header comparison. The attributes gather the extension values and the payload item,
// then go into the cache together with the packet record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dez;
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, a);
  size_t offset = 0;
  size_t length = 0;
  if (!platform::DezRtpPacketParse(&packet, data, size, &offset, &length)) {
    platform::DezRtpPacketDestruct(&packet);
    return 0;
  }
  // The offset is tested first because size - offset is unsigned: with size 20 and offset 24 it
  // would wrap to a huge value that any length passes.
  if (offset > size || length > size - offset) abort();
  if (platform::DezRtpPacketGetHeaderLength(&packet) != offset) abort();
  DezMediaPayload attributes;
  if (DezMediaPayloadConstruct(&attributes, a) != nullptr) {
    if (packet.extension && packet.profile == platform::kDezRtpOneByteProfile) {
      DezRtpExtensionHeaderParser parser;
      DezRtpExtensionHeaderParserConstruct(&parser);
      DezRtpExtensionHeaderParserRegister(&parser, 6, DezRtpExtensionHeaderParseTfrc, 0);
      DezRtpExtensionHeaderParserRegister(&parser, 7, DezRtpExtensionHeaderParseSessionSeq, 0);
      DezRtpExtensionHeaderParserParseExtension(&parser, &packet.extension_data, &attributes);
    }
    platform::DezDataBuffer payload;
    if (platform::DezDataBufferConstruct(&payload, length, a) != nullptr) {
      if (length > 0) std::memcpy(payload.data, data + offset, length);
      DezMediaPayloadItem item;
      DezMediaPayloadItemConstructFromView(&item, 0, &payload);
      DezUint32MapInsert(&attributes, kDezTagPacket, &item);
      DezMediaPayloadItemDestruct(&item);
      DezRtxPayload rtx;
      if (DezRtxPayloadDecode(&rtx, &payload) != nullptr) {
        // A decoded payload must be exactly two bytes shorter, so 10 bytes leave 8. A null result
        // is accepted only when fewer than two bytes came in.
        if (rtx.payload.length + 2 != length) abort();
        platform::DezDataBufferRelease(&rtx.payload);
      } else if (length >= 2) {
        abort();
      }
      platform::DezDataBufferRelease(&payload);
    }
    DezRtpPacketCache cache;
    if (DezRtpPacketCacheConstruct(&cache, 16, a) != nullptr) {
      const bool start = (packet.timestamp & 1) != 0;
      // A refused add is no error, since the lookup runs only after a successful one.
      if (DezRtpPacketCacheAddEntry(&cache, &packet, &attributes, true, start) &&
          DezRtpPacketCacheFind(&cache, packet.sequence) == nullptr) {
        abort();
      }
      DezRtpPacketCacheDestruct(&cache);
    }
    DezMediaPayloadDestruct(&attributes);
  }
  // Written back, the header is the one read.
  std::vector<uint8_t> header(offset);
  const size_t n = platform::DezRtpPacketWriteHeader(&packet, header.data(), header.size());
  // The size test comes first, so the comparison stays within the header bytes. Byte 0 is left
  // out: a 12-byte header is compared from byte 1 to byte 11.
  if (n != offset || std::memcmp(header.data() + 1, data + 1, n - 1) != 0) abort();
  platform::DezRtpPacketDestruct(&packet);
  return 0;
}
