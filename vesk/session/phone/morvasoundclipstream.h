// Audio held in memory as an input stream of the voice engine: raw 16-bit
// little-endian PCM at 16000 Hz, one channel (the engine's file format 7).
// Sound clips and the voice channel's ringback tone play it.
#ifndef VESK_SESSION_PHONE_MORVASOUNDCLIPSTREAM_H_
#define VESK_SESSION_PHONE_MORVASOUNDCLIPSTREAM_H_

#include <cstddef>

#include "morva/system/filewrapper.h"
#include "vesk/base/memorystream.h"

namespace phone {

class MorvaSoundclipStream : public morva::InStream {
 public:
  // Keeps a copy of the |length| bytes at |data|.
  MorvaSoundclipStream(const char* data, size_t length);
  ~MorvaSoundclipStream() override;

  // Up to |length| bytes from the position on; 0 at the end.
  int Read(void* buffer, int length) override;
  // Back to the start; 0 while looping, else -1 (the engine then stops).
  int Rewind() override;

  void set_loop(bool loop) { loop_ = loop; }
  bool loop() const { return loop_; }

 private:
  vesk_base::MemoryStream mem_;
  bool loop_ = true;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVASOUNDCLIPSTREAM_H_
