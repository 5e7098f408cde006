/*
 * Drives SrtpFilter, SrtpStat and libsrtp itself to pin down SDES key parsing, the offer/answer
 * states, packet protection and error reporting. In the fixture one filter offers and the other
 * answers; packets built by hand are then protected in place by the first and unprotected by the
 * second. A pair keeps its replay history while it stays keyed, so a packet meant to be accepted
 * needs a sequence number not yet used on that pair. Timing cases hold the process clock still,
 * and log captures tell one refusal from another. The last part derives keys and one packet
 * directly with OpenSSL, so that the filter is checked against something other than libsrtp.
 */
#include "vesk/session/phone/srtpfilter.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <srtp2/srtp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "vesk/base/base64.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/timeutils.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// RFC 4568's example key, and a second one.
const char kTestKey1[] = "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR";
const char kTestKey2[] = "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj";

// Byte i of the key is i * 7 + 1 modulo 256, which replaces the fill completely. Padded Base64
// takes 40 characters for 29 bytes as it does for 30, so a 29-byte key cannot be told from a good
// one by its text length, only by decoding it.
std::string InlineKeyOfLength(size_t len) {
  std::string raw(len, '\x5a');
  for (size_t i = 0; i < len; ++i) raw[i] = static_cast<char>(i * 7 + 1);
  std::string b64;
  vesk_base::Base64::EncodeFromArray(raw.data(), raw.size(), &b64);
  return "inline:" + b64;
}

// The process clock held at |ms| for the life of the record.
struct ScopedFakeClock {
  explicit ScopedFakeClock(uint32_t ms) { platform::SetFakeClockMs(ms); }
  // Clearing in the destructor also covers a test that leaves early through an ASSERT, so a frozen
  // clock never leaks into the next test.
  ~ScopedFakeClock() { platform::ClearFakeClock(); }
};

std::vector<CryptoParams> Params(int tag, const char* suite, const char* key) {
  return {CryptoParams(tag, suite, key, "")};
}

// A 12-byte header and |payload| bytes, in a buffer with room for the tag.
std::vector<uint8_t> MakeRtp(uint16_t seq, uint32_t ssrc, size_t payload,
                             size_t room = 64) {
  // The returned size includes the spare room, so callers pass 12 + payload as the packet length
  // and size() as the room.
  std::vector<uint8_t> p(12 + payload + room, 0);
  // Version 2 with no padding, extension or CSRCs, which makes the header exactly 12 bytes; the
  // payload offsets used below depend on that.
  p[0] = 0x80;
  p[1] = 96;
  // Header fields are in network byte order: sequence number 0x1234 is stored as 0x12, 0x34. The
  // timestamp in bytes 4 to 7 stays 0.
  p[2] = seq >> 8;
  p[3] = seq & 0xFF;
  p[8] = ssrc >> 24;
  p[9] = (ssrc >> 16) & 0xFF;
  p[10] = (ssrc >> 8) & 0xFF;
  p[11] = ssrc & 0xFF;
  // Each payload byte holds its own index modulo 256, so a test can check a decrypted byte without
  // keeping a copy.
  for (size_t i = 0; i < payload; ++i) p[12 + i] = static_cast<uint8_t>(i);
  return p;
}

std::vector<uint8_t> MakeRtcp(uint32_t ssrc) {
  // A receiver report without blocks, 8 bytes, with room.
  std::vector<uint8_t> p(8 + 64, 0);
  p[0] = 0x80;
  p[1] = 201;
  // The RTCP length field counts 32-bit words less one: 8 bytes are 2 words, hence 1.
  p[3] = 1;
  p[4] = ssrc >> 24;
  p[7] = ssrc & 0xFF;
  return p;
}

// Deriving from has_slots lets a test connect a filter's error signal to the fixture itself.
class SrtpFilterTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void OnError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error) {
    // Appending keeps the order of the reports, which the tests check by index.
    errors_.emplace_back(ssrc, mode, error);
  }

 protected:
  // f1 offers, f2 answers, with the given suite.
  void Negotiate(const char* suite) {
    // Both sides see the same offer and answer with the source mirrored, so f1 sends with
    // kTestKey1 and f2 with kTestKey2. An ASSERT that fails in here leaves only this helper; the
    // calling test goes on.
    ASSERT_TRUE(f1().SetOffer(Params(1, suite, kTestKey1), SrtpFilter::CS_LOCAL));
    ASSERT_TRUE(f2().SetOffer(Params(1, suite, kTestKey1), SrtpFilter::CS_REMOTE));
    ASSERT_TRUE(f2().SetAnswer(Params(1, suite, kTestKey2), SrtpFilter::CS_LOCAL));
    ASSERT_TRUE(f1().SetAnswer(Params(1, suite, kTestKey2), SrtpFilter::CS_REMOTE));
    ASSERT_TRUE(f1().IsActive());
    ASSERT_TRUE(f2().IsActive());
  }
  // Protects on f1 and unprotects on f2; the clear text must come back.
  void RoundTrip(uint16_t seq) {
    // The sequence number must be new to the current pair of sessions, or f2 refuses the packet as
    // a replay. The length 112 is the 12-byte header plus 100 payload bytes.
    std::vector<uint8_t> p = MakeRtp(seq, 0x1234, 100);
    // Protection overwrites the buffer, so the clear text has to be copied first.
    std::vector<uint8_t> clear(p.begin(), p.begin() + 112);
    int len = 0;
    ASSERT_TRUE(f1().ProtectRtp(p.data(), 112, static_cast<int>(p.size()), &len));
    // Only growth is checked because the tag length depends on the suite: 10 bytes for one, 4 for
    // the other.
    EXPECT_GT(len, 112);
    // The comparison starts after the header because SRTP encrypts the payload only; the header is
    // authenticated but stays readable.
    EXPECT_NE(0, std::memcmp(p.data() + 12, clear.data() + 12, 100));
    int out = 0;
    ASSERT_TRUE(f2().UnprotectRtp(p.data(), len, &out));
    ASSERT_EQ(112, out);
    EXPECT_EQ(0, std::memcmp(p.data(), clear.data(), 112));
  }

  SrtpFilter& f1() { return *f1p_; }
  SrtpFilter& f2() { return *f2p_; }

  // Held by pointer because a filter cannot be copied or assigned; a test that needs a fresh pair
  // replaces the objects.
  std::unique_ptr<SrtpFilter> f1p_ = std::make_unique<SrtpFilter>();
  std::unique_ptr<SrtpFilter> f2p_ = std::make_unique<SrtpFilter>();
  std::vector<std::tuple<uint32_t, SrtpFilter::Mode, SrtpFilter::Error>>
      errors_;
};

TEST(SrtpKeyParamsTest, OnlyInlineBase64OfThirtyBytes) {
  struct Case {
    std::string key_params;
    bool ok;
  } cases[] = {
      {kTestKey1, true},
      {kTestKey2, true},
      {InlineKeyOfLength(30), true},
      {InlineKeyOfLength(29), false},
      {InlineKeyOfLength(31), false},
      {std::string(kTestKey1) + "|2^20|1:32", false},  // lifetime, key index
      {std::string(kTestKey1) + "|2^20", false},
      {"uri:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR", false},
      {"inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtx!VBR", false},  // bad Base64
      {"inline:", false},
      {"", false},
  };
  for (const Case& c : cases) {
    uint8_t key[30] = {0};
    EXPECT_EQ(c.ok, SrtpFilter::ParseKeyParams(c.key_params, key, 30))
        << c.key_params;
  }
  uint8_t key[30];
  // An ASSERT, since the buffer is uninitialised and must not be compared after a failed parse. As
  // a check of the table below, the first four characters, "PS1u", have the values 15, 18, 53 and
  // 46, whose 24 bits are 3d 2d 6e.
  ASSERT_TRUE(SrtpFilter::ParseKeyParams(kTestKey1, key, 30));
  // Decoded elsewhere: the 16-byte master key, then the 14-byte salt.
  const uint8_t kExpected[30] = {
      0x3d, 0x2d, 0x6e, 0x40, 0x25, 0x5e, 0x78, 0x21, 0x42, 0x6a,
      0x75, 0x66, 0x72, 0x39, 0x29, 0x3f, 0x2c, 0x23, 0x35, 0x68,
      0x5c, 0x60, 0x3d, 0x26, 0x5d, 0x7b, 0x71, 0x69, 0x50, 0x51};
  EXPECT_EQ(0, std::memcmp(key, kExpected, 30));
}

