/*
 * Reads and writes two simple video containers in memory: IVF, which wraps compressed frames, and
 * YUV4MPEG2, which holds raw 4:2:0 pictures. Writers append to a byte vector, header first and
 * then frame by frame. Readers take the whole buffer: the header is parsed once, then the
 * next-frame calls step an offset through the data, returning 1 for a frame, 0 at the end and -1
 * for damaged input. The offset moves only on success, and lengths are compared with the bytes
 * left before anything is read.
 */
#include "vpk/vpk_ivf.h"

#include <cstdio>
#include <cstring>

namespace {

// Lowest byte first, whatever the machine's own order: 0x1234 in two bytes is written as 34 12.
void PutLe(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Starts at the highest byte so that each shift makes room for the next lower one. It does no
// bounds check; callers make sure |bytes| bytes are there.
uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

constexpr char kY4mMagic[] = "YUV4MPEG2 ";
constexpr char kY4mFrame[] = "FRAME";
constexpr size_t kY4mMaxHeader = 256;
constexpr int kY4mMaxSide = 16384;
// Frame rates are rate / scale frames a second; the bounds keep frame
// times in a 90 kHz clock far inside 64 bits.
constexpr int kY4mMaxRate = 1000000;
constexpr int kY4mMaxScale = 100000;

// A decimal number in [lo, hi] making up all of |text|.
bool ParseBounded(const std::string& text, int lo, int hi, int* value) {
  // Nine digits make at most 999999999, which fits an int, so the sum below cannot overflow before
  // the range is checked.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Chroma sides round up so that odd sizes keep their last column and row: 15 by 15 needs 225 + 2 *
// 8 * 8 = 353 bytes.
size_t PlaneBytes(const vpk_y4m_header& h) {
  const size_t cw = (h.width + 1) / 2;
  const size_t ch = (h.height + 1) / 2;
  return static_cast<size_t>(h.width) * h.height + 2 * cw * ch;
}

}  // namespace

void vpk_ivf_write_header(const vpk_ivf_header& h, std::vector<uint8_t>* out) {
  out->insert(out->end(), {'D', 'K', 'I', 'F'});
  // Version and header size are written as given, although the reader accepts only version 0 and
  // kIvfFileHeaderSize.
  PutLe(out, h.version, 2);
  PutLe(out, h.header_size, 2);
  out->insert(out->end(), h.fourcc, h.fourcc + 4);
  PutLe(out, h.width, 2);
  PutLe(out, h.height, 2);
  PutLe(out, h.rate, 4);
  PutLe(out, h.scale, 4);
  PutLe(out, h.frame_count, 4);
  PutLe(out, 0, 4);
}

void vpk_ivf_write_frame(const uint8_t* data, uint32_t size, int64_t pts,
                         std::vector<uint8_t>* out) {
  PutLe(out, size, 4);
  // The cast keeps the bit pattern, so a negative time comes back unchanged from the reader.
  PutLe(out, static_cast<uint64_t>(pts), 8);
  out->insert(out->end(), data, data + size);
}

int vpk_ivf_read_header(const uint8_t* data, size_t size, vpk_ivf_header* h) {
  if (data == nullptr || size < kIvfFileHeaderSize || memcmp(data, "DKIF", 4) != 0) return -1;
  h->version = static_cast<uint16_t>(GetLe(data + 4, 2));
  h->header_size = static_cast<uint16_t>(GetLe(data + 6, 2));
  // The first fields of |h| are already overwritten here, so after -1 its contents mean nothing.
  if (h->version != 0 || h->header_size != kIvfFileHeaderSize) return -1;
  memcpy(h->fourcc, data + 8, 4);
  h->width = static_cast<uint16_t>(GetLe(data + 12, 2));
  h->height = static_cast<uint16_t>(GetLe(data + 14, 2));
  h->rate = static_cast<uint32_t>(GetLe(data + 16, 4));
  h->scale = static_cast<uint32_t>(GetLe(data + 20, 4));
  h->frame_count = static_cast<uint32_t>(GetLe(data + 24, 4));
  return 0;
}

int vpk_ivf_next_frame(const uint8_t* data, size_t size, size_t* offset, const uint8_t** frame,
                       uint32_t* frame_size, int64_t* pts) {
  if (*offset >= size) return 0;
  if (size - *offset < kIvfFrameHeaderSize) return -1;
  const uint8_t* p = data + *offset;
  const uint32_t n = static_cast<uint32_t>(GetLe(p, 4));
  // Subtracting from the bytes left, known to cover the header, cannot wrap, while adding to a
  // huge |n| could. On success |frame| points into |data|, which must outlive it.
  if (n > size - *offset - kIvfFrameHeaderSize) return -1;
  *pts = static_cast<int64_t>(GetLe(p + 4, 8));
  *frame = p + kIvfFrameHeaderSize;
  *frame_size = n;
  *offset += kIvfFrameHeaderSize + n;
  return 1;
}

void vpk_y4m_write_header(const vpk_y4m_header& h, std::vector<uint8_t>* out) {
  char line[kY4mMaxHeader];
  // Four ints of at most 11 characters and the short fixed text fit in 256 bytes, so |n| is the
  // true length.
  const int n = snprintf(line, sizeof(line), "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n",
                         h.width, h.height, h.rate, h.scale);
  out->insert(out->end(), line, line + n);
}

void vpk_y4m_write_frame(const vpk_y4m_header& h, const uint8_t* const planes[3],
                         const int strides[3], std::vector<uint8_t>* out) {
  out->insert(out->end(), {'F', 'R', 'A', 'M', 'E', '\n'});
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? h.width : (h.width + 1) / 2;
    const int rows = p == 0 ? h.height : (h.height + 1) / 2;
    for (int r = 0; r < rows; ++r) {
      // Steps by the stride but copies only the visible width, leaving out any padding. Widening
      // before the multiplication keeps large offsets from overflowing an int.
      const uint8_t* row = planes[p] + static_cast<ptrdiff_t>(r) * strides[p];
      out->insert(out->end(), row, row + w);
    }
  }
}

int vpk_y4m_read_header(const uint8_t* data, size_t size, vpk_y4m_header* h, size_t* offset) {
  const size_t magic = sizeof(kY4mMagic) - 1;
  if (data == nullptr || size < magic || memcmp(data, kY4mMagic, magic) != 0) return -1;
  size_t end = magic;
  while (end < size && end < kY4mMaxHeader && data[end] != '\n') ++end;
  // The search may have stopped at the end of the data or at the length limit; the size is tested
  // first so that data[end] is not read past the buffer.
  if (end >= size || data[end] != '\n') return -1;
  const std::string line(reinterpret_cast<const char*>(data) + magic, end - magic);
  vpk_y4m_header parsed;
  // Zero marks a side not seen yet, as both W and H are required. Without an F field, rate and
  // scale keep the defaults of the struct.
  parsed.width = parsed.height = 0;
  size_t at = 0;
  while (at < line.size()) {
    size_t next = line.find(' ', at);
    if (next == std::string::npos) next = line.size();
    const std::string field = line.substr(at, next - at);
    at = next + 1;
    if (field.empty()) continue;
    const std::string value = field.substr(1);
    switch (field[0]) {
      case 'W':
        if (!ParseBounded(value, 1, kY4mMaxSide, &parsed.width)) return -1;
        break;
      case 'H':
        if (!ParseBounded(value, 1, kY4mMaxSide, &parsed.height)) return -1;
        break;
      case 'F': {
        const size_t colon = value.find(':');
        if (colon == std::string::npos ||
            !ParseBounded(value.substr(0, colon), 1, kY4mMaxRate, &parsed.rate) ||
            !ParseBounded(value.substr(colon + 1), 1, kY4mMaxScale, &parsed.scale)) {
          return -1;
        }
        break;
      }
      case 'C':
        // Only these 4:2:0 names match the layout PlaneBytes computes. A header without a C field
        // is accepted as 4:2:0 too.
        if (field != "C420jpeg" && field != "C420") return -1;
        break;
      default:
        break;
    }
  }
  if (parsed.width == 0 || parsed.height == 0) return -1;
  *h = parsed;
  *offset = end + 1;
  return 0;
}

int vpk_y4m_next_frame(const uint8_t* data, size_t size, const vpk_y4m_header& h, size_t* offset,
                       std::vector<uint8_t>* planes) {
  if (*offset >= size) return 0;
  const size_t tag = sizeof(kY4mFrame) - 1;
  if (size - *offset < tag || memcmp(data + *offset, kY4mFrame, tag) != 0) return -1;
  // Skips frame parameters, if any, up to the newline.
  size_t at = *offset + tag;
  while (at < size && at - *offset < kY4mMaxHeader && data[at] != '\n') ++at;
  if (at >= size || data[at] != '\n') return -1;
  ++at;
  const size_t bytes = PlaneBytes(h);
  if (bytes > size - at) return -1;
  // Copies the three planes, packed without padding, so the result does not depend on |data|
  // afterwards.
  planes->assign(data + at, data + at + bytes);
  *offset = at + bytes;
  return 1;
}
