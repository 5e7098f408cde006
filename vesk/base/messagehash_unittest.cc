/*
 * Checks digests and HMACs against published vectors, against command-line tools and Python, and
 * against one-shot results when the input comes in pieces. Known answers are run through several
 * overloads, and hash objects are used again to show that Final starts them over. Refusal cases
 * then check that a refused call left the state alone. The oracle fixture holds the same generated
 * bytes in a file and in memory, so that an outside program reads one while the code under test
 * hashes the other.
 */
#include "vesk/base/messagehash.h"
#include "platform/testing/missing.h"
#include "vesk/base/common_testutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "vesk/base/md5hash.h"
#include "vesk/base/sha1hash.h"
#include "vesk/base/stringencode.h"

namespace vesk_base {
namespace {

using testing_util::RunCommand;

std::string Hex(const void* data, size_t len) {
  return hex_encode(static_cast<const char*>(data), len);
}

TEST(MessageHashTest, PublishedVectors) {
  const std::string million_a(1000000, 'a');
  // 80 * 8 = 640 bytes, exactly ten 64-byte blocks, so the padding takes a block of its own.
  std::string sha1_long;
  for (int i = 0; i < 80; ++i)
    sha1_long += "01234567";
  const struct {
    const char* algorithm;
    std::string input;
    const char* digest;
  } cases[] = {
      // RFC 1321, appendix A.5.
      {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"md5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"md5",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"md5",
       "1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // FIPS 180-1 / RFC 3174.
      {"sha-1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha-1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"sha-1", million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"sha-1", sha1_long, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters are shown, or the million-byte input would flood a failure
    // message.
    SCOPED_TRACE(testing::Message() << c.algorithm << " of "
                                    << c.input.substr(0, 20));
    EXPECT_EQ(ComputeDigest(c.algorithm, c.input), c.digest);
    std::string out;
    EXPECT_TRUE(ComputeDigest(c.algorithm, c.input, &out));
    EXPECT_EQ(out, c.digest);

    std::unique_ptr<MessageHash> hash(CreateMessageHash(c.algorithm));
    ASSERT_NE(hash, nullptr);
    // Room for the longer of the two digests; MD5 fills only 16 bytes, hence DigestLength() rather
    // than sizeof in the checks below.
    unsigned char raw[20];
    EXPECT_EQ(ComputeDigest(hash.get(), c.input.data(), c.input.size(), raw,
                            sizeof(raw)),
              hash->DigestLength());
    EXPECT_EQ(Hex(raw, hash->DigestLength()), c.digest);
    EXPECT_EQ(ComputeDigest(c.algorithm, c.input.data(), c.input.size(), raw,
                            sizeof(raw)),
              hash->DigestLength());
    EXPECT_EQ(Hex(raw, hash->DigestLength()), c.digest);
    // The hash was reset by Final and gives the same answer again.
    EXPECT_EQ(ComputeDigest(hash.get(), c.input), c.digest);
  }
}

TEST(MessageHashTest, AlgorithmNames) {
  std::unique_ptr<MessageHash> md5(CreateMessageHash("md5"));
  std::unique_ptr<MessageHash> sha1(CreateMessageHash("sha-1"));
  ASSERT_NE(md5, nullptr);
  ASSERT_NE(sha1, nullptr);
  EXPECT_EQ(md5->DigestLength(), 16u);
  EXPECT_EQ(sha1->DigestLength(), 20u);
  // Near misses: names are compared exactly, so case, the hyphen and a trailing space all matter.
  for (const char* name : {"MD5", "sha1", "SHA-1", "sha-256", "", "md5 "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CreateMessageHash(name), nullptr);
    EXPECT_EQ(ComputeDigest(name, "abc"), "");
    std::string out = "kept";
    EXPECT_FALSE(ComputeDigest(name, "abc", &out));
    // Large enough for either digest, so the zeros below come from the name and not from lack of
    // room.
    char raw[32];
    EXPECT_EQ(ComputeDigest(name, "abc", 3, raw, sizeof(raw)), 0u);
    EXPECT_EQ(ComputeHmac(name, "k", 1, "abc", 3, raw, sizeof(raw)), 0u);
  }
}

// Every split of the input across Update calls, around the lengths where
// the padding needs one block or two, gives the one-shot digest.
TEST(MessageHashTest, PiecewiseUpdatesAndPaddingBoundaries) {
  std::string data;
  // 7 is odd, so these 200 values all differ modulo 256, and a lost, repeated or swapped byte
  // changes the input.
  for (int i = 0; i < 200; ++i)
    data.push_back(static_cast<char>(i * 7 + 3));
  for (const char* algorithm : {"md5", "sha-1"}) {
    // Padding adds at least 9 bytes, a marker and an 8-byte length: 55 + 9 fills one block while
    // 56 spills into a second, and likewise 119 and 120 around two blocks.
    for (size_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 200}) {
      SCOPED_TRACE(testing::Message() << algorithm << " length " << len);
      const std::string whole =
          ComputeDigest(algorithm, data.substr(0, len));
      // Shared by all the cuts for this length, so each round also depends on the Final before it
      // having reset the hash.
      std::unique_ptr<MessageHash> hash(CreateMessageHash(algorithm));
      // The cut moves in steps of 13. At 0 the first Update gets no bytes; at length 65 the last
      // cut is 65 and the second gets none.
      for (size_t cut = 0; cut <= len; cut += 13) {
        hash->Update(data.data(), cut);
        hash->Update(data.data() + cut, len - cut);
        unsigned char raw[20];
        ASSERT_EQ(hash->Final(raw, sizeof(raw)), hash->DigestLength());
        EXPECT_EQ(Hex(raw, hash->DigestLength()), whole);
      }
    }
  }
}

TEST(MessageHashTest, FinalIntoTooSmallBufferKeepsState) {
  Md5Hash md5;
  md5.Update("ab", 2);
  unsigned char raw[16] = {};
  // One byte short of the 16 needed.
  EXPECT_EQ(md5.Final(raw, 15), 0u);
  // Still all zeros: no partial digest was written.
  EXPECT_EQ(Hex(raw, 16), std::string(32, '0'));
  // Completes "abc", which gives the right digest only if the refused Final kept "ab".
  md5.Update("c", 1);
  ASSERT_EQ(md5.Final(raw, 16), 16u);
  EXPECT_EQ(Hex(raw, 16), "900150983cd24fb0d6963f7d28e17f72");  // "abc"

  Sha1Hash sha1;
  sha1.Update("abc", 3);
  // 16 bytes would hold an MD5 digest but not the 20 of SHA-1.
  EXPECT_EQ(sha1.Final(raw, 16), 0u);
  unsigned char raw20[20];
  ASSERT_EQ(sha1.Final(raw20, 20), 20u);
  EXPECT_EQ(Hex(raw20, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(MessageHashTest, HmacRfc2202Vectors) {
  auto bytes = [](int value, size_t n) {
    return std::string(n, static_cast<char>(value));
  };
  std::string key25;
  for (int i = 1; i <= 25; ++i)
    key25.push_back(static_cast<char>(i));
  const std::string big_key_data =
      "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string big_both_data =
      "Test Using Larger Than Block-Size Key and Larger Than One Block-Size "
      "Data";
  // The 80-byte keys are longer than a block and so take the path that hashes the key first; the
  // others are padded with zeros. Full MACs are compared, also for the truncation case.
  const struct {
    const char* algorithm;
    std::string key;
    std::string data;
    const char* mac;
  } cases[] = {
      {"md5", bytes(0x0b, 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"md5", "Jefe", "what do ya want for nothing?",
       "750c783e6ab0b503eaa86e310a5db738"},
      {"md5", bytes(0xaa, 16), bytes(0xdd, 50),
       "56be34521d144c88dbb8c733f0e8b3f6"},
      {"md5", key25, bytes(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
      {"md5", bytes(0x0c, 16), "Test With Truncation",
       "56461ef2342edc00f9bab995690efd4c"},
      {"md5", bytes(0xaa, 80), big_key_data,
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"md5", bytes(0xaa, 80), big_both_data,
       "6f630fad67cda0ee1fb1f562db3aa53e"},
      {"sha-1", bytes(0x0b, 20), "Hi There",
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"sha-1", "Jefe", "what do ya want for nothing?",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"sha-1", bytes(0xaa, 20), bytes(0xdd, 50),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"sha-1", key25, bytes(0xcd, 50),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {"sha-1", bytes(0x0c, 20), "Test With Truncation",
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {"sha-1", bytes(0xaa, 80), big_key_data,
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"sha-1", bytes(0xaa, 80), big_both_data,
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.algorithm << " " << c.mac);
    unsigned char mac[32];
    const size_t n = ComputeHmac(c.algorithm, c.key.data(), c.key.size(),
                                 c.data.data(), c.data.size(), mac,
                                 sizeof(mac));
    // Two hexadecimal digits stand for one byte, so 32 digits mean 16. A wrong count ends the test
    // here, before it is used as a length.
    ASSERT_EQ(n, std::string(c.mac).size() / 2);
    EXPECT_EQ(Hex(mac, n), c.mac);
  }
}

// A hash whose digest is too long for HMAC here; it counts what it is fed.
class WideHash : public MessageHash {
 public:
  // Above the 32 bytes that ComputeHmac accepts.
  size_t DigestLength() const override { return 48; }
  void Update(const void*, size_t) override { ++updates; }
  // Returns 0 just as a refusal does, so the result alone would prove nothing; the update count
  // shows that the hash was never fed.
  size_t Final(void*, size_t) override { return 0; }
  int updates = 0;
};

TEST(MessageHashTest, HmacRefusals) {
  unsigned char mac[64];
  WideHash wide;
  EXPECT_EQ(ComputeHmac(&wide, "k", 1, "d", 1, mac, sizeof(mac)), 0u);
  EXPECT_EQ(wide.updates, 0);

  // Too little room: nothing is computed and the caller's hash stays clean.
  Sha1Hash sha1;
  // 19 is one byte short. Had the key pad been fed before the check, the digest of "abc" below
  // would come out wrong.
  EXPECT_EQ(ComputeHmac(&sha1, "Jefe", 4, "x", 1, mac, 19), 0u);
  EXPECT_EQ(ComputeDigest(&sha1, "abc"),
            "a9993e364706816aba3e25717850c26c9cd0d89d");

  // An empty key is zero padding only.
  EXPECT_EQ(ComputeHmac("md5", nullptr, 0, "", 0, mac, sizeof(mac)), 16u);
  // With no key and no data, the inner pass hashes just 64 bytes of 0x36, and the outer pass 64
  // bytes of 0x5C plus the 16-byte inner digest.
  EXPECT_EQ(Hex(mac, 16), "74e6f7298a9c2d168935f58c001bad88");
}

bool HaveCommand(const std::string& name) {
  bool ok;
  // The shell's own lookup: it fails when the name is not found. Its output is dropped, as only
  // the status matters.
  RunCommand("command -v " + name + " >/dev/null 2>&1", &ok);
  return ok;
}

class MessageHashOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkstemp replaces the X characters in place with the name it
    // picked.
    char path[] = "/tmp/vesk_digest_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on; the file stays and is opened again below.
    close(fd);
    path_ = path;
    // A fixed seed and wrapping 32-bit arithmetic give the same bytes on every run.
    uint32_t x = 987654321;
    // 250007 = 3906 * 64 + 23, so the data ends in a partial block.
    for (int i = 0; i < 250007; ++i) {
      x = x * 1664525 + 1013904223;
      // The top byte is taken because the low bits of such a generator repeat quickly; the lowest
      // one merely alternates.
      data_.push_back(static_cast<char>(x >> 24));
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a tool reads it.
    std::ofstream(path_, std::ios::binary) << data_;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::string path_;
  std::string data_;
};

TEST_F(MessageHashOracleTest, DigestsMatchCoreutils) {
  const struct {
    const char* algorithm;
    const char* tool;
  } cases[] = {{"md5", "md5sum"}, {"sha-1", "sha1sum"}};
  for (const auto& c : cases) {
    if (!HaveCommand(c.tool)) {
      VESK_TEST_LEFT_OUT() << c.tool << " is not installed";
      // Moves on to the other tool, which may still be there.
      continue;
    }
    bool ok;
    std::string out = RunCommand(std::string(c.tool) + " " + path_, &ok);
    ASSERT_TRUE(ok);
    // The tool prints the digest, a space and then the file name, so the text is cut at the first
    // space.
    EXPECT_EQ(out.substr(0, out.find(' ')), ComputeDigest(c.algorithm, data_))
        << c.tool;
  }
}

TEST_F(MessageHashOracleTest, HmacMatchesPython) {
  if (!HaveCommand("python3"))
    VESK_TEST_MISSING() << "python3 is not installed";
  // Keys below, at and above the block size; one line per key and hash.
  const size_t kKeyLengths[] = {3, 64, 65, 200};
  bool ok;
  // The path follows the quoted script and reaches it as sys.argv[1].
  const std::string theirs = RunCommand(
      "python3 -c \"import hmac,hashlib,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "for n in (3,64,65,200):\n"
      " for h in (hashlib.md5,hashlib.sha1):\n"
      "  print(hmac.new(d[1000:1000+n],d,h).hexdigest())\" " + path_,
      &ok);
  ASSERT_TRUE(ok);
  std::string ours;
  for (size_t key_len : kKeyLengths) {
    // The same slice as d[1000:1000+n] in the script.
    const std::string key = data_.substr(1000, key_len);
    for (const char* algorithm : {"md5", "sha-1"}) {
      unsigned char mac[32];
      size_t n = ComputeHmac(algorithm, key.data(), key.size(), data_.data(),
                             data_.size(), mac, sizeof(mac));
      // Python's print ends each line with a newline, so one is added here too.
      ours += Hex(mac, n) + "\n";
    }
  }
  EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace vesk_base
