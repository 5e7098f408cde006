/*
 * Checks the file reader against real files in a temporary folder, covering window movement, the
 * edges of peeking and seeking, type detection and the error class of each failed open. The window
 * cases read bufOffsetE and bufIndexE directly, because a wrongly placed window can still deliver
 * right bytes. The last case also covers the counted pointer that opens such streams.
 */
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
// 1. A window misplaced by 256 bytes therefore shows.
std::string inFileBytes(int sizeA) {
  std::string bytesL(static_cast<size_t>(sizeA), 0);
  for (int i = 0; i < sizeA; ++i)
    bytesL[i] = static_cast<char>(i * 131 + i / 256);
  return bytesL;
}

TEST(EsmInFStreamTest, WindowsMoveBackToEndAtTheEndOfTheFile) {
  TarselTestFolder folder;
  std::string bytes = inFileBytes(20000);
  std::string name = folder.make("w.bin", bytes);
  esm_InFStream in(ert_String(name.c_str()), esm_IO_BINARY);
  EXPECT_EQ(in.length(), 20000);
  for (int i = 0; i < 16384; ++i) ASSERT_EQ(in._get(), uint8(bytes[i])) << i;
  EXPECT_EQ(in.bufOffsetE, 0);
  EXPECT_EQ(in.bufE.sizeE, 16384);
  // The first window is used up, so this peek loads the last 16384 bytes, which start at 20000 -
  // 16384 = 3616.
  EXPECT_EQ(in._peek(), uint8(bytes[16384]));
  EXPECT_EQ(in.bufOffsetE, 3616);
  EXPECT_EQ(in.bufIndexE, 16384 - 3616);
  // Reads across windows, also from before the current one.
  std::vector<uint8> all(20000);
  // The window still starts at 3616, so the index is now -3616 and the next read must reload
  // backwards.
  in.seek(0, 0);
  EXPECT_EQ(in._read(all.data(), 7000), 7000);
  // More is asked than the 13000 bytes left, and they span two windows.
  EXPECT_EQ(in._read(all.data() + 7000, 20000), 13000);
  EXPECT_EQ(std::string(all.begin(), all.end()), bytes);
  EXPECT_EQ(in._get(), 0);
  EXPECT_TRUE(in.eof());
  in._putBack(0);
  EXPECT_EQ(in._get(), uint8(bytes[19999]));
  in.seek(100, 0);
  uint8 peeked[16384];
  EXPECT_EQ(in._peek(peeked, 16384), 16384);
  EXPECT_EQ(peeked[0], uint8(bytes[100]));
  EXPECT_EQ(in.tell(), 100);
  EXPECT_TRUE(in.setBuffer(0, 5, 16384));
  // The window can start no later than 3616, so the request is not met exactly, yet the index
  // 15384 keeps the position at 19000.
  EXPECT_FALSE(in.setBuffer(19000, 0, 16384));
  EXPECT_EQ(in.tell(), 19000);
}

TEST(EsmInFStreamTest, PeekPutBackAndSeekEdges) {
  TarselTestFolder folder;
  std::string small = folder.make("s.bin", "0123456789");
  std::string empty = folder.make("e.bin", "");
  esm_InFStream in(ert_String(small.c_str()), esm_IO_BINARY);
  std::vector<uint8> buf(16385);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { in._peek(buf.data(), 16385); }),
            std::string(
                "ert_Error int64 esm_InFStream::_peek( void* bufA, int64 sizeA "
                "): sizeA '16385' is larger than buffer size '16384'"));
  // The largest permitted size passes the check and is then clipped to the file's 10 bytes.
  EXPECT_EQ(in._peek(buf.data(), 16384), 10);
  in._putBack(0);  // at 0 of a non-empty file: nothing
  EXPECT_EQ(in.tell(), 0);
  EXPECT_EQ(in.seek(-3, 0), 0);
  // Type 2 counts from the end, 10 - 3 = 7; type 1 counts from the current position, 7 + 2 = 9.
  EXPECT_EQ(in.seek(-3, 2), 7);
  EXPECT_EQ(in.seek(2, 1), 9);
  // A position past the end is kept, and reads from there deliver nothing.
  EXPECT_EQ(in.seek(5, 1), 14);
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in._get(), 0);
  EXPECT_EQ(in._read(buf.data(), 4), 0);
  EXPECT_EQ(in._peek(buf.data(), 4), 0);

  esm_InFStream zero(ert_String(empty.c_str()), esm_IO_BINARY);
  EXPECT_TRUE(zero.eof());
  EXPECT_EQ(zero._get(), 0);
  EXPECT_EQ(
      tarselThrownText<ert_Error>([&] { zero._putBack(0); }),
      std::string("ert_Error void esm_InFStream::_putBack( uint8 /*byteA*/ ): "
                  "file length is zero"));
  // A closed stream also has length 0, so the closed test must come first to give its own message.
  zero.close();
  EXPECT_EQ(
      tarselThrownText<ert_Error>([&] { zero._putBack(0); }),
      std::string("ert_Error void esm_InFStream::_putBack( uint8 /*byteA*/ ): "
                  "file is closed"));
}

