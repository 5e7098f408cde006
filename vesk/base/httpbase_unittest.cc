/*
 * Checks the HTTP message parser alone and then HttpBase, which drives such a parser over a
 * connection. The parser tests feed the same text whole and in pieces and compare what comes out.
 * The connection tests attach an HttpBase to a scripted stream, start recv or send, fire stream or
 * document events by hand, and then look at what the notifier, the document and the stream
 * recorded. A transfer may finish inside recv or send itself, so the events matter only while
 * mode() still shows one in progress. Documents are handed to the request or response record, and
 * the tests keep a raw pointer that is good only as long as that record.
 */
#include "vesk/base/httpbase.h"

#include <deque>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "platform/tls.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

// Records what the parser hands out; accepts every start line.
class RecordingParser : public HttpParser {
 public:
  ProcessResult ProcessLeader(const char* line, size_t len,
                              HttpError*) override {
    leader.assign(line, len);
    return PR_CONTINUE;
  }
  ProcessResult ProcessHeader(const char* name, size_t nlen,
                              const char* value, size_t vlen,
                              HttpError*) override {
    // Joined as "name=value" so that a whole header list can be compared in one step, order and
    // duplicates included.
    headers.push_back(std::string(name, nlen) + "=" + std::string(value, vlen));
    return PR_CONTINUE;
  }
  // |size| is a reference that an implementation may change. This one only copies it, so the
  // parser carries on with the length it announced.
  ProcessResult ProcessHeaderComplete(bool is_chunked, uint32_t& size,
                                      HttpError*) override {
    ++header_completes;
    header_chunked = is_chunked;
    header_size = size;
    return PR_CONTINUE;
  }
  ProcessResult ProcessData(const char* data, size_t len, size_t& read,
                            HttpError*) override {
    body.append(data, len);
    // Reports the whole block as taken. A smaller count would leave bytes with the caller, to be
    // offered again with the next piece.
    read = len;
    return PR_CONTINUE;
  }
  // Nothing is recorded here because the parser tests read the outcome from Process() itself,
  // through its result and its error argument.
  void OnComplete(HttpError) override {}

  std::string leader;
  std::vector<std::string> headers;
  int header_completes = 0;
  bool header_chunked = false;
  uint32_t header_size = 0;
  std::string body;
};

// What one run of Parse() produced, copied out of the parser so that runs with different cuts can
// be compared field by field.
struct ParseOutcome {
  HttpParser::ProcessResult result = HttpParser::PR_CONTINUE;
  HttpError error = HE_NONE;
  std::string leader;
  std::vector<std::string> headers;
  std::string body;
  bool valid_end = false;
};

// Feeds |input| in pieces that end at |cuts| (ascending), keeping what the
// parser leaves unconsumed in front of the next piece, as HttpBase does.
ParseOutcome Parse(const std::string& input, const std::vector<size_t>& cuts) {
  RecordingParser parser;
  ParseOutcome out;
  std::string pending;
  size_t from = 0;
  // The end of the input is always added as the last cut, so an empty |cuts| means one single
  // piece. With 10 bytes and cuts {4} the pieces are bytes 0 to 3 and 4 to 9.
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (size_t end : ends) {
    // Relies on |cuts| being ascending and within the input: |end - from| is unsigned and would
    // wrap for a cut that goes backwards. A cut equal to |from| adds nothing, and Process() then
    // runs on just the leftover bytes, possibly none.
    pending.append(input, from, end - from);
    from = end;
    size_t processed = 0;
    out.result = parser.Process(pending.data(), pending.size(), &processed,
                                &out.error);
    // Checked before the erase, which would quietly clamp a count larger than the buffer and hide
    // the error.
    EXPECT_LE(processed, pending.size());
    pending.erase(0, processed);
    // Anything other than PR_CONTINUE ends the message, so later pieces are never fed. This holds
    // for rejected input as well as for finished messages.
    if (out.result != HttpParser::PR_CONTINUE) break;
  }
  out.leader = parser.leader;
  out.headers = parser.headers;
  out.body = parser.body;
  // Asked after the last piece, this tells whether the connection could close at this point and
  // still leave a whole message.
  out.valid_end = parser.is_valid_end_of_input();
  return out;
}

// 26 letters, so as a chunk its size line reads 1A in hex. The cases below use that to cover a
// size with two digits and a letter.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";

// One input with the outcome expected however it is cut up. |body| holds what was handed out
// before the end, which for a rejected message can be more than nothing.
struct ParserCase {
  const char* name;
  std::string input;
  HttpParser::ProcessResult result;
  HttpError error;
  std::string body;
  bool valid_end;  // a body that ends with the connection
};

