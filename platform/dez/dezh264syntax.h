// H.264 syntax as the video-conferencing kit reads and writes it around its
// codec: RBSP bits (fixed-width and exp-Golomb fields), emulation
// prevention, the fields of sequence and picture parameter sets it needs,
// the quantiser of a base-layer slice, and the scalability-information SEI
// of the scalable extension (payload type 24).
//
// Every reader is bounds-checked: a field that runs past the end of its
// data makes the read fail, never read beyond it.
#ifndef PLATFORM_DEZ_DEZH264SYNTAX_H_
#define PLATFORM_DEZ_DEZH264SYNTAX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Reads the bits of an RBSP, most significant first.
class DezH264BitReader {
 public:
  DezH264BitReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  // False once a read ran past the end (the value read is then 0).
  bool Ok() const { return ok_; }
  uint32_t Bits(int count);  // 0 to 32 bits
  bool Flag() { return Bits(1) != 0; }
  uint32_t Ue();
  int32_t Se();
  void Skip(size_t bits);
  bool Aligned() const { return position_ % 8 == 0; }
  size_t Position() const { return position_; }
  size_t BitsLeft() const { return ok_ ? length_ * 8 - position_ : 0; }
  // Whether only the RBSP trailing bits (a 1, then zeros) remain.
  bool AtTrailingBits() const;

 private:
  const uint8_t* data_;
  size_t length_;
  size_t position_ = 0;
  bool ok_ = true;
};

// Writes RBSP bits, most significant first.
class DezH264BitWriter {
 public:
  void Bits(uint32_t value, int count);
  void Flag(bool value) { Bits(value ? 1 : 0, 1); }
  void Ue(uint32_t value);
  void Se(int32_t value);
  bool Aligned() const { return used_ == 0; }
  // A 1 bit and zeros up to the next byte boundary.
  void Trailing();
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// Appends |rbsp| to |nal| with emulation prevention bytes.
void DezH264AppendEscaped(const uint8_t* rbsp, size_t length, std::vector<uint8_t>* nal);
// The RBSP of a NAL unit's payload (the bytes after its header) without
// emulation prevention bytes.
std::vector<uint8_t> DezH264Unescape(const uint8_t* payload, size_t length);

// What the kit uses of a (subset) sequence parameter set.
struct DezH264SpsInfo {
  uint32_t id;
  uint32_t profile_idc;
  uint32_t chroma_format_idc;
  uint32_t log2_max_frame_num;
  uint32_t pic_order_cnt_type;
  uint32_t log2_max_pic_order_cnt_lsb;
  bool delta_pic_order_always_zero;
  bool frame_mbs_only;
  uint32_t width_mbs;
  uint32_t height_mbs;
  // Cropping in luma samples.
  uint32_t crop_left, crop_right, crop_top, crop_bottom;
  bool has_aspect_ratio;
  uint16_t sar_width;
  uint16_t sar_height;
};
// From a whole NAL unit of type 7 or 15; false when it is not one or does
// not parse (a scaling matrix is not read: such sets give false).
bool DezH264ParseSps(const uint8_t* nal, size_t length, DezH264SpsInfo* sps);

struct DezH264PpsInfo {
  uint32_t id;
  uint32_t sps_id;
  bool entropy_coding_mode;
  bool bottom_field_pic_order_in_frame_present;
  uint32_t num_ref_idx_l0_default_active;
  bool weighted_pred;
  int32_t pic_init_qp;
  bool redundant_pic_cnt_present;
};
// From a whole NAL unit of type 8; false when it does not parse or uses
// slice groups.
bool DezH264ParsePps(const uint8_t* nal, size_t length, DezH264PpsInfo* pps);

// The first macroblock and the picture parameter set id of a slice (a
// whole NAL unit of type 1, 5 or 20); -1 when it is none or does not parse.
int DezH264SliceFirstMb(const uint8_t* nal, size_t length);
int DezH264SlicePpsId(const uint8_t* nal, size_t length);

// The quantiser (QP) of a base-layer slice (a whole NAL unit of type 1 or
// 5) of I or P type with CAVLC, from its parameter sets; -1 when the slice
// is of another kind or does not parse.
int DezH264SliceQp(const uint8_t* nal, size_t length, const DezH264SpsInfo* const* sps,
                   size_t sps_count, const DezH264PpsInfo* const* pps, size_t pps_count);

// One layer of a scalability-information SEI.
struct DezH264ScalabilityLayer {
  uint32_t layer_id;
  uint8_t priority_id;
  bool discardable;
  uint8_t dependency_id;
  uint8_t quality_id;
  uint8_t temporal_id;
  bool has_frame_size;
  uint32_t width_mbs;
  uint32_t height_mbs;
  bool has_frame_rate;
  uint16_t avg_frame_rate;  // frames in 256 seconds
};
constexpr size_t kDezH264MaxScalabilityLayers = 128;
constexpr int kDezH264SeiScalabilityInfo = 24;
constexpr int kDezH264SeiLayersNotPresent = 28;

// One message of a SEI: its payload type and where its payload lies in the
// RBSP.
struct DezH264SeiMessage {
  uint32_t type;
  size_t offset;
  size_t size;
};
// The messages of a SEI RBSP (the unescaped bytes after the NAL header):
// false when a type, a size or a payload runs past the end, or the RBSP
// does not end in its trailing bits.
bool DezH264SeiScan(const uint8_t* rbsp, size_t length, std::vector<DezH264SeiMessage>* messages);

// A scalability-information message: its layers (the fields above), at
// most kDezH264MaxSsei layers.
constexpr size_t kDezH264MaxSsei = 2048;
struct DezH264ScalabilityInfo {
  std::vector<DezH264ScalabilityLayer> layers;
};
// From a message's payload; false when it does not parse.
bool DezH264ParseScalabilityInfo(const uint8_t* payload, size_t size, DezH264ScalabilityInfo* info);
// The layer ids of a layers-not-present message (at most kDezH264MaxSsei).
bool DezH264ParseLayersNotPresent(const uint8_t* payload, size_t size, std::vector<uint16_t>* ids);

// The spatial layers of temporal level 0 of a scalability-information
// message, less the layers not present: their dependency x 16 + quality
// ids, ascending.
struct DezH264LayerMap {
  std::vector<uint8_t> entries;
};
void DezH264LayerMapFromScalabilityInfo(DezH264LayerMap* map, const DezH264ScalabilityLayer* layers,
                                        size_t count, const uint16_t* not_present,
                                        size_t not_present_count);

// A SEI NAL unit (type 6) with one scalability-information message of
// |count| layers (at most kDezH264MaxScalabilityLayers), into |nal|.
bool DezH264BuildScalabilitySei(const DezH264ScalabilityLayer* layers, size_t count,
                                std::vector<uint8_t>* nal);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZH264SYNTAX_H_
