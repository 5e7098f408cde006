/*
 * Exercises codec records and codec vectors through their public functions and by looking straight
 * at the fields. One helper builds a codec with every list filled, which the deep-copy, growth and
 * failed-allocation tests use as their source. The tests pair each successful construct with a
 * destruct, and the last one counts live blocks to prove that failures at any allocation leave
 * nothing behind.
 */
#include "dez/session/dezmediacodec.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace dez {
namespace {

const platform::DezAllocator* CodecAlloc() { return platform::DezGetDefaultAllocator(); }

// A codec with every list filled.
void CodecFill(DezMediaCodec* codec, const platform::DezAllocator* a) {
  // A fatal assertion returns only from this helper, not from the test that called it, and it
  // needs a function returning void.
  ASSERT_NE(nullptr, DezMediaCodecConstruct(codec, 97, "H264", a));
  codec->clock_rate = 90000;
  codec->has_related_payload_types = 1;
  const int32_t related = 99;
  ASSERT_TRUE(platform::DezVectorPushBack(&codec->related_payload_types, &related));
  DezAttribute attribute;
  ASSERT_NE(nullptr, DezAttributeConstruct(&attribute, "nack", a));
  DezNameValue pair;
  ASSERT_NE(nullptr, DezNameValueConstruct(&pair, "pli", "", a));
  // The pair has to be in the attribute before the attribute is pushed, because the push copies it
  // as it stands at that moment.
  ASSERT_TRUE(platform::DezVectorPushBack(&attribute.parameters, &pair));
  ASSERT_TRUE(platform::DezVectorPushBack(&codec->feedback, &attribute));
  // The codec now holds its own copies, so both locals are released; |pair| must be, as the same
  // storage is constructed again below.
  DezNameValueDestruct(&pair);
  DezAttributeDestruct(&attribute);
  ASSERT_NE(nullptr, DezNameValueConstruct(&pair, "profile-level-id", "42e01f", a));
  ASSERT_TRUE(platform::DezVectorPushBack(&codec->parameters, &pair));
  DezNameValueDestruct(&pair);
}

TEST(DezMediaCodecTest, ConstructionDefaultsAndRefusals) {
  DezMediaCodec codec;
  ASSERT_NE(nullptr,
            DezMediaCodecConstruct(&codec, kDezPayloadTypeUnassigned, "H263", CodecAlloc()));
  EXPECT_EQ(0u, codec.clock_rate);
  EXPECT_EQ(1u, codec.channels);
  EXPECT_EQ(0, codec.associated);
  EXPECT_EQ(0, codec.has_related_payload_types);
  EXPECT_EQ(0u, platform::DezVectorSize(&codec.parameters));
  DezMediaCodecDestruct(&codec);
  // The values lie just outside each accepted range: -1 and 128 around 0-127, 254 and 256 around
  // the unassigned marker 255. A refused construct builds nothing, so the same storage serves
  // every pass without a destruct.
  for (int32_t pt : {-1, 128, 254, 256}) {
    EXPECT_EQ(nullptr, DezMediaCodecConstruct(&codec, pt, "H263", CodecAlloc())) << pt;
  }
  EXPECT_EQ(nullptr, DezMediaCodecConstruct(&codec, 96, nullptr, CodecAlloc()));
  ASSERT_NE(nullptr, DezMediaCodecConstructRtx(&codec, 98, 90000, 97, CodecAlloc()));
  EXPECT_STREQ("rtx", platform::DezStringGet(&codec.name));
  EXPECT_EQ(1, codec.associated);
  EXPECT_EQ(97, codec.associated_payload_type);
  EXPECT_EQ(90000u, codec.clock_rate);
  DezMediaCodecDestruct(&codec);
  EXPECT_STREQ("application", DezMediaTypeGetName(DEZ_MEDIA_APPLICATION));
  EXPECT_STREQ("message", DezMediaTypeGetName(DEZ_MEDIA_MESSAGE));
  // 5 equals kDezMediaTypes, the first value past the name table.
  EXPECT_STREQ("unknown", DezMediaTypeGetName(5));
}

TEST(DezMediaCodecTest, CopiesAreDeepAndTheHeaderLeavesTheListsOut) {
  DezMediaCodec codec;
  CodecFill(&codec, CodecAlloc());
  DezMediaCodec copy;
  ASSERT_NE(nullptr, DezMediaCodecConstructCopy(&copy, &codec));
  // Different character pointers show that the text was duplicated; equal text alone would also
  // pass with a shared buffer. The same check follows one level down, for the name of the feedback
  // attribute.
  EXPECT_NE(codec.name.chars, copy.name.chars);
  ASSERT_EQ(1u, platform::DezVectorSize(&copy.feedback));
  const DezAttribute* attribute = platform::DezVectorAt(&copy.feedback, 0);
  EXPECT_NE(platform::DezVectorAt(&codec.feedback, 0)->name.chars, attribute->name.chars);
  ASSERT_EQ(1u, platform::DezVectorSize(&attribute->parameters));
  EXPECT_STREQ("pli",
               platform::DezStringGet(&platform::DezVectorAt(&attribute->parameters, 0)->name));
  EXPECT_STREQ("42e01f",
               platform::DezStringGet(&platform::DezVectorAt(&copy.parameters, 0)->value));
  EXPECT_EQ(1, copy.has_related_payload_types);
  EXPECT_TRUE(DezMediaCodecEquivalent(&codec, &copy));

  DezMediaCodec header;
  ASSERT_NE(nullptr, DezMediaCodecConstructHeader(&header, &codec));
  EXPECT_EQ(97, header.payload_type);
  EXPECT_EQ(90000u, header.clock_rate);
  // The source has this flag set, so 0 shows that the header copy clears it rather than carrying
  // it over.
  EXPECT_EQ(0, header.has_related_payload_types);
  EXPECT_EQ(0u, platform::DezVectorSize(&header.related_payload_types));
  EXPECT_EQ(0u, platform::DezVectorSize(&header.feedback));
  EXPECT_EQ(0u, platform::DezVectorSize(&header.parameters));

  // Assignment replaces everything, lists included.
  ASSERT_NE(nullptr, DezMediaCodecAssign(&codec, &header));
  EXPECT_EQ(0u, platform::DezVectorSize(&codec.feedback));
  // The source is |copy|, since |codec| has just been emptied by the assignment above. This
  // direction fills lists that were empty, the other one emptied lists that were filled.
  ASSERT_NE(nullptr, DezMediaCodecAssign(&header, &copy));
  EXPECT_EQ(1u, platform::DezVectorSize(&header.parameters));
  DezMediaCodecDestruct(&codec);
  DezMediaCodecDestruct(&copy);
  DezMediaCodecDestruct(&header);
}

TEST(DezMediaCodecTest, Equivalence) {
  struct Case {
    const char* name;
    uint32_t clock_rate, channels;
    bool equivalent;
  };
  // Each row after the first changes one property: letter case, a longer name with the same first
  // four characters, clock rate, channels.
  const Case cases[] = {{"H264", 90000, 1, true},
                        {"h264", 90000, 1, false},
                        {"H264x", 90000, 1, false},
                        {"H264", 8000, 1, false},
                        {"H264", 90000, 2, false}};
  DezMediaCodec base;
  ASSERT_NE(nullptr, DezMediaCodecConstruct(&base, 97, "H264", CodecAlloc()));
  base.clock_rate = 90000;
  for (const Case& c : cases) {
    DezMediaCodec other;
    // Payload type 100 differs from the 97 of |base| in every row, so the equivalent first row
    // also shows that payload types do not count.
    ASSERT_NE(nullptr, DezMediaCodecConstruct(&other, 100, c.name, CodecAlloc()));
    other.clock_rate = c.clock_rate;
    other.channels = c.channels;
    EXPECT_EQ(c.equivalent, DezMediaCodecEquivalent(&base, &other)) << c.name;
    DezMediaCodecDestruct(&other);
  }
  DezMediaCodecDestruct(&base);
}

TEST(DezMediaCodecTest, RetransmissionEntriesAreFoundExactlyAndRemovedInAnyCase) {
  struct Entry {
    int32_t pt;
    const char* name;
    uint8_t associated;
    int32_t apt;
  };
  // The entries to remove stand in neighbouring pairs, 97 with 98 and 100 with 101, the second
  // pair at the end. A removal loop that stepped on after erasing would leave the second of each
  // pair behind.
  const Entry entries[] = {{96, "H264", 0, 0}, {97, "RTX", 1, 96},  {98, "rtx", 0, 96},
                           {99, "H263", 0, 0}, {100, "rtx", 1, 99}, {101, "Rtx", 1, 96}};
  DezMediaCodecVector codecs;
  DezMediaCodecVectorConstruct(&codecs, CodecAlloc());
  for (const Entry& e : entries) {
    DezMediaCodec codec;
    ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec, e.pt, e.name, CodecAlloc()));
    codec.associated = e.associated;
    codec.associated_payload_type = e.apt;
    ASSERT_TRUE(DezMediaCodecVectorPushBack(&codecs, &codec));
    // The vector keeps its own copy, so the local is released on each pass.
    DezMediaCodecDestruct(&codec);
  }
  // 96 has only "RTX", an unflagged "rtx" and "Rtx": none is its entry.
  EXPECT_FALSE(DezMediaCodecVectorFindRtx(&codecs, 96, nullptr));
  DezMediaCodec found;
  ASSERT_TRUE(DezMediaCodecVectorFindRtx(&codecs, 99, &found));
  EXPECT_EQ(100, found.payload_type);
  DezMediaCodecDestruct(&found);
  // 97 is the payload type of an entry but no entry is associated with it: the search goes by the
  // associated payload type.
  EXPECT_FALSE(DezMediaCodecVectorFindRtx(&codecs, 97, nullptr));

  ASSERT_TRUE(DezMediaCodecVectorRemoveRtx(&codecs));
  std::vector<int32_t> left;
  for (size_t i = 0; i < platform::DezVectorSize(&codecs); ++i) {
    left.push_back(platform::DezVectorAt(&codecs, i)->payload_type);
  }
  // The unflagged 98 is gone too, as removal looks at the name alone, and the two others keep
  // their order.
  EXPECT_EQ((std::vector<int32_t>{96, 99}), left);
  DezMediaCodecVectorDestruct(&codecs);
}

