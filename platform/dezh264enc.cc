/*
 * Turns YUV 4:2:0 pictures into NAL units laid out as H.264 with spatial and temporal layers:
 * parameter sets, NAL headers and the start of slice headers are written bit by bit, and each
 * slice is then filled with luma samples picked to meet a byte budget. An encode call plans the
 * picture under the state's lock (IDR or not, temporal layer, bytes per slice), lets go of the
 * lock, and runs the slices on one or more threads. Each slice asks the caller for a buffer and
 * hands it back filled. After the last slice the call takes the lock again and corrects the rate
 * control by what was sent. A new configuration rebuilds the layer sizes and parameter sets and
 * makes the next coded picture an IDR.
 */
#include "platform/dezh264enc.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr int kDezEncMinSide = 16;
constexpr int kDezEncMaxSide = 4096;
constexpr uint32_t kDezEncMinKbps = 50;
constexpr uint32_t kDezEncMaxKbps = 100000;
constexpr int kDezEncMaxTemporal = 4;
// DezEncSlice drops a slice whose buffer limit is not above this, since it would have no place
// left for samples.
constexpr size_t kDezEncSliceHeaderRoom = 16;  // NAL header, extension, slice header

// RBSP bits, most significant first.
class DezEncBits {
 public:
  // Zero |bits| writes nothing, which Ue relies on for the value 0.
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void PutBit(uint32_t bit) {
    // |used_| counts the bits taken in the last byte, and 0 means that there is no open byte, so
    // one is added here. With two bits taken, the next one lands on 0x80 >> 2, which is 0x20.
    if (used_ == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
    used_ = (used_ + 1) & 7;
  }
  // Exp-Golomb code: as many zeros as value + 1 has bits after its first, then value + 1 itself.
  // For 5, v is 6 (110), length is 2 and the bits are 00110. The sum is taken in 64 bits because
  // the largest value plus one would wrap to 0.
  void Ue(uint32_t value) {
    const uint64_t v = static_cast<uint64_t>(value) + 1;
    int length = 0;
    while ((v >> length) > 1) ++length;
    Put(0, length);
    for (int i = length; i >= 0; --i) PutBit(static_cast<uint32_t>((v >> i) & 1));
  }
  // Maps signed values to the unsigned code in turns: 0, 1, -1, 2, -2 become 0, 1, 2, 3, 4.
  void Se(int32_t value) {
    Ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value));
  }
  bool Aligned() const { return used_ == 0; }
  // The stop bit is written even when the bits are already aligned, which then adds a whole byte
  // 0x80.
  void Trailing() {
    PutBit(1);
    while (!Aligned()) PutBit(0);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// Appends |rbsp| with emulation prevention bytes.
void DezEncEscape(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* out) {
  // The count starts afresh and does not look at what |out| already holds, so |out| must not end
  // in a zero byte. The NAL headers and extensions put there by the callers end in a non-zero
  // byte.
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out->push_back(3);
      // The inserted 3 breaks the run, and |b| itself is counted again below: 00 00 00 00 becomes
      // 00 00 03 00 00.
      zeros = 0;
    }
    out->push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

// The three bytes of the scalable NAL unit header extension.
void DezEncSvcExtension(bool idr, int priority, int d, int q, int t, std::vector<uint8_t>* out) {
  // Without IDR, priority 1, d 1, q 0 and t 1 give 81 10 27 in hex. The top bit of the second byte
  // says that no inter-layer prediction is used and is set for d 0 only; the low bits of the third
  // are the output flag and two reserved ones.
  out->push_back(static_cast<uint8_t>(0x80 | (idr ? 0x40 : 0) | (priority & 0x3F)));
  out->push_back(static_cast<uint8_t>((d == 0 ? 0x80 : 0) | ((d & 7) << 4) | (q & 15)));
  out->push_back(static_cast<uint8_t>(((t & 7) << 5) | 0x04 | 0x03));
}

// Rounds up, so a partly filled macroblock counts: 180 lines take 12 rows, which the cropping in
// DezEncSps cuts back to 180.
int DezEncMbs(int side) { return (side + 15) / 16; }

}  // namespace

// One spatial layer's size, parameter sets and current picture.
struct DezEncLayer {
  int width = 0;
  int height = 0;
  int temporal_id = 0;
  int dependency_id = 0;
  bool intra = false;
  uint8_t tl0_pic_idx = 0;
  uint16_t picture_counter = 0;
  // Set from |step| on pictures of temporal layer 0 and kept through the higher ones. DezEncSlice
  // writes it as one byte after the slice header.
  uint32_t tl0_counter = 0;
  // Luma samples per budgeted byte of a slice, at least 1.
  int step = 1;
  DezDataBuffer sps;
  DezDataBuffer pps;
};

struct DezH264EncoderState {
  const DezAllocator* allocator = nullptr;
  // Guards the configuration, the rate control and the picture counters. It is mutable so that the
  // const getters can take it. It is not held while slices are coded; the hand-over between
  // threads has |order_lock| instead.
  mutable std::mutex lock;
  DezH264EncCfg cfg{};
  DezH264EncSLyrCfg layer_cfgs[kDezH264EncMaxLayers]{};
  int num_layers = 1;
  uint32_t kbps = 512;
  uint32_t fps = 30;
  DezH264OperatingMode mode{1, 1, 1};
  DezH264SentBitsCallback sent_bits = nullptr;
  void* sent_bits_user = nullptr;
  DezH264DegradationCallback degradation = nullptr;
  void* degradation_user = nullptr;
  uint32_t overhead[kDezH264EncMaxLayers * kDezH264MaxQualityLayers][kDezEncMaxTemporal]{};
  int flag = 1;
  uint32_t option_word = 0;
  int64_t bit_budget = 0;  // rate control: bits ahead (+) or behind (-)
  // Picture state.
  DezEncLayer layers[kDezH264EncMaxLayers];
  uint32_t pictures_since_idr = 0;
  // Set whenever the parameter sets are rebuilt and cleared by the next intra picture.
  bool need_idr = true;
  uint8_t tl0_pic_idx = 0;
  uint16_t picture_counter = 0;
  uint16_t idr_counter = 0;
  uint32_t frame_num = 0;
  bool dropped = false;
  // One slot per thread, written by that thread before it asks for a buffer, so the callback can
  // look up the layer it is being asked about.
  int nal_layer[kDezH264EncMaxThreads]{};
  bool nal_flag[kDezH264EncMaxThreads]{};
  // Test switches.
  int fail_next = DEZ_H264_OK;
  // While set, each picture is dropped; |gd_told| limits the degradation callback to one call per
  // time the switch is set.
  bool gd_drop = false;
  bool gd_told = false;
  DezH264Degradation gd_record{};
  // Thread indices in the order in which slices are to be handed over. Once |order_next| has
  // passed the end, the order no longer holds anyone back.
  std::vector<int> order;
  size_t order_next = 0;
  size_t delivered = 0;  // NAL units of the picture handed over
  std::mutex order_lock;
  std::condition_variable order_turn;
};

