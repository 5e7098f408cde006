#include "morva/audio_coding/jitbuf/dtmf_buffer.h"

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace {

// Serial-number order of 32-bit time stamps.
bool DtmfBefore(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b) < 0;
}

}  // namespace

int MorvaJitBuf_DtmfDecoderInit(MorvaJitBuf_DtmfBuffer* buffer, int frequency, int max_extension) {
  if ((frequency != 8000 && frequency != 16000 && frequency != 32000 && frequency != 48000) ||
      max_extension < 0 || max_extension > INT16_MAX) {
    return -kJitBufDtmfDecParameterError;
  }
  *buffer = MorvaJitBuf_DtmfBuffer();
  for (int16_t& event : buffer->event) event = -1;
  buffer->max_extension = static_cast<int16_t>(max_extension);
  buffer->frame_length = static_cast<int16_t>(frequency / 100);
  return 0;
}

int MorvaJitBuf_DtmfInsertEvent(MorvaJitBuf_DtmfBuffer* buffer, const uint8_t* payload,
                                int length, uint32_t timestamp) {
  if (length != 4 || payload == nullptr) return -kJitBufDtmfInsertError;
  const int16_t event = payload[0];
  const int16_t ended = payload[1] >> 7;
  const int16_t volume = payload[1] & 0x3F;
  const uint32_t duration = (uint32_t{payload[2]} << 8) | payload[3];
  if (event > 15 || volume > 36) return 0;
  const uint32_t end = timestamp + duration;
  for (int i = buffer->events - 1; i >= 0; --i) {
    if (buffer->event[i] == event && (!buffer->ended[i] || ended)) {
      buffer->volume[i] = volume;
      if (DtmfBefore(buffer->end_timestamp[i], end)) {
        buffer->end_timestamp[i] = buffer->start_timestamp[i] + duration;
      }
      if (ended) buffer->ended[i] = 1;
      return 0;
    }
  }
  // A new event; with all four entries in use it takes the fourth.
  const int entry = buffer->events < kJitBufDtmfEntries ? buffer->events++ : kJitBufDtmfEntries - 1;
  buffer->event[entry] = event;
  buffer->volume[entry] = volume;
  buffer->ended[entry] = ended;
  buffer->start_timestamp[entry] = timestamp;
  buffer->end_timestamp[entry] = end;
  return 0;
}

int MorvaJitBuf_DtmfDecode(MorvaJitBuf_DtmfBuffer* buffer, int16_t* event, int16_t* volume,
                           uint32_t timestamp) {
  // An event whose end playout has passed has nothing left to play when the
  // end was announced (the end packet is sent three times, and a repeat files
  // the event anew) or another event waits. The design meets such an event
  // only in the frame test below and plays one more frame of it there; it is
  // dropped first here, so an ended tone is not heard again and the next
  // event starts on time.
  while (buffer->events > 0 && (buffer->ended[0] || buffer->events > 1) &&
         !DtmfBefore(timestamp, buffer->end_timestamp[0])) {
    MorvaJitBuf_DtmfRemoveEvent(buffer);
  }
  if (buffer->events == 0 || DtmfBefore(timestamp, buffer->start_timestamp[0])) return 0;
  *event = buffer->event[0];
  *volume = buffer->volume[0];
  const int frame = buffer->frame_length;
  const uint32_t frame_end = timestamp + static_cast<uint32_t>(frame);
  if (!DtmfBefore(buffer->end_timestamp[0], frame_end)) {
    buffer->overrun = 0;
    if (buffer->ended[0] && buffer->end_timestamp[0] == frame_end) MorvaJitBuf_DtmfRemoveEvent(buffer);
    return frame;
  }
  // The event ends within this frame.
  if (!buffer->ended[0] && buffer->events == 1) {
    // Its end packets may be lost: play on within the maximum extension.
    // The design reads two ways here. Its step compares the overrun alone
    // with the extension and, having removed the event, still plays the
    // frame when no other event waits, so a tone would go on up to two
    // frames past the extension; its own edge case says the event plays at
    // most the extension (70 ms at 8 kHz) past its last known end. The
    // bound is taken: a frame plays only while it ends within the extension,
    // and the frame that would pass it plays nothing. The extension exists
    // to stop a tone whose end was lost, and a caller that sets it gets a
    // limit that holds exactly.
    buffer->overrun = static_cast<int16_t>(timestamp - buffer->end_timestamp[0]);
    if (buffer->overrun + frame > buffer->max_extension) {
      MorvaJitBuf_DtmfRemoveEvent(buffer);
      buffer->overrun = 0;
      return 0;
    }
    return frame;
  }
  // Its end was announced, or the next event waits: this frame is its last.
  MorvaJitBuf_DtmfRemoveEvent(buffer);
  buffer->overrun = 0;
  return frame;
}

void MorvaJitBuf_DtmfRemoveEvent(MorvaJitBuf_DtmfBuffer* buffer) {
  for (int i = 0; i + 1 < kJitBufDtmfEntries; ++i) {
    buffer->event[i] = buffer->event[i + 1];
    buffer->volume[i] = buffer->volume[i + 1];
    buffer->ended[i] = buffer->ended[i + 1];
    buffer->start_timestamp[i] = buffer->start_timestamp[i + 1];
    buffer->end_timestamp[i] = buffer->end_timestamp[i + 1];
  }
  const int last = kJitBufDtmfEntries - 1;
  buffer->event[last] = -1;
  buffer->volume[last] = 0;
  buffer->ended[last] = 0;
  buffer->start_timestamp[last] = 0;
  buffer->end_timestamp[last] = 0;
  if (buffer->events > 0) --buffer->events;
}
