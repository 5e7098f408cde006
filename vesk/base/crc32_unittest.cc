/*
 * Checks UpdateCrc32 against fixed values, against itself when the input is split in two, and
 * against Python's zlib on a large buffer.
 */
#include "vesk/base/crc32.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/testing/missing.h"

namespace vesk_base {
namespace {

uint32_t Crc(const std::string& s) { return UpdateCrc32(0, s.data(), s.size()); }

TEST(Crc32Test, KnownValues) {
  // The lengths reach both loops: 1 byte uses only the bytewise tail, 9 bytes take one block of
  // eight and one tail byte, and 32 bytes are four whole blocks.
  const struct {
    std::string input;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926},  // the catalogue check value
      {"a", 0xE8B7BE43},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(32, '\0'), 0x190A55AD},
      {std::string(32, '\xFF'), 0xFF6CAB0B},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Crc(c.input), c.crc) << c.input;
}

TEST(Crc32Test, ContinuesFromAPreviousResult) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  // Moving the cut changes how the bytes fall into blocks and tails, yet the result must not
  // change.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    uint32_t crc = UpdateCrc32(0, text.data(), cut);
    crc = UpdateCrc32(crc, text.data() + cut, text.size() - cut);
    EXPECT_EQ(crc, 0x414FA339u) << cut;
  }
  // With no bytes the two inversions cancel, so the start value comes back and the null pointer is
  // not read.
  EXPECT_EQ(UpdateCrc32(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32Test, MatchesPythonZlib) {
  std::string data;
  uint32_t x = 42;
  // 123457 is 15432 blocks of eight plus one tail byte; the fixed seed makes every run use the
  // same data.
  for (int i = 0; i < 123457; ++i) {
    x = x * 22695477 + 1;
    data.push_back(static_cast<char>(x >> 16));
  }
  char path[] = "/tmp/vesk_crc_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The temporary stream closes at the end of the statement, so the data is written out before
  // Python reads it.
  std::ofstream(path, std::ios::binary) << data;

  const std::string cmd =
      std::string("python3 -c \"import sys,zlib; print(zlib.crc32(open("
                  "sys.argv[1],'rb').read()))\" ") +
      path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64] = {};
  const bool got = fgets(line, sizeof(line), p) != nullptr;
  const int status = pclose(p);
  std::remove(path);
  if (!got || status != 0)
    VESK_TEST_MISSING() << "python3 with zlib did not answer (not installed?)";
  EXPECT_EQ(Crc(data), std::stoul(line));
}

}  // namespace
}  // namespace vesk_base
