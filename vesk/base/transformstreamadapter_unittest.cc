/*
 * Drives TransformStreamAdapter in both directions with real bzip2 data, a plain copying
 * transformation and deliberately misbehaving ones. Each test hands newly allocated stream and
 * transformation objects to an adapter, which owns them from then on, so a raw pointer kept by a
 * test is good while that adapter lives. When writing, bytes pass through the transformation into
 * a memory, file or capacity-limited sink, and Close matters because it draws out the final
 * output. When reading, the adapter pulls from a memory stream until it reports its end or an
 * error.
 */
#include "vesk/base/transformstreamadapter.h"

#include <bzlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/missing.h"
#include "vesk/base/filestream.h"
#include "vesk/base/logging.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace {

// Compresses (or decompresses) with libbz2, block size 9.
class Bzip2Transform : public StreamTransform {
 public:
  explicit Bzip2Transform(bool compress) : compress_(compress) {
    // libbz2 takes its allocator hooks from this struct during init, and null ones make it use
    // malloc and free, so the zeroing has to come first.
    memset(&stream_, 0, sizeof(stream_));
    int rc = compress ? BZ2_bzCompressInit(&stream_, 9, 0, 0)
                      : BZ2_bzDecompressInit(&stream_, 0, 0);
    EXPECT_EQ(BZ_OK, rc);
  }
  ~Bzip2Transform() override {
    if (compress_) {
      BZ2_bzCompressEnd(&stream_);
    } else {
      BZ2_bzDecompressEnd(&stream_);
    }
  }

  StreamResult Transform(const void* input, size_t* in_len, void* output,
                         size_t* out_len, bool flush) override {
    stream_.next_in = const_cast<char*>(static_cast<const char*>(input));
    // On return avail_in and avail_out hold what is left over, and subtracting them turns the
    // lengths into amounts used: 1000 bytes offered with 300 left gives 700 consumed.
    stream_.avail_in = static_cast<unsigned int>(*in_len);
    stream_.next_out = static_cast<char*>(output);
    stream_.avail_out = static_cast<unsigned int>(*out_len);
    int rc;
    if (compress_) {
      // BZ_FINISH has to be repeated until BZ_STREAM_END arrives, because the final block may not
      // fit the output space of one call. After the first BZ_FINISH the library refuses BZ_RUN, so
      // |flush| must stay true once given.
      rc = BZ2_bzCompress(&stream_, flush ? BZ_FINISH : BZ_RUN);
    } else {
      // The compressed data marks its own end, so |flush| plays no part here. Input that stops
      // early yields BZ_OK without output instead of an error, and the adapter has to notice the
      // lack of progress itself.
      rc = BZ2_bzDecompress(&stream_);
    }
    *in_len -= stream_.avail_in;
    *out_len -= stream_.avail_out;
    // BZ_OK comes from the decompressor, the other two OK codes from the compressor. The default
    // covers BZ_PARAM_ERROR too, which a BZ_RUN call returns when it can make no progress.
    switch (rc) {
      case BZ_STREAM_END:
        return SR_EOS;
      case BZ_OK:
      case BZ_RUN_OK:
      case BZ_FINISH_OK:
        return SR_SUCCESS;
      default:
        return SR_ERROR;
    }
  }

 private:
  bool compress_;
  bz_stream stream_;
};

// Copies input to output; finished once flushing finds no input left.
class IdentityTransform : public StreamTransform {
 public:
  StreamResult Transform(const void* input, size_t* in_len, void* output,
                         size_t* out_len, bool flush) override {
    size_t n = std::min(*in_len, *out_len);
    // With nothing to copy the pointers may be null, which memcpy does not permit even for zero
    // bytes.
    if (n) memcpy(output, input, n);
    *in_len = n;
    *out_len = n;
    // The flushing call that copies the last bytes still reports success; the end comes with the
    // next one, which finds n at 0.
    return (flush && n == 0) ? SR_EOS : SR_SUCCESS;
  }
};

// Misbehaving transformations.
class ScriptedTransform : public StreamTransform {
 public:
  enum Mode { kFails, kSilentWhenFlushing, kStalls };
  explicit ScriptedTransform(Mode mode) : mode_(mode) {}
  StreamResult Transform(const void* input, size_t* in_len, void* output,
                         size_t* out_len, bool flush) override {
    if (mode_ == kFails) return SR_ERROR;
    // Success with both counts at zero and no SR_EOS is the answer that could keep a caller
    // looping forever. kStalls gives it from the first call, kSilentWhenFlushing after copying
    // normally until flushing begins.
    if (mode_ == kStalls || flush) {
      *in_len = 0;
      *out_len = 0;
      return SR_SUCCESS;
    }
    return identity_.Transform(input, in_len, output, out_len, flush);
  }

