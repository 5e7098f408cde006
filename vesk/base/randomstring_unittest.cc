/*
 * Checks the random string, id and double functions against both the system source and a scripted
 * one. The fixture collects error-level log output in a string, so tests can count how often a
 * failure is reported. Tests that call UseFake() fix the bytes and so the exact results; the
 * others work on unpredictable output and check sizes, ranges and differences. TearDown undoes the
 * process-wide changes: the log stream, the test source and the forced platform failure.
 */
#include "vesk/base/randomstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/random.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace {

// Hands out the given bytes in order (then zeros), or fails on request.
class FakeRandomSource : public RandomSource {
 public:
  bool Seed(const void*, size_t) override {
    ++seeds;
    return !fail_seed;
  }
  bool Fill(void* buffer, size_t length) override {
    if (fail_fill)
      return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The position in the script carries over between calls, so one list can feed several draws in
    // a row.
    for (size_t i = 0; i < length; ++i)
      out[i] = next < bytes.size() ? bytes[next++] : 0;
    return true;
  }

  std::vector<uint8_t> bytes;
  size_t next = 0;
  bool fail_seed = false;
  bool fail_fill = false;
  int seeds = 0;
};

class RandomStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogMessage::AddLogToStream(&log_stream_, LS_ERROR);
  }
  // The log stream and the fake are members of the fixture, so both must be unhooked before it is
  // destroyed, or global pointers to them would dangle.
  void TearDown() override {
    LogMessage::RemoveLogToStream(&log_stream_);
    SetRandomSourceForTesting(nullptr);
    platform::SetRandomFailureForTesting(false);
  }
  void UseFake() { SetRandomSourceForTesting(&fake_); }
  // How many logged lines contain |text|.
  int Logged(const std::string& text) const {
    int n = 0;
    for (size_t p = log_.find(text); p != std::string::npos;
         p = log_.find(text, p + 1))
      ++n;
    return n;
  }

  FakeRandomSource fake_;
  std::string log_;
  // Declared after log_, because members are constructed in declaration order and the stream is
  // built on that string.
  StringStream log_stream_{log_};
};

TEST_F(RandomStringTest, SystemStringsUseTheTable) {
  std::string s;
  ASSERT_TRUE(CreateRandomString(16, &s));
  ASSERT_EQ(s.size(), 16u);
  for (char c : s)
    EXPECT_NE(std::strchr(kRandomStringTable, c), nullptr) << c;
  EXPECT_EQ(std::strlen(kRandomStringTable), 64u);

  // The old content shows that even a zero-length request clears the result.
  s = "stale";
  EXPECT_TRUE(CreateRandomString(0, &s));
  EXPECT_EQ(s, "");
  EXPECT_EQ(CreateRandomString(0), "");
  EXPECT_EQ(CreateRandomString(40).size(), 40u);
}

TEST_F(RandomStringTest, CharacterIsTableEntryAtByteModuloSize) {
  UseFake();
  // The first five bytes modulo 10 give 0, 9, 0, 5, 3. The last five modulo 64 give 0, 63, 0, 63,
  // 2, which are the table's A, /, A, /, C.
  fake_.bytes = {0, 9, 10, 255, 123, 0, 63, 64, 255, 130};
  std::string s;
  ASSERT_TRUE(CreateRandomString(5, "0123456789", 10, &s));
  EXPECT_EQ(s, "09053");
  ASSERT_TRUE(CreateRandomString(5, &s));
  EXPECT_EQ(s, "A/A/C");  // the low 6 bits pick the character
}

TEST_F(RandomStringTest, SystemValuesDifferAfterSameSeed) {
  // The seed makes nothing repeatable.
  ASSERT_TRUE(InitRandom(42));
  const std::string a = CreateRandomString(24);
  const uint64_t x = CreateRandomId64();
  ASSERT_TRUE(InitRandom(42));
  EXPECT_NE(a, CreateRandomString(24));
  EXPECT_NE(x, CreateRandomId64());
  EXPECT_TRUE(InitRandom("session", 7));
  EXPECT_EQ(Logged("Failed"), 0);

  std::set<uint32_t> ids;
  for (int i = 0; i < 100; ++i) {
    const double d = CreateRandomDouble();
    EXPECT_GE(d, 0.0);
    EXPECT_LE(d, 1.0);
    ids.insert(CreateRandomNonZeroId());
  }
  EXPECT_EQ(ids.count(0), 0u);
  // Repeats among 100 random 32-bit ids are very unlikely; the margin keeps a chance repeat from
  // failing the test.
  EXPECT_GT(ids.size(), 90u);
}

