/*
 * Checks the string's class record, its two stored forms and its line and word readers. The
 * strings are written to or read from memory streams, and several reads share one stream, so each
 * also depends on where the previous one stopped.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"

namespace {

// The class record is asked through the string's virtual table, so a class
// built on the string answers with its own.
TEST(EbsStringTest, ClassIdIsVirtual) {
  static const ebs_ClassId ownL(0x7FFF, "exg_TaggedString", "ebs_String");
  struct Tagged : ebs_String {
    const ebs_ClassId& classId() const override { return ownL; }
  };
  Tagged taggedL;
  // The call goes through a base reference, so only virtual dispatch can give the derived record.
  const ebs_String& asStringL = taggedL;
  EXPECT_STREQ(asStringL.classId().name(), "exg_TaggedString");
  EXPECT_STREQ(ebs_String().classId().name(), "ebs_String");
}

TEST(EbsStringTest, StoredFormsRoundTrip) {
  for (esm_IOType ioType : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_OutMemStream out(ioType);
    ebs_String("ab").write(out);
    ebs_String("").write(out);
    // Longer than two of the reader's 255-character pieces, so the joins between them are tested
    // too.
    ebs_String(std::string(600, 'L').c_str()).write(out);
    std::string bytes(reinterpret_cast<const char*>(out.buffer()),
                      static_cast<size_t>(out.size()));
    if (ioType == esm_IO_ASCII) {
      // Four bytes for the quoted ab and two for the empty string, with nothing between them.
      EXPECT_EQ(bytes.substr(0, 6), "\"ab\"\"\"");
    } else {
      // The first zero ends ab, and the second is the whole empty string.
      EXPECT_EQ(bytes.substr(0, 4), std::string("ab\0\0", 4));
    }
    esm_InMemStream in(bytes.data(), static_cast<int64>(bytes.size()), ioType);
    // The old content must be gone after the read.
    ebs_String s("old");
    s.read(in);
    EXPECT_STREQ(s.cStr(), "ab");
    s.read(in);
    EXPECT_STREQ(s.cStr(), "");
    s.read(in);
    EXPECT_EQ(std::string(s.cStr()), std::string(600, 'L'));
    // The last terminator was consumed too.
    EXPECT_TRUE(in.eof());
  }
}

TEST(EbsStringTest, TextReadsSkipCommentsAndNeedTheQuote) {
  // The comment line and the blanks before the quote are passed over, while the blank inside the
  // quotes is kept.
  const std::string text = "# note\n  \"x y\"  unquoted";
  esm_InMemStream in(text.data(), static_cast<int64>(text.size()), esm_IO_ASCII);
  ebs_String s;
  s.read(in);
  EXPECT_STREQ(s.cStr(), "x y");
  EXPECT_THROW(s.read(in), ert_Error);
  const std::string open = "\"never closed";
  esm_InMemStream unclosed(open.data(), static_cast<int64>(open.size()),
                           esm_IO_ASCII);
  // The end of the stream closes the string without an error.
  s.read(unclosed);
  EXPECT_STREQ(s.cStr(), "never closed");
}

TEST(EbsStringTest, LinesWordsAndPrint) {
  const std::string text = "first line\r\n  word\tnext\nlast";
  esm_InMemStream in(text.data(), static_cast<int64>(text.size()), esm_IO_ASCII);
  ebs_String s;
  s.readLine(in);
  EXPECT_STREQ(s.cStr(), "first line");
  s.readWord(in);
  EXPECT_STREQ(s.cStr(), "word");
  // The byte that ended the word is still in the stream.
  EXPECT_EQ(in._peek(), '\t');
  s.readWord(in);
  EXPECT_STREQ(s.cStr(), "next");
  // The line feed after "next" was put back, so this read finds it at once, returns an empty line
  // and consumes it.
  s.readLine(in);
  EXPECT_STREQ(s.cStr(), "");
  s.readLine(in);
  EXPECT_STREQ(s.cStr(), "last");
  esm_OutMemStream out(esm_IO_ASCII);
  s.print(out);
  // Just the four characters of "last", without quotes or terminator.
  EXPECT_EQ(out.size(), 4);
}

}  // namespace
