/*
 * Turns a data URI into an image or audio resource. The media type is read first and selects the
 * parser, then the payload behind the marker is decoded leniently, and the parser decides whether
 * the bytes are usable. Each failure gives null, and a half-filled resource is dropped with its
 * unique_ptr.
 */
#include "vesk/effects/datauridecoder.h"

#include "vesk/base/base64.h"
#include "vesk/base/logging.h"

namespace vesk_effects {

namespace {

enum DataUriType { kDataUriPng = 1, kDataUriJpeg = 2, kDataUriWave = 3 };

constexpr char kDataUriScheme[] = "data:";
constexpr char kDataUriMarker[] = ";base64,";

// Characters outside the alphabet are skipped, padding is optional and the
// decoding may end at any character.
constexpr int kLenientBase64 =
    vesk_base::B64_PARSE_ANY + vesk_base::B64_PAD_OPTIONAL + vesk_base::B64_END_AT_CHAR;

}  // namespace

std::unique_ptr<Resource> DataUriDecoder::Decode(const std::string& key, const std::string& uri) {
  // The length leaves out the terminating zero, so five characters are compared. A shorter uri
  // simply does not match.
  if (uri.compare(0, sizeof(kDataUriScheme) - 1, kDataUriScheme) != 0) {
    LOG(LS_ERROR) << "The uri does not start with \"data:\".";
    return nullptr;
  }
  const size_t type_begin = sizeof(kDataUriScheme) - 1;
  const size_t type_end = uri.find(';', type_begin);
  // The type ends at the first semicolon, or at the end of the uri if there is none. The match is
  // exact, so "image/PNG" is refused.
  const std::string media_type = uri.substr(type_begin, type_end == std::string::npos
                                                            ? std::string::npos
                                                            : type_end - type_begin);
  int type = 0;
  if (media_type == "image/png") {
    type = kDataUriPng;
  } else if (media_type == "image/jpeg") {
    type = kDataUriJpeg;
  } else if (media_type == "audio/wav") {
    type = kDataUriWave;
  } else {
    return nullptr;
  }
  // The last marker that begins within the window.
  const size_t marker = uri.rfind(kDataUriMarker, kMarkerWindow - 1);
  // The search starts at index 50 and runs backwards, so a marker that begins at index 51 or later
  // is not found.
  if (marker == std::string::npos) {
    LOG(LS_WARNING) << "The format of uri is incorrect or it is not"
                    << " encoded by base64.";
    return nullptr;
  }
  // In "data:image/png;base64,AAAA" the marker begins at 14 and is 8 long, so the payload begins
  // at 22. It never lies past the end of the uri, so the length below cannot wrap; it may be 0.
  const size_t payload = marker + sizeof(kDataUriMarker) - 1;
  std::string bytes;
  // Whatever the lenient decoder yields is used.
  vesk_base::Base64::DecodeFromArray(uri.data() + payload, uri.size() - payload, kLenientBase64,
                                     &bytes, nullptr);
  if (type == kDataUriWave) {
    auto audio = std::make_unique<AudioResource>(key);
    // The decoder's result is not checked above, so this parse is what refuses damaged audio.
    if (!ParseWaveByteStream(audio.get(), bytes)) {
      LOG(LS_WARNING) << "Cannot parse the audio resource from decoded byte"
                      << " stream.";
      return nullptr;
    }
    return audio;
  }
  auto image = std::make_unique<ImageResource>(key);
  bool parsed = false;
  // Only PNG and JPEG get this far, so the other branch is always JPEG.
  if (type == kDataUriPng) {
    LOG(LS_VERBOSE) << "PNG format for resource with key: " << key;
    parsed = ParsePNGByteStream(image.get(), bytes);
  } else {
    LOG(LS_VERBOSE) << "JPEG format for resource with key: " << key;
    parsed = ParseJPGByteStream(image.get(), bytes);
  }
  if (!parsed) {
    LOG(LS_WARNING) << "Cannot parse the byte stream for image resource.";
    return nullptr;
  }
  return image;
}

}  // namespace vesk_effects
