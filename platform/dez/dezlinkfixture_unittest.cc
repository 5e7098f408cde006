/*
 * Checks the fixture parser on JSON texts in memory, then the loader on real files in a temporary
 * folder. The refusal cases look for a part of the error text, so they pin down which member or
 * file is blamed without fixing the whole message. The file tests share a test class that makes
 * the folder before each test and removes it afterwards.
 */
#include "platform/dez/dezlinkfixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(DezLinkFixtureTest, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;  // a part of the error text
  } cases[] = {
      {R"({"rate_trace": "t.txt", "delay_ms": 30, "loss": 0.02, "seed": 7,
           "queue_bytes": 60000})", true, ""},
      {R"({"rate_trace": "t.txt", "loss": 1})", true, ""},
      {R"({"delay_ms": 30})", false, "\"rate_trace\" is required"},
      {R"({"rate_trace": ""})", false, "\"rate_trace\" is required"},
      {R"({"rate_trace": 5})", false, "\"rate_trace\" must be a string"},
      {R"({"rate_trace": "t", "loss": 1.5})", false, "\"loss\" must be a number in 0-1"},
      {R"({"rate_trace": "t", "loss": -0.01})", false, "\"loss\""},
      {R"({"rate_trace": "t", "loss": "0.02"})", false, "\"loss\" must be a number"},
      {R"({"rate_trace": "t", "delay_ms": -1})", false, "\"delay_ms\""},
      {R"({"rate_trace": "t", "delay_ms": 2.5})", false, "\"delay_ms\""},
      {R"({"rate_trace": "t", "seed": -1})", false, "\"seed\""},
      {R"({"rate_trace": "t", "seed": 4294967296})", false, "\"seed\""},
      {R"({"rate_trace": "t", "queue_bytes": 100})", false, "\"queue_bytes\""},
      {R"(["rate_trace"])", false, "not an object"},
      {R"({"rate_trace": "t",)", false, "not JSON"},
  };
  // Some cases sit just outside a limit: the seed 4294967296 is one more than 32 bits can hold,
  // and a loss of -0.01 is just below 0. A loss of exactly 1 is accepted.
  for (const Case& c : cases) {
    DezLinkFixture fixture;
    std::string error;
    EXPECT_EQ(DezLinkParseFixture(c.text, &fixture, &error), c.ok) << c.text;
    if (!c.ok) {
      // The prefix is checked on every refusal, since the loader passes these messages on without
      // adding a source of its own.
      EXPECT_NE(error.find("link fixture: "), std::string::npos) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  DezLinkFixture fixture;
  std::string error;
  ASSERT_TRUE(DezLinkParseFixture(
      R"({"rate_trace": "t.txt", "delay_ms": 30, "loss": 0.02, "seed": 7, "queue_bytes": 60000})",
      &fixture, &error));
  EXPECT_EQ(fixture.rate_trace, "t.txt");
  EXPECT_EQ(fixture.delay_ms, 30);
  EXPECT_DOUBLE_EQ(fixture.loss, 0.02);
  EXPECT_EQ(fixture.seed, 7u);
  EXPECT_EQ(fixture.queue_bytes, 60000u);
  // Absent members keep the link's defaults.
  ASSERT_TRUE(DezLinkParseFixture(R"({"rate_trace": "t.txt"})", &fixture, &error));
  // |fixture| still held the values of the parse above, such as a seed of 7, so these checks also
  // show that a parse replaces the whole fixture instead of merging into it.
  const DezLinkConfig defaults;
  EXPECT_EQ(fixture.delay_ms, defaults.delay_ms);
  EXPECT_EQ(fixture.loss, defaults.loss);
  EXPECT_EQ(fixture.seed, defaults.seed);
  EXPECT_EQ(fixture.queue_bytes, defaults.queue_bytes);
}

class DezLinkFixtureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = fs::path(testing::TempDir()) / ("vesk_dezlinkfixture_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // loader opens the path.
    std::ofstream(path) << text;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(DezLinkFixtureFileTest, LoadsTheTraceBesideTheFixture) {
  Write("trace.txt", "0 1500\n20000 400\n40000 1000\n");
  const std::string path =
      Write("link.json", R"({"rate_trace": "trace.txt", "delay_ms": 30, "loss": 0.02})");
  DezLinkFixture fixture;
  std::string error;
  ASSERT_TRUE(DezLinkLoadFixture(path, &fixture, &error)) << error;
  ASSERT_EQ(fixture.steps.size(), 3u);
  EXPECT_EQ(fixture.steps[1].at_ms, 20000);
  EXPECT_EQ(fixture.steps[1].kbps, 400u);
  const DezLinkConfig config = fixture.Config();
  EXPECT_EQ(config.step_count, 3u);
  // Equal pointers show that Config lends the fixture's own steps and makes no copy.
  EXPECT_EQ(config.steps, fixture.steps.data());
  EXPECT_EQ(config.delay_ms, 30);
  EXPECT_DOUBLE_EQ(config.loss, 0.02);

  // An absolute trace name is taken as it is.
  const std::string absolute =
      Write("absolute.json", R"({"rate_trace": ")" + (dir_ / "trace.txt").string() + R"("})");
  // Loading into a used fixture must give 3 steps again, not 6.
  ASSERT_TRUE(DezLinkLoadFixture(absolute, &fixture, &error)) << error;
  EXPECT_EQ(fixture.steps.size(), 3u);
}

TEST_F(DezLinkFixtureFileTest, RefusalsNameTheirFile) {
  Write("bad.txt", "0 1500\nfast\n");
  struct Case {
    const char* name;
    const char* text;  // null: no such file
    const char* error;
  } cases[] = {
      {"missing.json", nullptr, "cannot be opened"},
      {"nottrace.json", R"({"rate_trace": "none.txt"})", "none.txt: cannot be opened"},
      {"badtrace.json", R"({"rate_trace": "bad.txt"})", "bad.txt: line 2: expected"},
      {"notjson.json", "rate_trace=bad.txt", "link fixture: not JSON"},
  };
  for (const Case& c : cases) {
    // Without a text the path is built but no file is written, so opening it fails.
    const std::string path = c.text ? Write(c.name, c.text) : (dir_ / c.name).string();
    DezLinkFixture fixture;
    std::string error;
    EXPECT_FALSE(DezLinkLoadFixture(path, &fixture, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The loader enlarges a local fixture's steps before it parses the trace; after a failure none
    // of that may show in the caller's fixture.
    EXPECT_TRUE(fixture.steps.empty()) << c.name;
  }
}

}  // namespace
}  // namespace platform
