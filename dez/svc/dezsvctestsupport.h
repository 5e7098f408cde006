// For the SVC path's tests: a stream of payloads from the SVC encoder
// plug-in with their RTP sequence numbers and time stamps, and a receiver
// harness that owns a decoder plug-in and records what it asks for (NACKs,
// withdrawn NACKs, FIRs, counters) and the frames it delivers.
#ifndef DEZ_SVC_DEZSVCTESTSUPPORT_H_
#define DEZ_SVC_DEZSVCTESTSUPPORT_H_

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezmediacodec.h"
#include "dez/session/dezmediapayload.h"
#include "dez/session/dezmediasource.h"
#include "dez/session/dezplugin.h"
#include "dez/svc/dezh264svcdecoderplugin.h"
#include "dez/svc/dezh264svcencoderplugin.h"
#include "platform/dez/dezrtp.h"
#include "platform/dez/deztimer.h"

namespace dez {

// One payload as the encoder handed it over, with its bytes copied. |frame| counts pictures from 0
// over the stream's whole life, not within one Encode call.
struct DezSvcTestPayload {
  uint16_t sequence;
  uint32_t timestamp;
  int frame;
  std::vector<uint8_t> bytes;
  DezEncodedFrameInfo info;
};

// The moving pattern the tests code.
inline void DezSvcTestPaint(platform::DezImage420* image, int n) {
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      // Luma stays between 60 and 60 + 79 + 59 = 198. The pattern moves three pixels to the left
      // per picture and repeats after 160 pictures. At (8, 8) picture 0 has 60 + 4 + 4 = 68.
      image->y[y * image->pitch_y + x] =
          static_cast<uint8_t>(60 + ((x + 3 * n) % 160) / 2 + (y % 120) / 2);
    }
  }
  for (int y = 0; y < image->height / 2; ++y) {
    std::memset(image->u + y * image->pitch_u, 110 + n % 20, image->width / 2);
    std::memset(image->v + y * image->pitch_v, 140 - n % 20, image->width / 2);
  }
}

// Sets |layers| spatial layers of |temporal| temporal layers, |slices| per
// layer on |threads| at |kbps| on the encoder plug-in |p|; what SetParams says.
inline bool DezSvcTestConfigure(DezH264SvcEncoderPlugIn* p, int layers, int temporal, int slices,
                                int threads, int width, int height, int kbps) {
  platform::DezH264EncCfg cfg;
  if (!platform::DezH264EncCfgConstructDefault(&cfg, platform::DezGetDefaultAllocator())) {
    return false;
  }
  // Both arrays have kDezH264MaxSpatialLayers entries and the loop does not check, so |layers|
  // must not exceed that. Slots past the last layer stay null.
  platform::DezH264EncSLyrCfg records[platform::kDezH264MaxSpatialLayers];
  platform::DezH264EncSLyrCfg* slots[platform::kDezH264MaxSpatialLayers] = {};
  int made = 0;
  for (; made < layers; ++made) {
    if (!platform::DezH264EncSLyrCfgConstructDefault(&records[made],
                                                     platform::DezGetDefaultAllocator())) {
      break;
    }
    records[made].num_temporal_layers = temporal;
    slots[made] = &records[made];
  }
  cfg.width = width;
  cfg.height = height;
  cfg.slices_per_layer = slices;
  cfg.num_threads = threads;
  cfg.bit_rate = kbps;
  // |made| falls short of |layers| when a record could not be constructed. SetParams is then not
  // called, and the cleanup below destroys just the records that were made.
  const bool set = made == layers && DezH264SvcEncoderPlugInSetParams(p, &cfg, slots);
  for (int i = 0; i < made; ++i) platform::DezH264EncSLyrCfgDestruct(&records[i]);
  platform::DezH264EncCfgDestruct(&cfg);
  return set;
}

