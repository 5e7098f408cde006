/*
 * Guesses motion for damaged macroblocks in two independent ways, both ending in a split
 * macroblock on the last frame with 16 vectors of its own. The first projects the previous frame's
 * blocks along their vectors, collects in the overlap table which of them land on each block, and
 * averages their vectors by covered area. The second looks only at the current frame and averages
 * the 20 blocks bordering the macroblock by distance. The table has to be allocated for the
 * current frame size before the first way can do anything.
 */
#include "vpk/decoder/vp8_error_concealment.h"

#include <algorithm>
#include <cstring>

#include "vpk/core/vp8_memory.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/decoder/vp8_decoder_state.h"

// Each weight is 128 divided by the straight-line distance, rounded: one block away in both
// directions gives 128 / 1.414 = 91. Entry (0, 0) is not reached, as neighbours lie outside the
// macroblock.
const uint8_t vp8_ec_weights[5][5] = {
    {0, 128, 64, 43, 32},
    {128, 91, 57, 40, 31},
    {64, 57, 45, 36, 29},
    {43, 40, 36, 30, 26},
    {32, 31, 29, 26, 23},
};

namespace {

constexpr uint8_t kEcAbsent = 4;  // reference frame of a neighbour outside the frame

// Whether |mv| points beyond the block's own distances to the frame edges.
bool EcOutside(const vp8_mv& mv, int left, int right, int top, int bottom) {
  // A vector that exactly reaches an edge still counts as inside.
  return mv.col < left || mv.col > right || mv.row < top || mv.row > bottom;
}

// The block's edge distances from the macroblock's, moved 32 per block.
struct EcEdges {
  int left, right, top, bottom;
};

EcEdges EcMbEdges(int mb_row, int mb_col, int mb_rows, int mb_cols) {
  // A macroblock is 128 units wide in 1/8 pixel. Column 2 of 6 gives left = -256 and right = 384.
  return EcEdges{-(mb_col * 128), (mb_cols - 1 - mb_col) * 128, -(mb_row * 128),
                 (mb_rows - 1 - mb_row) * 128};
}

bool EcBlockOutside(const vp8_mv& mv, const EcEdges& e, int i, int j) {
  // Blocks further right may point further left: in macroblock column 0, block column 1 has a left
  // limit of -32.
  return EcOutside(mv, e.left - j * 32, e.right + (3 - j) * 32, e.top - i * 32,
                   e.bottom + (3 - i) * 32);
}

void EcMakeSplit(vp8_mode_info* mi) {
  mi->ref_frame = VP8_LAST_FRAME;
  mi->mode = VP8_SPLITMV;
  mi->uv_mode = VP8_DC_PRED;
  mi->partitioning = 3;
  mi->segment_id = 0;
  // Split macroblocks have no Y2 block; the token reader picks its block types by this flag.
  mi->has_no_y2 = 1;
}

// First covered block row (or column) inside the macroblock starting at
// |mb_start| (in 1/8 pixel), and how many it covers.
void EcSpan(int pos, int mb_start, int* first, int* count) {
  const int block = (pos / 4) >> 3;
  *first = std::clamp(block - (mb_start >> 5), 0, 3);
  // A block on the grid covers one row, and so does one reaching in from before the macroblock:
  // pos 120 with mb_start 128 clamps to row 0, count 1. Off the grid, pos 40 with mb_start 0
  // covers rows 1 and 2.
  const bool single = (pos >= 0 && pos % 32 == 0) || pos < mb_start;
  *count = std::min(single ? 1 : 2, 4 - *first);
}

void EcCalculateOverlaps(vp8_ec_mb_overlaps* table, int mb_rows, int mb_cols, int row,
                         int col, const vp8_b_info* bmi) {
  // |row| and |col| are the block's projected position.
  if (row >= mb_rows * 128 || col >= mb_cols * 128 || row <= -32 || col <= -32) {
    return;
  }
  const int block_row = (row / 4) >> 3;
  const int block_col = (col / 4) >> 3;
  const int mb_row = block_row >> 2;
  const int mb_col = block_col >> 2;
  // An offset of exactly 96 also counts as two, though the block just fits; the second macroblock
  // then gets no area and is dropped by vp8_ec_overlaps_in_mb.
  const int rows_covered = (row - mb_row * 128) < 96 ? 1 : 2;
  const int cols_covered = (col - mb_col * 128) < 96 ? 1 : 2;
  for (int r = mb_row; r < mb_row + rows_covered && r < mb_rows; ++r) {
    for (int c = mb_col; c < mb_col + cols_covered && c < mb_cols; ++c) {
      if (r < 0 || c < 0) continue;
      vp8_ec_overlaps_in_mb(&table[r * mb_cols + c], r, c, row, col, bmi);
    }
  }
}

}  // namespace

