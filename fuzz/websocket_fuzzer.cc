// The helper's WebSocket: the page's opening handshake, then frames
// (masked or not, fragmented, control frames, the cookie message).
#include <cstddef>
#include <cstdint>

#include "fuzz/messagesocket_fuzz.h"
#include "vesk/vernostin/websocketmessagesocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FeedMessageSocket<ostin::WebSocketMessageSocket>(data, size);
  return 0;
}
