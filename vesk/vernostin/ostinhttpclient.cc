#include "vesk/vernostin/ostinhttpclient.h"

#include <utility>
#include <vector>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/ostinhttprequest.h"
#include "vesk/vernostin/pagemessage.h"

namespace ostin {

namespace {

// The path without its query, which may carry credentials.
std::string LoggablePath(const OstinHttpRequest& request) {
  const std::string& path = request.request().path;
  return path.substr(0, path.find('?'));
}

// Element |n| as a string; empty when missing or not a string.
std::string StringElement(const Json::Value& message, size_t n) {
  std::string text;
  Json::Value element;
  if (vesk_base::GetValueFromJsonArray(message, n, &element) &&
      element.isString()) {
    text = element.asString();
  }
  return text;
}

}  // namespace

OstinHttpClient::OstinHttpClient() = default;

OstinHttpClient::~OstinHttpClient() = default;

void OstinHttpClient::Register(BrowserListener* listener) {
  if (!listener) return;
  listener_ = listener;
  listener->RegisterHandler("httpresponse", this,
                            &OstinHttpClient::OnHttpResponse);
  listener->SignalConnectionClosed.connect(
      this, &OstinHttpClient::OnConnectionClosed);
}

OstinHttpRequest* OstinHttpClient::CreateRequest(
    const std::string& connection_name) {
  // Ids start at 1; after a wrap, 0 and ids still pending are skipped.
  do {
    ++last_id_;
  } while (last_id_ == 0 || pending_.count(last_id_));
  auto request = std::make_unique<OstinHttpRequest>(last_id_, connection_name);
  OstinHttpRequest* raw = request.get();
  pending_[last_id_] = std::move(request);
  return raw;
}

bool OstinHttpClient::Send(OstinHttpRequest* request) {
  if (!request) return false;
  auto it = pending_.find(request->id());
  if (it == pending_.end() || it->second.get() != request) {
    LOG(LS_ERROR) << "Trying to send an HTTP request that is not pending";
    return false;
  }
  if (!listener_) {
    LOG(LS_ERROR) << "Trying to send HTTP request before initialized";
    pending_.erase(it);
    return false;
  }
  if (!listener_->FindConnection(request->connection_name())) {
    LOG(LS_ERROR) << "Trying to send HTTP request on unknown connection: "
                  << request->connection_name();
    pending_.erase(it);
    return false;
  }
  Json::Value details(Json::objectValue);
  details["verb"] = request->verb();
  details["proto"] = request->proto();
  details["host"] = request->host();
  details["port"] = request->port();
  details["path"] = request->request().path;
  Json::Value message = PageMessage("httprequest");
  message.append(request->id());
  message.append(details);
  message.append(request->HeadersText());
  message.append(request->body());
  listener_->SendToConnection(request->connection_name(), message,
                              vesk_base::LS_INFO);
  return true;
}

void OstinHttpClient::OnHttpResponse(const std::string& connection,
                                     const Json::Value& message) {
  unsigned int id = 0;
  Json::Value element;
  if (!vesk_base::GetValueFromJsonArray(message, 1, &element) ||
      !vesk_base::GetUIntFromJson(element, &id)) {
    LOG(LS_WARNING) << "Dropping httpresponse without a valid request id "
                    << "from connection " << connection;
    return;
  }
  auto it = pending_.find(id);
  if (it == pending_.end()) {
    LOG(LS_WARNING) << "Dropping httpresponse for unknown request id " << id
                    << " from connection " << connection;
    return;
  }
  // Only the connection the request went to may answer it: ids are small
  // counters, and another page could otherwise answer (or fail) a request
  // it never saw, handing the relay session an answer of its own making.
  if (it->second->connection_name() != connection) {
    LOG(LS_WARNING) << "Dropping httpresponse for request id " << id
                    << " from connection " << connection
                    << ", which did not carry it";
    return;
  }

  int error = 0;
  Json::Value details;
  if (vesk_base::GetValueFromJsonArray(message, 2, &details) &&
      details.isObject() && details.isMember("error") &&
      !vesk_base::GetIntFromJsonObject(details, "error", &error)) {
    // An "error" that is no integer would read as 0 and report a failed
    // request as answered.
    LOG(LS_WARNING) << "httpresponse for request id " << id
                    << " has an error code that is not an integer";
    error = kErrorBadResponse;
  }
  if (error != 0) {
    Fail(id, error);
    return;
  }
  const std::string headers = StringElement(message, 3);
  const std::string body = StringElement(message, 4);
  // Out of the map first: a slot may create or answer other requests.
  std::unique_ptr<OstinHttpRequest> request = std::move(it->second);
  pending_.erase(it);
  request->SignalDone(headers, body);
}

// The requests a closed connection carried fail: no answer can come any
// more, and left pending for ever they would hold their relay sessions
// waiting, with no time-out to end them.
void OstinHttpClient::OnConnectionClosed(const std::string& connection) {
  std::vector<uint32_t> ids;
  for (const auto& entry : pending_) {
    if (entry.second->connection_name() == connection)
      ids.push_back(entry.first);
  }
  for (uint32_t id : ids) {
    LOG(LS_WARNING) << "Connection " << connection
                    << " closed with HTTP request id " << id << " pending";
    Fail(id, kErrorConnectionClosed);
  }
}

void OstinHttpClient::Fail(uint32_t id, int code) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  std::unique_ptr<OstinHttpRequest> request = std::move(it->second);
  pending_.erase(it);
  LOG(LS_WARNING) << "Http request failed: " << LoggablePath(*request);
  request->SignalFailed(code);
}

}  // namespace ostin
