/*
 * Drives the H263 encoder and decoder plug-ins directly through their entry tables, with a
 * recording owner on either side in place of a media session. Send wraps an image as a video frame
 * for the encoder, whose packets land in sender_. A test may drop, spoil or replay them before
 * Decode feeds them to the decoder, whose pictures and intra-frame requests land in receiver_. The
 * fixture builds a fresh pair for each test, but the two test switches take no plug-in argument
 * and reach encoders already built, so a test that sets one has to put it back.
 */
#include "dez/session/dezh263codec.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezplugin.h"
#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"
#include "platform/dez/dezimage.h"

namespace dez {
namespace {

// A sender and a receiver as the plug-ins see them: what they are handed.
struct H263TestOwner {
  // Has to stay the first member: the plug-ins are given the address of base, and the callbacks
  // cast the pointer they receive straight to H263TestOwner.
  DezPlugInOwner base;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<DezEncodedFrameInfo> infos;
  std::vector<bool> restarts;
  // Owned by this struct's user; the fixture destroys the receiver's copies in TearDown, after the
  // decoder is released.
  std::vector<platform::DezImage420*> frames;  // copies
  int firs = 0;
  int cleared = 0;
};

// The entries are positional, so their order must follow DezPlugInOwnerOps, with null for
// callbacks these tests do not supply. The last one returns 1234, which is where "source 1234" in
// the expected log lines comes from.
const DezPlugInOwnerOps kH263TestOwnerOps = {
    [](void* o, const platform::DezDataBuffer* payload, const void* info, bool restart) {
      auto* owner = static_cast<H263TestOwner*>(o);
      // The bytes are copied, so a test can look at or alter them long after the encoder's call
      // has returned.
      owner->packets.emplace_back(payload->data, payload->data + payload->length);
      owner->infos.push_back(*static_cast<const DezEncodedFrameInfo*>(info));
      owner->restarts.push_back(restart);
      return static_cast<uint32_t>(payload->length);
    },
    nullptr,
    [](void* o, const void* frame) {
      static_cast<H263TestOwner*>(o)->frames.push_back(
          platform::DezImage420Copy(DezVideoFrameGetBuffer(static_cast<const DezVideoFrame*>(frame))));
    },
    nullptr,
    nullptr,
    [](void* o) {
      ++static_cast<H263TestOwner*>(o)->firs;
      return true;
    },
    [](void* o) {
      ++static_cast<H263TestOwner*>(o)->cleared;
      return true;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](void*) { return 1234u; },
};

// A smooth moving picture: soft gradients and a blurred disc.
platform::DezImage420* H263TestPicture(int width, int height, int t) {
  // The caller owns the returned image and has to destroy it. Raising t by one moves the disc four
  // pixels to the right, so successive frames differ.
  platform::DezImage420* image = platform::DezImage420Construct(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - (100 + 4 * t), dy = y - 140;
      // A logistic edge: close to 90 at the centre, exactly 45 at a distance of 50, then fading to
      // nothing over a few multiples of 6 pixels.
      const double disc = 90.0 / (1.0 + std::exp((std::sqrt(dx * dx + dy * dy) - 50) / 6.0));
      const double v = 60 + 0.3 * x + 0.2 * y + 25 * std::sin((x + 3 * t) / 30.0) + disc +
                       20 * std::sin(x / 4.0) * std::sin(y / 5.0);
      // Only the top needs clamping. The lowest possible sum is 60 - 25 - 20 = 15, while the
      // bottom right of a 352x288 picture could pass 255 if the disc came near.
      image->y[y * image->pitch_y + x] = static_cast<uint8_t>(std::lround(std::fmin(255, v)));
    }
  }
  // Chroma sides round up, so an odd width or height still has a sample for its last column or
  // row.
  for (int y = 0; y < (height + 1) / 2; ++y) {
    for (int x = 0; x < (width + 1) / 2; ++x) {
      image->u[y * image->pitch_u + x] = static_cast<uint8_t>(100 + x / 4);
      image->v[y * image->pitch_v + x] = static_cast<uint8_t>(150 - y / 4);
    }
  }
  return image;
}

// Pools the squared errors of the three planes into one mean, so luma weighs four times as much as
// either chroma plane. The sizes come from a alone; b must have the same ones.
double H263TestPsnr(const platform::DezImage420* a, const platform::DezImage420* b) {
  double sum = 0;
  size_t n = 0;
  const uint8_t* planes_a[3] = {a->y, a->u, a->v};
  const uint8_t* planes_b[3] = {b->y, b->u, b->v};
  const int pitches[3] = {a->pitch_y, a->pitch_u, a->pitch_v};
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? a->width : (a->width + 1) / 2, h = p == 0 ? a->height : (a->height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double d = planes_a[p][y * pitches[p] + x] - planes_b[p][y * pitches[p] + x];
        sum += d * d;
        ++n;
      }
    }
  }
  // The floor of 1e-9 avoids dividing by zero: identical images give about 138 dB instead of
  // infinity.
  return 10 * std::log10(255.0 * 255.0 / std::fmax(sum / n, 1e-9));
}

