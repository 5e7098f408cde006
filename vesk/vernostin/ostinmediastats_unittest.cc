/*
 * Checks the text of the JSON messages that OstinMediaStats builds and the moments at which it
 * sends them. The fixture owns the clock, so a test moves time by adding seconds to a member, and
 * the object keeps its state from one call to the next within a test. Change-driven and
 * interval-driven sending goes through OnAudioLevels, while message content is checked by calling
 * the Build methods directly. A shared filler loads distinct statistics, so that a field written
 * under the wrong key shows up in the compared text. The last test hands the messages to external
 * JSON parsers through temporary files.
 */
#include "vesk/vernostin/ostinmediastats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/testing/missing.h"
#include "vesk/base/json.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/calloptionsjson.h"
#include "vesk/vernostin/candidatejson.h"
#include "vesk/vernostin/tablesettings_testutil.h"

namespace ostin {
namespace {

const char kJid[] = "bob@example.org/b";
const char kSid[] = "s1";
const time_t kStartTime = 1797202134;  // Sun Dec 13 22:48:54 2026 UTC

class OstinMediaStatsTest : public testing::Test {
 protected:
  // The lambda captures this and reads now_ at each call, so a later change to now_ is seen at
  // once.
  OstinMediaStatsTest() : stats_([this] { return now_; }) {}

  std::vector<StatsMessage> Levels(
      int in, int out, std::vector<std::pair<uint32_t, int>> streams,
      int interval_ms = 10000) {
    AudioLevelReport report;
    report.input_level = in;
    report.output_level = out;
    report.stream_levels = std::move(streams);
    std::vector<StatsMessage> sent;
    stats_.OnAudioLevels(kJid, kSid, report, interval_ms, &sent);
    return sent;
  }

  // Object keys come out in alphabetical order without spaces, and the expected strings below rely
  // on that.
  static std::string Text(const Json::Value& value) {
    return vesk_base::JsonValueToString(value);
  }

