/*
 * Fills a 32-bit window from a byte range and decodes literals and tree values from it. Start sets
 * up the state and makes the first fill, so it must precede any read; vp8_bool_read calls the fill
 * again when the count turns negative.
 */
#include "vpk/vp8_bool_decoder.h"

namespace {

constexpr int kBoolWindowBits = 32;

}  // namespace

int vp8_bool_decoder_start(vp8_bool_decoder* d, const uint8_t* data, size_t size) {
  if (size != 0 && data == nullptr) {
    return 1;
  }
  d->end = data == nullptr ? nullptr : data + size;
  d->next = data;
  d->value = 0;
  // An empty window: the fill then computes shift 24, so the first byte lands in the top 8 bits.
  d->count = -8;
  d->range = 255;
  vp8_bool_decoder_fill(d);
  return 0;
}

void vp8_bool_decoder_fill(vp8_bool_decoder* d) {
  int shift = kBoolWindowBits - 8 - (d->count + 8);
  size_t bytes_left = static_cast<size_t>(d->end - d->next);
  // Bits still to load, capped: only whether they cover the room matters.
  int bits_left = bytes_left > 8 ? 64 : static_cast<int>(bytes_left * 8);
  int x = shift + 8 - bits_left;
  int loop_end = 0;
  // With 2 bytes left and an empty window, x is 24 + 8 - 16 = 16, so bytes load at shifts 24 and
  // 16 and the loop ends before reading past the data.
  if (x >= 0) {
    d->count += kVp8BoolLotsOfBits;
    loop_end = x;
    if (bits_left == 0) {
      return;
    }
  }
  while (shift >= loop_end) {
    d->count += 8;
    d->value |= static_cast<uint32_t>(*d->next) << shift;
    ++d->next;
    shift -= 8;
  }
}

int vp8_bool_read_literal(int bits, vp8_bool_decoder* d) {
  int value = 0;
  for (int bit = bits - 1; bit >= 0; --bit) {
    value |= vp8_bool_read(d, 128) << bit;
  }
  return value;
}

int vp8_bool_read_tree(vp8_bool_decoder* d, const vp8_tree_index* tree,
                       const uint8_t* probabilities) {
  int i = 0;
  // A positive entry is the index of the next pair of branches, which share probability i >> 1;
  // zero or less is a leaf, stored negated.
  while ((i = tree[i + vp8_bool_read(d, probabilities[i >> 1])]) > 0) {
  }
  return -i;
}

bool vp8_bool_ran_out(const vp8_bool_decoder* d) {
  return d->count > kBoolWindowBits && d->count < kVp8BoolLotsOfBits;
}