TEST(DezMediaCodecTest, PushBackGrowsTwoThenFour) {
  DezMediaCodecVector codecs;
  DezMediaCodecVectorConstruct(&codecs, CodecAlloc());
  DezMediaCodec codec;
  CodecFill(&codec, CodecAlloc());
  // Capacity after each of five pushes: the first makes room for 2, the third for 4 and the fifth
  // for 8.
  const size_t expected[] = {2, 2, 4, 4, 8};
  for (size_t capacity : expected) {
    ASSERT_TRUE(DezMediaCodecVectorPushBack(&codecs, &codec));
    EXPECT_EQ(capacity, platform::DezVectorCapacity(&codecs));
  }
  // 9 exceeds the capacity of 8 and so forces one more move of the elements; the result is exactly
  // 9, not the next doubling.
  ASSERT_TRUE(DezMediaCodecVectorReserve(&codecs, 9));
  EXPECT_EQ(9u, platform::DezVectorCapacity(&codecs));
  // The moved copies stay whole.
  EXPECT_STREQ(
      "42e01f",
      platform::DezStringGet(
          &platform::DezVectorAt(&platform::DezVectorAt(&codecs, 4)->parameters, 0)->value));
  DezMediaCodecDestruct(&codec);
  DezMediaCodecVectorDestruct(&codecs);
}

