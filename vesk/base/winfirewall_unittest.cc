/*
 * Checks WinFirewall in two settings: against the platform's own firewall layer, and against a
 * FakeFirewall whose state the tests read and alter. The fixture installs the fake through a
 * process-wide factory before each test and takes it out afterwards, so the fake is reached by
 * objects initialised inside a test body. Output variables are often preset to the opposite of the
 * expected value, which shows that the call wrote them.
 */
#include "vesk/base/winfirewall.h"

#include <string>

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

using platform::FakeFirewall;
using platform::FwResult;

const char kHelper[] = "/opt/vesk/bin/vesk-helper";

class WinFirewallTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetFirewallManagerFactoryForTesting(fake_.Factory());
  }
  void TearDown() override {
    platform::SetFirewallManagerFactoryForTesting(nullptr);
  }

  FakeFirewall fake_;
};

// This system has no firewall of its own: it answers as one turned off,
// which keeps what the process adds.
TEST(WinFirewallPlatformTest, TurnedOffOnThisSystem) {
  WinFirewall firewall;
  FwResult hr = -1;
  ASSERT_TRUE(firewall.Initialize(&hr));
  EXPECT_EQ(platform::kFwOk, hr);
  EXPECT_FALSE(firewall.Enabled());
  // What this process adds stays listed after Shutdown, so the path has a suffix of its own and
  // the first query finds it absent.
  const std::string path = std::string(kHelper) + "-turned-off";
  bool authorized = true;
  EXPECT_TRUE(firewall.QueryAuthorized(path, &authorized));
  EXPECT_FALSE(authorized);
  ASSERT_TRUE(firewall.AddApplication(path, "Helper", true, &hr));
  EXPECT_EQ(platform::kFwOk, hr);
  firewall.Shutdown();
  // The second session must see the entry made in the first, since it lives in the platform layer
  // and not in the WinFirewall object.
  ASSERT_TRUE(firewall.Initialize(&hr));
  EXPECT_TRUE(firewall.QueryAuthorized(path, &authorized));
  EXPECT_TRUE(authorized);
  EXPECT_FALSE(firewall.Enabled());
}

// Without Initialize there is no profile, so both calls must fail and still write their outputs:
// the status becomes kFwUnexpected and the flag is cleared.
TEST(WinFirewallPlatformTest, AddingWithoutAProfileFails) {
  WinFirewall firewall;
  FwResult hr = platform::kFwOk;
  EXPECT_FALSE(firewall.AddApplication(kHelper, "Helper", true, &hr));
  EXPECT_EQ(platform::kFwUnexpected, hr);
  bool authorized = true;
  EXPECT_FALSE(firewall.QueryAuthorized(kHelper, &authorized));
  EXPECT_FALSE(authorized);
}

TEST_F(WinFirewallTest, QueryAndAdd) {
  // A listed entry with its enabled flag off separates being listed from being authorised.
  fake_.state().applications["/usr/bin/other"] = {"/usr/bin/other", "Other",
                                                  false};
  WinFirewall firewall;
  FwResult hr = -1;
  ASSERT_TRUE(firewall.Initialize(&hr));
  EXPECT_EQ(platform::kFwOk, hr);
  EXPECT_TRUE(firewall.Enabled());

  // Not listed: answered, not authorised.
  bool authorized = true;
  EXPECT_TRUE(firewall.QueryAuthorized(kHelper, &authorized));
  EXPECT_FALSE(authorized);
  // Listed but disabled.
  authorized = true;
  EXPECT_TRUE(firewall.QueryAuthorized("/usr/bin/other", &authorized));
  EXPECT_FALSE(authorized);

  ASSERT_TRUE(firewall.AddApplication(kHelper, "Helper", true, &hr));
  EXPECT_EQ(platform::kFwOk, hr);
  EXPECT_TRUE(firewall.QueryAuthorized(kHelper, &authorized));
  EXPECT_TRUE(authorized);
  const platform::FirewallApplication& added =
      fake_.state().applications[kHelper];
  EXPECT_EQ("Helper", added.name);
  EXPECT_TRUE(added.enabled);

  // Switched off behind an open profile: Enabled has to ask again, not remember what Initialize
  // found.
  fake_.state().enabled = false;
  EXPECT_FALSE(firewall.Enabled());
}

