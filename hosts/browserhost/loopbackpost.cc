/*
 * Sends a plugin's POST over a plain socket, and only to the local machine. SplitPostData
 * separates header lines at the front of the posted data from the body; PerformLoopbackPost checks
 * the URL with ParseLoopbackUrl, sends an HTTP/1.0 request and reads until the server closes. The
 * outcome comes back in one result struct, with a text in |error| when a step failed.
 */
#include "hosts/browserhost/loopbackpost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace platform {

namespace {

// Whether |line| looks like "Name: value".
bool IsHeaderLine(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0)
    return false;
  // A header name is an HTTP token.
  static const char kTokenMarks[] = "!#$%&'*+-.^_`|~";
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    // strchr also finds the terminating zero of kTokenMarks, so a zero byte has to be refused
    // separately.
    if (c == 0 || (!std::isalnum(c) && !std::strchr(kTokenMarks, c)))
      return false;
  }
  return true;
}

// send may take only part of the data, so it is repeated from where it stopped. MSG_NOSIGNAL turns
// a closed connection into an error return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent,
                       MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Headers count only if every line up to an empty line looks like one; otherwise the whole data is
// the body and |*headers| is empty. "A: 1\n\nxyz" gives the header "A: 1\r\n" and the body "xyz",
// while "hello\n\nxyz" stays whole.
void SplitPostData(const std::string& data, std::string* headers,
                   std::string* body) {
  headers->clear();
  size_t pos = 0;
  std::string block;
  while (pos < data.size()) {
    size_t eol = data.find('\n', pos);
    if (eol == std::string::npos)
      break;
    std::string line = data.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty()) {
      if (block.empty())
        break;  // a leading empty line is body
      *headers = block;
      *body = data.substr(eol + 1);
      return;
    }
    if (!IsHeaderLine(line))
      break;
    // Each kept line gets CR LF whatever ending it had, so the block can go straight into a
    // request.
    block += line + "\r\n";
    pos = eol + 1;
  }
  *body = data;
}

bool ParseLoopbackUrl(const std::string& url, std::string* host, int* port,
                      std::string* path) {
  static const char kScheme[] = "http://";
  if (url.compare(0, sizeof(kScheme) - 1, kScheme) != 0)
    return false;
  size_t start = sizeof(kScheme) - 1;
  size_t end = url.find_first_of("/?#", start);
  std::string authority =
      url.substr(start, end == std::string::npos ? std::string::npos
                                                 : end - start);
  // Text before an "@" is user information and the real host follows it, so such an authority is
  // refused rather than split at its first colon.
  if (authority.find('@') != std::string::npos)
    return false;
  std::string name;
  std::string port_text;
  // An IPv6 address contains colons, so it stands in brackets and the port is looked for after
  // them. "[::1]:81" gives the name "::1" and the port text "81".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos)
      return false;
    name = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':')
        return false;
      port_text = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.find(':');
    name = authority.substr(0, colon);
    if (colon != std::string::npos)
      port_text = authority.substr(colon + 1);
  }
  if (name != "127.0.0.1" && name != "::1" &&
      strcasecmp(name.c_str(), "localhost") != 0)
    return false;
  // Also used when the colon is there but no digits follow it.
  int p = 80;
  if (!port_text.empty()) {
    char* stop = nullptr;
    long v = std::strtol(port_text.c_str(), &stop, 10);
    if (*stop != '\0' || v <= 0 || v > 65535)
      return false;
    p = static_cast<int>(v);
  }
  *host = name;
  *port = p;
  *path = end == std::string::npos ? "/" : url.substr(end);
  if ((*path)[0] != '/')
    *path = "/" + *path;
  return true;
}

LoopbackPostResult PerformLoopbackPost(const std::string& url,
                                       const std::string& headers,
                                       const std::string& body,
                                       int timeout_ms) {
  LoopbackPostResult result;
  std::string host;
  std::string path;
  int port = 0;
  if (!ParseLoopbackUrl(url, &host, &port, &path)) {
    result.error = "not a loopback http URL";
    return result;
  }
  bool v6 = host == "::1";
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  timeval tv;
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The limit
  // applies to each socket call, so a slow answer in many pieces can take longer in total.
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  int rc;
  if (v6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    addr.sin6_addr = in6addr_loopback;
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The address is the loopback constant for "localhost" as well; no name lookup takes place.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  if (rc != 0) {
    result.error = std::string("connect: ") + std::strerror(errno);
    ::close(fd);
    return result;
  }
  // |headers| must be empty or end in CR LF, as SplitPostData leaves it, or its last line would
  // run into Content-Length. The IPv6 host gets back the brackets that parsing removed.
  std::string request = "POST " + path + " HTTP/1.0\r\nHost: " +
                        (v6 ? "[::1]" : host) + ":" + std::to_string(port) +
                        "\r\n" + headers + "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  if (!SendAll(fd, request)) {
    result.error = "send failed";
    ::close(fd);
    return result;
  }
  std::string response;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // Bytes that came before the error are still parsed below, so a result can have both
      // |performed| and |error| set.
      result.error = std::string("recv: ") + std::strerror(errno);
      break;
    }
    if (n == 0)
      break;
    response.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);

  size_t head_end = response.find("\r\n\r\n");
  size_t skip = 4;
  if (head_end == std::string::npos) {
    // Accepts a head whose lines end in bare line feeds; the separator is then two bytes long
    // instead of four.
    head_end = response.find("\n\n");
    skip = 2;
  }
  if (head_end == std::string::npos ||
      response.compare(0, 5, "HTTP/") != 0) {
    // An earlier receive error says more than the missing head, so it is kept.
    if (result.error.empty())
      result.error = "no response head";
    return result;
  }
  // The head with every line ending in a line feed.
  std::string head = response.substr(0, head_end);
  size_t pos = 0;
  long content_length = -1;
  while (pos <= head.size()) {
    size_t eol = head.find('\n', pos);
    std::string line = head.substr(pos, eol == std::string::npos
                                            ? std::string::npos
                                            : eol - pos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Only the first line starts at 0. In "HTTP/1.0 200 OK" the blank is at 8, so the number is
    // read from 9 and gives 200; without a blank the status is 0.
    if (pos == 0) {
      size_t blank = line.find(' ');
      result.status =
          blank == std::string::npos ? 0 : std::atoi(line.c_str() + blank + 1);
    } else if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
      content_length = std::strtol(line.c_str() + 15, nullptr, 10);
    }
    result.headers += line + "\n";
    if (eol == std::string::npos)
      break;
    pos = eol + 1;
  }
  result.body = response.substr(head_end + skip);
  result.performed = true;
  // With a Content-Length of 5, a body of 3 bytes is kept and marked truncated, and one of 8 bytes
  // is cut to 5. Without the header, -1 skips both branches and the body is whatever came before
  // the close.
  if (content_length >= 0 &&
      result.body.size() < static_cast<size_t>(content_length)) {
    result.truncated = true;
  } else if (content_length >= 0) {
    result.body.resize(static_cast<size_t>(content_length));
  }
  return result;
}

}  // namespace platform