namespace {

// A view holding |bytes| from |allocator|; false without memory.
bool DezEncView(const std::vector<uint8_t>& bytes, DezDataBuffer* view,
                const DezAllocator* allocator) {
  if (DezDataBufferConstruct(view, bytes.size(), allocator) == nullptr) return false;
  std::memcpy(view->data, bytes.data(), bytes.size());
  return true;
}

// Layer 0 gets a plain SPS (profile 66, NAL type 7), higher layers a subset SPS (profile 83, type
// 15) with the scalable fields added. The SPS id, the PPS id and the id in the slice header all
// equal the layer index, which ties a slice to its sets.
std::vector<uint8_t> DezEncSps(const DezH264EncCfg& cfg, int layer, const DezEncLayer& l) {
  const bool subset = layer > 0;
  DezEncBits bits;
  const uint32_t profile = subset ? 83 : 66;
  bits.Put(profile, 8);
  bits.Put(subset ? 0x00 : 0xC0, 8);  // constraint flags
  bits.Put(30, 8);                   // level 3.0
  bits.Ue(static_cast<uint32_t>(layer));
  if (subset) {
    bits.Ue(1);      // chroma_format_idc 4:2:0
    bits.Ue(0);      // bit_depth_luma_minus8
    bits.Ue(0);      // bit_depth_chroma_minus8
    bits.PutBit(0);  // qpprime_y_zero_transform_bypass_flag
    bits.PutBit(0);  // seq_scaling_matrix_present_flag
  }
  // Zero means four bits of frame_num, and DezEncSlice must write just that many.
  bits.Ue(0);  // log2_max_frame_num_minus4
  // Type 2 derives the output order from the decoding order, so the slice header carries no
  // picture order field.
  bits.Ue(2);  // pic_order_cnt_type
  bits.Ue(1);  // max_num_ref_frames
  bits.PutBit(0);
  const int mbs_w = DezEncMbs(l.width), mbs_h = DezEncMbs(l.height);
  bits.Ue(static_cast<uint32_t>(mbs_w - 1));
  bits.Ue(static_cast<uint32_t>(mbs_h - 1));
  bits.PutBit(1);  // frame_mbs_only_flag
  bits.PutBit(1);  // direct_8x8_inference_flag
  // Cropping counts in steps of two luma samples because chroma has half the resolution. A height
  // of 180 is coded as 192, and (192 - 180) / 2 gives 6. Layer sides are even, so the division
  // leaves no remainder.
  const int crop_right = (mbs_w * 16 - l.width) / 2, crop_bottom = (mbs_h * 16 - l.height) / 2;
  if (crop_right != 0 || crop_bottom != 0) {
    bits.PutBit(1);
    bits.Ue(0);
    bits.Ue(static_cast<uint32_t>(crop_right));
    bits.Ue(0);
    bits.Ue(static_cast<uint32_t>(crop_bottom));
  } else {
    bits.PutBit(0);
  }
  // Equal figures mean square samples and a zero means unset; neither needs the VUI part.
  const bool sar = cfg.sar_width != cfg.sar_height && cfg.sar_width != 0 && cfg.sar_height != 0;
  bits.PutBit(sar ? 1 : 0);  // vui_parameters_present_flag
  if (sar) {
    bits.PutBit(1);  // aspect_ratio_info_present_flag
    // 255 says that the ratio follows as two 16-bit numbers rather than as an index into the
    // standard's table.
    bits.Put(255, 8);
    bits.Put(cfg.sar_width, 16);
    bits.Put(cfg.sar_height, 16);
    for (int i = 0; i < 8; ++i) bits.PutBit(0);  // the other VUI flags
  }
  if (subset) {
    bits.PutBit(0);     // inter_layer_deblocking_filter_control_present_flag
    bits.Put(0, 2);     // extended_spatial_scalability_idc
    bits.PutBit(1);     // chroma_phase_x_plus1_flag
    bits.Put(1, 2);     // chroma_phase_y_plus1
    bits.PutBit(0);     // seq_tcoeff_level_prediction_flag
    bits.PutBit(1);     // slice_header_restriction_flag
    bits.PutBit(0);     // svc_vui_parameters_present_flag
    bits.PutBit(0);     // additional_extension2_flag
  }
  bits.Trailing();
  std::vector<uint8_t> nal{static_cast<uint8_t>(0x60 | (subset ? 15 : 7))};
  DezEncEscape(bits.Bytes(), &nal);
  return nal;
}

std::vector<uint8_t> DezEncPps(int layer) {
  DezEncBits bits;
  bits.Ue(static_cast<uint32_t>(layer));
  bits.Ue(static_cast<uint32_t>(layer));
  bits.PutBit(0);  // entropy_coding_mode_flag
  bits.PutBit(0);  // bottom_field_pic_order_in_frame_present_flag
  bits.Ue(0);      // num_slice_groups_minus1
  // One active reference per list, no weighted prediction, and quantiser and chroma offsets left
  // at their defaults. The order and width of these fields are fixed by the syntax, so none can be
  // left out even at zero.
  bits.Ue(0);
  bits.Ue(0);
  bits.PutBit(0);
  bits.Put(0, 2);
  bits.Se(0);
  bits.Se(0);
  bits.Se(0);
  bits.PutBit(1);  // deblocking_filter_control_present_flag
  bits.PutBit(0);
  bits.PutBit(0);
  bits.Trailing();
  std::vector<uint8_t> nal{0x68};
  DezEncEscape(bits.Bytes(), &nal);
  return nal;
}

// Sides must be even because 4:2:0 chroma planes hold one sample for two luma samples each way.
bool DezEncSideOk(int side) {
  return side >= kDezEncMinSide && side <= kDezEncMaxSide && side % 2 == 0;
}

void DezEncReleaseSets(DezH264EncoderState* s) {
  // Runs over all slots, not just the layers in use, since an earlier configuration may have had
  // more. Each slot must have been initialised, which DezH264EncoderConstruct does before anything
  // else can come here.
  for (DezEncLayer& l : s->layers) {
    DezDataBufferRelease(&l.sps);
    DezDataBufferRelease(&l.pps);
  }
}

// Layer sizes and parameter sets of the configuration in |s|.
int DezEncApply(DezH264EncoderState* s) {
  DezEncReleaseSets(s);
  for (int i = 0; i < s->num_layers; ++i) {
    DezEncLayer& l = s->layers[i];
    // The top layer has the full size and each one below half of the next, rounded down to even.
    // For a 1280x720 picture in two layers the shifts are 1 and 0, giving 640x360 and 1280x720; a
    // side of 50 would become 25 and then 24.
    const int shift = s->num_layers - 1 - i;
    l.width = std::max(2, (s->cfg.width >> shift) & ~1);
    l.height = std::max(2, (s->cfg.height >> shift) & ~1);
    l.dependency_id = i;
    if (!DezEncView(DezEncSps(s->cfg, i, l), &l.sps, s->allocator) ||
        !DezEncView(DezEncPps(i), &l.pps, s->allocator)) {
      DezEncReleaseSets(s);
      return DEZ_H264_ERR_MEMORY;
    }
  }
  // The pictures before used other parameter sets, so prediction must not reach back past this
  // point.
  s->need_idr = true;
  return DEZ_H264_OK;
}

int DezEncCopyConfig(DezH264EncoderState* s, const DezH264EncCfg* cfg,
                     DezH264EncSLyrCfg* const layers[kDezH264MaxSpatialLayers]) {
  // The checks come before the first write to |s|, so an argument or resolution error leaves the
  // state as it was. Only DezEncApply, which needs memory, can fail after that. The layer list
  // ends at its first null entry, and layer 0 is required.
  if (cfg == nullptr || layers == nullptr || layers[0] == nullptr) return DEZ_H264_ERR_ARGUMENT;
  int count = 0;
  while (count < kDezH264MaxSpatialLayers && layers[count] != nullptr) ++count;
  if (count > kDezH264EncMaxLayers) return DEZ_H264_ERR_ARGUMENT;
  if (!DezEncSideOk(cfg->width) || !DezEncSideOk(cfg->height)) return DEZ_H264_ERR_RESOLUTION;
  if (cfg->num_threads < 1 || cfg->num_threads > kDezH264EncMaxThreads ||
      cfg->slices_per_layer < 1 || cfg->slices_per_layer > kDezH264MaxSlicesPerLayer) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  s->cfg = *cfg;
  // These two pointers belong to the caller's object, so the state does not keep them.
  s->cfg.allocator = nullptr;
  s->cfg.extra = nullptr;
  for (int i = 0; i < count; ++i) {
    s->layer_cfgs[i] = *layers[i];
    s->layer_cfgs[i].allocator = nullptr;
    s->layer_cfgs[i].extra = nullptr;
  }
  s->num_layers = count;
  // A rate of zero or less means unset: the current frame rate or bit rate stays.
  if (cfg->frame_rate > 0) s->fps = static_cast<uint32_t>(cfg->frame_rate);
  if (cfg->bit_rate > 0) s->kbps = static_cast<uint32_t>(cfg->bit_rate);
  return DezEncApply(s);
}

// The temporal layer follows from how often |k| can be halved: each halving goes one layer down.
// With three layers the period is 4 and pictures 0 to 3 get layers 0, 2, 1, 2. A |k| of 0 is taken
// out first, as it would halve for ever.
int DezEncTemporalId(uint32_t n, int layers) {
  const int t_layers = std::clamp(layers, 1, kDezEncMaxTemporal);
  const uint32_t period = 1u << (t_layers - 1);
  const uint32_t k = n % period;
  if (k == 0) return 0;
  int t = t_layers - 1;
  for (uint32_t p = k; (p & 1) == 0; p >>= 1) --t;
  return t;
}

// The luma sample of the layer's image at layer position (x, y).
inline uint8_t DezEncSample(const DezImage420* image, const DezEncLayer& l, int x, int y) {
  // Takes the nearest sample up and to the left: x 100 in a layer 640 wide reads column 200 of a
  // 1280 wide image. As x is below the layer's width, the result stays below the image's.
  const int sx = static_cast<int>(static_cast<int64_t>(x) * image->width / l.width);
  const int sy = static_cast<int>(static_cast<int64_t>(y) * image->height / l.height);
  return image->y[static_cast<size_t>(sy) * image->pitch_y + sx];
}

// What the threads share about one picture. It lives on the stack of the encode call, which joins
// the threads before it returns.
struct DezEncPicture {
  DezH264EncoderState* s;
  const DezImage420* image;
  DezH264BufferCallback buffer;
  DezH264NalCallback nal;
  void* user;
  bool svc;
  int nri[kDezH264EncMaxLayers];
  size_t slice_budget[kDezH264EncMaxLayers];
};

// Threads hand over their slices in rounds: round j of a layer holds slice
// j x threads + k of every thread k, and a thread starts on its slice of a
// round once every slice of the earlier rounds was handed over, so no
// thread runs more than one slice ahead of another. Within a round they
// run freely (or in the test order).
void DezEncWaitTurn(DezH264EncoderState* s, int thread, size_t before) {
  std::unique_lock<std::mutex> hold(s->order_lock);
  s->order_turn.wait(hold, [s, thread, before] {
    // Both conditions must hold: earlier rounds are complete, and the test order, if not used up,
    // names this thread.
    return s->delivered >= before &&
           (s->order_next >= s->order.size() || s->order[s->order_next] == thread);
  });
}
void DezEncNextTurn(DezH264EncoderState* s) {
  std::lock_guard<std::mutex> hold(s->order_lock);
  ++s->order_next;
  ++s->delivered;
  // Waiting threads look for different counts and turns, so waking just one could pick a thread
  // that still has to wait.
  s->order_turn.notify_all();
}

void DezEncSlice(DezEncPicture* p, int thread, int layer, int slice) {
  DezH264EncoderState* s = p->s;
  const DezEncLayer& l = s->layers[layer];
  // Must come before the buffer callback, which may ask for this thread's layer through
  // DezH264EncoderGetNalLayer.
  s->nal_layer[thread] = layer;
  s->nal_flag[thread] = true;
  DezDataBuffer out;
  DezDataBufferInit(&out);
  size_t limit = 0;
  const bool ok = p->buffer(p->user, thread, &out, &limit);
  // Without a usable buffer the slice is skipped and the NAL callback is not called for it; the
  // encode call goes on with the other slices.
  if (!ok || out.data == nullptr || limit <= kDezEncSliceHeaderRoom) {
    DezDataBufferRelease(&out);
    return;
  }
  const size_t room = std::min(limit, DezDataBufferRoom(&out));
  std::vector<uint8_t> nal;
  nal.reserve(room);
  const bool idr = l.intra;
  // Layer 0 uses the ordinary NAL types 5 and 1, which a decoder without scalable support can
  // read. Higher layers use type 20, whose header goes on for the three bytes of the extension.
  if (layer == 0) {
    nal.push_back(static_cast<uint8_t>((p->nri[layer] << 5) | (idr ? 5 : 1)));
  } else {
    nal.push_back(static_cast<uint8_t>((p->nri[layer] << 5) | 20));
    DezEncSvcExtension(idr, l.temporal_id, l.dependency_id, 0, l.temporal_id, &nal);
  }
  const int slices = s->cfg.slices_per_layer;
  const int mb_rows = DezEncMbs(l.height), mb_cols = DezEncMbs(l.width);
  // Cuts the macroblock rows without gaps or overlap, since each slice ends where the next begins:
  // 45 rows in four slices start at 0, 11, 22 and 33. With more slices than rows some slices are
  // empty.
  const int row0 = slice * mb_rows / slices, row1 = (slice + 1) * mb_rows / slices;
  DezEncBits header;
  header.Ue(static_cast<uint32_t>(row0 * mb_cols));  // first_mb_in_slice
  // Types 7 and 5, rather than 2 and 0, also promise that the other slices of the picture have the
  // same type.
  header.Ue(idr ? 7 : 5);                            // slice_type I or P
  header.Ue(static_cast<uint32_t>(layer));           // pic_parameter_set_id
  header.Put(s->frame_num & 15, 4);
  if (idr) header.Ue(s->idr_counter);
  while (!header.Aligned()) header.PutBit(1);
  DezEncEscape(header.Bytes(), &nal);
  // Appended without escaping: the value lies between 17 and 50, so it can't be part of a start
  // code.
  nal.push_back(static_cast<uint8_t>(l.tl0_counter));
  // Samples of the slice's rows at the layer's step, within the budget.
  const int y0 = std::min(l.height, row0 * 16), y1 = std::min(l.height, row1 * 16);
  const size_t budget =
      std::min(p->slice_budget[layer], room > nal.size() ? room - nal.size() : 0);
  const size_t pixels = static_cast<size_t>(y1 - y0) * l.width;
  // Rounded up so that the samples do not exceed the budget: 1000 pixels with 300 bytes give a
  // stride of 4 and 250 samples. The budget is 0 only when the headers have filled the room; the
  // loop then adds nothing, and this branch just avoids dividing by zero.
  const size_t stride = budget == 0 ? pixels + 1 : std::max<size_t>(1, (pixels + budget - 1) / budget);
  for (size_t i = 0; i < pixels && nal.size() < room; i += stride) {
    const int x = static_cast<int>(i % l.width), y = y0 + static_cast<int>(i / l.width);
    // Black becomes 1, because zero bytes could form a start code and these bytes do not pass
    // through DezEncEscape.
    nal.push_back(std::max<uint8_t>(1, DezEncSample(p->image, l, x, y)));
  }
  std::memcpy(out.data, nal.data(), nal.size());
  out.length = nal.size();
  p->nal(p->user, thread, &out);
}

void DezEncThread(DezEncPicture* p, int thread, int threads) {
  DezH264EncoderState* s = p->s;
  const int slices = s->cfg.slices_per_layer;
  for (int layer = 0; layer < s->num_layers; ++layer) {
    for (int round = 0; round * threads < slices; ++round) {
      const int slice = round * threads + thread;
      // The last round may be short: with five slices and two threads, round 2 has slice 4 for
      // thread 0 and nothing for thread 1.
      if (slice >= slices) continue;
      // Counts all slices before this round, lower layers included. With five slices and two
      // threads, round 1 of layer 1 waits for 5 + 2 = 7, and a layer starts only after the one
      // below is finished.
      DezEncWaitTurn(s, thread, static_cast<size_t>(layer * slices + round * threads));
      DezEncSlice(p, thread, layer, slice);
      // Needed for skipped slices as well: the other threads wait for the count and would never go
      // on without it.
      DezEncNextTurn(s);
    }
  }
}

}  // namespace