class DezH263CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec_, 98, "H263", platform::DezGetDefaultAllocator()));
    // RTP timestamps count in this clock, which the expected timestamp increments below depend on.
    codec_.clock_rate = 90000;
    sender_.base.ops = &kH263TestOwnerOps;
    receiver_.base.ops = &kH263TestOwnerOps;
    encoder_ = static_cast<DezEncoderPlugIn*>(DezH263EncoderPlugInGetOps()->construct(
        nullptr, &codec_, &sender_.base, nullptr, platform::DezGetDefaultAllocator()));
    decoder_ = static_cast<DezDecoderPlugIn*>(DezH263DecoderPlugInGetFactory()->construct(
        nullptr, &codec_, &receiver_.base, nullptr, platform::DezGetDefaultAllocator()));
    // Checked after both constructions. If either check fails, TearDown still runs, which is why
    // it tests both pointers for null.
    ASSERT_NE(nullptr, encoder_);
    ASSERT_NE(nullptr, decoder_);
  }
  void TearDown() override {
    // The plug-ins go first, since they were constructed with pointers to codec_ and to the
    // owners.
    if (encoder_ != nullptr) DezEncoderPlugInStopAndRelease(encoder_);
    if (decoder_ != nullptr) DezDecoderPlugInReleaseReference(decoder_);
    for (platform::DezImage420* f : receiver_.frames) platform::DezImage420Destruct(f);
    DezMediaCodecDestruct(&codec_);
  }

  template <typename F>
  F Encoder(int entry) {
    // Entry numbers start at 1 and the array at 0. The cast is unchecked, so F must be the exact
    // function type of that entry.
    return reinterpret_cast<F>(encoder_->ops->entries[entry - 1]);
  }

  // Passes elapsed, in nanoseconds, for both time arguments and returns the encoder's verdict. The
  // image stays the caller's to destroy. The check inside is an EXPECT because gtest's ASSERT
  // macros need a function returning void.
  bool Send(platform::DezImage420* image, int64_t elapsed) {
    DezVideoFrame frame;
    EXPECT_NE(nullptr, DezVideoFrameConstructYuv420(&frame, image, 1, 1, elapsed, elapsed,
                                                    platform::DezGetDefaultAllocator()));
    const bool sent = Encoder<DezEncoderSendFrameFn>(DEZ_ENCODER_SEND_FRAME)(encoder_, &frame);
    DezVideoFrameDestruct(&frame);
    return sent;
  }

  // One payload into the decoder, as the receiver hands it over.
  void Decode(const std::vector<uint8_t>& bytes, uint16_t seq, bool with_item = true) {
    const platform::DezAllocator* allocator = platform::DezGetDefaultAllocator();
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, allocator);
    packet.sequence = seq;
    DezMediaPayload payload;
    ASSERT_NE(nullptr, DezMediaPayloadConstruct(&payload, allocator));
    // Without the item the decoder gets a payload map that lacks the packet entry, which is how
    // the "no payload" case is made.
    if (with_item) {
      DezMediaPayloadItem item;
      ASSERT_NE(nullptr, DezMediaPayloadItemConstruct(&item, kDezTagPacket, bytes.size(), allocator));
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (!bytes.empty()) std::memcpy(item.view.data, bytes.data(), bytes.size());
      ASSERT_TRUE(DezUint32MapInsert(&payload, kDezTagPacket, &item));
      DezMediaPayloadItemDestruct(&item);
    }
    auto decode = reinterpret_cast<DezDecoderDecodeFn>(decoder_->ops->entries[DEZ_DECODER_DECODE - 1]);
    decode(decoder_, &packet, &payload);
  }

  DezMediaCodec codec_;
  H263TestOwner sender_, receiver_;
  DezEncoderPlugIn* encoder_ = nullptr;
  DezDecoderPlugIn* decoder_ = nullptr;
};

