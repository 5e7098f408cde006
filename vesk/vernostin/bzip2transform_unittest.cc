/*
 * Round trips prove the transform: CompressDirect drives Transform by hand with chosen piece
 * sizes, DecompressThroughAdapter reads the result back through a TransformStreamAdapter, and the
 * text must come out equal to what went in. Where the bzip2 program is installed, the same bytes
 * also go to a file in a temporary folder for that program to check and unpack. The other tests
 * write through the adapter, with empty writes around the real one, and provoke failures: a
 * refused block size, data that is not bzip2 and a stream cut in half.
 */
#include "vesk/vernostin/bzip2transform.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/transformstreamadapter.h"

namespace ostin {
namespace {

using vesk_base::MemoryStream;
using vesk_base::SR_EOS;
using vesk_base::SR_ERROR;
using vesk_base::SR_SUCCESS;
using vesk_base::StreamResult;
using vesk_base::TransformStreamAdapter;
using vesk_base::testing_util::FindProgram;
using vesk_base::testing_util::TempFolder;

// Text with repeats and some noise, so that bzip2 has blocks to work on.
std::string Sample(size_t size) {
  std::string s;
  uint32_t x = 12345;
  while (s.size() < size) {
    // Unsigned arithmetic wraps modulo 2^32, so the fixed start value yields the same text on
    // every run.
    x = x * 1103515245u + 12345u;
    s += "line " + std::to_string(x % 1000) + " of the log\n";
    s.push_back(static_cast<char>(x >> 24));
  }
  // The loop overshoots by up to a line; the cut makes the length exact, and size 0 gives an empty
  // string.
  s.resize(size);
  return s;
}

// Compresses |input| by calling Transform directly with an output buffer of
// |out_size| bytes, feeding at most |in_size| bytes per call.
bool CompressDirect(const std::string& input, size_t in_size, size_t out_size,
                    std::string* output) {
  Bzip2Transform t(true, 9);
  size_t pos = 0;
  std::string buffer(out_size, '\0');
  // The bound turns a transform that stops making progress into a failure instead of an endless
  // loop.
  for (int guard = 0; guard < 50000000; ++guard) {
    size_t in_len = std::min(in_size, input.size() - pos);
    size_t out_len = out_size;
    // Flushing starts once all input is consumed and then stays on, with in_len 0, until the end
    // of stream. Empty input flushes from the first call, and a one-byte output buffer needs many
    // flushing calls.
    const bool flush = pos == input.size();
    StreamResult r =
        t.Transform(input.data() + pos, &in_len, &buffer[0], &out_len, flush);
    if (r == SR_ERROR) return false;
    // Transform has replaced in_len by the count it consumed, so whatever it left is offered again
    // in the next round.
    pos += in_len;
    // Appending comes before the end test because the call that returns SR_EOS may also deliver
    // bytes.
    output->append(buffer, 0, out_len);
    if (r == SR_EOS) return true;
  }
  return false;
}

std::string DecompressThroughAdapter(const std::string& compressed) {
  // The block size 0 does no harm here, as the constructor uses it only when compressing.
  TransformStreamAdapter reader(
      new MemoryStream(compressed.data(), compressed.size()),
      new Bzip2Transform(false, 0), true);
  std::string out;
  char buf[333];
  size_t n = 0;
  StreamResult r;
  while ((r = reader.Read(buf, sizeof(buf), &n, nullptr)) == SR_SUCCESS)
    out.append(buf, n);
  // The loop also stops on an error, so the last result must be checked to tell a complete stream
  // from a broken one.
  EXPECT_EQ(SR_EOS, r);
  return out;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  // Bytes are appended by count, not as a C string, because the sample may contain zero bytes.
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Bzip2TransformTest, RoundTripsThroughAdapterAndTheBzip2Tool) {
  const bool have_tool = !FindProgram("bzip2").empty();
  if (!have_tool)
    VESK_TEST_LEFT_OUT() << "bzip2 is not installed: the tool's reading of the streams is left out";
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    size_t size;
    size_t in_piece;
    size_t out_piece;
  } cases[] = {
      {0, 1, 1},             // empty input: only the end of stream
      {1, 1, 1},             // one-byte output buffers all the way
      {5000, 7, 1},
      {1200000, 65536, 4096},  // more than one 900 kB block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string input = Sample(c.size);
    std::string compressed;
    ASSERT_TRUE(CompressDirect(input, c.in_piece, c.out_piece, &compressed));
    ASSERT_GE(compressed.size(), 4u);
    // A bzip2 stream opens with "BZh" and the block size digit, here the 9 that CompressDirect
    // passes.
    EXPECT_EQ("BZh9", compressed.substr(0, 4));
    EXPECT_EQ(input, DecompressThroughAdapter(compressed));

    if (!have_tool) continue;
    // The size in the name gives each case a file of its own.
    const std::string path =
        dir.Write("sample" + std::to_string(c.size) + ".bz2", compressed);
    EXPECT_EQ(0, system(("bzip2 -tq '" + path + "'").c_str()));
    EXPECT_EQ(input, RunCommand("bzip2 -dc '" + path + "'"));
  }
}

TEST(Bzip2TransformTest, WriteAdapterWithEmptyWritesAndFlush) {
  // The adapter offers empty input while running; that must not fail.
  std::string sink;
  {
    TransformStreamAdapter writer(new vesk_base::StringStream(sink),
                                  new Bzip2Transform(true, 9), false);
    size_t written = 0;
    EXPECT_EQ(SR_SUCCESS, writer.Write("", 0, &written, nullptr));
    EXPECT_EQ(0u, written);
    const std::string text = Sample(3000);
    EXPECT_EQ(SR_SUCCESS,
              writer.WriteAll(text.data(), text.size(), nullptr, nullptr));
    EXPECT_EQ(SR_SUCCESS, writer.Write("", 0, &written, nullptr));
    // The sink must hold a finished stream before it is read back, since DecompressThroughAdapter
    // expects SR_EOS.
    writer.Close();
    EXPECT_EQ(text, DecompressThroughAdapter(sink));
  }
}

TEST(Bzip2TransformTest, FailuresAreErrors) {
  // Block size 0 is refused by the library: no state, every call fails.
  Bzip2Transform broken(true, 0);
  char in[4] = {'a', 'b', 'c', 'd'};
  char out[64];
  size_t in_len = sizeof(in), out_len = sizeof(out);
  EXPECT_EQ(SR_ERROR, broken.Transform(in, &in_len, out, &out_len, true));

  // Data that is not bzip2.
  Bzip2Transform decompress(false, 0);
  const std::string junk = "this is not compressed at all";
  // Both lengths are in-out arguments and are set afresh for each direct call.
  in_len = junk.size();
  out_len = sizeof(out);
  EXPECT_EQ(SR_ERROR,
            decompress.Transform(junk.data(), &in_len, out, &out_len, false));

  // A truncated stream cannot be read to its end.
  std::string compressed;
  ASSERT_TRUE(CompressDirect(Sample(10000), 10000, 4096, &compressed));
  compressed.resize(compressed.size() / 2);
  TransformStreamAdapter reader(
      new MemoryStream(compressed.data(), compressed.size()),
      new Bzip2Transform(false, 0), true);
  char buf[512];
  size_t n = 0;
  StreamResult r;
  while ((r = reader.Read(buf, sizeof(buf), &n, nullptr)) == SR_SUCCESS) {
  }
  // A cut stream must end in an error; SR_EOS here would pass half the data off as complete.
  EXPECT_EQ(SR_ERROR, r);
}

}  // namespace
}  // namespace ostin
