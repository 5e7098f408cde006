// The HTTP request of one log upload: remembers the caller's value and keeps
// the server's answer as text.

#ifndef VESK_VERNOSTIN_LOGUPLOADREQUEST_H_
#define VESK_VERNOSTIN_LOGUPLOADREQUEST_H_

#include <string>

#include "vesk/base/asynchttprequest.h"

namespace ostin {

class LogUploadRequest : public vesk_base::AsyncHttpRequest {
 public:
  // Made like every SignalThread: with new, ended by Destroy or Release.
  LogUploadRequest(const std::string& user_agent, int user_value);

  int user_value() const { return user_value_; }
  // The response body received so far.
  const std::string& response_body() const { return response_body_; }

 protected:
  ~LogUploadRequest() override;

 private:
  int user_value_;
  std::string response_body_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_LOGUPLOADREQUEST_H_