  // Declared before stats_, so it already holds the start time when stats_ is constructed with the
  // clock that reads it.
  time_t now_ = kStartTime;
  OstinMediaStats stats_;
};

TEST_F(OstinMediaStatsTest, MappedLevels) {
  // Indexed by the raw level. Halving would give 4 for both 8 and 9; only 9 is lifted to 5, the
  // top of the scale.
  const int kMapped[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5};
  for (int level = 0; level <= 9; ++level) {
    EXPECT_EQ(kMapped[level], OstinMediaStats::MapAudioLevel(level)) << level;
  }
  // Levels outside the scale are clamped first: -3 counts as 0, and 12 counts as 9 and so maps to
  // 5.
  EXPECT_EQ(0, OstinMediaStats::MapAudioLevel(-3));
  EXPECT_EQ(5, OstinMediaStats::MapAudioLevel(12));
}

// The steps depend on their order, since each report is compared with the levels stored by the one
// before. A changed set of speaking streams is sent as LS_INFO, a mere change of level as
// LS_VERBOSE.
TEST_F(OstinMediaStatsTest, LevelReports) {
  // The first report always goes out.
  auto sent = Levels(0, 0, {});
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(vesk_base::LS_VERBOSE, sent[0].severity);
  EXPECT_EQ(R"(["jai","bob@example.org/b","s1",0,[0,[]],5])",
            Text(sent[0].message));
  EXPECT_TRUE(Levels(1, 1, {{7, 1}}).empty());  // all map to 0: no stream

  // A stream starts speaking: the set changed.
  sent = Levels(9, 4, {{4294967295u, 6}, {8, 0}});
  // Input 9 maps to 5, output 4 to 2 and the stream's 6 to 3. Stream 8 has level 0, so it is not
  // speaking and is left out. The closing 5 is the same in both messages and equals
  // kMaxMappedLevel.
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(vesk_base::LS_INFO, sent[0].severity);
  EXPECT_EQ(R"(["jai","bob@example.org/b","s1",5,[2,[[4294967295,3]]],5])",
            Text(sent[0].message));
  EXPECT_TRUE(Levels(9, 5, {{4294967295u, 7}}).empty());  // same mapping

  // Only its level changes.
  sent = Levels(9, 5, {{4294967295u, 8}});
  // Level 8 maps to 4 where 7 gave 3, so a message is due, but the same stream is speaking and the
  // severity stays low.
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(vesk_base::LS_VERBOSE, sent[0].severity);
  // Another stream in its place.
  sent = Levels(9, 5, {{5, 8}});
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(vesk_base::LS_INFO, sent[0].severity);
  // Only the input level changes.
  sent = Levels(2, 5, {{5, 8}});
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(vesk_base::LS_VERBOSE, sent[0].severity);
  // Before Start no data report goes out, however long it has been.
  now_ += 100;
  // 100 seconds is well past the 10000 ms interval, and the levels repeat the last report, so
  // nothing is left to send.
  EXPECT_TRUE(Levels(2, 5, {{5, 8}}).empty());
}

TEST_F(OstinMediaStatsTest, DataReportsFollowTheInterval) {
  // Uses up the first report, which goes out unconditionally, so that the message after Start can
  // only be due to Start.
  Levels(0, 0, {});
  stats_.Start(false);
  // Start makes the next report send levels again.
  ASSERT_EQ(1u, Levels(0, 0, {}).size());
  // 9 seconds falls short of the 10000 ms interval; the tenth second reaches it exactly, which is
  // enough.
  now_ += 9;
  EXPECT_TRUE(Levels(0, 0, {}).empty());
  now_ += 1;
  auto sent = Levels(0, 0, {});
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("jmidata", sent[0].message[0].asString());
  EXPECT_EQ(10, sent[0].message[3].asInt());
  EXPECT_EQ(vesk_base::LS_INFO, sent[0].severity);
  // The levels have not changed here; "jai" goes out because it accompanies each "jmidata", and it
  // comes second.
  EXPECT_EQ("jai", sent[1].message[0].asString());
  EXPECT_EQ(vesk_base::LS_INFO, sent[1].severity);
  // Sending the data report moved the report time to now, while the start time stays, so the two
  // counts part.
  EXPECT_EQ(0, stats_.SecondsSinceReport());
  EXPECT_EQ(10, stats_.SecondsSinceStart());
  EXPECT_TRUE(Levels(0, 0, {}).empty());

  // An interval of 0 (or less) sends data with every level report.
  for (int interval : {0, -5}) {
    // The clock stands still in this loop: zero elapsed seconds already satisfy an interval of 0
    // or -5.
    sent = Levels(0, 0, {}, interval);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("jmidata", sent[0].message[0].asString());
  }
}

TEST_F(OstinMediaStatsTest, StartAndEnd) {
  Json::Value value;
  // Without a Start there is no duration to give, so the seconds field is -1.
  stats_.BuildEnd(kJid, kSid, false, 0, &value);
  EXPECT_EQ(R"(["jmiend","bob@example.org/b","s1",-1,false,0])", Text(value));
  EXPECT_EQ(-1, stats_.SecondsSinceStart());

  stats_.Start(true);
  // The start time is written as UTC text, and the last element is "v" for a video call or "a" for
  // an audio call.
  stats_.BuildStart(kJid, kSid, &value);
  EXPECT_EQ(
      R"(["jmistart","bob@example.org/b","s1","Sun Dec 13 22:48:54 2026","v"])",
      Text(value));
  now_ += 75;
  stats_.BuildEnd(kJid, kSid, true, 4, &value);
  EXPECT_EQ(R"(["jmiend","bob@example.org/b","s1",75,true,4])", Text(value));

  // A clock that returns -1 has no date to format, so the message carries null in that place.
  OstinMediaStats failing_clock([] { return static_cast<time_t>(-1); });
  failing_clock.Start(false);
  failing_clock.BuildStart(kJid, kSid, &value);
  EXPECT_EQ(R"(["jmistart","bob@example.org/b","s1",null,"a"])", Text(value));
}

p2p::ConnectionInfo StatsConnection(bool best, unsigned sent,
                                    unsigned received) {
  // The two candidates differ in every field set here, so swapping local and remote would change
  // the expected text. Component 1 is reported as an RTP name and component 2 as an RTCP name.
  p2p::ConnectionInfo info;
  info.best_connection = best;
  info.sent_total_bytes = sent;
  info.recv_total_bytes = received;
  info.local_candidate.set_component(1);
  info.local_candidate.set_type("local");
  info.local_candidate.set_protocol("udp");
  info.local_candidate.set_address(vesk_base::SocketAddress("10.0.0.1", 5000));
  info.remote_candidate.set_component(2);
  info.remote_candidate.set_type("prflx");
  info.remote_candidate.set_protocol("tcp");
  info.remote_candidate.set_address(vesk_base::SocketAddress("10.0.0.2", 443));
  return info;
}

// Statistics of a video call with every field set to a distinct value.
void FillVideoCall(OstinMediaStats* stats) {
  phone::VoiceMediaInfo voice;
  phone::VoiceSenderInfo vs;
  vs.ssrc = 4294967295u;
  vs.codec_name = "PCMU";
  vs.bytes_sent = 1;
  vs.packets_sent = 2;
  // This is 62.5 thousandths; the report is expected to carry 62 of them.
  vs.fraction_lost = 0.0625f;
  vs.rtt_ms = -1;
  vs.jitter_ms = 3;
  vs.audio_level = 4;
  vs.echo_delay_median_ms = 5;
  vs.echo_delay_std_ms = 6;
  vs.echo_return_loss = -100;
  vs.echo_return_loss_enhancement = 7;
  voice.senders.push_back(vs);
  phone::VoiceReceiverInfo vr;
  vr.ssrc = 10;
  vr.bytes_rcvd = 11;
  vr.packets_rcvd = 12;
  vr.packets_lost = 13;
  vr.fraction_lost = 1.0f;
  vr.ext_seqnum = 14;
  vr.jitter_ms = 15;
  vr.jitter_buffer_ms = 16;
  vr.jitter_buffer_preferred_ms = 17;
  vr.delay_estimate_ms = 18;
  vr.audio_level = 19;
  voice.receivers.push_back(vr);
  stats->SetVoiceInfo(voice);

  phone::VideoMediaInfo video;
  phone::VideoSenderInfo s;
  // The first SSRC of the list, 20, is also what the report gives as "s".
  s.ssrcs = {20, 21};
  s.ssrc_groups.emplace_back("SIM", std::vector<uint32_t>{20, 21});
  s.codec_name = "VP8";
  s.bytes_sent = 22;
  s.packets_sent = 23;
  s.packets_lost = 24;
  s.packets_cached = -1;
  s.fraction_lost = std::numeric_limits<float>::quiet_NaN();
  s.rtt_ms = 25;
  s.firs_rcvd = 26;
  s.nacks_rcvd = 27;
  s.frame_width = 640;
  s.frame_height = 480;
  s.framerate_input = 30;
  s.framerate_sent = 29;
  s.nominal_bitrate = 500;
  s.preferred_bitrate = 600;
  video.senders.push_back(s);
  phone::VideoReceiverInfo r;  // no SSRCs: "s" is 0
  r.bytes_rcvd = 31;
  r.packets_rcvd = 32;
  r.packets_lost = 33;
  r.packets_concealed = 34;
  r.fraction_lost = -1.0f;
  r.firs_sent = 35;
  r.nacks_sent = 36;
  r.frame_width = 320;
  r.frame_height = 240;
  r.framerate_rcvd = 37;
  r.framerate_decoded = 38;
  r.framerate_output = 39;
  video.receivers.push_back(r);
  phone::BandwidthEstimationInfo bw;
  bw.available_send_bandwidth = 41;
  bw.available_recv_bandwidth = 42;
  bw.target_enc_bitrate = 43;
  bw.actual_enc_bitrate = 44;
  bw.retransmit_bitrate = 45;
  bw.transmit_bitrate = 46;
  bw.bucket_delay = 47;
  video.bw_estimations.push_back(bw);
  stats->SetVideoInfo(video);

  // Has no bytes in either direction, so it is reported only for being the best connection. The
  // idle one is neither best nor used and must be dropped, and the third qualifies by received
  // bytes alone.
  p2p::ConnectionInfo best = StatsConnection(true, 0, 0);
  best.writable = true;
  best.new_connection = true;
  best.rtt = 50;
  best.sent_bytes_second = 51;
  best.recv_bytes_second = 52;
  p2p::ConnectionInfo idle = StatsConnection(false, 0, 0);
  p2p::ConnectionInfo used = StatsConnection(false, 0, 4294967295u);
  used.readable = true;
  used.timeout = true;
  stats->SetVoiceConnections({best, idle, used});
  // The second connection here covers the remaining case, bytes sent but none received.
  stats->SetVideoConnections({idle, StatsConnection(false, 9, 0)});
  stats->SetDataConnections({best});
}

TEST_F(OstinMediaStatsTest, DataReportOfAVideoCall) {
  stats_.Start(true);
  FillVideoCall(&stats_);
  now_ += 12;
  Json::Value value;
  stats_.BuildData(kJid, kSid, &value);
  // Name, JID, session id, seconds since Start, media, connections and processor load, in that
  // order.
  ASSERT_EQ(7u, value.size());
  EXPECT_EQ(12, value[3].asInt());

  const Json::Value& media = value[4];
  ASSERT_EQ(2u, media.size());
  const Json::Value& voice = media[0];
  ASSERT_EQ(2u, voice.size());
  // "fl" carries the single-precision error of 0.001.
  const double fl = voice[0]["fl"].asDouble();
  EXPECT_TRUE(voice[0]["fl"].isDouble());
  // The product is taken in single precision and then widened, so comparing with 0.062 as a double
  // would fail.
  EXPECT_EQ(static_cast<double>(62 * 0.001f), fl);
  // "fl" was compared as a number above; removing it keeps its long decimal expansion out of the
  // text comparison.
  Json::Value sender = voice[0];
  sender.removeMember("fl");
  EXPECT_EQ(
      R"({"b":1,"c":"PCMU","edm":5,"eds":6,"en":4,"erl":-100,"erle":7,"j":3,)"
      R"("p":2,"rtt":-1,"s":4294967295,"t":"s"})",
      Text(sender));
  Json::Value receiver = voice[1];
  EXPECT_EQ(static_cast<double>(1000 * 0.001f), receiver["fl"].asDouble());
  receiver.removeMember("fl");
  EXPECT_EQ(R"({"b":11,"d":18,"en":19,"j":15,"jb":16,"p":12,"pjb":17,"pl":13,)"
            R"("s":10,"sn":14,"t":"r"})",
            Text(receiver));

  const Json::Value& video = media[1];
  ASSERT_EQ(3u, video.size());
  Json::Value vsender = video[0];
  EXPECT_EQ(0.0, vsender["fl"].asDouble());  // NaN from an engine gives 0
  vsender.removeMember("fl");
  // For a sender "fps" is the input frame rate, 30, and "sfps" the sent one, 29.
  EXPECT_EQ(
      R"({"b":22,"c":"VP8","fir":26,"fps":30,"h":480,"nack":27,"nbr":500,)"
      R"("p":23,"pbr":600,"pc":-1,"pl":24,"rtt":25,"s":20,"sfps":29,)"
      R"("sgs":[["SIM",[20,21]]],"ss":[20,21],"t":"s","w":640})",
      Text(vsender));
  Json::Value vreceiver = video[1];
  EXPECT_EQ(static_cast<double>(-1000 * 0.001f), vreceiver["fl"].asDouble());
  vreceiver.removeMember("fl");
  // For a receiver "fps" is the output frame rate, 39, beside "rfps" for received and "dfps" for
  // decoded. With no SSRCs both lists are empty.
  EXPECT_EQ(
      R"({"b":31,"dfps":38,"fir":35,"fps":39,"h":240,"nack":36,"p":32,)"
      R"("pl":33,"px":34,"rfps":37,"s":0,"sgs":[],"ss":[],"t":"r","w":320})",
      Text(vreceiver));
  EXPECT_EQ(
      R"({"abr":44,"arbw":42,"asbw":41,"lbd":47,"rtxbr":45,"t":"b","tbr":43,)"
      R"("txbr":46})",
      Text(video[2]));

  // The best connection and the ones that carried bytes; no data channel.
  const Json::Value& connections = value[5];
  // One list for voice and one for video. The data connection was set as best and still does not
  // appear.
  ASSERT_EQ(2u, connections.size());
  ASSERT_EQ(2u, connections[0].size());
  // The flags form a bit mask: best, writable and new_connection together give 19, which is 16 + 2
  // + 1.
  EXPECT_EQ(R"({"f":19,"lc":["rtp","local","udp","10.0.0.1:5000"],)"
            R"("rb":0,"rbs":52,"rc":["rtcp","prflx","tcp","10.0.0.2:443"],)"
            R"("rtt":50,"sb":0,"sbs":51})",
            Text(connections[0][0]));
  // Readable and timeout give 12, which is 8 + 4, so these bits do not overlap those of the first
  // connection.
  EXPECT_EQ(12u, connections[0][1]["f"].asUInt());
  EXPECT_EQ(4294967295u, connections[0][1]["rb"].asUInt());
  ASSERT_EQ(1u, connections[1].size());
  // The component numbers are the same 1 and 2 as for voice; the video channel adds the prefix.
  EXPECT_EQ("video_rtp", connections[1][0]["lc"][0].asString());
  EXPECT_EQ("video_rtcp", connections[1][0]["rc"][0].asString());

  const Json::Value& cpu = value[6];
  EXPECT_EQ(2, cpu["v"].asInt());
  // A separate sampler supplies the processor count of the machine running the test. The loads
  // vary from run to run, so only their type is checked.
  vesk_base::CpuSampler sampler;
  ASSERT_TRUE(sampler.Init());
  EXPECT_EQ(sampler.GetMaxCpus(), cpu["cpus"].asInt());
  EXPECT_TRUE(cpu["cpu"].isInt());
  EXPECT_TRUE(cpu["tcpu"].isInt());
  // 12 seconds had passed since Start; building the report is what resets this to 0.
  EXPECT_EQ(0, stats_.SecondsSinceReport());
}

TEST_F(OstinMediaStatsTest, AudioCallReportsVoiceOnly) {
  stats_.Start(false);
  // Video statistics are set here too, so it is the false given to Start that keeps them out of
  // the report.
  FillVideoCall(&stats_);
  Json::Value value;
  stats_.BuildData(kJid, kSid, &value);
  ASSERT_EQ(1u, value[4].size());
  EXPECT_EQ(2u, value[4][0].size());
}

TEST_F(OstinMediaStatsTest, ReportInterval) {
  testing_util::TableSettings settings;
  EXPECT_EQ(10000, OstinMediaStats::ReportIntervalFromSettings(&settings));
  EXPECT_EQ(10000, OstinMediaStats::ReportIntervalFromSettings(nullptr));
  settings.ints["stats_interval"] = 2500;
  EXPECT_EQ(2500, OstinMediaStats::ReportIntervalFromSettings(&settings));
}

// Every message the page gets must be JSON that independent parsers read,
// SSRCs of 2^32-1 included.
TEST_F(OstinMediaStatsTest, MessagesParseWithJqAndNode) {
  for (const char* tool : {"jq", "node"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      VESK_TEST_MISSING() << tool << " is not installed";
  }
  stats_.Start(true);
  FillVideoCall(&stats_);
  // Stores a speaking stream with the largest SSRC, which BuildLevels below then writes out.
  Levels(9, 9, {{4294967295u, 9}});
  std::vector<Json::Value> messages(6);
  stats_.BuildStart(kJid, kSid, &messages[0]);
  stats_.BuildData(kJid, kSid, &messages[1]);
  stats_.BuildLevels(kJid, kSid, &messages[2]);
  stats_.BuildEnd(kJid, kSid, true, 0, &messages[3]);
  LatencyEventsToJson(kJid, kSid, "send candidate local", 4294967295u,
                      &messages[4]);
  p2p::Candidate candidate = StatsConnection(true, 0, 0).remote_candidate;
  candidate.set_priority(4294967295u);
  candidate.set_generation(4294967295u);
  CandidateToJson(candidate, 1, &messages[5]);

  // The process id keeps test runs at the same time from sharing a directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("mediastats" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string path = (dir / std::to_string(i)).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tools read it.
    std::ofstream(path) << Text(messages[i]);
    EXPECT_EQ(0, std::system(("jq -e . '" + path + "' >/dev/null").c_str()))
        << Text(messages[i]);
    // The largest SSRC must come back exactly.
    const std::string check =
        "node -e 'const m = JSON.parse(require(\"fs\").readFileSync(\"" + path +
        "\", \"utf8\")); const t = JSON.stringify(m); "
        "if (!Array.isArray(m) || (t.includes(\"4294967\") && "
        "!t.includes(\"4294967295\"))) process.exit(1);'";
    // The script exits with 1 unless the message is an array. If the digits 4294967 occur, the
    // full 4294967295 must occur too, so a value rounded to 4294967300 fails.
    EXPECT_EQ(0, std::system(check.c_str())) << Text(messages[i]);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostin
