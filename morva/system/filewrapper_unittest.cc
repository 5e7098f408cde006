/*
 * Tests the file object against real files in a new temporary folder for each test. Tests drive
 * file_ and then compare the bytes on disk through Contents, which opens a stream of its own, so
 * output has to be flushed or closed before it is checked. Several tests open one file after
 * another on the same object, because OpenFile replaces the open file by itself.
 */
#include "morva/system/filewrapper.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "gtest/gtest.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

class FileWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Two random numbers in the name keep test processes that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("filewrapper_test_" + std::to_string(random()) +
            std::to_string(random()));
    // create_directories returns false for a folder that already exists, so a name collision fails
    // the test instead of sharing files.
    ASSERT_TRUE(fs::create_directories(dir_));
    file_.reset(FileWrapper::Create());
  }
  void TearDown() override {
    // The file object goes first, so its stream is closed before its folder is removed.
    file_.reset();
    fs::remove_all(dir_);
  }

  std::string PathOf(const std::string& name) { return (dir_ / name).string(); }

  // The stream closes when the function returns, so the contents are in the file before a test
  // opens it.
  void WriteFixture(const std::string& name, const std::string& contents) {
    std::ofstream out(PathOf(name), std::ios::binary);
    out << contents;
  }

  std::string Contents(const std::string& name) {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }

  // A path of exactly |length| bytes inside the test folder, its folders
  // created (each name part stays below the system's 255-byte limit).
  std::string PathOfLength(size_t length) {
    std::string path = dir_.string();
    // Adds a 200-byte folder while more than 10 bytes would still be left for the file name. With
    // a 50-byte test folder and a length of 1023, four folders bring the path to 854 bytes; the
    // slash and 168 bytes of file name complete it. The file name is at most 211 bytes when the
    // loop ends.
    while (path.size() + 1 + 200 + 1 + 10 < length) {
      path += "/" + std::string(200, 'd');
      fs::create_directories(path);
    }
    path += "/";
    path += std::string(length - path.size(), 'f');
    return path;
  }

  fs::path dir_;
  std::unique_ptr<FileWrapper> file_;
};

TEST_F(FileWrapperTest, NameLengthLimit) {
  const std::string longest = PathOfLength(FileWrapper::kMaxFileNameSize - 1);
  // 1023 bytes and the terminator fill the limit of 1024 exactly.
  ASSERT_EQ(longest.size(), 1023u);
  EXPECT_EQ(file_->OpenFile(longest.c_str(), false), 0);
  EXPECT_TRUE(file_->Open());
  char name[2048];
  ASSERT_EQ(file_->FileName(name, sizeof(name)), 0);
  EXPECT_EQ(std::string(name), longest);

  const std::string too_long = PathOfLength(FileWrapper::kMaxFileNameSize);
  // A name of 1024 bytes leaves no room for the terminator and is refused before the file system
  // is asked; so is a null name.
  EXPECT_EQ(file_->OpenFile(too_long.c_str(), false), -1);
  EXPECT_EQ(file_->OpenFile(nullptr, false), -1);
  // The file open before stays open.
  EXPECT_TRUE(file_->Open());
  ASSERT_EQ(file_->FileName(name, sizeof(name)), 0);
  EXPECT_EQ(std::string(name), longest);
}

TEST_F(FileWrapperTest, FailedOpenKeepsTheOpenFileAsItWas) {
  ASSERT_EQ(file_->OpenFile(PathOf("out").c_str(), false), 0);
  // The folder "missing" does not exist, so the open itself fails here, unlike the refused names
  // above.
  EXPECT_EQ(file_->OpenFile(PathOf("missing/in").c_str(), true), -1);
  EXPECT_TRUE(file_->Open());
  // Still writable: the failed read-only open changed nothing.
  EXPECT_TRUE(file_->Write("abc", 3));
  file_->CloseFile();
  EXPECT_EQ(Contents("out"), "abc");
}

TEST_F(FileWrapperTest, MaximumSizeRefusesAWriteButKeepsTheFileOpen) {
  ASSERT_EQ(file_->OpenFile(PathOf("limited").c_str(), false), 0);
  EXPECT_EQ(file_->SetMaxFileSize(100), 0);
  const std::string bytes(60, 'x');
  EXPECT_TRUE(file_->Write(bytes.data(), 60));
  // 60 + 60 = 120 exceeds 100, so the write is refused whole. The count stays at 60, which is why
  // 40 more bytes fit below.
  EXPECT_FALSE(file_->Write(bytes.data(), 60));
  EXPECT_TRUE(file_->Open());
  EXPECT_TRUE(file_->Write(bytes.data(), 40));  // exactly up to the limit
  EXPECT_FALSE(file_->Write(bytes.data(), 1));
  // Rewinding starts the count again.
  EXPECT_EQ(file_->Rewind(), 0);
  // The count is 0 again after the rewind, so 60 bytes pass although 100 were written before.
  EXPECT_TRUE(file_->Write(bytes.data(), 60));
}

TEST_F(FileWrapperTest, WriteRefusals) {
  WriteFixture("in", "data");
  EXPECT_FALSE(file_->Write("a", 1));  // nothing open
  ASSERT_EQ(file_->OpenFile(PathOf("in").c_str(), true), 0);
  EXPECT_FALSE(file_->Write("a", 1));  // read-only
  EXPECT_EQ(file_->WriteText("%d", 1), -1);
  // Opening for writing replaces the read-only file and its flag, so the refusals below come from
  // the arguments alone.
  ASSERT_EQ(file_->OpenFile(PathOf("out").c_str(), false), 0);
  EXPECT_FALSE(file_->Write(nullptr, 1));
  EXPECT_FALSE(file_->Write("a", -1));
  // An empty write is no failure and leaves the file open.
  EXPECT_TRUE(file_->Write("a", 0));
  EXPECT_TRUE(file_->Open());
}

