// What the channels ask of a media engine. The channel manager's engines
// implement it; the voice channel reads the microphone level through it.

#ifndef VESK_SESSION_PHONE_MEDIAENGINE_H_
#define VESK_SESSION_PHONE_MEDIAENGINE_H_

namespace phone {

class MediaEngineInterface {
 public:
  virtual ~MediaEngineInterface() = default;
  // The microphone level the audio monitor reports.
  virtual int GetInputLevel() = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MEDIAENGINE_H_
