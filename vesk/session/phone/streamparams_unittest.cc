/*
 * Pins down the exact text form of streams, the matching of group semantics, and the list searches
 * and removal. The text is compared as whole strings, so a change to field order, separators or
 * the handling of empty fields shows up here. The search lists share SSRCs, nicks and names
 * between streams on purpose, to show which one wins.
 */
#include "vesk/session/phone/streamparams.h"

#include <gtest/gtest.h>

namespace phone {
namespace {

StreamParams Stream(const std::string& nick, const std::string& name,
                    std::vector<uint32_t> ssrcs) {
  StreamParams stream;
  stream.nick = nick;
  stream.name = name;
  stream.ssrcs = std::move(ssrcs);
  return stream;
}

TEST(StreamParamsTest, Text) {
  StreamParams empty;
  // 0 stands for a stream without SSRCs.
  EXPECT_EQ(0u, empty.first_ssrc());
  EXPECT_EQ("{ssrcs:[];ssrc_groups:;}", empty.ToString());

  StreamParams a = StreamParams::CreateLegacy(5);
  a.nick = "a";
  a.cname = "c";
  EXPECT_EQ("{nick:a;ssrcs:[5];ssrc_groups:;cname:c;}", a.ToString());

  // 4294967295 is the largest 32-bit value and must print unsigned.
  StreamParams full = Stream("n", "m", {1, 4294967295u});
  full.ssrc_groups.emplace_back("FID", std::vector<uint32_t>{1, 2});
  // A group without SSRCs is still printed, as "ssrcs:[]".
  full.ssrc_groups.emplace_back("SIM", std::vector<uint32_t>{});
  full.type = "t";
  full.display = "d";
  full.sync_label = "s";
  EXPECT_EQ(
      "{nick:n;name:m;ssrcs:[1,4294967295];ssrc_groups:{semantics:FID;ssrcs:"
      "[1,2]},{semantics:SIM;ssrcs:[]};type:t;display:d;sync_label:s}",
      full.ToString());
  EXPECT_EQ(1u, full.first_ssrc());
}

TEST(StreamParamsTest, GroupSemantics) {
  EXPECT_TRUE(SsrcGroup("FID", {1}).has_semantics("FID"));
  EXPECT_FALSE(SsrcGroup("FID", {}).has_semantics("FID"));
  // The comparison is case sensitive.
  EXPECT_FALSE(SsrcGroup("FID", {1}).has_semantics("fid"));
}

TEST(StreamParamsTest, Searches) {
  const StreamParamsVec streams = {Stream("a", "x", {1, 2}),
                                   Stream("b", "y", {2, 3}),
                                   Stream("a", "y", {4})};
  StreamParams out;
  ASSERT_TRUE(GetStreamBySsrc(streams, 2, &out));
  EXPECT_EQ("a", out.nick);  // the first in list order
  EXPECT_TRUE(GetStreamBySsrc(streams, 3, nullptr));
  EXPECT_FALSE(GetStreamBySsrc(streams, 9, &out));

  // Nick "a" alone would stop at the first stream and name "y" alone at the second; only the third
  // has both.
  ASSERT_TRUE(GetStreamByNickAndName(streams, "a", "y", &out));
  EXPECT_EQ(4u, out.first_ssrc());
  EXPECT_FALSE(GetStreamByNickAndName(streams, "A", "y", nullptr));
}

TEST(StreamParamsTest, RemoveBySsrcRemovesEveryHolder) {
  StreamParamsVec streams = {Stream("a", "", {1, 2}), Stream("b", "", {5}),
                             Stream("c", "", {2}), Stream("d", "", {6})};
  // Both "a" and "c" hold 2, in second and in first place, and both go.
  EXPECT_TRUE(RemoveStreamBySsrc(&streams, 2));
  ASSERT_EQ(2u, streams.size());
  EXPECT_EQ("b", streams[0].nick);
  EXPECT_EQ("d", streams[1].nick);
  // No holder is left, so the second removal reports false.
  EXPECT_FALSE(RemoveStreamBySsrc(&streams, 2));
  StreamParamsVec none;
  EXPECT_FALSE(RemoveStreamBySsrc(&none, 2));
}

}  // namespace
}  // namespace phone
