// The lossless decoder: its bit window, prefix trees, colour cache, code
// sets, the four inverse transforms, backward references, and the rows
// written into the output buffer in the packed RGB colourspaces (cropped
// without rounding, or rescaled over four channels).

#ifndef WEBPDEC_VP8L_DECODER_H_
#define WEBPDEC_VP8L_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "webpdec/row_rescaler.h"
#include "webpdec/vp8_io.h"
#include "webpdec/webp_types.h"

namespace webpdec {

// Least-significant-bit-first reader over a 64-bit window.
struct VP8LBitWindow {
  uint64_t window;
  const uint8_t* data;
  size_t size;
  size_t pos;       // of the next byte to enter the window
  int32_t bit_pos;  // bits consumed at the low end
  int32_t eos;
  int32_t error;
};

void VP8LInitBitWindow(VP8LBitWindow* br, const uint8_t* data, size_t size);
// |n| at most 24.
uint32_t VP8LReadBits(VP8LBitWindow* br, int n);
uint32_t VP8LReadBit(VP8LBitWindow* br);

// Node (symbol, child offset): -1 empty, 0 leaf, else the distance to the
// pair of children.
struct VP8LPrefixNode {
  int32_t symbol;
  int32_t offset;
};

struct VP8LPrefixTree {
  VP8LPrefixNode* nodes;
  int32_t used;
  int32_t max;
  // The first |table_bits| bits looked up at once (at most 2 entries per
  // symbol): symbol << 4 | code length, or the node reached with the top
  // bit set.
  uint32_t* table;
  int32_t table_bits;
};

// Canonical codes from |lengths| (|count| symbols); 0 for a code that is
// empty, incomplete or over-subscribed, or lengths above 15, or no memory.
int VP8LBuildPrefixTree(const int32_t* lengths, int count, VP8LPrefixTree* tree);
void VP8LFreePrefixTree(VP8LPrefixTree* tree);
// The symbol under the next bits; -1 when the tree has no such path.
int VP8LReadSymbol(const VP8LPrefixTree* tree, VP8LBitWindow* br);

// Distance from a distance code (codes 1..120 through the map) in an image
// |width| pixels wide; may be 0 or less in narrow images.
int64_t VP8LPlaneDistance(int width, uint32_t code);
// Length or distance from a prefix symbol and its extra bits.
uint32_t VP8LPrefixValue(uint32_t symbol, VP8LBitWindow* br);
extern const uint8_t kVP8LDistanceMap[120];

// Hash of a colour into a cache of 2^bits entries.
inline uint32_t VP8LCacheIndex(uint32_t argb, int bits) {
  return (argb * 0x1e35a7bdu) >> (32 - bits);
}

struct VP8LColourCache {
  uint32_t* colours;
  int32_t bits;
};

struct VP8LCodeSet {
  int32_t cache_size;
  VP8LColourCache cache;
  int32_t num_trees;
  VP8LPrefixTree* trees;
  int32_t meta_mask, meta_bits, meta_width;
  int32_t num_meta_codes;
  int32_t* meta_codes;   // 5 tree indices per meta code
  uint32_t* meta_image;  // one meta-code index per tile
};

enum VP8LTransformKind : int32_t {
  kVP8LPredictor = 0,
  kVP8LCrossColour = 1,
  kVP8LSubtractGreen = 2,
  kVP8LColourIndexing = 3,
};

struct VP8LTransformRecord {
  int32_t kind;
  int32_t bits;
  int32_t width, height;
  uint32_t* data;  // tile image or palette
};

constexpr int kVP8LMaxTransforms = 8;
constexpr int kVP8LBatchRows = 16;
constexpr int kVP8LMaxSubImageDepth = 4;

struct VP8LDecoderState {
  WebPStatus status;
  VP8Io* io;
  uint32_t* pixels;  // decoded image, one scratch row, then 16 cache rows
  uint32_t* cache_rows;
  VP8LBitWindow br;
  int32_t width, height;  // width after colour-index packing
  int32_t last_row, last_out_row;
  VP8LCodeSet codes;
  int32_t num_transforms;
  VP8LTransformRecord transforms[kVP8LMaxTransforms];
  int32_t* rescaler_memory;
  uint8_t* rescaled_row;
  RowRescaler* rescaler;
  RowRescaler rescaler_storage;
};

VP8LDecoderState* VP8LNew();
void VP8LClear(VP8LDecoderState* dec);
void VP8LDelete(VP8LDecoderState* dec);

// Header, transforms and code set of the main stream; the io's size.
int DecodeLosslessHeader(VP8LDecoderState* dec, VP8Io* io);
// The pixels into the output of the io's owner (WebPOutputParams).
int DecodeLosslessImage(VP8LDecoderState* dec);

// One predictor of the inverse predictor transform (modes 0..15).
uint32_t VP8LPredict(int mode, uint32_t left, uint32_t top, uint32_t top_right, uint32_t top_left);
// The inverse cross-colour transform of one pixel with its tile's multipliers.
uint32_t VP8LInverseCrossColour(uint32_t tile, uint32_t argb);

// |count| ARGB words into |out| in packed colourspace 0..4.
void ConvertArgbRows(const uint32_t* pixels, int count, int colourspace, uint8_t* out);

}  // namespace webpdec

#endif  // WEBPDEC_VP8L_DECODER_H_
