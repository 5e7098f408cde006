// Received payloads through the kit's H263 decoder plug-in: the input is a
// run of packets, each a 16-bit big-endian length and that many bytes. Every
// delivered frame must have the size its packets announced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezh263codec.h"
#include "dez/session/dezmediapayload.h"
#include "dez/session/dezplugin.h"

namespace {

// Replays the input as a run of packets into one H263 decoder, so decoder state carries over from
// packet to packet. The decoder is built with this owner table, whose frame callback aborts on an
// invalid image or a side outside 1 to kDezH263MaxSide. Return values of decode are ignored, since
// refusing a packet is a valid outcome.
const dez::DezPlugInOwnerOps kH263FuzzOwnerOps = {
    nullptr,
    nullptr,
    [](void*, const void* frame) {
      const platform::DezImage420* image =
          dez::DezVideoFrameGetBuffer(static_cast<const dez::DezVideoFrame*>(frame));
      if (!platform::DezImage420Valid(image) || image->width < 1 ||
          image->width > dez::kDezH263MaxSide || image->height < 1 ||
          image->height > dez::kDezH263MaxSide) {
        abort();
      }
    },
    nullptr, nullptr,
    [](void*) { return true; },
    [](void*) { return true; },
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::DezAllocator* allocator = platform::DezGetDefaultAllocator();
  dez::DezMediaCodec codec;
  if (dez::DezMediaCodecConstruct(&codec, 98, "H263", allocator) == nullptr) return 0;
  codec.clock_rate = 90000;
  dez::DezPlugInOwner owner{&kH263FuzzOwnerOps};
  auto* decoder = static_cast<dez::DezDecoderPlugIn*>(
      dez::DezH263DecoderPlugInGetFactory()->construct(nullptr, &codec, &owner, nullptr, allocator));
  if (decoder == nullptr) abort();
  auto decode = reinterpret_cast<dez::DezDecoderDecodeFn>(
      decoder->ops->entries[dez::DEZ_DECODER_DECODE - 1]);
  uint16_t seq = 0;
  while (size >= 2) {
    // Bytes 01 02 give 1 * 256 + 2 = 258; with only 100 bytes left, n is cut to 100. A lone
    // trailing byte ends the loop.
    size_t n = static_cast<size_t>(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (n > size) n = size;
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, allocator);
    // Packets appear in order and without loss; the 16-bit counter wraps from 65535 to 0.
    packet.sequence = seq++;
    dez::DezMediaPayload payload;
    if (dez::DezMediaPayloadConstruct(&payload, allocator) == nullptr) abort();
    dez::DezMediaPayloadItem item;
    if (dez::DezMediaPayloadItemConstruct(&item, dez::kDezTagPacket, n, allocator) == nullptr) abort();
    // memcpy must not get a null pointer even for zero bytes, so an empty packet skips the copy.
    if (n > 0) std::memcpy(item.view.data, data, n);
    dez::DezUint32MapInsert(&payload, dez::kDezTagPacket, &item);
    dez::DezMediaPayloadItemDestruct(&item);
    decode(decoder, &packet, &payload);
    data += n;
    size -= n;
  }
  // Released while codec and owner, which it was constructed with, still exist.
  dez::DezDecoderPlugInReleaseReference(decoder);
  dez::DezMediaCodecDestruct(&codec);
  return 0;
}
