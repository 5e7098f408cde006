// A sound clip on the local speaker, outside any call: one channel of the
// voice engine adapter's sound-clip engine playing an in-memory stream.
#ifndef VESK_SESSION_PHONE_MORVASOUNDCLIPMEDIA_H_
#define VESK_SESSION_PHONE_MORVASOUNDCLIPMEDIA_H_

#include <memory>

#include "vesk/session/phone/mediaengine.h"

namespace phone {

class MorvaSoundclipStream;
class MorvaVoiceEngine;

class MorvaSoundclipMedia : public SoundclipMedia {
 public:
  // Registers with |engine|; Init makes the clip's channel.
  explicit MorvaSoundclipMedia(MorvaVoiceEngine* engine);
  ~MorvaSoundclipMedia() override;

  // The channel on the sound-clip engine, playing out; false on failure.
  bool Init();
  // Plays |length| bytes of 16 kHz mono PCM (a copy is kept), looping with
  // flag SF_LOOP; no data stops the clip.
  bool PlaySound(const char* data, int length, int flags) override;

  int channel() const { return channel_; }

 private:
  MorvaVoiceEngine* engine_;
  int channel_ = -1;
  std::unique_ptr<MorvaSoundclipStream> stream_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVASOUNDCLIPMEDIA_H_
