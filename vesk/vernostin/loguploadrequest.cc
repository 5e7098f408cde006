#include "vesk/vernostin/loguploadrequest.h"

#include "vesk/base/stringstream.h"

namespace ostin {

LogUploadRequest::LogUploadRequest(const std::string& user_agent,
                                   int user_value)
    : vesk_base::AsyncHttpRequest(user_agent), user_value_(user_value) {
  response().document.reset(new vesk_base::StringStream(response_body_));
}

// The document refers to response_body_, which goes before the base.
LogUploadRequest::~LogUploadRequest() { response().document.reset(); }

}  // namespace ostin
