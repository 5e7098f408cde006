/*
 * Codes 4:2:0 images one by one, without reference to earlier frames, for an encoder and a decoder
 * plug-in. The encoder averages each plane over square blocks, stores row differences, deflates
 * them with zlib and raises the block size (the step) until the result fits a byte budget, then
 * cuts it into slices with a common header. The decoder collects the slices of one frame at a
 * time, inflates them, undoes the differences and interpolates back to full size. Each plug-in
 * keeps its state under its own lock and sends or delivers after letting it go; the tables built
 * near the end expose both.
 */
#include "dez/session/dezh263codec.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezplugin.h"
#include "platform/dez/dezimage.h"
#include "platform/dez/dezrtp.h"
#include "platform/dez/deztimer.h"

namespace dez {

namespace {

constexpr uint32_t kDezH263DefaultClockRate = 90000;
constexpr uint32_t kDezH263DefaultFrameRate = 30;
constexpr uint32_t kDezH263TestCacheSize = 512;
// A longer gap is not skipped: the first 64 missing numbers are asked for and the rest are left
// out.
constexpr int16_t kDezH263MaxNackGap = 64;

std::atomic<bool> g_dez_h263_retransmission{false};

int DezH263LogCategory(bool decoder) {
  static const int encoder_handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezH263Encoder", "The kit's H263 encoder plug-in");
    return h;
  }();
  static const int decoder_handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezH263Decoder", "The kit's H263 decoder plug-in");
    return h;
  }();
  return decoder ? decoder_handle : encoder_handle;
}

// One plane of a frame: its full size and its size at a step.
struct DezH263Plane {
  int width;
  int height;
  // Rounds up so that a partial block at the edge gets its own sample: 352 pixels at step 3 give
  // 118 columns, the last one covering a single pixel.
  int Cols(int step) const { return (width + step - 1) / step; }
  int Rows(int step) const { return (height + step - 1) / step; }
};

// The two chroma planes have half the size in each direction, rounded up, so a 5 x 3 image has
// chroma planes of 3 x 2.
void DezH263Planes(int width, int height, DezH263Plane planes[3]) {
  planes[0] = {width, height};
  planes[1] = planes[2] = {(width + 1) / 2, (height + 1) / 2};
}

// Bytes of the three decimated planes together, one per sample: 352 x 288 takes 152064 at step 1
// and 38016 at step 2. Encoder and decoder both derive their buffer sizes from it, so the header
// need not carry the inflated length.
size_t DezH263RawLength(int width, int height, int step) {
  DezH263Plane planes[3];
  DezH263Planes(width, height, planes);
  size_t n = 0;
  for (const DezH263Plane& p : planes) n += static_cast<size_t>(p.Cols(step)) * p.Rows(step);
  return n;
}

// The common part of either plug-in, built and taken apart.
DezEncoderPlugIn* DezH263Common(DezEncoderPlugIn* plugin, const DezMediaCodec* codec,
                                DezPlugInOwner* owner) {
  return DezEncoderPlugInConstruct(plugin, codec, DezH263EncoderPlugInGetOps(), owner);
}
DezDecoderPlugIn* DezH263Common(DezDecoderPlugIn* plugin, const DezMediaCodec* codec,
                                DezPlugInOwner* owner) {
  return DezDecoderPlugInConstruct(plugin, codec, DezH263DecoderPlugInGetFactory(), owner);
}
void DezH263CommonDestruct(DezEncoderPlugIn* plugin) { DezEncoderPlugInDestruct(plugin); }
void DezH263CommonDestruct(DezDecoderPlugIn* plugin) { DezDecoderPlugInDestruct(plugin); }

// A plug-in record of type P from |allocator|, or null.
template <typename P>
void* DezH263New(const void* codec, void* owner, const platform::DezAllocator* allocator) {
  if (codec == nullptr) return nullptr;
  void* memory = platform::DezAllocate(allocator, sizeof(P));
  if (memory == nullptr) return nullptr;
  // Placement new runs the constructors of the mutex and the vectors inside the record; plain
  // allocated memory would leave them unusable. It also means that the destructor has to be called
  // by hand, here on failure and in DezH263Delete otherwise.
  P* plugin = new (memory) P();
  plugin->allocator = allocator;
  if (DezH263Common(&plugin->common, static_cast<const DezMediaCodec*>(codec),
                    static_cast<DezPlugInOwner*>(owner)) == nullptr) {
    plugin->~P();
    platform::DezRelease(allocator, memory, sizeof(P));
    return nullptr;
  }
  return plugin;
}

template <typename P>
void DezH263Delete(P* plugin) {
  // Copied out first, because the field lies in the record that is destroyed before its memory is
  // given back.
  const platform::DezAllocator* allocator = plugin->allocator;
  DezH263CommonDestruct(&plugin->common);
  plugin->~P();
  platform::DezRelease(allocator, plugin, sizeof(P));
}

// ----- encoder -----

