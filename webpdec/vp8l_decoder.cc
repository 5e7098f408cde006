// The lossless decoder.
#include "webpdec/vp8l_decoder.h"

#include <cstdlib>
#include <cstring>

#include "webpdec/output_stage.h"

namespace webpdec {

// Decodes a lossless stream in two calls on one state: DecodeLosslessHeader reads the size,
// transforms and prefix codes, then DecodeLosslessImage decodes and outputs the pixels. Bits pass
// from the window through the prefix trees into ARGB words in dec->pixels. Batches of rows are
// copied to cache_rows, where the transforms are undone in reverse, then cropped, perhaps
// rescaled, and converted for output. Transform data, palettes and meta-code maps are images read
// recursively by the same routines from the same window. Read failures set sticky flags on the
// window that callers test later, and the first error status recorded is kept.
const uint8_t kVP8LDistanceMap[120] = {
    0x18, 0x07, 0x17, 0x19, 0x28, 0x06, 0x27, 0x29, 0x16, 0x1a, 0x26, 0x2a, 0x38, 0x05, 0x37,
    0x39, 0x15, 0x1b, 0x36, 0x3a, 0x25, 0x2b, 0x48, 0x04, 0x47, 0x49, 0x14, 0x1c, 0x35, 0x3b,
    0x46, 0x4a, 0x24, 0x2c, 0x58, 0x45, 0x4b, 0x34, 0x3c, 0x03, 0x57, 0x59, 0x13, 0x1d, 0x56,
    0x5a, 0x23, 0x2d, 0x44, 0x4c, 0x55, 0x5b, 0x33, 0x3d, 0x68, 0x02, 0x67, 0x69, 0x12, 0x1e,
    0x66, 0x6a, 0x22, 0x2e, 0x54, 0x5c, 0x43, 0x4d, 0x65, 0x6b, 0x32, 0x3e, 0x78, 0x01, 0x77,
    0x79, 0x53, 0x5d, 0x11, 0x1f, 0x64, 0x6c, 0x42, 0x4e, 0x76, 0x7a, 0x21, 0x2f, 0x75, 0x7b,
    0x31, 0x3f, 0x63, 0x6d, 0x52, 0x5e, 0x00, 0x74, 0x7c, 0x41, 0x4f, 0x10, 0x20, 0x62, 0x6e,
    0x30, 0x73, 0x7d, 0x51, 0x5f, 0x40, 0x72, 0x7e, 0x61, 0x6f, 0x50, 0x71, 0x7f, 0x60, 0x70,
};

namespace {

// Symbols 0 to 15 are lengths; 16, 17 and 18 are the repeat codes handled in ReadCodeLengths.
constexpr int kLosslessCodeLengthCodes = 19;
// The order in which the code-length code's own lengths are stored. A stream may stop early, and
// the symbols it did not reach keep length 0.
constexpr uint8_t kLosslessCodeLengthOrder[kLosslessCodeLengthCodes] = {
    17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int kLosslessMaxCodeLength = 15;
constexpr int kLosslessLiteralCodes = 256;
constexpr int kLosslessLengthCodes = 24;
constexpr int kLosslessDistanceCodes = 40;
// Stands in as the predicted value where a pixel has no neighbours, and for predictor modes
// outside 1 to 13.
constexpr uint32_t kLosslessOpaqueBlack = 0xff000000u;

// Bytes left beyond the window's byte position.
size_t LosslessBytesLeft(const VP8LBitWindow* br) { return br->size - br->pos; }

// Drops used bytes from the low end of the window and loads new ones at the top. With bit_pos 19
// and data left, two bytes are replaced and bit_pos becomes 3. Once the data runs out nothing
// moves, and bit_pos climbs towards the window's limit instead.
void LosslessShiftBytes(VP8LBitWindow* br) {
  while (br->bit_pos >= 8 && br->pos < br->size) {
    br->window >>= 8;
    br->window |= uint64_t{br->data[br->pos]} << 56;
    ++br->pos;
    br->bit_pos -= 8;
  }
}

// Bits the window holds at the end of the stream: all 64, or fewer for a
// stream shorter than the window (the bits above it are not data).
int LosslessWindowBits(const VP8LBitWindow* br) {
  return br->size < 8 ? static_cast<int>(8 * br->size) : 64;
}

// Marks the end as soon as the last bit is consumed. That alone is no error; trying to read
// further is.
void LosslessSetEndOfStream(VP8LBitWindow* br) {
  if (br->pos == br->size && br->bit_pos >= LosslessWindowBits(br)) br->eos = 1;
}

}  // namespace

// Loads up to 8 bytes with the first in the lowest bits, since fields are stored least significant
// bit first. The data is not copied and must outlive the window; null data counts as an empty
// stream.
void VP8LInitBitWindow(VP8LBitWindow* br, const uint8_t* data, size_t size) {
  *br = VP8LBitWindow{};
  br->data = data;
  br->size = data == nullptr ? 0 : size;
  const size_t first = br->size < 8 ? br->size : 8;
  for (size_t i = 0; i < first; ++i) br->window |= uint64_t{data[i]} << (8 * i);
  br->pos = first;
}

// Reads 0 to 24 bits. A field ending exactly on the last bit is returned and sets eos only; any
// later call, even for 0 bits, sets error. In a full last window with bit_pos 60, n = 4 succeeds,
// while n = 5 returns 0 with error set and leaves bit_pos alone.
uint32_t VP8LReadBits(VP8LBitWindow* br, int n) {
  if (n < 0 || n > 24 || br->eos) {
    br->error = 1;
    return 0;
  }
  const int limit = LosslessWindowBits(br);
  if (br->pos == br->size && br->bit_pos + n > limit - 1) {
    br->eos = 1;
    if (br->bit_pos + n > limit) {
      // Bits the stream does not have: the field is missing, not zero.
      br->error = 1;
      return 0;
    }
  }
  const uint32_t value =
      n == 0 ? 0 : static_cast<uint32_t>((br->window >> br->bit_pos) & ((uint64_t{1} << n) - 1));
  br->bit_pos += n;
  // Refills 40 bits at once where the data allows. The shift leaves 24 unread bits at the bottom,
  // so the five new bytes go in at bit 24; the byte loop below does the rest.
  if (br->bit_pos > 39 && LosslessBytesLeft(br) > 5) {
    br->window >>= 40;
    uint64_t next = 0;
    for (int i = 0; i < 5; ++i) next |= uint64_t{br->data[br->pos + i]} << (8 * i);
    br->window |= next << 24;
    br->pos += 5;
    br->bit_pos -= 40;
  }
  LosslessShiftBytes(br);
  return value;
}

// Refills only from bit 32 onwards, which keeps single-bit reads cheap and still leaves room for a
// following 24-bit field: 31 + 24 is below 64.
uint32_t VP8LReadBit(VP8LBitWindow* br) {
  if (br->bit_pos >= LosslessWindowBits(br)) {
    br->eos = 1;
    br->error = 1;
    return 0;
  }
  const uint32_t bit = static_cast<uint32_t>((br->window >> br->bit_pos) & 1);
  // The end may be flagged with bits still in the window, after VP8LReadBits refused a field
  // longer than what was left. Such a bit is returned but not consumed.
  if (br->eos) {
    br->error = 1;
    return bit;
  }
  ++br->bit_pos;
  if (br->bit_pos >= 32) LosslessShiftBytes(br);
  LosslessSetEndOfStream(br);
  return bit;
}

namespace {

// Marks a table entry that holds a node index rather than a finished symbol.
constexpr uint32_t kLosslessTableNode = 0x80000000u;

// The lookup table of a complete tree; 0 without memory.
int LosslessBuildTable(VP8LPrefixTree* tree, int max_length) {
  // tree->max + 1 is twice the symbol count, so the table has at most that many entries, and never
  // more than 256. Five symbols give max 9: 2, 4 and 8 are within 10 but 16 is not, hence 3 bits.
  int bits = 0;
  while (bits < 8 && bits < max_length && (2 << bits) <= tree->max + 1) ++bits;
  tree->table_bits = bits;
  tree->table = static_cast<uint32_t*>(malloc(sizeof(uint32_t) << bits));
  if (tree->table == nullptr) return 0;
  for (uint32_t pattern = 0; pattern < (1u << bits); ++pattern) {
    int node = 0, depth = 0;
    // Bit 0 of the pattern is the first bit read. A code shorter than the table fills every
    // pattern that starts with it: in a 3-bit table, a 2-bit code fills two entries.
    while (tree->nodes[node].offset != 0 && depth < bits) {
      node += tree->nodes[node].offset + static_cast<int>((pattern >> depth) & 1);
      ++depth;
    }
    // A leaf packs the symbol above four bits of code length; depth is at most 8 here, so it fits.
    // Otherwise the entry tells VP8LReadSymbol at which node to go on.
    tree->table[pattern] =
        tree->nodes[node].offset == 0
            ? static_cast<uint32_t>(tree->nodes[node].symbol) << 4 | static_cast<uint32_t>(depth)
            : kLosslessTableNode | static_cast<uint32_t>(node);
  }
  return 1;
}

}  // namespace

// Builds the tree of a canonical code from its lengths. The two children of a node are adjacent,
// so a step is node + offset + bit; offset 0 is a leaf and -1 a node not yet filled. It returns 0,
// with nothing left allocated, for a length out of range, no symbols, or a code that is over-full
// or incomplete. On success the caller owns the tree and releases it with VP8LFreePrefixTree.
int VP8LBuildPrefixTree(const int32_t* lengths, int count, VP8LPrefixTree* tree) {
  *tree = VP8LPrefixTree{};
  int num_symbols = 0, last = -1;
  int per_length[kLosslessMaxCodeLength + 1] = {};
  for (int s = 0; s < count; ++s) {
    if (lengths[s] < 0 || lengths[s] > kLosslessMaxCodeLength) return 0;
    if (lengths[s] > 0) {
      ++num_symbols;
      ++per_length[lengths[s]];
      last = s;
    }
  }
  if (num_symbols == 0) return 0;
  // Sized for the symbols that have a length, so memory follows the stream.
  tree->max = 2 * num_symbols - 1;
  // A full binary tree with n leaves has 2n - 1 nodes, so three symbols need exactly 5. An
  // incomplete code would need more, which the test before each split catches.
  tree->nodes = static_cast<VP8LPrefixNode*>(malloc(sizeof(VP8LPrefixNode) * tree->max));
  if (tree->nodes == nullptr) return 0;
  tree->used = 1;
  if (num_symbols == 1) {
    // A lone symbol sits at the root whatever its stated length, so reading it consumes no bits.
    tree->nodes[0] = {last, 0};
    return 1;
  }
  tree->nodes[0] = {0, -1};
  int next_code[kLosslessMaxCodeLength + 1] = {};
  int code = 0;
  // First code of each length. Lengths {1, 2, 2} give next_code[1] = 0 and next_code[2] = (0 + 1)
  // << 1 = 2, hence the codes 0, 10 and 11.
  for (int len = 1; len <= kLosslessMaxCodeLength; ++len) {
    code = (code + per_length[len - 1]) << 1;
    next_code[len] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const int c = next_code[len]++;
    // Too many codes of this length: the third symbol of length 1 would get code 2, which needs
    // two bits.
    if (c >= (1 << len)) {
      VP8LFreePrefixTree(tree);
      return 0;
    }
    int node = 0;
    // Walks from the code's top bit, which is the first one read from the stream, creating pairs
    // of children on the way.
    for (int b = len - 1; b >= 0; --b) {
      VP8LPrefixNode* n = &tree->nodes[node];
      if (n->offset == 0) {  // under an existing leaf
        VP8LFreePrefixTree(tree);
        return 0;
      }
      if (n->offset < 0) {
        if (tree->used + 2 > tree->max) {
          VP8LFreePrefixTree(tree);
          return 0;
        }
        // Offsets are relative to the node itself, which leaves 0 free to mean a leaf.
        n->offset = tree->used - node;
        tree->nodes[tree->used] = {0, -1};
        tree->nodes[tree->used + 1] = {0, -1};
        tree->used += 2;
      }
      node += tree->nodes[node].offset + ((c >> b) & 1);
    }
    // The end of the path must be an open node; one that is already a leaf or already has children
    // means the code is not prefix-free.
    if (tree->nodes[node].offset != -1) {
      VP8LFreePrefixTree(tree);
      return 0;
    }
    tree->nodes[node] = {s, 0};
  }
  int max_length = 0;
  for (int len = 1; len <= kLosslessMaxCodeLength; ++len) {
    if (per_length[len] > 0) max_length = len;
  }
  if (tree->used != tree->max || !LosslessBuildTable(tree, max_length)) {
    VP8LFreePrefixTree(tree);
    return 0;
  }
  return 1;
}

// Leaves the tree zeroed, so it may be called again, or on a tree that was never filled.
void VP8LFreePrefixTree(VP8LPrefixTree* tree) {
  free(tree->nodes);
  free(tree->table);
  *tree = VP8LPrefixTree{};
}

// Returns the next symbol, or -1 on reaching an unfilled node. Running out of data is not shown by
// the result but by br->error, so callers must test both.
int VP8LReadSymbol(const VP8LPrefixTree* tree, VP8LBitWindow* br) {
  int node = 0;
  if (br->pos < br->size && br->bit_pos <= 48 && !br->eos) {
    // At least 16 bits in the window and more bytes to come: the walk takes
    // its bits straight from the window, as bit-by-bit reading would.
    uint64_t bits = br->window >> br->bit_pos;
    int depth = 0;
    if (tree->table != nullptr) {
      const uint32_t entry = tree->table[bits & ((1u << tree->table_bits) - 1)];
      // Symbol 5 with a 3-bit code is stored as 5 << 4 | 3 = 83: bit_pos moves on by 3 and 5 is
      // returned.
      if (!(entry & kLosslessTableNode)) {
        br->bit_pos += static_cast<int>(entry & 15);
        if (br->bit_pos >= 32) LosslessShiftBytes(br);
        return static_cast<int>(entry >> 4);
      }
      // The code is longer than the table covers, so the walk resumes at the stored node with the
      // table's bits already accounted for.
      node = static_cast<int>(entry & ~kLosslessTableNode);
      depth = tree->table_bits;
      bits >>= depth;
    }
    while (tree->nodes[node].offset != 0) {
      if (tree->nodes[node].offset < 0 || depth == 16) return -1;
      node += tree->nodes[node].offset + static_cast<int>(bits & 1);
      bits >>= 1;
      ++depth;
    }
    br->bit_pos += depth;
    if (br->bit_pos >= 32) LosslessShiftBytes(br);
    return tree->nodes[node].symbol;
  }
  // Close to the end of the data the bits are read one at a time, so that VP8LReadBit can flag the
  // end exactly.
  while (tree->nodes[node].offset != 0) {
    if (tree->nodes[node].offset < 0) return -1;
    node += tree->nodes[node].offset + static_cast<int>(VP8LReadBit(br));
  }
  return tree->nodes[node].symbol;
}

// Codes above 120 are plain distances offset by 120. Smaller ones name a nearby pixel: the high
// four bits of the entry are rows up, and 8 less the low four bits is added as columns back. Code
// 1 has entry 0x18, giving width + 0, the pixel above; code 2 has 0x07, giving 1, the pixel to the
// left. The code must be at least 1, which VP8LPrefixValue ensures.
int64_t VP8LPlaneDistance(int width, uint32_t code) {
  if (code > 120) return int64_t{code} - 120;
  const int entry = kVP8LDistanceMap[code - 1];
  return int64_t{entry >> 4} * width + 8 - (entry & 15);
}

// Turns a length or distance symbol into a value of at least 1. Symbols 0 to 3 give 1 to 4. Symbol
// 5 has one extra bit and a base of 3 << 1 = 6, so it gives 7 or 8. The largest distance symbol,
// 39, takes 18 extra bits, within what VP8LReadBits accepts.
uint32_t VP8LPrefixValue(uint32_t symbol, VP8LBitWindow* br) {
  if (symbol < 4) return symbol + 1;
  const int extra = static_cast<int>((symbol - 2) >> 1);
  return ((2 + (symbol & 1)) << extra) + VP8LReadBits(br, extra) + 1;
}

void ConvertArgbRows(const uint32_t* pixels, int count, int colourspace, uint8_t* out) {
  // The shift of each output byte's channel in the ARGB word.
  static constexpr uint8_t kShifts[kWebPRGBA4444][4] = {
      {16, 8, 0, 0}, {16, 8, 0, 24}, {0, 8, 16, 0}, {0, 8, 16, 24}, {24, 16, 8, 0}};
  // Only the formats listed in the table are written; for others the output is left untouched.
  if (colourspace < 0 || colourspace >= kWebPRGBA4444) return;
  const uint8_t* shift = kShifts[colourspace];
  const int bytes = kWebPBytesPerPixel[colourspace];
  for (int i = 0; i < count; ++i, out += bytes) {
    for (int k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>(pixels[i] >> shift[k]);
  }
}

namespace {

// ---- Code sets ----

void LosslessFreeCodeSet(VP8LCodeSet* codes) {
  // A read that failed early may have set num_trees without allocating trees. Trees that were
  // allocated but not read are zeroed and free as empty ones.
  for (int i = 0; codes->trees != nullptr && i < codes->num_trees; ++i) {
    VP8LFreePrefixTree(&codes->trees[i]);
  }
  free(codes->trees);
  free(codes->cache.colours);
  free(codes->meta_codes);
  free(codes->meta_image);
  *codes = VP8LCodeSet{};
}

// Trees come in fives: green with lengths and cache indices, red, blue, alpha, distance. The cache
// flag with 0 bits still adds one symbol, which DecodePixels refuses because cache_size is then 0.
int LosslessAlphabetSize(int tree_index, int cache_flag, int cache_bits) {
  switch (tree_index % 5) {
    case 0:
      return kLosslessLiteralCodes + kLosslessLengthCodes + (cache_flag ? 1 << cache_bits : 0);
    case 4:
      return kLosslessDistanceCodes;
    default:
      return kLosslessLiteralCodes;
  }
}

// Code lengths through the code-length code into |lengths| (|alphabet|).
int ReadCodeLengths(VP8LBitWindow* br, const int32_t* code_length_lengths, int alphabet,
                    int32_t* lengths) {
  VP8LPrefixTree tree;
  if (!VP8LBuildPrefixTree(code_length_lengths, kLosslessCodeLengthCodes, &tree)) return 0;
  int ok = 0;
  int max_symbol = alphabet;
  // An optional limit on how many code-length symbols follow: 2 to 16 bits, plus 2. It counts
  // symbols, so a repeat code uses up one however many lengths it writes.
  if (VP8LReadBits(br, 1)) {
    const int e = static_cast<int>(VP8LReadBits(br, 3));
    max_symbol = static_cast<int>(VP8LReadBits(br, 2 * e + 2)) + 2;
  }
  if (max_symbol <= alphabet) {
    // A repeat code that comes before any non-zero length repeats 8.
    int symbol = 0, prev = 8;
    ok = 1;
    while (symbol < alphabet && max_symbol-- > 0) {
      const int c = VP8LReadSymbol(&tree, br);
      if (c < 0 || br->error) {
        ok = 0;
        break;
      }
      if (c < 16) {
        lengths[symbol++] = c;
        // Zeros do not change what code 16 repeats.
        if (c != 0) prev = c;
        continue;
      }
      int repeat, value = 0;
      if (c == 16) {
        // Code 16 repeats the previous non-zero length 3 to 6 times; 17 and 18 write runs of 3 to
        // 10 and 11 to 138 zeros.
        repeat = 3 + static_cast<int>(VP8LReadBits(br, 2));
        value = prev;
      } else if (c == 17) {
        repeat = 3 + static_cast<int>(VP8LReadBits(br, 3));
      } else {
        repeat = 11 + static_cast<int>(VP8LReadBits(br, 7));
      }
      // Checked before writing, since |lengths| is only guaranteed to hold |alphabet| entries.
      if (symbol + repeat > alphabet) {
        ok = 0;
        break;
      }
      for (int i = 0; i < repeat; ++i) lengths[symbol++] = value;
    }
  }
  VP8LFreePrefixTree(&tree);
  return ok && !br->error;
}

// Reads one tree in either of two forms: one or two symbols spelled out, or a full list of code
// lengths that is itself prefix-coded. |lengths| is scratch space that the caller shares between
// trees.
int ReadPrefixCode(int alphabet, VP8LBitWindow* br, int32_t* lengths, VP8LPrefixTree* tree) {
  *tree = VP8LPrefixTree{};
  if (VP8LReadBits(br, 1)) {  // simple
    const int s = static_cast<int>(VP8LReadBits(br, 3));
    if (s == 0) {
      // The shortest form: a tree with symbol 0 alone, which takes no bits per use.
      const int32_t one = 1;
      return !br->error && VP8LBuildPrefixTree(&one, 1, tree);
    }
    const int count = static_cast<int>(VP8LReadBits(br, 1)) + 1;
    uint32_t symbols[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
      symbols[i] = VP8LReadBits(br, 2 * s + 2);
      if (symbols[i] >= static_cast<uint32_t>(alphabet)) return 0;
    }
    if (br->error) return 0;
    tree->max = 2 * count - 1;
    tree->nodes = static_cast<VP8LPrefixNode*>(malloc(sizeof(VP8LPrefixNode) * tree->max));
    if (tree->nodes == nullptr) return 0;
    tree->used = tree->max;
    if (count == 1) {
      tree->nodes[0] = {static_cast<int32_t>(symbols[0]), 0};
    } else {
      // Built by hand with no lookup table, so VP8LReadSymbol walks from the root: bit 0 selects
      // the first symbol and bit 1 the second.
      tree->nodes[0] = {0, 1};
      tree->nodes[1] = {static_cast<int32_t>(symbols[0]), 0};
      tree->nodes[2] = {static_cast<int32_t>(symbols[1]), 0};
    }
    return 1;
  }
  const int num_codes = static_cast<int>(VP8LReadBits(br, 4)) + 4;
  if (num_codes > kLosslessCodeLengthCodes) return 0;
  int32_t code_length_lengths[kLosslessCodeLengthCodes] = {};
  for (int i = 0; i < num_codes; ++i) {
    code_length_lengths[kLosslessCodeLengthOrder[i]] = static_cast<int32_t>(VP8LReadBits(br, 3));
  }
  // The scratch still holds the previous tree's lengths, and ReadCodeLengths leaves the entries
  // after its last symbol untouched.
  memset(lengths, 0, sizeof(int32_t) * alphabet);
  if (br->error || !ReadCodeLengths(br, code_length_lengths, alphabet, lengths)) return 0;
  return VP8LBuildPrefixTree(lengths, alphabet, tree);
}

// Tiles of 1 << bits needed to cover |size|, rounded up: 33 with 4 bits gives (33 + 15) >> 4 = 3.
int64_t LosslessSubSize(int size, int bits) { return (int64_t{size} + (1 << bits) - 1) >> bits; }

// Passed by value, so the depth drops back by itself as nested reads return.
struct LosslessStreamContext {
  VP8LDecoderState* dec;
  int depth;  // of sub-image streams below the main one
};

// Declared ahead because the readers are mutually recursive: a code set may contain a sub-image,
// which has a code set of its own.
int ReadSubImage(LosslessStreamContext ctx, int w, int h, uint32_t** out);

// Reads, in stream order, the optional meta-code image and its table, the colour cache size and
// then the trees. On failure |codes| keeps what was allocated so far, and the caller must release
// it with LosslessFreeCodeSet.
int ReadCodeSet(LosslessStreamContext ctx, int w, int h, VP8LCodeSet* codes, int* cache_bits_out) {
  VP8LBitWindow* br = &ctx.dec->br;
  *codes = VP8LCodeSet{};
  // With no meta image every bit of x counts, so x & mask is 0 only in column 0; otherwise it is 0
  // at each tile's left edge.
  codes->meta_mask = -1;
  int num_meta = 1;
  if (VP8LReadBits(br, 1)) {
    codes->meta_bits = static_cast<int>(VP8LReadBits(br, 4));
    const int64_t mw = LosslessSubSize(w, codes->meta_bits);
    const int64_t mh = LosslessSubSize(h, codes->meta_bits);
    if (!ReadSubImage(ctx, static_cast<int>(mw), static_cast<int>(mh), &codes->meta_image)) {
      return 0;
    }
    codes->meta_width = static_cast<int>(mw);
    codes->meta_mask = (1 << codes->meta_bits) - 1;
    const int k = static_cast<int>(VP8LReadBits(br, 4));
    num_meta = static_cast<int>(VP8LReadBits(br, k)) + 2;
    const int t = static_cast<int>(VP8LReadBits(br, 4));
    if (br->error) return 0;
    // Every meta-code index of the image must name a meta code.
    for (int64_t i = 0; i < mw * mh; ++i) {
      // The index sits in the red and green bytes of the pixel. Narrowing it here lets
      // LosslessSelectGroup use the value directly, without a range test.
      codes->meta_image[i] = (codes->meta_image[i] >> 8) & 0xffff;
      if (codes->meta_image[i] >= static_cast<uint32_t>(num_meta)) return 0;
    }
    codes->meta_codes = static_cast<int32_t*>(malloc(sizeof(int32_t) * 5 * num_meta));
    if (codes->meta_codes == nullptr) return 0;
    // There are always at least five trees. The stream carries every tree up to the highest index
    // named, so those in between are read even if no meta code uses them.
    int max_index = 4;
    for (int i = 0; i < 5 * num_meta; ++i) {
      codes->meta_codes[i] = static_cast<int32_t>(VP8LReadBits(br, t));
      if (codes->meta_codes[i] > max_index) max_index = codes->meta_codes[i];
    }
    if (br->error) return 0;
    codes->num_trees = max_index + 1;
  } else {
    codes->meta_codes = static_cast<int32_t*>(malloc(sizeof(int32_t) * 5));
    if (codes->meta_codes == nullptr) return 0;
    for (int i = 0; i < 5; ++i) codes->meta_codes[i] = i;
    codes->num_trees = 5;
  }
  codes->num_meta_codes = num_meta;
  int cache_flag = 0, cache_bits = 0;
  if (VP8LReadBits(br, 1)) {
    cache_flag = 1;
    cache_bits = static_cast<int>(VP8LReadBits(br, 4));
  }
  if (br->error) return 0;
  codes->cache_size = cache_bits > 0 ? 1 << cache_bits : 0;
  *cache_bits_out = cache_bits;
  // Index 0 has the largest of the three alphabets, so one buffer of this size serves every tree.
  const int max_alphabet = LosslessAlphabetSize(0, cache_flag, cache_bits);
  // Zeroed, so that LosslessFreeCodeSet can run after a failure part-way through the trees.
  codes->trees = static_cast<VP8LPrefixTree*>(calloc(codes->num_trees, sizeof(VP8LPrefixTree)));
  int32_t* lengths = static_cast<int32_t*>(malloc(sizeof(int32_t) * max_alphabet));
  int ok = codes->trees != nullptr && lengths != nullptr;
  for (int i = 0; ok && i < codes->num_trees; ++i) {
    ok = ReadPrefixCode(LosslessAlphabetSize(i, cache_flag, cache_bits), br, lengths,
                        &codes->trees[i]);
  }
  free(lengths);
  return ok && !br->error;
}

// ---- Pixels ----

using LosslessRowsFn = int (*)(VP8LDecoderState* dec, int row);

// The trees in force at the current pixel, in the order green or length or cache, red, blue,
// alpha, distance. They point into the code set and are not owned.
struct LosslessGroup {
  const VP8LPrefixTree* trees[5];
};

// Picks the trees of the tile holding (x, y). With meta_bits 3, pixel (20, 9) lies in tile column
// 2 of tile row 1.
void LosslessSelectGroup(const VP8LCodeSet* codes, int x, int y, LosslessGroup* group) {
  int meta = 0;
  if (codes->meta_image != nullptr) {
    meta = static_cast<int>(codes->meta_image[int64_t{y >> codes->meta_bits} * codes->meta_width +
                                              (x >> codes->meta_bits)]);
  }
  for (int j = 0; j < 5; ++j) group->trees[j] = &codes->trees[codes->meta_codes[meta * 5 + j]];
}

// Enters the pixels from |*cached| to |end| into the colour cache. Insertion is put off until the
// cache is needed and must follow decoding order, because a later pixel replaces an earlier one
// with the same index.
void LosslessCacheUpTo(VP8LColourCache* cache, const uint32_t* data, int64_t* cached, int64_t end) {
  if (cache->colours == nullptr) {
    *cached = end;
    return;
  }
  for (; *cached < end; ++*cached) {
    cache->colours[VP8LCacheIndex(data[*cached], cache->bits)] = data[*cached];
  }
}

// The pixels of a w x h stream into |data|; 1 when they were all decoded,
// or the stream ended right after a complete pixel.
int DecodePixels(VP8LDecoderState* dec, VP8LCodeSet* codes, uint32_t* data, int w, int h,
                 LosslessRowsFn process) {
  VP8LBitWindow* br = &dec->br;
  const int64_t total = int64_t{w} * h;
  int64_t pos = 0, cached = 0;
  int x = 0, y = 0;
  int ok = 1;
  LosslessGroup group;
  LosslessSelectGroup(codes, 0, 0, &group);
  while (pos < total) {
    // What was decoded up to here still counts as success: only the rows completed are handed on,
    // and a sub-image keeps zeros for the rest.
    if (br->eos) break;  // ended after a complete pixel
    if ((x & codes->meta_mask) == 0) LosslessSelectGroup(codes, x, y, &group);
    // The green symbol comes first because it decides the kind of item: a literal, a copy of
    // earlier pixels or a colour cache entry.
    const int g = VP8LReadSymbol(group.trees[0], br);
    if (g < 0) {
      ok = 0;
      break;
    }
    int advance = 1;
    if (g < kLosslessLiteralCodes) {
      const int r = VP8LReadSymbol(group.trees[1], br);
      const int b = VP8LReadSymbol(group.trees[2], br);
      const int a = VP8LReadSymbol(group.trees[3], br);
      // A meta code may name a tree of any alphabet for any use: symbols
      // beyond the use's own alphabet are refused.
      if (r < 0 || b < 0 || a < 0 || r >= kLosslessLiteralCodes || b >= kLosslessLiteralCodes ||
          a >= kLosslessLiteralCodes || br->error) {
        ok = 0;
        break;
      }
      data[pos] = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 |
                  static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    } else if (g < kLosslessLiteralCodes + kLosslessLengthCodes) {
      const uint32_t length = VP8LPrefixValue(static_cast<uint32_t>(g - kLosslessLiteralCodes), br);
      const int dist_symbol = VP8LReadSymbol(group.trees[4], br);
      if (dist_symbol < 0 || dist_symbol >= kLosslessDistanceCodes || br->error) {
        ok = 0;
        break;
      }
      const uint32_t dist_code = VP8LPrefixValue(static_cast<uint32_t>(dist_symbol), br);
      const int64_t dist = VP8LPlaneDistance(w, dist_code);
      // A copy may neither reach back before the first pixel nor run past the last.
      if (br->error || dist < 1 || dist > pos || pos + length > total) {
        ok = 0;
        break;
      }
      // Copies forward one pixel at a time since source and target may overlap: distance 1 repeats
      // the previous pixel, which a block copy would not do.
      for (uint32_t i = 0; i < length; ++i) data[pos + i] = data[pos + i - dist];
      advance = static_cast<int>(length);
    } else if (g < kLosslessLiteralCodes + kLosslessLengthCodes + codes->cache_size) {
      // The encoder's cache held every pixel before this one, so the pending ones must go in
      // before the lookup.
      LosslessCacheUpTo(&codes->cache, data, &cached, pos);
      data[pos] = codes->cache.colours[g - kLosslessLiteralCodes - kLosslessLengthCodes];
    } else {
      ok = 0;
      break;
    }
    if (br->error) {
      ok = 0;
      break;
    }
    pos += advance;
    x += advance;
    const bool copied =
        g >= kLosslessLiteralCodes && g < kLosslessLiteralCodes + kLosslessLengthCodes;
    // A copy may span several rows: with w = 10 and x = 7, a length of 25 gives x = 32, so the
    // loop runs three times and leaves x = 2.
    while (x >= w) {
      x -= w;
      ++y;
      LosslessCacheUpTo(&codes->cache, data, &cached, pos);
      if (process != nullptr && (y % kVP8LBatchRows) == 0 && !process(dec, y)) {
        ok = 0;
        break;
      }
    }
    if (!ok) break;
    if (copied) {
      LosslessCacheUpTo(&codes->cache, data, &cached, pos);
      // A copy can land in the middle of another tile, where the mask test at the top of the loop
      // would not notice. At the very end y equals h, which has no tile, hence the guard.
      if (pos < total) LosslessSelectGroup(codes, x, y, &group);
    }
  }
  // Hands over the rows since the last full batch. If there are none, LosslessProcessRows finds
  // last_row already at y and does nothing.
  if (ok && process != nullptr) {
    LosslessCacheUpTo(&codes->cache, data, &cached, pos);
    if (!process(dec, y)) ok = 0;
  }
  if (!ok || br->error) {
    // A failure at the end of the data is reported as suspended, others as a broken stream; a
    // status set deeper down is not overwritten.
    if (dec->status == kWebPOk) dec->status = br->eos ? kWebPSuspended : kWebPBitstreamError;
    return 0;
  }
  return 1;
}

int ReadImageStream(LosslessStreamContext ctx, int w, int h, bool is_main, uint32_t** out);

int ReadSubImage(LosslessStreamContext ctx, int w, int h, uint32_t** out) {
  // The stream controls the nesting, as each sub-image may ask for a meta image of its own, so
  // this bounds the recursion.
  if (ctx.depth >= kVP8LMaxSubImageDepth) return 0;
  LosslessStreamContext inner{ctx.dec, ctx.depth + 1};
  return ReadImageStream(inner, w, h, false, out);
}

// Appends one transform to the decoder's list. Colour indexing may pack several pixels into one
// and then narrows |*w| for whatever is read after it, while the record keeps the width from
// before.
int ReadTransformRecord(LosslessStreamContext ctx, int* w, int h) {
  VP8LDecoderState* dec = ctx.dec;
  VP8LBitWindow* br = &dec->br;
  const int kind = static_cast<int>(VP8LReadBits(br, 2));
  if (br->error || dec->num_transforms >= kVP8LMaxTransforms) return 0;
  // Counted before its data is read, so that VP8LClear also covers a record whose reading failed.
  VP8LTransformRecord* t = &dec->transforms[dec->num_transforms++];
  *t = VP8LTransformRecord{};
  t->kind = kind;
  t->width = *w;
  t->height = h;
  if (kind == kVP8LPredictor || kind == kVP8LCrossColour) {
    t->bits = static_cast<int>(VP8LReadBits(br, 4));
    if (!ReadSubImage(ctx, static_cast<int>(LosslessSubSize(*w, t->bits)),
                      static_cast<int>(LosslessSubSize(h, t->bits)), &t->data)) {
      return 0;
    }
  } else if (kind == kVP8LColourIndexing) {
    const int colours = static_cast<int>(VP8LReadBits(br, 8)) + 1;
    // Pixels per packed word double with each step: up to 2 colours pack eight, up to 4 pack four,
    // up to 16 pack two, and more than 16 are not packed.
    t->bits = colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3;
    uint32_t* palette = nullptr;
    if (!ReadSubImage(ctx, colours, 1, &palette)) return 0;
    // One entry for every value an index can take, so the inverse transform needs no range test.
    // Five colours give bits 1 and 16 entries, of which the last 11 stay 0.
    const int size = 1 << (8 >> t->bits);
    t->data = static_cast<uint32_t*>(calloc(size, sizeof(uint32_t)));
    if (t->data == nullptr) {
      free(palette);
      return 0;
    }
    t->data[0] = palette[0];
    // The palette is stored as differences from the previous colour; each channel is summed
    // separately, modulo 256.
    for (int i = 1; i < colours; ++i) {
      uint32_t v = 0;
      for (int s = 0; s < 32; s += 8) {
        v |= (((palette[i] >> s) + (t->data[i - 1] >> s)) & 0xff) << s;
      }
      t->data[i] = v;
    }
    free(palette);
    *w = static_cast<int>(LosslessSubSize(*w, t->bits));
  }
  return !br->error;
}

// Reads one image. For the main image it stops after the codes and leaves them in the decoder,
// because pixels are decoded later, once the output is known. A sub-image is decoded at once into
// |*out|, which the caller must free.
int ReadImageStream(LosslessStreamContext ctx, int w, int h, bool is_main, uint32_t** out) {
  VP8LDecoderState* dec = ctx.dec;
  VP8LBitWindow* br = &dec->br;
  VP8LCodeSet codes{};
  uint32_t* data = nullptr;
  int cache_bits = 0;
  int ok = 1;
  if (is_main) {
    while (ok && VP8LReadBits(br, 1)) ok = ReadTransformRecord(ctx, &w, h);
    ok = ok && !br->error;
  }
  ok = ok && ReadCodeSet(ctx, w, h, &codes, &cache_bits);
  if (!ok) {
    LosslessFreeCodeSet(&codes);
    if (dec->status == kWebPOk) dec->status = br->eos ? kWebPSuspended : kWebPBitstreamError;
    return 0;
  }
  if (cache_bits > 0) {
    codes.cache.bits = cache_bits;
    // Zeroed, so a cache index that no pixel has filled yet yields 0.
    codes.cache.colours = static_cast<uint32_t*>(calloc(size_t{1} << cache_bits, sizeof(uint32_t)));
    if (codes.cache.colours == nullptr) {
      LosslessFreeCodeSet(&codes);
      if (dec->status == kWebPOk) {
        dec->status = is_main ? kWebPOutOfMemory : br->eos ? kWebPSuspended : kWebPBitstreamError;
      }
      return 0;
    }
  }
  if (is_main) {
    // The struct copy hands the trees and cache to the decoder, and VP8LClear frees them. The
    // width stored next is the packed one, which can be smaller than io->width.
    dec->codes = codes;
    dec->width = w;
    dec->height = h;
    return 1;
  }
  // Zeroed because DecodePixels may succeed on a stream that ends early.
  data = static_cast<uint32_t*>(calloc(static_cast<size_t>(int64_t{w} * h), sizeof(uint32_t)));
  if (data == nullptr || !DecodePixels(dec, &codes, data, w, h, nullptr)) {
    free(data);
    LosslessFreeCodeSet(&codes);
    if (dec->status == kWebPOk) dec->status = br->eos ? kWebPSuspended : kWebPBitstreamError;
    return 0;
  }
  LosslessFreeCodeSet(&codes);
  *out = data;
  return 1;
}

// ---- Inverse transforms ----

uint32_t LosslessAdd(uint32_t a, uint32_t b) {
  // Adds the four channels modulo 256, two at a time. The empty byte above each channel catches
  // its carry and is masked off: 0xff + 0x02 gives 0x101 and leaves 0x01.
  const uint32_t ag = (a & 0xff00ff00u) + (b & 0xff00ff00u);
  const uint32_t rb = (a & 0x00ff00ffu) + (b & 0x00ff00ffu);
  return (ag & 0xff00ff00u) | (rb & 0x00ff00ffu);
}

uint32_t LosslessAverage(uint32_t a, uint32_t b) {
  // Averages each channel, rounding down, without needing a ninth bit: the shared bits plus half
  // of the differing ones. For 7 and 4 that is 4 + (2 >> 1) = 5. The mask keeps a byte's low bit
  // from sliding into its neighbour.
  return (((a ^ b) & 0xfefefefeu) >> 1) + (a & b);
}

int LosslessChannel(uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xff); }

int LosslessClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Chooses whichever neighbour is closer to left + top - top_left, summed over the channels; a tie
// goes to top. For one channel with left 10, top 50 and top_left 12 the estimate is 48; the sum is
// 2 - 38 = -36, so top is taken.
uint32_t LosslessSelect(uint32_t left, uint32_t top, uint32_t top_left) {
  int sum = 0;
  for (int s = 0; s < 32; s += 8) {
    const int tl = LosslessChannel(top_left, s);
    sum += abs(LosslessChannel(left, s) - tl) - abs(LosslessChannel(top, s) - tl);
  }
  return sum <= 0 ? top : left;
}

uint32_t LosslessClampFull(uint32_t left, uint32_t top, uint32_t top_left) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    // May leave the byte range, for example 200 + 100 - 20 = 280, which is clamped to 255.
    const int v = LosslessChannel(left, s) + LosslessChannel(top, s) - LosslessChannel(top_left, s);
    out |= static_cast<uint32_t>(LosslessClampByte(v)) << s;
  }
  return out;
}

uint32_t LosslessClampHalf(uint32_t left, uint32_t top, uint32_t top_left) {
  const uint32_t avg = LosslessAverage(left, top);
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const int a = LosslessChannel(avg, s);
    // With a = 10 and a top-left of 13 this is 10 + (-3 / 2) = 9; an arithmetic shift would give 8
    // and make the image drift from the encoder's.
    const int v = a + (a - LosslessChannel(top_left, s)) / 2;  // truncates toward zero
    out |= static_cast<uint32_t>(LosslessClampByte(v)) << s;
  }
  return out;
}

}  // namespace

