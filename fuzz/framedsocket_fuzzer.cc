// The framed message link between the helper and the plugins: type, length
// and payload, the cookie message first.
#include <cstddef>
#include <cstdint>

#include "fuzz/messagesocket_fuzz.h"
#include "vesk/vernostin/framedmessagesocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FeedMessageSocket<ostin::FramedMessageSocket>(data, size);
  return 0;
}