void vp8_ec_overlaps_in_mb(vp8_ec_mb_overlaps* mb, int mb_row, int mb_col, int row, int col,
                           const vp8_b_info* bmi) {
  int first_row, row_count, first_col, col_count;
  EcSpan(row, mb_row * 128, &first_row, &row_count);
  EcSpan(col, mb_col * 128, &first_col, &col_count);
  for (int r = first_row; r < first_row + row_count; ++r) {
    for (int c = first_col; c < first_col + col_count; ++c) {
      const int grid_row = (mb_row * 4 + r) * 32;
      const int grid_col = (mb_col * 4 + c) * 32;
      // The shared length of two 32-unit spans: row 40 against grid row 32 gives 32 + 32 - 40 =
      // 24.
      const int height = std::min(row, grid_row) + 32 - std::max(row, grid_row);
      const int width = std::min(col, grid_col) + 32 - std::max(col, grid_col);
      if (height <= 0 || width <= 0) continue;
      vp8_ec_overlap* list = mb->overlaps[r * 4 + c];
      // Takes the first free entry; once all 16 are used, further overlaps are dropped. The entry
      // points into the previous frame's modes, which must stay in place until the vectors are
      // averaged.
      for (int i = 0; i < kVp8EcOverlapsPerBlock; ++i) {
        if (list[i].bmi == nullptr) {
          list[i].overlap = height * width;
          list[i].bmi = bmi;
          break;
        }
      }
    }
  }
}

int vp8_ec_alloc_overlaps(vp8_decoder* pbi) {
  vp8_ec_free_overlaps(pbi);
  const size_t mbs = static_cast<size_t>(pbi->common.mb_rows) * pbi->common.mb_cols;
  pbi->overlaps = static_cast<vp8_ec_mb_overlaps*>(vp8_mem_calloc(mbs, sizeof(vp8_ec_mb_overlaps)));
  return pbi->overlaps != nullptr ? 0 : -1;
}

void vp8_ec_free_overlaps(vp8_decoder* pbi) {
  vp8_mem_free(pbi->overlaps);
  pbi->overlaps = nullptr;
}

void vp8_ec_estimate_missing_mvs(vp8_decoder* pbi) {
  vp8_common* cm = &pbi->common;
  const int rows = cm->mb_rows;
  const int cols = cm->mb_cols;
  if (pbi->overlaps == nullptr || cm->prev_mi == nullptr) {
    return;
  }
  // Entries are added behind existing ones, so lists left from an earlier frame would mix into the
  // averages.
  memset(static_cast<void*>(pbi->overlaps), 0,
         static_cast<size_t>(rows) * cols * sizeof(vp8_ec_mb_overlaps));
  for (int mb_row = 0; mb_row < rows; ++mb_row) {
    for (int mb_col = 0; mb_col < cols; ++mb_col) {
      const vp8_mode_info* prev = cm->prev_mi + mb_row * cm->mode_info_stride + mb_col;
      // The whole previous frame is projected, since blocks ahead of the first corrupt macroblock
      // can land behind it.
      if (prev->ref_frame != VP8_LAST_FRAME) continue;
      for (int b = 0; b < 16; ++b) {
        const vp8_mv& mv = prev->bmi[b].mv;
        // A vector points back to where the picture came from, so continuing the motion subtracts
        // it: a block at column 0 with mv.col = -32 lands at column 32.
        const int row = (mb_row * 4 + b / 4) * 32 - mv.row;
        const int col = (mb_col * 4 + b % 4) * 32 - mv.col;
        EcCalculateOverlaps(pbi->overlaps, rows, cols, row, col, &prev->bmi[b]);
      }
    }
  }
  const unsigned first = pbi->mvs_corrupt_from_mb;
  for (int mb_row = 0; mb_row < rows; ++mb_row) {
    for (int mb_col = 0; mb_col < cols; ++mb_col) {
      if (static_cast<unsigned>(mb_row * cols + mb_col) < first) continue;
      vp8_mode_info* mi = cm->mi + mb_row * cm->mode_info_stride + mb_col;
      EcMakeSplit(mi);
      // Nothing of this macroblock's data can be told apart any more.
      mi->mb_skip_coeff = 1;
      mi->need_to_clamp = 0;
      const EcEdges edges = EcMbEdges(mb_row, mb_col, rows, cols);
      const vp8_ec_mb_overlaps& lists = pbi->overlaps[mb_row * cols + mb_col];
      int sum_row = 0, sum_col = 0, non_zero = 0;
      for (int b = 0; b < 16; ++b) {
        int64_t weight = 0, wr = 0, wc = 0;
        for (const vp8_ec_overlap& o : lists.overlaps[b]) {
          if (o.bmi == nullptr) break;
          weight += o.overlap;
          wr += static_cast<int64_t>(o.overlap) * o.bmi->mv.row;
          wc += static_cast<int64_t>(o.overlap) * o.bmi->mv.col;
        }
        vp8_mv mv{0, 0};
        // Dividing by the covered area rather than the full 1024 keeps a partly covered block at
        // full motion. Areas 512 and 256 with columns -32 and -8 give -18432 / 768 = -24. A block
        // nothing landed on keeps a zero vector.
        if (weight > 0) {
          mv.row = static_cast<int16_t>(wr / weight);
          mv.col = static_cast<int16_t>(wc / weight);
        }
        mi->bmi[b].mv = mv;
        if (EcBlockOutside(mv, edges, b / 4, b % 4)) mi->need_to_clamp = 1;
        // Zero vectors stay out of the macroblock's mean: twelve blocks at -32 and four at 0 give
        // -32, not -24.
        if (mv.row != 0 || mv.col != 0) {
          sum_row += mv.row;
          sum_col += mv.col;
          ++non_zero;
        }
      }
      mi->mv = non_zero ? vp8_mv{static_cast<int16_t>(sum_row / non_zero),
                                 static_cast<int16_t>(sum_col / non_zero)}
                        : vp8_mv{0, 0};
    }
  }
}

