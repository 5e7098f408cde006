// Alpha chunk payloads for tests: the prediction filters applied forward,
// raw or through a greedy LZ77 over the three symbol tree coders.

#ifndef WEBPDEC_TESTING_ALPHA_WRITER_H_
#define WEBPDEC_TESTING_ALPHA_WRITER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "vpk/core/vp8_bool_encoder.h"
#include "webpdec/symbol_tree_coder.h"
#include "webpdec/testing/symbol_tree_encoder.h"

namespace webpdec::testing {

// The stored bytes of |plane| (width x height, packed) under |filter|.
inline std::vector<uint8_t> FilterAlpha(const std::vector<uint8_t>& plane, int width, int height,
                                        int filter) {
  std::vector<uint8_t> out(plane.size());
  // Reads the source plane, not the filtered output, so every prediction starts from original
  // neighbours.
  auto at = [&](int x, int y) { return static_cast<int>(plane[static_cast<size_t>(y) * width + x]); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int prediction = 0;
      if (filter != 0) {
        // Edges override the filter number: with any nonzero filter, row 0 predicts from the left
        // and column 0 from above, as the other neighbours don't exist there.
        if (y == 0) {
          prediction = x == 0 ? 0 : at(x - 1, 0);
        } else if (x == 0) {
          prediction = at(0, y - 1);
        } else if (filter == 1) {
          prediction = at(x - 1, y);
        } else if (filter == 2) {
          prediction = at(x, y - 1);
        } else {
          // The gradient can leave the byte range, so it is clamped: left 200, above 100 and
          // corner 20 give 280, which becomes 255.
          const int g = at(x - 1, y) + at(x, y - 1) - at(x - 1, y - 1);
          prediction = g < 0 ? 0 : g > 255 ? 255 : g;
        }
      }
      // The difference wraps modulo 256: 5 minus a prediction of 10 is stored as 251, and adding
      // 10 back modulo 256 gives 5.
      out[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(at(x, y) - prediction);
    }
  }
  return out;
}

struct CoderRelease {
  void operator()(SymbolTreeCoder* c) const { SymbolTreeCoderDelete(c); }
};

// A whole payload: header, then the raw or compressed stored bytes.
inline std::vector<uint8_t> AlphaPayload(const std::vector<uint8_t>& plane, int width, int height,
                                         int method, int filter) {
  const std::vector<uint8_t> stored = FilterAlpha(plane, width, height, filter);
  // The filter starts at bit 4, above the method: method 1 with filter 3 gives 0x31.
  std::vector<uint8_t> out = {static_cast<uint8_t>(method | filter << 4), 0};
  if (method == 0) {
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
  }
  std::vector<uint8_t> bytes(stored.size() * 16 + 64);
  vp8_error_info error{};
  vp8_bool_encoder w;
  w.error = &error;
  vp8_bool_encoder_start(&w, bytes.data(), bytes.data() + bytes.size());
  const uint32_t uw = static_cast<uint32_t>(width);
  // Each argument is the largest value coded below: a literal byte, a distance with 0 reserved,
  // and a length less 2.
  std::unique_ptr<SymbolTreeCoder, CoderRelease> literals(SymbolTreeCoderNew(255)),
      distances(SymbolTreeCoderNew(3 * uw)), lengths(SymbolTreeCoderNew(2 * uw - 2));
  const size_t n = stored.size();
  for (size_t i = 0; i < n;) {
    size_t best_length = 0, best_distance = 0;
    for (size_t d = 1; d <= i && d <= 3 * uw; ++d) {
      size_t length = 0;
      // A match may run past i and overlap itself: in 7 7 7 7 at width 4, i = 1 and d = 1 match 3
      // bytes.
      while (i + length < n && length < 2 * uw && stored[i + length] == stored[i + length - d]) {
        ++length;
      }
      // The strict comparison keeps the shortest distance among equal lengths.
      if (length > best_length) best_length = length, best_distance = d;
    }
    if (best_length >= 2) {
      SymbolTreeEncode(distances.get(), &w, static_cast<uint32_t>(best_distance));
      SymbolTreeEncode(lengths.get(), &w, static_cast<uint32_t>(best_length - 2));
      i += best_length;
    } else {
      // Distance 0 announces a literal, so the distance symbol must come first in both branches.
      SymbolTreeEncode(distances.get(), &w, 0);
      SymbolTreeEncode(literals.get(), &w, stored[i]);
      ++i;
    }
  }
  // Stopping flushes the encoder's pending bits, so position is final only after this call.
  vp8_bool_encoder_stop(&w);
  out.insert(out.end(), bytes.begin(), bytes.begin() + w.position);
  return out;
}

}  // namespace webpdec::testing

#endif  // WEBPDEC_TESTING_ALPHA_WRITER_H_