uint32_t VP8LPredict(int mode, uint32_t left, uint32_t top, uint32_t top_right, uint32_t top_left) {
  switch (mode) {
    case 1:
      return left;
    case 2:
      return top;
    case 3:
      return top_right;
    case 4:
      return top_left;
    case 5:
      return LosslessAverage(LosslessAverage(left, top_right), top);
    case 6:
      return LosslessAverage(left, top_left);
    case 7:
      return LosslessAverage(left, top);
    case 8:
      return LosslessAverage(top_left, top);
    case 9:
      return LosslessAverage(top, top_right);
    case 10:
      return LosslessAverage(LosslessAverage(left, top_left), LosslessAverage(top, top_right));
    case 11:
      return LosslessSelect(left, top, top_left);
    case 12:
      return LosslessClampFull(left, top, top_left);
    case 13:
      return LosslessClampHalf(left, top, top_left);
    default:
      return kLosslessOpaqueBlack;
  }
}

// Undoes the cross-colour transform for one pixel. The tile's three multipliers are signed, with
// 32 standing for 1.0: a g2r of 32 and a green of 10 add 320 >> 5 = 10 to red. Red must be
// restored first because blue depends on the restored value. Alpha and green pass through
// unchanged.
uint32_t VP8LInverseCrossColour(uint32_t tile, uint32_t argb) {
  const int g2r = static_cast<int8_t>(tile & 0xff);
  const int g2b = static_cast<int8_t>((tile >> 8) & 0xff);
  const int r2b = static_cast<int8_t>((tile >> 16) & 0xff);
  const int green = static_cast<int8_t>((argb >> 8) & 0xff);
  const int red = static_cast<int>((argb >> 16) & 0xff) + ((g2r * green) >> 5);
  const int new_red = static_cast<int8_t>(red & 0xff);
  const int blue = static_cast<int>(argb & 0xff) + ((g2b * green) >> 5) + ((r2b * new_red) >> 5);
  return (argb & 0xff00ff00u) | (static_cast<uint32_t>(red & 0xff) << 16) |
         static_cast<uint32_t>(blue & 0xff);
}

