/*
 * Checks the connection and media source records: defaults, deep copies, assignment, the vendor
 * extension list and what is left when memory runs out. ConnFill supplies a video connection with
 * known values, which the tests copy or assign and then compare. The memory tests make one chosen
 * allocation fail, move it on by one each round until the operation succeeds, and compare the
 * number of live blocks with a baseline after each copy or assignment.
 */
#include "dez/session/dezconnection.h"

#include <vector>

#include "dez/session/dezmediasource.h"
#include "dez/session/dezrtpextensionheader.h"
#include "gtest/gtest.h"

namespace dez {
namespace {

// A video connection with every part set: two components (the first with
// an address and a cipher), two codecs, a feedback name, ICE credentials
// and, when asked, a key list of one entry.
void ConnFill(DezConnection* c, const platform::DezAllocator* a, bool keys) {
  // ASSERT macros return from the function they stand in, so this helper has to return void. A
  // failure here ends the helper, not the test that called it.
  ASSERT_NE(nullptr, DezConnectionConstruct(c, 1, DEZ_MEDIA_VIDEO, kDezProfileFeedback, a));
  // Ids 0 and 1 get ports 5000 and 5001, so a test can tell whose addresses it reads. The
  // temporaries are destroyed once they have been copied onward.
  for (int32_t id = 0; id < 2; ++id) {
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, a);
    platform::DezTransportAddress address;
    address.port = 5000 + id;
    ASSERT_TRUE(platform::DezVectorPushBack(&addresses, &address));
    DezConnectionComponent component;
    ASSERT_NE(nullptr, DezConnectionComponentConstruct(&component, id, &addresses, a));
    platform::DezVectorDestruct(&addresses);
    ASSERT_TRUE(DezConnectionAddComponent(c, &component));
    DezConnectionComponentDestruct(&component);
  }
  // The component constructor leaves the cipher null, so one is attached by hand to the element
  // already in the list. Its block must come from the allocator stored in the component, which
  // later releases it.
  DezConnectionComponent* first = platform::DezVectorAt(&c->components, 0);
  first->cipher = static_cast<DezCipher*>(platform::DezAllocate(a, sizeof(DezCipher)));
  ASSERT_NE(nullptr, first->cipher);
  ASSERT_NE(nullptr, platform::DezStringConstructFromText(&first->cipher->name, "AES", a));
  // Even empty parameters need constructing, since freeing the description destructs both strings.
  ASSERT_NE(nullptr, platform::DezStringConstructFromText(&first->cipher->parameters, "", a));
  first->cipher->words[0] = 0;
  first->cipher->words[1] = 80;
  first->cipher->words[2] = first->cipher->words[3] = 0;
  DezMediaCodecVector codecs;
  DezMediaCodecVectorConstruct(&codecs, a);
  // One variable serves both codecs in turn, so the first is destructed before the second is
  // constructed over it. The RTX codec 98 refers to 97, the pair that the copy test looks up.
  DezMediaCodec codec;
  ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec, 97, "H264", a));
  ASSERT_TRUE(DezMediaCodecVectorPushBack(&codecs, &codec));
  DezMediaCodecDestruct(&codec);
  ASSERT_NE(nullptr, DezMediaCodecConstructRtx(&codec, 98, 90000, 97, a));
  ASSERT_TRUE(DezMediaCodecVectorPushBack(&codecs, &codec));
  DezMediaCodecDestruct(&codec);
  ASSERT_TRUE(DezConnectionSetCodecs(c, &codecs));
  DezMediaCodecVectorDestruct(&codecs);
  DezAttribute name;
  ASSERT_NE(nullptr, DezAttributeConstruct(&name, "abafb", a));
  ASSERT_TRUE(platform::DezVectorPushBack(&c->feedback_names, &name));
  DezAttributeDestruct(&name);
  // The name was pushed straight into the list, so its flag is raised by hand;
  // DezConnectionSetCodecs raises its own.
  c->flags.feedback_names_valid = 1;
  ASSERT_TRUE(platform::DezStringAssignText(&c->ice_ufrag, "frag"));
  ASSERT_TRUE(platform::DezStringAssignText(&c->ice_password, "pass"));
  c->ice_mode = 3;
  if (keys) {
    DezKeyList list;
    platform::DezVectorConstruct(&list.keys, a);
    list.word = 7;
    DezKeyEntry entry;
    // The zero bytes in the middle would cut these short if they were handled as C strings.
    const unsigned char salt[3] = {1, 0, 2};
    const unsigned char key[4] = {9, 0, 8, 7};
    ASSERT_NE(nullptr, DezKeyEntryConstruct(&entry, salt, 3, key, 4, a));
    ASSERT_TRUE(platform::DezVectorPushBack(&list.keys, &entry));
    DezKeyEntryDestruct(&entry);
    // The connection takes a deep copy, so the local entries are still destroyed here. The list
    // record itself is on the stack, and just its vector needs destructing.
    ASSERT_TRUE(DezConnectionSetKeys(c, &list));
    platform::DezVectorDestruct(&list.keys);
  }
}