const char* DezH264CodecErrorToString(int code) {
  switch (code) {
    case DEZ_H264_OK: return "No error";
    case DEZ_H264_ERR_ARGUMENT: return "Invalid argument";
    case DEZ_H264_ERR_MEMORY: return "Out of memory";
    case DEZ_H264_ERR_RESOLUTION: return "Unsupported resolution";
    case DEZ_H264_ERR_BUFFER: return "Buffer too small";
    case DEZ_H264_ERR_STATE: return "Invalid state";
    case DEZ_H264_ERR_ENCODE: return "Encoding failed";
    default: return "Unknown error";
  }
}

int DezH264EncCfgSetResolution(DezH264EncCfg* cfg, int width, int height) {
  if (cfg == nullptr) return DEZ_H264_ERR_ARGUMENT;
  if (!DezEncSideOk(width) || !DezEncSideOk(height)) return DEZ_H264_ERR_RESOLUTION;
  cfg->width = width;
  cfg->height = height;
  return DEZ_H264_OK;
}

void DezH264EncCfgSetSampleAspectRatio(DezH264EncCfg* cfg, uint16_t width, uint16_t height) {
  cfg->sar_width = width;
  cfg->sar_height = height;
}

void DezH264EncCfgGetSampleAspectRatio(const DezH264EncCfg* cfg, uint16_t* width,
                                       uint16_t* height) {
  *width = cfg->sar_width;
  *height = cfg->sar_height;
}

