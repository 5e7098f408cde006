// Feeds a message socket of class |Socket| (framing of the helper's links)
// one input, as its accepted connection would receive it: the first byte
// picks the piece size, the rest arrives in pieces of that size.
#ifndef FUZZ_MESSAGESOCKET_FUZZ_H_
#define FUZZ_MESSAGESOCKET_FUZZ_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vesk/base/fakeasyncsocket_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/messagesocket.h"

namespace fuzz {

template <typename Socket>
void FeedMessageSocket(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t piece = 1 + data[0] * 4;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  auto* fake = new vesk_base::testing_util::FakeAsyncSocket;
  fake->state = vesk_base::Socket::CS_CONNECTED;
  {
    Socket factory;
    std::unique_ptr<ostin::MessageSocket> socket(
        factory.CreateSocket(fake, "Zyxw9876_-abcdEF"));
    for (size_t offset = 0; offset < input.size(); offset += piece) {
      if (fake->state != vesk_base::Socket::CS_CONNECTED) break;
      fake->Feed(input.substr(offset, piece));
    }
  }
  // Closing posts its clean-up to the thread.
  vesk_base::Thread::Current()->ProcessMessages(0);
}

}  // namespace fuzz

#endif  // FUZZ_MESSAGESOCKET_FUZZ_H_