TEST(DezMediaCodecTest, FailedCopiesAndAssignmentsLeaveNothingHalfBuilt) {
  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 0);
  DezMediaCodec codec;
  CodecFill(&codec, &test.allocator);
  // The blocks owned by |codec| alone. Every attempt below must come back to this number, whether
  // it fails or succeeds.
  const int live = test.live_blocks.load();
  // Every allocation of a copy fails once in turn.
  bool copied = false;
  // Each pass lets the copy get one allocation further, until n is beyond the last one it makes
  // and the copy succeeds. The bound of 64 keeps a copy that never succeeds from looping forever;
  // the check after the loop then reports it.
  for (int n = 1; !copied && n < 64; ++n) {
    platform::DezTestAllocatorFailAt(&test, n);
    DezMediaCodec copy;
    copied = DezMediaCodecConstructCopy(&copy, &codec) != nullptr;
    // Only a successful copy is destructed; a failed one has already cleaned up after itself.
    if (copied) {
      DezMediaCodecDestruct(&copy);
    }
    EXPECT_EQ(live, test.live_blocks.load()) << n;
  }
  EXPECT_TRUE(copied);
  // A failed assignment leaves empty, destroyable fields.
  bool assigned = false;
  for (int n = 1; !assigned && n < 64; ++n) {
    // Switches the failure off while the target is built, so that the count set afterwards falls
    // on the allocations of the assignment alone.
    platform::DezTestAllocatorFailAt(&test, 0);
    DezMediaCodec target;
    ASSERT_NE(nullptr, DezMediaCodecConstruct(&target, 1, "x", &test.allocator));
    platform::DezTestAllocatorFailAt(&test, n);
    assigned = DezMediaCodecAssign(&target, &codec) != nullptr;
    if (!assigned) {
      EXPECT_EQ(0u, platform::DezStringLength(&target.name)) << n;
      EXPECT_EQ(0u, platform::DezVectorSize(&target.feedback)) << n;
      EXPECT_EQ(0u, platform::DezVectorSize(&target.parameters)) << n;
    }
    // Unlike a failed copy, the target of a failed assignment is still a constructed codec and is
    // destructed in both cases.
    DezMediaCodecDestruct(&target);
    EXPECT_EQ(live, test.live_blocks.load()) << n;
  }
  EXPECT_TRUE(assigned);
  platform::DezTestAllocatorFailAt(&test, 0);
  DezMediaCodecDestruct(&codec);
  // With the source gone too, no block from this allocator may remain.
  EXPECT_EQ(0, test.live_blocks.load());
}

}  // namespace
}  // namespace dez
