/*
 * Checks the process-wide trace router from two sides: lines handed straight to OnTraceLine, and a
 * real voice engine whose lines take the same path into the log. The fixture's engine asks the
 * router for levels through SetLogging, so a test sets the level it needs and then reads the
 * router's filter, the facility's own filter or the captured log. The router is one object for the
 * whole process, so a client added by hand has to be removed before its test ends.
 */
#include "vesk/session/phone/morvatracerouter.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "morva/system/trace.h"
#include "vesk/session/phone/morvavoice_testutil.h"

namespace phone {
namespace {

// A trace line as the engine hands it over: the 71-character header, the
// text, and the terminating zero counted in the length.
std::string MorvaTraceLine(const std::string& text) {
  return std::string(71, 'h') + text;
}

void MorvaPrint(morva::TraceLevel level, const std::string& line) {
  MorvaTraceRouter::Instance()->OnTraceLine(level, line.c_str(),
                                            static_cast<int>(line.size()) + 1);
}

class MorvaTraceTest : public MorvaVoiceTest {};

TEST_F(MorvaTraceTest, TheFilterFollowsTheLogLevel) {
  // |wanted|: the levels whose lines reach the log at that level, the only
  // ones the facility formats while it writes no file.
  struct Case {
    int level;
    uint32_t filter;
    uint32_t wanted;
  };
  // At level 0 the adapter's mask is empty, yet every severity reaches that level, so LevelsWanted
  // answers all bits. At level 3 the mask still holds 0x1000, an info level, which LevelsWanted
  // leaves out because info lies below 3.
  const Case kCases[] = {{0, 0, 0xFFFF},
                         {1, 0xFFFF, 0xFFFF},
                         {2, 0x100F, 0x100F},
                         {3, 0x100E, 0x000E},
                         {4, 0x000C, 0x000C}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    engine_->SetLogging(c.level, "");
    EXPECT_EQ(c.filter, MorvaTraceRouter::Instance()->filter());
    EXPECT_EQ(c.wanted, MorvaTraceRouter::Instance()->LevelsWanted());
    // Read back from the facility itself, so a union that was computed but not passed to the
    // setters would be caught.
    uint32_t facility = 0;
    morva::Trace::LevelFilter(facility);
    EXPECT_EQ(c.filter, facility);
  }
  EXPECT_TRUE(MorvaTraceRouter::Instance()->attached());
  engine_->SetLogging(-1, "");  // keeps the level
  EXPECT_EQ(4, engine_->log_level());
}

TEST_F(MorvaTraceTest, ClientsShareTheFacility) {
  VoETraceWrapper setters;
  // Only the address counts, as the client's id. The router keeps |setters| by pointer, so it must
  // stay alive until RemoveClient.
  int other = 0;
  engine_->SetLogging(4, "");
  MorvaTraceRouter* router = MorvaTraceRouter::Instance();
  router->SetClient(&other, &setters, 2, 0x0003);
  // The union 0x000C | 0x0003 gives 0x000F, and the lower of the levels 4 and 2 rules.
  EXPECT_EQ(0x000Fu, router->filter());
  EXPECT_EQ(2, router->min_log_level());
  router->RemoveClient(&other);
  EXPECT_EQ(0x000Cu, router->filter());
  EXPECT_EQ(4, router->min_log_level());
  EXPECT_TRUE(router->attached());  // the engine is still there
  engine_.reset();
  EXPECT_FALSE(router->attached());
}

TEST_F(MorvaTraceTest, LinesBecomeLogLinesAtTheirSeverity) {
  engine_->SetLogging(1, "");
  struct Case {
    morva::TraceLevel level;
    int severity;
  };
  const Case kCases[] = {
      {morva::kTraceStateInfo, vesk_base::LS_INFO},  {morva::kTraceDebugInfo, vesk_base::LS_INFO},
      {morva::kTraceWarning, vesk_base::LS_WARNING}, {morva::kTraceError, vesk_base::LS_ERROR},
      {morva::kTraceCritical, vesk_base::LS_ERROR},  {morva::kTraceApiCall, vesk_base::LS_VERBOSE},
      {morva::kTraceMemory, vesk_base::LS_VERBOSE},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.severity, MorvaTraceRouter::SeverityOf(c.level));
    // Made anew for each case: all cases print the same text, and a line left from the one before
    // would satisfy the check.
    MorvaLog at_severity(c.severity);
    MorvaPrint(c.level, MorvaTraceLine("some text"));
    EXPECT_TRUE(at_severity.Has("Morva:some text")) << c.level;
  }
  engine_->SetLogging(3, "");
  MorvaLog logs;
  MorvaPrint(morva::kTraceStateInfo, MorvaTraceLine("below the level"));
  EXPECT_FALSE(logs.Has("below the level"));
}

TEST_F(MorvaTraceTest, ShortLinesAndIgnoredTexts) {
  engine_->SetLogging(1, "");
  MorvaLog logs;
  // One short of the header plus zero: 70 + 1 = 71, so the line cannot hold a text and is logged
  // whole as malformed. At 72 the header is complete and the text merely empty.
  const std::string seventy_one(70, 'x');  // 71 with the zero
  MorvaPrint(morva::kTraceWarning, seventy_one);
  EXPECT_TRUE(logs.Has("Malformed morva log message: "));
  EXPECT_TRUE(logs.Has(seventy_one));
  logs.Clear();
  MorvaPrint(morva::kTraceWarning, std::string(71, 'x'));  // 72: no text
  EXPECT_FALSE(logs.Has("Malformed"));
  EXPECT_TRUE(logs.Has("Morva:\n") || logs.Has("Morva:\r")) << logs.text();
  // A length beyond the text is not read past it.
  logs.Clear();
  // Really 71 + 5 + 1 = 77 bytes, while the next call claims 500; the text must end at its zero.
  const std::string line = MorvaTraceLine("short");
  MorvaTraceRouter::Instance()->OnTraceLine(morva::kTraceWarning, line.c_str(), 500);
  EXPECT_TRUE(logs.Has("Morva:short"));

  // Matched as part of a longer text, hence the words put around them below. The odd spellings
  // have to stay, since the match is on the literal text.
  const char* const kIgnored[] = {
      "\tfailed to GetReportBlockInformation",
      "GetRecCodec() failed to get received codec",
      "GetReceivedRtcpStatistics: Could not get received RTP statistics",
      "GetRemoteRTCPData() failed to measure statistics due to lack of received RTP and/or RTCP packets",
      "GetRemoteRTCPData() failed to retrieve sender info for remote side",
      "GetRTPStatistics() failed to measure RTT since no RTP packets have been received yet",
      "GetRTPStatistics() failed to read RTP statistics from the RTP/RTCP module",
      "GetRTPStatistics() failed to retrieve RTT from the RTP/RTCP module",
      "SenderInfoReceived No received SR",
      "StatisticsRTP() no statisitics availble",
      "TransmitMixer::TypingDetection() VE_TYPING_NOISE_WARNING message has been posted",
      "TransmitMixer::TypingDetection() pending noise-saturation warning exists",
  };
  for (const char* text : kIgnored) {
    logs.Clear();
    EXPECT_TRUE(MorvaVoiceEngine::ShouldIgnoreTrace(std::string("x ") + text + " y"));
    MorvaPrint(morva::kTraceWarning, MorvaTraceLine(std::string("before ") + text));
    // The engine's own threads may log lines of their own meanwhile: only
    // this line must not appear.
    EXPECT_FALSE(logs.Has(std::string("before ") + text)) << text;
  }
  EXPECT_FALSE(MorvaVoiceEngine::ShouldIgnoreTrace("getrectcodec() failed to get received codec"));
}

TEST_F(MorvaTraceTest, TraceFileAndEchoDumpFromTheFilter) {
  ASSERT_TRUE(engine_->Init());
  char dir_template[] = "/tmp/morvatraceXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir_template));
  const std::string dir = dir_template;
  // The space in the name makes the quotes in the option string necessary; without them the name
  // would be split at "engine".
  const std::string trace = dir + "/engine trace.txt";
  engine_->SetLogging(2, "tracefile");  // no file named: nothing changes
  engine_->SetLogging(2, ("tracefile \"" + trace + "\"").c_str());
  std::ifstream opened(trace);
  EXPECT_TRUE(opened.good()) << trace;
  engine_->SetLogging(2, "");

  const std::string dump = dir + "/ec.dump";
  const std::string dump2 = dir + "/ec2.dump";
  engine_->SetLogging(3, ("recordEC " + dump).c_str());
  EXPECT_TRUE(engine_->echo_dump_running());
  engine_->SetLogging(3, ("recordEC " + dump2).c_str());  // one dump at a time
  EXPECT_TRUE(engine_->echo_dump_running());
  engine_->SetLogging(3, "recordEC");
  EXPECT_FALSE(engine_->echo_dump_running());
  EXPECT_TRUE(std::ifstream(dump).good());
  EXPECT_FALSE(std::ifstream(dump2).good());
  // rmdir takes only an empty directory, so the files go first; |dump2| was never made.
  std::remove(trace.c_str());
  std::remove(dump.c_str());
  rmdir(dir.c_str());
}

TEST_F(MorvaTraceTest, EngineLinesReachTheLogAsMorvaLines) {
  MorvaLog logs;
  engine_->SetLogging(2, "");
  ASSERT_TRUE(engine_->Init());
  // Engine lines may come from other threads after Init returns, so the log is polled for up to
  // 100 x 10 ms, one second.
  for (int i = 0; i < 100 && !logs.Has("Morva:"); ++i) usleep(10000);
  EXPECT_TRUE(logs.Has("Morva:"));
  EXPECT_TRUE(logs.Has("Morva VoiceEngine Version:"));
}

}  // namespace
}  // namespace phone