TEST_F(SrtpFilterTest, OfferAnswerStates) {
  const auto offer = Params(1, kCsAesCm128HmacSha1_80, kTestKey1);
  const auto answer = Params(1, kCsAesCm128HmacSha1_80, kTestKey2);
  const std::vector<CryptoParams> none;
  // The refusal leaves the filter in ST_INIT, so the offer that follows is still taken as a first
  // one.
  EXPECT_FALSE(f1().SetAnswer(answer, SrtpFilter::CS_REMOTE));  // no offer
  EXPECT_TRUE(f1().SetOffer(offer, SrtpFilter::CS_LOCAL));
  EXPECT_EQ(SrtpFilter::ST_SENTOFFER, f1().state());
  EXPECT_TRUE(f1().SetOffer(offer, SrtpFilter::CS_LOCAL));  // again: still sent
  EXPECT_EQ(SrtpFilter::ST_SENTUPDATEDOFFER, f1().state());
  EXPECT_FALSE(f2().IsActive());

  // A separate filter, because f1 has already moved on to the updated-offer state and the next
  // steps need a first offer.
  SrtpFilter f;
  EXPECT_TRUE(f.SetOffer(offer, SrtpFilter::CS_LOCAL));
  {
    LogCapture log;
    // While a local offer is pending, a remote offer is refused, and so is an answer from the
    // local side: the answer has to come from the party that did not offer.
    EXPECT_FALSE(f.SetOffer(offer, SrtpFilter::CS_REMOTE));
    EXPECT_TRUE(log.Contains("Wrong state to update SRTP offer"));
    EXPECT_FALSE(f.SetAnswer(answer, SrtpFilter::CS_LOCAL));
    EXPECT_TRUE(log.Contains("Invalid state for SRTP answer"));
  }
  // Neither refusal disturbed the pending offer, which the provisional answers below still rely
  // on.
  EXPECT_EQ(SrtpFilter::ST_SENTOFFER, f.state());
  // A provisional answer without crypto, then one with: active.
  EXPECT_TRUE(f.SetProvisionalAnswer(none, SrtpFilter::CS_REMOTE));
  EXPECT_EQ(SrtpFilter::ST_RECEIVEDPRANSWER_NO_CRYPTO, f.state());
  EXPECT_FALSE(f.IsActive());
  EXPECT_TRUE(f.SetProvisionalAnswer(answer, SrtpFilter::CS_REMOTE));
  EXPECT_EQ(SrtpFilter::ST_RECEIVEDPRANSWER, f.state());
  EXPECT_TRUE(f.IsActive());
  // A final answer is accepted on top of a provisional one to the same offer; the provisional
  // answer does not use the offer up.
  EXPECT_TRUE(f.SetAnswer(answer, SrtpFilter::CS_REMOTE));
  EXPECT_EQ(SrtpFilter::ST_ACTIVE, f.state());
  // The offer is cleared: an answer needs a new one.
  EXPECT_TRUE(f.SetOffer(offer, SrtpFilter::CS_REMOTE));
  EXPECT_EQ(SrtpFilter::ST_RECEIVEDUPDATEDOFFER, f.state());
  // IsActive() compares the state with ST_ACTIVE (5), so an updated offer, state 7 here, still
  // counts as active and media can keep flowing during a renegotiation.
  EXPECT_TRUE(f.IsActive());
  EXPECT_TRUE(f.SetProvisionalAnswer(answer, SrtpFilter::CS_LOCAL));
  EXPECT_EQ(SrtpFilter::ST_SENTPRANSWER, f.state());
  {
    LogCapture log;
    // A final answer without crypto is a success, not an error: it turns SRTP off and returns the
    // filter to ST_INIT. The provisional one without crypto further up only moved to a waiting
    // state.
    EXPECT_TRUE(f.SetAnswer(none, SrtpFilter::CS_LOCAL));
    EXPECT_TRUE(log.Contains("SRTP reset to init state"));
  }
  EXPECT_EQ(SrtpFilter::ST_INIT, f.state());
  EXPECT_FALSE(f.IsActive());
  // A provisional answer without crypto from the local side.
  EXPECT_TRUE(f.SetOffer(offer, SrtpFilter::CS_REMOTE));
  EXPECT_TRUE(f.SetProvisionalAnswer(none, SrtpFilter::CS_LOCAL));
  EXPECT_EQ(SrtpFilter::ST_SENTPRANSWER_NO_CRYPTO, f.state());
}

TEST_F(SrtpFilterTest, BadAnswersChangeNothing) {
  std::vector<CryptoParams> offer = {
      CryptoParams(1, kCsAesCm128HmacSha1_80, kTestKey1, ""),
      CryptoParams(2, kCsAesCm128HmacSha1_32, kTestKey1, "")};
  const std::vector<std::vector<CryptoParams>> bad_answers = {
      {CryptoParams(1, kCsAesCm128HmacSha1_80, kTestKey2, ""),
       CryptoParams(2, kCsAesCm128HmacSha1_32, kTestKey2, "")},  // two
      {CryptoParams(1, kCsAesCm128HmacSha1_32, kTestKey2, "")},  // suite
      {CryptoParams(3, kCsAesCm128HmacSha1_80, kTestKey2, "")},  // tag
  };
  ASSERT_TRUE(f1().SetOffer(offer, SrtpFilter::CS_LOCAL));
  // One filter takes all the bad answers in turn, which works only if each refusal keeps both the
  // state and the stored offer.
  for (const auto& answer : bad_answers) {
    LogCapture log;
    EXPECT_FALSE(f1().SetAnswer(answer, SrtpFilter::CS_REMOTE));
    EXPECT_TRUE(log.Contains("Invalid parameters in SRTP answer"));
    EXPECT_EQ(SrtpFilter::ST_SENTOFFER, f1().state());
  }
  // These answers match offer entry 2 by tag and suite and so pass negotiation; they fail one step
  // later, when the key text is decoded, which the different log message shows.
  for (const std::string& key :
       {InlineKeyOfLength(29), InlineKeyOfLength(31),
        std::string(kTestKey2) + "|2^20|1:32", std::string("inline:@@@@")}) {
    LogCapture log;
    EXPECT_FALSE(f1().SetAnswer(
        {CryptoParams(2, kCsAesCm128HmacSha1_32, key, "")},
        SrtpFilter::CS_REMOTE));
    EXPECT_TRUE(log.Contains("Failed to apply negotiated SRTP parameters"));
    EXPECT_EQ(SrtpFilter::ST_SENTOFFER, f1().state());
  }
  // The second offer entry is chosen by tag and suite.
  EXPECT_TRUE(f1().SetAnswer(Params(2, kCsAesCm128HmacSha1_32, kTestKey2),
                            SrtpFilter::CS_REMOTE));
  EXPECT_TRUE(f1().IsActive());
}

