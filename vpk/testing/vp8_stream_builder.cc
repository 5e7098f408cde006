#include "vpk/testing/vp8_stream_builder.h"

#include "vpk/vp8_tables.h"

namespace {

constexpr size_t kBuilderSpace = 1 << 22;

void WriteSigned(vp8_bool_encoder* w, int value, int bits) {
  vp8_write_literal(w, value < 0 ? -value : value, bits);
  vp8_write_bool(w, value < 0, 128);
}

// A presence bit, then the signed value when it is not 0.
void WriteOptional(vp8_bool_encoder* w, int value, int bits) {
  vp8_write_bool(w, value != 0, 128);
  if (value != 0) {
    WriteSigned(w, value, bits);
  }
}

std::vector<uint8_t> Finish(vp8_bool_encoder* w, std::vector<uint8_t>* space) {
  vp8_bool_encoder_stop(w);
  return std::vector<uint8_t>(space->begin(), space->begin() + w->position);
}

std::vector<uint8_t> WriteFirstPartition(const vp8_test_frame& f) {
  std::vector<uint8_t> space(kBuilderSpace);
  vp8_bool_encoder w;
  vp8_bool_encoder_start(&w, space.data(), space.data() + space.size());
  if (f.key_frame) {
    vp8_write_bool(&w, f.color_space, 128);
    vp8_write_bool(&w, f.clamp_type, 128);
  }
  vp8_write_bool(&w, f.segmentation, 128);
  if (f.segmentation) {
    vp8_write_bool(&w, f.update_map, 128);
    vp8_write_bool(&w, f.update_data, 128);
    if (f.update_data) {
      vp8_write_bool(&w, f.abs_delta, 128);
      for (int value : f.segment_quant) WriteOptional(&w, value, 7);
      for (int value : f.segment_lf) WriteOptional(&w, value, 6);
    }
    if (f.update_map) {
      for (int p : f.tree_probs) {
        vp8_write_bool(&w, p != 255, 128);
        if (p != 255) vp8_write_literal(&w, p, 8);
      }
    }
  }
  vp8_write_bool(&w, f.filter_type, 128);
  vp8_write_literal(&w, f.filter_level, 6);
  vp8_write_literal(&w, f.sharpness, 3);
  vp8_write_bool(&w, f.delta_enabled, 128);
  if (f.delta_enabled) {
    vp8_write_bool(&w, f.delta_update, 128);
    if (f.delta_update) {
      for (int value : f.ref_deltas) WriteOptional(&w, value, 6);
      for (int value : f.mode_deltas) WriteOptional(&w, value, 6);
    }
  }
  vp8_write_literal(&w, f.partition_code, 2);
  vp8_write_literal(&w, f.base_q, 7);
  for (int value : f.q_deltas) WriteOptional(&w, value, 4);
  if (!f.key_frame) {
    vp8_write_bool(&w, f.refresh_golden, 128);
    vp8_write_bool(&w, f.refresh_alt, 128);
    if (!f.refresh_golden) vp8_write_literal(&w, f.copy_to_golden, 2);
    if (!f.refresh_alt) vp8_write_literal(&w, f.copy_to_alt, 2);
    vp8_write_bool(&w, f.sign_bias_golden, 128);
    vp8_write_bool(&w, f.sign_bias_alt, 128);
  }
  vp8_write_bool(&w, f.refresh_entropy, 128);
  if (!f.key_frame) {
    vp8_write_bool(&w, f.refresh_last, 128);
  }
  for (int i = 0; i < kVp8BlockTypes; ++i) {
    for (int j = 0; j < kVp8CoefBands; ++j) {
      for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
        for (int l = 0; l < kVp8EntropyNodes; ++l) {
          int value = -1;
          for (const vp8_test_coef_update& u : f.coef_updates) {
            if (u.i == i && u.j == j && u.k == k && u.l == l) value = u.value;
          }
          vp8_write_bool(&w, value >= 0, vp8_coef_update_probs[i][j][k][l]);
          if (value >= 0) vp8_write_literal(&w, value, 8);
        }
      }
    }
  }
  if (f.modes) {
    f.modes(&w);
  }
  return Finish(&w, &space);
}

}  // namespace

vp8_test_packet vp8_build_frame(const vp8_test_frame& f) {
  vp8_test_packet out;
  const std::vector<uint8_t> first = WriteFirstPartition(f);
  const int partitions = 1 << f.partition_code;
  std::vector<std::vector<uint8_t>> parts;
  for (int i = 0; i < partitions; ++i) {
    std::vector<uint8_t> space(kBuilderSpace);
    vp8_bool_encoder w;
    vp8_bool_encoder_start(&w, space.data(), space.data() + space.size());
    if (f.tokens) {
      f.tokens(&w, i);
    }
    parts.push_back(Finish(&w, &space));
  }

  const uint32_t tag = (f.key_frame ? 0u : 1u) | (static_cast<uint32_t>(f.version) << 1) |
                       (f.show ? 0x10u : 0u) | (static_cast<uint32_t>(first.size()) << 5);
  std::vector<uint8_t>& b = out.bytes;
  b = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag >> 16)};
  if (f.key_frame) {
    const uint8_t* code = f.start_code != nullptr ? f.start_code : vp8_start_code;
    b.insert(b.end(), code, code + 3);
    const int w = f.width | (f.horiz_scale << 14);
    const int h = f.height | (f.vert_scale << 14);
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(h));
    b.push_back(static_cast<uint8_t>(h >> 8));
  }
  out.first_offset = b.size();
  out.first_size = first.size();
  b.insert(b.end(), first.begin(), first.end());
  out.table_offset = b.size();
  for (int i = 0; i + 1 < partitions; ++i) {
    const size_t n = parts[i].size();
    b.push_back(static_cast<uint8_t>(n));
    b.push_back(static_cast<uint8_t>(n >> 8));
    b.push_back(static_cast<uint8_t>(n >> 16));
  }
  for (const std::vector<uint8_t>& part : parts) {
    out.partition_offsets.push_back(b.size());
    out.partition_sizes.push_back(part.size());
    b.insert(b.end(), part.begin(), part.end());
  }
  return out;
}
