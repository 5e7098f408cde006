/*
 * Checks the multipart stream from several sides: exact bytes for small bodies, announced sizes
 * against real ones, and a larger body parsed by python3. Further tests cover seeking, parts of
 * unknown size, event forwarding and ownership. ReadRest drains a stream through a tiny buffer,
 * PartStream reports its deletion and can hide its size, and EventRecorder turns events into text
 * that can be compared. The tests follow the stream's own order: add parts, call EndParts, then
 * read or seek.
 */
#include "vesk/base/multipartstream.h"

#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/missing.h"
#include "vesk/base/memorystream.h"

namespace vesk_base {
namespace {

// Everything readable from |stream| until it stops.
std::string ReadRest(StreamInterface* stream, StreamResult* last = nullptr) {
  std::string out;
  char buffer[7];  // small, so reads cross part borders
  while (true) {
    size_t read = 0;
    StreamResult result = stream->Read(buffer, sizeof(buffer), &read, nullptr);
    // Blocking and errors stop the loop just as the end does, so a caller that needs to know which
    // it was must pass |last|.
    if (result != SR_SUCCESS) {
      if (last) *last = result;
      return out;
    }
    out.append(buffer, read);
  }
}

// A part stream that tells the test when it is deleted and can refuse to
// tell its size.
class PartStream : public MemoryStream {
 public:
  // |deleted| may be null when a test does not care; otherwise it must outlive the part, whose
  // destructor writes through it.
  PartStream(const std::string& data, bool* deleted)
      : MemoryStream(data.data(), data.size()), deleted_(deleted) {}
  ~PartStream() override {
    if (deleted_) *deleted_ = true;
  }
  bool GetSize(size_t* size) const override {
    return sized_ && MemoryStream::GetSize(size);
  }
  bool GetAvailable(size_t* size) const override {
    return sized_ && MemoryStream::GetAvailable(size);
  }
  // Public so that a test can switch it off after construction. While false, both size queries
  // fail without asking MemoryStream, but reading is unaffected.
  bool sized_ = true;

