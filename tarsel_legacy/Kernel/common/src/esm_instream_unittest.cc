/*
 * Runs the typed reads, the text scanners and the io type detection over blocks in memory. TextIn
 * joins a string with a stream over it, and rest() shows what is still unread, so many cases check
 * both the value and the place where reading stopped. Several failures are compared by their full
 * exception text, so a changed message in the stream code breaks them here. Within a test, reads
 * from one stream build on each other and must keep their order.
 */
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A text stream over |textA| (kept alive by the caller).
struct TextIn {
  explicit TextIn(const std::string& textA, esm_IOType ioTypeA = esm_IO_ASCII)
      : text(textA),
        in(text.data(), static_cast<int64>(text.size()), ioTypeA) {}
  // A position equal to the size is valid for substr() and gives an empty rest.
  std::string rest() {
    return text.substr(static_cast<size_t>(in.tell() < 0 ? 0 : in.tell()));
  }
  // Must be declared before in: members are built in this order, and the stream points into this
  // copy without owning it.
  std::string text;
  esm_InMemStream in;
};

TEST(EsmInStreamTest, TextNumbers) {
  struct Case {
    const char* text;
    int64 value;
    const char* rest;
  };
  const Case intCases[] = {
      {"# comment\n  \t\r\n42;", 42, ";"},
      {"-17", -17, ""},
      {"+5 x", 5, " x"},
      {"0x1F", 31, ""},
      {"0X1f", 31, ""},
      {"12e3", 12000, ""},
      {"12E+3,", 12000, ","},
      {"5e-1", 0, ""},
      {"0 ", 0, " "},
      {"abc", 0, "abc"},
      {"", 0, ""},
      // A huge exponent ends once the 64-bit value is 0.
      {"1e9999999999", 0, ""},
      {"3e999999999999999999", 0, ""},
  };
  for (const Case& c : intCases) {
    TextIn t(c.text);
    // A value no case expects, so that abc and the empty text must really write 0.
    int64 value = -99;
    t.in.read(value);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(t.rest(), c.rest) << c.text;
  }
  TextIn negativeUnsigned("-7 ");
  uint32 u = 99;
  // A negative text gives 0 for unsigned types, yet the sign and the digit are consumed.
  negativeUnsigned.in.read(u);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(negativeUnsigned.rest(), " ");

  // Each value is cut to the low bits of its target: 70000 - 65536 = 4464, 300 - 256 = 44, and
  // 4294967297 is 2^32 + 1, which leaves 1.
  TextIn truncated("70000 300 -1 4294967297");
  int16 i16 = 0;
  uint8 u8 = 0;
  int8 i8 = 0;
  int32 i32 = 0;
  truncated.in.read(i16);
  truncated.in.read(u8);
  truncated.in.read(i8);
  truncated.in.read(i32);
  EXPECT_EQ(i16, 4464);
  EXPECT_EQ(u8, 44);
  EXPECT_EQ(i8, -1);
  EXPECT_EQ(i32, 1);
}

TEST(EsmInStreamTest, TextFloats) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"3.25", 3.25}, {"-1.5e2", -150}, {"0x10", 16},   {".5", 0.5},
      {"2.05", 2.05}, {"1e-3", 0.001},  {"-0x10", -16}, {"7.", 7},
  };
  for (const Case& c : cases) {
    TextIn t(c.text);
    float f = 0;
    t.in.read(f);
    EXPECT_FLOAT_EQ(f, static_cast<float>(c.value)) << c.text;
    TextIn d(c.text);
    double v = 0;
    d.in.read(v);
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
  // Short decimals read as their nearest double, to the last bit.
  for (const char* text : {"0.2219", "2219e-4", "0.9501", "1.6502"}) {
    TextIn d(text);
    double v = 0;
    d.in.read(v);
    // The comparison is exact, unlike EXPECT_DOUBLE_EQ, which allows a few units in the last
    // place. 0.2219 takes the fraction path and 2219e-4 the exponent path.
    EXPECT_EQ(v, std::strtod(text, nullptr)) << text;
  }
  // The first two exceed their types and become infinite. The third must not turn into 0 times
  // infinity, and the last is the reciprocal of a power too large to hold, thus 0.
  TextIn huge("1e99999999 -1e400 0e99999 1e-99999");
  float f = 0;
  double d = 0;
  huge.in.read(f);
  EXPECT_TRUE(std::isinf(f) && f > 0);
  huge.in.read(d);
  EXPECT_TRUE(std::isinf(d) && d < 0);
  huge.in.read(d);
  EXPECT_EQ(d, 0);
  huge.in.read(d);
  EXPECT_EQ(d, 0);
}