// Checks the figures and the null or filled entries first with the switches off, then with each
// one on, and last the constructors' failure paths.
TEST_F(DezH263CodecTest, TablesAsTheHostReadsThem) {
  uint32_t lower = 0, upper = 0;
  Encoder<DezEncoderLimitsFn>(DEZ_ENCODER_BIT_RATE_LIMITS)(encoder_, &lower, &upper);
  EXPECT_EQ(50000u, lower);
  EXPECT_EQ(100000000u, upper);
  EXPECT_EQ(0u, Encoder<DezEncoderFigureFn>(DEZ_ENCODER_CACHE_SIZE)(encoder_));
  EXPECT_EQ(0u, Encoder<DezEncoderFigureFn>(DEZ_ENCODER_TIER)(encoder_));
  EXPECT_EQ(50000u, Encoder<DezEncoderFigureFn>(DEZ_ENCODER_MIN_BIT_RATE)(encoder_));
  EXPECT_FALSE(Encoder<DezEncoderRetransmitFn>(DEZ_ENCODER_RETRANSMIT)(encoder_, 7));
  EXPECT_FALSE(DezEncoderPlugInWantsRetransmission(encoder_->ops, &codec_));
  EXPECT_EQ(nullptr, encoder_->ops->entries[DEZ_ENCODER_STOP - 1]);
  // Every entry the host calls is there.
  for (int entry : {1, 2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 25}) {
    EXPECT_NE(nullptr, encoder_->ops->entries[entry - 1]) << entry;
  }
  EXPECT_EQ(1, encoder_->references);
  auto kind = reinterpret_cast<DezDecoderFigureFn>(decoder_->ops->entries[DEZ_DECODER_KIND - 1]);
  EXPECT_EQ(1u, kind(decoder_));
  EXPECT_EQ(nullptr, decoder_->ops->entries[DEZ_DECODER_NACK_WINDOW - 1]);
  EXPECT_EQ(0u, DezDecoderPlugInGetNackWindow(decoder_));
  // The test switch: a cache of 512, retransmissions wanted, a NACK window.
  DezH263SetRetransmissionForTesting(true);
  EXPECT_EQ(512u, Encoder<DezEncoderFigureFn>(DEZ_ENCODER_CACHE_SIZE)(encoder_));
  EXPECT_TRUE(Encoder<DezEncoderRetransmitFn>(DEZ_ENCODER_RETRANSMIT)(encoder_, 7));
  EXPECT_TRUE(DezEncoderPlugInWantsRetransmission(encoder_->ops, &codec_));
  // The entry was null while the switch was off, so it is looked up again through the factory. It
  // is then called on the decoder built before the switch.
  auto window = reinterpret_cast<DezDecoderFigureFn>(
      DezH263DecoderPlugInGetFactory()->entries[DEZ_DECODER_NACK_WINDOW - 1]);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(512u, window(decoder_));
  // Turned off again here, and the figure checked, because the setting would otherwise carry over
  // into later tests of the same process.
  DezH263SetRetransmissionForTesting(false);
  EXPECT_EQ(0u, Encoder<DezEncoderFigureFn>(DEZ_ENCODER_CACHE_SIZE)(encoder_));
  // The other test switch caps the maximum, the upper limit and the target.
  DezH263SetMaxBitRateForTesting(800000);
  Encoder<DezEncoderLimitsFn>(DEZ_ENCODER_BIT_RATE_LIMITS)(encoder_, &lower, &upper);
  EXPECT_EQ(800000u, upper);
  EXPECT_EQ(800000u, Encoder<DezEncoderFigureFn>(DEZ_ENCODER_MAX_BIT_RATE)(encoder_));
  // Zero lifts the cap, so the upper limit goes back to 100000000.
  DezH263SetMaxBitRateForTesting(0);
  Encoder<DezEncoderLimitsFn>(DEZ_ENCODER_BIT_RATE_LIMITS)(encoder_, &lower, &upper);
  EXPECT_EQ(100000000u, upper);

  // No memory, no codec: no plug-in, nothing left behind.
  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 1);
  EXPECT_EQ(nullptr, DezH263EncoderPlugInGetOps()->construct(nullptr, &codec_, &sender_.base, nullptr,
                                                             &test.allocator));
  EXPECT_EQ(nullptr, DezH263DecoderPlugInGetFactory()->construct(nullptr, &codec_, &receiver_.base,
                                                                 nullptr, &test.allocator));
  // Counts what the two failed constructions left allocated: anything above zero would mean that a
  // failure path kept memory.
  EXPECT_EQ(0, test.live_bytes.load());
  EXPECT_EQ(nullptr, DezH263DecoderPlugInGetFactory()->construct(nullptr, nullptr, &receiver_.base,
                                                                 nullptr,
                                                                 platform::DezGetDefaultAllocator()));
}