 private:
  Mode mode_;
  IdentityTransform identity_;
};

// A sink that takes at most |capacity| more bytes, then blocks; or fails.
class SinkStream : public StreamInterface {
 public:
  SinkStream(std::string* data, size_t capacity)
      : capacity_(capacity), data_(data) {}
  StreamState GetState() const override { return SS_OPEN; }
  StreamResult Read(void*, size_t, size_t*, int*) override { return SR_EOS; }
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override {
    // Checked before the capacity, so a failing sink with no room reports error 5 and not
    // SR_BLOCK.
    if (fail_) {
      if (error) *error = 5;
      return SR_ERROR;
    }
    if (capacity_ == 0) return SR_BLOCK;
    size_t n = std::min(data_len, capacity_);
    data_->append(static_cast<const char*>(data), n);
    capacity_ -= n;
    if (written) *written = n;
    return SR_SUCCESS;
  }
  void Close() override { closed_ = true; }

  size_t capacity_;
  bool fail_ = false;
  bool closed_ = false;

 private:
  std::string* data_;
};

std::string TestData(size_t size) {
  std::string data;
  data.reserve(size);
  uint32_t x = 12345;
  while (data.size() < size) {
    x = x * 1103515245 + 12345;
    // Lines of words from a small alphabet: compressible, not trivial.
    data += "line " + std::to_string(x % 1000) + " of the log\n";
  }
  data.resize(size);
  return data;
}

std::string Decompress(const std::string& compressed, size_t expected_size) {
  // The spare byte lets output that is one byte too long decompress and then differ in the
  // comparison; still longer output fails with BZ_OUTBUFF_FULL.
  std::string out(expected_size + 1, '\0');
  unsigned int out_len = static_cast<unsigned int>(out.size());
  int rc = BZ2_bzBuffToBuffDecompress(
      out.data(), &out_len, const_cast<char*>(compressed.data()),
      static_cast<unsigned int>(compressed.size()), 0, 0);
  EXPECT_EQ(BZ_OK, rc);
  out.resize(rc == BZ_OK ? out_len : 0);
  return out;
}

std::string Compress(const std::string& data) {
  // libbz2 guarantees that the result fits in the input size plus 1% plus 600 bytes; 5000 bytes of
  // input get 5650.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned int out_len = static_cast<unsigned int>(out.size());
  EXPECT_EQ(BZ_OK, BZ2_bzBuffToBuffCompress(
                       out.data(), &out_len, const_cast<char*>(data.data()),
                       static_cast<unsigned int>(data.size()), 9, 0, 0));
  out.resize(out_len);
  return out;
}

// Everything the adapter gives until it stops; the final result in |last|.
std::string ReadAllFrom(StreamInterface* stream, StreamResult* last,
                        int* error, size_t chunk = 700) {
  std::string out;
  std::string buffer(chunk, '\0');
  while (true) {
    size_t read = 0;
    StreamResult result = stream->Read(buffer.data(), chunk, &read, error);
    if (result != SR_SUCCESS) {
      *last = result;
      return out;
    }
    out.append(buffer.data(), read);
  }
}

bool WriteAllTo(StreamInterface* stream, const std::string& data,
                size_t chunk) {
  for (size_t pos = 0; pos < data.size();) {
    size_t n = std::min(chunk, data.size() - pos);
    size_t written = 0;
    int error = 0;
    if (stream->Write(data.data() + pos, n, &written, &error) != SR_SUCCESS) {
      return false;
    }
    pos += written;
  }
  return true;
}