TEST(EsmInStreamTest, Bools) {
  TextIn words("TRUE true FALSE false 1 0");
  const bool expected[] = {true, true, false, false, true, false};
  for (bool e : expected) {
    // Starts as the opposite, so a read that writes nothing fails.
    bool b = !e;
    words.in >> b;
    EXPECT_EQ(b, e);
  }
  for (const char* bad : {"yes", "Tru", ""}) {
    TextIn t(bad);
    bool b = false;
    EXPECT_EQ(tarselThrownText<esm_Error>([&] { t.in.read(b); }),
              std::string(
                  "esm_Error bool esm_InStream::readBoolAscii( bool& boolA ): "
                  "could not read boolean from stream"));
    EXPECT_EQ(t.rest(), bad);
  }
}

TEST(EsmInStreamTest, BinaryValuesAndShortReads) {
  // Taken in little-endian order: four bytes make 1, FE 7F make 0x7FFE, and 02 is a nonzero flag.
  const uint8 bytes[] = {0x01, 0x00, 0x00, 0x00, 0xFE, 0x7F, 0x02};
  esm_InMemStream in(bytes, sizeof(bytes), esm_IO_BINARY);
  int32 i32 = 0;
  int16 i16 = 0;
  bool b = false;
  in.read(i32);
  in.read(i16);
  in >> b;
  EXPECT_EQ(i32, 1);
  EXPECT_EQ(i16, 0x7FFE);
  EXPECT_TRUE(b);
  uint8 atEnd = 9;
  in.read(atEnd);
  EXPECT_EQ(atEnd, 0);

  struct Case {
    void (*read)(esm_InStream&);
    const char* message;
  };
  const Case cases[] = {
      {[](esm_InStream& s) {
         uint16 v;
         s.read(v);
       },
       "ert_Error void esm_InStream::read( uint16& uint16A ): could not read "
       "binary value"},
      {[](esm_InStream& s) {
         int32 v;
         s.read(v);
       },
       "ert_Error void esm_InStream::read( int32& int32A ): could not read "
       "binary value"},
      {[](esm_InStream& s) {
         int64 v;
         s.read(v);
       },
       "ert_Error void esm_InStream::read( int64& int64A ): could not read "
       "binary value"},
      {[](esm_InStream& s) {
         double v;
         s.read(v);
       },
       "ert_Error void esm_InStream::read( double& doubleA ): could not read "
       "binary value"},
  };
  for (const Case& c : cases) {
    esm_InMemStream one(bytes, 1, esm_IO_BINARY);
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { c.read(one); }),
              std::string(c.message));
  }
  esm_InMemStream raw(bytes, sizeof(bytes), esm_IO_BINARY);
  // Seven bytes hold three whole pairs and one odd byte. Peeking first consumes nothing, so the
  // read gets the same three.
  int16 pairs[4] = {};
  EXPECT_EQ(raw.peek(pairs, 2, 4), 3);
  EXPECT_EQ(raw.read(pairs, 2, 4), 3);
  EXPECT_EQ(pairs[0], 1);
  EXPECT_TRUE(raw.eof());  // the odd byte was read as well
  raw.seek(-1, 2);
  char c = 'x';
  raw.get(c);
  EXPECT_EQ(c, 0x02);
}

TEST(EsmInStreamTest, MatchCheckAndLookAhead) {
  TextIn abd("  abd");
  // The two blanks stay consumed although the match fails; only the compared letters return.
  EXPECT_FALSE(abd.in.match("abc"));
  EXPECT_EQ(abd.rest(), "abd");
  EXPECT_TRUE(abd.in.lookAhead("ab"));
  EXPECT_EQ(abd.rest(), "abd");
  EXPECT_TRUE(abd.in.match("ab"));
  EXPECT_TRUE(abd.in.match(""));
  EXPECT_TRUE(abd.in.match(nullptr));
  EXPECT_EQ(abd.rest(), "d");

  TextIn shortText("ab");
  EXPECT_FALSE(shortText.in.match("abc"));
  EXPECT_EQ(shortText.rest(), "ab");

  TextIn size("size=3");
  // The blank before = is part of the expected text and missing in the stream. The message shows
  // five bytes, one less than the six expected.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { size.in.check("size ="); }),
            std::string(
                "ert_Error void esm_InStream::check( const char* stringA ): "
                "string 'size =' does not match with stream content 'size='"));
  TextIn labelled("# header\nversion = 1.01\n  size =\n 3");
  float version = 0;
  int32 count = 0;
  labelled.in.check("version =");
  labelled.in.read(version);
  labelled.in.check("size =");
  labelled.in.read(count);
  EXPECT_FLOAT_EQ(version, 1.01f);
  EXPECT_EQ(count, 3);
}

