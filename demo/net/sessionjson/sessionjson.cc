// Reads one page message (a JSON array) on standard input and prints the
// records the helper makes of it: the contents of a session description,
// the candidates of "jc", the encoder configuration of "jec", the static
// views of "jv" or the typing parameters of "setcalloptions"; for codecs
// and candidates also the JSON written back. SRTP keys are never printed.
// Parse warnings go to standard error. Exits 1 when the message is refused.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/p2p/base/sessiondescription.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/vernostin/calloptionsjson.h"
#include "vesk/vernostin/candidatejson.h"
#include "vesk/vernostin/sessionjson.h"

namespace {

using vesk_base::JsonValueToString;

// The switch has no default, so a compiler can warn about a media type added later; a value
// outside the three falls through to "?".
const char* MediaTypeName(phone::MediaType type) {
  switch (type) {
    case phone::MEDIA_TYPE_AUDIO:
      return "audio";
    case phone::MEDIA_TYPE_VIDEO:
      return "video";
    case phone::MEDIA_TYPE_DATA:
      return "data";
  }
  return "?";
}

// Prints what all three kinds of media share. Codecs are left to PrintSessionDescription, because
// their type depends on the derived description class.
void PrintCommon(const phone::MediaContentDescription& desc) {
  std::printf("  rtcp_mux: %s  partial: %s  bandwidth: %d  direction: %d\n",
              desc.rtcp_mux() ? "true" : "false",
              desc.partial() ? "true" : "false", desc.bandwidth(),
              static_cast<int>(desc.direction()));
  for (const phone::CryptoParams& crypto : desc.cryptos()) {
    // Only the length of the key parameters goes out. Keep it so when adding fields, since the
    // output may be stored or passed on.
    std::printf(
        "  crypto: tag %d, suite %s, key parameters (%zu bytes, not "
        "shown)%s%s\n",
        crypto.tag, crypto.cipher_suite.c_str(), crypto.key_params.size(),
        crypto.session_params.empty() ? "" : ", session parameters ",
        crypto.session_params.c_str());
  }
  // Tells an empty list from an absent one: an empty list that was given prints a count of 0, an
  // absent one prints no count line.
  if (desc.rtp_header_extensions_set()) {
    std::printf("  header extensions given: %zu\n",
                desc.rtp_header_extensions().size());
  }
  for (const phone::RtpHeaderExtension& extension :
       desc.rtp_header_extensions()) {
    std::printf("  header extension: %d %s\n", extension.id,
                extension.uri.c_str());
  }
  for (const phone::StreamParams& stream : desc.streams()) {
    std::printf("  stream: %s\n", stream.ToString().c_str());
  }
}

int PrintSessionDescription(const Json::Value& message) {
  p2p::SessionDescription sdesc;
  if (!ostin::ParseSessionDescription(message, &sdesc)) {
    std::printf("session description refused\n");
    return 1;
  }
  std::printf("session description: %zu contents\n", sdesc.contents().size());
  for (const p2p::ContentInfo& content : sdesc.contents()) {
    // The cast is not checked at run time, so it relies on ParseSessionDescription filling the
    // contents with media descriptions. The casts in the switch rely in the same way on type()
    // matching the derived class.
    const auto* media =
        static_cast<const phone::MediaContentDescription*>(content.description);
    std::printf("content %s (%s), %s\n", content.name.c_str(),
                content.type.c_str(), MediaTypeName(media->type()));
    PrintCommon(*media);
    // Stands before the switch so that the audio and video cases can share it; C++ does not allow
    // a jump to a later case label past an initialised variable.
    Json::Value written;
    switch (media->type()) {
      case phone::MEDIA_TYPE_AUDIO:
        for (const phone::AudioCodec& codec :
             static_cast<const phone::AudioContentDescription*>(media)
                 ->codecs()) {
          ostin::AudioCodecToJson(codec, &written);
          std::printf("  codec: %s\n", JsonValueToString(written).c_str());
        }
        break;
      case phone::MEDIA_TYPE_VIDEO:
        for (const phone::VideoCodec& codec :
             static_cast<const phone::VideoContentDescription*>(media)
                 ->codecs()) {
          ostin::VideoCodecToJson(codec, &written);
          std::printf("  codec: %s\n", JsonValueToString(written).c_str());
        }
        break;
      case phone::MEDIA_TYPE_DATA:
        for (const phone::DataCodec& codec :
             static_cast<const phone::DataContentDescription*>(media)
                 ->codecs()) {
          // Data codecs are shown in their own text form, not as JSON written back like the other
          // two kinds.
          std::printf("  codec: %s\n", codec.ToString().c_str());
        }
        break;
    }
  }
  return 0;
}

// A refused element is counted and skipped, not fatal to the rest: of three elements with a bad
// second one, two are printed in full and the result is 1. An empty list prints nothing and gives
// 0.
int PrintCandidates(const Json::Value& message) {
  Json::Value candidates;
  if (!vesk_base::GetValueFromJsonArray(message, 3, &candidates) ||
      !candidates.isArray()) {
    std::printf("no candidate list\n");
    return 1;
  }
  int refused = 0;
  for (const Json::Value& element : candidates) {
    p2p::Candidate candidate;
    if (!ostin::ParseCandidate(element, &candidate)) {
      std::printf("candidate refused\n");
      ++refused;
      continue;
    }
    std::printf(
        "candidate: component %d, %s %s %s, priority %u, generation %u, "
        "network %s, user name %s, password (%zu bytes, not shown)\n",
        candidate.component(), candidate.protocol().c_str(),
        candidate.type().c_str(), candidate.address().ToString().c_str(),
        candidate.priority(), candidate.generation(),
        candidate.network_name().c_str(), candidate.username().c_str(),
        candidate.password().size());
    // CandidateToJson needs a media type, which is looked up here from the channel name in element
    // 2. Neither lookup's result is checked, so audio is the starting value for when they yield
    // nothing.
    phone::MediaType media_type = phone::MEDIA_TYPE_AUDIO;
    std::string channel_name;
    vesk_base::GetStringFromJsonArray(element, 2, &channel_name);
    phone::GetMediaTypeFromChannelName(channel_name, &media_type);
    Json::Value written;
    ostin::CandidateToJson(candidate, media_type, &written);
    // Has to happen before the array is printed, or the line written back would show what the line
    // above gives only as a length.
    written[4] = "(not shown)";
    std::printf("  written back: %s\n", JsonValueToString(written).c_str());
  }
  return refused ? 1 : 0;
}

// Hands over the whole message, not one element, as the parser picks out the parts itself. The
// codec is then shown through the same writer as the video codecs of a session description.
int PrintEncoderConfig(const Json::Value& message) {
  phone::VideoEncoderConfig config;
  if (!ostin::ParseVideoCodecOptions(message, &config)) {
    std::printf("encoder configuration refused\n");
    return 1;
  }
  Json::Value written;
  ostin::VideoCodecToJson(config.max_codec, &written);
  std::printf("encoder configuration: codec %s, threads %d, cpu profile %d\n",
              JsonValueToString(written).c_str(), config.num_threads,
              config.cpu_profile);
  return 0;
}

// All or nothing: when the parser refuses the request no view is printed, unlike PrintCandidates,
// which goes on past a bad element.
int PrintViews(const Json::Value& message) {
  std::vector<ostin::StaticVideoStream> views;
  if (!ostin::ParseStaticVideoStreams(message, &views)) {
    std::printf("view request refused\n");
    return 1;
  }
  std::printf("view request: %zu static views\n", views.size());
  for (const ostin::StaticVideoStream& view : views) {
    std::printf("  ssrc %u: %dx%d at %d fps\n", view.ssrc, view.width,
                view.height, view.framerate);
  }
  return 0;
}

int PrintCallOptions(const Json::Value& message) {
  Json::Value options;
  Json::Value typing;
  // The order matters, as the second lookup reads the options that the first one fills in. Missing
  // typing parameters are not an error and give 0.
  if (!vesk_base::GetValueFromJsonArray(message, 3, &options) ||
      !vesk_base::GetValueFromJsonObject(options, "typing", &typing)) {
    std::printf("call options without typing parameters\n");
    return 0;
  }
  ostin::TypingOptions parsed;
  // A failed parse does not end the function: the values are still printed, marked as incomplete,
  // and only the result of 1 tells the caller.
  const bool ok = ostin::ParseTypingOptions(typing, &parsed);
  std::printf(
      "typing parameters%s: cost_per_typing %d, mute_timeout %d, "
      "penalty_decay %d, reporting_threshold %d, time_window %d\n",
      ok ? "" : " (incomplete)", parsed.cost_per_typing, parsed.mute_timeout,
      parsed.penalty_decay, parsed.reporting_threshold, parsed.time_window);
  return ok ? 0 : 1;
}

constexpr char kUsage[] =
    "usage: sessionjson < MESSAGE   one page message (a JSON array) in, the records made of it out\n"
    "  \"jc\": candidates, \"jec\": encoder configuration, \"jv\": views, \"setcalloptions\": typing"
    " parameters, any other: a session description\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  vesk_base::LogMessage::LogToDebug(vesk_base::LS_WARNING);
  // Reads to the end of input, so a message may span several lines. The extra parentheses around
  // the first argument keep C++ from taking this line for a function declaration.
  const std::string text((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
  Json::Value message;
  std::string errors;
  // Input that fails here or in the next check is reported on standard error, while a refusal by
  // one of the printers goes to standard output; the exit code is 1 in each case.
  if (!vesk_base::ParseJson(text, &message, &errors)) {
    std::fprintf(stderr, "not JSON: %s\n", errors.c_str());
    return 1;
  }
  std::string method;
  // An object or a plain value stops at the first test, and an empty array at the second, having
  // no element 0 to name the method.
  if (!message.isArray() ||
      !vesk_base::GetStringFromJsonArray(message, 0, &method)) {
    std::fprintf(stderr, "not a page message (an array naming its method)\n");
    return 1;
  }
  // The names are compared exactly, including case, and each printer's result becomes the exit
  // code.
  if (method == "jc") return PrintCandidates(message);
  if (method == "jec") return PrintEncoderConfig(message);
  if (method == "jv") return PrintViews(message);
  if (method == "setcalloptions") return PrintCallOptions(message);
  // There is no message for an unknown method: a mistyped name such as "JC" ends up here and is
  // judged as a session description.
  return PrintSessionDescription(message);
}
