/*
 * Most parsing tests start from one valid array and swap a single element through CandidateArray,
 * so that a result can be put down to that element. Accepted arrays are checked field by field;
 * refused ones must leave the candidate alone, log the expected warning and keep the password out
 * of it. A candidate is then written and read back, which shows what the format loses, and
 * interface records are checked for their order and defaults.
 */
#include "vesk/vernostin/candidatejson.h"

#include <gtest/gtest.h>

#include <string>

#include "vesk/base/json.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/jsontext_testutil.h"

namespace ostin {
namespace {

using testing_util::J;

// The example array with element |index| replaced by |replacement| (JSON).
Json::Value CandidateArray(int index = -1, const char* replacement = nullptr) {
  Json::Value array = J(
      R"(["10.0.0.5","5000","video_rtcp","u","secretpw","0.9","udp","0","local","eth0"])");
  // The replacement is parsed as JSON, so a string needs its own quotes: "5001" becomes a number,
  // "\"-1\"" a string. The default index -1 keeps the example whole.
  if (index >= 0) array[index] = J(replacement);
  return array;
}

TEST(CandidateJsonTest, ParsesTheExample) {
  p2p::Candidate candidate;
  // The array carries neither id nor foundation, so both must survive the parse.
  candidate.set_id("keep");
  candidate.set_foundation(42);
  ASSERT_TRUE(ParseCandidate(CandidateArray(), &candidate));
  EXPECT_EQ(2, candidate.component());
  EXPECT_EQ("10.0.0.5:5000", candidate.address().ToString());
  EXPECT_EQ("u", candidate.username());
  EXPECT_EQ("secretpw", candidate.password());
  // 0.9 * 127 is 114.3; 114 in the top byte makes 1912602624.
  EXPECT_EQ(1912602624u, candidate.priority());
  EXPECT_EQ("udp", candidate.protocol());
  EXPECT_EQ(0u, candidate.generation());
  EXPECT_EQ("local", candidate.type());
  EXPECT_EQ("eth0", candidate.network_name());
  EXPECT_EQ("keep", candidate.id());
  EXPECT_EQ(42u, candidate.foundation());

  // The port as a JSON number, a peer-reflexive type, a host name.
  ASSERT_TRUE(ParseCandidate(CandidateArray(1, "5001"), &candidate));
  EXPECT_EQ(5001, candidate.address().port());
  ASSERT_TRUE(ParseCandidate(CandidateArray(8, "\"prflx\""), &candidate));
  EXPECT_EQ("prflx", candidate.type());
  ASSERT_TRUE(
      ParseCandidate(CandidateArray(0, "\"host.example.org\""), &candidate));
  EXPECT_EQ("host.example.org", candidate.address().hostname());
}

TEST(CandidateJsonTest, Preferences) {
  // The products with 127 explain the odd inputs. 2.0158 gives just over 256 and so the largest
  // priority, while 2.0157 gives 255.99 and is cut to 255. -0.0078741 lands just below -1 and is
  // out of range, but -0.005 gives -0.635, which truncates to 0. 3.4e38 still fits a float, though
  // its product overflows to infinity.
  const struct {
    const char* text;
    uint32_t priority;
  } kCases[] = {
      {"1", 2130706432u},     {"0.9", 1912602624u},
      {"0.5abc", 63u << 24},  {"0", 0u},
      {"3", 4294967295u},     {"2.0158", 4294967295u},
      {"2.0157", 255u << 24}, {"1e30", 4294967295u},
      {"-5", 4294967295u},    {"-0.0078741", 4294967295u},
      {"-0.005", 0u},         {"3.4e38", 4294967295u},
  };
  for (const auto& c : kCases) {
    p2p::Candidate candidate;
    ASSERT_TRUE(ParseCandidate(
        CandidateArray(5, (std::string("\"") + c.text + "\"").c_str()),
        &candidate))
        << c.text;
    EXPECT_EQ(c.priority, candidate.priority()) << c.text;
  }
  // None of these yields a usable number: 1e50 is beyond a float's range, and the empty text and
  // the lone sign have no digits.
  for (const char* text : {"abc", "inf", "nan", "", "1e50", "-"}) {
    LogCapture log;
    p2p::Candidate candidate;
    EXPECT_FALSE(ParseCandidate(
        CandidateArray(5, (std::string("\"") + text + "\"").c_str()),
        &candidate))
        << text;
    EXPECT_TRUE(log.Has("Failed to parse JSON float for value: ")) << text;
    // The channel name has been resolved by the time the preference fails, yet its component must
    // not have been stored.
    EXPECT_EQ(0, candidate.component());
  }
}

TEST(CandidateJsonTest, RefusedArraysLeaveTheCandidateAndHideThePassword) {
  // The cases in turn: nine elements instead of ten, a port too large, a negative one, one with
  // trailing text, a null user name, an array as network name, an object instead of the array, and
  // a name that is no channel.
  const struct {
    Json::Value array;
    const char* warning;
  } kCases[] = {
      {J(R"(["10.0.0.5","5000","rtp","u","secretpw","1","udp","0","local"])"),
       "Failed to parse JSON for value: "},
      {CandidateArray(1, "70000"), "Failed to parse JSON for value: "},
      {CandidateArray(1, "\"-1\""), "Failed to parse JSON for value: "},
      {CandidateArray(1, "\"50x\""), "Failed to parse JSON for value: "},
      {CandidateArray(3, "null"), "Failed to parse JSON for value: "},
      {CandidateArray(9, "[1]"), "Failed to parse JSON for value: "},
      {J(R"({"0":"x"})"), "Failed to parse JSON for value: "},
      {CandidateArray(2, "\"video\""),
       "Failed to parse JSON because of unknown channel name: video"},
  };
  for (const auto& c : kCases) {
    LogCapture log;
    p2p::Candidate candidate;
    // A marker: finding it afterwards proves the refused parse did not write the field.
    candidate.set_username("before");
    EXPECT_FALSE(ParseCandidate(c.array, &candidate))
        << vesk_base::JsonValueToString(c.array);
    EXPECT_TRUE(log.Has(c.warning)) << log.text();
    EXPECT_FALSE(log.Has("secretpw")) << log.text();
    EXPECT_EQ("before", candidate.username());
    EXPECT_EQ(0u, candidate.priority());
  }
  // A generation that is not a number leaves the one the candidate had.
  p2p::Candidate candidate;
  candidate.set_generation(7);
  ASSERT_TRUE(ParseCandidate(CandidateArray(7, "\"x\""), &candidate));
  EXPECT_EQ(7u, candidate.generation());
  // The generation may also come as a JSON number, up to the largest uint32_t.
  ASSERT_TRUE(ParseCandidate(CandidateArray(7, "4294967295"), &candidate));
  EXPECT_EQ(4294967295u, candidate.generation());
}

TEST(CandidateJsonTest, WritesAndReadsBack) {
  p2p::Candidate candidate;
  candidate.set_component(1);
  candidate.set_address(vesk_base::SocketAddress("192.168.1.2", 6000));
  candidate.set_username("uf");
  candidate.set_password("pw");
  // The lower bits are set on purpose of the comparison below, where only the top byte comes back.
  candidate.set_priority((126u << 24) | 0x123456);
  candidate.set_protocol("tcp");
  candidate.set_generation(3);
  candidate.set_type("stun");
  candidate.set_network_name("wlan0");

  Json::Value value;
  CandidateToJson(candidate, 1, &value);
  EXPECT_EQ(J(R"(["192.168.1.2","6000","video_rtp","uf","pw","0.992126",
                  "tcp","3","stun","wlan0"])"),
            value);
  p2p::Candidate back;
  ASSERT_TRUE(ParseCandidate(value, &back));
  // 0.992126 * 127 is 126.000002, which truncates to 126 again.
  EXPECT_EQ(126u << 24, back.priority());  // the lower 24 bits are lost
  EXPECT_EQ(candidate.address(), back.address());
  EXPECT_EQ(1, back.component());

