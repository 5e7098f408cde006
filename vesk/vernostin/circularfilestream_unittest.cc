/*
 * Writes numbered text through a small capped stream in varying chunks, reopens the same object
 * for reading and compares the result with the start plus the tail of the data.
 */
#include "vesk/vernostin/circularfilestream.h"

#include <string>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"

namespace ostin {
namespace {

using vesk_base::SR_EOS;
using vesk_base::SR_SUCCESS;
using vesk_base::StreamResult;
using vesk_base::testing_util::TempFolder;

// Yields "<0><1><2>..." cut to |size|, so lost or reordered pieces change the text.
std::string Numbered(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += "<" + std::to_string(i) + ">";
  s.resize(size);
  return s;
}

// A read may stop short at a segment's end, so only |n| bytes are kept each time; the loop has to
// end with SR_EOS, not with an error.
std::string ReadAll(CircularFileStream* file, size_t piece) {
  std::string out;
  std::string buf(piece, '\0');
  size_t n = 0;
  StreamResult r;
  while ((r = file->Read(&buf[0], piece, &n, nullptr)) == SR_SUCCESS)
    out.append(buf, 0, n);
  EXPECT_EQ(SR_EOS, r);
  return out;
}

TEST(CircularFileStreamTest, ReadsStartThenRecentPartInOrder) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Track(dir.path() + "/diag.log");
  const size_t kMax = 101;  // odd: the circular region starts at 50
  struct Case {
    size_t total;
    size_t chunk;
  } cases[] = {
      {0, 1},   {40, 7},  {100, 10}, {101, 101}, {102, 3},
      {151, 50}, {400, 13}, {1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << "/" << c.chunk);
    const std::string data = Numbered(c.total);
    CircularFileStream file(kMax);
    ASSERT_TRUE(file.Open(path, "wb", nullptr));
    for (size_t pos = 0; pos < data.size(); pos += c.chunk) {
      const size_t len = std::min(c.chunk, data.size() - pos);
      ASSERT_EQ(SR_SUCCESS,
                file.WriteAll(data.data() + pos, len, nullptr, nullptr));
    }
    size_t size = 0;
    ASSERT_TRUE(file.GetSize(&size));
    EXPECT_LE(size, kMax);

    // A new stream yields nothing before it is opened for reading.
    CircularFileStream fresh(kMax);
    char b;
    EXPECT_EQ(SR_EOS, fresh.Read(&b, 1, nullptr, nullptr));

    ASSERT_TRUE(file.Open(path, "rb", nullptr));
    // With 102 bytes the last one overwrites offset 50. Reading gives [0, 50), [51, 101) and [50,
    // 51), which are data bytes 0 to 49 and then 51 to 101.
    const std::string expected =
        data.size() <= kMax
            ? data
            : data.substr(0, kMax / 2) +
                  data.substr(data.size() - (kMax - kMax / 2));
    EXPECT_EQ(expected, ReadAll(&file, 1 + c.total % 17));
  }
}

}  // namespace
}  // namespace ostin
