/*
 * Exercises the channel calls end to end over real Unix sockets, shared memory and a temporary
 * folder, checking results together with the last error code. Named listeners serve the tests of
 * paths and lookup, while connected pairs serve those of framing, flags and passed descriptors.
 * Where a send needs its peer to act, it runs on a second thread while the test thread receives,
 * and the join comes before the shared locals are released. Other tests write raw 16-byte record
 * headers, or play the peer by hand, to produce input that the send calls would not.
 */
#include "platform/desktop/vchan.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/testsupport.h"

namespace platform {
namespace {

// Gives each test a folder of its own, named by VESK_HOME before the test body runs, so sockets
// left by one test cannot be found by another.
class VchanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must be a writable array, not a pointer to a literal: mkdtemp overwrites the six X
    // characters in place, and the result is then the folder's real name.
    char tmpl[] = "/tmp/vchanXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    home_ = tmpl;
    home_env_.emplace("VESK_HOME", home_);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + home_ + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
    home_env_.reset();
  }
  std::string home_;
  // Optional because the override can start only once SetUp knows the folder's name, and TearDown
  // has to end it by hand after the folder is gone.
  std::optional<ScopedEnv> home_env_;
};

// Stores the value in host byte order. The copy through memcpy means the target needs no
// alignment.
void Put(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Writes a raw record header (and body) on |fd|.
void WriteRaw(int fd, uint32_t type, uint32_t pid, uint32_t len, uint32_t handles,
              const std::vector<uint8_t>& body = {}) {
  // Four 32-bit words at offsets 0, 4, 8 and 12 make the header. The length is written as given
  // and not compared with the body, so a test can announce bytes that never come.
  std::vector<uint8_t> raw(16);
  Put(&raw[0], type);
  Put(&raw[4], pid);
  Put(&raw[8], len);
  Put(&raw[12], handles);
  raw.insert(raw.end(), body.begin(), body.end());
  ASSERT_EQ(static_cast<ssize_t>(raw.size()), write(fd, raw.data(), raw.size()));
}

// F_GETFD only reads the descriptor's flags, so the probe changes nothing. It fails on a number
// that is not open.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Covers the empty, null, control-character and parent-folder names, then shows that the cut gives
// the same channel to both ends.
TEST_F(VchanTest, NamesAreCheckedAndCutTo28Characters) {
  std::string path;
  EXPECT_FALSE(ChannelPath("", kChannelPrefix, &path));
  EXPECT_EQ(CHANNEL_ERROR_INVALID_PARAMETER, ChannelLastError());
  EXPECT_FALSE(ChannelPath(nullptr, kChannelPrefix, &path));
  EXPECT_FALSE(ChannelPath("\x01name", kChannelPrefix, &path));
  EXPECT_FALSE(ChannelPath("../up", kChannelPrefix, &path));
  std::string thirty(30, 'a');
  // Positions 28 and 29 differ from the rest, so the cut must fall exactly after 28 characters:
  // one character more would leave an X in the path.
  thirty[28] = 'X';
  thirty[29] = 'Y';
  ASSERT_TRUE(ChannelPath(thirty.c_str(), kChannelPrefix, &path));
  EXPECT_EQ(ChannelRuntimeFolder() + "/halvex.vyrt." + std::string(28, 'a'), path);

  // A 30-character name reaches the listener of its first 28 characters.
  int listener = CreateListeningPipe(std::string(28, 'a').c_str());
  ASSERT_GE(listener, 0);
  struct stat st;
  ASSERT_EQ(0, stat(ChannelRuntimeFolder().c_str(), &st));
  // Only the owner may enter the folder, whatever the modes of the sockets in it.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // A second listener on a live name is refused.
  EXPECT_EQ(-1, CreateListeningPipe(std::string(28, 'a').c_str()));
  EXPECT_EQ(CHANNEL_ERROR_ACCESS_DENIED, ChannelLastError());

  uint32_t word = 77;
  ChannelRange range = {&word, 4};
  ChannelMessage out;
  out.ranges = &range;
  out.range_count = 1;
  // The long name is used for sending while the listener was made with the short one, so a
  // delivery proves that both calls cut alike.
  std::thread sender([&] { EXPECT_EQ(4, SendMessageTo(thirty.c_str(), &out, 0)); });
  uint32_t got = 0;
  ChannelRange in_range = {&got, 4};
  ChannelMessage in;
  in.ranges = &in_range;
  in.range_count = 1;
  // The listening descriptor goes straight to ReceiveMessage, with no accept in the test.
  EXPECT_EQ(4, ReceiveMessage(listener, &in, 0));
  sender.join();
  EXPECT_EQ(77u, got);
  EXPECT_EQ(0, CloseChannelHandle(listener));
}

// A name with no socket under either prefix fails at once, while one that exists only under the
// fallback prefix is still reached.
TEST_F(VchanTest, FallbackNameAndMissingChannel) {
  uint32_t word = 5;
  ChannelRange range = {&word, 4};
  ChannelMessage out;
  out.ranges = &range;
  out.range_count = 1;
  EXPECT_EQ(-1, SendMessageTo("nobody", &out, kChannelDoNotWait));
  EXPECT_EQ(CHANNEL_ERROR_FILE_NOT_FOUND, ChannelLastError());

  // Only the fallback name is served.
  std::string fallback;
  ASSERT_TRUE(ChannelPath("fb", kChannelFallbackPrefix, &fallback));
  int primary = CreateListeningPipe("fb-setup");  // makes the folder
  ASSERT_GE(primary, 0);
  // The listener is built by hand because CreateListeningPipe takes no prefix. It needs the folder
  // made above, since bind creates the socket but not its parent folders.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, fallback.c_str());
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  ASSERT_EQ(0, listen(fd, 4));
  std::thread sender([&] { EXPECT_EQ(4, SendMessageTo("fb", &out, 0)); });
  int client = accept(fd, nullptr, nullptr);
  ASSERT_GE(client, 0);
  // Room for the 16-byte header and the 4-byte body of one record.
  uint8_t raw[20];
  size_t got = 0;
  // A stream socket may hand over the record in pieces, so reading goes on until all 20 bytes are
  // in.
  while (got < sizeof(raw)) {
    ssize_t n = read(client, raw + got, sizeof(raw) - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  sender.join();
  uint32_t type, len, value;
  memcpy(&type, raw, 4);
  // The length lies at offset 8, after type and pid, and the body starts at 16. It counts the body
  // alone: 4 here, not 20.
  memcpy(&len, raw + 8, 4);
  memcpy(&value, raw + 16, 4);
  EXPECT_EQ(2u, type);
  EXPECT_EQ(4u, len);
  EXPECT_EQ(5u, value);
  close(client);
  close(fd);
  close(primary);
}

// A pair's name is the prefix, the process id, a dot and a running number, so two pairs made in a
// row differ by one.
TEST_F(VchanTest, PipePairsAreNumberedInOrder) {
  int a[2], b[2];
  std::string pa, pb;
  ASSERT_EQ(0, CreatePipePair(a, &pa));
  ASSERT_EQ(0, CreatePipePair(b, &pb));
  std::string stem = "halvex.vyrt." + std::to_string(getpid()) + ".";
  // Searching backwards from position 0 can match only at the start, which makes this a
  // starts-with check.
  ASSERT_EQ(0u, pa.rfind(stem, 0));
  ASSERT_EQ(0u, pb.rfind(stem, 0));
  unsigned long na = std::stoul(pa.substr(stem.size()));
  unsigned long nb = std::stoul(pb.substr(stem.size()));
  EXPECT_EQ(na + 1, nb);
  for (int fd : {a[0], a[1], b[0], b[1]}) EXPECT_EQ(0, CloseChannelHandle(fd));
  // Closing -1 counts as success.
  EXPECT_EQ(0, CloseChannelHandle(-1));
}

// Eight descriptors are the most one message carries. Nine are refused as a whole, not cut to
// eight.
TEST_F(VchanTest, HandlesPassAndNineAreRefused) {
  int pair[2];
  ASSERT_EQ(0, CreatePipePair(pair));
  int fds[9];
  for (int& fd : fds) fd = CreateSharedMemory(65536);
  ChannelMessage out;
  out.handles = fds;
  out.handle_count = 9;
  EXPECT_EQ(-1, SendMessageOn(pair[0], &out, 0));
  EXPECT_EQ(CHANNEL_ERROR_INVALID_PARAMETER, ChannelLastError());
  int pending = 0;
  // Had even a header gone out before the refusal, this would return some of its bytes instead of
  // -1.
  EXPECT_EQ(-1, recv(pair[1], &pending, sizeof(pending), MSG_DONTWAIT));  // nothing written

  out.handle_count = 8;
  // A send with descriptors waits for the peer to report its process id, so it cannot share a
  // thread with the receive that answers. The result is 0 because no data ranges are set.
  std::thread sender([&] { EXPECT_EQ(0, SendMessageOn(pair[0], &out, 0)); });
  int got[8] = {};
  ChannelMessage in;
  in.handles = got;
  in.handle_count = 8;
  EXPECT_EQ(0, ReceiveMessage(pair[1], &in, 0));  // answers the pid request on the way
  sender.join();
  // The count works both ways: room in the array before the call, descriptors received after it.
  ASSERT_EQ(8u, in.handle_count);
  EXPECT_EQ(0u, in.flags);
  // The received descriptors are new ones of the same memory; ours stay open.
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(IsOpen(fds[i]));
    struct stat mine, theirs;
    ASSERT_EQ(0, fstat(fds[i], &mine));
    ASSERT_EQ(0, fstat(got[i], &theirs));
    // Descriptor numbers say nothing here, but an equal inode number shows that both refer to the
    // same memory object.
    EXPECT_EQ(mine.st_ino, theirs.st_ino);
    close(got[i]);
  }
  for (int fd : fds) close(fd);
  close(pair[0]);
  close(pair[1]);
}

// Sizes 0 and 65537 are refused, while 131072, twice 65536, is accepted and can be mapped in part.
TEST_F(VchanTest, SharedMemorySizes) {
  EXPECT_EQ(-1, CreateSharedMemory(65537));
  EXPECT_EQ(CHANNEL_ERROR_INVALID_PARAMETER, ChannelLastError());
  EXPECT_EQ(-1, CreateSharedMemory(0));
  int mapping = CreateSharedMemory(131072);
  ASSERT_GE(mapping, 0);
  // Without kMapShared the mapping is refused, even though size, offset and descriptor are good.
  EXPECT_EQ(nullptr, MapSharedMemory(nullptr, 131072, kMapRead | kMapWrite, 0, mapping, 0));
  auto* view = static_cast<uint8_t*>(
      MapSharedMemory(nullptr, 131072, kMapRead | kMapWrite, kMapShared, mapping, 0));
  ASSERT_NE(nullptr, view);
  // This view begins at offset 65536, so its byte 9 is byte 65545 of the memory, the one written
  // through the first view below.
  auto* second = static_cast<uint8_t*>(
      MapSharedMemory(nullptr, 65536, kMapRead, kMapShared, mapping, 65536));
  ASSERT_NE(nullptr, second);
  view[65536 + 9] = 42;
  EXPECT_EQ(42, second[9]);
  EXPECT_EQ(0, UnmapSharedMemory(view));
  EXPECT_EQ(0, UnmapSharedMemory(second));
  // The same address cannot be unmapped twice.
  EXPECT_EQ(-1, UnmapSharedMemory(view));
  EXPECT_EQ(0, CloseChannelHandle(mapping));
}

// Feeds one record in pieces to show that a do-not-wait read keeps what it has already taken: 10
// header bytes, then the other 6, then the body, with a would-block result in between.
TEST_F(VchanTest, DoNotWaitReadsAndTruncation) {
  int pair[2];
  ASSERT_EQ(0, CreatePipePair(pair));
  uint32_t word = 0;
  ChannelRange range = {&word, 4};
  ChannelMessage in;
  in.ranges = &range;
  in.range_count = 1;
  // Empty pipe.
  EXPECT_EQ(-1, ReceiveMessage(pair[0], &in, kChannelDoNotWait));
  EXPECT_TRUE(IsWouldBlock());
  // 10 bytes of a header.
  uint8_t header[16] = {};
  Put(header, 2);
  Put(header + 8, 6);
  ASSERT_EQ(10, write(pair[1], header, 10));
  EXPECT_EQ(-1, ReceiveMessage(pair[0], &in, kChannelDoNotWait));
  EXPECT_TRUE(IsWouldBlock());
  // The header completes: a 6-byte record into a 4-byte range.
  ASSERT_EQ(6, write(pair[1], header + 10, 6));
  EXPECT_EQ(-1, ReceiveMessage(pair[0], &in, kChannelDoNotWait));  // body missing
  EXPECT_TRUE(IsWouldBlock());
  ASSERT_EQ(6, write(pair[1], "\x01\x02\x03\x04\x05\x06", 6));
  // Four of the six bytes fit the range. The call returns those four and sets the flag, and the
  // last two are dropped instead of being left for the next read.
  EXPECT_EQ(4, ReceiveMessage(pair[0], &in, kChannelDoNotWait));
  EXPECT_EQ(kChannelDataTruncated, in.flags);
  // The bytes 1, 2, 3, 4 read as a little-endian word.
  EXPECT_EQ(0x04030201u, word);
  // Nothing of that record is left.
  EXPECT_EQ(-1, ReceiveMessage(pair[0], &in, kChannelDoNotWait));
  EXPECT_TRUE(IsWouldBlock());

  // A record above the caller's cap is refused, not waited for.
  in.max_record_bytes = 64;
  // Only the header is written. The announced 100000 bytes exceed the cap of 64, so the answer is
  // an error and not would-block, which would have the caller retry for ever.
  WriteRaw(pair[1], 2, 0, 100000, 0);
  EXPECT_EQ(-1, ReceiveMessage(pair[0], &in, kChannelDoNotWait));
  EXPECT_EQ(CHANNEL_ERROR_INVALID_DATA, ChannelLastError());
  close(pair[1]);
  in.max_record_bytes = 0;
  close(pair[0]);
}

// A closed peer must be told apart from an empty pipe: both give -1, but only the empty one is
// worth another try.
TEST_F(VchanTest, PeerClosedIsBrokenPipe) {
  int pair[2];
  ASSERT_EQ(0, CreatePipePair(pair));
  close(pair[1]);
  uint32_t word;
  ChannelRange range = {&word, 4};
  ChannelMessage in;
  in.ranges = &range;
  in.range_count = 1;
  EXPECT_EQ(-1, ReceiveMessage(pair[0], &in, kChannelDoNotWait));
  EXPECT_EQ(CHANNEL_ERROR_BROKEN_PIPE, ChannelLastError());
  // Writing to a closed socket raises SIGPIPE by default and would end the process, so getting a
  // plain -1 here is part of what is tested.
  EXPECT_EQ(-1, SendMessageOn(pair[0], &in, 0));
  EXPECT_EQ(CHANNEL_ERROR_BROKEN_PIPE, ChannelLastError());
  close(pair[0]);
}

// A peer that falls behind: a do-not-wait send gets none of its record out
// and may be tried again; what was sent arrives whole.
TEST_F(VchanTest, ADoNotWaitSendToAPeerThatIsBehindSendsNothing) {
  int pair[2];
  ASSERT_EQ(0, CreatePipePair(pair));
  const int small = 16384;
  // A small send buffer makes the socket fill long before the 10000-record limit of the loop
  // below.
  ASSERT_EQ(0, setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)));
  uint8_t body[200];
  ChannelRange range = {body, sizeof(body)};
  ChannelMessage out;
  out.ranges = &range;
  out.range_count = 1;
  int sent = 0;
  for (;; ++sent) {
    ASSERT_LT(sent, 10000) << "the socket never filled";
    // Each record is filled with the low byte of its number, so a lost, repeated or swapped record
    // shows when they are read back.
    memset(body, sent & 0xFF, sizeof(body));
    if (SendMessageOn(pair[0], &out, kChannelDoNotWait) == -1) break;
  }
  EXPECT_TRUE(IsWouldBlock());
  EXPECT_EQ(CHANNEL_ERROR_PIPE_LISTENING, ChannelLastError());
  EXPECT_GT(sent, 2);

  uint8_t got[200];
  ChannelRange in_range = {got, sizeof(got)};
  ChannelMessage in;
  in.ranges = &in_range;
  in.range_count = 1;
  for (int i = 0; i < sent; ++i) {
    ASSERT_EQ(200, ReceiveMessage(pair[1], &in, 0)) << "record " << i;
    EXPECT_EQ(0u, in.flags);
    EXPECT_EQ(std::vector<uint8_t>(200, i & 0xFF), std::vector<uint8_t>(got, got + 200));
  }
  EXPECT_EQ(-1, ReceiveMessage(pair[1], &in, kChannelDoNotWait));
  EXPECT_TRUE(IsWouldBlock());
  // Room again: the next try goes out.
  memset(body, 0xAB, sizeof(body));
  // This also shows that the refused record left nothing behind: stray header bytes would shift
  // this record and spoil its length or content.
  EXPECT_EQ(200, SendMessageOn(pair[0], &out, kChannelDoNotWait));
  ASSERT_EQ(200, ReceiveMessage(pair[1], &in, 0));
  EXPECT_EQ(0xAB, got[199]);
  close(pair[0]);
  close(pair[1]);
}