void DezH264EncCfgSetOption(DezH264EncCfg* cfg, int option) { cfg->option = option; }

bool DezH264EncCfgSetNumThreads(DezH264EncCfg* cfg, int threads) {
  if (cfg == nullptr || threads < 1 || threads > kDezH264EncMaxThreads) return false;
  cfg->num_threads = threads;
  return true;
}

void DezH264OperatingModeConstruct(DezH264OperatingMode* mode, int spatial, int temporal,
                                   int quality) {
  *mode = {spatial, temporal, quality};
}

int DezH264EncoderConstruct(DezH264EncoderEngine* encoder, const DezH264EncCfg* cfg,
                            DezH264EncSLyrCfg* const layers[kDezH264MaxSpatialLayers],
                            const DezAllocator* allocator) {
  if (encoder == nullptr) return DEZ_H264_ERR_ARGUMENT;
  // Cleared first, so that after a failure the engine is empty and DezH264EncoderDestruct does
  // nothing with it.
  encoder->state = nullptr;
  void* memory = DezAllocate(allocator, sizeof(DezH264EncoderState));
  if (memory == nullptr) return DEZ_H264_ERR_MEMORY;
  DezH264EncoderState* s = new (memory) DezH264EncoderState();
  s->allocator = allocator;
  // DezEncApply starts by releasing the old sets, so the buffers have to be valid empty ones
  // before the configuration is copied.
  for (DezEncLayer& l : s->layers) {
    DezDataBufferInit(&l.sps);
    DezDataBufferInit(&l.pps);
  }
  const int error = DezEncCopyConfig(s, cfg, layers);
  if (error != DEZ_H264_OK) {
    // No parameter sets are left to release here: either they were not made yet or DezEncApply has
    // dropped them. The state was built in place, so its destructor must be called by hand.
    s->~DezH264EncoderState();
    DezRelease(allocator, memory, sizeof(DezH264EncoderState));
    return error;
  }
  encoder->state = s;
  return DEZ_H264_OK;
}

