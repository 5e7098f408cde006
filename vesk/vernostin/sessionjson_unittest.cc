/*
 * Feeds literal JSON to the session parsers and checks the descriptions that come out, the
 * contents left out, and the warnings logged. The cases go from whole messages in both forms down
 * to content members, cryptos, streams and single codecs. Most use a fresh description, because a
 * failed parse may leave its target partly filled.
 */
#include "vesk/vernostin/sessionjson.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "vesk/base/json.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/jsontext_testutil.h"

namespace ostin {
namespace {

using testing_util::J;

// The message lists its contents as data, audio, video, so the expected order can come only from
// the parser. Several numbers and flags are sent as text to exercise the tolerant conversion.
TEST(SessionJsonTest, CurrentFormAddsContentsInOrder) {
  p2p::SessionDescription sdesc;
  ASSERT_TRUE(ParseSessionDescription(J(R"(["jlrtp","bob@example.org/b","s1",{
          "d":{"codecs":[[101,"orvane-data"]],
               "streams":[{"name":"chat","ssrcs":[1234]}]},
          "a":{"codecs":[[0,"PCMU",1,64000,8000]],"rtcp_mux":true,"s":"77",
               "partial":"true",
               "crypto":[{"cs":"AES_CM_128_HMAC_SHA1_80","kp":"inline:k",
                          "tag":1,"sp":"x"}],
               "rtp-hdrext":[{"uri":"urn:a","id":"3"}]},
          "v":{}}])"),
                                      &sdesc));
  ASSERT_EQ(3u, sdesc.contents().size());
  EXPECT_EQ("audio", sdesc.contents()[0].name);
  EXPECT_EQ("video", sdesc.contents()[1].name);  // added without codecs
  EXPECT_EQ("data", sdesc.contents()[2].name);
  for (const p2p::ContentInfo& content : sdesc.contents()) {
    EXPECT_EQ(phone::kNsJingleRtp, content.type);
  }

  const phone::AudioContentDescription* audio =
      phone::GetFirstAudioContentDescription(&sdesc);
  ASSERT_NE(nullptr, audio);
  ASSERT_EQ(1u, audio->codecs().size());
  EXPECT_EQ("PCMU", audio->codecs()[0].name);
  EXPECT_EQ(1, audio->codecs()[0].channels);
  EXPECT_EQ(64000, audio->codecs()[0].bitrate);
  EXPECT_EQ(8000, audio->codecs()[0].clockrate);
  EXPECT_TRUE(audio->rtcp_mux());
  EXPECT_TRUE(audio->partial());
  ASSERT_EQ(1u, audio->streams().size());
  // The legacy member "s":"77" turns into a stream that has one SSRC and no name.
  EXPECT_EQ("{ssrcs:[77];ssrc_groups:;}", audio->streams()[0].ToString());
  ASSERT_EQ(1u, audio->cryptos().size());
  EXPECT_EQ(1, audio->cryptos()[0].tag);
  EXPECT_EQ("AES_CM_128_HMAC_SHA1_80", audio->cryptos()[0].cipher_suite);
  EXPECT_EQ("inline:k", audio->cryptos()[0].key_params);
  EXPECT_EQ("x", audio->cryptos()[0].session_params);
  ASSERT_EQ(1u, audio->rtp_header_extensions().size());
  EXPECT_EQ(3, audio->rtp_header_extensions()[0].id);

  const phone::DataContentDescription* data =
      phone::GetFirstDataContentDescription(&sdesc);
  ASSERT_NE(nullptr, data);
  ASSERT_EQ(1u, data->codecs().size());
  EXPECT_EQ("DataCodec[101:orvane-data]", data->codecs()[0].ToString());
  // Not in the message: the value is the default that the data codec list parser fills in.
  EXPECT_EQ(90000, data->codecs()[0].clockrate);
  EXPECT_EQ("{name:chat;ssrcs:[1234];ssrc_groups:;}",
            data->streams()[0].ToString());
}