  // Media type 5 has no channel names, so that element is written empty instead of failing.
  CandidateToJson(candidate, 5, &value);
  EXPECT_EQ("", value[2].asString());
  candidate.set_address(vesk_base::SocketAddress());
  CandidateToJson(candidate, 0, &value);
  EXPECT_EQ("", value[0].asString());
  EXPECT_EQ("rtp", value[2].asString());

  EXPECT_EQ("1", PriorityToPreferenceText(127u << 24));
  EXPECT_EQ("0", PriorityToPreferenceText(0xFFFFFF));
  // The top byte 255 gives 255/127, more than 1, so a written preference is not confined to 0..1.
  EXPECT_EQ("2.00787", PriorityToPreferenceText(0xFFFFFFFFu));
}

TEST(CandidateJsonTest, NetworkInfo) {
  Json::Value value(Json::objectValue);
  NetworkInfoToJson(p2p::NicMap(), &value);
  EXPECT_EQ(Json::Value(Json::arrayValue), value);
  // A null target must simply be ignored; the test passes by returning.
  NetworkInfoToJson(p2p::NicMap(), nullptr);

  p2p::NicMap nics;
  vesk_base::IPAddress b(0x0A000002), a(0x0A000001);
  // The higher address is inserted first, so the order checked below must come from the map and
  // not from insertion.
  p2p::NicInfo& second = nics[p2p::NicId(b, vesk_base::SocketAddress())];
  second.ip = b;
  p2p::NicInfo& first =
      nics[p2p::NicId(a, vesk_base::SocketAddress("10.1.1.1", 8080))];
  first.ip = a;
  first.external_address = vesk_base::SocketAddress("203.0.113.7", 1234);
  first.proxy_info.type = vesk_base::PROXY_TYPE_HTTPS;
  first.proxy_info.address = vesk_base::SocketAddress("10.1.1.1", 8080);
  first.udp.rtt = 25;
  first.tcp.error = 3;
  // The same interface without a proxy is a key of its own, which makes three records in all.
  nics[p2p::NicId(a, vesk_base::SocketAddress())].ip = a;

  NetworkInfoToJson(nics, &value);
  ASSERT_EQ(3u, value.size());
  // Ordered by interface, then by proxy address.
  EXPECT_EQ("", value[0]["proxyIp"].asString());
  EXPECT_EQ("10.1.1.1", value[1]["proxyIp"].asString());
  EXPECT_EQ("10.0.0.2", value[2]["localIp"].asString());
  // The record with the proxy, the one whose fields were filled in above.
  const Json::Value& o = value[1];
  EXPECT_EQ("10.0.0.1", o["localIp"].asString());
  EXPECT_EQ("203.0.113.7", o["externalIp"].asString());
  EXPECT_EQ("", o["stunServerIp"].asString());
  EXPECT_EQ("https", o["proxyType"].asString());
  EXPECT_EQ("unknown", o["proxyAuth"].asString());
  EXPECT_EQ(J(R"({"rtt":25,"error":0})"), o["udp"]);
  EXPECT_EQ(J(R"({"rtt":-1,"error":3})"), o["tcp"]);
  // Results that were never set show the defaults: rtt -1 and error 0.
  for (const char* kind : {"stun", "http", "https", "ssltcp"}) {
    EXPECT_EQ(J(R"({"rtt":-1,"error":0})"), o[kind]) << kind;
  }
  EXPECT_EQ("none", value[0]["proxyType"].asString());
}

}  // namespace
}  // namespace ostin