std::vector<ParserCase> ParserCases() {
  // A rejected message also ends with PR_COMPLETE, so |error| is what separates it from a finished
  // one. PR_CONTINUE is expected only where more body may still follow: no length was given, or
  // fewer bytes came than announced.
  const auto C = HttpParser::PR_COMPLETE;
  const auto P = HttpParser::PR_CONTINUE;
  const std::string head = "HTTP/1.1 200 OK\r\n";
  // Lengths are tested on both sides of the limit: 4294967294 is accepted and waits for more data,
  // while 4294967295, the largest uint32_t, is refused, as is the same value written as chunk size
  // ffffffff. 100000000 in hex is 2^32 and no longer fits. In chunk_data_too_long the size is 1,
  // so "a" has already been handed out when "b" turns up where the line end belongs; hence the
  // body "a" next to HE_PROTOCOL.
  return {
      {"sized", head + "Content-Length: 5\r\n\r\nhello", C, HE_NONE, "hello",
       false},
      {"sized_bare_lf", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", C,
       HE_NONE, "abc", false},
      {"sized_zero", head + "content-length: 0\r\n\r\n", C, HE_NONE, "", false},
      {"sized_trailing_blank", head + "Content-Length: 2 \t\r\n\r\nok", C,
       HE_NONE, "ok", false},
      {"sized_leading_zeros", head + "Content-Length: 002\r\n\r\nok", C,
       HE_NONE, "ok", false},
      {"until_close", head + "Server: x\r\n\r\nsome body", P, HE_NONE,
       "some body", true},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n1A\r\n" +
                      kAlphabet + "\r\n5\r\nhello\r\n0\r\n\r\n",
       C, HE_NONE, kAlphabet + "hello", false},
      {"chunked_upper_case", head + "Transfer-Encoding: CHUNKED\r\n\r\n"
                                    "3\r\nabc\r\n0\r\n\r\n",
       C, HE_NONE, "abc", false},
      {"chunked_trailers", head + "Transfer-Encoding: chunked\r\n\r\n"
                                  "2\r\nab\r\n0\r\nX-Sum: 1\r\nX-Other: 2\r\n\r\n",
       C, HE_NONE, "ab", false},
      {"chunked_wins_over_length",
       head + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
              "2\r\nab\r\n0\r\n\r\n",
       C, HE_NONE, "ab", false},
      {"identity", head + "Transfer-Encoding: identity\r\n"
                          "Content-Length: 1\r\n\r\nz",
       C, HE_NONE, "z", false},
      {"largest_length_pending",
       head + "Content-Length: 4294967294\r\n\r\nab", P, HE_NONE, "ab", false},

      {"header_without_colon", head + "Broken header\r\n\r\n", C, HE_PROTOCOL,
       "", false},
      {"length_negative", head + "Content-Length: -1\r\n\r\nabc", C,
       HE_PROTOCOL, "", false},
      {"length_trailing_junk", head + "Content-Length: 12x\r\n\r\nabc", C,
       HE_PROTOCOL, "", false},
      {"length_empty", head + "Content-Length:\r\n\r\n", C, HE_PROTOCOL, "",
       false},
      {"length_plus_sign", head + "Content-Length: +5\r\n\r\nhello", C,
       HE_PROTOCOL, "", false},
      {"length_is_unknown_marker",
       head + "Content-Length: 4294967295\r\n\r\nab", C, HE_PROTOCOL, "",
       false},
      {"length_too_big", head + "Content-Length: 99999999999\r\n\r\nab", C,
       HE_PROTOCOL, "", false},
      {"coding_gzip", head + "Transfer-Encoding: gzip\r\n\r\n", C, HE_PROTOCOL,
       "", false},
      {"coding_list", head + "Transfer-Encoding: gzip, chunked\r\n\r\n", C,
       HE_PROTOCOL, "", false},
      {"chunk_extension", head + "Transfer-Encoding: chunked\r\n\r\n"
                                 "1a;ext=1\r\n" + kAlphabet + "\r\n0\r\n\r\n",
       C, HE_PROTOCOL, "", false},
      {"chunk_size_unknown_marker",
       head + "Transfer-Encoding: chunked\r\n\r\nffffffff\r\nabc", C,
       HE_PROTOCOL, "", false},
      {"chunk_size_too_big",
       head + "Transfer-Encoding: chunked\r\n\r\n100000000\r\nabc", C,
       HE_PROTOCOL, "", false},
      {"chunk_size_empty", head + "Transfer-Encoding: chunked\r\n\r\n\r\n", C,
       HE_PROTOCOL, "", false},
      {"chunk_size_not_hex", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       C, HE_PROTOCOL, "", false},
      {"chunk_data_too_long", head + "Transfer-Encoding: chunked\r\n\r\n"
                                     "1\r\nab\r\n0\r\n\r\n",
       C, HE_PROTOCOL, "a", false},
  };
}

// The uncut run is checked against the table, and every cut run is then checked against the uncut
// one. A difference therefore points at state the parser loses or repeats between two calls, not
// at the case itself.
TEST(HttpParserTest, ParsesAndRejectsAtEverySplit) {
  for (const ParserCase& c : ParserCases()) {
    SCOPED_TRACE(c.name);
    ParseOutcome whole = Parse(c.input, {});
    EXPECT_EQ(c.result, whole.result);
    EXPECT_EQ(c.error, whole.error);
    EXPECT_EQ(c.body, whole.body);
    EXPECT_EQ(c.valid_end, whole.valid_end);
    if (c.error == HE_NONE) {
      EXPECT_EQ("HTTP/1.1 200 OK", whole.leader);
    }

    // Two pieces split at every position.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      // The cuts run from 0 to the full size, so an empty first piece and an empty last piece are
      // covered too. ASSERT stops at the first bad position, which the message names.
      ParseOutcome split = Parse(c.input, {cut});
      ASSERT_EQ(whole.result, split.result) << "cut at " << cut;
      ASSERT_EQ(whole.error, split.error) << "cut at " << cut;
      ASSERT_EQ(whole.body, split.body) << "cut at " << cut;
      ASSERT_EQ(whole.headers, split.headers) << "cut at " << cut;
    }
    // One byte at a time.
    std::vector<size_t> every;
    // Cuts 1 up to size - 1; Parse() adds the final one. For "abc" that gives {1, 2} and then 3,
    // three pieces of one byte.
    for (size_t i = 1; i < c.input.size(); ++i) every.push_back(i);
    ParseOutcome bytes = Parse(c.input, every);
    EXPECT_EQ(whole.result, bytes.result);
    EXPECT_EQ(whole.error, bytes.error);
    EXPECT_EQ(whole.body, bytes.body);
    EXPECT_EQ(whole.headers, bytes.headers);
    EXPECT_EQ(whole.leader, bytes.leader);
  }
}

