/*
 * JSON values from the page become option structures here, and a latency event becomes a message
 * for the page. The parsers chain the base library's typed getters and give up at the first
 * required item that fails, so an output may be partly filled when they return false. Optional
 * settings fall back to -1 instead of failing the call.
 */
#include "vesk/vernostin/calloptionsjson.h"

#include "vesk/base/json.h"
#include "vesk/vernostin/pagemessage.h"
#include "vesk/vernostin/sessionjson.h"

namespace ostin {

using vesk_base::GetIntFromJsonObject;

namespace {

// Writes |field| only when member |name| reads as an integer (a failed read
// may still produce a clamped number).
bool ReadIntMember(const Json::Value& value, const char* name, int* field) {
  int number = 0;
  if (!GetIntFromJsonObject(value, name, &number)) return false;
  *field = number;
  return true;
}

}  // namespace

bool ParseTypingOptions(const Json::Value& value, TypingOptions* options) {
  // The order of this chain decides which fields are already changed when a later one fails.
  return ReadIntMember(value, "mute_timeout", &options->mute_timeout) &&
         ReadIntMember(value, "time_window", &options->time_window) &&
         ReadIntMember(value, "cost_per_typing", &options->cost_per_typing) &&
         ReadIntMember(value, "reporting_threshold",
                       &options->reporting_threshold) &&
         ReadIntMember(value, "penalty_decay", &options->penalty_decay);
}

bool ParseVideoCodecOptions(const Json::Value& message,
                            phone::VideoEncoderConfig* config) {
  Json::Value codecs;
  Json::Value codec;
  if (!vesk_base::GetValueFromJsonArray(message, 1, &codecs) ||
      !vesk_base::GetValueFromJsonArray(codecs, 0, &codec) ||
      !ParseVideoCodec(codec, &config->max_codec)) {
    return false;
  }
  // Set before the optional reads so that values from an earlier use of |config| don't linger: 8
  // threads becomes -1 when element 2 is absent.
  config->num_threads = -1;
  config->cpu_profile = -1;
  Json::Value options;
  if (vesk_base::GetValueFromJsonArray(message, 2, &options) &&
      options.isObject()) {
    // The result is ignored on purpose of the default: an unreadable member leaves the -1 in
    // place.
    ReadIntMember(options, "num_threads", &config->num_threads);
    ReadIntMember(options, "cpu_profile", &config->cpu_profile);
  }
  return true;
}

bool ParseStaticVideoStreams(const Json::Value& message,
                             std::vector<StaticVideoStream>* streams) {
  if (!streams || !message.isArray() || message.size() != 4) return false;
  // Clearing comes after the shape check, so a message of the wrong size leaves the caller's list
  // as it was.
  streams->clear();
  Json::Value list;
  if (!vesk_base::GetValueFromJsonObject(message[3], "v", &list) ||
      !list.isArray()) {
    return true;
  }
  for (const Json::Value& element : list) {
    // A new object for each element keeps fields the JSON doesn't carry, such as the preference,
    // from leaking between streams.
    StaticVideoStream stream;
    if (!ParseStaticVideoStream(element, &stream)) return false;
    streams->push_back(stream);
  }
  return true;
}

bool ParseStaticVideoStream(const Json::Value& value,
                            StaticVideoStream* stream) {
  std::string type;
  // Fields are written as they are read, so a failure may leave |stream| half filled;
  // ParseStaticVideoStreams drops its local copy then.
  return vesk_base::GetStringFromJsonObject(value, "type", &type) &&
         type == "static" &&
         vesk_base::GetUIntFromJsonObject(value, "ssrc", &stream->ssrc) &&
         GetIntFromJsonObject(value, "width", &stream->width) &&
         GetIntFromJsonObject(value, "height", &stream->height) &&
         GetIntFromJsonObject(value, "framerate", &stream->framerate);
}

void LatencyEventsToJson(const std::string& jid, const std::string& session_id,
                         const std::string& event, uint32_t time_ms,
                         Json::Value* value) {
  Json::Value entry(Json::objectValue);
  entry["key"] = event;
  // The unsigned type keeps times above 2147483647, which a signed int could not hold.
  entry["time"] = Json::UInt(time_ms);
  Json::Value events(Json::arrayValue);
  events.append(entry);
  *value = PageMessage("latency-events", jid, session_id);
  value->append(events);
}

}  // namespace ostin
