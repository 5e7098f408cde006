/*
 * These tests call the call report interface on a test engine and compare what it returns, records
 * in the trace and writes to disk. Detections are fed straight into a channel through Detect, and
 * the counts are then read back through the summary method or the written report. The report file
 * is compared as one whole string, so a change in heading, spacing or section order breaks the
 * tests that read it. Each test starts with an engine that is not initialized and calls Init
 * itself when it needs to.
 */
#include "morva/voice_engine/voe_call_report_impl.h"

#include <fstream>
#include <iterator>
#include <string>

#include "gtest/gtest.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace {

// A do-nothing observer, there because Detect has to register one; the tests read the counts from
// the report interface and not from this callback.
class CallReportTestObserver : public ConnectionObserver {
 public:
  void OnPeriodicDeadOrAlive(int, bool) override {}
};

// Binary mode keeps line ends as they were written, so the comparison is byte for byte. A file
// that cannot be opened reads as an empty string.
std::string CallReportReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The title and the round trip heading. With no channel this is the whole report; with channels
// their lines follow directly.
const char kCallReportHead[] =
    "Morva VoiceEngine Call Report\n"
    "==============================\n"
    "\nNetwork Packet Round Trip Time (RTT)\n"
    "------------------------------------\n\n";

// What the echo section reads with the metrics off.
const char kCallReportNoEcho[] =
    "\nEcho Metrics\n"
    "------------\n\n"
    "erl:\n  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n"
    "\nerle:\n  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n"
    "rerl:\n  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n"
    "a_nlp:\n  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n"
    "\n<END>";

class VoECallReportTest : public ::testing::Test {
 protected:
  // The pointer is taken from the engine object itself and not through GetInterface, so the
  // fixture holds no reference to release. It relies on api_ being declared, and so built, before
  // report_.
  VoECallReportTest() : report_(&api_.impl()) {}

  // Counts |alive| and |dead| detections on |id| with the periodic check on.
  void Detect(int id, int alive, int dead) {
    // A failing ASSERT leaves only this helper; the calling test runs on and then fails on its
    // counts.
    voe::Channel* channel = api_.channel(id);
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(0, channel->RegisterDeadOrAliveObserver(observer_));
    ASSERT_EQ(0, channel->SetPeriodicDeadOrAliveStatus(true, 2));
    // Each call adds one detection. The order here is alive, then dead, the reverse of
    // GetDeadOrAliveSummary: Detect(second, 3, 2) is reported as 2 dead and 3 alive.
    for (int i = 0; i < alive; ++i) channel->OnPeriodicDeadOrAlive(0, kRtpAlive);
    for (int i = 0; i < dead; ++i) channel->OnPeriodicDeadOrAlive(0, kRtpDead);
  }

  voe_test::ApiTestEngine api_;
  VoECallReport* report_;
  CallReportTestObserver observer_;
  mediafile_test::TestDir dir_;
};

TEST_F(VoECallReportTest, RowsNeedInit) {
  MetricSummary rtt;
  EchoMetricSummary echo;
  int dead = 0, alive = 0;
  // Channel -1 means all channels, so this call names no missing channel and can fail only for
  // want of Init.
  EXPECT_EQ(-1, report_->ResetCallReportStatistics(-1));
  EXPECT_EQ(-1, report_->GetEchoMetricSummary(echo));
  EXPECT_EQ(-1, report_->GetRoundTripTimeSummary(0, rtt));
  EXPECT_EQ(-1, report_->GetDeadOrAliveSummary(0, dead, alive));
  EXPECT_EQ(-1, report_->WriteReportToFile(dir_.Path("r.txt").c_str()));
  EXPECT_EQ(VE_NOT_INITIALIZED, api_.LastError());
  ASSERT_TRUE(api_.Init());
  // No channel has been created, so 7 is unknown and the error must now be the channel one.
  EXPECT_EQ(-1, report_->GetRoundTripTimeSummary(7, rtt));
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, api_.LastError());
  EXPECT_EQ(-1, report_->GetDeadOrAliveSummary(7, dead, alive));
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, api_.LastError());
  EXPECT_EQ(-1, report_->ResetCallReportStatistics(7));
  EXPECT_TRUE(api_.Recorded("ResetCallReportStatistics() failed to locate channel"));
}

