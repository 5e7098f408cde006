/*
 * Writes small record files to /tmp, plays them through a FileVideoCapturer and checks which
 * frames come out, how far apart they are and how playback ends. Record builds the bytes, Write
 * stores them and returns the path for Init, and OnFrame notes one byte and the arrival time of
 * each frame while WaitFor polls from the test's thread. The two sides share the lists under a
 * mutex. Each playing test connects OnFrame before Start, so the first frame is not missed.
 */
#include "vesk/session/phone/filevideocapturer.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Appends the low |bytes| bytes of |v|, highest first: 24 in 4 bytes becomes 00 00 00 18.
void PutBe(std::string* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// One record: a 40-byte header and |size| bytes (the record's index).
std::string Record(int w, int h, int64_t ts, uint32_t size, char fill,
                   uint32_t claimed_size = 0) {
  // Five 4-byte fields, two 8-byte fields and the 4-byte size make the 40 header bytes. A 4x4 I420
  // picture takes 16 + 4 + 4 = 24 bytes, hence the usual |size|.
  std::string r;
  PutBe(&r, w, 4);
  PutBe(&r, h, 4);
  PutBe(&r, FOURCC_I420, 4);
  PutBe(&r, 1, 4);
  PutBe(&r, 1, 4);
  PutBe(&r, ts, 8);
  PutBe(&r, ts, 8);
  // A nonzero |claimed_size| changes only the header; |size| bytes still follow, so a record can
  // promise more than it holds.
  PutBe(&r, claimed_size ? claimed_size : size, 4);
  r.append(size, fill);
  return r;
}

class FileVideoCapturerTest : public ::testing::Test, public sig::has_slots<> {
 public:
  // Every byte of a picture is the record's fill character, so the first one is enough to tell
  // which record was played.
  void OnFrame(VideoCapturer*, const CapturedFrame* f) {
    std::lock_guard<std::mutex> lock(mu_);
    fills_.push_back(static_cast<const char*>(f->data)[0]);
    times_.push_back(std::chrono::steady_clock::now());
  }

 protected:
  std::string Write(const std::string& bytes) {
    // mkstemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char name[] = "/tmp/vesk_filecap_XXXXXX";
    int fd = mkstemp(name);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
    paths_.push_back(name);
    return name;
  }
  ~FileVideoCapturerTest() override {
    for (const std::string& p : paths_) unlink(p.c_str());
  }
  // Waits until the capturer ends by itself or |frames| were emitted.
  void WaitFor(FileVideoCapturer* c, size_t frames) {
    // Gives up silently after 400 sleeps of 5 ms, about 2 seconds, so callers must check the
    // outcome themselves.
    for (int i = 0; i < 400; ++i) {
      {
        // The lock ends with this block, so OnFrame can get in during the sleep.
        std::lock_guard<std::mutex> lock(mu_);
        if (fills_.size() >= frames) return;
      }
      if (!c->IsRunning()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string ThreeRecords() {
    // Recorded 20 ms apart.
    return Record(4, 4, 0, 24, 'a') + Record(4, 4, 20000000, 24, 'b') +
           Record(4, 4, 40000000, 24, 'c');
  }

  std::mutex mu_;
  std::vector<char> fills_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::vector<std::string> paths_;
};

TEST_F(FileVideoCapturerTest, PlaysEachRecordAtItsRecordedPaceThenEnds) {
  FileVideoCapturer capturer;
  ASSERT_TRUE(capturer.Init(Device(Write(ThreeRecords()), "video-file")));
  ASSERT_EQ(1u, capturer.GetSupportedFormats()->size());
  EXPECT_EQ(VideoFormat(4, 4, 100000, FOURCC_I420),
            capturer.GetSupportedFormats()->front());
  capturer.SignalFrameCaptured.connect(this, &FileVideoCapturerTest::OnFrame);
  // An interval of 0 asks for no pace of its own, which leaves the recorded 20 ms steps in force.
  ASSERT_EQ(CR_SUCCESS, capturer.Start(VideoFormat(4, 4, 0, FOURCC_I420)));
  EXPECT_EQ(CR_FAILURE, capturer.Start(VideoFormat(4, 4, 0, FOURCC_I420)));
  // Three records can never give 99 frames, so this waits for the capturer to end by itself.
  WaitFor(&capturer, 99);
  EXPECT_FALSE(capturer.IsRunning());
  ASSERT_EQ((std::vector<char>{'a', 'b', 'c'}), fills_);
  for (size_t i = 1; i < times_.size(); ++i) {
    // 2 ms of slack below the recorded 20 ms.
    EXPECT_GE(times_[i] - times_[i - 1], std::chrono::milliseconds(18)) << i;
  }
}

TEST_F(FileVideoCapturerTest, RepeatsWithoutEndAndFollowsTheCaptureInterval) {
  FileVideoCapturer capturer;
  capturer.set_repeat(-1);
  ASSERT_TRUE(capturer.Init(Write(ThreeRecords())));
  capturer.SignalFrameCaptured.connect(this, &FileVideoCapturerTest::OnFrame);
  // 33 ms a frame, whatever the recorded stamps say.
  ASSERT_EQ(CR_SUCCESS, capturer.Start(VideoFormat(4, 4, 33333333, 0)));
  // Five frames from three records force a rewind: a, b, c, a, b.
  WaitFor(&capturer, 5);
  capturer.Stop();
  EXPECT_FALSE(capturer.IsRunning());
  ASSERT_GE(fills_.size(), 5u);
  EXPECT_EQ('a', fills_[3]);  // the first record again
  for (size_t i = 1; i < times_.size(); ++i) {
    // The bound lies above the recorded 20 ms, so playing at the recorded pace would fail here.
    EXPECT_GE(times_[i] - times_[i - 1], std::chrono::milliseconds(31)) << i;
  }
}

TEST_F(FileVideoCapturerTest, BadFilesStopWithAClearError) {
  LogCapture log;
  FileVideoCapturer missing;
  EXPECT_FALSE(missing.Init("/nonexistent/vesk.video"));
  EXPECT_TRUE(log.Contains("Unable to open the file /nonexistent/vesk.video err="));
  EXPECT_EQ(CR_NO_DEVICE, missing.Start(VideoFormat()));
  EXPECT_TRUE(log.Contains("File not opened yet"));
  EXPECT_FALSE(missing.Init(Device("x", "camera")));

  FileVideoCapturer empty;
  // 5 bytes cannot fill the 40-byte header, so Init itself fails.
  EXPECT_FALSE(empty.Init(Write("short")));
  EXPECT_TRUE(log.Contains("Failed to read the first frame header"));

  // A truncated second record; an absurd size (4 GiB - 1) in a 4x4 record.
  const std::string files[] = {
      Record(4, 4, 0, 24, 'a') + Record(4, 4, 1, 24, 'b').substr(0, 50),
      Record(4, 4, 0, 24, 'a') + Record(4, 4, 1, 8, 'b', 0xFFFFFFFFu)};
  // The first file's second record keeps 50 bytes, the header and 10 of its 24 picture bytes. The
  // second file's claim far exceeds the 4 * 4 * 4 = 64 bytes allowed for a 4x4 picture. Either way
  // the good first record must still be played.
  for (const std::string& bytes : files) {
    fills_.clear();
    FileVideoCapturer capturer;
    ASSERT_TRUE(capturer.Init(Write(bytes)));
    capturer.SignalFrameCaptured.connect(this, &FileVideoCapturerTest::OnFrame);
    ASSERT_EQ(CR_SUCCESS, capturer.Start(VideoFormat(4, 4, 10000000, 0)));
    WaitFor(&capturer, 99);
    EXPECT_FALSE(capturer.IsRunning());
    EXPECT_EQ(std::vector<char>{'a'}, fills_);
  }
  // One message for each of the two files.
  EXPECT_EQ(2u, log.Count("Failed to read frame data"));
}

}  // namespace
}  // namespace phone
