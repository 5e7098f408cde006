/*
 * Checks how peer addresses are classified and what the classification does to media descriptions.
 * The rules are built from an in-memory settings table, so the same path from settings to rules is
 * used as with a real store. One test runs a table of addresses through the three questions,
 * another covers defaults and empty settings, and the last applies the rules to descriptions in
 * sequence, where later steps build on what earlier ones left.
 */
#include "vesk/vernostin/peerdomainrules.h"

#include <gtest/gtest.h>

#include "vesk/vernostin/tablesettings_testutil.h"

namespace ostin {
namespace {

// The table is gone once this returns; the rules stay usable because they hold their own strings.
PeerDomainRules TestRules() {
  testing_util::TableSettings settings;
  settings.strings[kConferenceDomain1Setting] = "muc.example.net";
  settings.strings[kConferenceDomain2Setting] = "rooms.example.net";
  settings.strings[kConferenceBotDomainSetting] = "bots.example.net";
  settings.strings[kMakerDomainSetting] = "maker.example";
  settings.strings[kMakerExcludedSubdomain1Setting] = "guest.maker.example";
  settings.strings[kMakerExcludedSubdomain2Setting] = "open.maker.example";
  return PeerDomainRules::FromSettings(&settings);
}

TEST(PeerDomainRulesTest, Tests) {
  const PeerDomainRules rules = TestRules();
  // The three flags are independent answers for one address. The near misses matter most: a
  // subdomain of a room domain is no room, whereas a subdomain of the maker domain does count
  // unless it is itself excluded.
  const struct {
    const char* jid;
    bool conference, bot, maker;
  } kCases[] = {
      {"room@muc.example.net/nick", true, false, false},
      {"room@ROOMS.example.net", true, false, false},  // normalised first
      {"room@x.muc.example.net", false, false, false},
      {"vc-1@bots.example.net/r", false, true, false},
      {"xvcx@bots.example.net", false, true, false},
      {"agent@bots.example.net", false, false, false},  // no "vc"
      {"vc@muc.example.net", true, false, false},
      {"me@maker.example/r", false, false, true},
      {"me@eu.maker.example", false, false, true},
      {"me@a.b.maker.example", false, false, true},
      {"me@othermaker.example", false, false, false},  // no "." before it
      {"me@guest.maker.example", false, false, false},
      {"me@open.maker.example", false, false, false},
      {"me@x.guest.maker.example", false, false, true},
      {"me@maker.example.org", false, false, false},
      {"bad user@muc.example.net", false, false, false},  // invalid: no domain
      {"", false, false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.conference, rules.IsConferenceDomain(c.jid)) << c.jid;
    EXPECT_EQ(c.bot, rules.IsConferenceBot(c.jid)) << c.jid;
    EXPECT_EQ(c.maker, rules.IsMakerDomain(c.jid)) << c.jid;
  }
}

// Null settings must give the built-in names, and settings that are present but empty must replace
// them rather than fall back.
TEST(PeerDomainRulesTest, DefaultsAndEmptySettings) {
  PeerDomainRules defaults = PeerDomainRules::FromSettings(nullptr);
  EXPECT_TRUE(defaults.IsConferenceDomain("r@conference.example.org"));
  EXPECT_TRUE(defaults.IsMakerDomain("u@example.com"));

  // Settings left empty match nothing, not even an invalid address.
  testing_util::TableSettings settings;
  for (const char* key : {kConferenceDomain1Setting, kConferenceDomain2Setting,
                          kConferenceBotDomainSetting, kMakerDomainSetting}) {
    settings.strings[key] = "";
  }
  PeerDomainRules empty = PeerDomainRules::FromSettings(&settings);
  for (const char* jid : {"", "a b@c", "vc@d", "u@example.com"}) {
    EXPECT_FALSE(empty.IsConferenceDomain(jid)) << jid;
    EXPECT_FALSE(empty.IsConferenceBot(jid)) << jid;
    EXPECT_FALSE(empty.IsMakerDomain(jid)) << jid;
  }
}

TEST(PeerDomainRulesTest, ConferenceSettings) {
  const PeerDomainRules rules = TestRules();
  // An extension that the rules know nothing of, with an id other than the audio level's 1, so
  // that kept and added entries can be told apart.
  const phone::RtpHeaderExtension offset("urn:example:toffset", 2);
  // Starts both descriptions afresh with just this one extension, so the counts below begin at 1.
  auto make = [&offset](phone::AudioContentDescription* audio,
                        phone::VideoContentDescription* video) {
    *audio = phone::AudioContentDescription();
    *video = phone::VideoContentDescription();
    audio->AddRtpHeaderExtension(offset);
    video->AddRtpHeaderExtension(offset);
  };
  phone::AudioContentDescription audio;
  phone::VideoContentDescription video;

  // A room: conference mode; the audio level appended, again on an update.
  make(&audio, &video);
  // The offset stays at index 0 and the audio level goes behind it at index 1; the video keeps its
  // single entry.
  ApplyConferenceSettings(rules, "room@muc.example.net", &audio, &video);
  EXPECT_TRUE(audio.conference_mode());
  EXPECT_FALSE(audio.agc_minus_10db());
  ASSERT_EQ(2u, audio.rtp_header_extensions().size());
  EXPECT_EQ(kRtpAudioLevelHeaderExtension,
            audio.rtp_header_extensions()[1].uri);
  EXPECT_EQ(1, audio.rtp_header_extensions()[1].id);
  EXPECT_TRUE(video.conference_mode());
  EXPECT_EQ(1u, video.rtp_header_extensions().size());
  // The second call does not look for an existing audio-level entry, so the count goes from 2 to
  // 3. It also shows that the video may be null.
  ApplyConferenceSettings(rules, "room@muc.example.net", &audio, nullptr);
  EXPECT_EQ(3u, audio.rtp_header_extensions().size());

  // The bot: gain offset, video without extensions, audio ones kept.
  make(&audio, &video);
  // The bot is no room, so the audio gets no audio-level entry and still holds only the offset.
  ApplyConferenceSettings(rules, "vc1@bots.example.net", &audio, &video);
  EXPECT_TRUE(audio.conference_mode());
  EXPECT_TRUE(audio.agc_minus_10db());
  EXPECT_EQ(1u, audio.rtp_header_extensions().size());
  EXPECT_TRUE(video.conference_mode());
  EXPECT_TRUE(video.rtp_header_extensions().empty());
  // The list is empty yet still marked as set, which keeps it distinct from a description that had
  // no such list.
  EXPECT_TRUE(video.rtp_header_extensions_set());

  // Anyone else: everything off; what the page gave stays.
  audio.set_conference_mode(true);
  // With both flags true beforehand, false afterwards proves that the call wrote them.
  audio.set_agc_minus_10db(true);
  // The bot's step emptied the video list, so this one entry is all that the last count should
  // find.
  video.AddRtpHeaderExtension(offset);
  // This address shares the bot's domain but lacks "vc" in its node, so it is treated like any
  // other peer.
  ApplyConferenceSettings(rules, "agent@bots.example.net", &audio, &video);
  EXPECT_FALSE(audio.conference_mode());
  EXPECT_FALSE(audio.agc_minus_10db());
  EXPECT_FALSE(video.conference_mode());
  EXPECT_EQ(1u, video.rtp_header_extensions().size());
  // With neither content given there is nothing to write, and the call must simply return.
  ApplyConferenceSettings(rules, "agent@bots.example.net", nullptr, nullptr);
}

}  // namespace
}  // namespace ostin