TEST_F(RandomStringTest, IdsFromKnownBytes) {
  UseFake();
  // Each row is consumed by the matching call below, so the order of the calls must follow the
  // order of the rows.
  fake_.bytes = {1, 2, 3, 4,  // id
                 1, 2, 3, 4, 5, 6, 7, 8,  // id64: high then low
                 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0,  // non-zero id
                 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // doubles
  // The expected value assumes a little-endian machine, where the first byte is the lowest.
  EXPECT_EQ(CreateRandomId(), 0x04030201u);  // machine byte order
  EXPECT_EQ(CreateRandomId64(), 0x0403020108070605ull);
  EXPECT_EQ(CreateRandomNonZeroId(), 7u);  // two zero draws skipped
  EXPECT_EQ(CreateRandomDouble(), 1.0);
  EXPECT_EQ(CreateRandomDouble(), 0.0);
}

TEST_F(RandomStringTest, GeneratorFailures) {
  UseFake();
  fake_.fail_seed = true;
  fake_.fail_fill = true;

  EXPECT_FALSE(InitRandom(1));
  EXPECT_EQ(fake_.seeds, 1);
  EXPECT_EQ(Logged("Failed to init random generator!"), 1);

  std::string s = "stale";
  EXPECT_FALSE(CreateRandomString(8, &s));
  EXPECT_EQ(s, "");
  EXPECT_EQ(CreateRandomString(8), "");
  // One line from each of the two calls above.
  EXPECT_EQ(Logged("Failed to generate random string!"), 2);

  EXPECT_EQ(CreateRandomId(), 0u);
  EXPECT_EQ(Logged("Failed to generate random id!"), 1);
  // One failed draw ends it: no spinning on a dead generator.
  EXPECT_EQ(CreateRandomNonZeroId(), 0u);
  EXPECT_EQ(Logged("Failed to generate random id!"), 2);
  EXPECT_EQ(CreateRandomId64(), 0u);
  // Both halves are drawn even though the first fails, which adds two lines to the count.
  EXPECT_EQ(Logged("Failed to generate random id!"), 4);
  EXPECT_EQ(CreateRandomDouble(), 0.0);
}

TEST_F(RandomStringTest, EmptyTableIsRefused) {
  UseFake();
  fake_.bytes = {1, 2, 3};
  std::string s = "stale";
  // The source itself works here, so the false result comes from the table check.
  EXPECT_FALSE(CreateRandomString(3, "", 0, &s));
  EXPECT_EQ(s, "");
}

TEST_F(RandomStringTest, SystemSourceWithoutGenerator) {
  platform::SetRandomFailureForTesting(true);
  // A source of its own starts unloaded, whereas the process-wide one may already have been loaded
  // by an earlier test.
  SystemRandomSource fresh;
  uint8_t buf[8];
  EXPECT_FALSE(fresh.Seed(nullptr, 0));
  EXPECT_FALSE(fresh.Fill(buf, sizeof(buf)));

  platform::SetRandomFailureForTesting(false);
  EXPECT_TRUE(fresh.Fill(buf, sizeof(buf)));  // loads on first use
  EXPECT_TRUE(fresh.Seed(nullptr, 0));

  // A generator that fails after loading is reported by Fill.
  platform::SetRandomFailureForTesting(true);
  // Seed still succeeds because it relies on the remembered flag and does not check the platform
  // again.
  EXPECT_TRUE(fresh.Seed(nullptr, 0));
  EXPECT_FALSE(fresh.Fill(buf, sizeof(buf)));
  std::string s = "stale";
  // No fake is installed, so this goes through the process-wide system source.
  EXPECT_FALSE(CreateRandomString(4, &s));
  EXPECT_EQ(s, "");
  EXPECT_EQ(Logged("Failed to generate random string!"), 1);
}

}  // namespace
}  // namespace vesk_base
