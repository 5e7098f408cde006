/*
 * Checks the text and binary encodings byte for byte through a memory stream, then the failures
 * through a device with limited room. That device supplies _put() but no block write, so the base
 * class's own byte loop is tested with it.
 */
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The block has no terminating zero, so the length comes from size().
std::string written(esm_OutMemStream& outA) {
  return std::string(reinterpret_cast<const char*>(outA.buffer()),
                     static_cast<size_t>(outA.size()));
}

TEST(EsmOutStreamTest, TextForms) {
  esm_OutMemStream out(esm_IO_ASCII);
  out.write(static_cast<uint8>(255));
  out.write(" ");
  out.write(static_cast<int8>(-1));
  out.write(" ");
  out.write(static_cast<uint16>(65535));
  out.write(" ");
  out.write(static_cast<int16>(-32768));
  out.write(" ");
  out.write(static_cast<uint32>(3000000000u));
  out.write(" ");
  out.write(static_cast<int32>(-7));
  out.write(" ");
  out.write(static_cast<int64>(-9000000000000000000));
  out.write(" ");
  out.writeHex(2748);
  out.write(" ");
  // The float nearest to 0.1 is not exact, but %g rounds it to six digits and prints 0.1.
  out.write(0.1f);
  out.write(" ");
  out.write(1234567.0);
  out.write(" ");
  out.write(true);
  // sync() does nothing for a memory stream, so only the line feed shows.
  out << esm_endl;
  out.write(false);
  EXPECT_EQ(written(out),
            "255 -1 65535 -32768 3000000000 -7 -9000000000000000000 0XABC 0.1 "
            "1.23457e+06 true\nfalse");
}

TEST(EsmOutStreamTest, BinaryForms) {
  esm_OutMemStream out(esm_IO_BINARY);
  out.write(static_cast<int32>(1));
  out.write(static_cast<uint8>(0xAB));
  out.write(static_cast<int16>(-2));
  out.writeHex(0x1F);
  out.write(true);
  out.write(1.0f);
  const uint16 raw[2] = {0x0102, 0x0304};
  // Two elements of two bytes: the result counts bytes.
  EXPECT_EQ(out.write(raw, 2, 2), 4);
  // Low byte first, as on a little-endian machine. The length 4 + 1 + 2 + 4 + 1 + 4 + 4 = 20 is
  // given because the text holds zero bytes, where a plain C string would end.
  const std::string expected(
      "\x01\x00\x00\x00"
      "\xAB"
      "\xFE\xFF"
      "\x1F\x00\x00\x00"
      "\x01"
      "\x00\x00\x80\x3F"
      "\x02\x01\x04\x03",
      20);
  EXPECT_EQ(written(out), expected);
}

// A device that takes |room| bytes and then refuses.
struct FullOut : esm_OutStream {
  using esm_OutStream::_write;
  bool open() const override { return true; }
  // room falls below zero at the first refusal, so later calls are refused too.
  bool _put(uint8) override { return room-- > 0; }
  int64 seek(int64, int32) override { return 0; }
  int64 tell() override { return 0; }
  int room = 0;
};

TEST(EsmOutStreamTest, RefusedWritesThrowTheirMessages) {
  struct Case {
    esm_IOType ioType;
    void (*write)(esm_OutStream&);
    int room;  // bytes the device takes before it refuses
    const char* message;
  };
  // Room 1 lets part of a value out before the refusal: of 42 in text the 4 is taken and the 2
  // refused, and the message still quotes the whole string. Values of a single byte need room 0 to
  // fail.
  const Case cases[] = {
      {esm_IO_ASCII, [](esm_OutStream& s) { s.write(static_cast<int32>(42)); },
       1,
       "ert_Error void esm_OutStream::write( const char* stringA ): could not "
       "write string '42'"},
      {esm_IO_BINARY, [](esm_OutStream& s) { s.write(static_cast<int32>(42)); },
       1,
       "ert_Error void esm_OutStream::write( int32 int32A ): could not write "
       "binary value"},
      {esm_IO_BINARY, [](esm_OutStream& s) { s.write(static_cast<uint8>(1)); },
       0,
       "ert_Error void esm_OutStream::write( uint8 uint8A ): could not write "
       "uint8"},
      {esm_IO_BINARY, [](esm_OutStream& s) { s.write(false); }, 0,
       "ert_Error void esm_OutStream::write( bool boolA ): could not write "
       "binary value"},
      {esm_IO_BINARY, [](esm_OutStream& s) { s.writeHex(1); }, 1,
       "ert_Error void esm_OutStream::writeHex( uint32 uint32A ): could not "
       "write binary value"},
  };
  for (const Case& c : cases) {
    FullOut out;
    out.room = c.room;
    out.ioType(c.ioType);
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { c.write(out); }),
              std::string(c.message));
  }
  FullOut out;
  // Takes a, b and c, then refuses d, so the count is 3 and nothing is thrown.
  out.room = 3;
  EXPECT_EQ(out._write("abcdef", 6), 3);
}

}  // namespace
