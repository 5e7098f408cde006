// The channel's record stream from a peer: whatever bytes arrive, receiving
// ends in a clean result or error, never a hang, and no descriptor of ours
// is closed.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/desktop/vchan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;  // stays inside the socket buffer
  int pair[2];
  if (platform::CreatePipePair(pair) != 0) return 0;
  int guard = ::dup(0);
  size_t at = 0;
  while (at < size) {
    ssize_t n = ::write(pair[1], data + at, size - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  // The peer is gone once its bytes are in: a record that announces more
  // than arrived ends as a broken pipe, not a wait.
  ::shutdown(pair[1], SHUT_WR);
  for (int round = 0; round < 64; ++round) {
    uint8_t small[4];
    uint8_t big[64];
    platform::ChannelRange ranges[2] = {{small, sizeof(small)}, {big, sizeof(big)}};
    int handles[2] = {-1, -1};
    platform::ChannelMessage message;
    message.ranges = ranges;
    message.range_count = 2;
    message.handles = handles;
    message.handle_count = 2;
    message.max_record_bytes = (round & 1) ? 16 : 0;
    int got = platform::ReceiveMessage(pair[0], &message,
                                       (round & 2) ? platform::kChannelDoNotWait : 0);
    for (size_t i = 0; i < message.handle_count && got >= 0; ++i) ::close(handles[i]);
    if (got < 0 && !platform::IsWouldBlock()) break;
    if (got < 0) continue;
    if (got > 68) abort();
  }
  if (guard >= 0 && ::fcntl(guard, F_GETFD) == -1) abort();
  if (guard >= 0) ::close(guard);
  ::close(pair[0]);
  ::close(pair[1]);
  return 0;
}