TEST_F(SrtpFilterTest, ProtectUnprotectBothSuites) {
  for (const char* suite : {kCsAesCm128HmacSha1_80, kCsAesCm128HmacSha1_32}) {
    SCOPED_TRACE(suite);
    // New filters for each suite: the previous pass left its pair active, and its replay history
    // already holds sequence numbers 1 to 19.
    f1p_ = std::make_unique<SrtpFilter>();
    f2p_ = std::make_unique<SrtpFilter>();
    Negotiate(suite);
    for (uint16_t seq = 1; seq < 20; ++seq) RoundTrip(seq);

    std::vector<uint8_t> rtcp = MakeRtcp(0x1234);
    std::vector<uint8_t> clear(rtcp.begin(), rtcp.begin() + 8);
    int len = 0;
    // No separate RTCP keys are set here, so the keys from the SDES answer have to serve RTCP as
    // well.
    ASSERT_TRUE(f1().ProtectRtcp(rtcp.data(), 8, static_cast<int>(rtcp.size()),
                                &len));
    EXPECT_EQ(8 + 4 + 10, len);  // the index and the 80-bit tag, both suites
    int out = 0;
    ASSERT_TRUE(f2().UnprotectRtcp(rtcp.data(), len, &out));
    EXPECT_EQ(8, out);
    EXPECT_EQ(0, std::memcmp(rtcp.data(), clear.data(), 8));
  }
}

TEST_F(SrtpFilterTest, RoomChecks) {
  struct Case {
    const char* suite;
    // Bytes added to a packet. The 32-bit suite shortens only the RTP tag, to 4 bytes; RTCP keeps
    // the 10-byte tag and a 4-byte index, 14 in all, with either suite.
    int rtp_extra;
    int rtcp_extra;
  } cases[] = {{kCsAesCm128HmacSha1_80, 10, 14},
               {kCsAesCm128HmacSha1_32, 4, 14}};
  for (const Case& c : cases) {
    SrtpFilter f;
    ASSERT_TRUE(f.SetOffer(Params(1, c.suite, kTestKey1), SrtpFilter::CS_LOCAL));
    ASSERT_TRUE(f.SetAnswer(Params(1, c.suite, kTestKey2), SrtpFilter::CS_REMOTE));
    std::vector<uint8_t> p = MakeRtp(1, 5, 20);
    int len = 0;
    {
      LogCapture log;
      // The packet is 12 + 20 = 32 bytes, so the 80-bit suite needs 42 and is offered 41 here, one
      // byte too few.
      EXPECT_FALSE(f.ProtectRtp(p.data(), 32, 32 + c.rtp_extra - 1, &len));
      EXPECT_TRUE(log.Contains("Failed to protect SRTP packet: The buffer "
                               "length " + std::to_string(32 + c.rtp_extra - 1) +
                               " is less than the needed " +
                               std::to_string(32 + c.rtp_extra)));
    }
    // The same packet and sequence number go through with exactly enough room, so the refusal
    // above must have used up neither.
    EXPECT_TRUE(f.ProtectRtp(p.data(), 32, 32 + c.rtp_extra, &len));
    EXPECT_EQ(32 + c.rtp_extra, len);
    std::vector<uint8_t> r = MakeRtcp(5);
    EXPECT_FALSE(f.ProtectRtcp(r.data(), 8, 8 + c.rtcp_extra - 1, &len));
    EXPECT_TRUE(f.ProtectRtcp(r.data(), 8, 8 + c.rtcp_extra, &len));
  }
}