 private:
  bool* deleted_;
};

// Logs each event as "s" or "-" (null stream), the event bits, "/" and the error, with a blank
// after it. Open plus read without error gives "s3/0 ", and repeated events simply append.
class EventRecorder : public sig::has_slots<> {
 public:
  void OnEvent(StreamInterface* stream, int events, int error) {
    log << (stream ? "s" : "-") << events << "/" << error << " ";
  }
  std::ostringstream log;
};

TEST(MultipartStreamTest, OneTextPart) {
  MultipartStream stream("multipart/form-data", "B");
  EXPECT_EQ("multipart/form-data; boundary=B", stream.GetContentType());
  EXPECT_EQ(7u, stream.GetEndPartSize());  // no parts yet: "--B--" CRLF

  // Measured before the part is added, because afterwards the same call would also count a leading
  // CRLF.
  const size_t part_size = stream.GetPartSize("data", "form-data", "");
  ASSERT_TRUE(stream.AddPart("data", "form-data", ""));
  const size_t end_size = stream.GetEndPartSize();
  // Two more than the 7 above: with a part present, the closing boundary is preceded by CRLF.
  EXPECT_EQ(9u, end_size);

  // Nothing can be read until the parts are complete.
  EXPECT_EQ(SS_OPENING, stream.GetState());
  char byte;
  EXPECT_EQ(SR_BLOCK, stream.Read(&byte, 1, nullptr, nullptr));
  size_t available = 0;
  EXPECT_FALSE(stream.GetAvailable(&available));
  EXPECT_FALSE(stream.SetPosition(0));

  EventRecorder events;
  // EndParts signals synchronously, so the recorder has to be connected first.
  stream.SignalEvent.connect(&events, &EventRecorder::OnEvent);
  stream.EndParts();
  EXPECT_EQ("s3/0 ", events.log.str());  // SE_OPEN | SE_READ
  EXPECT_EQ(SS_OPEN, stream.GetState());
  EXPECT_FALSE(stream.AddPart("late", "", ""));
  stream.EndParts();  // a second end adds nothing
  EXPECT_EQ("s3/0 ", events.log.str());

  const std::string expected =
      "--B\r\nContent-Disposition: form-data\r\n\r\ndata\r\n--B--\r\n";
  size_t size = 0;
  ASSERT_TRUE(stream.GetSize(&size));
  EXPECT_EQ(expected.size(), size);
  // 43 bytes for the part and 9 for the end make 52.
  EXPECT_EQ(part_size + end_size, size);
  ASSERT_TRUE(stream.GetAvailable(&available));
  EXPECT_EQ(size, available);

  // Starts as a value that ReadRest never stores, so the check for SR_EOS proves that it was
  // written.
  StreamResult last = SR_SUCCESS;
  EXPECT_EQ(expected, ReadRest(&stream, &last));
  EXPECT_EQ(SR_EOS, last);
  EXPECT_EQ(SS_CLOSED, stream.GetState());
  size_t position = 0;
  ASSERT_TRUE(stream.GetPosition(&position));
  EXPECT_EQ(size, position);

  int error = 0;
  EXPECT_EQ(SR_ERROR, stream.Write("x", 1, nullptr, &error));
  EXPECT_EQ(-1, error);
}

// Covers each combination of present and absent headers, with an empty body and with a body that
// itself contains CRLF.
TEST(MultipartStreamTest, PartSizesMatchWhatIsAdded) {
  struct Case {
    const char* data;
    const char* disposition;
    const char* type;
  } const cases[] = {
      {"", "", ""},
      {"abc", "form-data; name=\"a\"", ""},
      {"abc", "", "text/plain"},
      {"x\r\ny", "form-data; name=\"f\"; filename=\"f.txt\"",
       "application/octet-stream"},
  };
  MultipartStream stream("multipart/mixed", "boundary-17");
  size_t total = 0;
  for (const Case& c : cases) {
    // The size must be asked for before the part is added. The first case takes 2 + 11 + 2 + 2 =
    // 17 bytes; the second also has a leading CRLF and a header and takes 64, for a total of 81.
    total += stream.GetPartSize(c.data, c.disposition, c.type);
    ASSERT_TRUE(stream.AddPart(c.data, c.disposition, c.type));
    size_t size = 0;
    // GetSize already works while parts are being added, unlike GetAvailable, so the running total
    // can be checked after each step.
    ASSERT_TRUE(stream.GetSize(&size));
    EXPECT_EQ(total, size) << c.data << " " << c.disposition;
  }
  // A stream part: its header block, then the stream's own bytes.
  total += stream.GetPartSize("", "form-data; name=\"s\"", "") + 5;
  ASSERT_TRUE(stream.AddPart(new MemoryStream("12345", 5),
                             "form-data; name=\"s\"", ""));
  total += stream.GetEndPartSize();
  stream.EndParts();
  size_t size = 0;
  ASSERT_TRUE(stream.GetSize(&size));
  EXPECT_EQ(total, size);
  // Compares the sum with the bytes actually delivered, not just with the sizes the parts report.
  EXPECT_EQ(total, ReadRest(&stream).size());
}

// The shell's "command -v" exits with 0 only when it finds the program; its output is discarded to
// keep the test log clear.
bool HavePython() {
  return std::system("command -v python3 >/dev/null 2>&1") == 0;
}

// An independent reader: python3's e-mail parser, which prints what it found
// as JSON.
TEST(MultipartStreamTest, BodyReadBackByAMimeParser) {
  if (!HavePython()) VESK_TEST_MISSING() << "python3 is not installed";
  MultipartStream stream("multipart/form-data", "vesk-boundary-3f9a");
  ASSERT_TRUE(stream.AddPart("value one", "form-data; name=\"first\"", ""));
  // An empty body with both headers: the blank line after the headers is directly followed by the
  // next delimiter.
  ASSERT_TRUE(stream.AddPart("", "form-data; name=\"empty\"", "text/plain"));
  std::string file_body;
  // Gives 7090 bytes, so ReadRest needs over a thousand reads. The dashes inside each line must
  // not be taken for a boundary.
  for (int i = 0; i < 300; ++i) {
    file_body += "log line " + std::to_string(i) + " -- of text\n";
  }
  ASSERT_TRUE(stream.AddPart(
      new MemoryStream(file_body.data(), file_body.size()),
      "form-data; name=\"log\"; filename=\"vesk.log\"",
      "application/octet-stream"));
  stream.EndParts();
  const std::string body = ReadRest(&stream);

  // The process id keeps test processes running at the same time from sharing a file.
  const std::string path = testing::TempDir() + "vesk_multipart_" +
                           std::to_string(getpid()) + ".txt";
  // Binary mode, so that the CRLFs reach the parser unchanged.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  // The parser learns the boundary from the Content-Type header, so the body needs a message
  // header and a blank line in front of it.
  const std::string message = "Content-Type: " + stream.GetContentType() +
                              "\r\nMIME-Version: 1.0\r\n\r\n" + body;
  ASSERT_EQ(message.size(), fwrite(message.data(), 1, message.size(), f));
  // Closing flushes the buffered bytes, which must be in the file before python3 opens it.
  fclose(f);

  // The script is passed in single quotes, so it may contain only double quotes itself. The path
  // follows as sys.argv[1]. Each part is printed as disposition, type, decoded payload and number
  // of defects, the order in which the checks below index it.
  const std::string command =
      "python3 -c '\n"
      "import sys, json, email\n"
      "from email import policy\n"
      "msg = email.message_from_binary_file(open(sys.argv[1], \"rb\"),\n"
      "                                     policy=policy.compat32)\n"
      "parts = [[p.get(\"Content-Disposition\", \"\"),\n"
      "          p.get(\"Content-Type\", \"\"),\n"
      "          p.get_payload(decode=True).decode(\"latin-1\"),\n"
      "          len(p.defects)] for p in msg.get_payload()]\n"
      "print(json.dumps({\"multipart\": msg.is_multipart(),\n"
      "                  \"defects\": len(msg.defects), \"parts\": parts}))\n"
      "' '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char buffer[4096];
  size_t n;
  // The pipe is drained before pclose, which waits for the child; a child blocked on a full pipe
  // would never exit.
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, n);
  }
  // A python3 exception gives a non-zero exit status and fails here, before its output is parsed.
  EXPECT_EQ(0, pclose(pipe));
  // Removed only after the child has finished, as it reads the file by name.
  unlink(path.c_str());

