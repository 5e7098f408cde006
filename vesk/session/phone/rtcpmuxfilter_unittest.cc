/*
 * Checks the mux filter from three sides: the state reached after each negotiation step, the log
 * line for each kind of refusal, and the classification of packets by their second byte. The tests
 * drive the filter through its public methods alone and build a new one wherever a fresh
 * negotiation is needed.
 */
#include "vesk/session/phone/rtcpmuxfilter.h"

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;
constexpr SrtpFilter::Source kLocal = SrtpFilter::CS_LOCAL;
constexpr SrtpFilter::Source kRemote = SrtpFilter::CS_REMOTE;

// Builds the shortest packet DemuxRtcp will judge. Only the second byte varies, since the filter
// does not look at the first; the cast is needed because values above 127 may not fit a plain
// char.
bool IsRtcpByte(const RtcpMuxFilter& f, unsigned char second) {
  const char p[2] = {'\x80', static_cast<char>(second)};
  return f.DemuxRtcp(p, sizeof(p));
}

// Table of negotiations, each a list of steps with the expected return value and the state
// afterwards. A refused step expects the state of the step before it, which proves that a failure
// leaves the filter where it was.
TEST(RtcpMuxFilterTest, StateTable) {
  struct Step {
    enum { OFFER, PRANSWER, ANSWER } kind;
    bool enable;
    SrtpFilter::Source source;
    bool ok;
    RtcpMuxFilter::State after;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"remote offer, local answer",
       {{Step::OFFER, true, kRemote, true, RtcpMuxFilter::ST_RECEIVEDOFFER},
        {Step::ANSWER, true, kLocal, true, RtcpMuxFilter::ST_ACTIVE}}},
      {"local offer, remote answer without mux",
       {{Step::OFFER, true, kLocal, true, RtcpMuxFilter::ST_SENTOFFER},
        {Step::ANSWER, false, kRemote, true, RtcpMuxFilter::ST_INIT}}},
      {"answer from the wrong side",
       {{Step::OFFER, true, kLocal, true, RtcpMuxFilter::ST_SENTOFFER},
        {Step::ANSWER, true, kLocal, false, RtcpMuxFilter::ST_SENTOFFER},
        {Step::PRANSWER, true, kLocal, false, RtcpMuxFilter::ST_SENTOFFER}}},
      {"enabling answer to a plain offer",
       {{Step::OFFER, false, kLocal, true, RtcpMuxFilter::ST_SENTOFFER},
        {Step::PRANSWER, true, kRemote, false, RtcpMuxFilter::ST_SENTOFFER},
        {Step::PRANSWER, false, kRemote, true, RtcpMuxFilter::ST_SENTOFFER},
        {Step::ANSWER, true, kRemote, false, RtcpMuxFilter::ST_SENTOFFER},
        {Step::ANSWER, false, kRemote, true, RtcpMuxFilter::ST_INIT}}},
      {"provisional answers",
       {{Step::OFFER, true, kLocal, true, RtcpMuxFilter::ST_SENTOFFER},
        {Step::PRANSWER, true, kRemote, true,
         RtcpMuxFilter::ST_RECEIVEDPRANSWER},
        {Step::PRANSWER, false, kRemote, true, RtcpMuxFilter::ST_SENTOFFER},
        {Step::PRANSWER, true, kRemote, true,
         RtcpMuxFilter::ST_RECEIVEDPRANSWER},
        {Step::ANSWER, true, kRemote, true, RtcpMuxFilter::ST_ACTIVE}}},
      {"local provisional answer",
       {{Step::OFFER, true, kRemote, true, RtcpMuxFilter::ST_RECEIVEDOFFER},
        {Step::PRANSWER, true, kLocal, true, RtcpMuxFilter::ST_SENTPRANSWER},
        {Step::PRANSWER, false, kLocal, true,
         RtcpMuxFilter::ST_RECEIVEDOFFER}}},
      {"renewed offer while active",
       {{Step::OFFER, true, kRemote, true, RtcpMuxFilter::ST_RECEIVEDOFFER},
        {Step::ANSWER, true, kLocal, true, RtcpMuxFilter::ST_ACTIVE},
        {Step::OFFER, false, kLocal, false, RtcpMuxFilter::ST_ACTIVE},
        {Step::OFFER, true, kLocal, true, RtcpMuxFilter::ST_SENTOFFER},
        {Step::OFFER, true, kRemote, false, RtcpMuxFilter::ST_SENTOFFER}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new filter for each case starts it in ST_INIT, so the order of the cases does not matter.
    RtcpMuxFilter f;
    int i = 0;
    for (const Step& s : c.steps) {
      // The expectations below are shared by all steps, so a failure can be located only by the
      // case name and this step index.
      SCOPED_TRACE(i++);
      bool ok = s.kind == Step::OFFER
                    ? f.SetOffer(s.enable, s.source)
                    : s.kind == Step::PRANSWER
                          ? f.SetProvisionalAnswer(s.enable, s.source)
                          : f.SetAnswer(s.enable, s.source);
      EXPECT_EQ(s.ok, ok);
      EXPECT_EQ(s.after, f.state());
    }
  }
}

// Reaches each refusal by its own route. Before an offer, both kinds of answer fail on state.
// After the plain local offer, a remote offer also fails on state, while the enabling remote
// answer passes that check and fails on its parameters.
TEST(RtcpMuxFilterTest, LogLines) {
  RtcpMuxFilter f;
  LogCapture log;
  EXPECT_FALSE(f.SetAnswer(true, kRemote));
  EXPECT_FALSE(f.SetProvisionalAnswer(true, kRemote));
  ASSERT_TRUE(f.SetOffer(false, kLocal));
  EXPECT_FALSE(f.SetOffer(true, kRemote));
  EXPECT_FALSE(f.SetAnswer(true, kRemote));
  EXPECT_TRUE(log.Contains("Invalid state for RTCP mux answer"));
  EXPECT_TRUE(log.Contains("Invalid state for RTCP mux provisional answer"));
  EXPECT_TRUE(log.Contains("Invalid state for change of RTCP mux offer"));
  EXPECT_TRUE(log.Contains("Invalid parameters in RTCP mux answer"));
}

// Follows recognition through the negotiation: off while a remote offer waits for an answer, on
// from the local offer through the accepted answer, and off again after a refusal.
TEST(RtcpMuxFilterTest, DemuxBytes) {
  RtcpMuxFilter offered_to_us;
  ASSERT_TRUE(offered_to_us.SetOffer(true, kRemote));
  // Not answered yet: everything stays RTP.
  EXPECT_FALSE(IsRtcpByte(offered_to_us, 200));

  RtcpMuxFilter f;
  ASSERT_TRUE(f.SetOffer(true, kLocal));
  // The values sit on the edges of the range: 192 and 223 mask to 64 and 95, the first and last
  // accepted, while 191 and 224 mask to 63 and 96, just outside. 72 is accepted because it masks
  // to the same value as 200.
  struct Case {
    unsigned char second;
    bool rtcp;
  } cases[] = {{200, true}, {72, true},  {201, true}, {223, true},
               {192, true}, {191, false}, {224, false}, {0xE0, false},
               {96, false}, {0, false},   {127, false}};
  for (const Case& c : cases) {
    // Converted to int so that a failure prints the number and not a character.
    EXPECT_EQ(c.rtcp, IsRtcpByte(f, c.second)) << int(c.second);
  }
  // The filter has a local offer pending here, so it is the length and null check that refuses
  // these, not the state. The array has no second byte to read.
  const char one[1] = {'\x80'};
  EXPECT_FALSE(f.DemuxRtcp(one, 1));
  EXPECT_FALSE(f.DemuxRtcp(nullptr, 0));
  ASSERT_TRUE(f.SetAnswer(true, kRemote));
  EXPECT_TRUE(f.IsActive());
  EXPECT_TRUE(IsRtcpByte(f, 200));
  // Declined: RTCP on its own transport from then on.
  RtcpMuxFilter declined;
  // The declining answer returns the filter to ST_INIT while its stored offer flag stays true, so
  // the state check alone has to stop recognition.
  ASSERT_TRUE(declined.SetOffer(true, kLocal));
  ASSERT_TRUE(declined.SetAnswer(false, kRemote));
  EXPECT_FALSE(declined.IsActive());
  EXPECT_FALSE(IsRtcpByte(declined, 200));
}

}  // namespace
}  // namespace phone
