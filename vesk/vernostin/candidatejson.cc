/*
 * Candidates pass in both directions between p2p::Candidate and the page's ten-element array, and
 * connectivity results are written as objects. Parsing gathers every element into locals, then
 * checks the channel name and the preference, and touches the candidate only when nothing can fail
 * any more. Priority travels as a preference text, which carries its top byte alone. Warnings that
 * quote the whole array go through RedactedCandidateText first.
 */
#include "vesk/vernostin/candidatejson.h"

#include <cmath>
#include <sstream>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/vernostin/messageredaction.h"
#include "vesk/vernostin/sessionjson.h"

namespace ostin {

namespace {

// Must match the position where ParseCandidate reads the password and CandidateToJson writes it.
const size_t kCandidatePasswordIndex = 4;
const int kMaxPort = 65535;
const uint32_t kMaxPriority = 0xFFFFFFFFu;

// The array as a warning may quote it: the ICE password replaced.
std::string RedactedCandidateText(const Json::Value& value) {
  // The replacement is made in a copy, so the caller's array keeps its password.
  Json::Value copy = value;
  // The size check matters: assigning past the end would make the JSON array grow.
  if (copy.isArray() && copy.size() > kCandidatePasswordIndex) {
    copy[static_cast<Json::ArrayIndex>(kCandidatePasswordIndex)] = kRedacted;
  }
  return StyledRedactedJson(copy);
}

}  // namespace

uint32_t PreferenceToPriority(float preference) {
  // A preference of 0.9 gives 114.3, which is cut to 114 and shifted into the top byte:
  // 1912602624.
  const float product = preference * 127.0f;
  // Out of the top byte's range either way: the largest priority (a
  // negative product once compared as a very large unsigned number).
  if (!(product < 256.0f) || product <= -1.0f) return kMaxPriority;
  // -1 < product < 256: truncation gives 0..255.
  return static_cast<uint32_t>(static_cast<int>(product)) << 24;
}

std::string PriorityToPreferenceText(uint32_t priority) {
  // The lower 24 bits are dropped: 126 in the top byte becomes 126/127, printed with six
  // significant digits as 0.992126.
  const float preference = static_cast<float>(priority >> 24) * (1.0f / 127.0f);
  std::ostringstream text;
  text << preference;
  return text.str();
}

bool ParseCandidate(const Json::Value& value, p2p::Candidate* candidate) {
  std::string channel_name, host, username, password, preference_text, protocol,
      generation_text, type, network_name;
  // An int is wide enough to see a bad port before it is narrowed; 70000 cut to 16 bits would pass
  // as 4464.
  int port = 0;
  // A port outside 0-65535 fails like a missing one: cut to 16 bits it
  // would name another port than the peer's.
  if (!vesk_base::GetStringFromJsonArray(value, 2, &channel_name) ||
      !vesk_base::GetStringFromJsonArray(value, 0, &host) ||
      !vesk_base::GetIntFromJsonArray(value, 1, &port) || port < 0 ||
      port > kMaxPort ||
      !vesk_base::GetStringFromJsonArray(value, 3, &username) ||
      !vesk_base::GetStringFromJsonArray(value, 4, &password) ||
      !vesk_base::GetStringFromJsonArray(value, 5, &preference_text) ||
      !vesk_base::GetStringFromJsonArray(value, 6, &protocol) ||
      !vesk_base::GetStringFromJsonArray(value, 7, &generation_text) ||
      !vesk_base::GetStringFromJsonArray(value, 8, &type) ||
      !vesk_base::GetStringFromJsonArray(value, 9, &network_name)) {
    LOG(LS_WARNING) << "Failed to parse JSON for value: "
                    << RedactedCandidateText(value);
    return false;
  }
  int component = 0;
  if (!phone::GetComponentFromChannelName(channel_name, &component)) {
    LOG(LS_WARNING) << "Failed to parse JSON because of unknown channel name: "
                    << channel_name;
    return false;
  }
  float preference = 0.0f;
  // Extraction takes the leading number and ignores what follows, so "0.5abc" counts as 0.5.
  std::istringstream preference_stream(preference_text);
  // A NaN preference fails too: it has no priority, and converting it to
  // an integer is undefined.
  if (!(preference_stream >> preference) || std::isnan(preference)) {
    LOG(LS_WARNING) << "Failed to parse JSON float for value: "
                    << preference_text;
    return false;
  }

  // Nothing below returns false, which is what keeps a refused candidate unchanged.
  candidate->set_component(component);
  candidate->set_address(vesk_base::SocketAddress(host, port));
  candidate->set_username(username);
  candidate->set_password(password);
  candidate->set_priority(PreferenceToPriority(preference));
  candidate->set_protocol(protocol);
  uint32_t generation = 0;
  std::istringstream generation_stream(generation_text);
  // The generation element must be present, but text that holds no number merely leaves the
  // candidate's old generation.
  if (generation_stream >> generation) candidate->set_generation(generation);
  candidate->set_type(type);
  candidate->set_network_name(network_name);
  return true;
}

void CandidateToJson(const p2p::Candidate& candidate, int media_type,
                     Json::Value* value) {
  // The lookup's result is not tested; the name stays empty when the media type and component have
  // none.
  std::string channel_name;
  phone::GetChannelNameFromComponent(candidate.component(),
                                     static_cast<phone::MediaType>(media_type),
                                     &channel_name);
  *value = Json::Value(Json::arrayValue);
  // The order of these ten calls is the array's format and must agree with the indexes in
  // ParseCandidate. Port and generation are written as text as well.
  value->append(candidate.address().ipaddr().ToString());
  value->append(candidate.address().PortAsString());
  value->append(channel_name);
  value->append(candidate.username());
  value->append(candidate.password());
  value->append(PriorityToPreferenceText(candidate.priority()));
  value->append(candidate.protocol());
  value->append(std::to_string(candidate.generation()));
  value->append(candidate.type());
  value->append(candidate.network_name());
}

void ConnectInfoToJson(Json::Value* value, const p2p::ConnectInfo& info) {
  (*value)["rtt"] = info.rtt;
  (*value)["error"] = info.error;
}

void NetworkInfoToJson(const p2p::NicMap& nics, Json::Value* value) {
  if (!value) return;
  *value = Json::Value(Json::arrayValue);
  // Only the record is written, not the map's key, so two entries for one interface differ on the
  // page just by their contents, such as the proxy address.
  for (const auto& entry : nics) {
    const p2p::NicInfo& nic = entry.second;
    Json::Value object(Json::objectValue);
    object["localIp"] = nic.ip.ToString();
    object["externalIp"] = nic.external_address.ipaddr().ToString();
    object["stunServerIp"] = nic.stun_server_address.ipaddr().ToString();
    object["mediaServerIp"] = nic.media_server_address.ipaddr().ToString();
    object["proxyIp"] = nic.proxy_info.address.ipaddr().ToString();
    object["proxyType"] = vesk_base::ProxyToString(nic.proxy_info.type);
    // A fixed text, whatever the record holds.
    object["proxyAuth"] = "unknown";
    // Indexing creates the member as null, and setting the first key in ConnectInfoToJson turns it
    // into an object.
    ConnectInfoToJson(&object["stun"], nic.stun);
    ConnectInfoToJson(&object["http"], nic.http);
    ConnectInfoToJson(&object["https"], nic.https);
    ConnectInfoToJson(&object["udp"], nic.udp);
    ConnectInfoToJson(&object["tcp"], nic.tcp);
    ConnectInfoToJson(&object["ssltcp"], nic.ssltcp);
    value->append(object);
  }
}

}  // namespace ostin
