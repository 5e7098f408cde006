// The replies of a SOCKS 5 proxy and of an HTTP proxy to CONNECT, as the
// proxy socket adapters read them, in pieces. The first byte picks the
// proxy kind, whether a login is offered, and the piece size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vesk/base/asynchttpsproxysocket.h"
#include "vesk/base/asyncsocksproxysocket.h"
#include "vesk/base/fakeasyncsocket_testutil.h"
#include "vesk/base/socketaddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_base;
  if (size == 0) return 0;
  const bool socks = data[0] & 1;
  const bool login = data[0] & 2;
  const size_t piece = 1 + (data[0] >> 2);
  const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

  auto* fake = new testing_util::FakeAsyncSocket;
  const SocketAddress proxy("127.0.0.1", 1080);
  const std::string user = login ? "user" : "";
  const CryptString password = testing_util::Password(login ? "secret" : "");
  std::unique_ptr<AsyncSocket> adapter;
  if (socks)
    adapter.reset(new AsyncSocksProxySocket(fake, proxy, user, password));
  else
    adapter.reset(new AsyncHttpsProxySocket(fake, "fuzz", proxy, user, password));
  if (adapter->Connect(SocketAddress("example.com", 443)) != 0) return 0;
  fake->Connected();
  char buffer[4096];
  for (size_t offset = 0; offset < reply.size(); offset += piece) {
    if (fake->GetState() == Socket::CS_CLOSED) break;
    fake->Feed(reply.substr(offset, piece));
    // Tunnelled bytes are read as the application would.
    while (adapter->GetState() == Socket::CS_CONNECTED &&
           adapter->Recv(buffer, sizeof(buffer)) > 0) {
    }
  }
  fake->PeerClose(0);
  return 0;
}
