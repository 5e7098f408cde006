/*
 * Checks how path text is split, joined and edited, mostly through tables of input and expected
 * parts. The setter tests start from a path that already has contents, so they also show which
 * parts a call must leave alone. Refused input is checked by reading the old value back.
 */
#include "vesk/base/pathname.h"

#include <string>

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

TEST(PathnameTest, SplitsTextIntoFolderBaseNameAndExtension) {
  struct Case {
    const char* text;
    const char* folder;
    const char* basename;
    const char* extension;
  } cases[] = {
      {"/a/b.txt", "/a/", "b", ".txt"},
      {"b.txt", "", "b", ".txt"},
      {"/a/", "/a/", "", ""},
      {"x.tar.gz", "", "x.tar", ".gz"},
      {".profile", "", ".profile", ""},
      {"/home/u/.profile", "/home/u/", ".profile", ""},
      {"..a", "", ".", ".a"},
      {"x.", "", "x", "."},
      // A "." in the folder does not make an extension.
      {"dir.d/file", "dir.d/", "file", ""},
      // "\" is an ordinary name character here.
      {"a\\b.txt", "", "a\\b", ".txt"},
      {"C:\\a\\b.txt", "", "C:\\a\\b", ".txt"},
  };
  // The dot cases follow from the split at the last dot past the first character: "..a" splits at
  // position 1 into "." and ".a", while "x." keeps a lone "." as its extension. Dropping that dot
  // would break the round trip checked last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Pathname path(c.text);
    EXPECT_EQ(c.folder, path.folder());
    EXPECT_EQ(c.basename, path.basename());
    EXPECT_EQ(c.extension, path.extension());
    EXPECT_EQ(std::string(c.basename) + c.extension, path.filename());
    // The parts always add up to the text they came from.
    EXPECT_EQ(c.text, path.pathname());
  }
}

TEST(PathnameTest, EmptyPathReadsAsCurrentFolder) {
  Pathname path;
  EXPECT_TRUE(path.empty());
  EXPECT_EQ("./", path.pathname());
  EXPECT_EQ('/', path.folder_delimiter());

  path.SetPathname("/a/b.c");
  EXPECT_FALSE(path.empty());
  // The path has all three parts set here, so a part that clear() missed would show in both checks
  // below.
  path.clear();
  EXPECT_TRUE(path.empty());
  EXPECT_EQ("./", path.pathname());
}

TEST(PathnameTest, FolderGetsOneTrailingDelimiter) {
  struct Case {
    const char* folder;
    const char* expected;
  } cases[] = {
      {"C:/temp", "C:/temp/"},
      {"C:/temp/", "C:/temp/"},
      {"", ""},
      {"/", "/"},
      {"rel", "rel/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // The old folder has to vanish completely, also when the new one is empty.
    Pathname path("/old/name.ext");
    path.SetFolder(c.folder);
    EXPECT_EQ(c.expected, path.folder());
    EXPECT_EQ("name.ext", path.filename());  // the file name stays
  }

  Pathname path;
  // Appending nothing to nothing must not produce "/", which would turn a relative path into an
  // absolute one.
  path.AppendFolder("");
  EXPECT_EQ("", path.folder());
  // The folder grows as "/a/", "/a/b/", "/a/b/c/": a missing delimiter is added and an existing
  // one is not doubled.
  path.AppendFolder("/a");
  path.AppendFolder("b/");
  path.AppendFolder("c");
  EXPECT_EQ("/a/b/c/", path.folder());

  Pathname joined("/x", "y.z");
  EXPECT_EQ("/x/y.z", joined.pathname());
}

TEST(PathnameTest, ParentFolder) {
  struct Case {
    const char* folder;
    const char* parent;
  } cases[] = {
      {"/a/b/", "/a/"}, {"/a/", "/"}, {"/", ""},
      {"a/", ""},       {"a/b/", "a/"}, {"", ""},
  };
  // "/" and "a/" both give an empty parent, because no delimiter comes before their trailing one.
  // "/a/" still has the root as its parent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Pathname path;
    path.SetFolder(c.folder);
    EXPECT_EQ(c.parent, path.parent_folder());
  }
}

TEST(PathnameTest, RefusedPartsChangeNothing) {
  struct Case {
    const char* extension;
    bool accepted;
    const char* stored;
  } cases[] = {
      {"txt", true, ".txt"}, {".txt", true, ".txt"}, {"", true, ""},
      {".", true, "."},      {"a.b", false, ".old"}, {".a.b", false, ".old"},
      {"a/b", false, ".old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    // A fresh path for each case means that ".old" in the table can only be the untouched starting
    // value, not something left by the case before.
    Pathname path("/f/name.old");
    EXPECT_EQ(c.accepted, path.SetExtension(c.extension));
    EXPECT_EQ(c.stored, path.extension());
    EXPECT_EQ("name", path.basename());
  }

  Pathname path("/f/name.old");
  EXPECT_FALSE(path.SetBasename("a/b"));
  EXPECT_EQ("name", path.basename());
  // Neither half of a refused file name is kept: "/f/.txt" would name
  // another file.
  EXPECT_FALSE(path.SetFilename("a/b.txt"));
  EXPECT_EQ("/f/name.old", path.pathname());
  // A name without a dot also removes the old extension; otherwise the path would read
  // "/f/plain.old".
  EXPECT_TRUE(path.SetFilename("plain"));
  EXPECT_EQ("/f/plain", path.pathname());
}

TEST(PathnameTest, GetDrive) {
  struct Case {
    const char* folder;
    uint32_t bytes;
    bool result;
  } cases[] = {
      {"C:/a/", 4, true},
      {"z:/", 8, true},
      {"C:/a/", 3, false},  // no room for the terminator
      {"//server/share/", 4, false},
      {"1:/", 4, false},
      {"a/", 4, false},  // shorter than a drive
      {"/usr/", 4, false},
  };
  // The size passed is at most 8, the real size of the buffer, so no case writes past its end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Pathname path;
    path.SetFolder(c.folder);
    // The filler leaves no terminator right after the third character, so the comparison below
    // passes only if GetDrive wrote its own.
    char drive[8] = "xxxxxxx";
    EXPECT_EQ(c.result, path.GetDrive(drive, c.bytes));
    // The buffer is compared only on success, as its contents mean nothing after a false result.
    if (c.result) {
      EXPECT_EQ(std::string(c.folder).substr(0, 3), drive);
    }
  }
}

}  // namespace
}  // namespace vesk_base
