/*
 * Drives the client through fake page connections: Send puts a request on a page's socket, a page
 * delivers answers as JSON text, and a recorder hooked to a request's two signals collects what
 * came of it. The fixture makes a fresh listener and client for each test, so ids start at 1 and
 * several tests write them into answers as literals. Requests belong to the client, so a test that
 * needs an id reads it before delivering the answer that ends the request.
 */
#include "vesk/vernostin/ostinhttpclient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/jsontext_testutil.h"
#include "vesk/vernostin/ostinhttprequest.h"

namespace ostin {
namespace {

using testing_util::J;

// Records what the requests it follows report.
struct Outcomes : public sig::has_slots<> {
  void Follow(OstinHttpRequest* request) {
    request->SignalDone.connect(this, &Outcomes::OnDone);
    request->SignalFailed.connect(this, &Outcomes::OnFailed);
  }
  void OnDone(const std::string& headers, const std::string& body) {
    done.push_back(headers + "|" + body);
  }
  void OnFailed(int error) { failed.push_back(error); }
  std::vector<std::string> done;
  std::vector<int> failed;
};

class OstinHttpClientTest : public ::testing::Test {
 protected:
  OstinHttpClientTest() {
    client_.Register(&listener_);
    page_ = listener_.AddPage();
    other_ = listener_.AddPage();
    page_->Authorize();
    other_->Authorize();
  }
  // The body runs before the members are destroyed, so messages still queued find the listener and
  // the client alive.
  ~OstinHttpClientTest() override { RunPendingMessages(); }

  // The returned pointer is good only while the request is pending: an answer or a closed
  // connection ends it. The outcomes are connected before Send, so nothing reported from then on
  // is missed.
  OstinHttpRequest* SentRequest(FakePageSocket* page) {
    OstinHttpRequest* request = client_.CreateRequest(listener_.NameOf(page));
    outcomes_.Follow(request);
    EXPECT_TRUE(client_.Send(request));
    return request;
  }

  // Declared before the client, which is registered with it: members are destroyed in reverse
  // order, so the client goes first.
  FakeBrowserListener listener_;
  OstinHttpClient client_;
  FakePageSocket* page_;
  FakePageSocket* other_;
  Outcomes outcomes_;
};

TEST_F(OstinHttpClientTest, SendsTheRequestToItsConnection) {
  OstinHttpRequest* first = client_.CreateRequest(listener_.NameOf(page_));
  OstinHttpRequest* second = client_.CreateRequest(listener_.NameOf(other_));
  EXPECT_EQ(1u, first->id());
  EXPECT_EQ(2u, second->id());
  // No header at all: the headers text is the blank line alone.
  EXPECT_EQ("\r\n", first->HeadersText());

  second->SetAddress(vesk_base::SocketAddress("relay.test", 80));
  EXPECT_EQ("Host: relay.test\r\n\r\n", second->HeadersText());
  // The second address replaces the first Host header instead of adding one, and since 443 is not
  // 80 the port is written out, whatever the scheme: "relay.test:443".
  second->SetAddress(vesk_base::SocketAddress("relay.test", 443));
  second->set_verb("POST");
  second->set_proto("https");
  second->set_body("b");
  second->request().path = "/p";
  second->request().changeHeader("X-a", "1", vesk_base::COMBINE_AUTO);
  ASSERT_TRUE(client_.Send(second));
  ASSERT_EQ(1u, other_->sent.size());
  EXPECT_TRUE(page_->sent.empty());
  EXPECT_EQ(J(R"(["httprequest", 2, {"verb": "POST", "proto": "https",
                  "host": "relay.test", "port": 443, "path": "/p"},
                  "Host: relay.test:443\r\nX-a: 1\r\n\r\n", "b"])"),
            other_->SentJson()[0]);
  EXPECT_EQ(2u, client_.pending_count());  // both wait for their answers
}

TEST_F(OstinHttpClientTest, FailedSendsDeleteTheRequest) {
  OstinHttpClient unregistered;
  LogCapture log;
  // This request stays pending, so the count of 1 below shows that the failed Send deletes just
  // the request it was given.
  unregistered.CreateRequest(listener_.NameOf(page_));
  EXPECT_FALSE(unregistered.Send(unregistered.CreateRequest("x")));
  EXPECT_TRUE(log.Has("Trying to send HTTP request before initialized"));
  EXPECT_EQ(1u, unregistered.pending_count());

  EXPECT_FALSE(client_.Send(client_.CreateRequest("no-such-connection")));
  EXPECT_EQ(0u, client_.pending_count());
  EXPECT_TRUE(page_->sent.empty());
}