// Channels live in the data root's runtime folder, however deep it lies.
TEST_F(VchanTest, ADeepRuntimeFolderStillCarriesChannels) {
  // Two folder names of 60 characters push the path beyond the 108 bytes that a Linux socket
  // address holds.
  const std::string deep = home_ + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  ScopedEnv deep_home("VESK_HOME", deep);
  ASSERT_GT(ChannelRuntimeFolder().size(), 120u);
  int listener = CreateListeningPipe("deep");
  ASSERT_GE(listener, 0) << ChannelErrorText(ChannelLastError());
  EXPECT_EQ(-1, CreateListeningPipe("deep"));  // the live listener is found
  EXPECT_EQ(CHANNEL_ERROR_ACCESS_DENIED, ChannelLastError());
  // This connection is closed without sending anything, and the listener must still receive the
  // real message that comes after it.
  int bare = ConnectToChannel("deep");
  EXPECT_GE(bare, 0);
  if (bare >= 0) close(bare);

  uint32_t word = 31;
  ChannelRange range = {&word, 4};
  ChannelMessage out;
  out.ranges = &range;
  out.range_count = 1;
  std::thread sender([&] { EXPECT_EQ(4, SendMessageTo("deep", &out, 0)); });
  uint32_t got = 0;
  ChannelRange in_range = {&got, 4};
  ChannelMessage in;
  in.ranges = &in_range;
  in.range_count = 1;
  EXPECT_EQ(4, ReceiveMessage(listener, &in, 0));
  sender.join();
  EXPECT_EQ(31u, got);
  // A missing channel is still reported as not found, not as a path that is too long.
  EXPECT_EQ(-1, ConnectToChannel("nobody"));
  EXPECT_EQ(CHANNEL_ERROR_FILE_NOT_FOUND, ChannelLastError());
  EXPECT_EQ(0, CloseChannelHandle(listener));
}

