// Media codec records: what a media engine supports and what a session
// negotiates.

#ifndef VESK_SESSION_PHONE_CODEC_H_
#define VESK_SESSION_PHONE_CODEC_H_

#include <map>
#include <string>

namespace phone {

typedef std::map<std::string, std::string> CodecParameterMap;

struct Codec {
  Codec() = default;
  Codec(int id, const std::string& name, int clockrate, int preference)
      : id(id), name(name), clockrate(clockrate), preference(preference) {}

  // For a static payload type (an |id| up to 95) the ids must be equal;
  // otherwise the names, ignoring case.
  bool Matches(int id, const std::string& name) const;
  bool Matches(const Codec& other) const;

  int id = 0;  // the RTP payload type
  std::string name;
  int clockrate = 0;
  int preference = 0;
};

struct AudioCodec : public Codec {
  AudioCodec() = default;
  AudioCodec(int id, const std::string& name, int clockrate, int bitrate,
             int channels, int preference)
      : Codec(id, name, clockrate, preference),
        bitrate(bitrate),
        channels(channels) {}

  // True when |other| names this codec (equal ids for static payload types
  // up to 95, else names equal in any case) and each of its clock rate,
  // bit rate and channels is 0 (unspecified) or agrees with this one's; a
  // bit rate of 0 or less here accepts any. Preference and parameters are
  // not compared.
  bool Matches(const AudioCodec& other) const;

  int bitrate = 0;
  int channels = 0;
  CodecParameterMap params;
};

struct VideoCodec : public Codec {
  VideoCodec() { clockrate = kVideoClockrate; }
  VideoCodec(int id, const std::string& name, int width, int height,
             int framerate, int preference)
      : Codec(id, name, kVideoClockrate, preference),
        width(width),
        height(height),
        framerate(framerate) {}

  static const int kVideoClockrate = 90000;

  int width = 0;
  int height = 0;
  int framerate = 0;
  CodecParameterMap params;
};

// A codec of data contents.
struct DataCodec : public Codec {
  DataCodec() = default;
  DataCodec(int id, const std::string& name, int preference)
      : Codec(id, name, 0, preference) {}

  // "DataCodec[" id ":" name "]".
  std::string ToString() const;
};

// The default encoder set-up: a codec, a thread count and a CPU profile;
// -1 in either integer means it was not given.
struct VideoEncoderConfig {
  VideoCodec max_codec;
  int num_threads = -1;
  int cpu_profile = -1;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_CODEC_H_