  Json::Value result;
  std::istringstream in(output);
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &result,
                                    &errors))
      << output;
  EXPECT_TRUE(result["multipart"].asBool());
  EXPECT_EQ(0, result["defects"].asInt());
  const Json::Value& parts = result["parts"];
  ASSERT_EQ(3u, parts.size()) << output;
  EXPECT_EQ("form-data; name=\"first\"", parts[0][0].asString());
  EXPECT_EQ("value one", parts[0][2].asString());
  EXPECT_EQ("form-data; name=\"empty\"", parts[1][0].asString());
  EXPECT_EQ("text/plain", parts[1][1].asString());
  EXPECT_EQ("", parts[1][2].asString());
  EXPECT_EQ("form-data; name=\"log\"; filename=\"vesk.log\"",
            parts[2][0].asString());
  EXPECT_EQ("application/octet-stream", parts[2][1].asString());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 7090-byte strings.
  EXPECT_TRUE(parts[2][2].asString() == file_body);
  for (const Json::Value& part : parts) {
    EXPECT_EQ(0, part[3].asInt());
  }
}

// The three parts make five entries: text, header block, stream, text and closing boundary. Their
// sizes are 37, 52, 8, 9 and 9, so the body has 115 bytes and the offsets used fall into different
// kinds of entry.
TEST(MultipartStreamTest, SetPosition) {
  MultipartStream stream("multipart/mixed", "B");
  ASSERT_TRUE(stream.AddPart("first", "d1", ""));
  ASSERT_TRUE(stream.AddPart(new MemoryStream("streamed", 8), "d2", "t2"));
  ASSERT_TRUE(stream.AddPart("", "", ""));
  stream.EndParts();
  // Also leaves the stream at its end, so the first seek below starts from SS_CLOSED.
  const std::string all = ReadRest(&stream);
  ASSERT_FALSE(all.empty());

  // Back and forth: from the end, into the middle, then backwards again,
  // so that parts already read must start over.
  const size_t positions[] = {0,
                              3,
                              all.find("streamed") + 2,
                              all.find("first"),
                              all.size() - 1,
                              all.find("d2"),
                              all.find("streamed"),
                              0};
  // Each round reads to the end again, so every seek has to rewind the later entries that the
  // previous round used up.
  for (size_t position : positions) {
    ASSERT_TRUE(stream.SetPosition(position)) << position;
    size_t reported = 0;
    ASSERT_TRUE(stream.GetPosition(&reported));
    EXPECT_EQ(position, reported);
    EXPECT_EQ(all.substr(position), ReadRest(&stream)) << position;
  }
  // Seeking while part-way through, then back before it.
  ASSERT_TRUE(stream.SetPosition(all.find("streamed") + 4));
  char buffer[2];
  size_t read = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Read(buffer, 2, &read, nullptr));
  // The stream part has been read from byte 4 to 6 here. It must be rewound although it never
  // reached its end.
  ASSERT_TRUE(stream.SetPosition(1));
  EXPECT_EQ(all.substr(1), ReadRest(&stream));

  // The size itself is not a valid target: an offset must fall on a byte inside some part.
  EXPECT_FALSE(stream.SetPosition(all.size()));
  EXPECT_FALSE(stream.SetPosition(all.size() + 100));
}

