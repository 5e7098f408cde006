/*
 * Checks the path functions with tables of inputs and expected results, and with real files in
 * test folders where access matters. Some tests change state of the whole process, namely the
 * working directory, an environment variable or the message output, and undo this so that later
 * tests are not affected. Expected file system paths pass through libraryForm() first, because the
 * functions answer with backslashes.
 */
#include "tarsel_legacy/Kernel/common/src/esm_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/filesystem.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

std::string pathTestSinkText;
// The output function receives nothing but the text, so the text is gathered in a variable of the
// namespace. Appending keeps a message that arrives in several pieces whole.
void pathTestSink(const char* textA) { pathTestSinkText += textA; }

// Converts with std::replace rather than toBackslashes(), so that the expected values do not
// depend on the code under test.
std::string libraryForm(std::string pathA) {
  std::replace(pathA.begin(), pathA.end(), '/', '\\');
  return pathA;
}

TEST(EsmPathTest, StringPathParts) {
  struct Case {
    const char* name;
    const char* dir;
    const char* extension;
  };
  // The directory keeps its backslash after a drive letter, "C:\x.txt" giving "C:\", but "\x.txt"
  // gives an empty one. The extension is whatever follows the last dot, even across a separator:
  // "a.b\c" gives "b\c".
  const Case cases[] = {
      {"a\\b\\c.txt", "a\\b", "txt"}, {"c.txt", "", "txt"},
      {"C:\\x.txt", "C:\\", "txt"},   {"C:x.txt", "C:", "txt"},
      {"\\x.txt", "", "txt"},         {"a/b", "a", ""},
      {"a.b\\c", "a.b", "b\\c"},      {"noext", "", ""},
      {"a/b/c.txt", "a/b", "txt"},    {"a.b.TIF", "", "TIF"},
  };
  for (const Case& c : cases) {
    ert_String name(c.name);
    EXPECT_STREQ(name.dirPart().cStr(), c.dir) << c.name;
    EXPECT_STREQ(name.extension().cStr(), c.extension) << c.name;
  }
  ert_String mixed("A/b/C.PNG");
  // Both calls change the string in place and return it, which is what allows the chain.
  EXPECT_STREQ(mixed.toBackslashes().toLower().cStr(), "a\\b\\c.png");
}

TEST(EsmPathTest, NormalizeAbsolutePaths) {
  struct Case {
    const char* path;
    const char* normalized;
  };
  // The rows with two steps in a row check that the search resumes at the kept backslash. A final
  // "\." or "\.." has no backslash after it, so it is not matched and stays.
  const Case cases[] = {
      {"C:/data/./models/../face.mdl", "C:\\data\\face.mdl"},
      {"\\a\\b\\..\\c", "\\a\\c"},
      {"\\a\\b\\..\\", "\\a\\"},
      {"\\a\\.\\.\\b", "\\a\\b"},
      {"\\a\\b\\c\\..\\..\\d", "\\a\\d"},
      {"\\a\\b\\.", "\\a\\b\\."},
      {"\\a\\b\\..", "\\a\\b\\.."},
  };
  for (const Case& c : cases) {
    ert_String path(c.path);
    EXPECT_STREQ(path.normalizePath().cStr(), c.normalized) << c.path;
  }
}

TEST(EsmPathTest, NormalizeUnresolvableParentIsReportedAndLeft) {
  // The sink only appends, so text from an earlier use has to be removed.
  pathTestSinkText.clear();
  ert_MessageOutput previous = ert_setMessageOutput(pathTestSink);
  ert_String path("\\..\\x");
  path.normalizePath();
  // Put back right after the call, so that later messages do not end up in the sink.
  ert_setMessageOutput(previous);
  EXPECT_STREQ(path.cStr(), "\\..\\x");
  EXPECT_EQ(pathTestSinkText,
            "void ert_TmplString< T >::normalizePath(): processed path "
            "contains parent directory string '..' but parent directory "
            "cannot be determined\n");
}