// Owns an encoder plug-in and acts as its owner: pictures go in through Encode, and the plug-in
// hands the payloads back through Sent, which numbers and stores them.
class DezSvcTestStream {
 public:
  // |name| "H264-SVC", "H264" or "H264-SVC-draft-02"; |layers| spatial
  // layers (1 for "H264") of |temporal| temporal layers.
  DezSvcTestStream(const char* name, int layers, int temporal, int slices, int width, int height,
                   int kbps = 600, uint16_t first_sequence = 1000, int threads = 1)
      : width_(width), height_(height), sequence_(first_sequence) {
    DezH264SvcInitialize();
    ops_.send_encoded_frame = &DezSvcTestStream::Sent;
    // At 30 frames a second a picture lasts 3000 ticks of the 90 kHz clock set on the codec below.
    ops_.input_frame_rate = [](void*) -> uint32_t { return 30; };
    owner_.owner.ops = &ops_;
    owner_.stream = this;
    DezMediaCodec codec;
    DezMediaCodecConstruct(&codec, 100, name, platform::DezGetDefaultAllocator());
    codec.clock_rate = 90000;
    const bool draft = std::string(name) == "H264-SVC-draft-02";
    const platform::DezEncoderPlugInOps* table =
        draft ? DezH264SvcDraft02EncoderPlugInGetOps() : DezH264SvcEncoderPlugInGetOps();
    plugin_ = static_cast<DezH264SvcEncoderPlugIn*>(table->construct(
        nullptr, &codec, &owner_.owner, nullptr, platform::DezGetDefaultAllocator()));
    DezMediaCodecDestruct(&codec);
    DezSvcTestConfigure(plugin_, layers, temporal, slices, threads, width, height, kbps);
  }
  // Runs before the members are destroyed, so a callback during the stop still finds ops_, owner_
  // and sent_ alive.
  ~DezSvcTestStream() { DezEncoderPlugInStopAndRelease(&plugin_->common); }
  // Not copyable, because owner_ points at this object and its ops_, and the plug-in was given the
  // address of owner_.
  DezSvcTestStream(const DezSvcTestStream&) = delete;
  DezSvcTestStream& operator=(const DezSvcTestStream&) = delete;

  // Pictures handed over no sooner than a camera at 30 frames a second
  // would: a receiver that measures its display rate refuses to show more
  // than twice the stream's.
  void set_real_time(bool on) { real_time_ = on; }

  // The payloads of the next |frames| pictures.
  std::vector<DezSvcTestPayload> Encode(int frames, bool intra = false) {
    sent_.clear();
    for (int i = 0; i < frames; ++i) {
      if (real_time_) {
        const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
        // Dates picture 0 back so that the current one is due now. Switched on at picture 30,
        // started_ is one second ago, and picture 31 falls due a thirtieth of a second later.
        if (started_ == 0) started_ = now - static_cast<int64_t>(frame_) * 1000000000 / 30;
        const int64_t due = started_ + static_cast<int64_t>(frame_) * 1000000000 / 30;
        // Due times are reckoned from picture 0, so a late picture goes out at once and the delay
        // does not add up over the stream.
        if (due > now) std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
      }
      DezH264SvcQueuedFrame f{};
      f.image = platform::DezImage420Construct(width_, height_);
      DezSvcTestPaint(f.image, frame_);
      // Capture times follow the picture number and not the real clock: picture 3 is at 0.1 s
      // however long encoding takes.
      f.capture_time = static_cast<int64_t>(frame_) * 1000000000 / 30;
      f.aspect_width = f.aspect_height = 1;
      // Just the first picture of the batch is requested as intra.
      if (intra && i == 0) plugin_->key_frame_request = kDezH264SvcIntraRequested;
      const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
      // Push time equals encode time and the smoothed age is set back to zero, so the picture does
      // not look as if it had waited in a queue, even on a slow machine.
      f.push_time = now;
      plugin_->smoothed_age_ms = 0;
      DezH264SvcEncoderPlugInEncodeSampleFromQueue(plugin_, &f, now);
      // The encode call leaves the image with the caller, who frees it here.
      platform::DezImage420Free(f.image);
      ++frame_;
    }
    return sent_;
  }
  DezH264SvcEncoderPlugIn* plugin() { return plugin_; }

 private:
  // |owner| must stay the first member: the plug-in gets its address and passes it back as a void
  // pointer, which the callbacks cast to Owner.
  struct Owner {
    DezPlugInOwner owner;
    DezSvcTestStream* stream;
  };
  static uint32_t Sent(void* owner, const platform::DezDataBuffer* payload, const void* frame_info,
                       bool) {
    DezSvcTestStream* s = static_cast<Owner*>(owner)->stream;
    const auto* info = static_cast<const DezEncodedFrameInfo*>(frame_info);
    // Time stamps are running sums of the increments, so payloads of one picture share a stamp
    // when those after the first carry an increment of 0.
    s->timestamp_ += info->timestamp_increment;
    // The sequence number goes up by one per payload and wraps from 65535 to 0. The bytes are
    // copied, so the result does not depend on the plug-in's buffer.
    DezSvcTestPayload p{s->sequence_++, s->timestamp_, s->frame_,
                        std::vector<uint8_t>(payload->data, payload->data + payload->length),
                        *info};
    s->sent_.push_back(p);
    return static_cast<uint32_t>(payload->length);
  }