TEST_F(FileWrapperTest, WriteTextAppendsFormattedOutput) {
  ASSERT_EQ(file_->OpenFile(PathOf("text").c_str(), false, false, true), 0);
  // The result is the number of characters: "level", "=", "42" and the newline make 5 + 1 + 2 + 1
  // = 9.
  EXPECT_EQ(file_->WriteText("%s=%d\n", "level", 42), 9);
  EXPECT_TRUE(file_->Write("end", 3));
  // Flushing hands the buffered bytes to the file, so the second stream in Contents sees them
  // while file_ is still open.
  EXPECT_EQ(file_->Flush(), 0);
  EXPECT_EQ(Contents("text"), "level=42\nend");
  file_->CloseFile();
  EXPECT_EQ(file_->Flush(), -1);
  EXPECT_EQ(file_->WriteText("x"), -1);
}

TEST_F(FileWrapperTest, ReadShortOfTheLengthClosesUnlessLooping) {
  WriteFixture("in", "0123456789");
  char buf[16];
  EXPECT_EQ(file_->Read(buf, 4), -1);  // nothing open

  ASSERT_EQ(file_->OpenFile(PathOf("in").c_str(), true, false), 0);
  // A negative length is refused without closing the file or moving its position, as the next read
  // shows.
  EXPECT_EQ(file_->Read(buf, -1), -1);
  EXPECT_EQ(file_->Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Six of the ten bytes are left after the first read. Getting fewer than the 16 asked for closes
  // a file that does not loop.
  EXPECT_EQ(file_->Read(buf, 16), 6);
  EXPECT_FALSE(file_->Open());

  ASSERT_EQ(file_->OpenFile(PathOf("in").c_str(), true, true), 0);
  // This read is short as well, but a looping file stays open so that Rewind can start it over.
  EXPECT_EQ(file_->Read(buf, 16), 10);
  EXPECT_TRUE(file_->Open());
  EXPECT_EQ(file_->Rewind(), 0);
  EXPECT_EQ(file_->Read(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "01");
}

TEST_F(FileWrapperTest, RewindPermission) {
  WriteFixture("in", "abc");
  struct Case {
    bool read_only;
    bool loop;
    int expected;
  };
  const Case cases[] = {
      {true, true, 0},    // looping input
      {true, false, -1},  // plain input may not go back
      {false, false, 0},  // output
      {false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "read_only " << c.read_only << " loop "
                                    << c.loop);
    // Opening for writing truncates, so the output cases use a name of their own and leave the
    // fixture intact.
    const std::string path = c.read_only ? PathOf("in") : PathOf("out");
    ASSERT_EQ(file_->OpenFile(path.c_str(), c.read_only, c.loop), 0);
    EXPECT_EQ(file_->Rewind(), c.expected);
    file_->CloseFile();
    // CloseFile leaves the loop and read-only flags as they are; it is the missing stream that
    // makes this fail.
    EXPECT_EQ(file_->Rewind(), -1);  // nothing open
  }
}

TEST_F(FileWrapperTest, RewoundOutputIsOverwrittenFromItsStart) {
  // A recording rewrites its header at the end: the bytes behind it stay.
  ASSERT_EQ(file_->OpenFile(PathOf("patched").c_str(), false), 0);
  EXPECT_TRUE(file_->Write("header, samples", 15));
  ASSERT_EQ(file_->Rewind(), 0);
  // Truncation happens at opening, not at rewinding: these 6 bytes replace the first 6 of 15, and
  // the other 9 remain.
  EXPECT_TRUE(file_->Write("HEADER", 6));
  file_->CloseFile();
  EXPECT_EQ(Contents("patched"), "HEADER, samples");
}

TEST_F(FileWrapperTest, FileNameIsCutToTheBuffer) {
  char name[8];
  EXPECT_EQ(file_->FileName(name, sizeof(name)), -1);  // no file
  const std::string path = PathOf("named");
  ASSERT_EQ(file_->OpenFile(path.c_str(), false), 0);
  ASSERT_EQ(file_->FileName(name, sizeof(name)), 0);
  // An 8-byte buffer holds 7 bytes of the name and the terminator; a cut name still counts as
  // success.
  EXPECT_EQ(std::string(name), path.substr(0, 7));
  EXPECT_EQ(file_->FileName(name, 0), -1);
  EXPECT_EQ(file_->FileName(nullptr, 8), -1);
  file_->CloseFile();
  // Closing empties the stored name, so the object answers as it did before its first open.
  EXPECT_EQ(file_->FileName(name, sizeof(name)), -1);
  EXPECT_FALSE(file_->Open());
}

TEST_F(FileWrapperTest, OpeningAnotherFileClosesTheFirst) {
  ASSERT_EQ(file_->OpenFile(PathOf("a").c_str(), false), 0);
  EXPECT_TRUE(file_->Write("aa", 2));
  // No CloseFile is needed in between: OpenFile closes the old stream once the new one has opened.
  ASSERT_EQ(file_->OpenFile(PathOf("b").c_str(), false), 0);
  EXPECT_TRUE(file_->Write("b", 1));
  EXPECT_EQ(Contents("a"), "aa");  // flushed by closing
  file_.reset();                     // destruction closes
  EXPECT_EQ(Contents("b"), "b");
}

}  // namespace
}  // namespace morva
