// The WebP container walk and the image information.
#include "webpdec/container.h"

#include <cstring>

namespace webpdec {

namespace {

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool TagIs(const uint8_t* p, const char* tag) { return memcmp(p, tag, 4) == 0; }

// The caller must have checked that |n| bytes are left, or the unsigned size would wrap.
void Consume(const uint8_t** data, size_t* size, size_t n) {
  *data += n;
  *size -= n;
}

constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kChunkHeaderSize = 8;
// The 8-byte chunk header and the 12-byte VP8X payload.
constexpr size_t kExtendedChunkSize = 20;
constexpr uint32_t kAlphaFlag = 0x10;

}  // namespace

// Data without a RIFF tag, or too short for one, is no error: the cursor stays put and
// |*riff_size| is 0, so the later steps can parse a bare chunk or stream. That 0 also turns off
// their checks against the stated size.
WebPStatus ParseRiffHeader(const uint8_t** data, size_t* size, uint32_t* riff_size) {
  *riff_size = 0;
  if (*size < kRiffHeaderSize || !TagIs(*data, "RIFF")) return kWebPOk;
  if (!TagIs(*data + 8, "WEBP")) return kWebPBitstreamError;
  const uint32_t stated = ReadLe32(*data + 4);
  // The stated size counts from behind its own field, so 12 is the least that holds "WEBP" and one
  // chunk header.
  if (stated < kRiffHeaderSize) return kWebPBitstreamError;
  *riff_size = stated;
  Consume(data, size, kRiffHeaderSize);
  return kWebPOk;
}

// The length is checked before the tag, so data without a VP8X chunk also needs 20 bytes to get
// past this step. |width|, |height| and |flags| may be null and are written only for a VP8X chunk.
WebPStatus ParseExtendedHeader(const uint8_t** data, size_t* size, int* found, int32_t* width,
                               int32_t* height, uint32_t* flags) {
  *found = 0;
  if (*size < kExtendedChunkSize) return kWebPNotEnoughData;
  if (!TagIs(*data, "VP8X")) return kWebPOk;
  if (ReadLe32(*data + 4) != 12) return kWebPBitstreamError;
  if (flags) *flags = ReadLe32(*data + 8);
  if (width) *width = static_cast<int32_t>(ReadLe32(*data + 12));
  if (height) *height = static_cast<int32_t>(ReadLe32(*data + 16));
  Consume(data, size, kExtendedChunkSize);
  *found = 1;
  return kWebPOk;
}

// Stops with |*data| at the header of the "VP8 " chunk, where ParseImageChunkHeader continues.
// Other chunks are stepped over, and a later ALPH chunk replaces an earlier one.
WebPStatus SkipToImageChunk(const uint8_t** data, size_t* size, uint32_t riff_size,
                            const uint8_t** alpha, size_t* alpha_size) {
  // "WEBP", the VP8X chunk header and its payload.
  uint64_t total = 24;
  for (;;) {
    if (*size < kChunkHeaderSize) return kWebPNotEnoughData;
    const uint32_t payload = ReadLe32(*data + 4);
    // Chunks are padded to an even size: payloads of 5 and 6 bytes both take 14. The sum is 64
    // bits wide so that a payload near 2^32 cannot wrap it.
    const uint64_t on_disk = (kChunkHeaderSize + uint64_t{payload} + 1) & ~uint64_t{1};
    total += on_disk;
    // This comes before the check for available bytes, so a chunk that overruns the stated size is
    // a format error and not a call for more data.
    if (riff_size != 0 && total > riff_size) return kWebPBitstreamError;
    if (*size < on_disk) return kWebPNotEnoughData;
    if (TagIs(*data, "ALPH")) {
      *alpha = *data + kChunkHeaderSize;
      *alpha_size = payload;
    } else if (TagIs(*data, "VP8 ")) {
      return kWebPOk;
    }
    Consume(data, size, static_cast<size_t>(on_disk));
  }
}

// With neither tag present the cursor stays, |*chunk_size| is all that is left and |*lossless| is
// not written, so callers set it to 0 first. Otherwise |*chunk_size| is the stated payload, which
// may exceed the bytes at hand.
WebPStatus ParseImageChunkHeader(const uint8_t** data, size_t* size, uint32_t riff_size,
                                 size_t* chunk_size, int* lossless) {
  *chunk_size = *size;
  if (*size < kChunkHeaderSize) return kWebPNotEnoughData;
  const bool vp8 = TagIs(*data, "VP8 "), vp8l = TagIs(*data, "VP8L");
  if (!vp8 && !vp8l) return kWebPOk;
  const uint32_t payload = ReadLe32(*data + 4);
  // The 12 bytes are "WEBP" and this chunk's header: a stated size of 100 allows a payload of 88.
  if (riff_size >= kRiffHeaderSize && payload > riff_size - kRiffHeaderSize) {
    return kWebPBitstreamError;
  }
  *chunk_size = payload;
  Consume(data, size, kChunkHeaderSize);
  *lossless = vp8l ? 1 : 0;
  return kWebPOk;
}

int Vp8FrameInfo(const uint8_t* data, size_t size, size_t chunk_size, int32_t* width,
                 int32_t* height) {
  if (data == nullptr || size < 10) return 0;
  if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) return 0;
  // Bit 0 is clear for a key frame, bits 1..3 are the profile, bit 4 is the shown flag and the
  // rest is the first partition's length. Bytes 50 02 00 (hex) give 0x250: a shown key frame of
  // profile 0 with length 18, so the chunk must be longer than 18.
  const uint32_t tag = data[0] | data[1] << 8 | data[2] << 16;
  const bool key_frame = (tag & 1) == 0;
  const uint32_t profile = (tag >> 1) & 7;
  const bool shown = ((tag >> 4) & 1) != 0;
  const uint32_t partition_length = tag >> 5;
  if (!key_frame || profile > 3 || !shown || partition_length >= chunk_size) return 0;
  // The top two bits hold the VP8 scaling and are masked off: 0x4280 gives 640.
  if (width) *width = (data[6] | data[7] << 8) & 0x3fff;
  if (height) *height = (data[8] | data[9] << 8) & 0x3fff;
  return 1;
}

