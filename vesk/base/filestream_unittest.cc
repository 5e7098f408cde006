/*
 * Exercises FileStream against real files in a temporary directory that each test gets for itself.
 * The tests write through the stream and then check the result through a second stream or through
 * Slurp, which reads the file independently. They cover positions and sizes, error reporting,
 * reopening, buffering and closing on destruction.
 */
#include "vesk/base/filestream.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

namespace fs = std::filesystem;

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The clock reading and the test name keep concurrent runs out of each other's directories.
    dir_ = fs::temp_directory_path() /
           ("vesk_filestream_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
            info->name());
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directories(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const {
    return (dir_ / name).string();
  }
  // Sees only bytes that have left the stream's buffer, which is what lets tests tell flushed from
  // unflushed data. A file that cannot be opened reads as an empty string.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(FileStreamTest, WriteThenReadBackWithPositionsAndSizes) {
  const std::string path = Path("data.bin");
  FileStream out;
  int error = 0;
  ASSERT_TRUE(out.Open(path, "wb", &error)) << error;
  EXPECT_EQ(SS_OPEN, out.GetState());
  size_t written = 0;
  ASSERT_EQ(SR_SUCCESS, out.Write("hello, file", 11, &written, &error));
  EXPECT_EQ(11u, written);
  // The size counts bytes still buffered by the runtime.
  size_t size = 0, position = 0;
  ASSERT_TRUE(out.GetSize(&size));
  EXPECT_EQ(11u, size);
  ASSERT_TRUE(out.GetPosition(&position));
  EXPECT_EQ(11u, position);
  ASSERT_TRUE(out.Flush());
  out.Close();
  EXPECT_EQ(SS_CLOSED, out.GetState());
  ASSERT_TRUE(FileStream::GetSize(path, &size));
  EXPECT_EQ(11u, size);

  FileStream in;
  ASSERT_TRUE(in.Open(path, "rb", &error)) << error;
  ASSERT_TRUE(in.SetPosition(7));
  size_t available = 0;
  // 11 bytes in the file less position 7 leaves 4.
  ASSERT_TRUE(in.GetAvailable(&available));
  EXPECT_EQ(4u, available);
  char buf[32];
  size_t read = 0;
  // Asks for 32 bytes where 4 remain: the short read succeeds, and only the following one reports
  // the end.
  ASSERT_EQ(SR_SUCCESS, in.Read(buf, sizeof(buf), &read, &error));
  EXPECT_EQ("file", std::string(buf, read));
  EXPECT_EQ(SR_EOS, in.Read(buf, sizeof(buf), &read, &error));
  ASSERT_TRUE(in.GetAvailable(&available));
  EXPECT_EQ(0u, available);

  ASSERT_TRUE(in.SetPosition(0));  // rewinding clears the end of file
  std::string line;
  // The text has no newline, so this also checks that an unterminated last line is returned as a
  // success.
  EXPECT_EQ(SR_SUCCESS, in.ReadLine(&line));
  EXPECT_EQ("hello, file", line);
}

TEST_F(FileStreamTest, FailuresCarryTheErrorAndAClosedStreamEnds) {
  FileStream stream;
  int error = 0;
  EXPECT_FALSE(stream.Open(Path("missing/none.txt"), "rb", &error));
  EXPECT_EQ(ENOENT, error);
  EXPECT_EQ(SS_CLOSED, stream.GetState());

  // Names that cannot be file paths.
  for (const std::string& bad : {std::string(), std::string("a\0b", 3)}) {
    error = 0;
    // Both names are refused before fopen runs, so the error is -1 and not an errno value. The
    // second is built with an explicit length of 3 to keep the NUL inside the string.
    EXPECT_FALSE(stream.OpenShare(bad, "wb", 0x20, &error));
    EXPECT_EQ(-1, error);
  }

  char buf[4];
  size_t n = 0;
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), &n, &error));
  EXPECT_EQ(SR_EOS, stream.Write("x", 1, &n, &error));
  EXPECT_FALSE(stream.SetPosition(0));
  EXPECT_FALSE(stream.GetPosition(&n));
  EXPECT_FALSE(stream.GetSize(&n));
  EXPECT_FALSE(stream.GetAvailable(&n));
  EXPECT_FALSE(stream.Flush());
  EXPECT_FALSE(stream.DisableBuffering());
  stream.Close();  // harmless when closed
  EXPECT_FALSE(FileStream::GetSize(Path("missing"), &n));

  // Reading a file opened for writing, and the reverse, are errors with
  // errno, not end of stream.
  const std::string path = Path("rw.txt");
  ASSERT_TRUE(stream.Open(path, "wb", &error));
  // A successful Open leaves error untouched, so it is cleared here to show that the value checked
  // below comes from Read.
  error = 0;
  EXPECT_EQ(SR_ERROR, stream.Read(buf, sizeof(buf), &n, &error));
  EXPECT_NE(0, error);
  ASSERT_TRUE(stream.Open(path, "rb", &error));
  error = 0;
  EXPECT_EQ(SR_ERROR, stream.Write("x", 1, &n, &error));
  EXPECT_NE(0, error);
}

TEST_F(FileStreamTest, OpenReplacesTheOpenFileAndUnbufferedWritesLand) {
  const std::string first = Path("first.txt"), second = Path("second.txt");
  FileStream stream;
  int error = 0;
  ASSERT_TRUE(stream.Open(first, "wb", &error));
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll("one", 3, nullptr, &error));
  // Opening again closes (and so flushes) the first file.
  ASSERT_TRUE(stream.OpenShare(second, "wb", 0x20, &error));
  EXPECT_EQ("one", Slurp(first));

  // Comes before the first write to the second file, as setvbuf requires.
  ASSERT_TRUE(stream.DisableBuffering());
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll("two", 3, nullptr, &error));
  EXPECT_EQ("two", Slurp(second));  // no flush needed

  // Appending mode keeps what is there.
  ASSERT_TRUE(stream.Open(first, "a", &error));
  ASSERT_EQ(SR_SUCCESS, stream.WriteAll("+1", 2, nullptr, &error));
  // Unbuffered mode belonged to the previous FILE and ended with it. This one is buffered again,
  // so it must be closed before Slurp can count on seeing the appended bytes.
  stream.Close();
  EXPECT_EQ("one+1", Slurp(first));
}

TEST_F(FileStreamTest, DestructionClosesAndFlushes) {
  const std::string path = Path("dtor.txt");
  {
    // The inner scope ends the stream before the file is read, and nothing else closes or flushes
    // it. Passing null for the error and the count also checks that both are optional.
    FileStream stream;
    ASSERT_TRUE(stream.Open(path, "wb", nullptr));
    ASSERT_EQ(SR_SUCCESS, stream.WriteAll("bye", 3, nullptr, nullptr));
  }
  EXPECT_EQ("bye", Slurp(path));
}

}  // namespace
}  // namespace vesk_base