// Follows one parser through a message, an explicit completion and a reset, which the table cases
// do not reach because each of their runs uses a fresh parser.
TEST(HttpParserTest, HandsHeadersAndSizeToTheConsumer) {
  RecordingParser parser;
  const std::string input =
      "HTTP/1.1 200 OK\r\nX-A:  spaced value \r\nContent-Length: 26\r\n\r\n";
  size_t processed = 0;
  // Starts as an error so that the HE_NONE check below proves Process() wrote to it.
  HttpError error = HE_PROTOCOL;
  // The input ends right after the blank line. All of it is consumed, yet the result is
  // PR_CONTINUE because the 26 announced body bytes are still to come.
  EXPECT_EQ(HttpParser::PR_CONTINUE,
            parser.Process(input.data(), input.size(), &processed, &error));
  EXPECT_EQ(input.size(), processed);
  EXPECT_EQ(HE_NONE, error);
  // The blanks around the value are stripped on both sides while the one inside stays.
  EXPECT_EQ((std::vector<std::string>{"X-A=spaced value",
                                      "Content-Length=26"}),
            parser.headers);
  EXPECT_EQ(1, parser.header_completes);
  EXPECT_FALSE(parser.header_chunked);
  EXPECT_EQ(26u, parser.header_size);
  // 26 bytes are outstanding, so a connection closing here would cut the message short.
  EXPECT_FALSE(parser.is_valid_end_of_input());

  // Once complete, nothing more is taken.
  parser.complete(HE_NONE);
  EXPECT_EQ(HttpParser::PR_COMPLETE,
            parser.Process("abc", 3, &processed, &error));
  EXPECT_EQ(0u, processed);

  // reset() starts a new message.
  parser.reset();
  // |headers| belongs to the recorder, and the parser's reset() is not overridden to empty it.
  parser.headers.clear();
  const std::string next = "HTTP/1.0 204 No\r\n\r\n";
  parser.Process(next.data(), next.size(), &processed, &error);
  EXPECT_EQ("HTTP/1.0 204 No", parser.leader);
  // Without a Content-Length or a chunked coding the consumer sees SIZE_UNKNOWN, and the body then
  // runs until the connection closes, so ending right here is valid.
  EXPECT_EQ(HttpParser::SIZE_UNKNOWN, parser.header_size);
  EXPECT_TRUE(parser.is_valid_end_of_input());
}

//////////////////////////////////////////////////////////////////////////////
// HttpBase over a scripted stream.

// A connection stream driven by the test. Reads follow |script|: bytes (cut
// to the reader's buffer), a block, the end of the stream or an error; an
// empty script blocks. Writes are collected in |written|; |write_limit|
// bytes at most per call, and |write_blocks| makes that many calls block.
class ScriptedStream : public StreamInterface {
 public:
  enum Kind { kData, kBlock, kEos, kError };
  // |bytes| matters only for kData and |error| only for kError.
  struct Step {
    Kind kind;
    std::string bytes;
    int error;
  };

  StreamState GetState() const override { return state; }
  StreamResult Read(void* buffer, size_t len, size_t* read,
                    int* error) override {
    ++reads;
    // Blocking on an empty script lets a test stop supplying data without ending the connection.
    if (script.empty()) return SR_BLOCK;
    Step& step = script.front();
    switch (step.kind) {
      case kData: {
        // At most one step is served per call, even when the reader's buffer has room for more.
        // Tests can thus fix the number of reads by the number of steps.
        size_t n = std::min(len, step.bytes.size());
        memcpy(buffer, step.bytes.data(), n);
        step.bytes.erase(0, n);
        // A partly read step stays in front with its remaining bytes. Popping destroys the object
        // |step| refers to, so nothing may use |step| after this; |n| is a copy. A step added with
        // no bytes gives one successful read of 0 bytes.
        if (step.bytes.empty()) script.pop_front();
        if (read) *read = n;
        return SR_SUCCESS;
      }
      case kBlock:
        script.pop_front();
        return SR_BLOCK;
      case kEos:
        // Neither the end of the stream nor an error is popped, so each later read reports the
        // same thing again.
        return SR_EOS;
      case kError:
        if (error) *error = step.error;
        return SR_ERROR;
    }
    return SR_ERROR;
  }
  StreamResult Write(const void* data, size_t len, size_t* written,
                     int* error) override {
    ++writes;
    // The error is tested ahead of the block counter, so with both set every call fails and the
    // counter stays as it is.
    if (write_error != 0) {
      if (error) *error = write_error;
      return SR_ERROR;
    }
    if (write_blocks > 0) {
      --write_blocks;
      return SR_BLOCK;
    }
    size_t n = std::min(len, write_limit);
    // The parameter |written| hides the member of the same name, hence the explicit this->.
    this->written.append(static_cast<const char*>(data), n);
    if (written) *written = n;
    return SR_SUCCESS;
  }
  void Close() override {
    // Counts the calls and changes the state but sends no event. A test that wants a close event
    // has to fire it through Event().
    ++closes;
    state = SS_CLOSED;
  }

  void AddData(const std::string& bytes) { script.push_back({kData, bytes, 0}); }
  void AddBlock() { script.push_back({kBlock, "", 0}); }
  void AddEos() { script.push_back({kEos, "", 0}); }
  void AddError(int e) { script.push_back({kError, "", e}); }
  // |bytes| in pieces of |piece| with a block after each.
  void AddPieces(const std::string& bytes, size_t piece) {
    // "hello" with a piece of 2 becomes "he", "ll" and "o", each followed by a block, since
    // substr() stops at the end of the string. Because of the blocks a reader gets one piece and
    // then has to wait for another read event.
    for (size_t i = 0; i < bytes.size(); i += piece) {
      AddData(bytes.substr(i, piece));
      AddBlock();
    }
  }
  // Only sends the signal. |state| is left alone, so a test that simulates an opening sets SS_OPEN
  // first.
  void Event(int events, int error = 0) { SignalEvent(this, events, error); }

  StreamState state = SS_OPEN;
  std::deque<Step> script;
  std::string written;
  // The largest size_t, meaning that a write takes everything it is offered until a test lowers
  // the limit.
  size_t write_limit = static_cast<size_t>(-1);
  int write_blocks = 0;
  int write_error = 0;
  int reads = 0;
  int writes = 0;
  int closes = 0;
};

