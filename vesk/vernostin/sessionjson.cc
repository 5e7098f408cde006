/*
 * Turns a session message from the page into audio, video and data descriptions, and writes audio
 * and video codecs back as arrays. The message's size picks one of two forms; both end in one
 * template that reads a content object and hands its codecs, streams, cryptos and header
 * extensions to the smaller parsers. A failure travels up as false, except for a bad crypto entry,
 * which is skipped. Contents reach the session description only after every part has parsed.
 */
#include "vesk/vernostin/sessionjson.h"

#include <climits>
#include <memory>
#include <string>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/messageredaction.h"

namespace ostin {

using vesk_base::GetBoolFromJsonObject;
using vesk_base::GetIntFromJsonArray;
using vesk_base::GetIntFromJsonObject;
using vesk_base::GetStringFromJsonArray;
using vesk_base::GetStringFromJsonObject;
using vesk_base::GetUIntFromJson;
using vesk_base::GetUIntFromJsonObject;
using vesk_base::GetValueFromJsonArray;
using vesk_base::GetValueFromJsonObject;

// The extern declarations in the header give these const arrays external linkage; without them
// each would be local to this source file.
const char kAudioContentName[] = "audio";
const char kVideoContentName[] = "video";
const char kDataContentName[] = "data";

namespace {

// Bandwidth in kilobits per second as bits per second: negative is
// automatic, and what does not fit 32 bits is the largest value that does.
// Multiplied in 32 bits, a large value would wrap to a small or negative
// (automatic) bandwidth.
int BandwidthFromKbps(int kbps) {
  if (kbps < 0) return phone::kAutoBandwidth;
  // The limit is 2147483: that many kilobits give 2147483000, while 2147484 would pass INT_MAX and
  // is clamped.
  if (kbps > INT_MAX / 1000) return INT_MAX;
  return kbps * 1000;
}

// These three overloads let the content template pick the codec parser by the type of its
// description.
bool ParseCodecList(const Json::Value& value,
                    phone::AudioContentDescription* desc) {
  return ParseAudioCodecs(value, desc);
}
bool ParseCodecList(const Json::Value& value,
                    phone::VideoContentDescription* desc) {
  return ParseVideoCodecs(value, desc);
}
bool ParseCodecList(const Json::Value& value,
                    phone::DataContentDescription* desc) {
  return ParseDataCodecs(value, desc);
}

// Each object of "crypto" (one object or an array of them) that parses is
// appended; one that fails is logged and skipped. A "crypto" member with
// anything in it asks for crypto, even when none of it parses, so that the
// channel never falls back to clear text.
void ParseCryptos(const Json::Value& value,
                  phone::MediaContentDescription* desc) {
  // Null and an empty array ask for nothing. An empty object does count: it sets the flag although
  // it yields no entry.
  if (!value.isNull() && !(value.isArray() && value.empty())) {
    desc->set_crypto_required(true);
  }
  auto parse_one = [desc](const Json::Value& element) {
    phone::CryptoParams params;
    if (ParseCryptoParams(element, &params)) desc->AddCrypto(params);
  };
  if (value.isObject()) {
    parse_one(value);
  } else if (value.isArray()) {
    // A string or number matches neither branch, so it leaves crypto required with no parameters
    // added.
    for (const Json::Value& element : value) parse_one(element);
  }
}

// Reads one content object for all three media types. Members such as "s", "bw" and the flags are
// optional, and a value that cannot be converted leaves the description's default. Streams, codecs
// and header extensions are stricter: a malformed entry there fails the whole content.
template <class D>
bool ParseContent(const Json::Value& value, D* desc) {
  if (!value.isNull() && !value.isObject()) {
    LOG(LS_WARNING) << "Failed to parse media content description";
    return false;
  }
  unsigned int ssrc = 0;
  // The single SSRC of "s" becomes a stream of its own, besides those listed in "streams".
  if (GetUIntFromJsonObject(value, "s", &ssrc)) desc->AddLegacyStream(ssrc);
  bool flag = false;
  if (GetBoolFromJsonObject(value, "rtcp_mux", &flag)) desc->set_rtcp_mux(flag);
  if (GetBoolFromJsonObject(value, "partial", &flag)) desc->set_partial(flag);
  int kbps = 0;
  if (GetIntFromJsonObject(value, "bw", &kbps)) {
    desc->set_bandwidth(BandwidthFromKbps(kbps));
  }
  Json::Value member;
  if (GetValueFromJsonObject(value, "crypto", &member)) {
    ParseCryptos(member, desc);
  }
  if (!ParseStreams(value, desc)) return false;
  // An absent "codecs" is accepted, but one that is not an array makes the list parser fail.
  if (GetValueFromJsonObject(value, "codecs", &member) &&
      !ParseCodecList(member, desc)) {
    return false;
  }
  return ParseRtpHeaderExtensions(value, desc);
}

// Each codec starts as a copy of the defaults, so fields that its array does not carry keep their
// default values. Codecs before a bad one have already been added when this returns false.
template <class D, class C>
bool ParseCodecs(const Json::Value& value, D* desc, const C& defaults,
                 bool (*parse)(const Json::Value&, C*)) {
  if (!value.isArray()) return false;
  for (const Json::Value& element : value) {
    C codec = defaults;
    if (!parse(element, &codec)) return false;
    desc->AddCodec(codec);
  }
  return true;
}

// Works in two stages: first parse every content object that is present, then add them. A bad
// video content therefore leaves the session without the audio content that parsed before it.
// Members that are not objects are skipped, not treated as errors.
bool ParseCurrentForm(const Json::Value& message,
                      p2p::SessionDescription* sdesc) {
  Json::Value contents;
  GetValueFromJsonArray(message, 3, &contents);
  std::unique_ptr<phone::AudioContentDescription> audio;
  std::unique_ptr<phone::VideoContentDescription> video;
  std::unique_ptr<phone::DataContentDescription> data;
  Json::Value member;
  if (GetValueFromJsonObject(contents, "a", &member) && member.isObject()) {
    audio = std::make_unique<phone::AudioContentDescription>();
    if (!ParseMediaContentDescription(member, audio.get())) return false;
  }
  if (GetValueFromJsonObject(contents, "v", &member) && member.isObject()) {
    video = std::make_unique<phone::VideoContentDescription>();
    if (!ParseMediaContentDescription(member, video.get())) return false;
  }
  if (GetValueFromJsonObject(contents, "d", &member) && member.isObject()) {
    data = std::make_unique<phone::DataContentDescription>();
    if (!ParseMediaContentDescription(member, data.get())) return false;
  }
  // From here on nothing can fail. Each release() gives the description up to the session; on the
  // early returns above, the unique_ptrs free it instead.
  if (audio) {
    sdesc->AddContent(kAudioContentName, phone::kNsJingleRtp, audio.release());
  }
  if (video) {
    sdesc->AddContent(kVideoContentName, phone::kNsJingleRtp, video.release());
  }
  if (data) {
    sdesc->AddContent(kDataContentName, phone::kNsJingleRtp, data.release());
  }
  return true;
}

bool ParseOlderForm(const Json::Value& message,
                    p2p::SessionDescription* sdesc) {
  auto audio = std::make_unique<phone::AudioContentDescription>();
  auto video = std::make_unique<phone::VideoContentDescription>();
  // A missing element reads as null: the codec lists then fail, the
  // content objects count as empty.
  Json::Value element[4];
  // Message elements 3 to 6 land in slots 0 to 3: audio codecs, video codecs, audio content, video
  // content.
  for (int i = 0; i < 4; ++i)
    GetValueFromJsonArray(message, 3 + i, &element[i]);
  // The codec lists and the content objects fill the same two descriptions, so a "codecs" member
  // inside a content object adds to the list already read.
  if (!ParseAudioCodecs(element[0], audio.get()) ||
      !ParseVideoCodecs(element[1], video.get()) ||
      !ParseMediaContentDescription(element[2], audio.get()) ||
      !ParseMediaContentDescription(element[3], video.get())) {
    return false;
  }
  sdesc->AddContent(kAudioContentName, phone::kNsJingleRtp, audio.release());
  // Audio is added even without codecs. A video description without any is dropped and freed by
  // its unique_ptr.
  if (video->has_codecs()) {
    sdesc->AddContent(kVideoContentName, phone::kNsJingleRtp, video.release());
  }
  return true;
}

}  // namespace

std::string StyledRedactedJson(const Json::Value& value) {
  // Redaction changes the value in place, so it works on a copy and leaves the caller's parameters
  // intact.
  Json::Value copy = value;
  RedactJsonValue(&copy);
  return copy.toStyledString();
}

bool ParseSessionDescription(const Json::Value& message,
                             p2p::SessionDescription* sdesc) {
  // Anything but an array of exactly four goes to the older form. A three-element array or a plain
  // string then fails there, because no codec list can be read from it.
  if (message.isArray() && message.size() == 4) {
    return ParseCurrentForm(message, sdesc);
  }
  return ParseOlderForm(message, sdesc);
}

bool ParseMediaContentDescription(const Json::Value& value,
                                  phone::AudioContentDescription* desc) {
  return ParseContent(value, desc);
}

bool ParseMediaContentDescription(const Json::Value& value,
                                  phone::VideoContentDescription* desc) {
  return ParseContent(value, desc);
}

bool ParseMediaContentDescription(const Json::Value& value,
                                  phone::DataContentDescription* desc) {
  return ParseContent(value, desc);
}

// The positions are read in order and reading stops at the first failure, so the fields before it
// have already been overwritten.
bool ParseAudioCodec(const Json::Value& value, phone::AudioCodec* codec) {
  if (!GetIntFromJsonArray(value, 0, &codec->id) ||
      !GetStringFromJsonArray(value, 1, &codec->name) ||
      !GetIntFromJsonArray(value, 2, &codec->channels) ||
      !GetIntFromJsonArray(value, 3, &codec->bitrate) ||
      !GetIntFromJsonArray(value, 4, &codec->clockrate)) {
    LOG(LS_WARNING) << "Failed to parse JSON for audio codec: "
                    << StyledRedactedJson(value);
    return false;
  }
  return true;
}

bool ParseVideoCodec(const Json::Value& value, phone::VideoCodec* codec) {
  if (!GetIntFromJsonArray(value, 0, &codec->id) ||
      !GetStringFromJsonArray(value, 1, &codec->name) ||
      !GetIntFromJsonArray(value, 2, &codec->width) ||
      !GetIntFromJsonArray(value, 3, &codec->height) ||
      !GetIntFromJsonArray(value, 4, &codec->framerate)) {
    LOG(LS_WARNING) << "Failed to parse JSON for video codec: "
                    << StyledRedactedJson(value);
    return false;
  }
  return true;
}

bool ParseDataCodec(const Json::Value& value, phone::DataCodec* codec) {
  if (!GetIntFromJsonArray(value, 0, &codec->id) ||
      !GetStringFromJsonArray(value, 1, &codec->name)) {
    LOG(LS_WARNING) << "Failed to parse JSON for data codec: "
                    << StyledRedactedJson(value);
    return false;
  }
  return true;
}

bool ParseAudioCodecs(const Json::Value& value,
                      phone::AudioContentDescription* desc) {
  return ParseCodecs(value, desc, phone::AudioCodec(), &ParseAudioCodec);
}

bool ParseVideoCodecs(const Json::Value& value,
                      phone::VideoContentDescription* desc) {
  return ParseCodecs(value, desc, phone::VideoCodec(), &ParseVideoCodec);
}

bool ParseDataCodecs(const Json::Value& value,
                     phone::DataContentDescription* desc) {
  // A data codec's array has no clock rate, so the video clock rate is set in advance through the
  // defaults.
  phone::DataCodec defaults;
  defaults.clockrate = phone::VideoCodec::kVideoClockrate;
  return ParseCodecs(value, desc, defaults, &ParseDataCodec);
}

bool ParseCryptoParams(const Json::Value& value, phone::CryptoParams* params) {
  // All three members are required. The tag may come as a number or as numeric text.
  if (!GetStringFromJsonObject(value, "cs", &params->cipher_suite) ||
      !GetStringFromJsonObject(value, "kp", &params->key_params) ||
      !GetIntFromJsonObject(value, "tag", &params->tag)) {
    // The object may hold the master key: it is never logged.
    LOG(LS_WARNING) << "Failed to parse JSON for crypto params: "
                    << StyledRedactedJson(value);
    return false;
  }
  // Session parameters are optional, so the result is ignored.
  GetStringFromJsonObject(value, "sp", &params->session_params);
  return true;
}

bool ParseRtpHeaderExtensions(const Json::Value& content,
                              phone::MediaContentDescription* desc) {
  Json::Value list;
  // An absent list returns before the clear below, which keeps "no list given" distinct from
  // "empty list given".
  if (!GetValueFromJsonObject(content, "rtp-hdrext", &list) ||
      !list.isArray()) {
    return true;
  }
  // Runs for an empty list too, and marks the extensions as set even though there are none.
  desc->ClearRtpHeaderExtensions();
  for (const Json::Value& element : list) {
    phone::RtpHeaderExtension extension;
    // One entry without "uri" or "id" fails the content, whereas a bad crypto entry is only
    // skipped.
    if (!GetStringFromJsonObject(element, "uri", &extension.uri) ||
        !GetIntFromJsonObject(element, "id", &extension.id)) {
      return false;
    }
    desc->AddRtpHeaderExtension(extension);
  }
  return true;
}

bool ParseStreams(const Json::Value& content,
                  phone::MediaContentDescription* desc) {
  Json::Value list;
  if (!GetValueFromJsonObject(content, "streams", &list) || !list.isArray()) {
    return true;
  }
  for (const Json::Value& element : list) {
    phone::StreamParams stream;
    if (!ParseStreamParams(element, &stream)) return false;
    desc->AddStream(stream);
  }
  return true;
}

bool ParseStreamParams(const Json::Value& value, phone::StreamParams* stream) {
  // Only malformed SSRC lists fail a stream. The texts that follow are optional, so an empty
  // object gives a stream with no SSRCs and no names.
  if (!ParseSsrcs(value, &stream->ssrcs)) return false;
  GetStringFromJsonObject(value, "name", &stream->name);
  GetStringFromJsonObject(value, "nick", &stream->nick);
  GetStringFromJsonObject(value, "type", &stream->type);
  GetStringFromJsonObject(value, "display", &stream->display);
  GetStringFromJsonObject(value, "cname", &stream->cname);
  GetStringFromJsonObject(value, "label", &stream->sync_label);
  Json::Value groups;
  if (GetValueFromJsonObject(value, "ssrcGroups", &groups) &&
      groups.isArray()) {
    for (const Json::Value& element : groups) {
      phone::SsrcGroup group;
      GetStringFromJsonObject(element, "semantics", &group.semantics);
      // A group without "semantics" is kept with that field empty, but a bad SSRC list in any
      // group fails the stream.
      if (!ParseSsrcs(element, &group.ssrcs)) return false;
      stream->ssrc_groups.push_back(group);
    }
  }
  return true;
}

bool ParseSsrcs(const Json::Value& value, std::vector<uint32_t>* ssrcs) {
  Json::Value list;
  if (!GetValueFromJsonObject(value, "ssrcs", &list)) return true;
  if (!list.isArray()) return false;
  // Cleared only once an array is known to be there, so the new list replaces the old one. A bad
  // element further on leaves the ones before it in place.
  ssrcs->clear();
  for (const Json::Value& element : list) {
    unsigned int ssrc = 0;
    // Text such as "5" and the value 4294967295 are accepted; -1 is refused.
    if (!GetUIntFromJson(element, &ssrc)) return false;
    ssrcs->push_back(ssrc);
  }
  return true;
}

// The order written here must match the positions ParseAudioCodec reads, or a codec would not
// survive the round trip.
void AudioCodecToJson(const phone::AudioCodec& codec, Json::Value* value) {
  *value = Json::Value(Json::arrayValue);
  value->append(codec.id);
  value->append(codec.name);
  value->append(codec.channels);
  value->append(codec.bitrate);
  value->append(codec.clockrate);
}

// The clock rate is not part of the video array; a codec read back takes it from the defaults.
void VideoCodecToJson(const phone::VideoCodec& codec, Json::Value* value) {
  *value = Json::Value(Json::arrayValue);
  value->append(codec.id);
  value->append(codec.name);
  value->append(codec.width);
  value->append(codec.height);
  value->append(codec.framerate);
}

}  // namespace ostin
