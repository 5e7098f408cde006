/*
 * Starts a decoder over a byte range and builds its multi-bit reads, literals and tree walks, from
 * single bools that each load and store the whole state.
 */
#include "vpk/core/vp8_bool_decoder.h"

int vp8_bool_decoder_start(vp8_bool_decoder* d, const uint8_t* data, size_t size) {
  if (size != 0 && data == nullptr) {
    return 1;
  }
  d->end = data == nullptr ? nullptr : data + size;
  d->next = data;
  d->value = 0;
  // Minus 8 marks an empty window, so the first fill puts its first byte in the top bits.
  d->count = -8;
  d->range = 255;
  vp8_bool_decoder_fill(d);
  return 0;
}

void vp8_bool_decoder_fill(vp8_bool_decoder* d) { vp8_bool_fill_window(d); }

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
  while ((i = tree[i + vp8_bool_read(d, probabilities[i >> 1])]) > 0) {
  }
  return -i;
}