void DezH264EncoderDestruct(DezH264EncoderEngine* encoder) {
  if (encoder == nullptr || encoder->state == nullptr) return;
  DezH264EncoderState* s = encoder->state;
  // Read out first, as the state that holds it is destroyed before its memory is given back.
  const DezAllocator* allocator = s->allocator;
  DezEncReleaseSets(s);
  s->~DezH264EncoderState();
  DezRelease(allocator, s, sizeof(DezH264EncoderState));
  encoder->state = nullptr;
}

bool DezH264EncoderGetEncCfg(const DezH264EncoderEngine* encoder, DezH264EncCfg* cfg) {
  if (encoder == nullptr || encoder->state == nullptr || cfg == nullptr) return false;
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  const DezH264EncCfg& from = encoder->state->cfg;
  // The caller's own header, allocator and extra are put back after the copy, which would
  // otherwise overwrite them with the state's, where the two pointers are null.
  const uint32_t header = cfg->header;
  const DezAllocator* allocator = cfg->allocator;
  DezH264CfgExtra* extra = cfg->extra;
  *cfg = from;
  cfg->header = header;
  cfg->allocator = allocator;
  cfg->extra = extra;
  return true;
}

int DezH264EncoderGetNumSLyrs(const DezH264EncoderEngine* encoder) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  return encoder->state->num_layers;
}

bool DezH264EncoderGetEncSLyrCfgs(const DezH264EncoderEngine* encoder,
                                  DezH264EncSLyrCfg* const slots[kDezH264MaxSpatialLayers]) {
  if (encoder == nullptr || encoder->state == nullptr || slots == nullptr) return false;
  const DezH264EncoderState* s = encoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  for (int i = 0; i < kDezH264MaxSpatialLayers && slots[i] != nullptr; ++i) {
    // Slots beyond the configured layers repeat the figures of the top layer.
    DezH264EncSLyrCfgCopyFigures(slots[i], &s->layer_cfgs[std::min(i, s->num_layers - 1)]);
  }
  return true;
}

int DezH264EncoderSetEncCfgs(DezH264EncoderEngine* encoder, const DezH264EncCfg* cfg,
                             DezH264EncSLyrCfg* const layers[kDezH264MaxSpatialLayers]) {
  if (encoder == nullptr || encoder->state == nullptr) return DEZ_H264_ERR_ARGUMENT;
  DezH264EncoderState* s = encoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  // Keep the old configuration when the new one is refused.
  const DezH264EncCfg old_cfg = s->cfg;
  DezH264EncSLyrCfg old_layers[kDezH264EncMaxLayers];
  std::copy(s->layer_cfgs, s->layer_cfgs + kDezH264EncMaxLayers, old_layers);
  const int old_count = s->num_layers;
  const int error = DezEncCopyConfig(s, cfg, layers);
  if (error != DEZ_H264_OK) {
    s->cfg = old_cfg;
    std::copy(old_layers, old_layers + kDezH264EncMaxLayers, s->layer_cfgs);
    s->num_layers = old_count;
    // DezEncApply may have released the old parameter sets, so they are built again from the
    // restored configuration. This too asks for an IDR, even though the new configuration was
    // refused.
    if (DezEncApply(s) != DEZ_H264_OK) return DEZ_H264_ERR_MEMORY;
  }
  return error;
}

