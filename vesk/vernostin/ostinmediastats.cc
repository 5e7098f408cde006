/*
 * Turns the state of a call into JSON messages that start with a page-message header, and decides
 * when the periodic ones go out. Start stamps the start and last-report times, which BuildEnd,
 * BuildData and OnAudioLevels later measure from. OnAudioLevels drives the rest: it passes the new
 * levels to UpdateLevels, then queues a data message if the interval has run out and a levels
 * message if something changed or data was queued. The helpers in the unnamed namespace turn one
 * record each into a JSON object or array. Most output is positional, so the order of the append
 * calls is part of the format.
 */
#include "vesk/vernostin/ostinmediastats.h"

#include <climits>
#include <cmath>

#include "vesk/base/logging.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/vernostin/pagemessage.h"
#include "vesk/vernostin/settingsstore.h"

namespace ostin {

namespace {

const char kStatsIntervalSetting[] = "stats_interval";
const int kProcessorObjectVersion = 2;

// Truncation of a float to an int that stays defined for any value: NaN
// gives 0, values beyond the int range the nearest end.
int TruncateToInt(float value) {
  // Must come first: comparisons with NaN are false, so NaN would pass both range checks and reach
  // the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= 2147483520.0f) return INT_MAX;  // the largest float below 2^31
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

// trunc(fraction * 1000) as an integer, times the single-precision 0.001.
Json::Value FractionLostJson(float fraction) {
  // Cuts the fraction to three decimals without rounding up: 0.0257 gives 25.7, then 25, then
  // about 0.025. The product stays in single precision before it is widened, so the double carries
  // the float's value and not the nearest double to 0.025.
  const float scaled =
      static_cast<float>(TruncateToInt(fraction * 1000.0f)) * 0.001f;
  return Json::Value(static_cast<double>(scaled));
}

Json::Value SsrcsJson(const std::vector<uint32_t>& ssrcs) {
  // Created as an array and not a default null value, so an empty list is written as [] and not
  // null.
  Json::Value array(Json::arrayValue);
  for (uint32_t ssrc : ssrcs) array.append(Json::UInt(ssrc));
  return array;
}

// Each group becomes a pair of its semantics and its SSRC list, such as ["FID", [1, 2]].
Json::Value SsrcGroupsJson(const std::vector<phone::SsrcGroup>& groups) {
  Json::Value array(Json::arrayValue);
  for (const phone::SsrcGroup& group : groups) {
    Json::Value entry(Json::arrayValue);
    entry.append(group.semantics);
    entry.append(SsrcsJson(group.ssrcs));
    array.append(entry);
  }
  return array;
}

Json::Value VoiceSenderJson(const phone::VoiceSenderInfo& info) {
  Json::Value o(Json::objectValue);
  // Senders and receivers share one array in BuildData, so "t" is what tells them apart: "s" here,
  // "r" in VoiceReceiverJson.
  o["t"] = "s";
  o["s"] = Json::UInt(info.ssrc);
  o["c"] = info.codec_name;
  o["b"] = info.bytes_sent;
  o["p"] = info.packets_sent;
  o["fl"] = FractionLostJson(info.fraction_lost);
  o["rtt"] = info.rtt_ms;
  o["j"] = info.jitter_ms;
  o["en"] = info.audio_level;
  o["edm"] = info.echo_delay_median_ms;
  o["eds"] = info.echo_delay_std_ms;
  o["erl"] = info.echo_return_loss;
  o["erle"] = info.echo_return_loss_enhancement;
  return o;
}

Json::Value VoiceReceiverJson(const phone::VoiceReceiverInfo& info) {
  Json::Value o(Json::objectValue);
  o["t"] = "r";
  o["s"] = Json::UInt(info.ssrc);
  o["b"] = info.bytes_rcvd;
  o["p"] = info.packets_rcvd;
  o["pl"] = info.packets_lost;
  o["fl"] = FractionLostJson(info.fraction_lost);
  o["sn"] = info.ext_seqnum;
  o["j"] = info.jitter_ms;
  o["jb"] = info.jitter_buffer_ms;
  o["pjb"] = info.jitter_buffer_preferred_ms;
  o["d"] = info.delay_estimate_ms;
  o["en"] = info.audio_level;
  return o;
}

// Builds the part shared by video senders and receivers; Info must offer first_ssrc(), ssrcs and
// ssrc_groups. The callers add their own keys to the returned object.
template <class Info>
Json::Value VideoStreamJson(const Info& info, const char* kind) {
  Json::Value o(Json::objectValue);
  o["t"] = kind;
  o["s"] = Json::UInt(info.first_ssrc());
  o["ss"] = SsrcsJson(info.ssrcs);
  o["sgs"] = SsrcGroupsJson(info.ssrc_groups);
  return o;
}

Json::Value VideoSenderJson(const phone::VideoSenderInfo& info) {
  Json::Value o = VideoStreamJson(info, "s");
  o["c"] = info.codec_name;
  o["b"] = info.bytes_sent;
  o["p"] = info.packets_sent;
  o["pl"] = info.packets_lost;
  o["pc"] = info.packets_cached;
  o["fl"] = FractionLostJson(info.fraction_lost);
  o["rtt"] = info.rtt_ms;
  // "fir" and "nack" count requests received here but requests sent in VideoReceiverJson, so the
  // same key must be read together with "t".
  o["fir"] = info.firs_rcvd;
  o["nack"] = info.nacks_rcvd;
  o["w"] = info.frame_width;
  o["h"] = info.frame_height;
  o["fps"] = info.framerate_input;
  o["sfps"] = info.framerate_sent;
  o["nbr"] = info.nominal_bitrate;
  o["pbr"] = info.preferred_bitrate;
  return o;
}

Json::Value VideoReceiverJson(const phone::VideoReceiverInfo& info) {
  Json::Value o = VideoStreamJson(info, "r");
  o["b"] = info.bytes_rcvd;
  o["p"] = info.packets_rcvd;
  o["pl"] = info.packets_lost;
  o["px"] = info.packets_concealed;
  o["fl"] = FractionLostJson(info.fraction_lost);
  o["fir"] = info.firs_sent;
  o["nack"] = info.nacks_sent;
  o["w"] = info.frame_width;
  o["h"] = info.frame_height;
  o["rfps"] = info.framerate_rcvd;
  o["dfps"] = info.framerate_decoded;
  // Under "fps" a receiver reports its output rate, while a sender reports its input rate.
  o["fps"] = info.framerate_output;
  return o;
}

Json::Value BandwidthJson(const phone::BandwidthEstimationInfo& info) {
  Json::Value o(Json::objectValue);
  // Bandwidth entries go into the same array as the video senders and receivers, marked by "b".
  o["t"] = "b";
  o["asbw"] = info.available_send_bandwidth;
  o["arbw"] = info.available_recv_bandwidth;
  o["tbr"] = info.target_enc_bitrate;
  o["abr"] = info.actual_enc_bitrate;
  o["rtxbr"] = info.retransmit_bitrate;
  o["txbr"] = info.transmit_bitrate;
  o["lbd"] = info.bucket_delay;
  return o;
}

Json::Value CandidateSummaryJson(const p2p::Candidate& candidate,
                                 phone::MediaType media_type) {
  // Starts empty and is appended whatever the lookup does, which keeps type, protocol and address
  // at fixed positions.
  std::string channel_name;
  phone::GetChannelNameFromComponent(candidate.component(), media_type,
                                     &channel_name);
  Json::Value array(Json::arrayValue);
  array.append(channel_name);
  array.append(candidate.type());
  array.append(candidate.protocol());
  array.append(candidate.address().ToString());
  return array;
}

Json::Value ConnectionsJson(const p2p::ConnectionInfos& infos,
                            phone::MediaType media_type) {
  Json::Value array(Json::arrayValue);
  for (const p2p::ConnectionInfo& info : infos) {
    // Leaves out connections that have carried no bytes either way, unless one is the best
    // connection, which is listed even when idle.
    if (!info.best_connection && info.sent_total_bytes == 0 &&
        info.recv_total_bytes == 0) {
      continue;
    }
    Json::Value o(Json::objectValue);
    // Packs five booleans into one bit mask. A best connection that is both writable and readable,
    // with the other two unset, gives 1 + 2 + 4 = 7.
    o["f"] =
        Json::UInt((info.best_connection ? 1u : 0u) |
                   (info.writable ? 2u : 0u) | (info.readable ? 4u : 0u) |
                   (info.timeout ? 8u : 0u) | (info.new_connection ? 16u : 0u));
    o["rtt"] = Json::UInt(info.rtt);
    o["sb"] = Json::UInt(info.sent_total_bytes);
    o["sbs"] = Json::UInt(info.sent_bytes_second);
    o["rb"] = Json::UInt(info.recv_total_bytes);
    o["rbs"] = Json::UInt(info.recv_bytes_second);
    o["lc"] = CandidateSummaryJson(info.local_candidate, media_type);
    o["rc"] = CandidateSummaryJson(info.remote_candidate, media_type);
    array.append(o);
  }
  return array;
}

}  // namespace

OstinMediaStats::OstinMediaStats(Clock clock,
                                 const vesk_base::CpuSamplerSources& sources)
    : clock_(std::move(clock)),
      cpu_sampler_(std::make_unique<vesk_base::CpuSampler>(sources)) {}

OstinMediaStats::~OstinMediaStats() = default;

int OstinMediaStats::ReportIntervalFromSettings(SettingsStore* settings) {
  // Preset so that a null store yields the default. The value is returned with no range check;
  // with an interval of 0, OnAudioLevels finds a report due on each call after the start unless
  // the clock has gone back.
  int interval = kDefaultReportIntervalMs;
  if (settings) settings->GetInt(kStatsIntervalSetting, &interval);
  return interval;
}

// Squeezes raw levels into a coarser scale: 1 becomes 0, 4 and 5 both become 2, 8 becomes 4, and 9
// or more becomes the maximum. UpdateLevels compares the mapped values, so a move from 4 to 5 is
// not a change.
int OstinMediaStats::MapAudioLevel(int level) {
  if (level >= 9) return kMaxMappedLevel;
  if (level <= 0) return 0;
  return level / 2;
}

time_t OstinMediaStats::Now() const {
  // An empty clock_ falls back to the system time.
  return clock_ ? clock_() : ::time(nullptr);
}

int OstinMediaStats::SecondsSince(time_t then) const {
  // Zero stands for a time that was never set and gives -1. A clock that was moved back can also
  // give a negative result, so -1 alone does not prove that Start was not called.
  if (then == 0) return -1;
  const long long seconds = static_cast<long long>(Now()) - then;
  if (seconds > INT_MAX) return INT_MAX;
  if (seconds < INT_MIN) return INT_MIN;
  return static_cast<int>(seconds);
}

int OstinMediaStats::SecondsSinceStart() const {
  return SecondsSince(start_time_);
}

int OstinMediaStats::SecondsSinceReport() const {
  return SecondsSince(last_report_time_);
}

void OstinMediaStats::Start(bool is_video_call) {
  // Both times come from one reading, so the first data report falls due a full interval after the
  // start.
  start_time_ = last_report_time_ = Now();
  video_call_ = is_video_call;
  // Forces a levels message on the next OnAudioLevels call even if the levels equal the stored
  // ones.
  changed_ = true;
  if (!cpu_sampler_->Init()) {
    LOG(LS_WARNING) << "Failed to initialize the CPU monitor";
  }
}

void OstinMediaStats::BuildStart(const std::string& jid,
                                 const std::string& session_id,
                                 Json::Value* value) const {
  *value = PageMessage("jmistart", jid, session_id);
  // Takes the time of this call, not start_time_, and writes it in UTC.
  const time_t now = Now();
  struct tm parts;
  char text[64];
  if (now >= 0 && gmtime_r(&now, &parts) && asctime_r(&parts, text)) {
    std::string start(text);
    // asctime_r ends its text with a newline, which must not reach the message.
    if (!start.empty() && start.back() == '\n') start.pop_back();
    value->append(start);
  } else {
    // A null holds the place when the time cannot be formatted, so the call kind stays at the same
    // index.
    value->append(Json::Value());
  }
  value->append(video_call_ ? "v" : "a");
}

void OstinMediaStats::BuildEnd(const std::string& jid,
                               const std::string& session_id, bool accepted,
                               int error, Json::Value* value) const {
  *value = PageMessage("jmiend", jid, session_id);
  // Gives -1 if Start never ran.
  value->append(SecondsSinceStart());
  value->append(accepted);
  value->append(error);
}

void OstinMediaStats::BuildData(const std::string& jid,
                                const std::string& session_id,
                                Json::Value* value) {
  *value = PageMessage("jmidata", jid, session_id);
  value->append(SecondsSinceStart());

  Json::Value media(Json::arrayValue);
  Json::Value voice(Json::arrayValue);
  for (const auto& info : voice_info_.senders)
    voice.append(VoiceSenderJson(info));
  for (const auto& info : voice_info_.receivers) {
    voice.append(VoiceReceiverJson(info));
  }
  media.append(voice);
  // Audio calls get a media array with the voice list alone; video calls get a second element,
  // even when it is empty.
  if (video_call_) {
    Json::Value video(Json::arrayValue);
    for (const auto& info : video_info_.senders) {
      video.append(VideoSenderJson(info));
    }
    for (const auto& info : video_info_.receivers) {
      video.append(VideoReceiverJson(info));
    }
    for (const auto& info : video_info_.bw_estimations) {
      video.append(BandwidthJson(info));
    }
    media.append(video);
  }
  value->append(media);

  // Unlike media, this always holds two lists, audio first and then video, whatever the call kind.
  Json::Value connections(Json::arrayValue);
  connections.append(
      ConnectionsJson(voice_connections_, phone::MEDIA_TYPE_AUDIO));
  connections.append(
      ConnectionsJson(video_connections_, phone::MEDIA_TYPE_VIDEO));
  value->append(connections);

  Json::Value cpu(Json::objectValue);
  cpu["v"] = kProcessorObjectVersion;
  cpu["cpus"] = cpu_sampler_->GetMaxCpus();
  // Loads are scaled to whole percent and cut, so 0.537 becomes 53.
  cpu["cpu"] = TruncateToInt(cpu_sampler_->GetProcessLoad() * 100.0f);
  cpu["tcpu"] = TruncateToInt(cpu_sampler_->GetSystemLoad() * 100.0f);
  value->append(cpu);

  // Restarts the report interval, which is why this builder is not const: any call to it, not just
  // the one in OnAudioLevels, puts off the next periodic report.
  last_report_time_ = Now();
}

// After the header come the input level, then a pair of the output level and the [ssrc, level]
// list, then the top of the mapped scale.
void OstinMediaStats::BuildLevels(const std::string& jid,
                                  const std::string& session_id,
                                  Json::Value* value) const {
  *value = PageMessage("jai", jid, session_id);
  value->append(input_level_);
  Json::Value streams(Json::arrayValue);
  for (const auto& stream : stream_levels_) {
    Json::Value pair(Json::arrayValue);
    pair.append(Json::UInt(stream.first));
    pair.append(stream.second);
    streams.append(pair);
  }
  Json::Value output(Json::arrayValue);
  output.append(output_level_);
  output.append(streams);
  value->append(output);
  value->append(kMaxMappedLevel);
}

// Stores the mapped levels and reports two kinds of change. changed_ is set by any difference and
// is never cleared here; the return value is true only if the list of audible streams differs.
// Going from (7, 2) to (7, 3) sets changed_ but returns false, while (9, 3) in its place also
// returns true.
bool OstinMediaStats::UpdateLevels(const AudioLevelReport& report) {
  const int input = MapAudioLevel(report.input_level);
  const int output = MapAudioLevel(report.output_level);
  if (input != input_level_ || output != output_level_) changed_ = true;
  input_level_ = input;
  output_level_ = output;

  std::vector<std::pair<uint32_t, int>> streams;
  for (const auto& stream : report.stream_levels) {
    const int level = MapAudioLevel(stream.second);
    // Streams that map to 0, including raw level 1, are dropped, so a stream falling silent shows
    // up as a change in the list.
    if (level != 0) streams.emplace_back(stream.first, level);
  }
  bool streams_changed = false;
  if (streams.size() != stream_levels_.size()) {
    changed_ = streams_changed = true;
  } else {
    for (size_t i = 0; i < streams.size(); ++i) {
      // Entries are compared by position, so the same streams in another order count as a changed
      // list.
      if (streams[i].first != stream_levels_[i].first) {
        changed_ = streams_changed = true;
        break;
      }
      if (streams[i].second != stream_levels_[i].second) changed_ = true;
    }
  }
  stream_levels_ = std::move(streams);
  return streams_changed;
}

void OstinMediaStats::OnAudioLevels(const std::string& jid,
                                    const std::string& session_id,
                                    const AudioLevelReport& report,
                                    int report_interval_ms,
                                    std::vector<StatsMessage>* out) {
  bool streams_changed = UpdateLevels(report);
  bool send_levels = changed_ || streams_changed;
  // Cleared only after its value is saved in send_levels; otherwise one change would send levels
  // on each later call.
  changed_ = false;
  // Elapsed time is in whole seconds, so an interval of 10500 ms is met at 11 s. The product is
  // computed as long long because a clamped count times 1000 would overflow an int.
  if (started() && static_cast<long long>(SecondsSinceReport()) * 1000 >=
                       report_interval_ms) {
    StatsMessage data;
    data.severity = vesk_base::LS_INFO;
    BuildData(jid, session_id, &data.message);
    out->push_back(std::move(data));
    // A data message is always followed by a levels message in the same call, logged at the info
    // level even if no level moved.
    streams_changed = send_levels = true;
  }
  if (send_levels) {
    StatsMessage levels;
    levels.severity =
        streams_changed ? vesk_base::LS_INFO : vesk_base::LS_VERBOSE;
    BuildLevels(jid, session_id, &levels.message);
    out->push_back(std::move(levels));
  }
}

}  // namespace ostin
