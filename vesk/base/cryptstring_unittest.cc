/*
 * Checks that a CryptString without a password behaves as an empty one, and that copying,
 * assigning and clearing leave the right number of password objects alive. The second test counts
 * them through an int that CountedPassword raises on construction and lowers on destruction, so a
 * leak or a second delete shows as a wrong count.
 */
#include "vesk/base/cryptstring.h"

#include <memory>

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

TEST(CryptStringTest, EmptyPasswordGivesNothingAway) {
  CryptString password;
  EXPECT_EQ(0u, password.GetLength());
  EXPECT_EQ("", password.UrlEncode());

  char buffer[4] = {'x', 'x', 'x', 'x'};
  // The buffer is prefilled so untouched bytes show: without termination nothing is written, with
  // it just the first byte.
  password.CopyTo(buffer, false);
  EXPECT_EQ('x', buffer[0]);
  password.CopyTo(buffer, true);
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ('x', buffer[1]);

  std::vector<unsigned char> raw = {1, 2, 3};
  password.CopyRawTo(&raw);
  EXPECT_TRUE(raw.empty());

  std::unique_ptr<CryptStringImpl> copy(password.Copy());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0u, copy->GetLength());
}

// Copies hold their own password object.
class CountedPassword : public CryptStringImpl {
 public:
  explicit CountedPassword(int* live) : live_(live) { ++*live_; }
  ~CountedPassword() override { --*live_; }
  size_t GetLength() const override { return 2; }
  void CopyTo(char* dest, bool nullterminate) const override {
    dest[0] = 'p';
    dest[1] = 'w';
    if (nullterminate) dest[2] = '\0';
  }
  std::string UrlEncode() const override { return "pw"; }
  // Goes through the counting constructor; the implicit copy constructor would copy live_ without
  // raising the count.
  CryptStringImpl* Copy() const override { return new CountedPassword(live_); }
  void CopyRawTo(std::vector<unsigned char>* dest) const override {
    dest->assign({'p', 'w'});
  }

 private:
  int* live_;
};

TEST(CryptStringTest, CopiesOwnTheirPasswordObjects) {
  int live = 0;
  {
    CountedPassword original(&live);
    CryptString a(original);
    EXPECT_EQ(2, live);
    CryptString b(a);
    CryptString c;
    c = b;
    // original plus one object each for a, b and c.
    EXPECT_EQ(4, live);
    CryptString& self = c;
    c = self;
    EXPECT_EQ(4, live);
    EXPECT_EQ("pw", c.UrlEncode());
    b.Clear();
    EXPECT_EQ(3, live);
    EXPECT_EQ(0u, b.GetLength());
    EXPECT_EQ(2u, a.GetLength());
  }
  EXPECT_EQ(0, live);
}

}  // namespace
}  // namespace vesk_base
