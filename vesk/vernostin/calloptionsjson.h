// The smaller JSON forms that tune a call: typing-detection parameters, the
// default video encoder configuration, the list of fixed (static) video
// views, and the latency event message sent back to the page.

#ifndef VESK_VERNOSTIN_CALLOPTIONSJSON_H_
#define VESK_VERNOSTIN_CALLOPTIONSJSON_H_

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/typingmuteparameters.h"
#include "vesk/session/phone/viewrequest.h"

namespace ostin {

typedef phone::TypingMuteParameters TypingOptions;
typedef phone::StaticVideoView StaticVideoStream;

// Reads "mute_timeout", "time_window", "cost_per_typing",
// "reporting_threshold", "penalty_decay" in this order, stopping at the first
// that is missing or not an integer (the fields read before keep their new
// values); true only when all five were read.
bool ParseTypingOptions(const Json::Value& value, TypingOptions* options);

// |message|: element 1 an array whose element 0 is a video codec array;
// element 2, when an object, may hold the integers "num_threads" and
// "cpu_profile" (-1 when not given).
bool ParseVideoCodecOptions(const Json::Value& message,
                            phone::VideoEncoderConfig* config);

// |message| has exactly four elements; element 3 holds "v", an array of
// stream objects. A missing "v", or one that is not an array, gives an empty
// list. The first stream that fails fails the list (which keeps the streams
// before it).
bool ParseStaticVideoStreams(const Json::Value& message,
                             std::vector<StaticVideoStream>* streams);
// {"type": "static", "ssrc", "width", "height", "framerate"}.
bool ParseStaticVideoStream(const Json::Value& value,
                            StaticVideoStream* stream);

// ["latency-events", jid, session id, [{"key": event, "time": time_ms}]].
void LatencyEventsToJson(const std::string& jid, const std::string& session_id,
                         const std::string& event, uint32_t time_ms,
                         Json::Value* value);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_CALLOPTIONSJSON_H_