TEST_F(SrtpFilterTest, NotActiveRefuses) {
  std::vector<uint8_t> p = MakeRtp(1, 5, 20);
  int len = 0;
  LogCapture log;
  // A new filter has no sessions, so each call has to stop at the state check. The room of 100
  // exceeds the actual buffer, which does no harm only because nothing is written.
  EXPECT_FALSE(f1().ProtectRtp(p.data(), 32, 100, &len));
  EXPECT_FALSE(f1().ProtectRtcp(p.data(), 32, 100, &len));
  EXPECT_FALSE(f1().UnprotectRtp(p.data(), 32, &len));
  EXPECT_FALSE(f1().UnprotectRtcp(p.data(), 32, &len));
  for (const char* what : {"ProtectRtp", "ProtectRtcp", "UnprotectRtp",
                           "UnprotectRtcp"}) {
    EXPECT_TRUE(log.Contains(std::string("Failed to ") + what +
                             ": SRTP not active"));
  }
}

TEST_F(SrtpFilterTest, TamperAndReplayReportedOncePerClockTick) {
  Negotiate(kCsAesCm128HmacSha1_80);
  f2().SignalSrtpError.connect(this, &SrtpFilterTest::OnError);
  auto protect = [&](uint16_t seq) {
    std::vector<uint8_t> p = MakeRtp(seq, 0xABCD, 50);
    int len = 0;
    EXPECT_TRUE(
        f1().ProtectRtp(p.data(), 62, static_cast<int>(p.size()), &len));
    // Trimming the spare room leaves size() equal to the protected length, 62 + 10 = 72, which the
    // calls below pass on as the packet length.
    p.resize(len);
    return p;
  };
  // A copy of |packet|, with one payload bit flipped when |tamper|, is
  // refused.
  auto refused = [&](const std::vector<uint8_t>& packet, bool tamper) {
    // Unprotecting works in place, so each attempt needs its own copy or the stored packet would
    // be spoilt for later ones.
    std::vector<uint8_t> t = packet;
    // Byte 20 is the ninth payload byte. The tag covers it, so a single flipped bit is enough to
    // fail authentication.
    if (tamper) t[20] ^= 1;
    int out = 0;
    EXPECT_FALSE(
        f2().UnprotectRtp(t.data(), static_cast<int>(t.size()), &out));
  };
  const auto auth = std::make_tuple(0xABCDu, SrtpFilter::UNPROTECT,
                                    SrtpFilter::ERROR_AUTH);
  const auto replay = std::make_tuple(0xABCDu, SrtpFilter::UNPROTECT,
                                      SrtpFilter::ERROR_REPLAY);
  const std::vector<uint8_t> first = protect(7);
  const std::vector<uint8_t> second = protect(8);

  ScopedFakeClock clock(50000);
  // Packets that fail authentication are not entered in the replay window, which is why the intact
  // copy with the same sequence number is still accepted afterwards.
  for (int i = 0; i < 5; ++i) refused(first, true);
  std::vector<uint8_t> good = first;
  int out = 0;
  EXPECT_TRUE(
      f2().UnprotectRtp(good.data(), static_cast<int>(good.size()), &out));
  for (int i = 0; i < 3; ++i) refused(first, false);
  // Five authentication failures and three replays of one SSRC within one
  // millisecond: one report each.
  ASSERT_EQ(2u, errors_.size());
  EXPECT_EQ(auth, errors_[0]);
  EXPECT_EQ(replay, errors_[1]);

  // A millisecond later each is reported again, once.
  platform::AdvanceFakeClockMs(1);
  for (int i = 0; i < 2; ++i) {
    // The tampered packet must be one not yet accepted: libsrtp checks for replay before it
    // authenticates, so a tampered copy of the first packet would now be reported as a replay.
    refused(second, true);
    refused(first, false);
  }
  ASSERT_EQ(4u, errors_.size());
  EXPECT_EQ(auth, errors_[2]);
  EXPECT_EQ(replay, errors_[3]);
}

// Counts the reports of a statistics record.
struct ReportCounter : public sig::has_slots<> {
  // Takes the three arguments only to match the signal's signature; the count alone matters.
  void On(uint32_t, SrtpFilter::Mode, SrtpFilter::Error) { ++reports; }
  int reports = 0;
};

TEST(SrtpStatTest, TableStaysBoundedAndNewKeysStillReport) {
  SrtpStat stat;
  ReportCounter counter;
  // A reference, so that later reads see the count as it grows.
  const int& reports = counter.reports;
  stat.SignalSrtpError.connect(&counter, &ReportCounter::On);
  for (uint32_t ssrc = 1; ssrc <= 5000; ++ssrc) {
    // Every SSRC makes a new key, and 5000 of them far exceed the 256 the table may hold. A full
    // table has to give up old entries, not drop the new report.
    stat.AddUnprotectRtpResult(ssrc, 7);
  }
  EXPECT_EQ(5000, reports);
  EXPECT_LE(stat.failure_keys(), SrtpStat::kMaxFailureKeys);
  // This runs on the real clock with the default silent time of 1000 ms, and relies on the newest
  // key having survived the evictions.
  stat.AddUnprotectRtpResult(5000, 7);  // still remembered: silent
  EXPECT_EQ(5000, reports);
  stat.AddProtectRtpResult(5000, 7);  // another mode
  stat.AddUnprotectRtcpResult(1);     // SSRC 0, fail
  stat.AddUnprotectRtpResult(1, 0);   // success: nothing
  // Two more than before: the protect mode makes a separate key for SSRC 5000, and the RTCP
  // failure is filed under SSRC 0. The successful result adds none.
  EXPECT_EQ(5002, reports);
}