// Collects the ids in list order, so one comparison covers both the number of entries and their
// sequence.
std::vector<int32_t> ConnExtensionIds(const DezConnection* c) {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < platform::DezVectorSize(&c->extensions); ++i) {
    ids.push_back(platform::DezVectorAt(&c->extensions, i)->id);
  }
  return ids;
}

TEST(DezConnectionTest, ConstructionDefaults) {
  DezConnection c;
  ASSERT_NE(nullptr,
            DezConnectionConstruct(&c, 4, DEZ_MEDIA_AUDIO, 7, platform::DezGetDefaultAllocator()));
  EXPECT_EQ(1, c.flags.vendor_extensions);
  // The flags are unsigned, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(0, c.flags.old_feedback + c.flags.extensions_valid + c.flags.feedback_names_valid +
                   c.flags.codecs_valid + c.flags.ufrag_valid + c.flags.password_valid);
  EXPECT_EQ(nullptr, c.local_keys);
  EXPECT_STREQ("", platform::DezStringGet(&c.ice_ufrag));
  EXPECT_EQ(kDezProfilePlain, DezConnectionGetProfile(&c));  // any other value reads as plain
  EXPECT_EQ(nullptr, DezConnectionFindComponent(&c, 0));
  DezConnectionDestruct(&c);
  // -1 fails the lower bound and 5 the upper one. The storage was destructed above and a refused
  // construct writes nothing, so no further destruct follows.
  for (int32_t type : {-1, 5}) {
    EXPECT_EQ(nullptr, DezConnectionConstruct(&c, 1, type, kDezProfileFeedback,
                                              platform::DezGetDefaultAllocator()))
        << type;
  }
}