TEST_F(VoECallReportTest, EchoMetricsOffReadMinus100) {
  ASSERT_TRUE(api_.Init());
  EchoMetricSummary echo;
  ASSERT_EQ(0, report_->GetEchoMetricSummary(echo));
  // The call succeeds although there are no metrics; a caller can tell this only by the -100 in
  // all twelve values.
  for (const MetricSummary* m : {&echo.erl, &echo.erle, &echo.rerl, &echo.a_nlp}) {
    EXPECT_EQ(-100, m->minimum);
    EXPECT_EQ(-100, m->maximum);
    EXPECT_EQ(-100, m->average);
  }
  EXPECT_TRUE(api_.trace().Has("  AudioProcessingModule echo metrics is not enabled"));
}

TEST_F(VoECallReportTest, ReportWithNoChannelIsOnDisk) {
  ASSERT_TRUE(api_.Init());
  const std::string path = dir_.Path("report.txt");
  ASSERT_EQ(0, report_->WriteReportToFile(path.c_str()));
  // Read while the interface still lives: the file is flushed and closed.
  EXPECT_EQ(kCallReportHead, CallReportReadFile(path));
}

TEST_F(VoECallReportTest, ReportWithTwoChannels) {
  ASSERT_TRUE(api_.Init());
  const int first = api_.base().CreateChannel();
  const int second = api_.base().CreateChannel();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // Only the second channel is fed. The first must still get its lines, with zeros.
  Detect(second, 3, 2);
  const std::string path = dir_.Path("report.txt");
  // Cleared so that the echo entry looked for below can come only from writing the report.
  api_.trace().Clear();
  ASSERT_EQ(0, report_->WriteReportToFile(path.c_str()));
  // The echo section comes from the summary row, entry trace and all.
  EXPECT_TRUE(api_.trace().Has("GetEchoMetricSummary()"));
  const std::string rtt_none = "  min:   -1 [ms]\n  max:   -1 [ms]\n  avg:   -1 [ms]\n";
  // The ids 0 and 1 are spelled out in the expected text, so it also relies on the engine
  // numbering its first two channels that way.
  EXPECT_EQ(std::string(kCallReportHead) + "channel 0:\n" + rtt_none + "channel 1:\n" + rtt_none +
                "\nDead-or-Alive Connection Detections\n"
                "------------------------------------\n\n"
                "channel 0:\n  #dead :     0\n  #alive:     0\n"
                "channel 1:\n  #dead :     2\n  #alive:     3\n" +
                kCallReportNoEcho,
            CallReportReadFile(path));
}

TEST_F(VoECallReportTest, BadReportNames) {
  ASSERT_TRUE(api_.Init());
  EXPECT_EQ(-1, report_->WriteReportToFile(nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  // The directory "missing" is not created here, so the name is a good argument but the open
  // fails, which has its own error code.
  EXPECT_EQ(-1, report_->WriteReportToFile(dir_.Path("missing/report.txt").c_str()));
  EXPECT_EQ(VE_FILE_OPERATION_FAILED, api_.LastError());
  EXPECT_TRUE(api_.Recorded("WriteReportToFile() unable to open the file"));
}

TEST_F(VoECallReportTest, ResetOfAllChannelsClearsEveryCount) {
  ASSERT_TRUE(api_.Init());
  const int first = api_.base().CreateChannel();
  const int second = api_.base().CreateChannel();
  // The counts differ between the channels and between dead and alive, so a mix-up of either kind
  // would show.
  Detect(first, 2, 1);
  Detect(second, 1, 4);
  int dead = -1, alive = -1;
  api_.trace().Clear();
  ASSERT_EQ(0, report_->GetDeadOrAliveSummary(second, dead, alive));
  EXPECT_EQ(4, dead);
  EXPECT_EQ(1, alive);
  // Its entry is traced twice.
  EXPECT_EQ(2u, api_.trace().Find("GetDeadOrAliveSummary(channel=" + std::to_string(second) + ")")
                    .size());

  ASSERT_EQ(0, report_->ResetCallReportStatistics(-1));
  for (int id : {first, second}) {
    ASSERT_EQ(0, report_->GetDeadOrAliveSummary(id, dead, alive));
    EXPECT_EQ(0, dead);
    EXPECT_EQ(0, alive);
  }
  // The periodic check off: -1.
  ASSERT_EQ(0, api_.channel(first)->SetPeriodicDeadOrAliveStatus(false, 2));
  // The counts were just read as zero with a result of 0, so this -1 comes from the switched-off
  // check and not from the counts.
  EXPECT_EQ(-1, report_->GetDeadOrAliveSummary(first, dead, alive));
}

}  // namespace
}  // namespace morva