// Here "v":7 and "d":null are not objects and are skipped without an error, while an audio object
// with an empty codec list still counts as a content.
TEST(SessionJsonTest, CurrentFormSkipsNonObjectsAndFailsWhole) {
  p2p::SessionDescription sdesc;
  ASSERT_TRUE(ParseSessionDescription(
      J(R"(["jrtp","j","s",{"a":{"codecs":[]},"v":7,"d":null}])"), &sdesc));
  ASSERT_EQ(1u, sdesc.contents().size());
  EXPECT_EQ("audio", sdesc.contents()[0].name);

  p2p::SessionDescription none;
  // A session with no contents at all parses successfully.
  EXPECT_TRUE(ParseSessionDescription(J(R"(["jrtp","j","s",{}])"), &none));
  EXPECT_TRUE(none.contents().empty());

  // A failing video description fails the message and adds nothing.
  p2p::SessionDescription failed;
  // The audio object parses first, yet it must not be added once the video codec turns out to be
  // two positions short.
  EXPECT_FALSE(ParseSessionDescription(
      J(R"(["jrtp","j","s",{"a":{},"v":{"codecs":[[1,"x",2]]}}])"), &failed));
  EXPECT_TRUE(failed.contents().empty());
}

TEST(SessionJsonTest, OlderForm) {
  p2p::SessionDescription sdesc;
  // Six elements: the video content object is missing and counts as empty, and "bw":64 becomes
  // 64000 bits per second.
  ASSERT_TRUE(ParseSessionDescription(
      J(R"(["jlrtp","j","s",[[103,"ISAC",1,32000,16000]],[],{"bw":64}])"),
      &sdesc));
  ASSERT_EQ(1u, sdesc.contents().size());  // video without codecs left out
  EXPECT_EQ(64000, phone::GetFirstAudioContentDescription(&sdesc)->bandwidth());

  p2p::SessionDescription with_video;
  // An empty audio codec list and a null audio content still give an audio content, so there are
  // two in all.
  ASSERT_TRUE(ParseSessionDescription(
      J(R"(["jlrtp","j","s",[],[[100,"VP8",640,480,30]],null,{"rtcp_mux":1}])"),
      &with_video));
  ASSERT_EQ(2u, with_video.contents().size());
  const phone::VideoContentDescription* video =
      phone::GetFirstVideoContentDescription(&with_video);
  EXPECT_EQ(640, video->codecs()[0].width);
  EXPECT_EQ(30, video->codecs()[0].framerate);

  // None of these is an array of exactly four elements, so each one takes the older path and fails
  // there.
  const char* kFailing[] = {
      R"(["jlrtp","j","s"])",               // codec lists missing
      R"(["jlrtp","j","s",[],{}])",         // video list not an array
      R"(["jlrtp","j","s",[],[],"text"])",  // content not an object
      R"(["jlrtp","j","s",[[0,"PCMU",1,64000]],[]])",  // codec short
      R"({"a":1})",
      R"("jlrtp")",
  };
  for (const char* text : kFailing) {
    p2p::SessionDescription failed;
    EXPECT_FALSE(ParseSessionDescription(J(text), &failed)) << text;
    EXPECT_TRUE(failed.contents().empty()) << text;
  }
}