TEST(DezConnectionTest, CopiesAreDeepAndKeepANullKeyList) {
  // Without keys the copy must keep a null list, not gain an empty one; with keys it must have a
  // list of its own.
  for (bool keys : {false, true}) {
    DezConnection c;
    ConnFill(&c, platform::DezGetDefaultAllocator(), keys);
    DezConnection copy;
    ASSERT_NE(nullptr, DezConnectionConstructCopy(&copy, &c));
    EXPECT_EQ(keys, copy.local_keys != nullptr);
    if (keys) {
      EXPECT_NE(c.local_keys, copy.local_keys);
      EXPECT_EQ(7u, copy.local_keys->word);
      const DezKeyEntry* entry = platform::DezVectorAt(&copy.local_keys->keys, 0);
      ASSERT_EQ(4u, entry->key.length);
      EXPECT_EQ(0, entry->key.chars[1]);  // raw bytes, zeros kept
      EXPECT_EQ(8, entry->key.chars[2]);
    }
    const DezConnectionComponent* rtp = DezConnectionFindComponent(&copy, 0);
    ASSERT_NE(nullptr, rtp);
    ASSERT_NE(nullptr, rtp->cipher);
    // A shared cipher block would be released twice by the two destructs at the end of the loop.
    EXPECT_NE(platform::DezVectorAt(&c.components, 0)->cipher, rtp->cipher);
    EXPECT_EQ(80u, rtp->cipher->words[1]);
    EXPECT_EQ(5000, platform::DezVectorAt(&rtp->addresses, 0)->port);
    // Port 5001 shows that each component kept its own address list.
    EXPECT_EQ(5001,
              platform::DezVectorAt(&DezConnectionFindComponent(&copy, 1)->addresses, 0)->port);
    EXPECT_TRUE(copy.flags.codecs_valid);
    EXPECT_TRUE(copy.flags.feedback_names_valid);
    EXPECT_TRUE(DezMediaCodecVectorFindRtx(&copy.codecs, 97, nullptr));
    EXPECT_STREQ("pass", platform::DezStringGet(&copy.ice_password));
    EXPECT_EQ(3, copy.ice_mode);
    EXPECT_EQ(1, copy.kind);
    DezConnectionDestruct(&copy);
    DezConnectionDestruct(&c);
  }
}

// One target goes through both changes: from no key list to one entry, then back to none.
TEST(DezConnectionTest, AssignmentCreatesAndFreesTheKeyList) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  DezConnection with_keys, without;
  ConnFill(&with_keys, a, true);
  ASSERT_NE(nullptr, DezConnectionConstruct(&without, 2, DEZ_MEDIA_AUDIO, kDezProfilePlain, a));
  // Construction sets this flag to 1, so finding 0 in the target later shows that the flags were
  // copied.
  without.flags.vendor_extensions = 0;
  DezConnection target;
  ASSERT_NE(nullptr, DezConnectionConstruct(&target, 0, DEZ_MEDIA_TEXT, kDezProfilePlain, a));
  ASSERT_NE(nullptr, DezConnectionAssign(&target, &with_keys));
  ASSERT_NE(nullptr, target.local_keys);
  EXPECT_EQ(1u, platform::DezVectorSize(&target.local_keys->keys));
  EXPECT_EQ(DEZ_MEDIA_VIDEO, target.media_type);
  EXPECT_EQ(2u, platform::DezVectorSize(&target.components));
  ASSERT_NE(nullptr, DezConnectionAssign(&target, &without));
  // The second assignment must also empty what the first one filled: the two components and two
  // codecs go down to 0.
  EXPECT_EQ(nullptr, target.local_keys);
  EXPECT_EQ(0u, platform::DezVectorSize(&target.components));
  EXPECT_EQ(0u, platform::DezVectorSize(&target.codecs));
  EXPECT_EQ(0, target.flags.vendor_extensions);
  EXPECT_EQ(0, target.flags.codecs_valid);
  EXPECT_EQ(DEZ_MEDIA_AUDIO, target.media_type);
  EXPECT_EQ(2, target.kind);
  // Self-assignment returns early with success, and the target can still be destructed normally.
  EXPECT_NE(nullptr, DezConnectionAssign(&target, &target));
  DezConnectionDestruct(&target);
  DezConnectionDestruct(&without);
  DezConnectionDestruct(&with_keys);
}

