/*
 * Checks the shared plug-in part against small fake encoders, decoders and an owner whose
 * functions count their calls or return fixed values. The fixture builds one codec and two
 * operations tables, in which the tests fill or clear single entries to see how optional ones are
 * treated. One test hammers the reference count from several threads before the final release, and
 * another rebuilds the retransmission entries of whole codec lists. The last goes the other way,
 * from the plug-in through the services to the owner.
 */
#include "dez/session/dezplugin.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"

namespace dez {
namespace {

// A plug-in object of a test table: the common part first.
struct PlugTestEncoder {
  // The table functions receive a pointer to this part and cast it to the whole record, which
  // works only while it is the first member.
  DezEncoderPlugIn common;
  int* destroyed;
  int* stopped;
  bool lock_free_at_destroy;
};
struct PlugTestDecoder {
  DezDecoderPlugIn common;
  int* destroyed;
};

void PlugTestDestroy(DezEncoderPlugIn* plugin) {
  auto* p = reinterpret_cast<PlugTestEncoder*>(plugin);
  // The reference lock is free when entry 1 runs.
  p->lock_free_at_destroy = plugin->reference_lock.try_lock();
  // Gives the lock back, since destroying a mutex that is still held is undefined.
  if (p->lock_free_at_destroy) plugin->reference_lock.unlock();
  // Counts and frees nothing: the records live on the tests' stacks, so they can still be read
  // after the last release.
  ++*p->destroyed;
}
void PlugTestStop(DezEncoderPlugIn* plugin) { ++*reinterpret_cast<PlugTestEncoder*>(plugin)->stopped; }
// Compares the whole name, so "H264-SVC" wants retransmission and plain "H264" does not.
bool PlugTestWantsRtx(const DezMediaCodec* codec) {
  return std::strcmp(platform::DezStringGet(&codec->name), "H264") != 0;
}
void PlugTestDecoderDestroy(DezDecoderPlugIn* plugin) {
  ++*reinterpret_cast<PlugTestDecoder*>(plugin)->destroyed;
}
uint32_t PlugTestWindow(DezDecoderPlugIn*) { return 1024; }

// Drops the signature for storage in a table. The reader must cast back to the same function type
// before calling.
template <typename F>
platform::DezPlugInEntry PlugTestEntry(F f) {
  return reinterpret_cast<platform::DezPlugInEntry>(f);
}

struct PlugTestOwner {
  // First member, because the owner functions get this address as a void pointer and cast it to
  // PlugTestOwner.
  DezPlugInOwner base;
  uint32_t frame_rate = 25;
  int firs = 0;
  uint32_t last_clock = 0;
};

// Initialized by position, so the order must follow DezPlugInOwnerOps. Filled are the input frame
// rate, send_fir, elapsed_time and source_id; the null slots exercise the fallbacks of the
// services.
const DezPlugInOwnerOps kPlugTestOwnerOps = {
    nullptr,
    [](void* o) { return static_cast<PlugTestOwner*>(o)->frame_rate; },
    nullptr,
    nullptr,
    nullptr,
    [](void* o) {
      ++static_cast<PlugTestOwner*>(o)->firs;
      return true;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](void* o, uint32_t ts, uint32_t clock) {
      static_cast<PlugTestOwner*>(o)->last_clock = clock;
      // Nanoseconds from clock ticks. The product fits: even the largest 32-bit timestamp times
      // 10^9 is about 4.3 * 10^18, below the int64_t limit of about 9.2 * 10^18.
      return static_cast<int64_t>(ts) * 1000000000 / clock;
    },
    [](void*) { return 77u; },
};

class DezPlugInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec_, 97, "H264-SVC", platform::DezGetDefaultAllocator()));
    codec_.clock_rate = 90000;
    owner_.base.ops = &kPlugTestOwnerOps;
    encoder_ops_.entries[DEZ_ENCODER_DESTROY - 1] = PlugTestEntry(PlugTestDestroy);
    encoder_ops_.entries[DEZ_ENCODER_WANTS_RTX - 1] = PlugTestEntry(PlugTestWantsRtx);
    decoder_ops_.entries[DEZ_DECODER_DESTROY - 1] = PlugTestEntry(PlugTestDecoderDestroy);
  }
  void TearDown() override { DezMediaCodecDestruct(&codec_); }

  DezMediaCodec codec_;
  PlugTestOwner owner_;
  // Value-initialized, so an entry that no test sets reads as null, which means absent.
  platform::DezEncoderPlugInOps encoder_ops_{};
  platform::DezDecoderPlugInFactory decoder_ops_{};
  int destroyed_ = 0, stopped_ = 0;
};

