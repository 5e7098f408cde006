/*
 * Drives the output file stream against real files and compares both the file's bytes and the
 * stream's counters. Files live in a TarselTestFolder and are read back while bytes are still
 * buffered as well as after closing. A device that opens but takes no data serves for the write
 * failures. Where error texts are compared, they are compared whole, so a changed message in the
 * stream code breaks these tests.
 */
#include "tarsel_legacy/Kernel/common/src/esm_outfstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_outfstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Gathers the text sent to the message output while outTestSink is installed; cleared before use.
std::string outTestSinkText;
void outTestSink(const char* textA) { outTestSinkText += textA; }

TEST(EsmOutFStreamTest, TruncatesOnlyWhenAsked) {
  TarselTestFolder folder;
  std::string name = folder.make("t.txt", "0123456789");
  {
    // The scope ends before the read, since the destructor is what writes the three buffered
    // bytes.
    esm_OutFStream out;
    out.open(name.c_str(), esm_IO_ASCII, false);
    out.write("abc");
  }
  EXPECT_EQ(folder.read(name), "abc3456789");
  esm_OutFStreamPtr ptr =
      esm_OutFStreamPtr::create(name.c_str(), esm_IO_ASCII, true);
  ptr->write("xy");
  ptr->close();
  EXPECT_EQ(folder.read(name), "xy");
}

TEST(EsmOutFStreamTest, AsciiRefusesPositions) {
  TarselTestFolder folder;
  esm_OutFStream out;
  out.open((folder.path() + "/a.txt").c_str(), esm_IO_ASCII, true);
  // Lambdas without captures convert to plain function pointers, so the calls fit in a table.
  struct Case {
    int64 (*call)(esm_OutFStream&);
    const char* message;
  };
  const Case cases[] = {
      {[](esm_OutFStream& s) { return s.tell(); },
       "ert_NotImplementedError int64 esm_OutFStream::tell(): function is not "
       "available in ascii mode"},
      {[](esm_OutFStream& s) { return s.length(); },
       "ert_NotImplementedError int64 esm_OutFStream::length(): function is "
       "not available in ascii mode"},
      {[](esm_OutFStream& s) { return s.seek(0, 0); },
       "ert_NotImplementedError int64 esm_OutFStream::seek( int64 indexA, "
       "int32 seekTypeA ): function is not available in ascii mode"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { c.call(out); }),
              std::string(c.message));
  }
}

TEST(EsmOutFStreamTest, BufferingSeekAndBounds) {
  TarselTestFolder folder;
  std::string name = folder.path() + "/b.bin";
  esm_OutFStream out;
  out.open(name.c_str(), esm_IO_BINARY, true);
  std::vector<uint8> block(40000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8>(i);
  EXPECT_EQ(out._write(block.data(), 40000), 40000);
  // Two full buffers went out, 2 * 16384 = 32768 bytes, and 40000 - 32768 = 7232 remain.
  EXPECT_EQ(out.bufCountE, 7232);
  EXPECT_EQ(out.tell(), 40000);
  EXPECT_EQ(folder.read(name).size(), 32768u);
  EXPECT_EQ(out.length(), 40000);
  // One past the end is refused, while 40000 itself would be allowed.
  EXPECT_EQ(tarselThrownText<esm_BoundsError>([&] { out.seek(40001, 0); }),
            std::string(
                "esm_BoundsError void esm_OutFStream::setBuffer( int64 indexA "
                "): attempt to set write index '40001' beyond file boundaries "
                "[0,40000]"));
  EXPECT_EQ(folder.read(name).size(), 40000u);  // the seek flushed first
  EXPECT_EQ(out.seek(-10, 2), 39990);
  // Four 0xff bytes at 39990 to 39993 move the position to 39994, so 2 further on is 39996.
  out.write(static_cast<int32>(-1));
  EXPECT_EQ(out.seek(2, 1), 39996);
  out._put(0x77);
  EXPECT_EQ(out.seek(5, 0), 5);
  out._put(0x55);
  // The byte 0x55 is flushed before the offset is refused, so it still reaches the file.
  EXPECT_THROW(out.seek(-1, 0), esm_BoundsError);
  out.close();
  std::string bytes = folder.read(name);
  ASSERT_EQ(bytes.size(), 40000u);
  EXPECT_EQ(uint8(bytes[5]), 0x55);
  EXPECT_EQ(bytes.substr(39990, 4), std::string(4, '\xff'));
  EXPECT_EQ(uint8(bytes[39996]), 0x77);
  EXPECT_EQ(uint8(bytes[39999]), uint8(39999));
  // With the buffer gone, both calls find no room and then report the closed file.
  EXPECT_THROW(out._put(1), ert_Error);
  EXPECT_THROW(out._write(block.data(), 20000), ert_Error);
}

TEST(EsmOutFStreamTest, FullDiskIsReportedNotLost) {
  esm_OutFStream out;
  // On Linux /dev/full accepts the open and fails every write for lack of space.
  out.open("/dev/full", esm_IO_BINARY, false);
  out.write(static_cast<int64>(7));
  EXPECT_EQ(
      tarselThrownText<esm_Error>([&] { out.flush(); }),
      std::string("esm_Error int64 esm_OutFStream::flush(): could not write to "
                  "file '\\dev\\full'"));
  EXPECT_EQ(out.bufCountE, 8);  // kept for another try
  EXPECT_EQ(out.bufStartE, 0);
  outTestSinkText.clear();
  // The sink goes in before the inner stream is destroyed, as its destructor prints the error; the
  // previous output is restored right after.
  ert_MessageOutput previous = ert_setMessageOutput(outTestSink);
  {
    esm_OutFStream destroyed;
    destroyed.open("/dev/full", esm_IO_ASCII, false);
    destroyed.write("lost unless reported");
  }
  ert_setMessageOutput(previous);
  EXPECT_EQ(outTestSinkText,
            "esm_Error int64 esm_OutFStream::flush(): could not write to file "
            "'\\dev\\full'\n");
  // The eight bytes still buffered make the flush in close() fail, yet the descriptor is closed.
  EXPECT_THROW(out.close(), esm_Error);
  EXPECT_FALSE(out.open());
}

TEST(EsmOutFStreamTest, OpenFailuresByClass) {
  TarselTestFolder folder;
  folder.make("dir/");
  const std::string signature =
      "void esm_OutFStream::open( const char* fileA, esm_IOType ioTypeA )";
  std::string missing = folder.path() + "/none/x.txt";
  std::string directory = folder.path() + "/dir";
  esm_OutFStream out;
  // Differs from the io type passed to open(), so the later check shows that a failed open leaves
  // it alone.
  out.ioType(esm_IO_BINARY2);
  try {
    out.open(missing.c_str(), esm_IO_ASCII, true);
    // Reached only when open() did not throw.
    FAIL();
  } catch (const esm_NotFoundError& e) {
    EXPECT_EQ(std::string(e.text()), "esm_NotFoundError " + signature +
                                         ": (File '" + missing +
                                         "') Path not found");
  }
  EXPECT_EQ(out.ioType(), esm_IO_BINARY2);
  EXPECT_FALSE(out.open());
  try {
    out.open(directory.c_str(), esm_IO_ASCII, true);
    FAIL();
  } catch (const esm_AccessError& e) {
    EXPECT_EQ(std::string(e.text()),
              "esm_AccessError " + signature + ": (File '" + directory +
                  "') Write permission denied or given path is directory");
  }
  EXPECT_THROW(esm_OutFStreamPtr::create(missing.c_str(), esm_IO_ASCII, true),
               esm_NotFoundError);
}

}  // namespace