TEST(SrtpStatTest, RecordOfItsOwnWaitsASecondBetweenReports) {
  SrtpStat stat;
  ReportCounter counter;
  const int& reports = counter.reports;
  stat.SignalSrtpError.connect(&counter, &ReportCounter::On);
  // Starts on a clock of 0, which is no "never".
  ScopedFakeClock clock(0);
  // Each step advances the clock, adds one failure and gives the running total. The clock reads 0,
  // 0, 1, 1000, 1001, 2001, 2002: at 1000 the failure is still silent and at 1001 it fires, so
  // more than 1000 ms must have passed since the last report, not since the last failure.
  const struct {
    int32_t advance_ms;
    int reports;
  } kSteps[] = {{0, 1}, {0, 1}, {1, 1}, {999, 1}, {1, 2}, {1000, 2}, {1, 3}};
  for (const auto& step : kSteps) {
    platform::AdvanceFakeClockMs(step.advance_ms);
    stat.AddUnprotectRtpResult(9, 7);
    EXPECT_EQ(step.reports, reports) << "at " << vesk_base::Time();
  }
}

TEST_F(SrtpFilterTest, FailedRekeyKeepsTheWorkingSessions) {
  Negotiate(kCsAesCm128HmacSha1_80);
  // Proves that the first keys work, so a later failure can only come from the attempted rekey.
  RoundTrip(1);
  // A renegotiation whose receive key is bad.
  ASSERT_TRUE(f1().SetOffer(Params(1, kCsAesCm128HmacSha1_80, kTestKey1),
                           SrtpFilter::CS_LOCAL));
  // Tag and suite match the offer and the send key is good; only the 29-byte receive key fails. A
  // new send session installed before that was noticed would break the next round trip.
  EXPECT_FALSE(f1().SetAnswer(
      Params(1, kCsAesCm128HmacSha1_80, InlineKeyOfLength(29).c_str()),
      SrtpFilter::CS_REMOTE));
  EXPECT_TRUE(f1().IsActive());
  // Number 2 continues the old streams: both sides must still hold the sessions that carried
  // packet 1.
  RoundTrip(2);
  // DTLS keying with an unknown suite for the receive side.
  uint8_t key[30] = {1};
  // The offer takes f2 out of ST_ACTIVE, in which DTLS keys are refused whatever the suite, so
  // that the call below gets as far as the unknown one.
  EXPECT_TRUE(f2().SetOffer(Params(1, kCsAesCm128HmacSha1_80, kTestKey1),
                           SrtpFilter::CS_REMOTE));
  EXPECT_FALSE(f2().SetRtpParams(kCsAesCm128HmacSha1_80, key, 30, "NO_SUCH",
                                key, 30));
  RoundTrip(3);
}