// A document that blocks or fails on request.
class TestDocument : public MemoryStream {
 public:
  StreamResult Write(const void* data, size_t len, size_t* written,
                     int* error) override {
    // Blocks are used up before an error is reported here, while Read() below checks the error
    // first.
    if (write_blocks > 0) {
      --write_blocks;
      return SR_BLOCK;
    }
    if (write_error != 0) {
      if (error) *error = write_error;
      return SR_ERROR;
    }
    return MemoryStream::Write(data, len, written, error);
  }
  StreamResult Read(void* buffer, size_t len, size_t* read,
                    int* error) override {
    if (read_error != 0) {
      if (error) *error = read_error;
      return SR_ERROR;
    }
    if (read_blocks > 0) {
      --read_blocks;
      return SR_BLOCK;
    }
    // Caps a single read, so a test can make the sender fetch a large body in many parts.
    return MemoryStream::Read(buffer, std::min(len, read_limit), read, error);
  }
  std::string Contents() const {
    size_t size = 0;
    GetSize(&size);
    // Built from pointer and size, so the whole stored content is returned whatever the current
    // read or write position is.
    return std::string(GetBuffer(), size);
  }
  int write_blocks = 0;
  int write_error = 0;
  int read_blocks = 0;
  int read_error = 0;
  size_t read_limit = static_cast<size_t>(-1);
};

// Keeps the callbacks of HttpBase in order. |completes| holds the ends of operations and |closed|
// the closes reported outside of one, so tests can check which of the two ways an event took.
class RecordingNotify : public IHttpNotify {
 public:
  HttpError onHttpHeaderComplete(bool is_chunked, uint32_t& size) override {
    ++header_completes;
    chunked = is_chunked;
    // Stored before the replacement below, so |data_size| stays the length the message announced.
    data_size = size;
    if (replace_size) size = *replace_size;
    return header_error;
  }
  void onHttpComplete(HttpMode mode, HttpError error) override {
    completes.push_back({mode, error});
  }
  void onHttpClosed(HttpError error) override { closed.push_back(error); }

  int header_completes = 0;
  bool chunked = false;
  uint32_t data_size = 0;
  // Not owned. When set, it must point to a value that outlives the transfer.
  const uint32_t* replace_size = nullptr;
  HttpError header_error = HE_NONE;
  std::vector<std::pair<HttpMode, HttpError>> completes;
  std::vector<HttpError> closed;
};

class HttpBaseTest : public ::testing::Test {
 protected:
  // The stream is already open when attached, so there is no connect phase: the mode is HM_NONE
  // and a transfer can start at once.
  void SetUp() override {
    base_.notify(&notify_);
    ASSERT_TRUE(base_.attach(&stream_));
    ASSERT_EQ(HM_NONE, base_.mode());
  }

  // Fires read events until the transfer ends (bounded).
  void PumpReads() {
    // The bound turns a transfer that never ends into a failed check instead of a hanging test.
    for (int i = 0; i < 10000 && base_.mode() == HM_RECV; ++i) {
      stream_.Event(SE_READ);
    }
  }

  // |base_| holds pointers to the other two. Members are destroyed in reverse order, so declaring
  // it last makes it go first, while both are still alive.
  ScriptedStream stream_;
  RecordingNotify notify_;
  HttpBase base_;
};

struct ReceiveCase {
  const char* name;
  std::string response;
  bool ends_with_eos;  // else the script just blocks at the end
  HttpError error;
  std::string body;
};

// Each case builds its own stream, notifier and HttpBase, because cases that end the connection or
// break the framing would otherwise affect the next one.
TEST_F(HttpBaseTest, ReceivesBodiesInAnyPieces) {
  const std::string head = "HTTP/1.1 200 OK\r\n";
  const std::string big(70000, 'q');  // more than two buffers
  const std::vector<ReceiveCase> cases = {
      {"sized", head + "Content-Length: 5\r\n\r\nhello", false, HE_NONE,
       "hello"},
      {"sized_big", head + "Content-Length: 70000\r\n\r\n" + big, false,
       HE_NONE, big},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n1A\r\n" +
                      kAlphabet + "\r\n0\r\nX-T: 1\r\n\r\n",
       false, HE_NONE, kAlphabet},
      {"until_close", head + "\r\nto the end", true, HE_NONE, "to the end"},
      {"closed_mid_body", head + "Content-Length: 10\r\n\r\nshort", true,
       HE_DISCONNECTED, "short"},
      {"closed_mid_chunk", head + "Transfer-Encoding: chunked\r\n\r\n"
                                  "ff\r\nabc",
       true, HE_DISCONNECTED, "abc"},
      {"closed_in_headers", head + "Content-Type: text/plain\r\n", true,
       HE_DISCONNECTED, ""},
      {"bad_status_line", "SMTP ready\r\n\r\n", false, HE_PROTOCOL, ""},
      {"bad_length", head + "Content-Length: 12x\r\n\r\n", false, HE_PROTOCOL,
       ""},
      {"bad_chunk_size", head + "Transfer-Encoding: chunked\r\n\r\n"
                                "ffffffff\r\nabc",
       true, HE_PROTOCOL, ""},
  };
  for (const ReceiveCase& c : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{100000}}) {
      // With one-byte pieces the script has a block after every byte, so the 70000-byte body would
      // need that many read events. It still runs in pieces of 7 and as a whole.
      if (piece == 1 && c.response.size() > 1000) continue;
      SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece));
      ScriptedStream stream;
      RecordingNotify notify;
      HttpBase base;
      base.notify(&notify);
      ASSERT_TRUE(base.attach(&stream));
      stream.AddPieces(c.response, piece);
      if (c.ends_with_eos) stream.AddEos();

      HttpResponseData response;
      auto* doc = new TestDocument;
      response.document.reset(doc);
      // With a piece size of 100000 the response is a single step, and recv() may complete it
      // before returning. The loop then runs zero times.
      base.recv(&response);
      for (int i = 0; i < 200000 && base.mode() == HM_RECV; ++i) {
        stream.Event(SE_READ);
      }
      ASSERT_EQ(1u, notify.completes.size());
      EXPECT_EQ(HM_RECV, notify.completes[0].first);
      // The single completion carries the error, and the body received before the failure stays in
      // the document, such as "short" out of 10 announced bytes.
      EXPECT_EQ(c.error, notify.completes[0].second);
      EXPECT_EQ(c.body, doc->Contents());
      EXPECT_EQ(HM_NONE, base.mode());
      // The stream is closed only when it ended; a bad message leaves the
      // decision to the owner.
      bool stream_ended = c.error == HE_DISCONNECTED ||
                          (c.ends_with_eos && c.error == HE_NONE);
      EXPECT_EQ(stream_ended, stream.closes > 0);
      if (c.error == HE_NONE) {
        EXPECT_EQ(200u, response.scode);
      }
    }
  }
}