int DezH264EncoderSetRateParam(DezH264EncoderEngine* encoder, uint32_t kbps) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  // A rate outside the limits is adjusted, not refused: 20 becomes 50 and the call still succeeds.
  encoder->state->kbps = std::clamp(kbps, kDezEncMinKbps, kDezEncMaxKbps);
  return DEZ_H264_OK;
}
uint32_t DezH264EncoderGetMinBitRate(const DezH264EncoderEngine*) { return kDezEncMinKbps; }
uint32_t DezH264EncoderGetMaxBitRate(const DezH264EncoderEngine*) { return kDezEncMaxKbps; }

int DezH264EncoderSetFrameRate(DezH264EncoderEngine* encoder, uint32_t fps) {
  if (fps == 0) return DEZ_H264_ERR_ARGUMENT;
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->fps = fps;
  // Kept in the configuration as well, so that DezH264EncoderGetEncCfg reports the new rate.
  encoder->state->cfg.frame_rate = static_cast<int>(fps);
  return DEZ_H264_OK;
}

void DezH264EncoderSetOperatingMode(DezH264EncoderEngine* encoder,
                                    const DezH264OperatingMode* mode) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->mode = *mode;
}
void DezH264EncoderGetOperatingMode(const DezH264EncoderEngine* encoder,
                                    DezH264OperatingMode* mode) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  *mode = encoder->state->mode;
}

void DezH264EncoderSetCallback(DezH264EncoderEngine* encoder, DezH264SentBitsCallback callback,
                               void* user) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->sent_bits = callback;
  encoder->state->sent_bits_user = user;
}

void DezH264EncoderRegisterGdCallback(DezH264EncoderEngine* encoder,
                                      DezH264DegradationCallback callback, void* user) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->degradation = callback;
  encoder->state->degradation_user = user;
}

int DezH264EncoderSetLayerPacketOverhead(DezH264EncoderEngine* encoder, int sq_layer, int t_layer,
                                         uint32_t bits) {
  if (sq_layer < 0 || sq_layer >= kDezH264EncMaxLayers * kDezH264MaxQualityLayers ||
      t_layer < 0 || t_layer >= kDezEncMaxTemporal) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->overhead[sq_layer][t_layer] = bits;
  return DEZ_H264_OK;
}

void DezH264EncoderSetFlag(DezH264EncoderEngine* encoder, int flag) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->flag = flag;
}

void DezH264EncoderResetRateControl(DezH264EncoderEngine* encoder) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->bit_budget = 0;
}

void DezH264EncoderSetOptionWord(DezH264EncoderEngine* encoder, uint32_t word) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->option_word = word;
}
uint32_t DezH264EncoderGetOptionWord(const DezH264EncoderEngine* encoder) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  return encoder->state->option_word;
}

int DezH264EncoderEncodeFromYuv420Image(DezH264EncoderEngine* encoder,
                                        const int frame_types[kDezH264EncMaxLayers],
                                        const DezImage420* image, DezH264BufferCallback buffer,
                                        DezH264NalCallback nal, void* user, uint32_t,
                                        int64_t) {
  if (encoder == nullptr || encoder->state == nullptr || frame_types == nullptr ||
      buffer == nullptr || nal == nullptr || !DezImage420Valid(image)) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  DezH264EncoderState* s = encoder->state;
  // The per-layer figures are still empty here and are filled in once the picture is known to be
  // coded.
  DezEncPicture picture{s, image, buffer, nal, user, false, {}, {}};
  int threads;
  DezH264SentBitsCallback sent_bits;
  void* sent_bits_user;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->dropped = false;
    if (s->fail_next != DEZ_H264_OK) {
      // Cleared as it is read, so just one encode call fails.
      const int error = s->fail_next;
      s->fail_next = DEZ_H264_OK;
      return error;
    }
    if (image->width != s->cfg.width || image->height != s->cfg.height) {
      return DEZ_H264_ERR_RESOLUTION;
    }
    sent_bits = s->sent_bits;
    sent_bits_user = s->sent_bits_user;
    // A thread beyond the number of slices would have nothing to do.
    threads = std::min(s->cfg.num_threads, s->cfg.slices_per_layer);
  }
  DezH264DegradationCallback degradation = nullptr;
  void* degradation_user = nullptr;
  DezH264Degradation record{};
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->gd_drop) {
      s->dropped = true;
      if (!s->gd_told) {
        s->gd_told = true;
        degradation = s->degradation;
        degradation_user = s->degradation_user;
        record = s->gd_record;
      }
    }
  }
  // Called with the lock released, so that the callback can use encoder methods that take it.
  if (degradation != nullptr) degradation(degradation_user, &record);
  std::lock_guard<std::mutex> hold(s->lock);
  // A dropped picture counts as success and leaves the counters and the rate control untouched;
  // DezH264EncoderIsPictureDropped tells it apart.
  if (s->dropped) return DEZ_H264_OK;
  const int64_t frame_bits = static_cast<int64_t>(s->kbps) * 1000 / std::max<uint32_t>(1, s->fps);
  // The first layer's frame type decides for all layers. With a period of 30, the count since the
  // last IDR reaches 30 at picture 30, so IDRs fall on 0, 30, 60.
  bool intra = s->need_idr || frame_types[0] == kDezH264FrameTypeIntra ||
               (s->cfg.intra_period > 0 &&
                s->pictures_since_idr >= static_cast<uint32_t>(s->cfg.intra_period));
  if (intra) {
    s->pictures_since_idr = 0;
    s->need_idr = false;
    // Raised before use, so that two IDR pictures in a row carry different ids, as the standard
    // requires.
    ++s->idr_counter;
    s->frame_num = 0;
  }
  const int t = intra ? 0 : DezEncTemporalId(s->pictures_since_idr, s->layer_cfgs[0].num_temporal_layers);
  // This picture's bytes: a frame's share, more for intra pictures and less
  // for higher temporal layers, corrected by what was over- or undersent.
  int64_t bytes = (frame_bits + s->bit_budget / 4) / 8;
  // At 512 kbps and 30 frames a second a share is 17066 bits or 2133 bytes. With an even budget an
  // intra picture gets 6399, temporal layer 0 2133, layer 1 1066 and layer 2 711.
  bytes = intra ? bytes * 3 : bytes / (1 + t);
  // With the budget at its lower limit the correction eats up the whole share, and this floor
  // keeps some bytes for the picture.
  bytes = std::max<int64_t>(bytes, 64);
  for (int i = 0; i < s->num_layers; ++i) {
    DezEncLayer& l = s->layers[i];
    l.temporal_id = t;
    l.intra = intra;
    l.tl0_pic_idx = s->tl0_pic_idx;
    l.picture_counter = s->picture_counter;
    // Layers are weighted 1, 2, 3 and so on, from the smallest up: of 2133 bytes in two layers,
    // the lower one gets 711 and the upper one 1422.
    const size_t share = static_cast<size_t>(bytes) * (i + 1) / (s->num_layers * (s->num_layers + 1) / 2);
    picture.slice_budget[i] = std::max<size_t>(8, share / s->cfg.slices_per_layer);
    const size_t pixels = static_cast<size_t>(l.width) * l.height / s->cfg.slices_per_layer;
    l.step = static_cast<int>(std::max<size_t>(1, pixels / picture.slice_budget[i]));
    if (t == 0) l.tl0_counter = std::min<uint32_t>(51, 14 + 3 * static_cast<uint32_t>(std::min(l.step, 12)));
    // Higher temporal layers are less important, as fewer pictures depend on them; none gets 0,
    // which would mark it as not used for reference.
    picture.nri[i] = t == 0 ? 3 : t == 1 ? 2 : 1;
  }
  {
    std::lock_guard<std::mutex> order(s->order_lock);
    // A test order starts over with each picture.
    s->order_next = 0;
    s->delivered = 0;
  }
  // The threads take the packetiser's lock in their callbacks, never this
  // one: release it while they run.
  s->lock.unlock();
  if (threads <= 1) {
    // A single thread runs on the caller's own, so its callbacks come from there too.
    DezEncThread(&picture, 0, 1);
  } else {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads));
    for (int k = 0; k < threads; ++k) workers.emplace_back(DezEncThread, &picture, k, threads);
    // The workers point to |picture| on this stack, and the count of sent bits is complete only
    // after the last of them.
    for (std::thread& w : workers) w.join();
  }
  // Rate control: what the packetiser really sent of this picture (what the
  // picture was planned to hold when nobody tells).
  const int64_t sent = sent_bits != nullptr ? sent_bits(sent_bits_user) : bytes * 8;
  s->lock.lock();
  s->bit_budget += frame_bits - sent;
  // At most four frames are carried over, so a long stretch off target can't starve or flood the
  // pictures after it. An intra picture of 51192 bits leaves -34126; a quarter of that comes off
  // the next share, which falls to 1066 bytes.
  s->bit_budget = std::clamp<int64_t>(s->bit_budget, -4 * frame_bits, 4 * frame_bits);
  ++s->pictures_since_idr;
  ++s->picture_counter;
  ++s->frame_num;
  if (t == 0) ++s->tl0_pic_idx;
  return DEZ_H264_OK;
}