TEST_F(SrtpFilterTest, DtlsKeying) {
  uint8_t k1[30], k2[30];
  for (int i = 0; i < 30; ++i) {
    // k1 holds 0 to 29 and k2 holds 100 to 129, so the two differ in every byte and a mix-up of
    // directions would show.
    k1[i] = static_cast<uint8_t>(i);
    k2[i] = static_cast<uint8_t>(100 + i);
  }
  // No offer or answer comes first: keys from DTLS activate a new filter directly. They are given
  // crosswise, one side's send key being the other's receive key.
  ASSERT_TRUE(f1().SetRtpParams(kCsAesCm128HmacSha1_32, k1, 30,
                               kCsAesCm128HmacSha1_32, k2, 30));
  ASSERT_TRUE(f2().SetRtpParams(kCsAesCm128HmacSha1_32, k2, 30,
                               kCsAesCm128HmacSha1_32, k1, 30));
  RoundTrip(1);
  {
    LogCapture log;
    EXPECT_FALSE(f1().SetRtpParams(kCsAesCm128HmacSha1_32, k1, 30,
                                  kCsAesCm128HmacSha1_32, k2, 30));
    EXPECT_TRUE(
        log.Contains("Tried to set SRTP Params when filter already active"));
  }
  EXPECT_FALSE(f1().SetRtpParams(kCsAesCm128HmacSha1_32, k1, 29,
                                kCsAesCm128HmacSha1_32, k2, 30));
  // Separate RTCP keys, once.
  ASSERT_TRUE(f1().SetRtcpParams(kCsAesCm128HmacSha1_80, k2, 30,
                                kCsAesCm128HmacSha1_80, k1, 30));
  ASSERT_TRUE(f2().SetRtcpParams(kCsAesCm128HmacSha1_80, k1, 30,
                                kCsAesCm128HmacSha1_80, k2, 30));
  // Refused although the parameters are the same as before: once set, the RTCP sessions are not
  // replaced by a second call.
  EXPECT_FALSE(f1().SetRtcpParams(kCsAesCm128HmacSha1_80, k2, 30,
                                 kCsAesCm128HmacSha1_80, k1, 30));
  std::vector<uint8_t> rtcp = MakeRtcp(9);
  int len = 0, out = 0;
  ASSERT_TRUE(f1().ProtectRtcp(rtcp.data(), 8, 72, &len));
  EXPECT_TRUE(f2().UnprotectRtcp(rtcp.data(), len, &out));
  // In the sent updated offer state DTLS keying is taken again.
  SrtpFilter f;
  ASSERT_TRUE(f.SetOffer(Params(1, kCsAesCm128HmacSha1_80, kTestKey1),
                         SrtpFilter::CS_LOCAL));
  ASSERT_TRUE(f.SetAnswer(Params(1, kCsAesCm128HmacSha1_80, kTestKey2),
                          SrtpFilter::CS_REMOTE));
  // Keys negotiated by SDES block DTLS keying just as earlier DTLS keys do; the new offer below
  // lifts that.
  EXPECT_FALSE(f.SetRtpParams(kCsAesCm128HmacSha1_80, k1, 30,
                              kCsAesCm128HmacSha1_80, k2, 30));
  ASSERT_TRUE(f.SetOffer(Params(1, kCsAesCm128HmacSha1_80, kTestKey1),
                         SrtpFilter::CS_LOCAL));
  EXPECT_TRUE(f.SetRtpParams(kCsAesCm128HmacSha1_80, k1, 30,
                             kCsAesCm128HmacSha1_80, k2, 30));
}

// libsrtp keyed by hand from the bytes of the "inline:" text interoperates
// with the filter both ways.
TEST_F(SrtpFilterTest, InteroperatesWithIndependentlyKeyedLibrary) {
  Negotiate(kCsAesCm128HmacSha1_80);  // f1 sends with kTestKey1
  std::string raw;
  // The offset 7 skips "inline:", leaving the Base64 text alone.
  ASSERT_TRUE(vesk_base::Base64::DecodeFromArray(
      kTestKey1 + 7, std::strlen(kTestKey1) - 7, vesk_base::B64_PARSE_STRICT,
      &raw, nullptr));
  std::vector<uint8_t> key(raw.begin(), raw.end());
  srtp_policy_t policy;
  // Zeroing also clears the policy's next pointer; srtp_create walks that list, so a stray value
  // would send it into random memory.
  std::memset(&policy, 0, sizeof(policy));
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  // Accepts any incoming SSRC, so the packet's 77 need not be announced.
  policy.ssrc.type = ssrc_any_inbound;
  policy.key = key.data();
  policy.window_size = 1024;
  srtp_t recv = nullptr;
  // Comes after Negotiate() on purpose: libsrtp must be started before a session is created, and
  // keying the filters has done that.
  ASSERT_EQ(srtp_err_status_ok, srtp_create(&recv, &policy));
  std::vector<uint8_t> p = MakeRtp(3, 77, 40);
  int len = 0;
  ASSERT_TRUE(f1().ProtectRtp(p.data(), 52, static_cast<int>(p.size()), &len));
  // The length is read as the protected size and written back as the clear one, 52 again.
  EXPECT_EQ(srtp_err_status_ok, srtp_unprotect(recv, p.data(), &len));
  EXPECT_EQ(52, len);
  EXPECT_EQ(39, p[12 + 39]);
  srtp_dealloc(recv);
}

}  // namespace
}  // namespace phone