// Repeated headers are treated by name: both Set-Cookie lines stay as separate entries, while the
// two X-Multi values are joined with a comma. The lookup by "set-cookie" also shows that the case
// of the name does not matter.
TEST_F(HttpBaseTest, FillsTheResponseRecord) {
  stream_.AddData(
      "HTTP/1.0 404 Not Found\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
      "X-Multi: 1\r\nX-Multi: 2\r\nContent-Length: 0\r\n\r\n");
  HttpResponseData response;
  base_.recv(&response);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HE_NONE, notify_.completes[0].second);
  EXPECT_EQ(404u, response.scode);
  EXPECT_EQ("Not Found", response.message);
  EXPECT_EQ(HTTP_VERSION_1_0, response.version);
  EXPECT_EQ(1, notify_.header_completes);
  EXPECT_EQ(0u, notify_.data_size);
  EXPECT_EQ(2u, response.headers().count("set-cookie"));
  std::string multi;
  EXPECT_TRUE(response.getHeader("X-Multi", &multi));
  EXPECT_EQ("1,2", multi);
}

TEST_F(HttpBaseTest, DropsBodyWithoutDocumentOrWhenIgnoring) {
  stream_.AddData("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
  HttpResponseData response;  // no document
  base_.recv(&response);
  // Even with nowhere to put it, the body has to be read off the connection. Otherwise the second
  // response, added to the same stream below, would start with the leftover "body".
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HE_NONE, notify_.completes[0].second);

  // ignore_data set once the headers are in (recv clears it).
  struct IgnoringNotify : RecordingNotify {
    HttpBase* base = nullptr;
    HttpError onHttpHeaderComplete(bool c, uint32_t& s) override {
      base->set_ignore_data(true);
      return RecordingNotify::onHttpHeaderComplete(c, s);
    }
  } ignoring;
  ignoring.base = &base_;
  base_.notify(&ignoring);
  stream_.AddData("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
  HttpResponseData second;
  auto* doc = new TestDocument;
  second.document.reset(doc);
  base_.recv(&second);
  ASSERT_EQ(1u, ignoring.completes.size());
  EXPECT_EQ(HE_NONE, ignoring.completes[0].second);
  // The document exists but stays empty, and the transfer still ends without an error.
  EXPECT_EQ("", doc->Contents());
}

TEST_F(HttpBaseTest, ReceiverDecidesSizeAndCanRefuse) {
  // A HEAD response announces a length but carries no body.
  const uint32_t zero = 0;
  // The notifier sets the size to 0, so the transfer ends at the blank line instead of waiting for
  // 500 bytes that never come.
  notify_.replace_size = &zero;
  stream_.AddData("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n");
  HttpResponseData response;
  base_.recv(&response);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HE_NONE, notify_.completes[0].second);
  EXPECT_EQ(500u, notify_.data_size);

  notify_.replace_size = nullptr;
  // An error returned from the header callback ends the transfer, and it is passed on unchanged as
  // the completion error.
  notify_.header_error = HE_CACHE;
  stream_.AddData("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  base_.recv(&response);
  ASSERT_EQ(2u, notify_.completes.size());
  EXPECT_EQ(HE_CACHE, notify_.completes[1].second);
}

// The first read delivers the headers and the next 20 one body byte each, which makes 21 passes.
// The loop then returns with 20 of the 40 bytes outstanding, and a single further read event is
// enough for the rest.
TEST_F(HttpBaseTest, BusyConnectionYieldsAfterTwentyOnePasses) {
  stream_.AddData("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n");
  for (int i = 0; i < 40; ++i) stream_.AddData("x");  // one byte per read
  HttpResponseData response;
  auto* doc = new TestDocument;
  response.document.reset(doc);
  testing_util::LogCapture log(LS_WARNING);
  base_.recv(&response);
  EXPECT_EQ(21, stream_.reads);
  EXPECT_TRUE(log.Contains("vesk_base::HttpBase::DoReceiveLoop: "
                           "danger of starvation"));
  // Yielding is not an ending: the transfer stays in progress and carries on from where it
  // stopped.
  EXPECT_EQ(HM_RECV, base_.mode());
  stream_.Event(SE_READ);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HE_NONE, notify_.completes[0].second);
  EXPECT_EQ(std::string(40, 'x'), doc->Contents());
}

// The header line alone exceeds the receive buffer. A line is handed out only once its end has
// been seen, so the buffer fills up without anything being consumed, and waiting for more data
// could not help.
TEST_F(HttpBaseTest, OverlongHeaderLineOverflows) {
  stream_.AddData("HTTP/1.1 200 OK\r\nX-Big: " + std::string(40 * 1024, 'h') +
                  "\r\n\r\n");
  HttpResponseData response;
  base_.recv(&response);
  PumpReads();
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HE_OVERFLOW, notify_.completes[0].second);
}

TEST_F(HttpBaseTest, DocumentBlockingAndFailing) {
  // The document blocks: the loop waits for its write event.
  stream_.AddData("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef");
  HttpResponseData response;
  auto* doc = new TestDocument;
  doc->write_blocks = 1;
  response.document.reset(doc);
  base_.recv(&response);
  EXPECT_TRUE(notify_.completes.empty());
  EXPECT_EQ(HM_RECV, base_.mode());
  // The event comes from the document, not from the connection. The bytes already read must
  // survive the wait and be written exactly once, which the full "abcdef" below confirms.
  doc->SignalEvent(doc, SE_WRITE, 0);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HE_NONE, notify_.completes[0].second);
  EXPECT_EQ("abcdef", doc->Contents());

  // A failing document ends the transfer with HE_STREAM.
  stream_.AddData("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  HttpResponseData failing;
  auto* bad = new TestDocument;
  // The document's own code, 5, does not reach the notifier, which sees only that the local side
  // failed.
  bad->write_error = 5;
  failing.document.reset(bad);
  base_.recv(&failing);
  ASSERT_EQ(2u, notify_.completes.size());
  EXPECT_EQ(HE_STREAM, notify_.completes[1].second);
}