namespace {

// Rows |first| to |end| of the image, held in |rows| at |stride|, in place;
// the row before |rows| is the scratch row that every predictor shares.
void InverseTransformRows(const VP8LTransformRecord* t, int first, int end, uint32_t* rows,
                          int stride) {
  // The width before this transform was applied, which for colour indexing is wider than the rows
  // as they arrive.
  const int w = t->width;
  for (int y = first; y < end; ++y) {
    uint32_t* cur = rows + int64_t{y - first} * stride;
    switch (t->kind) {
      case kVP8LPredictor: {
        // The image's first row has no row above, so its tile modes are ignored: the first pixel
        // is predicted as opaque black and the others from their left neighbour.
        if (y == 0) {
          cur[0] = LosslessAdd(cur[0], kLosslessOpaqueBlack);
          for (int x = 1; x < w; ++x) cur[x] = LosslessAdd(cur[x], cur[x - 1]);
          break;
        }
        // For the first row of a later batch this is the scratch row, holding the last row of the
        // batch before.
        const uint32_t* top = cur - stride;
        const int tiles = static_cast<int>(LosslessSubSize(w, t->bits));
        const uint32_t* modes = t->data + int64_t{y >> t->bits} * tiles;
        // The leftmost column is predicted from above, whatever the tile's mode.
        cur[0] = LosslessAdd(cur[0], top[0]);
        for (int x = 1; x < w; ++x) {
          const int mode = static_cast<int>((modes[x >> t->bits] >> 8) & 15);
          // The rightmost pixel's top-right is the first pixel of its own row.
          const uint32_t top_right = x + 1 < w ? top[x + 1] : cur[0];
          cur[x] =
              LosslessAdd(cur[x], VP8LPredict(mode, cur[x - 1], top[x], top_right, top[x - 1]));
        }
        break;
      }
      case kVP8LCrossColour: {
        const int tiles = static_cast<int>(LosslessSubSize(w, t->bits));
        const uint32_t* tile_row = t->data + int64_t{y >> t->bits} * tiles;
        for (int x = 0; x < w; ++x) cur[x] = VP8LInverseCrossColour(tile_row[x >> t->bits], cur[x]);
        break;
      }
      case kVP8LSubtractGreen:
        for (int x = 0; x < w; ++x) {
          const uint32_t g = (cur[x] >> 8) & 0xff;
          // Adds green back to red and blue; alpha and green get 0 added.
          cur[x] = LosslessAdd(cur[x], g << 16 | g);
        }
        break;
      default: {
        // Packed indices widen to the right: unpack from the end, in place.
        const int b = t->bits, per_index = 8 >> b, mask = (1 << per_index) - 1;
        for (int x = w - 1; x >= 0; --x) {
          const uint32_t packed = (cur[x >> b] >> 8) & 0xff;
          // Indices are packed from the low bits up. With b = 1, pixel 5 is read from word 2,
          // shifted by (5 & 1) * 4 = 4.
          const int index = static_cast<int>(packed >> ((x & ((1 << b) - 1)) * per_index)) & mask;
          cur[x] = t->data[index];
        }
        break;
      }
    }
  }
  // The batch's last row, as this predictor left it, is the row above the
  // next batch for the predictors that run after it.
  if (t->kind == kVP8LPredictor && end > first && end != t->height) {
    memcpy(rows - stride, rows + int64_t{end - 1 - first} * stride, sizeof(uint32_t) * w);
  }
}

// The io's owner field must point to a WebPOutputParams; the cast cannot check it.
WebPOutputParams* LosslessParams(const VP8LDecoderState* dec) {
  return static_cast<WebPOutputParams*>(dec->io->owner);
}

uint8_t* LosslessOutputRow(const WebPOutputParams* p, int row) {
  const WebPRgbaPlane& buf = p->output->planes.rgba;
  return buf.pixels + int64_t{row} * buf.stride;
}

// Cache rows of one batch (|first| to |end|) into the output.
void LosslessEmitRows(VP8LDecoderState* dec, int first, int end) {
  const VP8Io* io = dec->io;
  WebPOutputParams* p = LosslessParams(dec);
  const int cs = p->output->colourspace;
  // Clips the batch to the crop window. The rows outside still had to be transformed, since later
  // rows are predicted from them.
  const int top = first > io->crop_top ? first : io->crop_top;
  const int bottom = end < io->crop_bottom ? end : io->crop_bottom;
  if (top >= bottom || io->window_width <= 0) return;
  const uint32_t* src = dec->cache_rows + int64_t{top - first} * io->width + io->crop_left;
  if (!io->use_scaling) {
    for (int y = top; y < bottom; ++y, src += io->width) {
      // last_out_row runs on across batches, so output rows follow one another whatever the batch
      // bounds.
      ConvertArgbRows(src, io->window_width, cs, LosslessOutputRow(p, dec->last_out_row++));
    }
    return;
  }
  RowRescaler* r = dec->rescaler;
  int rows = bottom - top;
  const int stride = io->width * 4;
  // The rescaler handles the four bytes of a pixel as separate channels, so their order in memory
  // does not matter as long as the result is read back as words.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(src);
  while (rows > 0 || RescalerHasPendingOutput(r)) {
    const int taken = RescalerImport(r, rows, bytes, stride);
    bytes += int64_t{taken} * stride;
    rows -= taken;
    int out = 0;
    // Stops at scaled_height, so the output never receives more rows than it was sized for.
    while (RescalerHasPendingOutput(r) && dec->last_out_row < io->scaled_height) {
      RescalerExportRow(r);
      // Every row is exported into the same one-row buffer and converted before the next one
      // overwrites it.
      r->dst = dec->rescaled_row;
      ConvertArgbRows(reinterpret_cast<const uint32_t*>(dec->rescaled_row), io->scaled_width, cs,
                      LosslessOutputRow(p, dec->last_out_row++));
      ++out;
    }
    // Ends the loop when a round neither took input nor gave output, as when rows are still
    // pending after the last output row.
    if (taken == 0 && out == 0) break;
  }
}

// Brings the output up to |row|, at most one batch at a time because cache_rows holds no more. A
// call with nothing new to do is harmless.
int LosslessProcessRows(VP8LDecoderState* dec, int row) {
  const int stride = dec->io->width;
  while (dec->last_row < row) {
    const int first = dec->last_row;
    const int end = row - first > kVP8LBatchRows ? first + kVP8LBatchRows : row;
    const uint32_t* decoded = dec->pixels + int64_t{first} * dec->width;
    for (int y = first; y < end; ++y) {
      // Works on a copy since the transforms run in place, while later back-references still need
      // the pixels as decoded. Decoded rows may be packed and narrow; cache rows are spaced at
      // full width.
      memcpy(dec->cache_rows + int64_t{y - first} * stride,
             decoded + int64_t{y - first} * dec->width, sizeof(uint32_t) * dec->width);
    }
    // The last transform read was the last one applied by the encoder, so it is undone first.
    for (int i = dec->num_transforms - 1; i >= 0; --i) {
      InverseTransformRows(&dec->transforms[i], first, end, dec->cache_rows, stride);
    }
    LosslessEmitRows(dec, first, end);
    dec->last_row = end;
  }
  return 1;
}

}  // namespace