int VP8LFrameInfo(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
  if (data == nullptr || size < 5) return 0;
  uint64_t bits = 0;
  // Eight signature bits are followed by two 14-bit fields, width and height less one, which cross
  // byte borders; joined in one word, they start at bits 8 and 22.
  for (int i = 0; i < 5; ++i) bits |= uint64_t{data[i]} << (8 * i);
  const int signature = static_cast<int>(bits & 0xff);
  if (signature != 100 && signature != 101) return 0;
  if (width) *width = static_cast<int32_t>(((bits >> 8) & 0x3fff) + 1);
  if (height) *height = static_cast<int32_t>(((bits >> 22) & 0x3fff) + 1);
  return 1;
}

WebPStatus ReadBitstreamInfo(const uint8_t* data, size_t size, WebPImageInfo* info) {
  if (info == nullptr || data == nullptr) return kWebPInvalidParameter;
  *info = WebPImageInfo{};
  uint32_t riff_size = 0;
  WebPStatus status = ParseRiffHeader(&data, &size, &riff_size);
  if (status != kWebPOk) return status;
  int found = 0;
  uint32_t flags = 0;
  int32_t width = 0, height = 0;
  status = ParseExtendedHeader(&data, &size, &found, &width, &height, &flags);
  if (status != kWebPOk) return status;
  info->has_alpha = (flags & kAlphaFlag) ? 1 : 0;
  // A VP8X chunk settles size and alpha alone; the image chunk behind it is not looked at.
  if (found) {
    info->width = width;
    info->height = height;
    return kWebPOk;
  }
  size_t chunk_size = 0;
  int lossless = 0;
  status = ParseImageChunkHeader(&data, &size, riff_size, &chunk_size, &lossless);
  if (status != kWebPOk) return status;
  if (lossless) {
    if (!VP8LFrameInfo(data, size, &width, &height)) return kWebPBitstreamError;
    // Lossless pictures are reported with alpha whatever their pixels hold.
    info->has_alpha = 1;
  } else if (!Vp8FrameInfo(data, size, chunk_size, &width, &height)) {
    return kWebPBitstreamError;
  }
  info->width = width;
  info->height = height;
  return kWebPOk;
}

// |data| and |size| are inputs and are saved before the reset clears them. The local copies then
// move forward while the layout keeps the full extent.
WebPStatus ParseChunkLayout(WebPChunkLayout* layout) {
  const uint8_t* const start = layout->data;
  size_t size = layout->size;
  *layout = WebPChunkLayout{};
  layout->data = start;
  layout->size = size;
  if (start == nullptr || size < kRiffHeaderSize) return kWebPNotEnoughData;
  const uint8_t* data = start;
  if (ParseRiffHeader(&data, &size, &layout->riff_size) != kWebPOk) return kWebPBitstreamError;
  int found = 0;
  WebPStatus status = ParseExtendedHeader(&data, &size, &found, nullptr, nullptr, nullptr);
  if (status != kWebPOk) return status;
  if (found) {
    status = SkipToImageChunk(&data, &size, layout->riff_size, &layout->alpha,
                              &layout->alpha_size);
    if (status != kWebPOk) return status;
  }
  status = ParseImageChunkHeader(&data, &size, layout->riff_size, &layout->image_size,
                                 &layout->lossless);
  if (status != kWebPOk) return status;
  // Where the image payload starts: 12 + 8 = 20 for a plain RIFF file, 12 + 20 + 8 = 40 with a
  // VP8X chunk directly before the image, 0 for a bare stream.
  layout->offset = static_cast<size_t>(data - start);
  return kWebPOk;
}

int WebPInitDecoderConfigInternal(WebPDecodeSetup* setup, int version) {
  // On a version mismatch |setup| is left as it was.
  if (setup == nullptr || version != kWebPInterfaceVersion) return 0;
  *setup = WebPDecodeSetup{};
  return 1;
}

WebPStatus WebPGetFeaturesInternal(const uint8_t* data, size_t size, WebPImageInfo* info,
                                   int version) {
  if (version != kWebPInterfaceVersion || info == nullptr) return kWebPInvalidParameter;
  const WebPStatus status = ReadBitstreamInfo(data, size, info);
  // Callers of this function see short data as a bitstream error; ReadBitstreamInfo keeps the two
  // apart.
  return status == kWebPNotEnoughData ? kWebPBitstreamError : status;
}

}  // namespace webpdec