TEST_F(DezPlugInTest, LastReferenceDestroysOutsideTheLockAndStopIsOptional) {
  for (bool with_stop : {false, true}) {
    encoder_ops_.entries[DEZ_ENCODER_STOP - 1] = with_stop ? PlugTestEntry(PlugTestStop) : nullptr;
    // A new record for each round; the braces also construct the mutex, which the plug-in
    // constructor leaves alone.
    PlugTestEncoder p{};
    p.destroyed = &destroyed_;
    p.stopped = &stopped_;
    ASSERT_NE(nullptr, DezEncoderPlugInConstruct(&p.common, &codec_, &encoder_ops_, &owner_.base));
    EXPECT_EQ(1, p.common.references);
    // References from other threads, around calls.
    std::vector<std::thread> threads;
    // Every take is paired with a release, and the reference from construction is held throughout.
    // The count therefore stays at 1 or above while the threads run and is back at 1 after the
    // joins.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&p] {
        for (int i = 0; i < 1000; ++i) {
          DezEncoderPlugInAddReference(&p.common);
          DezEncoderPlugInReleaseReference(&p.common);
        }
      });
    }
    for (auto& t : threads) t.join();
    // destroyed_ runs on across both rounds: it goes from 0 to 1 in the first and from 1 to 2 in
    // the second.
    const int before = destroyed_;
    DezEncoderPlugInStopAndRelease(&p.common);
    EXPECT_EQ(before + 1, destroyed_);
    EXPECT_TRUE(p.lock_free_at_destroy);
    // The fake destroy entry leaves the codec copy in place, so it is released here.
    DezEncoderPlugInDestruct(&p.common);
  }
  EXPECT_EQ(1, stopped_);  // only the table with entry 17 was stopped
}

TEST_F(DezPlugInTest, TableEntriesAsTheHostReadsThem) {
  EXPECT_TRUE(DezEncoderPlugInWantsRetransmission(&encoder_ops_, &codec_));
  DezMediaCodec plain;
  ASSERT_NE(nullptr, DezMediaCodecConstruct(&plain, 98, "H264", platform::DezGetDefaultAllocator()));
  EXPECT_FALSE(DezEncoderPlugInWantsRetransmission(&encoder_ops_, &plain));
  DezMediaCodecDestruct(&plain);
  // The same codec got true above; with the entry empty the answer falls to false.
  encoder_ops_.entries[DEZ_ENCODER_WANTS_RTX - 1] = nullptr;
  EXPECT_FALSE(DezEncoderPlugInWantsRetransmission(&encoder_ops_, &codec_));

  PlugTestDecoder d{};
  d.destroyed = &destroyed_;
  ASSERT_NE(nullptr, DezDecoderPlugInConstruct(&d.common, &codec_, &decoder_ops_, &owner_.base));
  EXPECT_EQ(0u, DezDecoderPlugInGetNackWindow(&d.common));
  // The plug-in points at the table and does not copy it, so an entry set after construction takes
  // effect.
  decoder_ops_.entries[DEZ_DECODER_NACK_WINDOW - 1] = PlugTestEntry(PlugTestWindow);
  EXPECT_EQ(1024u, DezDecoderPlugInGetNackWindow(&d.common));
  // The count goes from 1 to 2 and back to 1, which must not destroy; the next release brings it
  // to 0.
  DezDecoderPlugInAddReference(&d.common);
  DezDecoderPlugInReleaseReference(&d.common);
  EXPECT_EQ(0, destroyed_);
  DezDecoderPlugInReleaseReference(&d.common);
  EXPECT_EQ(1, destroyed_);
  DezDecoderPlugInDestruct(&d.common);
  EXPECT_EQ(nullptr, DezEncoderPlugInConstruct(nullptr, &codec_, &encoder_ops_, &owner_.base));
  // The null table is refused before the record is touched, so handing in the one just destructed
  // does no harm.
  EXPECT_EQ(nullptr, DezDecoderPlugInConstruct(&d.common, &codec_, nullptr, &owner_.base));
}