// At 500000 bits a second and 30 frames a second, a frame's share is 16666 bits, or about 2083
// bytes, so a frame normally needs more than one packet.
TEST_F(DezH263CodecTest, RoundTripAt352x288Within500kbits) {
  Encoder<DezEncoderSetRateFn>(DEZ_ENCODER_SET_FRAME_RATE)(encoder_, 30);
  Encoder<DezEncoderSetRateFn>(DEZ_ENCODER_SET_BIT_RATE)(encoder_, 500000);
  constexpr int kFrames = 10;
  std::vector<platform::DezImage420*> sent;
  size_t bytes = 0;
  for (int t = 0; t < kFrames; ++t) {
    sent.push_back(H263TestPicture(352, 288, t));
    // Marks where this frame's packets start in the sender's list, so the checks below can find
    // its first one.
    const size_t before = sender_.packets.size();
    ASSERT_TRUE(Send(sent.back(), t * 33333333LL));
    ASSERT_LT(before, sender_.packets.size());
    // One frame: the increment on its first packet, the marker on its last.
    EXPECT_EQ(t == 0 ? 0u : 2999u, sender_.infos[before].timestamp_increment);
    EXPECT_TRUE(sender_.infos[before].intra_start);
    EXPECT_TRUE(sender_.infos.back().marker);
    for (size_t i = before; i < sender_.packets.size(); ++i) {
      // A full slice of 1183 bytes and the 17-byte header make exactly 1200. The header is left
      // out of the byte count because the bit-rate share covers the deflated data alone.
      EXPECT_LE(sender_.packets[i].size(), 1200u);
      bytes += sender_.packets[i].size() - kDezH263HeaderLength;
      Decode(sender_.packets[i], static_cast<uint16_t>(i));
    }
  }
  // The restart flag belongs to the start of the stream: set on its first packet and clear on the
  // last one sent.
  EXPECT_TRUE(sender_.restarts[0]);
  EXPECT_FALSE(sender_.restarts.back());
  // The frames fit their share of the bit rate and come back close.
  EXPECT_LE(bytes * 8, 500000u * kFrames / 30);
  // Has to be fatal, since the loop below pairs sent and received pictures by index. One missing
  // frame would make it read past the end.
  ASSERT_EQ(static_cast<size_t>(kFrames), receiver_.frames.size());
  double worst = 1000;
  for (int t = 0; t < kFrames; ++t) worst = std::fmin(worst, H263TestPsnr(sent[t], receiver_.frames[t]));
  RecordProperty("worst_psnr_db", std::to_string(worst));
  RecordProperty("bits_per_second", std::to_string(bytes * 8 * 30 / kFrames));
  // Judged on the worst frame, so one bad picture cannot hide behind a good average.
  EXPECT_GE(worst, 30.0);
  EXPECT_EQ(0, receiver_.firs);
  for (platform::DezImage420* image : sent) platform::DezImage420Destruct(image);
}