// Returns a zeroed state, or null without memory; release it with VP8LDelete.
VP8LDecoderState* VP8LNew() {
  VP8LDecoderState* dec = static_cast<VP8LDecoderState*>(calloc(1, sizeof(VP8LDecoderState)));
  if (dec != nullptr) dec->status = kWebPOk;
  return dec;
}

// Frees what belongs to one image but keeps the state itself and its status. cache_rows points
// into pixels, and rescaled_row into rescaler_memory, so these are only reset. Repeated calls are
// allowed.
void VP8LClear(VP8LDecoderState* dec) {
  if (dec == nullptr) return;
  LosslessFreeCodeSet(&dec->codes);
  free(dec->pixels);
  dec->pixels = nullptr;
  dec->cache_rows = nullptr;
  for (int i = 0; i < dec->num_transforms; ++i) {
    free(dec->transforms[i].data);
    dec->transforms[i] = VP8LTransformRecord{};
  }
  dec->num_transforms = 0;
  free(dec->rescaler_memory);
  dec->rescaler_memory = nullptr;
  dec->rescaled_row = nullptr;
  dec->rescaler = nullptr;
}

void VP8LDelete(VP8LDecoderState* dec) {
  VP8LClear(dec);
  free(dec);
}

// Starts an image: binds |io| to the decoder, reads the size into it, then the transforms and
// codes. The io and its data must stay alive until DecodeLosslessImage returns, as that call goes
// on reading from them.
int DecodeLosslessHeader(VP8LDecoderState* dec, VP8Io* io) {
  if (dec == nullptr) return 0;
  if (io == nullptr) {
    dec->status = kWebPInvalidParameter;
    return 0;
  }
  dec->io = io;
  dec->status = kWebPOk;
  VP8LInitBitWindow(&dec->br, io->data, io->data_size);
  const uint32_t signature = VP8LReadBits(&dec->br, 8);
  // 14 bits plus 1 give sizes from 1 to 16384. The error flag is sticky, so the one test below
  // covers all three reads.
  const int width = static_cast<int>(VP8LReadBits(&dec->br, 14)) + 1;
  const int height = static_cast<int>(VP8LReadBits(&dec->br, 14)) + 1;
  if ((signature != 100 && signature != 101) || dec->br.error) {
    dec->status = kWebPBitstreamError;
    return 0;
  }
  io->width = width;
  io->height = height;
  LosslessStreamContext ctx{dec, 0};
  if (!ReadImageStream(ctx, width, height, true, nullptr)) {
    VP8LClear(dec);
    return 0;
  }
  return 1;
}