int DezH264EncoderGetNalLayer(const DezH264EncoderEngine* encoder, int thread) {
  // Takes no lock: the slot is written by the thread it belongs to, and that thread's callbacks
  // are the place to ask.
  return encoder->state->nal_layer[std::clamp(thread, 0, kDezH264EncMaxThreads - 1)];
}
bool DezH264EncoderGetNalLayerFlag(const DezH264EncoderEngine* encoder, int thread) {
  return encoder->state->nal_flag[std::clamp(thread, 0, kDezH264EncMaxThreads - 1)];
}

namespace {
const DezEncLayer& DezEncLayerOf(const DezH264EncoderEngine* encoder, int layer) {
  // A layer out of range is pulled to the nearest slot instead of being reported.
  return encoder->state->layers[std::clamp(layer, 0, kDezH264EncMaxLayers - 1)];
}
}  // namespace

int DezH264EncoderGetLayerTemporalId(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).temporal_id;
}
int DezH264EncoderGetLayerDependencyId(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).dependency_id;
}
int DezH264EncoderGetLayerQualityId(const DezH264EncoderEngine*, int) { return 0; }
bool DezH264EncoderIsLayerIntra(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).intra;
}
uint8_t DezH264EncoderGetLayerTl0PicIdx(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).tl0_pic_idx;
}
uint16_t DezH264EncoderGetLayerPictureCounter(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).picture_counter;
}
uint32_t DezH264EncoderGetLayerTl0Counter(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).tl0_counter;
}
bool DezH264EncoderIsPictureDropped(const DezH264EncoderEngine* e) {
  std::lock_guard<std::mutex> hold(e->state->lock);
  return e->state->dropped;
}

bool DezH264EncoderGetParameterSets(const DezH264EncoderEngine* encoder, int layer,
                                    const DezDataBuffer** sps, const DezDataBuffer** pps,
                                    int* pps_count) {
  const DezH264EncoderState* s = encoder->state;
  // The results point into the state and stay its property: a new configuration or the encoder's
  // destruction releases them. Callers that need them longer must keep their own reference or
  // copy.
  if (layer < 0 || layer >= s->num_layers || s->layers[layer].sps.data == nullptr) return false;
  *sps = &s->layers[layer].sps;
  *pps = &s->layers[layer].pps;
  *pps_count = 1;
  return true;
}

int DezH264EncoderBuildPrefixNalUnit(const DezH264EncoderEngine* encoder, int layer,
                                     DezDataBuffer* out, const DezAllocator* allocator) {
  if (encoder == nullptr || out == nullptr) return DEZ_H264_ERR_ARGUMENT;
  const DezEncLayer& l = DezEncLayerOf(encoder, layer);
  const int nri = l.temporal_id == 0 ? 3 : l.temporal_id == 1 ? 2 : 1;
  // Type 14 goes in front of a base layer NAL unit and carries the scalable fields that its
  // one-byte header has no room for. The importance follows the same rule as in the encode call,
  // so that both units agree.
  std::vector<uint8_t> nal{static_cast<uint8_t>((nri << 5) | 14)};
  DezEncSvcExtension(l.intra, l.temporal_id, 0, 0, l.temporal_id, &nal);
  nal.push_back(0x20);  // store_ref_base_pic_flag 0, no extension, trailing bits
  return DezEncView(nal, out, allocator) ? DEZ_H264_OK : DEZ_H264_ERR_MEMORY;
}