TEST_F(HttpBaseTest, CloseErrorsAreTranslated) {
  struct CloseCase {
    const char* name;
    bool connecting;
    std::string before;  // received before the close
    int error;
    HttpError expected;
  };
  // A close with error 0 can be good or bad depending on the message: with no announced length it
  // is the regular end of the body, but with 9 bytes promised or nothing received it is
  // HE_DISCONNECTED. Platform error codes are mapped too, and a refusal during the connect phase
  // has its own result.
  const std::vector<CloseCase> cases = {
      {"until_close_body", false, "HTTP/1.1 200 OK\r\n\r\nabc", 0, HE_NONE},
      {"early_close", false, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", 0,
       HE_DISCONNECTED},
      {"nothing_received", false, "", 0, HE_DISCONNECTED},
      {"access_denied", false, "", WSAEACCES, HE_AUTH},
      {"certificate_expired", false, "", SEC_E_CERT_EXPIRED,
       HE_CERTIFICATE_EXPIRED},
      {"reset", false, "", WSAECONNRESET, HE_SOCKET_ERROR},
      {"refused_while_connecting", true, "", WSAECONNREFUSED,
       HE_CONNECT_FAILED},
      {"closed_while_connecting", true, "", 0, HE_DISCONNECTED},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream;
    RecordingNotify notify;
    HttpBase base;
    base.notify(&notify);
    HttpResponseData response;
    if (c.connecting) {
      // Set before attach(), which looks at the state to decide whether a connect phase is needed.
      stream.state = SS_OPENING;
      ASSERT_TRUE(base.attach(&stream));
      EXPECT_EQ(HM_CONNECT, base.mode());
    } else {
      ASSERT_TRUE(base.attach(&stream));
      stream.AddData(c.before);
      base.recv(&response);
    }
    stream.Event(SE_CLOSE, c.error);
    ASSERT_EQ(1u, notify.completes.size());
    EXPECT_EQ(c.connecting ? HM_CONNECT : HM_RECV, notify.completes[0].first);
    EXPECT_EQ(c.expected, notify.completes[0].second);
    EXPECT_EQ(1, stream.closes);
    // A close during an operation is reported through onHttpComplete alone. Reporting it in both
    // places would make the owner handle one event twice.
    EXPECT_TRUE(notify.closed.empty());
  }
}

TEST_F(HttpBaseTest, ConnectionLifecycle) {
  // Uses its own HttpBase because the one in the fixture already has a stream.
  HttpBase base;
  RecordingNotify notify;
  base.notify(&notify);
  EXPECT_FALSE(base.attach(nullptr));

  ScriptedStream opening;
  opening.state = SS_OPENING;
  ASSERT_TRUE(base.attach(&opening));
  EXPECT_EQ(HM_CONNECT, base.mode());
  EXPECT_FALSE(base.isConnected());
  // The null return also means the stream remains attached, as the open event below still reaches
  // |base|.
  EXPECT_EQ(nullptr, base.detach());  // waiting for the open event

  ScriptedStream other;
  EXPECT_FALSE(base.attach(&other));  // one stream at a time

  opening.state = SS_OPEN;
  // Three flags arrive in one event, yet they must give just one completion, for the connect.
  opening.Event(SE_OPEN | SE_READ | SE_WRITE);
  ASSERT_EQ(1u, notify.completes.size());
  EXPECT_EQ(HM_CONNECT, notify.completes[0].first);
  EXPECT_EQ(HE_NONE, notify.completes[0].second);
  EXPECT_TRUE(base.isConnected());

  // The stream stays attached across transfers.
  HttpResponseData response;
  opening.AddData("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
  base.recv(&response);
  EXPECT_EQ(2u, notify.completes.size());
  EXPECT_EQ(&opening, base.stream());
  EXPECT_EQ(0, opening.closes);

  // While idle, a close goes to onHttpClosed.
  opening.Event(SE_CLOSE, 0);
  // The plain close with error 0 becomes HE_DISCONNECTED here as well, and no completion is added
  // since nothing was running.
  EXPECT_EQ((std::vector<HttpError>{HE_DISCONNECTED}), notify.closed);
  EXPECT_EQ(2u, notify.completes.size());

  // The close while idle did not drop the stream, so the owner still gets it back from detach().
  EXPECT_EQ(&opening, base.detach());
  EXPECT_EQ(nullptr, base.stream());
  opening.Event(SE_CLOSE, 0);  // no longer watched
  EXPECT_EQ(1u, notify.closed.size());
}

// With no open stream a transfer never begins, so there is nothing to complete: each attempt is
// reported through onHttpClosed and the mode stays HM_NONE.
TEST_F(HttpBaseTest, TransferWithoutOpenStreamReportsClosed) {
  stream_.state = SS_CLOSED;
  HttpRequestData request;
  base_.send(&request);
  HttpResponseData response;
  base_.recv(&response);
  EXPECT_EQ((std::vector<HttpError>{HE_SOCKET_ERROR, HE_SOCKET_ERROR}),
            notify_.closed);
  EXPECT_TRUE(notify_.completes.empty());
  EXPECT_EQ(HM_NONE, base_.mode());

  // No stream at all gives the same report as a closed one.
  HttpBase detached;
  RecordingNotify notify;
  detached.notify(&notify);
  detached.recv(&response);
  EXPECT_EQ((std::vector<HttpError>{HE_SOCKET_ERROR}), notify.closed);
}

TEST_F(HttpBaseTest, AbortEndsTransfer) {
  HttpResponseData response;
  // Only the start line arrives, which keeps the transfer waiting in HM_RECV.
  stream_.AddData("HTTP/1.1 200 OK\r\n");
  base_.recv(&response);
  EXPECT_EQ(HM_RECV, base_.mode());
  // As during the connect phase, a stream in use is not given back.
  EXPECT_EQ(nullptr, base_.detach());
  base_.abort(HE_OPERATION_CANCELLED);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HE_OPERATION_CANCELLED, notify_.completes[0].second);
  // Aborting closes the connection too, since it is left in the middle of a message and could not
  // carry another one.
  EXPECT_EQ(1, stream_.closes);
  base_.abort(HE_SHUTDOWN);  // nothing in progress
  EXPECT_EQ(1u, notify_.completes.size());
}

