/*
 * Pins down the stored forms of versions and the exact refusal messages, using memory streams and
 * one real file. The same text is tried with both readers, which differ on purpose in these
 * expectations: "1.5" is 150 for ebs_version and 105 for ebs_Version. The last test covers
 * ebs_saturatingCast, on which the decimal reader relies for numbers outside int32.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Only the name shows up in labels and messages; the version functions do not use the numeric id.
const ebs_ClassId fooE(0x7099, "egp_Foo", "egp_NoClass");

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The string is
// built with its size because binary output contains zero bytes.
std::string writtenBy(void (*writeA)(esm_OutStream&), esm_IOType typeA) {
  esm_OutMemStream outL(typeA);
  writeA(outL);
  return std::string(reinterpret_cast<const char*>(outL.buffer()),
                     static_cast<size_t>(outL.size()));
}

// Traces of the rounding: 0.999 gives floor(99.9 + 0.5) = 100, and 1.004 gives floor(100.4 + 0.5)
// = 100. The class version 200 is above every expected value, so no case is refused as too new.
TEST(EbsVersionTest, ReadsTextVersionsRounded) {
  const struct {
    const char* text;
    bool skipName;
    int32 expected;
  } casesL[] = {{"egp_Foo version = 1.02", false, 102},
                {"0.999", true, 100},
                {"egp_Foo version = 1.004", false, 100},
                {"1.5", true, 150},
                {"  1.01\n", true, 101},
                {"-1e300", true, INT32_MIN},
                {"nan", true, 0}};
  for (const auto& caseL : casesL) {
    esm_InMemStream inL(caseL.text, static_cast<int64>(std::strlen(caseL.text)),
                        esm_IO_ASCII);
    std::string textL = tarselThrownText<ert_Error>([&] {
      EXPECT_EQ(ebs_version(inL, fooE, 200, caseL.skipName), caseL.expected)
          << caseL.text;
    });
    // For "nan" the test accepts either an exception from the stream or the value 0. In the other
    // cases a throw would skip the comparison inside the lambda, so it has to be caught here.
    if (std::strcmp(caseL.text, "nan") != 0) {
      EXPECT_EQ(textL, "(nothing thrown)") << caseL.text;
    }
  }
  // Binary: one int32.
  esm_InMemStream inL("\x66\0\0\0", 4, esm_IO_BINARY);
  // The name is not skipped, yet binary data has no label to check. Stored 102 equals the class
  // version and is accepted.
  EXPECT_EQ(ebs_version(inL, fooE, 102, false), 102);
}

TEST(EbsVersionTest, NewerVersionsAreRefused) {
  const char* textL = "egp_Foo version = 1.02";
  esm_InMemStream memL(textL, static_cast<int64>(std::strlen(textL)),
                       esm_IO_ASCII);
  // The message shows the versions as raw hundredths, 102 and 101, not as 1.02 and 1.01.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ebs_version(memL, fooE, 101, false); }),
            "ert_Error int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& "
            "cidA, int32 versionA ):\nreading stream data into class "
            "'egp_Foo'\nversion number '102' of stream data is newer than "
            "version number '101' of class");
  TarselTestFolder folderL;
  std::string fileL = folderL.make("foo.txt", textL);
  esm_InFStream fileStreamL(ert_String(fileL.c_str()), esm_IO_ASCII);
  std::string thrownL = tarselThrownText<ert_Error>(
      [&] { ebs_version(fileStreamL, fooE, 101, false); });
  // The full path differs from run to run, so the text is checked in pieces around it. If "reading
  // file" were missing, find would return npos, substr would give the whole text and the
  // comparison would fail.
  EXPECT_EQ(thrownL.substr(0, thrownL.find("reading file")),
            "ert_Error int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& "
            "cidA, int32 versionA ):\n");
  EXPECT_NE(thrownL.find("into class 'egp_Foo'\nversion number '102' of file is "
                         "newer than version number '101' of class"),
            std::string::npos);
  EXPECT_NE(thrownL.find("foo.txt"), std::string::npos);
  // A missing label is the stream's check error.
  esm_InMemStream badL("egp_Foo 1.00", 12, esm_IO_ASCII);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { ebs_version(badL, fooE, 101, false); }),
            "(nothing thrown)");
  // What the writer writes after a class id reads back.
  esm_OutMemStream outL(esm_IO_ASCII);
  // Writer and reader have to be given the same skipNameA, since the text does not tell whether a
  // label was left out.
  ebs_version(outL, fooE, 101, true);
  esm_InMemStream backL(outL.buffer(), outL.size(), esm_IO_ASCII);
  EXPECT_EQ(ebs_version(backL, fooE, 101, true), 101);
}

// The two writers end differently in text: ebs_version with a line feed, ebs_Version::write with a
// blank. In binary both give just the four bytes of the int32, even when the name is not skipped.
TEST(EbsVersionTest, WrittenForms) {
  EXPECT_EQ(writtenBy([](esm_OutStream& o) { ebs_version(o, fooE, 201, true); },
                      esm_IO_ASCII),
            "2.01\n");
  EXPECT_EQ(writtenBy([](esm_OutStream& o) { ebs_version(o, fooE, 101, false); },
                      esm_IO_ASCII),
            "egp_Foo version = 1.01\n");
  EXPECT_EQ(writtenBy([](esm_OutStream& o) { ebs_version(o, fooE, 101, false); },
                      esm_IO_BINARY),
            std::string("\x65\0\0\0", 4));
  EXPECT_EQ(writtenBy([](esm_OutStream& o) { ebs_Version(105).write(o); },
                      esm_IO_ASCII),
            "1.05 ");
  EXPECT_EQ(writtenBy([](esm_OutStream& o) { ebs_Version(105).write(o); },
                      esm_IO_BINARY),
            std::string("\x69\0\0\0", 4));
  EXPECT_STREQ(ebs_Version(210).toString().cStr(), "2.10");
}

// Only the first word is read, so the x in " 1.05 x" is ignored. The sign belongs to the major
// part alone: "-1.5" is -100 + 5 = -95. A minor part without digits counts as 0, and a huge major
// part ends at INT32_MAX.
TEST(EbsVersionTest, VersionClassReadsWordsWithADot) {
  const struct {
    const char* text;
    int32 expected;
  } casesL[] = {{"1.5", 105}, {"2.10", 210}, {" 1.05 x", 105}, {"3.x", 300},
                {"-1.5", -95}, {"99999999999.0", INT32_MAX}};
  for (const auto& caseL : casesL) {
    esm_InMemStream inL(caseL.text, static_cast<int64>(std::strlen(caseL.text)),
                        esm_IO_ASCII);
    ebs_Version versionL;
    versionL.read(inL);
    EXPECT_EQ(versionL.versionE, caseL.expected) << caseL.text;
  }
  // Without a dot the word is refused instead of being taken as a major version.
  esm_InMemStream inL("3 ", 2, esm_IO_ASCII);
  ebs_Version versionL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { versionL.read(inL); }),
            "ert_Error ebs_Version& ebs_Version::read( esm_InStream& inA ): "
            "could not parse version number '3'");
}

// Equal and older stored versions pass; 101 against 100 is the smallest step that throws. This
// message shows the versions as "1.00" and "1.01".
TEST(EbsVersionTest, CheckNewer) {
  ebs_Version classVersionL(100);
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { classVersionL.checkNewer(ebs_Version(100), fooE); }),
            "(nothing thrown)");
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { classVersionL.checkNewer(ebs_Version(99), fooE); }),
            "(nothing thrown)");
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { classVersionL.checkNewer(ebs_Version(101), fooE); }),
            "ert_Error void ebs_Version::checkNewer( const ebs_Version& "
            "versionA, ebs_ClassId classIdA ) const: in class 'egp_Foo' of "
            "version '1.00':\nDetected data block with higher version number "
            "'1.01'.\nProbably an update of the QMX library is required.");
}

TEST(EbsSaturateTest, SaturatesAndTruncates) {
  EXPECT_EQ(ebs_saturatingCast<int32>(2.7), 2);
  EXPECT_EQ(ebs_saturatingCast<int32>(-2.7), -2);
  EXPECT_EQ(ebs_saturatingCast<int32>(3e9), INT32_MAX);
  // 2147483647.5 lies between INT32_MAX and the next integer, so it tests the edge of the range
  // check.
  EXPECT_EQ(ebs_saturatingCast<int32>(2147483647.5), INT32_MAX);
  EXPECT_EQ(ebs_saturatingCast<int32>(-3e9), INT32_MIN);
  EXPECT_EQ(ebs_saturatingCast<int32>(std::nan("")), 0);
  EXPECT_EQ(ebs_saturatingCast<int64>(1e30), INT64_MAX);
  EXPECT_EQ(ebs_saturatingCast<int64>(-1e30), INT64_MIN);
  // The nearest double to this literal is 2^63, one above INT64_MAX, where a plain cast would be
  // undefined.
  EXPECT_EQ(ebs_saturatingCast<int64>(9.2233720368547758e18), INT64_MAX);
}

}  // namespace
