/*
 * Reads and writes the bit-level syntax of H.264: parameter sets, slice headers, SEI messages and
 * the scalability information SEI. The parameter set and slice parsers strip the escape bytes
 * first, then walk the fields in bitstream order, since one misread field shifts those after it. A
 * failed read sets a sticky flag in DezH264BitReader and yields 0, so callers can read on and test
 * Ok() later. Parsed parameter sets and layer lists reach the caller only on success. Writing runs
 * the other way: fields, trailing bits, then escaping.
 */
#include "platform/dez/dezh264syntax.h"

#include <algorithm>

namespace platform {

namespace {

// Indexed by aspect_ratio_idc, width then height: 2 is 12:11. Entry 0 is the unspecified ratio,
// and its zeros make the parser report none.
constexpr uint16_t kDezSyntaxAspectRatios[17][2] = {
    {0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33}, {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

// Profiles whose SPS carries the chroma format, bit depths and scaling lists after its id. A wrong
// answer misplaces the fields that follow.
bool DezSyntaxHighProfile(uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    default: return false;
  }
}

// Moves the reader past one scaling list without keeping its values. Once next is 0 the remaining
// entries repeat the last one and take no bits: a first delta of -8 gives (8 - 8 + 256) % 256 = 0,
// so the list is a single code.
bool DezSyntaxScalingList(DezH264BitReader* r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && r->Ok(); ++j) {
    if (next != 0) {
      const int32_t delta = r->Se();
      if (delta < -128 || delta > 127) return false;
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return r->Ok();
}

}  // namespace

// Takes bits most significant first, up to 32 at once. A count of 0 or less succeeds without
// moving, which Ue needs for its one-bit code; a read past the end moves nothing and fails the
// reader for good.
uint32_t DezH264BitReader::Bits(int count) {
  if (count <= 0) return 0;
  if (!ok_ || count > 32 || position_ + static_cast<size_t>(count) > length_ * 8) {
    ok_ = false;
    return 0;
  }
  uint32_t value = 0;
  for (int i = 0; i < count; ++i, ++position_) {
    value = value << 1 | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1);
  }
  return value;
}

// Exp-Golomb: count the zeros before the first 1, then read as many bits. 00101 has two zeros, so
// 4 - 1 + 1 = 4. The result is at most UINT32_MAX - 1, so a caller's Ue() + 1 cannot wrap to 0.
uint32_t DezH264BitReader::Ue() {
  int zeros = 0;
  while (ok_ && Bits(1) == 0) {
    if (++zeros > 31) {
      ok_ = false;
      return 0;
    }
  }
  if (!ok_) return 0;
  const uint64_t value = (static_cast<uint64_t>(1) << zeros) - 1 + Bits(zeros);
  if (value > UINT32_MAX - 1) {
    ok_ = false;
    return 0;
  }
  return ok_ ? static_cast<uint32_t>(value) : 0;
}

// Odd codes are positive, even ones negative or zero: 1, 2, 3, 4 map to 1, -1, 2, -2.
int32_t DezH264BitReader::Se() {
  const uint32_t k = Ue();
  return k & 1 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
}

void DezH264BitReader::Skip(size_t bits) {
  // Comparing with the bits left, rather than adding to position_, keeps a huge count from
  // wrapping.
  if (!ok_ || bits > length_ * 8 - position_) {
    ok_ = false;
    return;
  }
  position_ += bits;
}

// True when the rest is a single 1 followed by zeros to the end: 1000 passes, 1010 does not. The
// reader does not move.
bool DezH264BitReader::AtTrailingBits() const {
  if (!ok_ || position_ >= length_ * 8) return false;
  size_t at = position_;
  if (((data_[at / 8] >> (7 - at % 8)) & 1) == 0) return false;
  for (++at; at < length_ * 8; ++at) {
    if ((data_[at / 8] >> (7 - at % 8)) & 1) return false;
  }
  return true;
}

void DezH264BitWriter::Bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // used_ counts the bits taken in the last byte; 0 means it is full or none exists, so a zeroed
    // byte is added and only 1 bits need setting.
    if (used_ == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
    used_ = (used_ + 1) & 7;
  }
}

// Writes value + 1 in binary behind one zero for each bit after its first: 4 becomes 5, binary
// 101, and goes out as 00101. v is 64-bit because UINT32_MAX + 1 needs 33 bits, which is also why
// it is written bit by bit.
void DezH264BitWriter::Ue(uint32_t value) {
  const uint64_t v = static_cast<uint64_t>(value) + 1;
  int length = 0;
  while ((v >> length) > 1) ++length;
  Bits(0, length);
  for (int i = length; i >= 0; --i) Bits(static_cast<uint32_t>((v >> i) & 1), 1);
}

void DezH264BitWriter::Se(int32_t value) {
  Ue(value > 0 ? static_cast<uint32_t>(2 * static_cast<int64_t>(value) - 1)
               : static_cast<uint32_t>(-2 * static_cast<int64_t>(value)));
}

// On an aligned writer this adds a whole byte, 0x80.
void DezH264BitWriter::Trailing() {
  Bits(1, 1);
  while (!Aligned()) Bits(0, 1);
}

// Puts 03 between two zeros and a byte of 3 or less: 00 00 01 becomes 00 00 03 01. Zeros are
// counted from the start of rbsp, not from bytes already in nal, so a unit's payload has to come
// in one call.
void DezH264AppendEscaped(const uint8_t* rbsp, size_t length, std::vector<uint8_t>* nal) {
  int zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = rbsp[i];
    if (zeros >= 2 && b <= 3) {
      nal->push_back(3);
      zeros = 0;
    }
    nal->push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

// Drops a 03 that follows two zeros, so 00 00 03 01 reads as 00 00 01. The zero count restarts
// after the drop.
std::vector<uint8_t> DezH264Unescape(const uint8_t* payload, size_t length) {
  std::vector<uint8_t> rbsp;
  rbsp.reserve(length);
  int zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = payload[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

// Accepts an SPS, or the SPS part of a subset SPS (type 15), whose extension fields are not read.
bool DezH264ParseSps(const uint8_t* nal, size_t length, DezH264SpsInfo* sps) {
  if (nal == nullptr || length < 2 || sps == nullptr) return false;
  const int type = nal[0] & 31;
  if (type != 7 && type != 15) return false;
  const std::vector<uint8_t> rbsp = DezH264Unescape(nal + 1, length - 1);
  DezH264BitReader r(rbsp.data(), rbsp.size());
  DezH264SpsInfo s{};
  s.profile_idc = r.Bits(8);
  r.Bits(8);  // constraint flags
  r.Bits(8);  // level
  s.id = r.Ue();
  s.chroma_format_idc = 1;
  if (DezSyntaxHighProfile(s.profile_idc)) {
    s.chroma_format_idc = r.Ue();
    if (s.chroma_format_idc > 3) return false;
    if (s.chroma_format_idc == 3) r.Bits(1);  // separate_colour_plane_flag
    r.Ue();                                   // bit_depth_luma_minus8
    r.Ue();                                   // bit_depth_chroma_minus8
    r.Bits(1);                                // qpprime_y_zero_transform_bypass_flag
    if (r.Flag()) {                           // seq_scaling_matrix_present_flag
      // Six 4x4 lists come first, then two 8x8 ones, or six of those for 4:4:4.
      const int lists = s.chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i) {
        if (r.Flag() && !DezSyntaxScalingList(&r, i < 6 ? 16 : 64)) return false;
      }
    }
  }
  const uint32_t frame_num_bits = r.Ue();
  // This limit also holds the width that DezH264SliceQp later passes to Bits to 16.
  if (frame_num_bits > 12) return false;
  s.log2_max_frame_num = frame_num_bits + 4;
  s.pic_order_cnt_type = r.Ue();
  if (s.pic_order_cnt_type == 0) {
    const uint32_t lsb_bits = r.Ue();
    if (lsb_bits > 12) return false;
    s.log2_max_pic_order_cnt_lsb = lsb_bits + 4;
  } else if (s.pic_order_cnt_type == 1) {
    s.delta_pic_order_always_zero = r.Flag();
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && r.Ok(); ++i) r.Se();
  } else if (s.pic_order_cnt_type != 2) {
    return false;
  }
  r.Ue();     // max_num_ref_frames
  r.Bits(1);  // gaps_in_frame_num_value_allowed_flag
  s.width_mbs = r.Ue() + 1;
  const uint32_t map_units = r.Ue() + 1;
  s.frame_mbs_only = r.Flag();
  if (s.width_mbs > 1024 || map_units > 1024) return false;
  // Without frame_mbs_only a map unit covers two macroblock rows: 34 units are 68 rows, or 1088
  // lines.
  s.height_mbs = map_units * (s.frame_mbs_only ? 1 : 2);
  if (!s.frame_mbs_only) r.Bits(1);  // mb_adaptive_frame_field_flag
  r.Bits(1);                         // direct_8x8_inference_flag
  if (r.Flag()) {                    // frame_cropping_flag
    // Crop offsets count chroma-sized steps, doubled vertically when fields are allowed. For 4:2:0
    // with frames only unit_y is 2, so a bottom offset of 4 crops 8 lines, 1088 to 1080.
    const uint32_t unit_x = s.chroma_format_idc == 1 || s.chroma_format_idc == 2 ? 2 : 1;
    const uint32_t unit_y = (s.chroma_format_idc == 1 ? 2 : 1) * (s.frame_mbs_only ? 1 : 2);
    const uint32_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
    const uint64_t w = s.width_mbs * 16, h = s.height_mbs * 16;
    // Summed in 64 bits because two 32-bit offsets could wrap. Passing means at least one sample
    // stays, and the products below fit in 32 bits.
    if (static_cast<uint64_t>(left + static_cast<uint64_t>(right)) * unit_x >= w ||
        static_cast<uint64_t>(top + static_cast<uint64_t>(bottom)) * unit_y >= h) {
      return false;
    }
    s.crop_left = left * unit_x;
    s.crop_right = right * unit_x;
    s.crop_top = top * unit_y;
    s.crop_bottom = bottom * unit_y;
  }
  // The && reads the second flag only when the first is 1. Nothing after the aspect ratio is read.
  if (r.Flag() && r.Flag()) {  // vui_parameters_present_flag, aspect_ratio_info_present_flag
    const uint32_t idc = r.Bits(8);
    if (idc == 255) {
      s.sar_width = static_cast<uint16_t>(r.Bits(16));
      s.sar_height = static_cast<uint16_t>(r.Bits(16));
    } else if (idc < 17) {
      s.sar_width = kDezSyntaxAspectRatios[idc][0];
      s.sar_height = kDezSyntaxAspectRatios[idc][1];
    }
    s.has_aspect_ratio = s.sar_width != 0 && s.sar_height != 0;
  }
  if (!r.Ok()) return false;
  *sps = s;
  return true;
}

bool DezH264ParsePps(const uint8_t* nal, size_t length, DezH264PpsInfo* pps) {
  if (nal == nullptr || length < 2 || pps == nullptr || (nal[0] & 31) != 8) return false;
  const std::vector<uint8_t> rbsp = DezH264Unescape(nal + 1, length - 1);
  DezH264BitReader r(rbsp.data(), rbsp.size());
  DezH264PpsInfo p{};
  p.id = r.Ue();
  p.sps_id = r.Ue();
  p.entropy_coding_mode = r.Flag();
  p.bottom_field_pic_order_in_frame_present = r.Flag();
  // More than one slice group adds map fields that are not parsed here, so such a PPS is refused
  // rather than misread.
  if (r.Ue() != 0) return false;  // slice groups
  p.num_ref_idx_l0_default_active = r.Ue() + 1;
  r.Ue();  // l1
  p.weighted_pred = r.Flag();
  r.Bits(2);  // weighted_bipred_idc
  p.pic_init_qp = 26 + r.Se();
  r.Se();     // pic_init_qs_minus26
  r.Se();     // chroma_qp_index_offset
  r.Bits(1);  // deblocking_filter_control_present_flag
  r.Bits(1);  // constrained_intra_pred_flag
  p.redundant_pic_cnt_present = r.Flag();
  if (!r.Ok() || p.id > 255 || p.sps_id > 31) return false;
  *pps = p;
  return true;
}

namespace {

// The first fields of a slice header: first_mb_in_slice, slice_type,
// pic_parameter_set_id.
bool DezSyntaxSliceStart(const uint8_t* nal, size_t length, uint32_t fields[3]) {
  if (nal == nullptr || length < 1) return false;
  const int type = nal[0] & 31;
  if (type != 1 && type != 5 && type != 20) return false;
  const size_t header = type == 20 ? 4 : 1;
  if (length <= header) return false;
  // Room for the values callers accept: a first macroblock below 2^20 takes up to 41 bits and a
  // PPS id below 256 up to 17.
  const std::vector<uint8_t> rbsp =
      DezH264Unescape(nal + header, length - header < 16 ? length - header : 16);
  DezH264BitReader r(rbsp.data(), rbsp.size());
  for (int i = 0; i < 3; ++i) fields[i] = r.Ue();
  return r.Ok();
}

}  // namespace

int DezH264SliceFirstMb(const uint8_t* nal, size_t length) {
  uint32_t f[3];
  return DezSyntaxSliceStart(nal, length, f) && f[0] < (1u << 20) ? static_cast<int>(f[0]) : -1;
}

int DezH264SlicePpsId(const uint8_t* nal, size_t length) {
  uint32_t f[3];
  return DezSyntaxSliceStart(nal, length, f) && f[2] < 256 ? static_cast<int>(f[2]) : -1;
}

// The slice's starting luma QP, or -1. slice_qp_delta follows fields whose presence and width
// depend on the SPS and PPS, so those before it must be consumed exactly; a variant that is not
// handled returns -1 instead of a guess.
int DezH264SliceQp(const uint8_t* nal, size_t length, const DezH264SpsInfo* const* sps,
                   size_t sps_count, const DezH264PpsInfo* const* pps, size_t pps_count) {
  if (nal == nullptr || length < 2) return -1;
  const int type = nal[0] & 31;
  const int nal_ref_idc = (nal[0] >> 5) & 3;
  if (type != 1 && type != 5) return -1;
  // The header is short: the first bytes are enough.
  const std::vector<uint8_t> rbsp = DezH264Unescape(nal + 1, length - 1 < 64 ? length - 1 : 64);
  DezH264BitReader r(rbsp.data(), rbsp.size());
  r.Ue();  // first_mb_in_slice
  const uint32_t slice_type = r.Ue() % 5;
  const uint32_t pps_id = r.Ue();
  if (!r.Ok() || (slice_type != 0 && slice_type != 2)) return -1;  // P or I only
  const DezH264PpsInfo* p = nullptr;
  for (size_t i = 0; i < pps_count && p == nullptr; ++i) {
    if (pps[i] != nullptr && pps[i]->id == pps_id) p = pps[i];
  }
  const DezH264SpsInfo* s = nullptr;
  // Skipped when no PPS matched, which leaves s null; the check below then covers both misses
  // before p is used.
  for (size_t i = 0; p != nullptr && i < sps_count && s == nullptr; ++i) {
    if (sps[i] != nullptr && sps[i]->id == p->sps_id) s = sps[i];
  }
  // CABAC adds cabac_init_idc to P slices. 4:4:4 may add colour_plane_id, and the parsed SPS does
  // not keep the flag that tells.
  if (s == nullptr || p->entropy_coding_mode || s->chroma_format_idc == 3) return -1;
  r.Bits(static_cast<int>(s->log2_max_frame_num));
  bool field = false;
  if (!s->frame_mbs_only && (field = r.Flag())) r.Bits(1);
  if (type == 5) r.Ue();  // idr_pic_id
  if (s->pic_order_cnt_type == 0) {
    r.Bits(static_cast<int>(s->log2_max_pic_order_cnt_lsb));
    if (p->bottom_field_pic_order_in_frame_present && !field) r.Se();
  } else if (s->pic_order_cnt_type == 1 && !s->delta_pic_order_always_zero) {
    r.Se();
    if (p->bottom_field_pic_order_in_frame_present && !field) r.Se();
  }
  if (p->redundant_pic_cnt_present) r.Ue();
  if (slice_type == 0) {
    if (r.Flag()) r.Ue();  // num_ref_idx_active_override_flag
    if (r.Flag()) {        // ref_pic_list_modification_flag_l0
      // Commands 0 to 2 carry one value and 3 ends the list. The count limit bounds the loop on a
      // damaged header.
      for (int i = 0;; ++i) {
        const uint32_t idc = r.Ue();
        if (idc == 3) break;
        if (idc > 3 || i > 32 || !r.Ok()) return -1;
        r.Ue();
      }
    }
    // A prediction weight table would come next, and it is not parsed.
    if (p->weighted_pred) return -1;
  }
  if (nal_ref_idc != 0) {
    if (type == 5) {
      r.Bits(2);            // no_output_of_prior_pics_flag, long_term_reference_flag
    } else if (r.Flag()) {  // adaptive_ref_pic_marking_mode_flag
      for (int i = 0;; ++i) {
        const uint32_t op = r.Ue();
        if (op == 0) break;
        if (op > 6 || i > 66 || !r.Ok()) return -1;
        // Operations 1, 2, 4 and 6 take one operand, 3 takes two and 5 none.
        if (op == 1 || op == 3) r.Ue();
        if (op == 2) r.Ue();
        if (op == 3 || op == 6) r.Ue();
        if (op == 4) r.Ue();
      }
    }
  }
  const int32_t qp = p->pic_init_qp + r.Se();
  if (!r.Ok() || qp < 0 || qp > 51) return -1;
  return qp;
}

// Lists the messages of an unescaped SEI payload; their offsets index rbsp. True only when the
// scan stops exactly on the final 0x80. On false the list may hold the messages found so far.
bool DezH264SeiScan(const uint8_t* rbsp, size_t length, std::vector<DezH264SeiMessage>* messages) {
  if (rbsp == nullptr || messages == nullptr) return false;
  messages->clear();
  size_t at = 0;
  // The RBSP ends in 0x80 (and only that) after the last message.
  while (at < length && !(rbsp[at] == 0x80 && at + 1 == length)) {
    uint32_t type = 0, size = 0;
    for (;;) {
      if (at >= length) return false;
      const uint8_t b = rbsp[at++];
      // Bytes of 0xFF continue the sum: FF 05 is 255 + 5 = 260. The cap below keeps it from
      // wrapping.
      type += b;
      if (b != 0xFF) break;
      if (type > 0xFFFFFF) return false;
    }
    for (;;) {
      if (at >= length) return false;
      const uint8_t b = rbsp[at++];
      size += b;
      if (b != 0xFF) break;
      if (size > 0xFFFFFF) return false;
    }
    if (size > length - at) return false;
    messages->push_back(DezH264SeiMessage{type, at, size});
    at += size;
  }
  return at + 1 == length;
}

// Takes the message body without escape bytes. Ids, frame rate and size are kept for each layer,
// while the other optional blocks are only stepped over to reach the next one.
bool DezH264ParseScalabilityInfo(const uint8_t* payload, size_t size,
                                 DezH264ScalabilityInfo* info) {
  if (payload == nullptr || info == nullptr) return false;
  DezH264BitReader r(payload, size);
  r.Bits(3);  // temporal_id_nesting, priority_layer_info_present, priority_id_setting
  const uint32_t count = r.Ue() + 1;
  if (!r.Ok() || count > kDezH264MaxSsei) return false;
  std::vector<DezH264ScalabilityLayer> layers;
  // Lists whose lengths come from the message are bounded by the bits left.
  auto ues = [&r](uint32_t n) {
    // A code takes at least one bit, so more codes than bits left cannot be there; refusing first
    // avoids a long loop.
    if (n > r.BitsLeft()) return false;
    for (uint32_t k = 0; k < n && r.Ok(); ++k) r.Ue();
    return r.Ok();
  };
  for (uint32_t i = 0; i < count; ++i) {
    DezH264ScalabilityLayer l{};
    l.layer_id = r.Ue();
    l.priority_id = static_cast<uint8_t>(r.Bits(6));
    l.discardable = r.Flag();
    l.dependency_id = static_cast<uint8_t>(r.Bits(3));
    l.quality_id = static_cast<uint8_t>(r.Bits(4));
    l.temporal_id = static_cast<uint8_t>(r.Bits(3));
    const bool sub_pic = r.Flag(), sub_region = r.Flag(), iroi = r.Flag(), profile = r.Flag(),
               bitrate = r.Flag();
    l.has_frame_rate = r.Flag();
    l.has_frame_size = r.Flag();
    const bool dependency = r.Flag(), parameter_sets = r.Flag(), restriction = r.Flag();
    r.Bits(1);                       // exact_inter_layer_pred_flag
    if (sub_pic || iroi) r.Bits(1);  // exact_sample_value_match_flag
    const bool conversion = r.Flag();
    r.Bits(1);  // layer_output_flag
    if (profile) r.Bits(24);
    if (bitrate) r.Skip(64);
    if (l.has_frame_rate) {
      r.Bits(2);
      l.avg_frame_rate = static_cast<uint16_t>(r.Bits(16));
    }
    // The size is also present with iroi, so it may be filled in while has_frame_size is false.
    if (l.has_frame_size || iroi) {
      l.width_mbs = r.Ue() + 1;
      l.height_mbs = r.Ue() + 1;
    }
    if (sub_region) {
      r.Ue();
      if (!r.Flag()) r.Skip(64);  // a fixed rectangle
    }
    if (sub_pic) r.Ue();  // roi_id
    if (iroi) {
      if (r.Flag()) {
        r.Ue();
        r.Ue();
      } else if (!ues(3 * (r.Ue() + 1))) {
        return false;
      }
    }
    if (dependency) {
      if (!ues(r.Ue())) return false;
    } else {
      r.Ue();
    }
    if (parameter_sets) {
      // Two SPS id lists, then the PPS list, whose count is coded minus one.
      if (!ues(r.Ue()) || !ues(r.Ue()) || !ues(r.Ue() + 1)) return false;
    } else {
      r.Ue();
    }
    if (restriction) {
      r.Bits(1);
      if (!ues(6)) return false;
    }
    if (conversion) {
      r.Ue();
      for (int j = 0; j < 2; ++j) {
        if (r.Flag()) r.Skip(56);
      }
    }
    if (!r.Ok()) return false;
    layers.push_back(l);
  }
  info->layers.swap(layers);
  return true;
}

bool DezH264ParseLayersNotPresent(const uint8_t* payload, size_t size, std::vector<uint16_t>* ids) {
  if (payload == nullptr || ids == nullptr) return false;
  DezH264BitReader r(payload, size);
  const uint32_t count = r.Ue();
  // A count of 0 passes and gives an empty list.
  if (!r.Ok() || count > kDezH264MaxSsei || count > r.BitsLeft()) return false;
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = r.Ue();
    if (!r.Ok() || id > 0xFFFF) return false;
    out.push_back(static_cast<uint16_t>(id));
  }
  ids->swap(out);
  return true;
}

// Collects the distinct dependency and quality pairs of the layers at temporal level 0, in
// ascending order. Null layers give an empty map.
void DezH264LayerMapFromScalabilityInfo(DezH264LayerMap* map, const DezH264ScalabilityLayer* layers,
                                        size_t count, const uint16_t* not_present,
                                        size_t not_present_count) {
  map->entries.clear();
  for (size_t i = 0; layers != nullptr && i < count; ++i) {
    const DezH264ScalabilityLayer& l = layers[i];
    if (l.temporal_id != 0) continue;
    if (not_present != nullptr && std::find(not_present, not_present + not_present_count,
                                            l.layer_id) != not_present + not_present_count) {
      continue;
    }
    // d 1 with q 2 gives 18, so numeric order ranks by dependency first, then quality.
    const uint8_t dq = static_cast<uint8_t>(l.dependency_id * 16 + l.quality_id);
    if (std::find(map->entries.begin(), map->entries.end(), dq) == map->entries.end()) {
      map->entries.push_back(dq);
    }
  }
  std::sort(map->entries.begin(), map->entries.end());
}

// Fields must go out in the order DezH264ParseScalabilityInfo reads them. nal is replaced on
// success and untouched on failure.
bool DezH264BuildScalabilitySei(const DezH264ScalabilityLayer* layers, size_t count,
                                std::vector<uint8_t>* nal) {
  if (layers == nullptr || count == 0 || count > kDezH264MaxScalabilityLayers || nal == nullptr) {
    return false;
  }
  DezH264BitWriter bits;
  bits.Flag(false);  // temporal_id_nesting_flag
  bits.Flag(false);  // priority_layer_info_present_flag
  bits.Flag(false);  // priority_id_setting_flag
  bits.Ue(static_cast<uint32_t>(count - 1));
  for (size_t i = 0; i < count; ++i) {
    const DezH264ScalabilityLayer& l = layers[i];
    bits.Ue(l.layer_id);
    bits.Bits(l.priority_id, 6);
    bits.Flag(l.discardable);
    bits.Bits(l.dependency_id, 3);
    bits.Bits(l.quality_id, 4);
    bits.Bits(l.temporal_id, 3);
    bits.Flag(false);  // sub_pic_layer_flag
    bits.Flag(false);  // sub_region_layer_flag
    bits.Flag(false);  // iroi_division_info_present_flag
    bits.Flag(false);  // profile_level_info_present_flag
    bits.Flag(false);  // bitrate_info_present_flag
    bits.Flag(l.has_frame_rate);
    bits.Flag(l.has_frame_size);
    bits.Flag(false);  // layer_dependency_info_present_flag
    bits.Flag(false);  // parameter_sets_info_present_flag
    bits.Flag(false);  // bitstream_restriction_info_present_flag
    bits.Flag(false);  // exact_inter_layer_pred_flag
    bits.Flag(false);  // layer_conversion_flag
    bits.Flag(true);   // layer_output_flag
    if (l.has_frame_rate) {
      bits.Bits(0, 2);  // constant_frm_rate_idc
      bits.Bits(l.avg_frame_rate, 16);
    }
    if (l.has_frame_size) {
      if (l.width_mbs == 0 || l.height_mbs == 0) return false;
      bits.Ue(l.width_mbs - 1);
      bits.Ue(l.height_mbs - 1);
    }
    // With the two info flags above at 0, the parser expects a single code in place of each block.
    bits.Ue(0);  // layer_dependency_info_src_layer_id_delta
    bits.Ue(0);  // parameter_sets_info_src_layer_id_delta
  }
  if (!bits.Aligned()) bits.Trailing();  // bit_equal_to_one, then zeros
  std::vector<uint8_t> rbsp{static_cast<uint8_t>(kDezH264SeiScalabilityInfo)};
  size_t size = bits.Bytes().size();
  // A size of 300 goes out as FF 2D and 255 as FF 00; the last byte is below 255 and ends the sum.
  while (size >= 255) {
    rbsp.push_back(255);
    size -= 255;
  }
  rbsp.push_back(static_cast<uint8_t>(size));
  rbsp.insert(rbsp.end(), bits.Bytes().begin(), bits.Bytes().end());
  rbsp.push_back(0x80);  // rbsp_trailing_bits
  nal->assign(1, 0x06);
  // Escaping runs last, so the size written above counts unescaped bytes.
  DezH264AppendEscaped(rbsp.data(), rbsp.size(), nal);
  return true;
}

}  // namespace platform