TEST_F(DezPlugInTest, RetransmissionCodecsFollowTheEncodersAnswer) {
  // "H264" and "H264-SVC" registered with one table that wants "rtx" for
  // every name but exactly "H264".
  auto find = [](void* user, const char* name) -> const platform::DezEncoderPlugInOps* {
    // Any other name, such as "H263", has no table, which counts as not wanting retransmission.
    const bool known = std::strcmp(name, "H264") == 0 || std::strcmp(name, "H264-SVC") == 0;
    return known ? static_cast<const platform::DezEncoderPlugInOps*>(user) : nullptr;
  };
  const platform::DezAllocator* allocator = platform::DezGetDefaultAllocator();
  struct Codec {
    int32_t pt;
    const char* name;
  };
  // The local codec is destructed after each push, so the list must hold its own copy. A failed
  // assertion leaves this lambda only, not the test.
  auto build = [&](std::initializer_list<Codec> list, DezMediaCodecVector* v) {
    ASSERT_NE(nullptr, DezMediaCodecVectorConstruct(v, allocator));
    for (const Codec& c : list) {
      DezMediaCodec codec;
      ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec, c.pt, c.name, allocator));
      codec.clock_rate = 90000;
      ASSERT_TRUE(DezMediaCodecVectorPushBack(v, &codec));
      DezMediaCodecDestruct(&codec);
    }
  };
  // Writes each codec as name/type, with >type added for an associated one and a space after each.
  auto text = [](const DezMediaCodecVector* v) {
    std::string out;
    for (size_t i = 0; i < platform::DezVectorSize(v); ++i) {
      const DezMediaCodec* c = platform::DezVectorAt(v, i);
      out += std::string(platform::DezStringGet(&c->name)) + "/" + std::to_string(c->payload_type);
      if (c->associated) out += ">" + std::to_string(c->associated_payload_type);
      out += " ";
    }
    return out;
  };
  DezMediaCodecVector codecs;
  // Dropping rtx/99 leaves 97, 98 and 100 in use, so the lowest free type is 96. Only H264-SVC
  // gets an entry: H264 is answered with false and H263 has no encoder. The new entry goes to the
  // end and points back at 97.
  build({{97, "H264-SVC"}, {98, "H264"}, {99, "rtx"}, {100, "H263"}}, &codecs);
  ASSERT_TRUE(DezEncoderPlugInAddRetransmissionCodecs(&codecs, find, &encoder_ops_));
  EXPECT_EQ("H264-SVC/97 H264/98 H263/100 rtx/96>97 ", text(&codecs));
  // Again: the old entry goes, the same one comes back.
  ASSERT_TRUE(DezEncoderPlugInAddRetransmissionCodecs(&codecs, find, &encoder_ops_));
  EXPECT_EQ("H264-SVC/97 H264/98 H263/100 rtx/96>97 ", text(&codecs));
  DezMediaCodecVectorDestruct(&codecs);

  // Every dynamic payload type taken: the entry carries -1.
  DezMediaCodecVector full;
  build({}, &full);
  // Takes all 32 types from 96 to 127. Only the codec at 96 has an encoder, since "X" is not known
  // to find, so exactly one entry is added, at index 32.
  for (int32_t pt = 96; pt < 128; ++pt) {
    DezMediaCodec codec;
    ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec, pt, pt == 96 ? "H264-SVC" : "X", allocator));
    ASSERT_TRUE(DezMediaCodecVectorPushBack(&full, &codec));
    DezMediaCodecDestruct(&codec);
  }
  ASSERT_TRUE(DezEncoderPlugInAddRetransmissionCodecs(&full, find, &encoder_ops_));
  ASSERT_EQ(33u, platform::DezVectorSize(&full));
  EXPECT_EQ(-1, platform::DezVectorAt(&full, 32)->payload_type);
  EXPECT_EQ(96, platform::DezVectorAt(&full, 32)->associated_payload_type);
  DezMediaCodecVectorDestruct(&full);
}

TEST_F(DezPlugInTest, ServicesReachTheOwner) {
  PlugTestEncoder p{};
  p.destroyed = &destroyed_;
  ASSERT_NE(nullptr, DezEncoderPlugInConstruct(&p.common, &codec_, &encoder_ops_, &owner_.base));
  // Frames per second, not bits.
  EXPECT_EQ(25u, DezEncoderPlugInGetInputFrameRate(&p.common));
  // The owner's slot is null, so the result is 0 and the null payload is not passed on.
  EXPECT_EQ(0u, DezEncoderPlugInSendEncodedFrame(&p.common, nullptr, nullptr, false));
  DezEncoderPlugInReleaseReference(&p.common);
  DezEncoderPlugInDestruct(&p.common);

  PlugTestDecoder d{};
  d.destroyed = &destroyed_;
  ASSERT_NE(nullptr, DezDecoderPlugInConstruct(&d.common, &codec_, &decoder_ops_, &owner_.base));
  EXPECT_TRUE(DezDecoderPlugInSendFir(&d.common));
  EXPECT_EQ(1, owner_.firs);
  EXPECT_FALSE(DezDecoderPlugInSendNack(&d.common, 5));  // the owner takes no NACKs
  EXPECT_EQ(nullptr, DezDecoderPlugInGetThreadPool(&d.common));
  // 90000 ticks at 90000 per second are one second, that is 10^9 ns.
  EXPECT_EQ(1000000000, DezDecoderPlugInGetElapsedTime(&d.common, 90000));
  // A clock rate of 0 computes with 90000 and warns.
  d.common.codec.clock_rate = 0;
  DezTestLog log;
  EXPECT_EQ(1000000000, DezDecoderPlugInGetElapsedTime(&d.common, 90000));
  // The owner was handed the substitute rate, not the 0 stored in the plug-in's codec.
  EXPECT_EQ(90000u, owner_.last_clock);
  EXPECT_TRUE(log.Has("Clock rate is 0 in calculation of elapsed time for RTP timestamp 90000 for "
                      "source 77"));
  DezDecoderPlugInReleaseReference(&d.common);
  DezDecoderPlugInDestruct(&d.common);
}

}  // namespace
}  // namespace dez