TEST(EsmInFStreamTest, NamesIoTypesAndTypedReads) {
  TarselTestFolder folder;
  std::string text = folder.make("model.txt", "# model\nsize = 3\n");
  std::string png = folder.make("pic.PNG", "size = 3");
  esm_InFStream in(ert_String(text.c_str()), esm_IO_AUTO);
  std::string libraryName = text;
  // The stream stores its name with backslashes, so the expected text is converted likewise.
  for (char& c : libraryName) c = c == '/' ? '\\' : c;
  EXPECT_STREQ(in.fileName(), libraryName.c_str());
  EXPECT_EQ(std::string(in.filePath()),
            libraryName.substr(0, libraryName.rfind('\\')));
  EXPECT_EQ(in.ioType(), esm_IO_ASCII);
  EXPECT_NE(in.fileHandle(), -1);
  int32 size = 0;
  in.check("size =");
  in.read(size);
  EXPECT_EQ(size, 3);
  // The content is plain text, so the type can only come from the name, whose ending is in upper
  // case.
  EXPECT_EQ(esm_InFStream(ert_String(png.c_str()), esm_IO_AUTO).ioType(),
            esm_IO_PNG);
  // A name given in the library's form opens as well.
  esm_InFStream again(ert_String(libraryName.c_str()), esm_IO_BINARY);
  // The two lines have 8 and 9 bytes with their line ends.
  EXPECT_EQ(again.length(), 17);
}

TEST(EsmInFStreamTest, OpenFailuresByClass) {
  TarselTestFolder folder;
  folder.make("dir/");
  const std::string signature =
      "void esm_InFStream::open( const ert_String& fileA, esm_IOType ioTypeA )";
  std::string missing = folder.path() + "/missing.txt";
  std::string directory = folder.path() + "/dir";
  esm_InFStream in;
  try {
    in.open(ert_String(missing.c_str()), esm_IO_AUTO);
    FAIL();
  } catch (const esm_NotFoundError& e) {
    // The message carries the name as given, with its slashes, not the stored form.
    EXPECT_EQ(std::string(e.text()), "esm_NotFoundError " + signature +
                                         ": (File '" + missing +
                                         "') File not found");
  }
  EXPECT_FALSE(in.open());
  // The name survives the failed open, although the stream is closed.
  EXPECT_NE(in.fileName(), nullptr);
  try {
    in.open(ert_String(directory.c_str()), esm_IO_AUTO);
    FAIL();
  } catch (const esm_AccessError& e) {
    EXPECT_EQ(std::string(e.text()),
              "esm_AccessError " + signature + ": (File '" + directory +
                  "') Read permission denied or given path is directory");
  }
  // A FIFO is no regular file: refused at once, never waited on.
  std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(in.open(ert_String(fifo.c_str()), esm_IO_AUTO),
               esm_AccessError);
  std::string file = folder.make("f.txt");
  // The checked build's type check needs a descriptor of its own the first
  // time it meets a class; meet it while descriptors are left.
  { esm_HandleError warm("warm"); }
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // An open takes the lowest free descriptor, so every number below the probe is in use. With the
  // limit set to that number, the next open finds none left.
  int probe = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Carries the outcome past the restored limit, so the check itself runs with descriptors
  // available again.
  bool handleError = false;
  try {
    in.open(ert_String(file.c_str()), esm_IO_AUTO);
  } catch (const esm_HandleError& e) {
    handleError = std::string(e.text()).find(
                      "No more file handles available (too many open files)") !=
                  std::string::npos;
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(handleError);
  EXPECT_THROW(esm_InFStreamPtr::create(missing.c_str(), esm_IO_AUTO),
               esm_NotFoundError);
  esm_InFStreamPtr ptr = esm_InFStreamPtr::create(file.c_str(), esm_IO_AUTO);
  // adopt() takes over the new object's first reference without adding one; the copy below adds
  // the second.
  EXPECT_EQ(ptr->refCountE, 1);
  esm_InFStreamPtr shared = ptr;
  EXPECT_EQ(ptr->refCountE, 2);
}

}  // namespace
