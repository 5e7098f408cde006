/*
 * Answers a page's "vn" message with the version and capabilities, answers "ping", and passes
 * broadcasts on to the other connections with the same jid. RegisterHandlers supplies the listener
 * through which connections are found and messages sent. A broadcast marked sticky stays on its
 * connection: it is replayed to a connection that gains the same jid through "vn", and sent once
 * more, marked dead, when its sender closes. When devices change, the "vn" reply is rebuilt for
 * each authorized connection and sent if it differs from the last such update.
 */
#include "vesk/vernostin/utilitymessagehandler.h"

#include <algorithm>
#include <list>
#include <vector>

#include "pixan/cpuid.h"
#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringops.h"
#include "vesk/session/phone/channelmanager.h"
#include "vesk/session/phone/codec.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/messageredaction.h"
#include "vesk/vernostin/messagesocket.h"
#include "vesk/vernostin/pagemessage.h"
#include "vesk/vernostin/pageorigin.h"
#include "vesk/vernostin/sessionjson.h"
#include "vesk/vernostin/versioninfo.h"

namespace ostin {

namespace {

// The highest API version this helper speaks.
const int kMaxApiVersion = 2;
const char kSameJidType[] = "same-jid";

// The CPU features the capability reply names, with the colour library's
// flag bits (0x4 is the ARM vector unit, never set on this processor).
const struct {
  const char* name;
  int flag;
} kCpuFeatures[] = {
    {"neon", 0x4},
    {"sse2", pixan::kCpuFlagSSE2},
    {"ssse3", pixan::kCpuFlagSSSE3},
    {"sse4_1", pixan::kCpuFlagSSE41},
    {"sse4_2", pixan::kCpuFlagSSE42},
    {"avx", pixan::kCpuFlagAVX},
};

// A connection's user address: its "jid", when readable and not empty.
bool GetJid(const BrowserConnection* connection, std::string* jid) {
  // An empty jid counts as none, so two connections that both lack a user are not taken for the
  // same one.
  return ConnectionJid(connection, jid) && !jid->empty();
}

// The type test of a same-user broadcast: element 1 must carry the type
// "same-jid".
bool IsSameJidBroadcast(const Json::Value& message) {
  Json::Value body;
  if (!vesk_base::GetValueFromJsonArray(message, 1, &body)) {
    LOG(LS_WARNING) << "Ignoring ostin broadcast with unknown type.";
    return false;
  }
  Json::Value type;
  // A body without a type, or with one that is not text, is turned down without a log line; a
  // missing body and an unknown type are logged.
  if (!vesk_base::GetValueFromJsonObject(body, "type", &type) ||
      !type.isString()) {
    return false;
  }
  if (type.asString() != kSameJidType) {
    LOG(LS_WARNING) << "Ignoring ostin broadcast with unknown type:"
                    << type.asString();
    return false;
  }
  return true;
}

// The engine's codecs as the page's experiments allow them.
void FilterAudioCodecs(const ExperimentSet& experiments,
                       std::vector<phone::AudioCodec>* codecs) {
  // CELT stays only with "hc". Since this removal comes first, "pc" can move a CELT codec to the
  // front only when "hc" is set as well.
  if (!experiments.Contains("hc")) {
    codecs->erase(std::remove_if(codecs->begin(), codecs->end(),
                                 [](const phone::AudioCodec& codec) {
                                   return vesk_base::string_match(codec.name, "CELT");
                                 }),
                  codecs->end());
  }
  if (experiments.Contains("pc")) {
    const phone::AudioCodec preferred(110, "CELT", 32000, 64000, 2, 0);
    auto it = std::find_if(codecs->begin(), codecs->end(),
                           [&preferred](const phone::AudioCodec& codec) {
                             return codec.Matches(preferred);
                           });
    // Moves the one codec to the front and keeps the order of the others: A, B, CELT, D becomes
    // CELT, A, B, D.
    if (it != codecs->end()) std::rotate(codecs->begin(), it, it + 1);
  }
}

void FilterVideoCodecs(const ExperimentSet& experiments,
                       std::vector<phone::VideoCodec>* codecs) {
  // The three names stand or fall together: RED and ULPFEC carry redundancy and error correction
  // for the video stream, so they are offered along with VP8 or not at all.
  if (experiments.Contains("wv")) return;
  codecs->erase(std::remove_if(codecs->begin(), codecs->end(),
                               [](const phone::VideoCodec& codec) {
                                 return vesk_base::string_match(codec.name, "VP8") ||
                                        vesk_base::string_match(codec.name, "RED") ||
                                        vesk_base::string_match(codec.name, "ULPFEC");
                               }),
                codecs->end());
}

}  // namespace

UtilityMessageHandler::UtilityMessageHandler(
    phone::ChannelManager* channel_manager, const VersionInfo* version_info)
    : channel_manager_(channel_manager), version_info_(version_info) {
  // Connected before any listener is known, which is why OnDevicesChange has to cope with a null
  // listener_.
  channel_manager_->SignalDevicesChange.connect(
      this, &UtilityMessageHandler::OnDevicesChange);
}

UtilityMessageHandler::~UtilityMessageHandler() = default;

void UtilityMessageHandler::RegisterHandlers(BrowserListener* listener) {
  listener->RegisterHandler("vn", this, &UtilityMessageHandler::OnVn);
  listener->RegisterHandler("ping", this, &UtilityMessageHandler::OnPing);
  listener->RegisterHandler("connection-broadcast", this,
                            &UtilityMessageHandler::OnConnectionBroadcast);
  listener->SignalConnectionClosed.connect(
      this, &UtilityMessageHandler::OnConnectionClosed);
  listener_ = listener;
}

void UtilityMessageHandler::OnVn(const std::string& connection_name,
                                 const Json::Value& message) {
  // A missing version reads as 0 (an old page); one that is no integer at
  // all (text, even text of digits, a list, a number beyond the integer
  // range) is refused.
  int api_version = 0;
  Json::Value version;
  if (vesk_base::GetValueFromJsonArray(message, 1, &version) &&
      (version.isString() ||
       !vesk_base::GetIntFromJson(version, &api_version))) {
    LOG(LS_WARNING) << "UtilityMessageHandler::OnVn couldn't read the API "
                    << "version (" << RedactedJsonText(message)
                    << ") - ignored";
    return;
  }
  // A page that asks for version 7 is answered as version 2, and the reply tells it so.
  if (api_version > kMaxApiVersion) api_version = kMaxApiVersion;

  BrowserConnection* connection =
      listener_ ? listener_->FindConnection(connection_name) : nullptr;
  if (!connection) return;
  // Looked up before vn_args is replaced, so that the end of this method can tell whether this
  // very message gave the connection its jid. A repeated "vn" from a connection that already had
  // one replays nothing.
  std::string old_jid;
  const bool had_jid = GetJid(connection, &old_jid);

  Json::Value args;
  // Without arguments a null value is stored, which also clears those of an earlier "vn".
  if (!vesk_base::GetValueFromJsonArray(message, 2, &args)) args = Json::Value();
  connection->api_version = api_version;
  connection->vn_args = args;

  if (api_version < kMaxApiVersion) {
    LOG(LS_WARNING) << "Using old API version " << api_version
                    << " on connection " << connection_name;
    LOG(LS_ERROR) << "API version " << api_version
                  << " is supposed to be extinct; functionality may be broken";
  }

  Json::Value reply;
  BuildVnResponse(api_version, connection, &reply);
  // A record of the answer to "vn"; OnDevicesChange compares with caps_update and not with this
  // copy.
  connection->caps_reply = reply;
  Send(connection_name, reply);

  // Comes after the reply, so the page gets its "vn" answer before any replayed broadcast.
  std::string jid;
  if (!had_jid && GetJid(connection, &jid)) {
    SendStickyBroadcasts(connection, jid);
  }
}

void UtilityMessageHandler::OnPing(const std::string& connection_name,
                                   const Json::Value& /*message*/) {
  Send(connection_name, PageMessage("pong"));
}

void UtilityMessageHandler::OnConnectionBroadcast(
    const std::string& connection_name, const Json::Value& message) {
  BrowserConnection* connection =
      listener_ ? listener_->FindConnection(connection_name) : nullptr;
  Json::Value body;
  Json::Value sticky;
  // Only a JSON true makes a broadcast sticky; 1 or "true" does not. A new sticky message replaces
  // the old one, while a plain broadcast leaves it in place. It is kept even if the sender has no
  // jid yet or the type is unknown: the type is tested again before a replay.
  if (connection && vesk_base::GetValueFromJsonArray(message, 1, &body) &&
      vesk_base::GetValueFromJsonObject(body, "sticky", &sticky) &&
      sticky.isBool() && sticky.asBool()) {
    connection->sticky_broadcast = message;
  }
  BroadcastToSameJid(connection_name, message);
}

void UtilityMessageHandler::BuildVnResponse(
    int api_version, const BrowserConnection* connection, Json::Value* out) {
  const std::string& version = version_info_->ProductVersion();
  // "vn" and the major and minor numbers: 3.3.3.8675 gives "vn3.3".
  std::string short_version;
  // With fewer than two points in the version, short_version stays empty and the reply carries a
  // bare "vn".
  size_t first_point = version.find('.');
  if (first_point != std::string::npos) {
    size_t second_point = version.find('.', first_point + 1);
    if (second_point != std::string::npos) {
      short_version = version.substr(0, second_point);
    }
  }
  *out = PageMessage("vn");
  // The order is fixed, since the page reads the items by position. For 3.3.3.8675 and API version
  // 2 they are "vn3.3", "3.3.3.8675", 2 and the capability object.
  out->append("vn" + short_version);
  out->append(version);
  out->append(api_version);
  out->append(BuildCapabilities(connection));
}

Json::Value UtilityMessageHandler::BuildCapabilities(
    const BrowserConnection* connection) {
  // Stands in when there is no connection, so the codec lists are then filtered as for a page
  // without experiments. It is static because a reference to it is used below.
  static const ExperimentSet kNoExperiments;
  const ExperimentSet& experiments =
      connection ? connection->experiments : kNoExperiments;

  Json::Value caps(Json::objectValue);
  caps["caps"] = channel_manager_->GetCapabilities();
  caps["cpus"] = system_info_.GetCurCpus();
  caps["cpuArchitecture"] = static_cast<int>(system_info_.GetCpuArchitecture());
  caps["cpusPhysical"] = system_info_.GetMaxPhysicalCpus();
  caps["cpuSpeed"] = system_info_.GetMaxCpuSpeed();
  caps["cpuVendor"] = system_info_.GetCpuVendor();
  caps["cpuFamily"] = system_info_.GetCpuFamily();
  caps["cpuModel"] = system_info_.GetCpuModel();
  caps["cpuStepping"] = system_info_.GetCpuStepping();
  caps["cpuHasSSE2"] = pixan::TestCpuFlag(pixan::kCpuFlagSSE2);
  Json::Value flags(Json::arrayValue);
  for (const auto& feature : kCpuFeatures) {
    if (pixan::TestCpuFlag(feature.flag)) flags.append(feature.name);
  }
  caps["cpuFlags"] = flags;
  caps["cpuCacheSize"] = system_info_.GetCacheSize();
  caps["machineModel"] = system_info_.GetMachineModel();
  caps["renderer"] = 2;
  std::string camera;
  // A failed query and an empty name are treated alike, so the page finds some text here in either
  // case.
  if (!channel_manager_->GetCaptureDevice(&camera) || camera.empty()) {
    camera = "Unknown Camera";
  }
  caps["camDeviceName"] = camera;
  // The two SRTP suites differ in the length of the authentication tag, 80 or 32 bits.
  Json::Value suites(Json::arrayValue);
  suites.append("AES_CM_128_HMAC_SHA1_80");
  suites.append("AES_CM_128_HMAC_SHA1_32");
  caps["cryptoSuites"] = suites;
  caps["rtcpMux"] = true;

  std::vector<phone::AudioCodec> audio_codecs;
  channel_manager_->GetSupportedAudioCodecs(&audio_codecs);
  // The filter works on this call's own list, so one page's experiments do not affect another's.
  // The JSON array keeps the list's order, which is how the "pc" preference reaches the page.
  FilterAudioCodecs(experiments, &audio_codecs);
  Json::Value audio(Json::arrayValue);
  for (const phone::AudioCodec& codec : audio_codecs) {
    Json::Value array;
    AudioCodecToJson(codec, &array);
    audio.append(array);
  }
  caps["audioCodecs"] = audio;

  std::vector<phone::VideoCodec> video_codecs;
  channel_manager_->GetSupportedVideoCodecs(&video_codecs);
  FilterVideoCodecs(experiments, &video_codecs);
  Json::Value video(Json::arrayValue);
  for (const phone::VideoCodec& codec : video_codecs) {
    Json::Value array;
    VideoCodecToJson(codec, &array);
    video.append(array);
  }
  caps["videoCodecs"] = video;

  Json::Value transports(Json::arrayValue);
  transports.append("i");
  // "ice" is added to "i" and does not replace it.
  if (experiments.Contains("ric")) transports.append("ice");
  caps["transports"] = transports;
  caps["screencast"] = 2;
  caps["effectsVersion"] = 6;
  caps["dataChannelVersion"] = 1;
  // "wv" alone keeps the video codecs above; this field needs "msv" too.
  if (experiments.Contains("wv") && experiments.Contains("msv")) {
    caps["vsVersion"] = 1;
  }
  return caps;
}

void UtilityMessageHandler::OnDevicesChange() {
  if (!listener_) return;
  // A copy: sending must not disturb the walk.
  std::list<BrowserConnection*> connections = listener_->connections();
  for (BrowserConnection* connection : connections) {
    // A connection that has not proven its cookie hears nothing.
    if (!connection->socket()->authorized()) continue;
    // Built for each connection separately because its experiments shape the codec lists. It names
    // the highest API version, whatever the connection asked for in its own "vn".
    Json::Value caps;
    BuildVnResponse(kMaxApiVersion, connection, &caps);
    // A device change that leaves the reply as it was, such as one that keeps the same camera name
    // and capabilities, sends nothing. The copy is stored per connection after sending, for the
    // next comparison.
    if (caps != connection->caps_update) {
      Send(connection->name(), caps);
      connection->caps_update = caps;
    }
  }
}

void UtilityMessageHandler::OnConnectionClosed(
    const std::string& connection_name) {
  // The lookup goes by name, so the closing signal has to arrive while the listener still lists
  // the connection; otherwise no farewell is sent.
  BrowserConnection* connection =
      listener_ ? listener_->FindConnection(connection_name) : nullptr;
  if (!connection || connection->sticky_broadcast.isNull()) return;
  // Tell the user's other pages that what this one left behind is gone.
  Json::Value last_words = connection->sticky_broadcast;
  // Element 1 is known to be an object, because OnConnectionBroadcast found "sticky" in it before
  // storing the message. The rest stays unchanged, so the type still passes the same-jid test.
  last_words[1]["dead"] = true;
  BroadcastToSameJid(connection_name, last_words);
}

void UtilityMessageHandler::SendStickyBroadcasts(
    const BrowserConnection* connection, const std::string& jid) {
  std::list<BrowserConnection*> connections = listener_->connections();
  for (const BrowserConnection* other : connections) {
    // The stored message may be of another type, since storing does not test it.
    if (other->sticky_broadcast.isNull() ||
        !IsSameJidBroadcast(other->sticky_broadcast)) {
      continue;
    }
    std::string other_jid;
    if (GetJid(other, &other_jid) && other_jid == jid) {
      // Goes to the newly identified connection alone; the others heard the message when it was
      // first broadcast.
      Send(connection->name(), other->sticky_broadcast);
    }
  }
}

void UtilityMessageHandler::BroadcastToSameJid(const std::string& sender_name,
                                               const Json::Value& message) {
  BrowserConnection* sender =
      listener_ ? listener_->FindConnection(sender_name) : nullptr;
  std::string jid;
  // The sender's jid must not be empty. That is why the loop below can use ConnectionJid for the
  // others: an empty jid there cannot equal this one.
  if (!sender || !GetJid(sender, &jid)) {
    LOG(LS_WARNING) << "Not broadcasting because sender doesn't have a JID.";
    return;
  }
  // Tested after the sender, so a message from a connection without a jid is logged for that
  // reason, whatever its type.
  if (!IsSameJidBroadcast(message)) return;
  std::vector<std::string> recipients;
  for (const BrowserConnection* other : listener_->connections()) {
    // The sender does not hear its own broadcast.
    if (other == sender) continue;
    std::string other_jid;
    if (!ConnectionJid(other, &other_jid)) {
      LOG(LS_WARNING) << "Could not get connections to check jid.";
      // One unreadable jid costs only that connection the message, not the whole broadcast.
      continue;
    }
    if (other_jid == jid) recipients.push_back(other->name());
  }
  // One log line for the whole broadcast, however many pages hear it.
  listener_->SendToConnections(recipients, message, vesk_base::LS_INFO);
}

void UtilityMessageHandler::Send(const std::string& connection_name,
                                 const Json::Value& message) {
  // Uses listener_ without a test: callers get here from a handler the listener runs, or after
  // they have found it set.
  listener_->SendToConnection(connection_name, message, vesk_base::LS_INFO);
}

}  // namespace ostin