// Needs no folder, so it does without the fixture. Codes with a channel meaning have their own
// text, and others, such as ENOMEM, take the system's.
TEST(VchanErrorText, ChannelErrorsHaveTheirOwnTexts) {
  const struct {
    int code;
    const char* text;
  } kCases[] = {
      {CHANNEL_ERROR_BROKEN_PIPE, "the other end has closed"},
      {CHANNEL_ERROR_PIPE_LISTENING, "the other end has not taken what was sent before"},
      {CHANNEL_ERROR_FILENAME_EXCED_RANGE, "the socket path is too long for a socket address"},
      {ENOMEM, strerror(ENOMEM)},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.text, ChannelErrorText(c.code)) << c.code;
  SetChannelLastError(CHANNEL_ERROR_BROKEN_PIPE);
  // The text for the last error adds the code in brackets.
  EXPECT_EQ("the other end has closed (109)", ChannelLastErrorText());
}

// A number in a record is only a claim by the peer. The receiver must neither close nor hand out a
// descriptor of its own because a record names it.
TEST_F(VchanTest, HandleNumbersFromThePeerCloseNothingOfOurs) {
  int pair[2];
  ASSERT_EQ(0, CreatePipePair(pair));
  int precious = CreateSharedMemory(65536);
  ASSERT_GE(precious, 0);
  // Two handle values of 8 bytes each, with the number in the first word and zero in the second.
  std::vector<uint8_t> values(16, 0);
  Put(&values[0], static_cast<uint32_t>(precious));
  Put(&values[8], static_cast<uint32_t>(precious));
  // A type-3 record naming our descriptor, then a data record claiming two
  // handles that never came, carrying the same number.
  WriteRaw(pair[1], 3, 0, 0, 2, values);
  // The length sent with this record is 4, the data alone. The 16 bytes of handle values follow
  // the data and are not counted in it.
  std::vector<uint8_t> body = {1, 0, 0, 0};
  body.insert(body.end(), values.begin(), values.end());
  WriteRaw(pair[1], 2, 0, 4, 2, body);
  uint32_t word = 0;
  ChannelRange range = {&word, 4};
  ChannelMessage in;
  in.ranges = &range;
  in.range_count = 1;
  // One call passes over the type-3 record and returns the data record behind it.
  EXPECT_EQ(4, ReceiveMessage(pair[0], &in, kChannelDoNotWait));
  EXPECT_EQ(1u, word);
  EXPECT_EQ(kChannelHandlesTruncated, in.flags);
  EXPECT_EQ(0u, in.handle_count);
  EXPECT_TRUE(IsOpen(precious));

  // Two real descriptors without a handle array: they are closed, the
  // truncation flag says so.
  int passed[2] = {CreateSharedMemory(65536), CreateSharedMemory(65536)};
  ChannelMessage out;
  out.ranges = &range;
  out.range_count = 1;
  out.handles = passed;
  out.handle_count = 2;
  std::thread sender([&] { EXPECT_EQ(4, SendMessageOn(pair[1], &out, 0)); });
  ChannelMessage bare;
  bare.ranges = &range;
  bare.range_count = 1;
  EXPECT_EQ(4, ReceiveMessage(pair[0], &bare, 0));
  sender.join();
  EXPECT_EQ(kChannelHandlesTruncated, bare.flags);
  EXPECT_EQ(0u, bare.handle_count);
  EXPECT_TRUE(IsOpen(precious));
  close(passed[0]);
  close(passed[1]);
  close(precious);
  close(pair[0]);
  close(pair[1]);
}

