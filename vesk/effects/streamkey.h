// A stream of the media processor: a voice stream {ssrc, direction} with
// direction 1 (receive) or 2 (send), or the video stream {ssrc, 0}.
#ifndef VESK_EFFECTS_STREAMKEY_H_
#define VESK_EFFECTS_STREAMKEY_H_

#include <cstdint>
#include <tuple>

namespace vesk_effects {

class StreamKey {
 public:
  enum Kind { kVoice = 0, kVideo = 1 };

  static StreamKey Voice(uint32_t ssrc, int direction) { return {kVoice, ssrc, direction}; }
  static StreamKey Video(uint32_t ssrc) { return {kVideo, ssrc, 0}; }

  Kind kind() const { return kind_; }
  uint32_t ssrc() const { return ssrc_; }
  int direction() const { return direction_; }

  // By ssrc, then by direction; the kind takes no part (voice keys never
  // have direction 0, so a voice and a video key never compare equal).
  bool operator<(const StreamKey& other) const {
    return std::tie(ssrc_, direction_) < std::tie(other.ssrc_, other.direction_);
  }

 private:
  StreamKey(Kind kind, uint32_t ssrc, int direction)
      : kind_(kind), ssrc_(ssrc), direction_(direction) {}

  Kind kind_;
  uint32_t ssrc_;
  int direction_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_STREAMKEY_H_
