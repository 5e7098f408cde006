/*
 * Exercises the loopback POST client, first its data splitter and URL filter as plain functions,
 * then a whole exchange against a LoopbackHttpServer that the test starts itself.
 */
#include "hosts/browserhost/loopbackpost.h"

#include <gtest/gtest.h>

#include "hosts/browserhost/loopbackhttpserver.h"

namespace platform {
namespace {

TEST(LoopbackPostTest, SplitsAHeaderBlockFromTheBody) {
  // A block with bare LF line ends comes back with CRLF. JSON has a colon but is no header line,
  // so all of it stays body, its empty line included; so does data that opens with an empty line.
  struct Case {
    const char* data;
    const char* headers;
    const char* body;
  } cases[] = {
      {"Content-Type: a/b\r\nX-A: 1\r\n\r\nbody", "Content-Type: a/b\r\nX-A: 1\r\n",
       "body"},
      {"X-A: 1\n\nbody", "X-A: 1\r\n", "body"},
      {"just a body", "", "just a body"},
      {"{\"a\": 1}\r\n\r\nrest", "", "{\"a\": 1}\r\n\r\nrest"},
      {"\r\nbody", "", "\r\nbody"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string headers;
    std::string body;
    SplitPostData(c.data, &headers, &body);
    EXPECT_EQ(c.headers, headers) << c.data;
    EXPECT_EQ(c.body, body) << c.data;
  }
}

TEST(LoopbackPostTest, AcceptsOnlyLoopbackHttpUrls) {
  std::string host;
  std::string path;
  int port = 0;
  ASSERT_TRUE(ParseLoopbackUrl("http://127.0.0.1:8080/a?b", &host, &port, &path));
  EXPECT_EQ("127.0.0.1", host);
  EXPECT_EQ(8080, port);
  EXPECT_EQ("/a?b", path);
  ASSERT_TRUE(ParseLoopbackUrl("http://localhost", &host, &port, &path));
  EXPECT_EQ(80, port);
  EXPECT_EQ("/", path);
  ASSERT_TRUE(ParseLoopbackUrl("http://[::1]:9/x", &host, &port, &path));
  EXPECT_EQ("::1", host);
  for (const char* url :
       {"https://127.0.0.1/", "http://example.test/", "http://127.0.0.1@evil/",
        "http://localhost:0/", "http://localhost:99999/",
        "http://127.0.0.1.evil/"}) {
    EXPECT_FALSE(ParseLoopbackUrl(url, &host, &port, &path)) << url;
  }
}

TEST(LoopbackPostTest, PostsAndReadsTheResponse) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  server.set_response(
      "HTTP/1.0 201 Created\r\nContent-Type: text/plain\r\n"
      "Content-Length: 5\r\n\r\nhello");
  LoopbackPostResult result =
      PerformLoopbackPost(base + "/p?q", "X-A: 1\r\n", "body!", 10000);
  ASSERT_TRUE(result.performed) << result.error;
  EXPECT_EQ(201, result.status);
  EXPECT_EQ("HTTP/1.0 201 Created\nContent-Type: text/plain\n"
            "Content-Length: 5\n",
            result.headers);
  EXPECT_EQ("hello", result.body);
  EXPECT_FALSE(result.truncated);
  auto requests = server.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(0u, requests[0].head.find("POST /p?q HTTP/1.0\r\n"));
  EXPECT_NE(std::string::npos, requests[0].head.find("X-A: 1\r\n"));
  EXPECT_EQ("body!", requests[0].body);

  // A server that closes before the announced body is complete.
  server.set_response("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  // 100 bytes are announced and 5 arrive: the exchange still counts as performed, and only
  // truncated tells the two apart.
  result = PerformLoopbackPost(base + "/", "", "", 10000);
  ASSERT_TRUE(result.performed);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ("short", result.body);

  server.Stop();
  // The URL still names the port the stopped server had, so there is nobody to connect to.
  result = PerformLoopbackPost(base + "/", "", "", 10000);
  EXPECT_FALSE(result.performed);
}

}  // namespace
}  // namespace platform