TEST(DezConnectionTest, VendorExtensionsReplaceTheList) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  struct Case {
    int32_t media_type;
    uint8_t allowed;
    std::vector<int32_t> ids;
  };
  // Video gets two entries and audio a third, id 8. The last case clears the flag, so the earlier
  // entry with id 3 must survive.
  const Case cases[] = {
      {DEZ_MEDIA_VIDEO, 1, {6, 7}}, {DEZ_MEDIA_AUDIO, 1, {6, 7, 8}}, {DEZ_MEDIA_VIDEO, 0, {3}}};
  for (const Case& c : cases) {
    DezConnection conn;
    ASSERT_NE(nullptr, DezConnectionConstruct(&conn, 1, c.media_type, kDezProfileFeedback, a));
    // An earlier list of one entry, id 3.
    platform::DezVector<DezExtension> earlier;
    platform::DezVectorConstruct(&earlier, a);
    DezExtension entry;
    ASSERT_NE(nullptr, DezExtensionConstruct(&entry, "urn:x", 3, a));
    EXPECT_EQ(1u, entry.attribute);
    ASSERT_TRUE(platform::DezVectorPushBack(&earlier, &entry));
    DezExtensionDestruct(&entry);
    ASSERT_TRUE(DezConnectionSetExtensions(&conn, &earlier));
    platform::DezVectorDestruct(&earlier);
    // Overrides the 1 that construction set, and comes before the call that reads it.
    conn.flags.vendor_extensions = c.allowed;
    ASSERT_TRUE(DezConnectionAddVendorExtensions(&conn, a));
    EXPECT_EQ(c.ids, ConnExtensionIds(&conn)) << c.media_type << " " << int{c.allowed};
    if (c.allowed) {
      EXPECT_STREQ(DezRtpExtensionHeaderGetTfrcUri(),
                   platform::DezStringGet(&platform::DezVectorAt(&conn.extensions, 0)->uri));
      EXPECT_STREQ(DezRtpExtensionHeaderGetSessionSeqUri(),
                   platform::DezStringGet(&platform::DezVectorAt(&conn.extensions, 1)->uri));
      // Must be 0 and not the 1 that DezExtensionConstruct gives, as seen on the earlier entry.
      EXPECT_EQ(0u, platform::DezVectorAt(&conn.extensions, 0)->attribute);
    }
    DezConnectionDestruct(&conn);
  }
}

// Every allocation of a copy, an assignment and the vendor entries fails
// once in turn: nothing leaks, nothing is half built.
TEST(DezConnectionTest, FailuresHalfWayLeaveNothingHalfBuilt) {
  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 0);
  DezConnection c;
  ConnFill(&c, &test.allocator, true);
  // The blocks held by the source alone; each failed or finished round must come back to this
  // number.
  const int live = test.live_blocks.load();
  bool copied = false;
  // The loop ends once n lies past the last allocation that a copy makes. The limit of 200 only
  // stops it when copying does not succeed at all, which the check after the loop reports.
  for (int n = 1; !copied && n < 200; ++n) {
    platform::DezTestAllocatorFailAt(&test, n);
    DezConnection copy;
    copied = DezConnectionConstructCopy(&copy, &c) != nullptr;
    // A failed copy has already undone its own work, so only a successful one is destroyed.
    if (copied) DezConnectionDestruct(&copy);
    EXPECT_EQ(live, test.live_blocks.load()) << n;
  }
  EXPECT_TRUE(copied);
  bool assigned = false;
  for (int n = 1; !assigned && n < 200; ++n) {
    // Failures are off while the target is constructed, so n counts the allocations of the
    // assignment alone.
    platform::DezTestAllocatorFailAt(&test, 0);
    DezConnection target;
    ASSERT_NE(nullptr, DezConnectionConstruct(&target, 0, DEZ_MEDIA_AUDIO, kDezProfilePlain,
                                              &test.allocator));
    platform::DezTestAllocatorFailAt(&test, n);
    assigned = DezConnectionAssign(&target, &c) != nullptr;
    if (!assigned) {
      EXPECT_EQ(0u, platform::DezVectorSize(&target.components)) << n;
      EXPECT_EQ(0u, platform::DezVectorSize(&target.codecs)) << n;
      EXPECT_EQ(0u, platform::DezVectorSize(&target.feedback_names)) << n;
      EXPECT_EQ(0u, platform::DezStringLength(&target.ice_ufrag)) << n;
      EXPECT_EQ(nullptr, target.local_keys) << n;
    }
    // Unlike a failed copy, a target whose assignment failed still has constructed fields, so it
    // is destroyed in both cases.
    DezConnectionDestruct(&target);
    EXPECT_EQ(live, test.live_blocks.load()) << n;
  }
  EXPECT_TRUE(assigned);
  // The vendor entries: a failure keeps the previous (empty) list.
  bool added = false;
  // The same connection is used in each round. ConnFill sets no extensions, so its list stays
  // empty until the first success, which ends the loop.
  for (int n = 1; !added && n < 20; ++n) {
    platform::DezTestAllocatorFailAt(&test, n);
    added = DezConnectionAddVendorExtensions(&c, &test.allocator);
    if (!added) {
      EXPECT_EQ(0u, platform::DezVectorSize(&c.extensions)) << n;
    }
  }
  EXPECT_TRUE(added);
  EXPECT_EQ((std::vector<int32_t>{6, 7}), ConnExtensionIds(&c));
  // A failure count left over from the loop must not hit the vector built next.
  platform::DezTestAllocatorFailAt(&test, 0);
  DezConnectionVector vector;
  ASSERT_NE(nullptr, DezConnectionVectorConstruct(&vector, 2, &c, &test.allocator));
  ASSERT_EQ(2u, platform::DezVectorSize(&vector));
  // Looking into the second element shows that each copy is filled, not just the first.
  EXPECT_EQ(2u, platform::DezVectorSize(&platform::DezVectorAt(&vector, 1)->components));
  DezConnectionVectorDestruct(&vector);
  DezConnectionDestruct(&c);
  // With the source gone too, the count must be 0, which also covers the blocks made while filling
  // it.
  EXPECT_EQ(0, test.live_blocks.load());
}

