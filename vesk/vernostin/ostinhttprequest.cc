/*
 * Fills in the address of a request that the browser carries out and turns its headers into the
 * text the client sends.
 */
#include "vesk/vernostin/ostinhttprequest.h"

namespace ostin {

OstinHttpRequest::OstinHttpRequest(uint32_t id,
                                   const std::string& connection_name)
    : id_(id), connection_name_(connection_name) {}

OstinHttpRequest::~OstinHttpRequest() = default;

void OstinHttpRequest::SetAddress(const vesk_base::SocketAddress& address) {
  // With no host name the numeric address is used in its text form, so the host is filled in
  // either way.
  host_ = address.hostname().empty() ? address.ipaddr().ToString()
                                      : address.hostname();
  port_ = address.port();
  request_.setHeader(vesk_base::HH_HOST,
                     vesk_base::HttpAddress(address, false));
}

std::string OstinHttpRequest::HeadersText() const {
  std::string text;
  for (const auto& header : request_.headers())
    text += header.first + ": " + header.second + "\r\n";
  text += "\r\n";
  return text;
}

}  // namespace ostin