struct DezH263Encoder {
  // Has to stay the first member: DezH263EncoderOf casts a pointer to this part straight to the
  // whole record.
  DezEncoderPlugIn common;
  const platform::DezAllocator* allocator = nullptr;
  std::mutex lock;
  uint32_t frame_rate = kDezH263DefaultFrameRate;
  uint32_t bit_rate = kDezH263MinBitRate;
  // Used only for the maximum bit rate figure; the frames being coded bring their own size.
  int width = 352;
  int height = 288;
  int step = 1;  // of the last frame
  // What earlier frames left of their budgets (bytes, at most two
  // budgets): a frame may spend it, so that the steps' coarse sizes even
  // out to the bit rate instead of staying below it.
  size_t credit = 0;
  uint32_t frame_id = 0;
  // Set for the first frame and after an enable change; passed on with the first packet of the
  // next frame and then cleared.
  bool restart = true;
  bool has_last = false;
  int64_t last_elapsed = 0;
  // Work buffers kept between frames so that their capacity is reused. They belong to the lock's
  // holder.
  std::vector<uint8_t> planes;
  std::vector<uint8_t> deflated;
};

DezH263Encoder* DezH263EncoderOf(DezEncoderPlugIn* plugin) {
  return reinterpret_cast<DezH263Encoder*>(plugin);
}

// The block means of one plane, each row as differences.
void DezH263Decimate(const uint8_t* pixels, int pitch, const DezH263Plane& plane, int step,
                     uint8_t* out) {
  const int cols = plane.Cols(step), rows = plane.Rows(step);
  for (int by = 0; by < rows; ++by) {
    const int y0 = by * step, y1 = std::min(plane.height, y0 + step);
    // Prediction starts over at zero in each row, so the first sample of a row is stored as it is
    // and the decoder can undo rows independently.
    uint8_t left = 0;
    for (int bx = 0; bx < cols; ++bx) {
      const int x0 = bx * step, x1 = std::min(plane.width, x0 + step);
      uint32_t sum = 0;
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
        for (int x = x0; x < x1; ++x) sum += row[x];
      }
      // Blocks cut off by the right or bottom edge hold fewer pixels, so the mean divides by the
      // real number and not by step x step.
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      // Adding half the divisor rounds to nearest: a sum of 10 over 4 pixels gives 3. The
      // difference stored below wraps modulo 256, and the decoder's addition wraps back: 10 after
      // 250 is stored as 16, and 250 + 16 is 10 again.
      const uint8_t mean = static_cast<uint8_t>((sum + n / 2) / n);
      *out++ = static_cast<uint8_t>(mean - left);
      left = mean;
    }
  }
}