bool HaveTool(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(TransformStreamAdapterTest, CompressorWritesFinalBlockOnlyOnClose) {
  const std::string data = TestData(300000);
  MemoryStream* sink = new MemoryStream;
  TransformStreamAdapter adapter(sink, new Bzip2Transform(true), false);
  ASSERT_TRUE(WriteAllTo(&adapter, data, 4096));
  size_t before_close = 0;
  ASSERT_TRUE(sink->GetSize(&before_close));
  // The whole input fits one 900 KB block, which the compressor holds.
  EXPECT_EQ(0u, before_close);

  adapter.Close();
  size_t after_close = 0;
  ASSERT_TRUE(sink->GetSize(&after_close));
  ASSERT_GT(after_close, 0u);
  EXPECT_LT(after_close, data.size() / 4);
  EXPECT_EQ(data, Decompress(std::string(sink->GetBuffer(), after_close),
                             data.size()));

  // Once closed, the adapter takes nothing more.
  size_t written = 0;
  EXPECT_EQ(SR_EOS, adapter.Write("x", 1, &written, nullptr));
  // And a write adapter cannot be read.
  char byte;
  EXPECT_EQ(SR_EOS, adapter.Read(&byte, 1, nullptr, nullptr));
}

TEST(TransformStreamAdapterTest, Bzip2FileIsAcceptedByTheBzip2Tool) {
  if (!HaveTool("bzip2")) VESK_TEST_MISSING() << "bzip2 is not installed";
  const std::string path =
      testing::TempDir() + "vesk_transform_" + std::to_string(getpid()) +
      ".bz2";
  // More than one compressor block, written in odd-sized pieces.
  const std::string data = TestData(2 * 1000 * 1000);
  {
    FileStream* file = new FileStream;
    ASSERT_TRUE(file->Open(path, "wb", nullptr));
    TransformStreamAdapter adapter(file, new Bzip2Transform(true), false);
    ASSERT_TRUE(WriteAllTo(&adapter, data, 3001));
    // Writes the last block and the end marker; leaving the scope then destroys the adapter and
    // its file before the tool opens the path.
    adapter.Close();
  }
  std::string test_command = "bzip2 -tq '" + path + "'";
  EXPECT_EQ(0, std::system(test_command.c_str()));

  std::string out_path = path + ".out";
  std::string decode_command =
      "bzip2 -dc '" + path + "' > '" + out_path + "'";
  ASSERT_EQ(0, std::system(decode_command.c_str()));
  FILE* f = fopen(out_path.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  std::string decoded;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
    decoded.append(buffer, n);
  }
  fclose(f);
  EXPECT_TRUE(decoded == data);
  unlink(path.c_str());
  unlink(out_path.c_str());
}

TEST(TransformStreamAdapterTest, ReadDirectionCompressesAndDecompresses) {
  const std::string data = TestData(100000);
  StreamResult last = SR_SUCCESS;
  int error = 0;

  // The end of the memory stream is what makes the adapter start flushing, so the complete
  // compressed stream comes out without a Close.
  TransformStreamAdapter compressor(
      new MemoryStream(data.data(), data.size()), new Bzip2Transform(true),
      true);
  const std::string compressed = ReadAllFrom(&compressor, &last, &error);
  EXPECT_EQ(SR_EOS, last);
  EXPECT_EQ(data, Decompress(compressed, data.size()));
  // A read adapter cannot be written.
  EXPECT_EQ(SR_EOS, compressor.Write("x", 1, nullptr, nullptr));

  // Small reads through a decompressor give back the original.
  TransformStreamAdapter decompressor(
      new MemoryStream(compressed.data(), compressed.size()),
      new Bzip2Transform(false), true);
  // At 97 bytes a call the 100000 bytes take at least 1031 successful reads, so output has to
  // carry over correctly between calls.
  EXPECT_EQ(data, ReadAllFrom(&decompressor, &last, &error, 97));
  EXPECT_EQ(SR_EOS, last);
  EXPECT_EQ(SR_EOS, decompressor.Read(&error, 1, nullptr, nullptr));
}

TEST(TransformStreamAdapterTest, ReadDirectionFailures) {
  const std::string data = TestData(5000);
  const std::string compressed = Compress(data);
  // The rows reach the same code, -1, by different routes: an error returned outright, no end
  // after flushing, a compressed stream cut in half that lacks its end, and no progress even
  // before flushing. The objects in a row belong to the adapter built from it, so a row can be
  // used once.
  struct Case {
    const char* name;
    StreamInterface* source;
    StreamTransform* transform;
    int error;
  } cases[] = {
      {"transformation fails", new MemoryStream(data.data(), data.size()),
       new ScriptedTransform(ScriptedTransform::kFails), -1},
      {"no output while flushing", new MemoryStream(data.data(), data.size()),
       new ScriptedTransform(ScriptedTransform::kSilentWhenFlushing), -1},
      {"truncated compressed input",
       new MemoryStream(compressed.data(), compressed.size() / 2),
       new Bzip2Transform(false), -1},
      {"transformation stalls", new MemoryStream(data.data(), data.size()),
       new ScriptedTransform(ScriptedTransform::kStalls), -1},
  };
  for (Case& c : cases) {
    TransformStreamAdapter adapter(c.source, c.transform, true);
    StreamResult last = SR_SUCCESS;
    int error = 0;
    ReadAllFrom(&adapter, &last, &error);
    EXPECT_EQ(SR_ERROR, last) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
    // The error is kept.
    error = 0;
    char byte;
    // |error| was reset to 0, so finding the code again shows that the adapter stored it and
    // reports it on later reads.
    EXPECT_EQ(SR_ERROR, adapter.Read(&byte, 1, nullptr, &error)) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
  }
}

TEST(TransformStreamAdapterTest, WriteDirectionKeepsDataWhenTheSinkBlocks) {
  const std::string data = TestData(5000);
  std::string out;
  SinkStream* sink = new SinkStream(&out, 0);
  TransformStreamAdapter adapter(sink, new IdentityTransform, false);

  // A zero-length write returns at once.
  size_t written = 99;
  EXPECT_EQ(SR_SUCCESS, adapter.Write(data.data(), 0, &written, nullptr));
  EXPECT_EQ(0u, written);

  size_t pos = 0;
  int blocks = 0;
  while (pos < data.size()) {
    // Each block frees 250 bytes, so 5000 bytes need around 20 rounds; the limit turns a stall
    // into a failed test instead of an endless loop.
    ASSERT_LT(blocks, 1000) << "no progress at " << pos;
    written = 0;
    int error = 0;
    StreamResult result = adapter.Write(
        data.data() + pos, std::min<size_t>(600, data.size() - pos), &written,
        &error);
    // SR_BLOCK must mean that none of this call's input was taken, because the same position is
    // offered again. Had some been accepted, those bytes would appear twice in |out|.
    if (result == SR_BLOCK) {
      ++blocks;
      sink->capacity_ += 250;  // the reader drains a little
      continue;
    }
    ASSERT_EQ(SR_SUCCESS, result);
    pos += written;
  }
  EXPECT_GT(blocks, 0);
  // Bytes the adapter accepted may still sit in its buffer, and Close gives them up if the sink
  // blocks, so the limit is lifted first.
  sink->capacity_ = SIZE_MAX;
  adapter.Close();
  EXPECT_TRUE(sink->closed_);
  // Every byte once, in order: nothing repeated, nothing lost.
  EXPECT_TRUE(out == data);
}

TEST(TransformStreamAdapterTest, CloseGivesUpWhenTheSinkBlocksOrFails) {
  std::string log;
  StringStream log_stream(log);
  LogMessage::AddLogToStream(&log_stream, LS_WARNING);
  for (bool fail : {false, true}) {
    std::string out;
    SinkStream* sink = new SinkStream(&out, 0);
    sink->fail_ = fail;
    TransformStreamAdapter adapter(sink, new Bzip2Transform(true), false);
    size_t written = 0;
    // The compressor takes the input; nothing reaches the sink yet.
    EXPECT_EQ(SR_SUCCESS, adapter.Write("abc", 3, &written, nullptr));
    EXPECT_EQ(3u, written);
    adapter.Close();  // must return
    EXPECT_TRUE(sink->closed_);
    EXPECT_TRUE(out.empty());
  }
  // The stream and its string are locals, so the logger must let go of the stream before they are
  // destroyed.
  LogMessage::RemoveLogToStream(&log_stream);
  EXPECT_NE(std::string::npos,
            log.find("final output not written: the stream blocked"))
      << log;
  EXPECT_NE(std::string::npos, log.find("final output not written: error 5"))
      << log;
}

TEST(TransformStreamAdapterTest, WriteDirectionFailures) {
  std::string out;
  TransformStreamAdapter failing(
      new SinkStream(&out, SIZE_MAX),
      new ScriptedTransform(ScriptedTransform::kFails), false);
  int error = 0;
  EXPECT_EQ(SR_ERROR, failing.Write("abc", 3, nullptr, &error));
  EXPECT_EQ(-1, error);

  // A transformation that never finishes its output cannot hang Close.
  TransformStreamAdapter silent(
      new SinkStream(&out, SIZE_MAX),
      new ScriptedTransform(ScriptedTransform::kSilentWhenFlushing), false);
  EXPECT_EQ(SR_SUCCESS, silent.Write("abc", 3, nullptr, &error));
  silent.Close();
  // The exact match also shows that the failing adapter above added nothing to the shared string.
  // The three bytes were copied before flushing began, so giving up loses none of them.
  EXPECT_EQ("abc", out);

  // The sink's error is passed on.
  SinkStream* sink = new SinkStream(&out, SIZE_MAX);
  sink->fail_ = true;
  TransformStreamAdapter broken(sink, new IdentityTransform, false);
  size_t written = 0;
  // The first call's input was taken by the transformation before the sink
  // failed; the failure shows on the next call.
  broken.Write("abc", 3, &written, &error);
  EXPECT_EQ(SR_ERROR, broken.Write("def", 3, &written, &error));
  EXPECT_EQ(5, error);
}

}  // namespace
}  // namespace vesk_base
