// The statistics a call reports to its page: "jmistart" when its media
// start, "jmidata" every report interval with the statistics of every stream
// and connection and the processor load, "jai" whenever the audio levels or
// the set of speaking streams change, and "jmiend" when the call ends. One
// per media session; it keeps the latest reports of the session's channels.
// Used on the thread of the media session.

#ifndef VESK_VERNOSTIN_OSTINMEDIASTATS_H_
#define VESK_VERNOSTIN_OSTINMEDIASTATS_H_

#include <json/json.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vesk/base/cpumonitor.h"
#include "vesk/p2p/base/connectioninfo.h"
#include "vesk/session/phone/mediainfo.h"

namespace ostin {

class SettingsStore;

// One report of the voice channel's audio monitor, levels on the scale 0-9.
struct AudioLevelReport {
  int input_level = 0;
  int output_level = 0;
  // (SSRC, level) of the speaking receive streams.
  std::vector<std::pair<uint32_t, int>> stream_levels;
};

// A message for the page with the log severity it is sent with.
struct StatsMessage {
  Json::Value message;
  int severity = 0;
};

class OstinMediaStats {
 public:
  // Seconds of the calendar clock; -1 when it fails.
  typedef std::function<time_t()> Clock;

  static const int kDefaultReportIntervalMs = 10000;
  // The top of the mapped level scale.
  static const int kMaxMappedLevel = 5;

  // A null |clock| reads the system's; |sources| feed the CPU sampler.
  explicit OstinMediaStats(Clock clock = Clock(),
                           const vesk_base::CpuSamplerSources& sources =
                               vesk_base::CpuSamplerSources());
  ~OstinMediaStats();

  OstinMediaStats(const OstinMediaStats&) = delete;
  OstinMediaStats& operator=(const OstinMediaStats&) = delete;

  // The report interval: "stats_interval" of |settings| when present.
  static int ReportIntervalFromSettings(SettingsStore* settings);
  // 5 for 9, else level / 2 (levels outside 0-9 are taken as the nearest).
  static int MapAudioLevel(int level);

  void Start(bool is_video_call);
  bool started() const { return start_time_ != 0; }
  bool is_video_call() const { return video_call_; }

  // Each replaces |value| by the message.
  void BuildStart(const std::string& jid, const std::string& session_id,
                  Json::Value* value) const;
  void BuildEnd(const std::string& jid, const std::string& session_id,
                bool accepted, int error, Json::Value* value) const;
  // Samples the processor load; the report time becomes now.
  void BuildData(const std::string& jid, const std::string& session_id,
                 Json::Value* value);
  void BuildLevels(const std::string& jid, const std::string& session_id,
                   Json::Value* value) const;

  // Stores the mapped levels and the speaking streams (mapped level above
  // 0); true when the set of streams changed.
  bool UpdateLevels(const AudioLevelReport& report);

  // One audio level report of the voice channel: appends the messages to
  // send, "jmidata" when the interval has passed since the last one, and
  // "jai" when anything it reports changed (or after a "jmidata").
  void OnAudioLevels(const std::string& jid, const std::string& session_id,
                     const AudioLevelReport& report, int report_interval_ms,
                     std::vector<StatsMessage>* out);

  // Seconds since Start or since the last "jmidata"; -1 before Start.
  int SecondsSinceStart() const;
  int SecondsSinceReport() const;

  void SetVoiceConnections(const p2p::ConnectionInfos& infos) {
    voice_connections_ = infos;
  }
  void SetVideoConnections(const p2p::ConnectionInfos& infos) {
    video_connections_ = infos;
  }
  void SetDataConnections(const p2p::ConnectionInfos& infos) {
    data_connections_ = infos;
  }
  void SetVoiceInfo(const phone::VoiceMediaInfo& info) { voice_info_ = info; }
  void SetVideoInfo(const phone::VideoMediaInfo& info) { video_info_ = info; }
  void SetDataInfo(const phone::DataMediaInfo& info) { data_info_ = info; }

  int input_level() const { return input_level_; }
  int output_level() const { return output_level_; }
  const std::vector<std::pair<uint32_t, int>>& stream_levels() const {
    return stream_levels_;
  }

 private:
  time_t Now() const;
  int SecondsSince(time_t then) const;

  Clock clock_;
  time_t start_time_ = 0;
  time_t last_report_time_ = 0;
  bool video_call_ = false;
  bool changed_ = true;
  int input_level_ = 0;
  int output_level_ = 0;
  std::vector<std::pair<uint32_t, int>> stream_levels_;
  phone::VoiceMediaInfo voice_info_;
  phone::VideoMediaInfo video_info_;
  phone::DataMediaInfo data_info_;
  p2p::ConnectionInfos voice_connections_;
  p2p::ConnectionInfos video_connections_;
  p2p::ConnectionInfos data_connections_;
  std::unique_ptr<vesk_base::CpuSampler> cpu_sampler_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINMEDIASTATS_H_
