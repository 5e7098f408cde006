// What a PipeWire camera hands the platform layer: the frames of an agreed
// format, in one data block or one a plane with any strides, copied out and
// converted to I420 and to a capture-filter sample (MJPG frames decoded, cut
// short or of another size among them), and the format params a node lists.
//
// Input: a kind byte. Kind 0xF0 and above: the rest is one format param (a
// pod) for the EnumFormat and Format parsers. Otherwise the low nibble picks
// the pixel form, bits 4-5 the number of data blocks (1 to 3); then the
// width and height (1 byte each, 1 to 256), one stride byte a block (times 4;
// 0 means rows without padding), and the blocks, the bytes left shared out
// evenly between them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pipewire/pwformat.h"

#include <spa/pod/pod.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::PwPixels;
  if (size < 1) return 0;
  const uint8_t kind = data[0];
  ++data;
  --size;
  if (kind >= 0xF0) {
    // A pod is 8-byte aligned and its size must lie inside the input, as
    // the protocol's reader makes sure of.
    if (size < sizeof(spa_pod)) return 0;
    std::vector<uint64_t> aligned((size + 7) / 8);
    std::memcpy(aligned.data(), data, size);
    auto* pod = reinterpret_cast<spa_pod*>(aligned.data());
    if (pod->size > size - sizeof(spa_pod)) pod->size = static_cast<uint32_t>(size - sizeof(spa_pod));
    std::vector<platform::PwVideoFormat> formats;
    platform::PwParseEnumFormat(pod, &formats);
    platform::PwVideoFormat format;
    platform::PwParseFormat(pod, &format);
    return 0;
  }
  if (size < 2) return 0;
  platform::PwVideoFormat format;
  format.pixels = static_cast<PwPixels>((kind & 0x0F) % (static_cast<int>(PwPixels::kMJPG) + 1));
  format.width = data[0] + 1;
  format.height = data[1] + 1;
  data += 2;
  size -= 2;
  const int blocks = 1 + ((kind >> 4) & 3) % 3;
  if (size < static_cast<size_t>(blocks)) return 0;
  platform::PwPlane planes[3];
  for (int i = 0; i < blocks; ++i) planes[i].stride = data[i] * 4;
  data += blocks;
  size -= static_cast<size_t>(blocks);
  const size_t share = size / static_cast<size_t>(blocks);
  for (int i = 0; i < blocks; ++i) {
    planes[i].data = data + share * static_cast<size_t>(i);
    planes[i].size = i == blocks - 1 ? size - share * static_cast<size_t>(i) : share;
  }
  std::vector<uint8_t> compact, i420, sample;
  std::string why;
  if (!platform::PwCompactFrame(format, planes, blocks, &compact, &why)) return 0;
  platform::PwFrameConverter converter;
  if (converter.ToI420(format, compact.data(), compact.size(), &i420, &why)) {
    volatile uint8_t touch = i420.back();
    (void)touch;
  }
  if (converter.ToSample(format, compact.data(), compact.size(), &sample, &why)) {
    volatile uint8_t touch = sample.back();
    (void)touch;
  }
  return 0;
}