// Undoes chunked coding; false when the framing is wrong.
bool Unchunk(const std::string& in, std::string* out, size_t* chunks) {
  // Walks the text chunk by chunk. For the alphabet, "0000001a" ends at 8, the data starts at 10
  // and its line end is at 36, so |pos| moves to 38. There "0" is read, and the rest from 41 on
  // must be a blank line.
  size_t pos = 0;
  *chunks = 0;
  while (true) {
    size_t eol = in.find("\r\n", pos);
    if (eol == std::string::npos) return false;
    std::string size_text = in.substr(pos, eol - pos);
    // Stricter than HTTP requires: data chunks must have the sender's eight-digit size, and the
    // last one may be a bare "0".
    if (size_text.size() != 8 && size_text != "0") return false;
    size_t size = std::stoul(size_text, nullptr, 16);
    pos = eol + 2;
    // The comparison takes in everything that is left, so trailers or stray bytes after the last
    // chunk count as wrong framing.
    if (size == 0) return in.substr(pos) == "\r\n";
    if (in.compare(pos + size, 2, "\r\n") != 0) return false;
    out->append(in, pos, size);
    pos += size + 2;
    // Counts chunks that carry data; the closing one returns above.
    ++*chunks;
  }
}

TEST_F(HttpBaseTest, SendsHeadersAndDocument) {
  struct SendCase {
    const char* name;
    bool chunked;
    std::string body;
    size_t write_limit;
    size_t read_limit;
  };
  std::string big;
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  // 1 << 20 is larger than any body here and so has no effect. The trickle cases make the
  // connection take at most 1000 or 777 bytes per write, which forces the sender to keep track of
  // partly written buffers.
  const std::vector<SendCase> cases = {
      {"sized_small", false, "hello", 1 << 20, 1 << 20},
      {"sized_big_trickle", false, big, 1000, 1 << 20},
      {"chunked_alphabet", true, kAlphabet, 1 << 20, 1 << 20},
      {"chunked_big_trickle", true, big, 777, 5000},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream;
    RecordingNotify notify;
    HttpBase base;
    base.notify(&notify);
    ASSERT_TRUE(base.attach(&stream));
    stream.write_limit = c.write_limit;

    HttpRequestData request;
    request.verb = HTTP_POST;
    request.path = "/upload";
    request.setHeader(HH_HOST, "example.test");
    auto* doc = new TestDocument;
    doc->SetData(c.body.data(), c.body.size());
    doc->read_limit = c.read_limit;
    request.document.reset(doc);
    if (c.chunked) {
      request.setHeader(HH_TRANSFER_ENCODING, "chunked");
    } else {
      request.setHeader(HH_CONTENT_LENGTH, std::to_string(c.body.size()));
    }
    base.send(&request);
    // Alternate blocked writes with write events until done.
    for (int i = 0; i < 100000 && base.mode() == HM_SEND; ++i) {
      // The first event meets the block and the second one gets through. The sender must neither
      // lose nor repeat bytes across the blocked call.
      stream.write_blocks = 1;
      stream.Event(SE_WRITE);
      stream.Event(SE_WRITE);
    }
    ASSERT_EQ(1u, notify.completes.size());
    EXPECT_EQ(HM_SEND, notify.completes[0].first);
    EXPECT_EQ(HE_NONE, notify.completes[0].second);

    const std::string& out = stream.written;
    // Headers come out sorted by name, not in the order they were set: Host was set first, but
    // Content-Length precedes it.
    const std::string head =
        std::string("POST /upload HTTP/1.1\r\n") +
        (c.chunked ? "Host: example.test\r\nTransfer-Encoding: chunked\r\n"
                   : "Content-Length: " + std::to_string(c.body.size()) +
                         "\r\nHost: example.test\r\n") +
        "\r\n";
    ASSERT_EQ(head, out.substr(0, head.size()));
    std::string body = out.substr(head.size());
    if (c.chunked) {
      std::string decoded;
      size_t chunks = 0;
      ASSERT_TRUE(Unchunk(body, &decoded, &chunks));
      EXPECT_EQ(c.body, decoded);
      // Each document read gives at most 5000 bytes in the last case, so 100000 bytes need 20
      // chunks or more. For the alphabet the quotient is 0 and the check asks for nothing.
      EXPECT_GE(chunks, c.body.size() / c.read_limit);
    } else {
      EXPECT_EQ(c.body, body);
    }
  }
}

// 26 is 1a in hex, padded with zeros to eight digits. The closing chunk is a bare "0" followed by
// the blank line.
TEST_F(HttpBaseTest, ChunkHeaderHasEightDigits) {
  HttpRequestData request;
  request.verb = HTTP_PUT;
  request.path = "/";
  request.setHeader(HH_TRANSFER_ENCODING, "chunked");
  auto* doc = new TestDocument;
  doc->SetData(kAlphabet.data(), kAlphabet.size());
  request.document.reset(doc);
  base_.send(&request);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ("PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
            "0000001a\r\n" + kAlphabet + "\r\n0\r\n\r\n",
            stream_.written);
}

