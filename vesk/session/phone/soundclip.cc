/*
 * Plays a clip on the worker thread whichever thread asks: PlaySound sends its arguments in a
 * message, OnMessage plays them on the worker, and the result returns in the same message.
 */
#include "vesk/session/phone/soundclip.h"

#include "vesk/base/thread.h"

namespace phone {

namespace {
enum { MSG_PLAYSOUND = 1 };

struct PlaySoundMessageData : public vesk_base::MessageData {
  const void* buf = nullptr;
  int len = 0;
  int flags = 0;
  // Stays false if the message is never handled.
  bool result = false;
};
}  // namespace

Soundclip::Soundclip(vesk_base::Thread* thread, SoundclipMedia* clip)
    : worker_thread_(thread), soundclip_media_(clip) {}

Soundclip::~Soundclip() = default;

bool Soundclip::PlaySound(const void* buf, int len, int flags) {
  PlaySoundMessageData data;
  data.buf = buf;
  data.len = len;
  data.flags = flags;
  // Must block, as data lives on this stack frame.
  worker_thread_->Send(this, MSG_PLAYSOUND, &data);
  return data.result;
}

void Soundclip::OnMessage(vesk_base::Message* msg) {
  if (msg->id != MSG_PLAYSOUND) return;
  auto* data = static_cast<PlaySoundMessageData*>(msg->data);
  data->result = soundclip_media_->PlaySound(
      static_cast<const char*>(data->buf), data->len, data->flags);
}

}  // namespace phone