  int width_, height_;
  uint16_t sequence_;
  uint32_t timestamp_ = 0;
  int frame_ = 0;
  bool real_time_ = false;
  int64_t started_ = 0;  // the monotonic instant of picture 0, when real time
  DezPlugInOwnerOps ops_{};
  Owner owner_{};
  DezH264SvcEncoderPlugIn* plugin_ = nullptr;
  std::vector<DezSvcTestPayload> sent_;
};

struct DezSvcTestFrame {
  int width;
  int height;
  bool interpolated;
  uint8_t corner;             // luma at (8, 8)
  uint32_t timestamp;         // from the elapsed time
  std::vector<uint8_t> luma;  // with KeepImages
  int tier = 0;               // the frame's quality tier
};

// A receiver for one decoder plug-in.
class DezSvcTestReceiver {
 public:
  // Fills the callback table, then has the factory for |name| construct the plug-in with this
  // object as owner. plugin() is null afterwards if the factory refuses, as it does for a clock
  // rate of 48000.
  explicit DezSvcTestReceiver(const char* name, uint32_t clock_rate = 90000,
                              const platform::DezAllocator* allocator = nullptr) {
    DezH264SvcInitialize();
    ops_.process_media = &DezSvcTestReceiver::Media;
    ops_.count_frame = [](void* o, bool hidden) {
      DezSvcTestReceiver* r = Of(o);
      // Callbacks can come from a decode thread while the test reads the same counters, so those
      // that record something take lock_.
      std::lock_guard<std::mutex> hold(r->lock_);
      (hidden ? r->hidden : r->counted)++;
    };
    ops_.add_counter = [](void* o, int index, uint32_t amount) {
      DezSvcTestReceiver* r = Of(o);
      std::lock_guard<std::mutex> hold(r->lock_);
      // |index| must be 0 to 2, the size of |counters|.
      r->counters[index] += amount;
    };
    ops_.send_fir = [](void* o) {
      DezSvcTestReceiver* r = Of(o);
      std::lock_guard<std::mutex> hold(r->lock_);
      ++r->firs;
      return true;
    };
    ops_.clear_fir = [](void* o) {
      DezSvcTestReceiver* r = Of(o);
      std::lock_guard<std::mutex> hold(r->lock_);
      ++r->cleared_firs;
      return true;
    };
    ops_.send_nack = [](void* o, uint16_t seq) {
      DezSvcTestReceiver* r = Of(o);
      std::lock_guard<std::mutex> hold(r->lock_);
      r->nacks.push_back(seq);
      return true;
    };
    ops_.clear_nack = [](void* o, uint16_t seq) {
      DezSvcTestReceiver* r = Of(o);
      std::lock_guard<std::mutex> hold(r->lock_);
      r->cleared.push_back(seq);
      return true;
    };
    ops_.presentation_time = [](void*, uint32_t) -> int64_t { return kDezUnknownTime; };
    // Turns ticks into nanoseconds, so 90000 ticks at 90 kHz give 1000000000. Even the largest
    // 32-bit time stamp times 1000000000 fits in 64 bits. A rate of 0 counts as 90000, which
    // avoids a division by zero.
    ops_.elapsed_time = [](void*, uint32_t ts, uint32_t rate) -> int64_t {
      return static_cast<int64_t>(ts) * 1000000000 / (rate ? rate : 90000);
    };
    // The same id as the media source below, and the one that the decoder's reset line names.
    ops_.source_id = [](void*) -> uint32_t { return 77; };
    owner_.owner.ops = &ops_;
    owner_.receiver = this;
    const bool draft = std::string(name) == "H264-SVC-draft-02";
    factory_ =
        draft ? DezH264SvcDraft02DecoderPlugInGetFactory() : DezH264SvcDecoderPlugInGetFactory();
    DezMediaCodec codec;
    DezMediaCodecConstruct(&codec, 100, name, platform::DezGetDefaultAllocator());
    codec.clock_rate = clock_rate;
    DezMediaSource source;
    DezMediaSourceConstruct(&source, DEZ_MEDIA_VIDEO, 77, platform::DezGetDefaultAllocator());
    plugin_ = static_cast<DezH264SvcDecoderPlugIn*>(
        factory_->construct(&source, &codec, &owner_.owner, nullptr,
                            allocator != nullptr ? allocator : platform::DezGetDefaultAllocator()));
    DezMediaSourceDestruct(&source);
    DezMediaCodecDestruct(&codec);
  }
  ~DezSvcTestReceiver() {
    // Null when construction was refused. Otherwise the reference goes while the lock and the
    // lists that the callbacks use still exist.
    if (plugin_ != nullptr) DezDecoderPlugInReleaseReference(&plugin_->decoder.common);
  }
  DezSvcTestReceiver(const DezSvcTestReceiver&) = delete;
  DezSvcTestReceiver& operator=(const DezSvcTestReceiver&) = delete;

  DezH264SvcDecoderPlugIn* plugin() { return plugin_; }
  const platform::DezDecoderPlugInFactory* factory() { return factory_; }
  // Every |every|-th frame delivered keeps its luma plane (rows packed).
  void KeepImages(size_t every) { keep_every_ = every; }

  // Through the decode entry, as the receiver hands packets over.
  void Feed(uint16_t sequence, uint32_t timestamp, const std::vector<uint8_t>& bytes) {
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, platform::DezGetDefaultAllocator());
    packet.sequence = sequence;
    packet.timestamp = timestamp;
    packet.payload_type = 100;
    DezMediaPayload payload;
    DezMediaPayloadConstruct(&payload, platform::DezGetDefaultAllocator());
    DezMediaPayloadItem item;
    DezMediaPayloadItemConstruct(&item, 0, bytes.size(), platform::DezGetDefaultAllocator());
    // An empty payload still goes in as an item of length 0, which lets tests reach the decoder's
    // zero-length check. The copy is skipped because an empty vector's data pointer may be null.
    if (!bytes.empty()) std::memcpy(item.view.data, bytes.data(), bytes.size());
    DezUint32MapInsert(&payload, kDezTagPacket, &item);
    DezMediaPayloadItemDestruct(&item);
    // Entry numbers start at 1 while the table starts at 0, hence the - 1. The cast restores the
    // decode signature.
    auto decode = reinterpret_cast<DezDecoderDecodeFn>(factory_->entries[DEZ_DECODER_DECODE - 1]);
    decode(&plugin_->decoder.common, &packet, &payload);
  }
  void Feed(const DezSvcTestPayload& p) { Feed(p.sequence, p.timestamp, p.bytes); }
  // Does not wait between packets, so they can queue up behind one another, unlike feeding them
  // one at a time with Idle in between.
  void Feed(const std::vector<DezSvcTestPayload>& ps) {
    for (const DezSvcTestPayload& p : ps) Feed(p);
  }
  // Call this before reading results: Feed can return while decodes are still under way.
  void Idle() { DezSvcDecoderWaitIdle(&plugin_->decoder); }

  std::vector<DezSvcTestFrame> Frames() {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
  }
  // |f| runs with lock_ held and must not call Frames or With, since the mutex is not recursive.
  // The result is returned by value, so it can be used after the lock is gone.
  template <typename F>
  auto With(F f) {
    std::lock_guard<std::mutex> hold(lock_);
    return f(*this);
  }

  // Written by the callbacks under lock_, so tests read them through With.
  int firs = 0, cleared_firs = 0, counted = 0, hidden = 0;
  uint64_t counters[3] = {0, 0, 0};
  std::vector<uint16_t> nacks, cleared;

 private:
  struct Owner {
    DezPlugInOwner owner;
    DezSvcTestReceiver* receiver;
  };
  static DezSvcTestReceiver* Of(void* o) { return static_cast<Owner*>(o)->receiver; }
  static void Media(void* o, const void* frame) {
    const DezVideoFrame* f = static_cast<const DezVideoFrame*>(frame);
    DezSvcTestReceiver* r = Of(o);
    const platform::DezImage420* image = DezVideoFrameGetBuffer(f);
    std::lock_guard<std::mutex> hold(r->lock_);
    DezSvcTestFrame out{f->width,
                        f->height,
                        f->interpolated != 0,
                        image != nullptr ? image->y[8 * image->pitch_y + 8] : uint8_t{0},
                        static_cast<uint32_t>((f->elapsed_time * 9 + 50000) / 100000),
                        {},
                        f->quality_tier};
    if (r->keep_every_ > 0 && r->frames_.size() % r->keep_every_ == 0 && image != nullptr) {
      for (int y = 0; y < image->height; ++y) {
        out.luma.insert(out.luma.end(), image->y + y * image->pitch_y,
                        image->y + y * image->pitch_y + image->width);
      }
    }
    r->frames_.push_back(out);
  }

  std::mutex lock_;
  DezPlugInOwnerOps ops_{};
  Owner owner_{};
  const platform::DezDecoderPlugInFactory* factory_ = nullptr;
  DezH264SvcDecoderPlugIn* plugin_ = nullptr;
  std::vector<DezSvcTestFrame> frames_;
  size_t keep_every_ = 0;
};

}  // namespace dez

#endif  // DEZ_SVC_DEZSVCTESTSUPPORT_H_