TEST_F(HttpBaseTest, SendsMessagesWithoutHeadersOrWithOverlongOnes) {
  // The verb and version are left at their defaults, which give GET and HTTP/1.1. Even with no
  // headers the blank line has to follow.
  HttpRequestData request;
  request.path = "/";
  base_.send(&request);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HE_NONE, notify_.completes[0].second);
  EXPECT_EQ("GET / HTTP/1.1\r\n\r\n", stream_.written);

  // A header that cannot fit even an empty buffer is dropped; the rest go.
  stream_.written.clear();
  HttpResponseData response;
  response.scode = 200;
  response.message = "OK";
  response.setHeader("A-First", "1");
  response.setHeader("B-Huge", std::string(40000, 'x'));
  response.setHeader("C-Last", "3");
  base_.send(&response);
  // Dropping the header is not treated as a failure, and the headers on either side of it arrive
  // whole.
  ASSERT_EQ(2u, notify_.completes.size());
  EXPECT_EQ(HE_NONE, notify_.completes[1].second);
  EXPECT_EQ("HTTP/1.1 200 OK\r\nA-First: 1\r\nC-Last: 3\r\n\r\n",
            stream_.written);

  // Headers that fill more than a buffer go out in several writes.
  stream_.written.clear();
  HttpRequestData many;
  many.path = "/m";
  std::string expected = "GET /m HTTP/1.1\r\n";
  // Each line takes 5007 bytes, about 50000 in all, more than one send buffer holds. The names X-0
  // to X-9 sort in the order they are set, so |expected| can be built in the same loop.
  for (int i = 0; i < 10; ++i) {
    std::string name = "X-" + std::to_string(i);
    std::string value(5000, static_cast<char>('0' + i));
    many.setHeader(name, value);
    expected += name + ": " + value + "\r\n";
  }
  expected += "\r\n";
  base_.send(&many);
  ASSERT_EQ(3u, notify_.completes.size());
  EXPECT_EQ(expected, stream_.written);
  EXPECT_GE(stream_.writes, 2);
}

TEST_F(HttpBaseTest, BlockedWriteWaitsForWriteEvent) {
  stream_.write_blocks = 1000000;  // blocks until the test lets it go
  HttpRequestData request;
  request.path = "/";
  base_.send(&request);  // must return, not spin
  EXPECT_EQ(HM_SEND, base_.mode());
  // A sender that retried instead of waiting would run this count up towards the million blocks
  // allowed above.
  EXPECT_LE(stream_.writes, 2);
  stream_.write_blocks = 0;
  stream_.Event(SE_WRITE);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ("GET / HTTP/1.1\r\n\r\n", stream_.written);

  // The same after the document has ended.
  stream_.written.clear();
  stream_.write_blocks = 1000000;
  // Reset so that the limit below counts the second send alone.
  stream_.writes = 0;
  HttpRequestData post;
  post.verb = HTTP_POST;
  post.path = "/p";
  auto* doc = new TestDocument;
  doc->SetData("xyz", 3);
  // The Content-Length in the expected output comes from this call, as the test sets no header
  // itself.
  post.setBody(doc);
  base_.send(&post);
  EXPECT_EQ(HM_SEND, base_.mode());
  EXPECT_LE(stream_.writes, 3);
  stream_.write_blocks = 0;
  stream_.Event(SE_WRITE);
  ASSERT_EQ(2u, notify_.completes.size());
  EXPECT_EQ("POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz",
            stream_.written);
}

TEST_F(HttpBaseTest, SendFailures) {
  // The connection fails while writing.
  stream_.write_error = WSAECONNRESET;
  HttpRequestData request;
  request.path = "/";
  base_.send(&request);
  ASSERT_EQ(1u, notify_.completes.size());
  EXPECT_EQ(HM_SEND, notify_.completes[0].first);
  EXPECT_EQ(HE_SOCKET_ERROR, notify_.completes[0].second);
  EXPECT_EQ(1, stream_.closes);

  // The document fails while it is read.
  stream_.state = SS_OPEN;
  stream_.write_error = 0;
  HttpRequestData post;
  post.verb = HTTP_POST;
  auto* doc = new TestDocument;
  // Only the local document fails here, so the result is HE_STREAM and not the HE_SOCKET_ERROR
  // seen for the connection.
  doc->read_error = 9;
  post.document.reset(doc);
  base_.send(&post);
  ASSERT_EQ(2u, notify_.completes.size());
  EXPECT_EQ(HE_STREAM, notify_.completes[1].second);

  // A document that blocks is waited for; its close event fails the send.
  HttpRequestData waiting;
  waiting.verb = HTTP_POST;
  auto* slow = new TestDocument;
  slow->SetData("data", 4);
  // Enough blocks that the document never yields data during the test, leaving the send waiting
  // for a document event.
  slow->read_blocks = 1000;
  waiting.document.reset(slow);
  base_.send(&waiting);
  EXPECT_EQ(HM_SEND, base_.mode());
  slow->SignalEvent(slow, SE_CLOSE, 7);
  ASSERT_EQ(3u, notify_.completes.size());
  EXPECT_EQ(HE_STREAM, notify_.completes[2].second);

  // A start line that cannot fit is refused, not sent cut short.
  stream_.written.clear();
  HttpRequestData huge;
  huge.path = "/" + std::string(40000, 'p');
  base_.send(&huge);
  ASSERT_EQ(4u, notify_.completes.size());
  EXPECT_EQ(HE_OVERFLOW, notify_.completes[3].second);
  // Nothing at all was written, so the connection has not been left with part of a request on it.
  EXPECT_EQ("", stream_.written);
}

TEST_F(HttpBaseTest, LogLinesNameTheirFunction) {
  testing_util::LogCapture log(LS_VERBOSE);
  stream_.AddData("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HttpResponseData response;
  base_.recv(&response);
  ASSERT_EQ(1u, notify_.completes.size());
  // The expected texts include the namespace, class and method ahead of the message, so renaming
  // one of these methods also means changing the strings here.
  EXPECT_TRUE(log.Contains("vesk_base::HttpParser::ProcessLine: "));
  EXPECT_TRUE(log.Contains("Processed line, result=0"));
  EXPECT_TRUE(log.Contains("vesk_base::HttpBase::ProcessData: data: ok"));
}

}  // namespace
}  // namespace vesk_base
