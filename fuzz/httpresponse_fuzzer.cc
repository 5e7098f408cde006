// "httpresponse" messages from page connections to the browser HTTP client:
// each line of the input is one message; a leading '2' delivers it on the
// second connection instead of the first, which carries the requests. Every
// line also goes through the log redaction of message texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/messageredaction.h"
#include "vesk/vernostin/ostinhttpclient.h"
#include "vesk/vernostin/ostinhttprequest.h"

namespace {

struct Sink : public sig::has_slots<> {
  void OnDone(const std::string& headers, const std::string& body) {
    bytes += headers.size() + body.size();
  }
  void OnFailed(int) { ++failures; }
  size_t bytes = 0;
  int failures = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    ostin::FakeBrowserListener listener;
    ostin::OstinHttpClient client;
    client.Register(&listener);
    ostin::FakePageSocket* first = listener.AddPage();
    ostin::FakePageSocket* second = listener.AddPage();
    first->Authorize();
    second->Authorize();
    Sink sink;
    for (int i = 0; i < 3; ++i) {
      ostin::OstinHttpRequest* request =
          client.CreateRequest(listener.NameOf(first));
      request->SignalDone.connect(&sink, &Sink::OnDone);
      request->SignalFailed.connect(&sink, &Sink::OnFailed);
      request->request().path = "/create_session";
      client.Send(request);
    }
    size_t start = 0;
    while (start <= input.size()) {
      size_t end = input.find('\n', start);
      if (end == std::string::npos) end = input.size();
      std::string line = input.substr(start, end - start);
      ostin::FakePageSocket* page = first;
      if (!line.empty() && line[0] == '2') {
        page = second;
        line.erase(0, 1);
      }
      ostin::RedactMessage(line);
      page->Deliver(line);
      start = end + 1;
    }
    first->PeerCloses();
  }
  ostin::RunPendingMessages();
  return 0;
}
