/*
 * Checks the content lookups against small session descriptions built by hand, the copying of a
 * whole description, and the channel name table in both directions. The lookups serve the copy
 * test too, as its way to reach the copied audio description. Failed name lookups are given
 * outputs with known start values, so that an unwanted write would show.
 */
#include "vesk/session/phone/contentlookup.h"

#include <gtest/gtest.h>

#include <memory>

namespace phone {
namespace {

TEST(ContentLookupTest, FirstContentOfEachKind) {
  p2p::SessionDescription sdesc;
  sdesc.AddContent("v", kNsJingleRtp, new VideoContentDescription);
  // An audio description under another namespace does not count.
  sdesc.AddContent("other", "urn:example:other", new AudioContentDescription);
  sdesc.AddContent("a1", kNsJingleRtp, new AudioContentDescription);
  sdesc.AddContent("a2", kNsJingleRtp, new AudioContentDescription);

  // An ASSERT, because the next line dereferences the result.
  ASSERT_NE(nullptr, GetFirstAudioContent(&sdesc));
  EXPECT_EQ("a1", GetFirstAudioContent(&sdesc)->name);
  EXPECT_EQ("v", GetFirstVideoContent(&sdesc)->name);
  EXPECT_EQ(nullptr, GetFirstDataContent(&sdesc));
  // Index 2 is "a1": "v" has index 0 and "other" index 1. The description lookup must pass over
  // the same contents as the content lookup.
  EXPECT_EQ(sdesc.contents()[2].description,
            GetFirstAudioContentDescription(&sdesc));
  EXPECT_EQ(nullptr, GetFirstDataContentDescription(&sdesc));
  EXPECT_EQ(nullptr, GetFirstAudioContent(nullptr));
  EXPECT_EQ(nullptr, GetFirstVideoContentDescription(nullptr));
}

TEST(ContentLookupTest, CopyIsDeep) {
  p2p::SessionDescription sdesc;
  auto* audio = new AudioContentDescription;
  audio->AddCodec(AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  audio->set_agc_minus_10db(true);
  audio->set_lang("en");
  audio->AddCrypto(CryptoParams(1, "suite", "inline:key", ""));
  sdesc.AddContent("audio", kNsJingleRtp, audio);
  sdesc.AddTransportInfo(
      p2p::TransportInfo("audio", p2p::TransportDescription("uf", "pw")));

  std::unique_ptr<p2p::SessionDescription> copy(sdesc.Copy());
  const AudioContentDescription* copied =
      GetFirstAudioContentDescription(copy.get());
  ASSERT_NE(nullptr, copied);
  // Different addresses show that the description itself was duplicated; the checks after it show
  // that its values came along.
  EXPECT_NE(audio, copied);
  EXPECT_EQ(1u, copied->codecs().size());
  EXPECT_TRUE(copied->agc_minus_10db());
  EXPECT_EQ("en", copied->lang());
  EXPECT_EQ("inline:key", copied->cryptos()[0].key_params);
  // Direction and bandwidth were not set above, so these are the defaults of a new description,
  // kept by the copy.
  EXPECT_EQ(MD_SENDRECV, copied->direction());
  EXPECT_EQ(kAutoBandwidth, copied->bandwidth());
  ASSERT_NE(nullptr, copy->GetTransportInfoByName("audio"));
  EXPECT_EQ("pw", copy->GetTransportInfoByName("audio")->description.ice_pwd);
  EXPECT_EQ(nullptr, copy->GetTransportInfoByName("video"));
  // Looking up by name and by media type must lead to the same object inside the copy.
  EXPECT_EQ(copied, copy->GetContentDescriptionByName("audio"));
}

TEST(ContentLookupTest, ChannelNames) {
  const struct {
    const char* name;
    int component;
    MediaType type;
  } kNames[] = {
      {"rtp", 1, MEDIA_TYPE_AUDIO},       {"rtcp", 2, MEDIA_TYPE_AUDIO},
      {"video_rtp", 1, MEDIA_TYPE_VIDEO}, {"video_rtcp", 2, MEDIA_TYPE_VIDEO},
      {"data_rtp", 1, MEDIA_TYPE_DATA},   {"data_rtcp", 2, MEDIA_TYPE_DATA},
  };
  for (const auto& n : kNames) {
    int component = 0;
    MediaType type = MEDIA_TYPE_AUDIO;
    EXPECT_TRUE(GetComponentFromChannelName(n.name, &component));
    EXPECT_TRUE(GetMediaTypeFromChannelName(n.name, &type));
    EXPECT_EQ(n.component, component) << n.name;
    EXPECT_EQ(n.type, type) << n.name;
    std::string name;
    EXPECT_TRUE(GetChannelNameFromComponent(n.component, n.type, &name));
    EXPECT_EQ(n.name, name);
  }
  // Each entry misses the table in its own way: wrong case, only the front part of a name, empty,
  // and a trailing space. The comparison neither trims nor folds case.
  for (const char* unknown : {"RTP", "video", "", "rtp "}) {
    // No row has component 7, so a write from the table could not go unnoticed.
    int component = 7;
    MediaType type = MEDIA_TYPE_DATA;
    EXPECT_FALSE(GetComponentFromChannelName(unknown, &component));
    EXPECT_FALSE(GetMediaTypeFromChannelName(unknown, &type));
    EXPECT_EQ(7, component);
    EXPECT_EQ(MEDIA_TYPE_DATA, type);
  }
  std::string name = "kept";
  EXPECT_FALSE(GetChannelNameFromComponent(3, MEDIA_TYPE_AUDIO, &name));
  // The component is valid here and the media type matches no row, while the call before has it
  // the other way round. One name variable serves both, so it must survive two failures.
  EXPECT_FALSE(
      GetChannelNameFromComponent(1, static_cast<MediaType>(5), &name));
  EXPECT_EQ("kept", name);
}

}  // namespace
}  // namespace phone