TEST_F(OstinHttpClientTest, AnswersReachTheirRequestOnce) {
  struct Case {
    const char* response;  // "ID" stands for the request's id
    const char* outcome;   // done "headers|body", or failed "!code"
  } cases[] = {
      {R"(["httpresponse", ID, {"error": 0, "url": "x"}, "HTTP/1.1 200 OK\r\n", "b=1"])",
       "HTTP/1.1 200 OK\r\n|b=1"},
      {R"(["httpresponse", ID])", "|"},  // no element 2: success
      {R"(["httpresponse", "ID", {}, "", 7])", "|"},
      {R"(["httpresponse", ID, {"error": 3}, "", ""])", "!3"},
      {R"(["httpresponse", ID, {"error": "x"}, "", ""])", "!-2"},
  };
  for (const Case& c : cases) {
    // The client lives through the whole loop, so the ids run 1, 2, 3 and so on. In the third case
    // the id goes out as the string "3" and is still matched, while the numeric body 7 comes out
    // as an empty body.
    OstinHttpRequest* request = SentRequest(page_);
    std::string text = c.response;
    text.replace(text.find("ID"), 2, std::to_string(request->id()));
    outcomes_.done.clear();
    outcomes_.failed.clear();
    page_->Deliver(text);
    page_->Deliver(text);  // a second answer changes nothing
    // Both lists are joined before the comparison, so a case that reported twice, or both done and
    // failed, would give two entries and not match.
    std::vector<std::string> got = outcomes_.done;
    for (int e : outcomes_.failed) got.push_back("!" + std::to_string(e));
    EXPECT_EQ(std::vector<std::string>{c.outcome}, got) << text;
    EXPECT_EQ(0u, client_.pending_count()) << text;
  }
}

TEST_F(OstinHttpClientTest, AnswersFromElsewhereOrForUnknownIdsAreDropped) {
  OstinHttpRequest* request = SentRequest(page_);
  const std::string answer =
      R"(["httpresponse", 1, {"error": 0}, "HTTP/1.1 200 OK\r\n", "x"])";
  LogCapture log(vesk_base::LS_WARNING);
  // The id is right but the connection is not, so the request must stay pending; otherwise one
  // page could settle another page's request.
  other_->Deliver(answer);
  EXPECT_TRUE(log.Has("Dropping httpresponse for request id 1 from "
                      "connection " + listener_.NameOf(other_)));
  page_->Deliver(R"(["httpresponse", 9, {"error": 0}, "", ""])");
  EXPECT_TRUE(log.Has("Dropping httpresponse for unknown request id 9"));
  page_->Deliver(R"(["httpresponse", "one"])");
  // Ids are unsigned, so -1 is no more a valid id than a word is.
  page_->Deliver(R"(["httpresponse", -1])");
  EXPECT_TRUE(log.Has("Dropping httpresponse without a valid request id"));
  EXPECT_TRUE(outcomes_.done.empty());
  EXPECT_TRUE(outcomes_.failed.empty());
  ASSERT_EQ(1u, client_.pending_count());
  EXPECT_EQ(1u, request->id());
  // Its own connection still gets through.
  page_->Deliver(answer);
  EXPECT_EQ(std::vector<std::string>{"HTTP/1.1 200 OK\r\n|x"}, outcomes_.done);
}

// Answers of any size the connection carries reach the request whole.
TEST_F(OstinHttpClientTest, LargeAnswersArriveWhole) {
  SentRequest(page_);
  const std::string big(256 * 1024, 'a');
  Json::Value answer = J(R"(["httpresponse", 1, {}])");
  answer.append(big);
  // 262145 characters against 262144 for the headers, so swapped or cut texts would not compare
  // equal.
  answer.append(big + "b");
  page_->Deliver(vesk_base::JsonValueToString(answer));
  EXPECT_TRUE(outcomes_.failed.empty());
  EXPECT_EQ(std::vector<std::string>{big + "|" + big + "b"}, outcomes_.done);
}

TEST_F(OstinHttpClientTest, AClosedConnectionFailsItsPendingRequests) {
  // Ids 1 and 3 go to the closing page and 2 to the other, so the client has to pick out entries
  // on both sides of one that must survive.
  SentRequest(page_);
  OstinHttpRequest* kept = SentRequest(other_);
  SentRequest(page_);
  LogCapture log(vesk_base::LS_WARNING);
  page_->PeerCloses();
  EXPECT_EQ((std::vector<int>{OstinHttpClient::kErrorConnectionClosed,
                              OstinHttpClient::kErrorConnectionClosed}),
            outcomes_.failed);
  EXPECT_TRUE(log.Has("Http request failed: "));
  ASSERT_EQ(1u, client_.pending_count());
  other_->Deliver("[\"httpresponse\", " + std::to_string(kept->id()) + "]");
  EXPECT_EQ(1u, outcomes_.done.size());
}

TEST_F(OstinHttpClientTest, FailureLinesLeaveTheQueryOut) {
  OstinHttpRequest* request = client_.CreateRequest(listener_.NameOf(page_));
  request->request().path = "/create_session?username=u&password=secret";
  ASSERT_TRUE(client_.Send(request));
  LogCapture log(vesk_base::LS_WARNING);
  page_->Deliver(R"(["httpresponse", 1, {"error": 2}])");
  // The path is logged up to its "?", so the query with the password stays out of the log.
  EXPECT_TRUE(log.Has("Http request failed: /create_session"));
  EXPECT_FALSE(log.Has("secret"));
}

}  // namespace
}  // namespace ostin
