// The host's network side of NPN_PostURLNotify: one HTTP/1.0 POST to a
// server on this machine. The test browser never leaves the loopback
// interface, whatever URL a plugin hands it.
#ifndef HOSTS_BROWSERHOST_LOOPBACKPOST_H_
#define HOSTS_BROWSERHOST_LOOPBACKPOST_H_

#include <string>

namespace platform {

struct LoopbackPostResult {
  bool performed = false;  // connected, sent and read a response
  std::string error;       // why not, when not
  int status = 0;
  std::string headers;     // status line and header lines, each ending "\n"
  std::string body;
  // The server closed before the body its Content-Length announced.
  bool truncated = false;
};

// Splits what a plugin posts into the header block it put in front (lines
// "Name: value" up to an empty line, given back without that empty line) and
// the body. Data that does not start with such a block is all body.
void SplitPostData(const std::string& data, std::string* headers,
                   std::string* body);

// Whether |url| is an http URL on 127.0.0.1, [::1] or localhost, and its
// port and path ("/" when none).
bool ParseLoopbackUrl(const std::string& url, std::string* host, int* port,
                      std::string* path);

// Blocking: connects, sends the request with |headers| and a Content-Length
// for |body|, reads until the server closes. Time-outs of |timeout_ms| on
// every step.
LoopbackPostResult PerformLoopbackPost(const std::string& url,
                                       const std::string& headers,
                                       const std::string& body,
                                       int timeout_ms);

}  // namespace platform

#endif  // HOSTS_BROWSERHOST_LOOPBACKPOST_H_