// Deflates the image at |step| into e->deflated; false without memory.
bool DezH263EncodeAt(DezH263Encoder* e, const platform::DezImage420* image, int step) {
  DezH263Plane planes[3];
  DezH263Planes(image->width, image->height, planes);
  e->planes.resize(DezH263RawLength(image->width, image->height, step));
  const uint8_t* pixels[3] = {image->y, image->u, image->v};
  const int pitches[3] = {image->pitch_y, image->pitch_u, image->pitch_v};
  uint8_t* out = e->planes.data();
  for (int i = 0; i < 3; ++i) {
    DezH263Decimate(pixels[i], pitches[i], planes[i], step, out);
    out += static_cast<size_t>(planes[i].Cols(step)) * planes[i].Rows(step);
  }
  // The worst-case size, so that compress2 has enough room even for data that does not shrink. The
  // call replaces the length with the real one, and the buffer is then cut to it, which matters
  // because the callers read its size as the coded length.
  uLongf length = compressBound(static_cast<uLong>(e->planes.size()));
  e->deflated.resize(length);
  if (compress2(e->deflated.data(), &length, e->planes.data(), static_cast<uLong>(e->planes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return false;
  }
  e->deflated.resize(length);
  return true;
}

void* DezH263EncoderConstruct(const void*, const void* codec, void* owner, void*,
                              const platform::DezAllocator* allocator) {
  return DezH263New<DezH263Encoder>(codec, owner, allocator);
}

void DezH263EncoderDestroy(DezEncoderPlugIn* plugin) { DezH263Delete(DezH263EncoderOf(plugin)); }

// Picks the step and builds the frame's packets under the lock, then sends them after it is
// released. False means that nothing of this frame was sent.
bool DezH263EncoderSendFrame(DezEncoderPlugIn* plugin, const DezVideoFrame* frame) {
  DezH263Encoder* e = DezH263EncoderOf(plugin);
  const int category = DezH263LogCategory(false);
  if (frame == nullptr || frame->format != kDezFormat420 ||
      !platform::DezImage420Valid(frame->image)) {
    platform::DezLog(category, platform::DEZ_LOG_WARNING,
                     "Refusing a frame that is not a 4:2:0 image");
    return false;
  }
  const platform::DezImage420* image = frame->image;
  // DezH263ParseHeader refuses sides above the same limit, so a larger frame could not be decoded
  // at the other end.
  if (image->width > kDezH263MaxSide || image->height > kDezH263MaxSide) {
    platform::DezLog(category, platform::DEZ_LOG_WARNING, "Refusing a %d x %d frame: sides above %d",
                     image->width, image->height, kDezH263MaxSide);
    return false;
  }

  std::vector<platform::DezDataBuffer> views;
  std::vector<DezEncodedFrameInfo> infos;
  bool restart;
  {
    std::lock_guard<std::mutex> hold(e->lock);
    const uint32_t frame_rate = e->frame_rate != 0 ? e->frame_rate : kDezH263DefaultFrameRate;
    // Bytes for one frame: 240000 bits per second at 30 frames per second give 1000. The lower
    // bound of 1 keeps the budget from reaching zero at very high frame rates.
    const size_t budget = std::max<size_t>(1, e->bit_rate / 8 / frame_rate);
    // Limited again for each frame, since the rate may have fallen since the credit was saved.
    // With a budget of 1000 at most 2000 may be carried over, so one frame can use up to 3000.
    e->credit = std::min(e->credit, 2 * budget);
    const size_t room = budget + e->credit;
    // The search begins one step finer than the last frame's, so the picture sharpens by at most
    // one step per frame while it may coarsen by as many as needed. This also saves trying the
    // finest steps each time.
    int step = std::max(1, e->step - 1);
    for (;; ++step) {
      if (!DezH263EncodeAt(e, image, step)) {
        platform::DezLog(category, platform::DEZ_LOG_ERROR, "Unable to deflate a frame");
        return false;
      }
      // At the coarsest step the frame is taken even if it exceeds the room; frames are not
      // dropped for their size.
      if (e->deflated.size() <= room || step == kDezH263MaxStep) break;
    }
    e->step = step;
    // With a budget of 1000 and no credit, a frame of 700 leaves 300 and the next one may take
    // 1300. An overrun leaves zero, not a debt.
    e->credit = room > e->deflated.size() ? room - e->deflated.size() : 0;

    const uint32_t clock = plugin->codec.clock_rate != 0 ? plugin->codec.clock_rate
                                                         : kDezH263DefaultClockRate;
    // Stays zero for the first frame, after an enable change and when the time does not advance.
    uint32_t increment = 0;
    if (e->has_last && frame->elapsed_time > e->last_elapsed) {
      const int64_t gap = frame->elapsed_time - e->last_elapsed;  // ns
      // Whole seconds and the rest are scaled separately so that the product with the clock rate
      // does not overflow on long gaps. A gap of 33333333 ns at 90000 Hz gives 2999 ticks, the
      // fraction being cut off.
      increment = static_cast<uint32_t>(gap / 1000000000 * clock +
                                        gap % 1000000000 * clock / 1000000000);
    }
    e->has_last = true;
    e->last_elapsed = frame->elapsed_time;

    const size_t length = e->deflated.size();
    const size_t count = (length + kDezH263SliceLength - 1) / kDezH263SliceLength;
    const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
    for (size_t i = 0; i < count; ++i) {
      const size_t offset = i * kDezH263SliceLength;
      const size_t slice = std::min(kDezH263SliceLength, length - offset);
      platform::DezDataBuffer view;
      if (platform::DezDataBufferConstruct(&view, kDezH263HeaderLength + slice, e->allocator) ==
          nullptr) {
        // No packet has gone out yet, so releasing the earlier views is enough; the frame id and
        // the restart flag keep their values for the next frame.
        for (platform::DezDataBuffer& v : views) platform::DezDataBufferRelease(&v);
        platform::DezLog(category, platform::DEZ_LOG_ERROR, "No memory for a frame's packets");
        return false;
      }
      uint8_t* p = view.data;
      // The layout has to match DezH263ParseHeader byte for byte. Each packet repeats the full
      // description of the frame, so the decoder can set up its buffers from whichever slice
      // arrives first.
      platform::DezRtpPut32(p, e->frame_id);
      platform::DezRtpPut16(p + 4, static_cast<uint32_t>(i));
      platform::DezRtpPut16(p + 6, static_cast<uint32_t>(count));
      platform::DezRtpPut16(p + 8, static_cast<uint32_t>(image->width));
      platform::DezRtpPut16(p + 10, static_cast<uint32_t>(image->height));
      p[12] = static_cast<uint8_t>(step);
      platform::DezRtpPut32(p + 13, static_cast<uint32_t>(length));
      std::copy_n(e->deflated.data() + offset, slice, p + kDezH263HeaderLength);
      views.push_back(view);
      DezEncodedFrameInfo info{};
      // The slices of one frame share a timestamp, so only the first one moves it forward; the
      // marker goes on the last.
      info.timestamp_increment = i == 0 ? increment : 0;
      info.marker = i + 1 == count;
      info.send_time = now;
      info.intra = 1;
      info.intra_start = i == 0;
      info.cacheable = g_dez_h263_retransmission ? 1 : 0;
      infos.push_back(info);
    }
    // May wrap around: the decoder compares ids by their signed difference.
    ++e->frame_id;
    restart = e->restart;
    e->restart = false;
  }
  // Sending happens without the lock, so the setters are not held up by it. The release drops this
  // function's own reference to each view.
  for (size_t i = 0; i < views.size(); ++i) {
    DezEncoderPlugInSendEncodedFrame(plugin, &views[i], &infos[i], restart && i == 0);
    platform::DezDataBufferRelease(&views[i]);
  }
  return true;
}

void DezH263EncoderSetDimensions(DezEncoderPlugIn* plugin, int width, int height) {
  DezH263Encoder* e = DezH263EncoderOf(plugin);
  std::lock_guard<std::mutex> hold(e->lock);
  e->width = width;
  e->height = height;
}

void DezH263EncoderSetFrameRate(DezEncoderPlugIn* plugin, uint32_t frame_rate) {
  DezH263Encoder* e = DezH263EncoderOf(plugin);
  std::lock_guard<std::mutex> hold(e->lock);
  // Zero is stored as given and replaced by the default wherever the rate is used, which keeps the
  // divisions from failing.
  e->frame_rate = frame_rate;
}

// Zero means that no limit has been set.
std::atomic<uint32_t> g_dez_h263_max_bit_rate{0};

// The upper limit of the encoders' bit rate (the test switch's, when set).
uint32_t DezH263UpperBitRate() {
  const uint32_t max = g_dez_h263_max_bit_rate.load();
  // Keeping the override within the fixed range also guarantees that the upper limit is never
  // below the minimum, as the clamps that use it require.
  return max != 0 ? std::clamp(max, kDezH263MinBitRate, kDezH263MaxBitRate) : kDezH263MaxBitRate;
}

void DezH263EncoderSetBitRate(DezEncoderPlugIn* plugin, uint32_t bit_rate) {
  DezH263Encoder* e = DezH263EncoderOf(plugin);
  std::lock_guard<std::mutex> hold(e->lock);
  e->bit_rate = std::clamp(bit_rate, kDezH263MinBitRate, DezH263UpperBitRate());
}

uint32_t DezH263EncoderMinBitRate(DezEncoderPlugIn*) { return kDezH263MinBitRate; }

// What frames at step 1 could use: more does not help.
uint32_t DezH263EncoderMaxBitRate(DezEncoderPlugIn* plugin) {
  DezH263Encoder* e = DezH263EncoderOf(plugin);
  std::lock_guard<std::mutex> hold(e->lock);
  // Computed in 64 bits and clamped before narrowing. At 352 x 288 and 30 frames per second the
  // figure before the clamp is 152064 x 8 x 30 = 36495360.
  const uint64_t frame_rate = e->frame_rate != 0 ? e->frame_rate : kDezH263DefaultFrameRate;
  const uint64_t bits = static_cast<uint64_t>(DezH263RawLength(std::max(1, e->width),
                                                               std::max(1, e->height), 1)) *
                        8 * frame_rate;
  return static_cast<uint32_t>(
      std::clamp<uint64_t>(bits, kDezH263MinBitRate, DezH263UpperBitRate()));
}

void DezH263EncoderLimits(DezEncoderPlugIn*, uint32_t* lower, uint32_t* upper) {
  if (lower != nullptr) *lower = kDezH263MinBitRate;
  if (upper != nullptr) *upper = DezH263UpperBitRate();
}

uint32_t DezH263EncoderZero(DezEncoderPlugIn*) { return 0; }  // tier
uint32_t DezH263EncoderCacheSize(DezEncoderPlugIn*) {
  return g_dez_h263_retransmission ? kDezH263TestCacheSize : 0;
}
bool DezH263EncoderRetransmit(DezEncoderPlugIn*, uint16_t) { return g_dez_h263_retransmission; }
// Every frame is an intra frame; pauses hold frames back in the sender.
void DezH263EncoderNothing(DezEncoderPlugIn*) {}
// Reports do not steer the rate here; it changes only through the bit rate setter.
void DezH263EncoderReceiverReport(DezEncoderPlugIn*, uint32_t, const void*) {}

// Forgetting the last time keeps the pause out of the next timestamp increment, and the restart
// flag marks the first packet that follows.
void DezH263EncoderEnableChanged(DezEncoderPlugIn* plugin) {
  DezH263Encoder* e = DezH263EncoderOf(plugin);
  std::lock_guard<std::mutex> hold(e->lock);
  e->has_last = false;
  e->restart = true;
}

bool DezH263EncoderWantsRtx(const DezMediaCodec*) { return g_dez_h263_retransmission; }

// Callers name the entry's function type explicitly, so a function with another signature fails to
// compile before the cast hides its type.
template <typename F>
platform::DezPlugInEntry DezH263Entry(F f) {
  return reinterpret_cast<platform::DezPlugInEntry>(f);
}

platform::DezEncoderPlugInOps DezH263MakeEncoderOps() {
  platform::DezEncoderPlugInOps ops{};
  ops.construct = DezH263EncoderConstruct;
  // Entry numbers start at 1 and the array at 0. Entries that are not set stay null from the value
  // initialization above.
  auto set = [&ops](int entry, platform::DezPlugInEntry f) { ops.entries[entry - 1] = f; };
  set(DEZ_ENCODER_DESTROY, DezH263Entry<DezEncoderDestroyFn>(DezH263EncoderDestroy));
  set(DEZ_ENCODER_SEND_FRAME, DezH263Entry<DezEncoderSendFrameFn>(DezH263EncoderSendFrame));
  set(DEZ_ENCODER_SET_DIMENSIONS,
      DezH263Entry<DezEncoderSetDimensionsFn>(DezH263EncoderSetDimensions));
  set(DEZ_ENCODER_SET_FRAME_RATE, DezH263Entry<DezEncoderSetRateFn>(DezH263EncoderSetFrameRate));
  set(DEZ_ENCODER_SET_BIT_RATE, DezH263Entry<DezEncoderSetRateFn>(DezH263EncoderSetBitRate));
  set(DEZ_ENCODER_MIN_BIT_RATE, DezH263Entry<DezEncoderFigureFn>(DezH263EncoderMinBitRate));
  set(DEZ_ENCODER_MAX_BIT_RATE, DezH263Entry<DezEncoderFigureFn>(DezH263EncoderMaxBitRate));
  set(DEZ_ENCODER_BIT_RATE_LIMITS, DezH263Entry<DezEncoderLimitsFn>(DezH263EncoderLimits));
  set(DEZ_ENCODER_CACHE_SIZE, DezH263Entry<DezEncoderFigureFn>(DezH263EncoderCacheSize));
  set(DEZ_ENCODER_RETRANSMIT, DezH263Entry<DezEncoderRetransmitFn>(DezH263EncoderRetransmit));
  set(DEZ_ENCODER_INTRA_REQUEST, DezH263Entry<DezEncoderNoticeFn>(DezH263EncoderNothing));
  set(DEZ_ENCODER_RECEIVER_REPORT,
      DezH263Entry<DezEncoderReceiverReportFn>(DezH263EncoderReceiverReport));
  set(DEZ_ENCODER_ENABLE_CHANGED, DezH263Entry<DezEncoderNoticeFn>(DezH263EncoderEnableChanged));
  // No entry 17: the encoder has no thread of its own.
  set(DEZ_ENCODER_PAUSE, DezH263Entry<DezEncoderNoticeFn>(DezH263EncoderNothing));
  set(DEZ_ENCODER_RESUME, DezH263Entry<DezEncoderNoticeFn>(DezH263EncoderNothing));
  set(DEZ_ENCODER_WANTS_RTX, DezH263Entry<DezEncoderWantsRtxFn>(DezH263EncoderWantsRtx));
  set(DEZ_ENCODER_TIER, DezH263Entry<DezEncoderFigureFn>(DezH263EncoderZero));
  return ops;
}

// ----- decoder -----

struct DezH263Decoder {
  // Has to stay the first member, as in the encoder, because DezH263DecoderOf casts from it.
  DezDecoderPlugIn common;
  const platform::DezAllocator* allocator = nullptr;
  std::mutex lock;
  bool in_frame = false;
  // The header of the first slice that arrived; later slices of the frame have to agree with it.
  DezH263PacketHeader frame{};
  uint32_t timestamp = 0;
  std::vector<uint8_t> data;
  // One flag per slice, so that a repeated packet is not counted twice in the received total.
  std::vector<uint8_t> have;
  uint32_t received = 0;
  bool has_last = false;
  // The newest frame that was started, whether or not it was completed, so late packets cannot
  // open an old frame again.
  uint32_t last_id = 0;
  // Stays set until a frame can be read again, which then clears the request.
  bool fir_requested = false;
  std::vector<uint8_t> planes;
  bool has_sequence = false;  // the highest sequence number seen (test switch)
  uint16_t sequence = 0;
};

DezH263Decoder* DezH263DecoderOf(DezDecoderPlugIn* plugin) {
  return reinterpret_cast<DezH263Decoder*>(plugin);
}

// Source sample positions and weights (0 to 256 toward |x1|) of one axis.
struct DezH263Tap {
  int x0;
  int x1;
  int weight;
};

// Maps each output pixel to two neighbouring samples in fixed point. At step 2, pixel 1 lies at 3
// x 128 / 2 - 128 = 64, a quarter of the way from sample 0 to sample 1, and pixel 3 at 320, sample
// 1 with weight 64. At step 1 the weights are all zero, so the samples come through unchanged.
void DezH263Taps(int length, int samples, int step, std::vector<DezH263Tap>* taps) {
  taps->resize(static_cast<size_t>(length));
  for (int x = 0; x < length; ++x) {
    // Sample i stands for the middle of its block: (i + 0.5) x step - 0.5.
    const int at = std::max(0, (2 * x + 1) * 128 / step - 128);  // 1/256 of a sample
    // Pixels before the middle of the first block or past the middle of the last have a neighbour
    // on one side only; the clamps make them repeat the edge sample and keep the indexes inside
    // the plane.
    const int x0 = std::min(at >> 8, samples - 1);
    const int x1 = std::min(x0 + 1, samples - 1);
    (*taps)[static_cast<size_t>(x)] = {x0, x1, x0 == x1 ? 0 : at & 255};
  }
}

void DezH263Upscale(const uint8_t* in, const DezH263Plane& plane, int step, uint8_t* out,
                    int pitch) {
  const int cols = plane.Cols(step), rows = plane.Rows(step);
  // The horizontal and vertical positions are worked out once per plane instead of once per pixel.
  std::vector<DezH263Tap> across, down;
  DezH263Taps(plane.width, cols, step, &across);
  DezH263Taps(plane.height, rows, step, &down);
  for (int y = 0; y < plane.height; ++y) {
    const DezH263Tap& v = down[static_cast<size_t>(y)];
    const uint8_t* r0 = in + static_cast<size_t>(v.x0) * cols;
    const uint8_t* r1 = in + static_cast<size_t>(v.x1) * cols;
    uint8_t* row = out + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < plane.width; ++x) {
      const DezH263Tap& h = across[static_cast<size_t>(x)];
      const int top = r0[h.x0] * (256 - h.weight) + r0[h.x1] * h.weight;
      const int bottom = r1[h.x0] * (256 - h.weight) + r1[h.x1] * h.weight;
      // The weights of both directions multiply to a total of 65536, so adding 32768 rounds to
      // nearest and the result cannot exceed 255.
      row[x] = static_cast<uint8_t>((top * (256 - v.weight) + bottom * v.weight + 32768) >> 16);
    }
  }
}

// The finished frame as an image, or null when it cannot be read.
platform::DezImage420* DezH263DecodeFrame(DezH263Decoder* d) {
  // Expects a header that passed DezH263ParseHeader, whose size and step checks bound the buffers
  // here. The caller holds the decoder's lock, since the work buffers are shared.
  const DezH263PacketHeader& f = d->frame;
  const size_t raw = DezH263RawLength(f.width, f.height, f.step);
  d->planes.resize(raw);
  uLongf length = static_cast<uLongf>(raw);
  // The length goes in as the room available and comes back as the bytes written. Data that would
  // inflate beyond it makes the call fail, and a shorter result is refused too, so the planes
  // below are completely filled.
  if (uncompress(d->planes.data(), &length, d->data.data(), static_cast<uLong>(d->data.size())) !=
          Z_OK ||
      length != raw) {
    return nullptr;
  }
  platform::DezImage420* image = platform::DezImage420Construct(f.width, f.height);
  if (!platform::DezImage420Valid(image)) {
    platform::DezImage420Destruct(image);
    return nullptr;
  }
  DezH263Plane planes[3];
  DezH263Planes(f.width, f.height, planes);
  uint8_t* pixels[3] = {image->y, image->u, image->v};
  const int pitches[3] = {image->pitch_y, image->pitch_u, image->pitch_v};
  uint8_t* in = d->planes.data();
  for (int i = 0; i < 3; ++i) {
    const int cols = planes[i].Cols(f.step), rows = planes[i].Rows(f.step);
    // Turns the differences back into samples in place, each adding the one already restored to
    // its left. Column 0 was stored as it is, so the sum starts at column 1.
    for (int r = 0; r < rows; ++r) {
      uint8_t* row = in + static_cast<size_t>(r) * cols;
      for (int c = 1; c < cols; ++c) row[c] = static_cast<uint8_t>(row[c] + row[c - 1]);
    }
    DezH263Upscale(in, planes[i], f.step, pixels[i], pitches[i]);
    in += static_cast<size_t>(cols) * rows;
  }
  return image;
}

void* DezH263DecoderConstruct(const void*, const void* codec, void* owner, void*,
                              const platform::DezAllocator* allocator) {
  return DezH263New<DezH263Decoder>(codec, owner, allocator);
}

void DezH263DecoderDestroy(DezDecoderPlugIn* plugin) { DezH263Delete(DezH263DecoderOf(plugin)); }

// What one packet leads to, acted on outside the decoder's lock.
struct DezH263Outcome {
  bool send_fir = false;
  bool clear_fir = false;
  // Passed to DezH263DecoderDecode, which destructs it after delivery.
  platform::DezImage420* image = nullptr;
  uint32_t timestamp = 0;
};

// Files one packet into the frame being collected and reports in the outcome what the caller has
// to do. The header is checked before the lock is taken, so a malformed packet does not disturb
// the frame in progress.
void DezH263Take(DezH263Decoder* d, const platform::DezDataBuffer* view, uint16_t seq,
                 uint32_t timestamp, uint32_t source, DezH263Outcome* out) {
  const int category = DezH263LogCategory(true);
  DezH263PacketHeader h;
  const char* why = view == nullptr || view->data == nullptr
                        ? "no payload"
                        : DezH263ParseHeader(view->data, view->length, &h);
  if (why != nullptr) {
    platform::DezLog(category, platform::DEZ_LOG_WARNING,
                     "Dropping packet seq %u from source %u: %s", seq, source, why);
    return;
  }
  std::lock_guard<std::mutex> hold(d->lock);
  if (d->in_frame && h.frame_id != d->frame.frame_id) {
    // The signed difference keeps the order right across the wrap: id 0 after 4294967295 counts as
    // one ahead.
    if (static_cast<int32_t>(h.frame_id - d->frame.frame_id) < 0) return;  // late
    platform::DezLog(category, platform::DEZ_LOG_WARNING,
                     "Frame %u from source %u is incomplete (%u of %u packets); asking for an "
                     "intra frame",
                     d->frame.frame_id, source, d->received, d->frame.count);
    // The partial frame is given up as soon as a newer one begins. The new frame is still
    // collected below, since it does not depend on the lost one.
    d->in_frame = false;
    d->fir_requested = true;
    out->send_fir = true;
  }
  if (!d->in_frame) {
    // Also catches repeated packets of a frame that is already finished, whose id equals the last
    // one.
    if (d->has_last && static_cast<int32_t>(h.frame_id - d->last_id) <= 0) return;  // late
    d->in_frame = true;
    d->frame = h;
    d->timestamp = timestamp;
    // The length comes from the packet but was checked against the largest deflated size for these
    // dimensions, which bounds the allocation.
    d->data.assign(h.data_length, 0);
    d->have.assign(h.count, 0);
    d->received = 0;
    d->has_last = true;
    d->last_id = h.frame_id;
  } else if (h.count != d->frame.count || h.width != d->frame.width ||
             h.height != d->frame.height || h.step != d->frame.step ||
             h.data_length != d->frame.data_length) {
    // The data and flag buffers were sized from the first header; a slice with another count or
    // length could index past them.
    platform::DezLog(category, platform::DEZ_LOG_WARNING,
                     "Dropping packet seq %u from source %u: its header does not match frame %u",
                     seq, source, h.frame_id);
    return;
  }
  if (d->have[h.index]) return;  // a repeat
  d->have[h.index] = 1;
  ++d->received;
  // The parser has checked that the slice has the exact length for its index, so the copy ends
  // within the buffer. Slices may therefore arrive in any order.
  std::copy(view->data + kDezH263HeaderLength, view->data + view->length,
            d->data.begin() + static_cast<ptrdiff_t>(h.index * kDezH263SliceLength));
  if (d->received < d->frame.count) return;
  // The frame is over even if it turns out to be unreadable, so its repeats are then treated as
  // late.
  d->in_frame = false;
  out->image = DezH263DecodeFrame(d);
  out->timestamp = d->timestamp;
  if (out->image == nullptr) {
    platform::DezLog(category, platform::DEZ_LOG_WARNING,
                     "Frame %u from source %u cannot be read; asking for an intra frame",
                     h.frame_id, source);
    d->fir_requested = true;
    out->send_fir = true;
  } else if (d->fir_requested) {
    d->fir_requested = false;
    out->clear_fir = true;
  }
}

// Takes over the packet and the payload and destructs both, whatever becomes of the frame. The
// bytes are copied in DezH263Take before that, as the view lies in the payload.
void DezH263DecoderDecode(DezDecoderPlugIn* plugin, platform::DezRtpPacket* packet,
                          DezMediaPayload* payload) {
  DezH263Decoder* d = DezH263DecoderOf(plugin);
  DezPlugInOwner* owner = plugin->owner;
  const uint32_t source =
      owner != nullptr && owner->ops->source_id != nullptr ? owner->ops->source_id(owner) : 0;
  const DezMediaPayloadItem* item = DezUint32MapFind(payload, kDezTagPacket);
  DezH263Outcome out;
  // With the test switch on, gaps in the sequence numbers are asked for.
  std::vector<uint16_t> missing;
  if (g_dez_h263_retransmission && packet != nullptr) {
    std::lock_guard<std::mutex> hold(d->lock);
    // The signed 16-bit difference handles the wrap: after 65534, number 2 is 4 ahead, and 65535,
    // 0 and 1 are asked for. Older and repeated numbers change nothing, and the first packet only
    // sets the starting point.
    const int16_t ahead = static_cast<int16_t>(packet->sequence - d->sequence);
    if (!d->has_sequence || ahead > 0) {
      for (int16_t k = 1; d->has_sequence && k < ahead && k <= kDezH263MaxNackGap; ++k) {
        missing.push_back(static_cast<uint16_t>(d->sequence + k));
      }
      d->has_sequence = true;
      d->sequence = packet->sequence;
    }
  }
  // Sent from a local list after the lock is released, like the other calls that go through the
  // plug-in's common part.
  for (uint16_t seq : missing) DezDecoderPlugInSendNack(plugin, seq);
  DezH263Take(d, item != nullptr ? &item->view : nullptr, packet != nullptr ? packet->sequence : 0,
              packet != nullptr ? packet->timestamp : 0, source, &out);
  if (packet != nullptr) platform::DezRtpPacketDestruct(packet);
  if (payload != nullptr) DezMediaPayloadDestruct(payload);

  if (out.send_fir) DezDecoderPlugInSendFir(plugin);
  // An intra frame request may go out without an image, but clearing one needs an image that was
  // read.
  if (out.image == nullptr) return;
  if (out.clear_fir) DezDecoderPlugInClearFir(plugin);
  const int64_t elapsed = DezDecoderPlugInGetElapsedTime(plugin, out.timestamp);
  const int64_t presentation = DezDecoderPlugInGetPresentationTime(plugin, out.timestamp);
  DezVideoFrame frame;
  if (DezVideoFrameConstructYuv420(&frame, out.image, 1, 1, elapsed, presentation,
                                   d->allocator) != nullptr) {
    DezDecoderPlugInDeliverFrame(plugin, &frame);
    DezVideoFrameDestruct(&frame);
  }
  // Reached whether or not the frame could be built around the image.
  platform::DezImage420Destruct(out.image);
}

uint32_t DezH263DecoderKind(DezDecoderPlugIn*) { return 1; }
// The same size as the encoder's cache when the switch is on.
uint32_t DezH263DecoderNackWindow(DezDecoderPlugIn*) { return kDezH263TestCacheSize; }
void DezH263DecoderNothing(DezDecoderPlugIn*) {}

// Builds one of two tables that differ only in the NACK window entry; the entry stays null in the
// ordinary one.
platform::DezDecoderPlugInFactory DezH263MakeDecoderFactory(bool nack_window) {
  platform::DezDecoderPlugInFactory ops{};
  ops.construct = DezH263DecoderConstruct;
  ops.entries[DEZ_DECODER_DESTROY - 1] =
      DezH263Entry<DezDecoderDestroyFn>(DezH263DecoderDestroy);
  ops.entries[DEZ_DECODER_DECODE - 1] = DezH263Entry<DezDecoderDecodeFn>(DezH263DecoderDecode);
  ops.entries[DEZ_DECODER_KIND - 1] = DezH263Entry<DezDecoderFigureFn>(DezH263DecoderKind);
  ops.entries[5 - 1] = DezH263Entry<DezDecoderDestroyFn>(DezH263DecoderNothing);
  // No NACK window (entry 6), except in the table of the test switch.
  if (nack_window) {
    ops.entries[DEZ_DECODER_NACK_WINDOW - 1] =
        DezH263Entry<DezDecoderFigureFn>(DezH263DecoderNackWindow);
  }
  return ops;
}

}  // namespace