TEST(DezMediaSourceTest, CopiesAreDeepAndFailuresLeaveNothing) {
  platform::DezTestAllocator test;
  platform::DezTestAllocatorInit(&test, 0);
  DezMediaSource source;
  // The refused type 5 leaves nothing behind, so the same storage is constructed right afterwards
  // without a destruct.
  EXPECT_EQ(nullptr, DezMediaSourceConstruct(&source, 5, 1, &test.allocator));
  ASSERT_NE(nullptr, DezMediaSourceConstruct(&source, DEZ_MEDIA_VIDEO, 2222, &test.allocator));
  EXPECT_FALSE(DezMediaSourceSetMediaName(&source, nullptr));
  ASSERT_TRUE(DezMediaSourceSetMediaName(&source, "video"));
  DezNameValue pair;
  ASSERT_NE(nullptr, DezNameValueConstruct(&pair, "label", "cam", &test.allocator));
  ASSERT_TRUE(platform::DezVectorPushBack(&source.attributes, &pair));
  DezNameValueDestruct(&pair);
  // The baseline is taken after the name and the attribute are in, so it includes their blocks.
  const int live = test.live_blocks.load();
  bool copied = false;
  for (int n = 1; !copied && n < 20; ++n) {
    platform::DezTestAllocatorFailAt(&test, n);
    DezMediaSource copy;
    copied = DezMediaSourceConstructCopy(&copy, &source) != nullptr;
    // The contents are checked inside the loop because the copy exists only during its own round.
    if (copied) {
      EXPECT_EQ(2222u, copy.source_id);
      // Different character pointers show that the name was copied, not shared with the source.
      EXPECT_NE(source.media_name.chars, copy.media_name.chars);
      EXPECT_STREQ("video", platform::DezStringGet(&copy.media_name));
      EXPECT_STREQ("cam",
                   platform::DezStringGet(&platform::DezVectorAt(&copy.attributes, 0)->value));
      DezMediaSourceDestruct(&copy);
    }
    EXPECT_EQ(live, test.live_blocks.load()) << n;
  }
  EXPECT_TRUE(copied);
  platform::DezTestAllocatorFailAt(&test, 0);
  DezMediaSourceDestruct(&source);
  EXPECT_EQ(0, test.live_blocks.load());
}

}  // namespace
}  // namespace dez
