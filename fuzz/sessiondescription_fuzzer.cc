// Page session messages into session descriptions, and their codecs back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/jsonfuzzinput.h"
#include "vesk/p2p/base/sessiondescription.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/vernostin/sessionjson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value message;
  if (!ParseFuzzInputAsJson(data, size, &message)) return 0;
  p2p::SessionDescription sdesc;
  if (!ostin::ParseSessionDescription(message, &sdesc)) return 0;
  // What follows reads the copy and not sdesc, so a member that Copy() loses or leaves dangling is
  // met in the loops below. The unique_ptr owns the copy, and the descriptions looked up in it are
  // valid only as long as it lives.
  std::unique_ptr<p2p::SessionDescription> copy(sdesc.Copy());
  Json::Value written;
  // A message need not describe every medium. A null result skips that block, and the other media
  // are still walked.
  if (const auto* audio = phone::GetFirstAudioContentDescription(copy.get())) {
    for (const phone::AudioCodec& codec : audio->codecs()) {
      // One value takes the output of every audio and video codec in turn; only the conversion
      // matters, as nothing reads it.
      ostin::AudioCodecToJson(codec, &written);
    }
    for (const phone::StreamParams& stream : audio->streams()) {
      (void)stream.ToString();
    }
  }
  if (const auto* video = phone::GetFirstVideoContentDescription(copy.get())) {
    for (const phone::VideoCodec& codec : video->codecs()) {
      ostin::VideoCodecToJson(codec, &written);
    }
  }
  if (const auto* data_desc =
          phone::GetFirstDataContentDescription(copy.get())) {
    for (const phone::DataCodec& codec : data_desc->codecs()) {
      (void)codec.ToString();
    }
  }
  return 0;
}
