// A sound clip of the media engine, played on the channel manager's worker
// thread.

#ifndef VESK_SESSION_PHONE_SOUNDCLIP_H_
#define VESK_SESSION_PHONE_SOUNDCLIP_H_

#include <memory>

#include "vesk/base/messagehandler.h"
#include "vesk/session/phone/mediaengine.h"

namespace vesk_base {
class Thread;
}

namespace phone {

class Soundclip : public vesk_base::MessageHandler {
 public:
  enum SoundclipFlags { SF_LOOP = 1 };
  // Takes |clip|.
  Soundclip(vesk_base::Thread* thread, SoundclipMedia* clip);
  ~Soundclip() override;

  // Any thread; waits for the worker.
  bool PlaySound(const void* buf, int len, int flags);

  void OnMessage(vesk_base::Message* msg) override;

 private:
  vesk_base::Thread* worker_thread_;
  std::unique_ptr<SoundclipMedia> soundclip_media_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_SOUNDCLIP_H_