TEST(SessionJsonTest, ContentDescriptionMembers) {
  {
    phone::AudioContentDescription desc;
    // Null reads as an object without members, so the description keeps its defaults: automatic
    // bandwidth, both directions, no extension list.
    EXPECT_TRUE(ParseMediaContentDescription(Json::Value(), &desc));
    EXPECT_EQ(-1, desc.bandwidth());
    EXPECT_EQ(phone::MD_SENDRECV, desc.direction());
    EXPECT_FALSE(desc.rtp_header_extensions_set());
  }
  for (const char* text : {R"("audio")", "5", "[]"}) {
    LogCapture log;
    phone::AudioContentDescription desc;
    EXPECT_FALSE(ParseMediaContentDescription(J(text), &desc));
    EXPECT_TRUE(log.Has("Failed to parse media content description")) << text;
  }
  // Covers the conversion from kilobits: 2147483 is the last value whose product fits, and the
  // next one is clamped. Text that is no number, and 1e12, which exceeds an int, leave the
  // bandwidth automatic; true reads as 1 and gives 1000.
  const struct {
    const char* bw;
    int bandwidth;
  } kBandwidths[] = {
      {"-5", -1},
      {"\"64\"", 64000},
      {"0", 0},
      {"2147483", 2147483000},
      {"2147484", INT_MAX},
      {"2147483647", INT_MAX},
      {"\"x\"", -1},
      {"1e12", -1},
      {"true", 1000},
  };
  for (const auto& c : kBandwidths) {
    phone::VideoContentDescription desc;
    EXPECT_TRUE(ParseMediaContentDescription(
        J(std::string(R"({"bw":)") + c.bw + "}"), &desc));
    EXPECT_EQ(c.bandwidth, desc.bandwidth()) << c.bw;
  }
  {
    phone::AudioContentDescription desc;
    EXPECT_TRUE(ParseMediaContentDescription(J(R"({"rtp-hdrext":[]})"), &desc));
    // An empty list still counts as given, unlike the absent one in the null case above.
    EXPECT_TRUE(desc.rtp_header_extensions_set());
    EXPECT_TRUE(desc.rtp_header_extensions().empty());
  }
  // Failures of required members and of streams fail the description.
  for (const char* text : {
           R"({"codecs":{}})",
           R"({"codecs":[[0,"PCMU",1,64000,8000],[8]]})",
           R"({"rtp-hdrext":[{"uri":"u","id":1},{"uri":"v"}]})",
           R"({"rtp-hdrext":[{"id":1}]})",
           R"({"streams":[{"ssrcs":"5"}]})",
           R"({"streams":[{"ssrcs":[1,-1]}]})",
           R"({"streams":[{"ssrcGroups":[{"ssrcs":{}}]}]})",
       }) {
    // A new description for each text keeps the parts filled by one failure out of the next case.
    phone::AudioContentDescription desc;
    EXPECT_FALSE(ParseMediaContentDescription(J(text), &desc)) << text;
  }
  // Optional members of other types are ignored.
  for (const char* text : {R"({"streams":{},"rtp-hdrext":3,"crypto":"c"})",
                           R"({"s":-1,"rtcp_mux":"yes"})"}) {
    phone::AudioContentDescription desc;
    EXPECT_TRUE(ParseMediaContentDescription(J(text), &desc)) << text;
    // The "s" of -1 is not an unsigned number, so it adds no legacy stream.
    EXPECT_TRUE(desc.streams().empty());
    EXPECT_TRUE(desc.cryptos().empty());
    // The text "yes" is not accepted as a boolean, so the flag keeps its default.
    EXPECT_FALSE(desc.rtcp_mux());
  }
}

// The first entry lacks "kp", the second has a tag that is not a number, and the third is no
// object. Each costs one warning, and the good entry after them is still added.
TEST(SessionJsonTest, FailedCryptoIsSkippedAndItsKeyNeverLogged) {
  LogCapture log;
  phone::AudioContentDescription desc;
  EXPECT_TRUE(ParseMediaContentDescription(J(R"({"crypto":[{"cs":"A","tag":1},
                      {"cs":"B","kp":"inline:secret1","tag":"x"},
                      7,
                      {"cs":"C","kp":"inline:k2","tag":2}]})"),
                                           &desc));
  ASSERT_EQ(1u, desc.cryptos().size());
  EXPECT_EQ("C", desc.cryptos()[0].cipher_suite);
  // Counts the warnings by searching the log repeatedly; stepping one past each match keeps find()
  // from returning the same one forever.
  EXPECT_EQ(3u, [&] {
    size_t n = 0;
    for (size_t at = 0;
         (at = log.text().find("Failed to parse JSON for crypto params: ",
                               at)) != std::string::npos;
         ++at) {
      ++n;
    }
    return n;
  }());
  // The second entry does hold a key, so its warning must show the marker in place of the key
  // text.
  EXPECT_FALSE(log.Has("secret1")) << log.text();
  EXPECT_TRUE(log.Has("REDACTED")) << log.text();

  // A single object counts too.
  phone::VideoContentDescription one;
  EXPECT_TRUE(ParseMediaContentDescription(
      J(R"({"crypto":{"cs":"A","kp":"k","tag":"5"}})"), &one));
  ASSERT_EQ(1u, one.cryptos().size());
  EXPECT_EQ(5, one.cryptos()[0].tag);
}

// A "crypto" member with anything in it asks for crypto, so that a channel
// whose crypto cannot be used carries nothing rather than clear text.
TEST(SessionJsonTest, AnyCryptoMemberAsksForCrypto) {
  // The first three rows ask for nothing. The others do, though only the complete object yields an
  // entry; {} counts as content while [] does not.
  const struct {
    const char* text;
    bool required;
    size_t entries;
  } kCases[] = {
      {R"({})", false, 0},
      {R"({"crypto":null})", false, 0},
      {R"({"crypto":[]})", false, 0},
      {R"({"crypto":{"cs":"A","kp":"inline:k","tag":1}})", true, 1},
      {R"({"crypto":"AES_CM_128_HMAC_SHA1_80"})", true, 0},
      {R"({"crypto":7})", true, 0},
      {R"({"crypto":{}})", true, 0},
      {R"({"crypto":[{"cs":"A","tag":1}]})", true, 0},
  };
  for (const auto& c : kCases) {
    phone::DataContentDescription desc;
    ASSERT_TRUE(ParseMediaContentDescription(J(c.text), &desc)) << c.text;
    EXPECT_EQ(c.required, desc.crypto_required()) << c.text;
    EXPECT_EQ(c.entries, desc.cryptos().size()) << c.text;
  }
}

TEST(SessionJsonTest, Streams) {
  phone::VideoContentDescription desc;
  // Mixes a text SSRC with 4294967295, the largest 32-bit value, and adds a group without
  // semantics and a stream with no members at all.
  ASSERT_TRUE(ParseMediaContentDescription(J(R"({"streams":[
          {"ssrcs":["5", 4294967295],"name":"n","nick":"k","type":"t",
           "display":"d","cname":"c","label":"l",
           "ssrcGroups":[{"semantics":"FID","ssrcs":[5,6]},{"ssrcs":[]}]},
          {}]})"),
                                           &desc));
  ASSERT_EQ(2u, desc.streams().size());
  EXPECT_EQ(
      "{nick:k;name:n;ssrcs:[5,4294967295];ssrc_groups:{semantics:FID;ssrcs:"
      "[5,6]},{semantics:;ssrcs:[]};type:t;display:d;cname:c;sync_label:l}",
      desc.streams()[0].ToString());
  EXPECT_EQ("{ssrcs:[];ssrc_groups:;}", desc.streams()[1].ToString());
}

TEST(SessionJsonTest, CodecsRoundTrip) {
  const char* kAudio = R"([103,"ISAC",1,32000,16000])";
  phone::AudioCodec audio;
  ASSERT_TRUE(ParseAudioCodec(J(kAudio), &audio));
  EXPECT_EQ(103, audio.id);
  EXPECT_EQ("ISAC", audio.name);
  EXPECT_EQ(1, audio.channels);
  EXPECT_EQ(32000, audio.bitrate);
  EXPECT_EQ(16000, audio.clockrate);
  // Starts as an object with a member, to show that the writer replaces the old value and does not
  // add to it.
  Json::Value written(Json::objectValue);
  written["x"] = 1;
  AudioCodecToJson(audio, &written);
  EXPECT_EQ(J(kAudio), written);

  const char* kVideo = R"([100,"VP8",1280,720,30])";
  phone::VideoCodec video;
  // Text numbers and an extra sixth element are accepted; writing the codec back gives plain
  // numbers and drops the extra.
  ASSERT_TRUE(
      ParseVideoCodec(J(R"(["100","VP8","1280",720,30,"extra"])"), &video));
  VideoCodecToJson(video, &written);
  EXPECT_EQ(J(kVideo), written);
  // The array carries no clock rate, so this is the codec's default.
  EXPECT_EQ(90000, video.clockrate);

  // One array is a position short, and the other value is not an array; both must log the audio
  // codec warning.
  const struct {
    const char* text;
    const char* warning;
  } kBadCodecs[] = {
      {R"([103,"ISAC",1,32000])", "Failed to parse JSON for audio codec: "},
      {R"({"id":1})", "Failed to parse JSON for audio codec: "},
  };
  for (const auto& c : kBadCodecs) {
    LogCapture log;
    phone::AudioCodec codec;
    EXPECT_FALSE(ParseAudioCodec(J(c.text), &codec));
    EXPECT_TRUE(log.Has(c.warning)) << log.text();
  }
  {
    LogCapture log;
    // Only the last position is bad, so the warning shows that the frame rate is required too.
    EXPECT_FALSE(ParseVideoCodec(J(R"([1,"VP8",2,3,"x"])"), &video));
    EXPECT_TRUE(log.Has("Failed to parse JSON for video codec: "));
    phone::DataCodec data;
    EXPECT_FALSE(ParseDataCodec(J(R"([1])"), &data));
    EXPECT_TRUE(log.Has("Failed to parse JSON for data codec: "));
  }
}

}  // namespace
}  // namespace ostin