// Nobody reads the other end, so the request for its process id is never answered and the send has
// to give up by itself.
TEST_F(VchanTest, SilentPeerTimesOutThePidExchange) {
  int pair[2];
  ASSERT_EQ(0, CreatePipePair(pair));
  int mapping = CreateSharedMemory(65536);
  ChannelMessage out;
  out.handles = &mapping;
  out.handle_count = 1;
  int64_t start = RealMonotonicMillis();
  EXPECT_EQ(-1, SendMessageOn(pair[0], &out, 0));
  int64_t took = RealMonotonicMillis() - start;
  EXPECT_EQ(CHANNEL_ERROR_SEM_TIMEOUT, ChannelLastError());
  // The lower bound allows 5 ms for clock rounding. The upper one is loose, so a slow machine does
  // not fail the test.
  EXPECT_GE(took, kChannelPidReplyTimeoutMs - 5);
  EXPECT_LT(took, 5 * kChannelPidReplyTimeoutMs);
  close(mapping);
  close(pair[0]);
  close(pair[1]);
}

TEST_F(VchanTest, DescriptorsGoOnlyToOurOwnUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  // Makes the runtime folder before the fork, since the child binds its socket there directly.
  int folder_maker = CreateListeningPipe("setup");
  ASSERT_GE(folder_maker, 0);
  std::string path;
  ASSERT_TRUE(ChannelPath("other-user", kChannelPrefix, &path));
  // The child writes one byte once it is listening, so the parent does not try to connect too
  // early.
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    // A listener of another user (its credentials are taken at listen())
    // that answers the process id exchange at once.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(1);
    // The order matters: bind needs root, because the 0700 folder is closed to other users, and
    // setuid must come before listen for the socket to carry the other user's credentials.
    if (setuid(65534) != 0 || listen(fd, 4) != 0) _exit(2);
    if (write(ready[1], "r", 1) != 1) _exit(3);
    int client = accept(fd, nullptr, nullptr);
    uint8_t raw[16];
    if (client < 0 || read(client, raw, 16) != 16) _exit(4);
    // Turns the request into a reply by changing only the low byte of its type, and the other 15
    // bytes go back as they came.
    raw[0] = 1;
    if (write(client, raw, 16) != 16) _exit(5);
    char sink[64];
    // Reads on until the parent's end closes, so the child does not cause a broken pipe by leaving
    // first.
    while (read(client, sink, sizeof(sink)) > 0) {
    }
    _exit(0);
  }
  char byte;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  int mapping = CreateSharedMemory(65536);
  uint32_t word = 1;
  ChannelRange range = {&word, 4};
  ChannelMessage out;
  out.ranges = &range;
  out.range_count = 1;
  out.handles = &mapping;
  out.handle_count = 1;
  EXPECT_EQ(-1, SendMessageTo("other-user", &out, 0));
  EXPECT_EQ(CHANNEL_ERROR_ACCESS_DENIED, ChannelLastError());
  int status = 0;
  waitpid(child, &status, 0);
  // Each failing step of the child has its own exit code. Zero means the process id exchange was
  // answered, so the refusal came from the user check and not from a silent peer.
  EXPECT_EQ(0, WEXITSTATUS(status));
  close(ready[0]);
  close(ready[1]);
  close(mapping);
  close(folder_maker);
}

}  // namespace
}  // namespace platform