TEST_F(WinFirewallTest, InitializeOnceAndShutdown) {
  WinFirewall firewall;
  ASSERT_TRUE(firewall.Initialize());
  // The manager, the policy and the profile make three.
  EXPECT_EQ(3, fake_.state().objects_alive);
  FwResult hr = -1;
  EXPECT_TRUE(firewall.Initialize(&hr));  // nothing new is made
  EXPECT_EQ(platform::kFwOk, hr);
  EXPECT_EQ(1, fake_.state().managers_created);

  firewall.Shutdown();
  EXPECT_EQ(0, fake_.state().objects_alive);
  EXPECT_FALSE(firewall.Enabled());
  bool authorized = true;
  EXPECT_FALSE(firewall.QueryAuthorized(kHelper, &authorized));
  EXPECT_FALSE(firewall.AddApplication(kHelper, "Helper", true, &hr));

  // The destructor releases too.
  {
    WinFirewall other;
    ASSERT_TRUE(other.Initialize());
    EXPECT_EQ(3, fake_.state().objects_alive);
  }
  EXPECT_EQ(0, fake_.state().objects_alive);
}

TEST_F(WinFirewallTest, FailuresAtEachStep) {
  const FwResult kDenied = static_cast<FwResult>(0x80070005);
  struct Case {
    const char* step;
    // A pointer to member lets one loop body fail a different step in each case.
    FwResult FakeFirewall::State::*result;
  } const cases[] = {
      {"manager", &FakeFirewall::State::manager_result},
      {"policy", &FakeFirewall::State::policy_result},
      {"profile", &FakeFirewall::State::profile_result},
  };
  for (const Case& c : cases) {
    fake_.state().*c.result = kDenied;
    WinFirewall firewall;
    FwResult hr = platform::kFwOk;
    EXPECT_FALSE(firewall.Initialize(&hr)) << c.step;
    EXPECT_EQ(kDenied, hr) << c.step;
    // Nothing half-made is kept: the next attempt starts over.
    EXPECT_EQ(0, fake_.state().objects_alive) << c.step;
    // Cleared so that the retry on the same object succeeds and the next case fails at its own
    // step alone.
    fake_.state().*c.result = platform::kFwOk;
    EXPECT_TRUE(firewall.Initialize(&hr)) << c.step;
    EXPECT_TRUE(firewall.Enabled()) << c.step;
  }
}

TEST_F(WinFirewallTest, FailuresOfTheProfile) {
  const FwResult kDenied = static_cast<FwResult>(0x80070005);
  WinFirewall firewall;
  ASSERT_TRUE(firewall.Initialize());
  // Listed and enabled, so a false answer below comes from the failing call and not from a missing
  // entry.
  fake_.state().applications[kHelper] = {kHelper, "Helper", true};

  fake_.state().enabled_result = kDenied;
  EXPECT_FALSE(firewall.Enabled());

  fake_.state().query_result = kDenied;
  bool authorized = true;
  EXPECT_FALSE(firewall.QueryAuthorized(kHelper, &authorized));
  EXPECT_FALSE(authorized);

  fake_.state().add_result = kDenied;
  FwResult hr = platform::kFwOk;
  EXPECT_FALSE(firewall.AddApplication("/bin/x", "X", true, &hr));
  EXPECT_EQ(kDenied, hr);
  // count() looks without inserting, which operator[] would do.
  EXPECT_EQ(0u, fake_.state().applications.count("/bin/x"));
}

}  // namespace
}  // namespace vesk_base