TEST(EsmInStreamTest, ReadUntilPeekUntilAndSkips) {
  TextIn t("abc;def");
  char buf[8];
  std::memset(buf, 'z', sizeof(buf));
  // Size 0 must leave the buffer alone, and size 1 has room for the final 0 only.
  t.in.readUntil(buf, 0, ";");
  EXPECT_EQ(buf[0], 'z');
  t.in.readUntil(buf, 1, ";");
  EXPECT_STREQ(buf, "");
  t.in.peekUntil(buf, 8, ";");
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(t.rest(), "abc;def");
  // Two letters and the final 0 fill the buffer, so c is left for the next call.
  t.in.readUntil(buf, 3, ";");
  EXPECT_STREQ(buf, "ab");
  t.in.readUntil(buf, 8, ";");
  EXPECT_STREQ(buf, "c");
  EXPECT_EQ(t.rest(), ";def");

  // Each manipulator goes further than the last: up to the line feed, up to the '#', then past the
  // comment.
  TextIn blanks(" \t\n#x\n y");
  blanks.in >> esm_skipBlanks;
  EXPECT_EQ(blanks.rest(), "\n#x\n y");
  blanks.in >> esm_skipWhite;
  EXPECT_EQ(blanks.rest(), "#x\n y");
  blanks.in >> esm_skipWhiteAndComments;
  EXPECT_EQ(blanks.rest(), "y");
  TextIn commentAtEnd("# only a comment");
  commentAtEnd.in >> esm_skipWhiteAndComments;
  EXPECT_TRUE(commentAtEnd.in.eof());
}

TEST(EsmInStreamTest, IoTypeDetection) {
  struct Case {
    // A std::string with a given length keeps the 0 bytes inside the samples.
    std::string bytes;
    esm_IOType ioType;
    bool oldBinary;
  };
  const Case cases[] = {
      {std::string("\0\3rest", 6), esm_IO_BINARY, false},
      {std::string("\0\2", 2), esm_IO_ASCII, false},
      {std::string("\1abc", 4), esm_IO_BINARY, true},
      {std::string("\3abc", 4), esm_IO_BINARY3, true},
      {std::string("BM\1\2\3\4\0rest", 11), esm_IO_BMP, false},
      {std::string("BM\1\2\3\4\5", 7), esm_IO_ASCII, false},
      {std::string("BM", 2), esm_IO_ASCII, false},
      {std::string("II*\0", 4), esm_IO_TIFF, false},
      {std::string("MM\0*", 4), esm_IO_TIFF, false},
      {"egp_SpatialGraph 1.01", esm_IO_ASCII, false},
      {"", esm_IO_ASCII, false},
  };
  for (const Case& c : cases) {
    TextIn t(c.bytes, esm_IO_AUTO);
    EXPECT_EQ(t.in.ioType(), c.ioType) << c.bytes;
    EXPECT_EQ(t.in.oldBinaryE, c.oldBinary) << c.bytes;
    EXPECT_EQ(t.in.tell(), 0) << c.bytes;
  }
}

TEST(EsmInStreamTest, BaseOperations) {
  TextIn t("x");
  TextIn other("y");
  other.in.flagsE = 7;
  other.in.ioType(esm_IO_BINARY);
  // Assignment takes over the flags but not the io type.
  t.in = other.in;
  EXPECT_EQ(t.in.flagsE, 7);
  EXPECT_EQ(t.in.ioType(), esm_IO_ASCII);
  EXPECT_EQ(t.in.fileName(), nullptr);
  EXPECT_EQ(t.in.fileHandle(), 0);
  // Overrides just the pure virtual operations, so the block _peek() and _read() of the base class
  // are run. The using line keeps the block _peek() visible beside the override of the same name.
  struct Bare : esm_InStream {
    using esm_InStream::_peek;
    bool open() const override { return true; }
    bool eof() override { return true; }
    uint8 _get() override { return 0; }
    uint8 _peek() override { return 0; }
    void _putBack(uint8) override {}
    int64 seek(int64, int32) override { return 0; }
    int64 tell() override { return 0; }
  } bare;
  char buf[2];
  EXPECT_THROW(bare._peek(buf, 2), ert_NotImplementedError);
  EXPECT_EQ(bare._read(buf, 2), 0);
}

}  // namespace