// A step's frame is a quarter of the size of the step before it or more:
// the frames even out to their bit rate by spending what earlier ones left,
// never more.
TEST_F(DezH263CodecTest, FramesSpendTheirBitRate) {
  // One encoder runs through the three rates in turn, so bytes left unspent at one rate can still
  // show up in the next rate's total.
  Encoder<DezEncoderSetRateFn>(DEZ_ENCODER_SET_FRAME_RATE)(encoder_, 30);
  for (uint32_t bit_rate : {150000u, 400000u, 1000000u}) {
    Encoder<DezEncoderSetRateFn>(DEZ_ENCODER_SET_BIT_RATE)(encoder_, bit_rate);
    constexpr int kFrames = 60;
    const size_t first = sender_.packets.size();
    uint64_t budget = 0, bytes = 0;
    for (int t = 0; t < kFrames; ++t) {
      platform::DezImage420* picture = H263TestPicture(352, 288, t);
      ASSERT_TRUE(Send(picture, t * 33333333LL));
      platform::DezImage420Destruct(picture);
      // Integer division, as in the limit below: 150000 gives 625 bytes a frame and 400000 gives
      // 1666.
      budget += bit_rate / 8 / 30;
    }
    for (size_t i = first; i < sender_.packets.size(); ++i) {
      bytes += sender_.packets[i].size() - kDezH263HeaderLength;
    }
    // What the bit rate before this one left (two budgets at most) may be
    // spent too.
    EXPECT_LE(bytes, budget + 2 * (bit_rate / 8 / 30)) << bit_rate;
    // The lower bound catches an encoder that plays it too cautiously. At 150000 the budget is
    // 37500 bytes, so between 36375 and 38750 pass.
    EXPECT_GE(bytes, budget * 97 / 100) << bit_rate;
    RecordProperty("share_of_" + std::to_string(bit_rate), std::to_string(double(bytes) / budget));
  }
}

TEST_F(DezH263CodecTest, AnIncompleteOrUnreadableFrameAsksForAnIntraFrame) {
  // A high rate keeps the step small and the frames large. Each needs at least three packets, so
  // that losing the middle one still leaves others to arrive.
  Encoder<DezEncoderSetRateFn>(DEZ_ENCODER_SET_BIT_RATE)(encoder_, 20000000);
  platform::DezImage420* image = H263TestPicture(352, 288, 0);
  std::vector<std::vector<uint8_t>> frames[3];
  for (auto& frame : frames) {
    const size_t before = sender_.packets.size();
    ASSERT_TRUE(Send(image, 0));
    frame.assign(sender_.packets.begin() + static_cast<ptrdiff_t>(before), sender_.packets.end());
    ASSERT_GE(frame.size(), 3u);
  }
  DezTestLog log;
  // Frame 0 loses a packet: frame 1 starting asks for an intra frame.
  for (size_t i = 0; i < frames[0].size(); ++i) {
    if (i != 1) Decode(frames[0][i], static_cast<uint16_t>(i));
  }
  // A gap alone is not taken as a loss, as the packet might still come. Only the start of the next
  // frame settles it.
  EXPECT_EQ(0, receiver_.firs);
  // Sequence number 0 is used for every packet on purpose: frames are put together from the frame
  // id and index in the payload header.
  for (const auto& p : frames[1]) Decode(p, 0);
  EXPECT_EQ(1, receiver_.firs);
  EXPECT_TRUE(log.Has("Frame 0 from source 1234 is incomplete"));
  // Frame 1 came whole: the request is cleared.
  EXPECT_EQ(1u, receiver_.frames.size());
  EXPECT_EQ(1, receiver_.cleared);
  // A packet of a finished frame, again, changes nothing.
  Decode(frames[1][0], 0);
  EXPECT_EQ(1u, receiver_.frames.size());
  // Frame 2 with its deflated bytes spoilt cannot be read.
  for (auto& p : frames[2]) std::memset(p.data() + kDezH263HeaderLength, 0x5A, p.size() - kDezH263HeaderLength);
  // The headers are untouched, so the packets pass the header checks and the frame completes.
  // Inflating then fails, because 0x5A names a compression method other than deflate in the first
  // zlib byte.
  for (const auto& p : frames[2]) Decode(p, 0);
  EXPECT_EQ(2, receiver_.firs);
  EXPECT_TRUE(log.Has("Frame 2 from source 1234 cannot be read"));
  // The spoilt frame was not handed over; the count still stands at the one good picture.
  EXPECT_EQ(1u, receiver_.frames.size());
  platform::DezImage420Destruct(image);
}

