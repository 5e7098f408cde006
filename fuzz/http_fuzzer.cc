// The HTTP message parser (start line, headers, sized, chunked and
// until-close bodies) fed in pieces, with the request or response record
// filled from what it finds. The first byte picks request or response and
// the piece size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vesk/base/httpbase.h"
#include "vesk/base/httpcommon.h"

namespace {

using vesk_base::HttpData;
using vesk_base::HttpError;
using vesk_base::HttpParser;

// Feeds an HTTP parser the input in pieces and fills a request or response record from its
// callbacks. The driver keeps unconsumed bytes in a pending buffer, appends the next piece and
// calls Process, which reports the leader, headers and body to the subclass. A leader that does
// not parse completes the message with its error, while the other callbacks let parsing go on. If
// input runs out first, the driver tells the parser how the connection ended.
class FuzzParser : public HttpParser {
 public:
  FuzzParser(bool request) : request_(request) {}

  ProcessResult ProcessLeader(const char* line, size_t len,
                              HttpError* error) override {
    *error = request_ ? request_data_.parseLeader(line, len)
                      : response_data_.parseLeader(line, len);
    return *error == vesk_base::HE_NONE ? PR_CONTINUE : PR_COMPLETE;
  }
  ProcessResult ProcessHeader(const char* name, size_t nlen,
                              const char* value, size_t vlen,
                              HttpError*) override {
    data().changeHeader(std::string(name, nlen), std::string(value, vlen),
                        vesk_base::COMBINE_AUTO);
    return PR_CONTINUE;
  }
  ProcessResult ProcessHeaderComplete(bool, uint32_t&, HttpError*) override {
    vesk_base::HttpShouldKeepAlive(data());
    std::string host, path;
    if (request_) request_data_.splitTarget(&host, &path);
    return PR_CONTINUE;
  }
  ProcessResult ProcessData(const char* bytes, size_t len, size_t& read,
                            HttpError*) override {
    body_ += len;
    if (len > 0 && bytes[len - 1] == '\x7f') body_ += 0;  // touch the bytes
    read = len;
    return PR_CONTINUE;
  }
  void OnComplete(HttpError) override { completed_ = true; }

  bool completed() const { return completed_; }

 private:
  HttpData& data() {
    // The cast gives both branches the base type, as the two sibling record types share no type
    // the conditional could pick.
    return request_ ? static_cast<HttpData&>(request_data_) : response_data_;
  }

  bool request_;
  vesk_base::HttpRequestData request_data_;
  vesk_base::HttpResponseData response_data_;
  size_t body_ = 0;
  bool completed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool request = data[0] & 1;
  // The seven bits above the request flag give 1 to 128 bytes per piece: a first byte of 7 means a
  // request fed 4 bytes at a time.
  const size_t piece = 1 + (data[0] >> 1);
  const char* input = reinterpret_cast<const char*>(data + 1);
  const size_t input_size = size - 1;

  FuzzParser parser(request);
  std::string pending;
  size_t offered = 0;
  // Each round offers the next piece; what the parser leaves stays in front.
  for (int round = 0; round < 100000; ++round) {
    if (offered < input_size) {
      const size_t n = std::min(piece, input_size - offered);
      pending.append(input + offered, n);
      offered += n;
    }
    size_t processed = 0;
    HttpError error = vesk_base::HE_NONE;
    const HttpParser::ProcessResult result =
        parser.Process(pending.data(), pending.size(), &processed, &error);
    // Checked before the erase, which would clamp a count beyond the buffer and hide the overrun.
    if (processed > pending.size()) abort();
    pending.erase(0, processed);
    if (result == HttpParser::PR_COMPLETE) return 0;
    // Once all input is offered, a round that consumes nothing would only repeat itself. Before
    // that, zero is fine because the next piece lengthens the buffer.
    if (offered == input_size && processed == 0) break;
  }
  // The connection ends.
  parser.complete(parser.is_valid_end_of_input() ? vesk_base::HE_NONE
                                                 : vesk_base::HE_DISCONNECTED);
  return 0;
}
