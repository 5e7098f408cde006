// The blocking upload of a crash report: one HTTP/1.0 POST over a plain TCP
// socket, or over TLS (platform/tls.h) when the target is secure, with the
// body streamed from an open file. Meant for a process that has crashed, so
// it keeps to a few system calls and small buffers, and every wait is bounded
// by the time-out.
#ifndef PLATFORM_CRASHUPLOAD_H_
#define PLATFORM_CRASHUPLOAD_H_

#include <cstddef>
#include <string>

namespace platform {

struct CrashUploadTarget {
  std::string host;
  int port = 443;
  bool secure = true;
  // Per connect, send and receive step.
  int timeout_ms = 30000;
};

struct CrashUploadRequest {
  std::string path;          // request target, already percent-encoded
  std::string user_agent;
  std::string extra_headers; // each line ending in "\r\n"
  int body_fd = -1;          // read from its current offset
  size_t body_size = 0;
};

struct CrashUploadResponse {
  bool sent = false;         // the whole request went out
  int status = 0;            // HTTP status, 0 when none could be parsed
  bool read_failed = false;  // nothing at all could be read back
  std::string body;          // at most |body_cap| bytes
  bool body_truncated = false;  // the body did not fit |body_cap|
  std::string error;         // what failed, for log lines
};

// Sends the request; the answer's body is kept up to |body_cap| bytes. The
// result says how far it got (a failure to connect or to send leaves |sent|
// false).
CrashUploadResponse PostCrashReport(const CrashUploadTarget& target,
                                    const CrashUploadRequest& request,
                                    size_t body_cap);

}  // namespace platform

#endif  // PLATFORM_CRASHUPLOAD_H_