// Decodes and outputs the image whose header was just read. io->owner must be set by now. The
// state is cleared on success and on failure alike, so each image needs its own
// DecodeLosslessHeader call first.
int DecodeLosslessImage(VP8LDecoderState* dec) {
  if (dec == nullptr || dec->io == nullptr) return 0;
  VP8Io* io = dec->io;
  WebPOutputParams* p = LosslessParams(dec);
  const int cs = p->output->colourspace;
  int ok = 0;
  // Only packed formats that ConvertArgbRows can write are accepted. ApplyOutputOptions must run
  // before the allocations, which depend on the scaled size.
  if (!WebPIsPacked(cs) || cs >= kWebPRGBA4444 || !ApplyOutputOptions(io, p->options, 0)) {
    dec->status = kWebPInvalidParameter;
  } else {
    // The decoded image, the scratch row, then the cache rows.
    const int64_t pixels =
        int64_t{dec->width} * dec->height + int64_t{io->width} * (1 + kVP8LBatchRows);
    dec->pixels = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * static_cast<size_t>(pixels)));
    ok = dec->pixels != nullptr;
    if (ok) {
      // Skips the scratch row, which InverseTransformRows reaches as the row just before
      // cache_rows.
      dec->cache_rows = dec->pixels + int64_t{dec->width} * dec->height + io->width;
    }
    if (ok && io->use_scaling) {
      const int w = io->scaled_width;
      // One block with three parts of 4 * w words: two for the rescaler's working rows, and the
      // last to hold the exported row as bytes.
      dec->rescaler_memory =
          static_cast<int32_t*>(calloc(static_cast<size_t>(int64_t{w} * 4 * 3), 4));
      ok = dec->rescaler_memory != nullptr;
      if (ok) {
        dec->rescaled_row = reinterpret_cast<uint8_t*>(dec->rescaler_memory + int64_t{w} * 8);
        dec->rescaler = &dec->rescaler_storage;
        InitRowRescaler(dec->rescaler, io->window_width, io->window_height, dec->rescaled_row, w,
                        io->scaled_height, 0, 4, io->window_width, w, io->window_height,
                        io->scaled_height, dec->rescaler_memory);
      }
    }
    if (!ok) {
      dec->status = kWebPOutOfMemory;
    } else {
      dec->last_row = 0;
      dec->last_out_row = 0;
      ok =
          DecodePixels(dec, &dec->codes, dec->pixels, dec->width, dec->height, LosslessProcessRows);
      // Reports the rows actually written, which can be fewer than the window's height when the
      // stream ended early.
      if (ok) p->last_y = dec->last_out_row;
    }
  }
  VP8LClear(dec);
  return ok;
}

}  // namespace webpdec