TEST(EsmPathTest, NormalizeRelativePathFromCurrentDir) {
  TarselTestFolder folder;
  std::string before;
  ASSERT_EQ(platform::CurrentFolder(&before), 0);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  std::string current;
  // Read back rather than taken from folder.path(), as the system may spell the same folder
  // differently, for instance when a symbolic link is involved.
  ASSERT_EQ(platform::CurrentFolder(&current), 0);
  EXPECT_STREQ(esm_currentDir().cStr(), libraryForm(current).c_str());
  ert_String path("x/y/../z");
  path.normalizePath();
  EXPECT_EQ(std::string(path.cStr()), libraryForm(current) + "\\x\\z");
  // Leaves the folder before its object is destroyed and gives later tests the directory they
  // started with.
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(EsmPathTest, FileAccessible) {
  TarselTestFolder folder;
  std::string file = folder.make("f.dat");
  EXPECT_TRUE(esm_fileAccessible(file.c_str(), 4));
  // The same file must be found under its system path and under its backslash form.
  EXPECT_TRUE(esm_fileAccessible(libraryForm(file).c_str(), 4));
  EXPECT_FALSE(esm_fileAccessible((folder.path() + "/none").c_str(), 4));
  EXPECT_FALSE(esm_fileAccessible(nullptr, 4));
}

TEST(EsmPathTest, ResolvePathAlongTheVariable) {
  TarselTestFolder folder;
  folder.make("a/");
  folder.make("b/");
  folder.make("c/");
  // The file exists in both b and c, and the table expects the one in b, which shows that the
  // first matching entry wins.
  folder.make("b/m.dat");
  folder.make("c/m.dat");
  folder.make("c/sub/");
  folder.make("c/sub/n.dat");
  std::string base = folder.path();
  // Mixes "; " with ";;" and blanks, and entries with and without a final '/', to cover both the
  // skipping of separators and the added backslash.
  std::string value = base + "/a; " + base + "/b/;;  " + base + "/c";
  setenv("TARSEL_TEST_PATH", value.c_str(), 1);
  struct Case {
    const char* name;
    std::string result;
    bool found;
  };
  const Case cases[] = {
      {"m.dat", libraryForm(base) + "\\b\\m.dat", true},
      {"sub/n.dat", libraryForm(base) + "\\c\\sub\\n.dat", true},
      {"sub/none.dat", "sub\\none.dat", false},
      // Only a leading '\\' or a drive letter, ':' and '\\' as given is
      // absolute: a leading '/' is searched along the variable too.
      {"/sub/n.dat", libraryForm(base) + "\\c\\\\sub\\n.dat", true},
      {"/abs/m.dat", "\\abs\\m.dat", false},
      {"C:/m.dat", "C:\\m.dat", false},
      {"\\abs/m.dat", "\\abs/m.dat", false},
      {"C:\\m.dat", "C:\\m.dat", false},
  };
  for (const Case& c : cases) {
    ert_String result;
    // Starts with the opposite of the expected value, so a flag that is never written makes the
    // check fail.
    bool found = !c.found;
    esm_resolvePath(result, c.name, "TARSEL_TEST_PATH", 4, &found);
    EXPECT_EQ(std::string(result.cStr()), c.result) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
  unsetenv("TARSEL_TEST_PATH");
  ert_String result;
  bool found = true;
  // With the variable unset the name keeps its '/', unlike "sub/none.dat" above, which comes back
  // with a backslash.
  esm_resolvePath(result, "sub/m.dat", "TARSEL_TEST_PATH", 4, &found);
  EXPECT_STREQ(result.cStr(), "sub/m.dat");
  EXPECT_FALSE(found);
}

TEST(EsmPathTest, ExtensionTables) {
  struct IoCase {
    const char* extension;
    bool known;
    esm_IOType ioType;
  };
  // "tiffff" has 6 characters and fails the length test, while "jp" passes it and fails because
  // whole extensions are compared, not beginnings.
  const IoCase ioCases[] = {
      {"JPEG", true, esm_IO_JPEG}, {"jpg", true, esm_IO_JPEG},
      {"Tiff", true, esm_IO_TIFF}, {"ico", true, esm_IO_BMP},
      {"pcx", true, esm_IO_PCX},   {"png", true, esm_IO_PNG},
      {"jp", false, esm_IO_AUTO},  {"tiffff", false, esm_IO_AUTO},
      {"", false, esm_IO_AUTO},    {"txt", false, esm_IO_AUTO},
  };
  for (const IoCase& c : ioCases) {
    // Preset, so that the rows without a match also check that the output is left untouched.
    esm_IOType ioType = esm_IO_AUTO;
    EXPECT_EQ(esm_ioTypeOfExtension(ert_String(c.extension), ioType), c.known)
        << c.extension;
    EXPECT_EQ(ioType, c.ioType) << c.extension;
  }
  EXPECT_STREQ(esm_classNameOfExtension("PGM"), "eim_ByteImage");
  EXPECT_STREQ(esm_classNameOfExtension("Jpg"), "eim_RGBByteImage");
  EXPECT_STREQ(esm_classNameOfExtension("lst"), "ebs_ObjectFList");
  EXPECT_STREQ(esm_classNameOfExtension("TIF"), "eim_RGBByteImage");
  EXPECT_STREQ(esm_classNameOfExtension("raw"), "ebs_NoClass");
  EXPECT_STREQ(esm_classNameOfExtension("txt"), "ebs_NoClass");
  // A null extension must count as one that matches no key.
  EXPECT_STREQ(esm_classNameOfExtension(nullptr), "ebs_NoClass");
}

}  // namespace