TEST(MultipartStreamTest, UnsizedPartMakesSizeUnknown) {
  MultipartStream stream("multipart/mixed", "B");
  PartStream* part = new PartStream("abc", nullptr);
  part->sized_ = false;
  ASSERT_TRUE(stream.AddPart(part, "d", ""));
  stream.EndParts();
  size_t size = 0;
  EXPECT_FALSE(stream.GetSize(&size));
  EXPECT_FALSE(stream.GetAvailable(&size));
  // The header block has 31 bytes, so offset 40 lies beyond it and the search has to ask the
  // unsized part. It fails before anything has moved, which is why the whole body can still be
  // read below.
  EXPECT_FALSE(stream.SetPosition(40));
  // Reading still works.
  EXPECT_EQ("--B\r\nContent-Disposition: d\r\n\r\nabc\r\n--B--\r\n",
            ReadRest(&stream));
}

TEST(MultipartStreamTest, ForwardsEventsOfTheCurrentPartOnly) {
  MultipartStream stream("multipart/mixed", "B");
  EventRecorder events;
  stream.SignalEvent.connect(&events, &EventRecorder::OnEvent);
  // The raw pointer stays usable after AddPart because the stream keeps this very object until it
  // is closed or destroyed.
  MemoryStream* part = new MemoryStream("abc", 3);
  ASSERT_TRUE(stream.AddPart(part, "d", ""));

  part->SignalEvent(part, SE_READ, 0);  // still adding
  EXPECT_EQ("", events.log.str());
  stream.EndParts();
  EXPECT_EQ("s3/0 ", events.log.str());
  part->SignalEvent(part, SE_READ, 0);  // the header part is current
  EXPECT_EQ("s3/0 ", events.log.str());

  // Read past the header block into the stream part.
  const std::string header = "--B\r\nContent-Disposition: d\r\n\r\n";
  std::string buffer(header.size() + 1, '\0');
  size_t read = 0;
  // Asks for exactly the 31 header bytes. The header entry stays current, since its end is noticed
  // only by the next read.
  ASSERT_EQ(SR_SUCCESS,
            stream.Read(buffer.data(), header.size(), &read, nullptr));
  ASSERT_EQ(header.size(), read);
  // This read meets the end of the header entry, moves on and takes "a" from the stream part,
  // which thereby becomes current.
  ASSERT_EQ(SR_SUCCESS, stream.Read(buffer.data(), 1, &read, nullptr));
  // Read is 2 and close is 8, so the log shows 10; the error 7 must pass through unchanged.
  part->SignalEvent(part, SE_READ | SE_CLOSE, 7);
  EXPECT_EQ("s3/0 s10/7 ", events.log.str());
}

TEST(MultipartStreamTest, OwnsItsParts) {
  bool refused_deleted = false;
  bool added_deleted = false;
  {
    // The flags are declared outside this block because the part destructors write to them.
    MultipartStream stream("multipart/mixed", "B");
    // nullptr selects the stream overload: a pointer conversion is preferred to building a
    // std::string.
    EXPECT_FALSE(stream.AddPart(nullptr, "d", ""));
    ASSERT_TRUE(stream.AddPart(new PartStream("x", &added_deleted), "d", ""));
    stream.EndParts();
    // Refused after the end: the stream is deleted, not leaked.
    EXPECT_FALSE(stream.AddPart(new PartStream("y", &refused_deleted), "", ""));
    EXPECT_TRUE(refused_deleted);
    EXPECT_FALSE(added_deleted);

    stream.Close();
    EXPECT_TRUE(added_deleted);
    EXPECT_EQ(SS_CLOSED, stream.GetState());
    // Starts at 1 so that the 0 expected below must come from GetPosition.
    size_t position = 1;
    ASSERT_TRUE(stream.GetPosition(&position));
    EXPECT_EQ(0u, position);
    char byte;
    EXPECT_EQ(SR_EOS, stream.Read(&byte, 1, nullptr, nullptr));
    EXPECT_FALSE(stream.AddPart("z", "", ""));
  }
  // Parts still held at destruction go with the stream.
  bool held_deleted = false;
  {
    MultipartStream stream("multipart/mixed", "B");
    // Neither EndParts nor Close is called, so only the destructor can delete this part.
    ASSERT_TRUE(stream.AddPart(new PartStream("x", &held_deleted), "", ""));
  }
  EXPECT_TRUE(held_deleted);
}

}  // namespace
}  // namespace vesk_base