namespace phone {
namespace {

// Reads two digits per byte; an odd last digit is dropped without notice.
std::vector<uint8_t> Hex(const char* hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    unsigned int b = 0;
    std::sscanf(hex + i, "%2x", &b);
    out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

// AES-128 counter-mode keystream from |iv| (the whole block counts up).
std::vector<uint8_t> KeyStream(const std::vector<uint8_t>& key,
                               const uint8_t iv[16], size_t len) {
  // Encrypting zeros in counter mode yields the bare keystream, since each output byte is the
  // keystream byte XOR 0.
  std::vector<uint8_t> zeros(len, 0), out(len + 16, 0);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key.data(), iv);
  // Counter mode produces as many bytes as it is given and has no padding, so no final call is
  // needed.
  EVP_EncryptUpdate(ctx, out.data(), &n, zeros.data(), static_cast<int>(len));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(len);
  return out;
}

// RFC 3711 4.3.1 with a key derivation rate of 0.
std::vector<uint8_t> DeriveKey(const std::vector<uint8_t>& master_key,
                               const std::vector<uint8_t>& master_salt,
                               uint8_t label, size_t len) {
  uint8_t iv[16] = {0};
  std::memcpy(iv, master_salt.data(), 14);
  // The salt fills bytes 0 to 13 and the last two count blocks. The label sits above a 48-bit
  // index that is 0 here, which puts it at byte 13 - 6 = 7: with the salt below, EB becomes EA for
  // label 1 and E9 for label 2.
  iv[7] ^= label;
  return KeyStream(master_key, iv, len);
}

// The key derivation vectors of RFC 3711 Appendix B.3, then one packet
// protected by the filter (keyed "inline:" with key || salt) against the
// same packet protected here by the RFC's steps.
TEST(SrtpVectorsTest, KeyDerivationAndOnePacket) {
  const std::vector<uint8_t> master_key = Hex("E1D1A04BBDFB00F95C07463AF37BB78B");
  const std::vector<uint8_t> master_salt = Hex("0EC675AD498AFEEBB6960B3AABE6");
  // Labels 0, 1 and 2 select the cipher key, the authentication key and the salt, with lengths of
  // 16, 20 and 14 bytes.
  const std::vector<uint8_t> cipher_key = DeriveKey(master_key, master_salt, 0, 16);
  const std::vector<uint8_t> auth_key = DeriveKey(master_key, master_salt, 1, 20);
  const std::vector<uint8_t> cipher_salt = DeriveKey(master_key, master_salt, 2, 14);
  EXPECT_EQ(Hex("C61E7A93744F39EE10734AFE3FF7A087"), cipher_key);
  EXPECT_EQ(Hex("30CBBC08863D8C85D49DB34A9AE1"), cipher_salt);
  EXPECT_EQ(Hex("CEE518CD1F5209C74600F8D3EB46D8F445A83CD5"), auth_key);

  std::string raw(master_key.begin(), master_key.end());
  raw.append(master_salt.begin(), master_salt.end());
  std::string key_params = "inline:" + vesk_base::Base64Encode(raw);
  SrtpFilter filter;
  ASSERT_TRUE(filter.SetOffer(
      {CryptoParams(1, kCsAesCm128HmacSha1_80, key_params, "")},
      SrtpFilter::CS_LOCAL));
  // The answer's key only serves the receive direction; the packet below is protected with the
  // offered key.
  ASSERT_TRUE(filter.SetAnswer(
      {CryptoParams(1, kCsAesCm128HmacSha1_80, kTestKey2, "")},
      SrtpFilter::CS_REMOTE));
  const uint16_t seq = 0x1234;
  const uint32_t ssrc = 0xCAFEBABE;
  std::vector<uint8_t> packet = MakeRtp(seq, ssrc, 40);
  std::vector<uint8_t> expected(packet.begin(), packet.begin() + 52);
  int len = 0;
  ASSERT_TRUE(filter.ProtectRtp(packet.data(), 52,
                                static_cast<int>(packet.size()), &len));
  ASSERT_EQ(62, len);

  uint8_t iv[16] = {0};
  std::memcpy(iv, cipher_salt.data(), 14);
  // The SSRC goes into bytes 4 to 7, highest byte first: CA into byte 4, BE into byte 7. The
  // 48-bit packet index takes bytes 8 to 13; with no roll-over only its low two bytes, 0x12 and
  // 0x34, change anything.
  for (int i = 0; i < 4; ++i) iv[4 + i] ^= static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  iv[12] ^= static_cast<uint8_t>(seq >> 8);  // index = seq, roll-over 0
  iv[13] ^= static_cast<uint8_t>(seq);
  const std::vector<uint8_t> ks = KeyStream(cipher_key, iv, 40);
  for (size_t i = 0; i < 40; ++i) expected[12 + i] ^= ks[i];
  // Taken after the XOR because SRTP authenticates the encrypted payload. The roll-over counter
  // enters the MAC but is never sent, so it is appended to this copy and not to the expected
  // packet.
  std::vector<uint8_t> authenticated = expected;
  authenticated.insert(authenticated.end(), {0, 0, 0, 0});  // the ROC
  uint8_t mac[20];
  unsigned int mac_len = 0;
  HMAC(EVP_sha1(), auth_key.data(), static_cast<int>(auth_key.size()),
       authenticated.data(), authenticated.size(), mac, &mac_len);
  // SHA-1 gives 20 bytes and the suite sends the first 10, its 80-bit tag, which brings the packet
  // to 52 + 10 = 62 bytes.
  expected.insert(expected.end(), mac, mac + 10);
  EXPECT_EQ(expected, std::vector<uint8_t>(packet.begin(), packet.begin() + len));
}

}  // namespace
}  // namespace phone