void vp8_ec_interpolate_motion(vp8_mb_context* x, int mb_row, int mb_col, int mb_rows,
                               int mb_cols) {
  vp8_mode_info* mi = x->mode_info_context;
  const int stride = x->mode_info_stride;
  struct Neighbour {
    int row, col;  // in blocks from the macroblock's top-left block
    vp8_mv mv;
    uint8_t ref;
  } neighbours[20];
  int n = 0;
  // The neighbouring macroblock at (dr, dc) and its sub-block |b| seen at (row, col).
  auto take = [&](int dr, int dc, int b, int row, int col) {
    Neighbour& nb = neighbours[n++];
    nb.row = row;
    nb.col = col;
    nb.mv = vp8_mv{0, 0};
    // Set before the bounds check because all 20 entries are read later, including those outside
    // the frame.
    nb.ref = kEcAbsent;
    const int r = mb_row + dr;
    const int c = mb_col + dc;
    if (r < 0 || c < 0 || r >= mb_rows || c >= mb_cols) return;
    const vp8_mode_info* other = mi + dr * stride + dc;
    nb.ref = other->ref_frame;
    nb.mv = other->bmi[b].mv;
  };
  // Goes clockwise from the top-left corner, taking from each neighbour the blocks that touch this
  // macroblock, such as block 15, the bottom-right one, here.
  take(-1, -1, 15, -1, -1);
  for (int j = 0; j < 4; ++j) take(-1, 0, 12 + j, -1, j);
  take(-1, 1, 12, -1, 4);
  for (int i = 0; i < 4; ++i) take(0, 1, 4 * i, i, 4);
  take(1, 1, 0, 4, 4);
  for (int j = 0; j < 4; ++j) take(1, 0, j, 4, j);
  take(1, -1, 3, 4, -1);
  for (int i = 0; i < 4; ++i) take(0, -1, 4 * i + 3, i, -1);

  const EcEdges edges = EcMbEdges(mb_row, mb_col, mb_rows, mb_cols);
  mi->need_to_clamp = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      int weights = 0, wr = 0, wc = 0;
      for (const Neighbour& nb : neighbours) {
        // Neighbours that are intra, use another reference or lie outside the frame add neither
        // motion nor weight; if none remain, the vector is zero.
        if (nb.ref != VP8_LAST_FRAME) continue;
        const int w = vp8_ec_weights[std::abs(i - nb.row)][std::abs(j - nb.col)];
        weights += w;
        wr += w * nb.mv.row;
        wc += w * nb.mv.col;
      }
      vp8_mv mv{0, 0};
      if (weights > 0) {
        mv.row = static_cast<int16_t>(wr / weights);
        mv.col = static_cast<int16_t>(wc / weights);
      }
      mi->bmi[i * 4 + j].mv = mv;
      if (EcBlockOutside(mv, edges, i, j)) mi->need_to_clamp = 1;
    }
  }
  EcMakeSplit(mi);
}
