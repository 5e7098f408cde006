// Transport candidates as the page and the helper exchange them, an array of
// ten strings:
//   [host, port, channel name, user name, password, preference, protocol,
//    generation, type, network name]
// where the channel name gives the component ("rtp", "video_rtcp", ...) and
// the preference p is the top byte of the priority over 127. Also the
// result of a connectivity check as the page reads it.

#ifndef VESK_VERNOSTIN_CANDIDATEJSON_H_
#define VESK_VERNOSTIN_CANDIDATEJSON_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/nicinfo.h"

namespace ostin {

// False, with one warning and |candidate| untouched, when an element is
// missing or unreadable, the port lies outside 0-65535, the channel name is
// unknown or the preference holds no number. The warning never quotes the
// password. Fields the array does not carry (id, foundation, related
// address) keep what |candidate| held.
bool ParseCandidate(const Json::Value& value, p2p::Candidate* candidate);

// Replaces |value| by the candidate's array; |media_type| (0 audio, 1 video,
// 2 data) and the component choose the channel name, empty when there is no
// such name.
void CandidateToJson(const p2p::Candidate& candidate, int media_type,
                     Json::Value* value);

// Priority from a preference: trunc(p * 127) in the top byte; a product of
// 256 or more, or of -1 or less, gives 4294967295. |preference| must not be
// NaN.
uint32_t PreferenceToPriority(float preference);
// The preference text of |priority|: its top byte over 127 in a stream's
// default format ("1", "0.992126", "0").
std::string PriorityToPreferenceText(uint32_t priority);

// One object per interface record, in the map's order. Nothing when |value|
// is null.
void NetworkInfoToJson(const p2p::NicMap& nics, Json::Value* value);
// Sets "rtt" and "error".
void ConnectInfoToJson(Json::Value* value, const p2p::ConnectInfo& info);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_CANDIDATEJSON_H_