TEST_F(DezH263CodecTest, BadPayloadsAreRefusedWithALog) {
  platform::DezImage420* image = H263TestPicture(64, 48, 0);
  ASSERT_TRUE(Send(image, 0));
  platform::DezImage420Destruct(image);
  // The cases below assume a whole frame in a single packet, with index 0 and count 1.
  ASSERT_EQ(1u, sender_.packets.size());
  const std::vector<uint8_t> good = sender_.packets[0];
  struct Case {
    size_t at;  // byte to set, or past the end: cut the packet to |value| bytes
    uint8_t value;
    const char* log;
  };
  // Offsets follow the payload header. Width 64 is 0x0040, so 0x20 in byte 8 makes 0x2040, or
  // 8256. A 1 in byte 6 turns the count into 257, and a 1 in byte 4 the index into 256. Cutting to
  // 16 leaves less than a header; cutting to 40 leaves 23 data bytes, fewer than the header
  // announces.
  const Case cases[] = {
      {1000, 16, "shorter than its header"},
      {8, 0x20, "frame size out of range"},  // width 8256
      {11, 0, "frame size out of range"},    // height 0
      {12, 0, "step out of range"},
      {12, 17, "step out of range"},
      {13, 0x7F, "data length out of range"},
      {6, 1, "packet count does not match the data length"},
      {4, 1, "packet index past the count"},
      {1000, 40, "slice length does not match the header"},
  };
  DezTestLog log;
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    // The offset 1000 means "cut" only while the good packet is no longer than 1000 bytes; in a
    // longer one that byte would be overwritten instead.
    if (c.at < bad.size()) {
      bad[c.at] = c.value;
    } else {
      bad.resize(c.value);
    }
    // Cleared for each case, so that a message from an earlier one cannot satisfy the check.
    log.Clear();
    Decode(bad, 9);
    EXPECT_TRUE(log.Has(std::string("Dropping packet seq 9 from source 1234: ") + c.log)) << c.log;
  }
  log.Clear();
  Decode({}, 10, false);
  EXPECT_TRUE(log.Has("Dropping packet seq 10 from source 1234: no payload"));
  EXPECT_TRUE(receiver_.frames.empty());
  // The good one still decodes.
  Decode(good, 11);
  EXPECT_EQ(1u, receiver_.frames.size());
  EXPECT_EQ(0, receiver_.firs);

  // The encoder refuses what is not a 4:2:0 frame.
  DezVideoFrame frame{};
  // A zeroed frame has no image behind it, so the encoder has to refuse it on the format before
  // touching the buffer.
  frame.format = 0;
  EXPECT_FALSE(Encoder<DezEncoderSendFrameFn>(DEZ_ENCODER_SEND_FRAME)(encoder_, &frame));
  EXPECT_FALSE(Encoder<DezEncoderSendFrameFn>(DEZ_ENCODER_SEND_FRAME)(encoder_, nullptr));
  EXPECT_TRUE(log.Has("Refusing a frame that is not a 4:2:0 image"));
}

}  // namespace
}  // namespace dez
