// Alpha plane decoding and the prediction filters.
#include "webpdec/alpha.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "webpdec/bool_reader.h"
#include "webpdec/symbol_tree_coder.h"

namespace webpdec {

namespace {

// The rule matters only where a pixel has both a left and an above neighbour; the first row and
// the first column are predicted alike under all three.
enum class Predict { kLeft, kAbove, kGradient };

// Predictions come from bytes already restored in |out|, so rows must run downwards and bytes left
// to right. One |stride| serves both buffers.
void Unfilter(const uint8_t* in, int width, int height, int bpp, int stride, uint8_t* out,
              Predict rule) {
  const int row_bytes = width * bpp;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = in + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* d = out + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* above = y > 0 ? d - stride : nullptr;
    for (int x = 0; x < row_bytes; ++x) {
      int prediction;
      if (y == 0) {
        prediction = x < bpp ? 0 : d[x - bpp];
      } else if (x < bpp) {
        // The first pixel of a row has no left neighbour, so even kLeft takes the byte above.
        prediction = above[x];
      } else if (rule == Predict::kLeft) {
        prediction = d[x - bpp];
      } else if (rule == Predict::kAbove) {
        prediction = above[x];
      } else {
        // Left 10, above 20 and above-left 100 give -70, which is clamped to 0.
        const int g = d[x - bpp] + above[x] - above[x - bpp];
        prediction = g < 0 ? 0 : g > 255 ? 255 : g;
      }
      // The cast wraps: stored 190 plus prediction 100 is 290, restored as 34.
      d[x] = static_cast<uint8_t>(s[x] + prediction);
    }
  }
}

struct CoderFree {
  void operator()(SymbolTreeCoder* c) const { SymbolTreeCoderDelete(c); }
};
using Coder = std::unique_ptr<SymbolTreeCoder, CoderFree>;

// For memory from malloc, which must go back through free and not delete.
struct BufferFree {
  void operator()(uint8_t* p) const { free(p); }
};
using Buffer = std::unique_ptr<uint8_t, BufferFree>;

// The LZ77 stream of |n| bytes into |out|.
bool DecodeCompressed(const uint8_t* data, size_t size, int width, size_t n, uint8_t* out) {
  const uint32_t w = static_cast<uint32_t>(width);
  // The coders adapt while decoding, so a writer has to create its own with the same arguments and
  // code the symbols in the same order. For width 4 the arguments are 255, 12 and 6.
  Coder literals(SymbolTreeCoderNew(255));
  Coder distances(SymbolTreeCoderNew(3 * w));
  Coder lengths(SymbolTreeCoderNew(2 * w - 2));
  if (!literals || !distances || !lengths) return false;
  VP8BoolReader br;
  VP8InitBoolReader(&br, data, size);
  size_t i = 0;
  while (i < n) {
    // Past the end the reader goes on delivering zero bits, so without this check a cut stream
    // would fill the rest of the plane with made-up symbols.
    if (br.eof) return false;
    const uint32_t d = static_cast<uint32_t>(SymbolTreeCoderDecode(distances.get(), &br));
    // Distance 0 cannot be a copy and marks a literal.
    if (d == 0) {
      out[i++] = static_cast<uint8_t>(SymbolTreeCoderDecode(literals.get(), &br));
      continue;
    }
    const size_t length = static_cast<uint32_t>(SymbolTreeCoderDecode(lengths.get(), &br)) + size_t{2};
    // A copy may end exactly at |n| and may reach back to byte 0: at position 2, distance 2 is
    // accepted and 3 is not.
    if (i + length > n || d > i) return false;
    // Source and destination may overlap, so this goes byte by byte: distance 1 repeats the last
    // byte |length| times.
    for (size_t k = 0; k < length; ++k, ++i) out[i] = out[i - d];
  }
  // The last symbol may have run past the end after the loop's final check.
  return br.eof == 0;
}

}  // namespace

void HorizontalUnfilter(const uint8_t* input, int width, int height, int bpp, int stride,
                        uint8_t* output) {
  Unfilter(input, width, height, bpp, stride, output, Predict::kLeft);
}

void VerticalUnfilter(const uint8_t* input, int width, int height, int bpp, int stride,
                      uint8_t* output) {
  Unfilter(input, width, height, bpp, stride, output, Predict::kAbove);
}

void GradientUnfilter(const uint8_t* input, int width, int height, int bpp, int stride,
                      uint8_t* output) {
  Unfilter(input, width, height, bpp, stride, output, Predict::kGradient);
}

const UnfilterFn kUnfilters[4] = {nullptr, HorizontalUnfilter, VerticalUnfilter,
                                  GradientUnfilter};

int DecodeAlphaPlane(const uint8_t* payload, uint32_t size, int width, int height, int stride,
                     uint8_t* output) {
  if (payload == nullptr || output == nullptr || size <= 2) return 0;
  if (width < 0 || height < 0 || stride < width) return 0;
  const int method = payload[0] & 0x0f;
  // Bits 6 and 7 stay in the value, so the test against 3 rejects them too: 0x40 gives 4.
  const int filter = payload[0] >> 4;
  if (method > 1 || filter > 3 || payload[1] != 0) return 0;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const uint8_t* source = payload + 2;
  const size_t available = size - 2;
  Buffer decoded;
  if (method == 0) {
    if (available < n) return 0;
  } else {
    // malloc(0) may return null, which would look like a failed allocation.
    decoded.reset(static_cast<uint8_t*>(malloc(n == 0 ? 1 : n)));
    if (!decoded || !DecodeCompressed(source, available, width, n, decoded.get())) return 0;
    source = decoded.get();
  }
  auto copy_rows = [&](const uint8_t* from) {
    for (int y = 0; y < height; ++y) {
      memcpy(output + static_cast<ptrdiff_t>(y) * stride,
             from + static_cast<size_t>(y) * static_cast<size_t>(width), static_cast<size_t>(width));
    }
  };
  // Filter 0 has to leave here, since its entry in kUnfilters is null.
  if (filter == 0) {
    copy_rows(source);
    return 1;
  }
  // The source rows are packed, so the filter runs packed with stride |width|, and copy_rows then
  // spreads the rows to |stride|.
  Buffer plane(static_cast<uint8_t*>(malloc(n == 0 ? 1 : n)));
  if (!plane) return 0;
  kUnfilters[filter](source, width, height, 1, width, plane.get());
  copy_rows(plane.get());
  return 1;
}

}  // namespace webpdec