// Most uses read the switch as they run, but the decoder's table is chosen when the factory is
// asked for, so set it before creating decoders.
void DezH263SetRetransmissionForTesting(bool on) { g_dez_h263_retransmission = on; }

// Takes effect the next time a limit or bit rate is worked out; a rate already stored in an
// encoder stays as it is. Zero removes the limit.
void DezH263SetMaxBitRateForTesting(uint32_t max) { g_dez_h263_max_bit_rate = max; }

// Returns null for a valid packet and otherwise the reason for the log; the caller's header is
// written only on success. The order of the checks matters, as each relies on the ones before it.
const char* DezH263ParseHeader(const uint8_t* data, size_t length, DezH263PacketHeader* header) {
  if (data == nullptr || length < kDezH263HeaderLength) return "shorter than its header";
  DezH263PacketHeader h;
  h.frame_id = platform::DezRtpGet32(data);
  h.index = static_cast<uint16_t>(platform::DezRtpGet16(data + 4));
  h.count = static_cast<uint16_t>(platform::DezRtpGet16(data + 6));
  h.width = static_cast<uint16_t>(platform::DezRtpGet16(data + 8));
  h.height = static_cast<uint16_t>(platform::DezRtpGet16(data + 10));
  h.step = data[12];
  h.data_length = platform::DezRtpGet32(data + 13);
  if (h.width < 1 || h.width > kDezH263MaxSide || h.height < 1 || h.height > kDezH263MaxSide) {
    return "frame size out of range";
  }
  // Has to come before the raw length is computed, which divides by the step.
  if (h.step < 1 || h.step > kDezH263MaxStep) return "step out of range";
  const uLong bound = compressBound(static_cast<uLong>(DezH263RawLength(h.width, h.height, h.step)));
  if (h.data_length < 1 || h.data_length > bound) return "data length out of range";
  // Ties the count to the length. If slices were 1000 bytes long, 2500 bytes would need exactly 3
  // packets, the last one with 500.
  if (h.count != (h.data_length + kDezH263SliceLength - 1) / kDezH263SliceLength) {
    return "packet count does not match the data length";
  }
  // With the count settled, an index below it puts the offset below the data length, so the
  // subtraction further down cannot wrap.
  if (h.index >= h.count) return "packet index past the count";
  const size_t offset = static_cast<size_t>(h.index) * kDezH263SliceLength;
  if (length - kDezH263HeaderLength != std::min(kDezH263SliceLength, h.data_length - offset)) {
    return "slice length does not match the header";
  }
  *header = h;
  return nullptr;
}

const platform::DezEncoderPlugInOps* DezH263EncoderPlugInGetOps() {
  static const platform::DezEncoderPlugInOps ops = DezH263MakeEncoderOps();
  return &ops;
}

const platform::DezDecoderPlugInFactory* DezH263DecoderPlugInGetFactory() {
  // Both tables are built once on the first call and live until the program ends, so the returned
  // pointer stays valid when the switch changes later.
  static const platform::DezDecoderPlugInFactory factory = DezH263MakeDecoderFactory(false);
  static const platform::DezDecoderPlugInFactory with_window = DezH263MakeDecoderFactory(true);
  return g_dez_h263_retransmission ? &with_window : &factory;
}

}  // namespace dez