int DezH264EncoderBuildSei(const DezH264EncoderEngine* encoder, int payload_type, uint8_t* out,
                           size_t room, size_t* length) {
  if (encoder == nullptr || out == nullptr || length == nullptr) return DEZ_H264_ERR_ARGUMENT;
  if (payload_type != kDezH264SeiScalabilityInfo) return DEZ_H264_ERR_ARGUMENT;
  const DezH264EncoderState* s = encoder->state;
  int spatial, temporal;
  DezEncLayer sizes[kDezH264EncMaxLayers];
  {
    // The figures are copied out so that the message is built without holding the lock.
    std::lock_guard<std::mutex> hold(s->lock);
    spatial = s->num_layers;
    temporal = std::clamp(s->layer_cfgs[0].num_temporal_layers, 1, kDezEncMaxTemporal);
    for (int i = 0; i < spatial; ++i) {
      sizes[i].width = s->layers[i].width;
      sizes[i].height = s->layers[i].height;
    }
  }
  DezEncBits bits;
  bits.PutBit(0);  // temporal_id_nesting_flag
  bits.PutBit(0);  // priority_layer_info_present_flag
  bits.PutBit(0);  // priority_id_setting_flag
  // The count is written minus one. Each spatial and temporal pair is a layer of its own, with ids
  // running through the temporal layers first: with three of them, d 1 and t 2 get id 5.
  bits.Ue(static_cast<uint32_t>(spatial * temporal - 1));
  for (int d = 0; d < spatial; ++d) {
    for (int t = 0; t < temporal; ++t) {
      bits.Ue(static_cast<uint32_t>(d * temporal + t));  // layer_id
      bits.Put(static_cast<uint32_t>(t), 6);            // priority_id
      bits.PutBit(0);                                   // discardable_flag
      bits.Put(static_cast<uint32_t>(d), 3);
      bits.Put(0, 4);
      bits.Put(static_cast<uint32_t>(t), 3);
      bits.PutBit(0);  // sub_pic_layer_flag
      bits.PutBit(0);  // sub_region_layer_flag
      bits.PutBit(0);  // iroi_division_info_present_flag
      bits.PutBit(0);  // profile_level_info_present_flag
      bits.PutBit(0);  // bitrate_info_present_flag
      bits.PutBit(0);  // frm_rate_info_present_flag
      bits.PutBit(1);  // frm_size_info_present_flag
      bits.PutBit(0);  // layer_dependency_info_present_flag
      bits.PutBit(0);  // parameter_sets_info_present_flag
      bits.PutBit(0);  // bitstream_restriction_info_present_flag
      bits.PutBit(0);  // exact_inter_layer_pred_flag
      bits.PutBit(0);  // layer_conversion_flag
      bits.PutBit(1);  // layer_output_flag
      bits.Ue(static_cast<uint32_t>(DezEncMbs(sizes[d].width) - 1));
      bits.Ue(static_cast<uint32_t>(DezEncMbs(sizes[d].height) - 1));
      // Present because the flags for dependency and parameter set details above are 0; in their
      // place the syntax expects a reference to another layer, and 0 stands for none.
      bits.Ue(0);  // layer_dependency_info_src_layer_id_delta
      bits.Ue(0);  // parameter_sets_info_src_layer_id_delta
    }
  }
  // Unlike Trailing, this adds nothing when the payload already ends on a whole byte.
  if (!bits.Aligned()) {
    bits.PutBit(1);  // bit_equal_to_one, then zeros
    while (!bits.Aligned()) bits.PutBit(0);
  }
  std::vector<uint8_t> rbsp{static_cast<uint8_t>(payload_type)};
  size_t size = bits.Bytes().size();
  // Sizes of 255 and more are written as a row of 255 bytes and a rest below 255: 300 gives 255,
  // 45, and 255 gives 255, 0.
  while (size >= 255) {
    rbsp.push_back(255);
    size -= 255;
  }
  rbsp.push_back(static_cast<uint8_t>(size));
  rbsp.insert(rbsp.end(), bits.Bytes().begin(), bits.Bytes().end());
  rbsp.push_back(0x80);  // rbsp_trailing_bits
  std::vector<uint8_t> nal{0x06};
  DezEncEscape(rbsp, &nal);
  // Checked after escaping, when the final size is known. On this error |out| and |length| are
  // left as they were.
  if (nal.size() > room) return DEZ_H264_ERR_BUFFER;
  std::memcpy(out, nal.data(), nal.size());
  *length = nal.size();
  return DEZ_H264_OK;
}

// Lower values give higher tiers: 17 gives 4, 18 to 22 give 3, 23 to 32 give 2, and from 33 on it
// is 1.
int DezH264ValueToTier(uint32_t value) {
  if (value < 18) return 4;
  if (value <= 22) return 3;
  if (value <= 32) return 2;
  return 1;
}

void DezH264EncoderFailNextEncodeForTesting(DezH264EncoderEngine* encoder, int error) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->fail_next = error;
}

void DezH264EncoderSetDegradationForTesting(DezH264EncoderEngine* encoder, bool drop,
                                            const DezH264Degradation* record) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->gd_drop = drop;
  // Lets the callback be called once more for the new setting; a null record keeps the one set
  // before.
  encoder->state->gd_told = false;
  if (record != nullptr) encoder->state->gd_record = *record;
}

void DezH264EncoderSetDeliveryOrderForTesting(DezH264EncoderEngine* encoder, const int* order,
                                              int count) {
  std::lock_guard<std::mutex> hold(encoder->state->order_lock);
  // Kept for later pictures too. Each entry must name a thread with a slice due in the current
  // round: with two threads, starting with 0, 0 would leave both waiting for ever.
  encoder->state->order.assign(order, order + count);
  encoder->state->order_next = 0;
}

void DezH264EncoderSetNalForTesting(DezH264EncoderEngine* encoder, int thread, int layer,
                                    bool complete) {
  const int k = std::clamp(thread, 0, kDezH264EncMaxThreads - 1);
  // Fills the slot as DezEncSlice would, so the getters can be tried without coding a picture.
  encoder->state->nal_layer[k] = layer;
  encoder->state->nal_flag[k] = complete;
}

}  // namespace platform
