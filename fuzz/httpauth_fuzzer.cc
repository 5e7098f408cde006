// HTTP dates and authentication challenges (Proxy-Authenticate values):
// the attribute parser, and two rounds of answering a challenge (Negotiate
// and NTLM tokens go to the system's security provider).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "vesk/base/cryptstring.h"
#include "vesk/base/fakeasyncsocket_testutil.h"
#include "vesk/base/httpcommon.h"
#include "vesk/base/socketaddress.h"

// The system's NTLM mechanism keeps memory for the life of the process;
// only leaks of our own code count.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:gssntlmssp.so\nleak:libcrypto.so\nleak:libgssapi_krb5.so\nleak:libkrb5support.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_base;
  const char* text = reinterpret_cast<const char*>(data);
  time_t seconds = 0;
  ParseHttpDate(std::string(text, size), &seconds);

  HttpAttributeList attributes;
  ParseHttpAttributes(text, size, attributes);
  FindHttpAttribute(attributes, "realm", nullptr);

  const CryptString password = testing_util::Password("secret");
  HttpAuthState* state = nullptr;
  std::string response, method;
  const SocketAddress server("proxy.example", 3128);
  for (int round = 0; round < 2; ++round) {
    if (HttpAuthenticate(text, size, server, "CONNECT", "example.com:443",
                         "user", password, state, response,
                         method) != HAR_RESPONSE)
      break;
  }
  delete state;
  return 0;
}
