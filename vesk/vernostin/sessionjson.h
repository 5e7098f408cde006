// The page's JSON form of a session's media: audio, video and data contents
// with their codecs, SRTP crypto parameters, RTP header extensions and
// streams, read into the media layer's description records; and the codec
// arrays written back to the page.
//
// Codec arrays (all positions required when read; extra ones ignored):
//   audio [id, name, channels, bit rate, clock rate]
//   video [id, name, width, height, frame rate]
//   data  [id, name]
//
// Every parser returns false on failure and may leave its target partly
// filled: the caller discards it. Values are read through the tolerant JSON
// helpers, so numbers and booleans may arrive as strings; nothing throws.
// Failures log one warning naming what failed, followed by the value in the
// JSON library's styled form, with SRTP keys ("kp") redacted.

#ifndef VESK_VERNOSTIN_SESSIONJSON_H_
#define VESK_VERNOSTIN_SESSIONJSON_H_

#include <json/json.h>

#include <cstdint>
#include <vector>

#include "vesk/p2p/base/sessiondescription.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/mediacontentdescription.h"
#include "vesk/session/phone/streamparams.h"

namespace ostin {

// Content names of the contents a session message describes.
extern const char kAudioContentName[];  // "audio"
extern const char kVideoContentName[];  // "video"
extern const char kDataContentName[];   // "data"

// |message| is a session message array. With exactly four elements its
// element 3 is an object with the optional content objects "a", "v" and "d";
// any other size is the older form: element 3 the audio codec list, 4 the
// video codec list, 5 and 6 the audio and video content objects (either may
// be missing or null), and the video content is added only when it has
// codecs. Contents are added to |sdesc| in the order audio, video, data,
// only when every description parsed.
bool ParseSessionDescription(const Json::Value& message,
                             p2p::SessionDescription* sdesc);

// One content object into a new description. Null counts as an object
// without members; any other non-object fails.
bool ParseMediaContentDescription(const Json::Value& value,
                                  phone::AudioContentDescription* desc);
bool ParseMediaContentDescription(const Json::Value& value,
                                  phone::VideoContentDescription* desc);
bool ParseMediaContentDescription(const Json::Value& value,
                                  phone::DataContentDescription* desc);

bool ParseAudioCodec(const Json::Value& value, phone::AudioCodec* codec);
bool ParseVideoCodec(const Json::Value& value, phone::VideoCodec* codec);
bool ParseDataCodec(const Json::Value& value, phone::DataCodec* codec);

// An array of codec arrays appended to the description's codecs.
bool ParseAudioCodecs(const Json::Value& value,
                      phone::AudioContentDescription* desc);
bool ParseVideoCodecs(const Json::Value& value,
                      phone::VideoContentDescription* desc);
bool ParseDataCodecs(const Json::Value& value,
                     phone::DataContentDescription* desc);

// {"cs": suite, "kp": key parameters, "tag": n[, "sp": session parameters]}.
bool ParseCryptoParams(const Json::Value& value, phone::CryptoParams* params);
// The member "rtp-hdrext" of a content object: [{"uri", "id"}, ...].
bool ParseRtpHeaderExtensions(const Json::Value& content,
                              phone::MediaContentDescription* desc);
// The member "streams" of a content object.
bool ParseStreams(const Json::Value& content,
                  phone::MediaContentDescription* desc);
bool ParseStreamParams(const Json::Value& value, phone::StreamParams* stream);
// The member "ssrcs" of |value|: absent leaves |ssrcs| alone; otherwise it
// must be an array of unsigned integers.
bool ParseSsrcs(const Json::Value& value, std::vector<uint32_t>* ssrcs);

// Replace |value| by the codec's array.
void AudioCodecToJson(const phone::AudioCodec& codec, Json::Value* value);
void VideoCodecToJson(const phone::VideoCodec& codec, Json::Value* value);

// |value| in the JSON library's styled form with every "kp" redacted, for
// warnings that quote page input.
std::string StyledRedactedJson(const Json::Value& value);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_SESSIONJSON_H_
