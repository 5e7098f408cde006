/*
 * Feeds JSON fixture text to ParseCoreAudioFixture and checks both outcomes. One test reads two
 * endpoints with different optional keys and compares the parsed fields and the defaults. The
 * other runs a table of bad inputs and expects each to be refused with a fitting message. No
 * CoreAudioSystem is loaded here.
 */
#include "platform/audio/coreaudiofixture.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(CoreAudioFixtureTest, ReadsTheDevicePart) {
  std::vector<CoreAudioEndpoint> endpoints;
  CoreAudioDefaults defaults;
  std::string error;
  ASSERT_TRUE(ParseCoreAudioFixture(
      R"({"endpoints": [
        {"id": "spk", "name": "Speakers", "flow": "render", "rate": 44100,
         "formats": [[44100, 2], [44100, 1]], "buffer_ms": 30,
         "state": ["active", "unplugged"], "hwmask": ["mute"],
         "volume_db": {"min": -40, "max": 6, "inc": 0.5}},
        {"id": "mic", "flow": "capture", "device_id": "{m}",
         "friendly_name": null}],
       "defaults": {"capture": {"console": "mic"}}})",
      "f.json", &endpoints, &defaults, &error))
      << error;
  ASSERT_EQ(2u, endpoints.size());
  const CoreAudioEndpoint& spk = endpoints[0];
  // There is no "device_id" on this endpoint, so its "id" serves as the device's id string.
  EXPECT_EQ("spk", spk.idString);
  EXPECT_EQ("Speakers", spk.friendlyName);
  EXPECT_EQ(DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED, spk.state);
  EXPECT_EQ(ENDPOINT_HARDWARE_SUPPORT_MUTE, spk.hardwareSupport);
  EXPECT_EQ(-40.0f, spk.minDb);
  EXPECT_EQ(30u, spk.bufferMs);
  EXPECT_EQ(2u, spk.formats.size());
  EXPECT_EQ("{m}", endpoints[1].idString);
  EXPECT_FALSE(endpoints[1].hasFriendlyName);
  // Defaults keep the endpoint's "id", not its device id "{m}"; multimedia was not given and
  // follows console.
  EXPECT_EQ("mic", defaults.ids[eCapture][eConsole]);
  EXPECT_EQ("mic", defaults.ids[eCapture][eMultimedia]);
  // The fixture names no render defaults, so this stays empty.
  EXPECT_EQ("", defaults.ids[eRender][eCommunications]);
}

TEST(CoreAudioFixtureTest, RefusesBadDeviceParts) {
  struct Case {
    const char* endpoint;
    // Goes after the closing bracket of the endpoints array, so a non-empty one starts with a
    // comma.
    const char* extra;
    const char* why;
  };
  const Case cases[] = {
      {R"({"id": "a", "flow": "render", "state": ["sleeping"]})", "",
       "unknown state bit \"sleeping\""},
      {R"({"flow": "render"})", "", "no id string"},
      {R"({"id": "a", "flow": "render",
           "volume_db": {"min": 0, "max": -10, "inc": 1}})",
       "", "volume range minimum above maximum"},
      {R"({"id": "a", "flow": "render"})",
       R"(, "defaults": {"render": {"console": "b"}})",
       "default render console names no render endpoint"},
      {R"({"id": "a", "flow": "render", "formats": [[44100, 2]]})", "",
       "a format must have the endpoint's rate and 1 or 2 channels"},
      {R"({"id": "a", "flow": "render", "state": []})", "",
       "unknown state bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    std::vector<CoreAudioEndpoint> endpoints;
    std::string error;
    const std::string text = std::string(R"({"endpoints": [)") + c.endpoint +
                             "]" + c.extra + "}";
    // The defaults pointer is null here, yet the case with the bad default must still be refused.
    EXPECT_FALSE(
        ParseCoreAudioFixture(text, "f.json", &endpoints, nullptr, &error));
    EXPECT_NE(std::string::npos, error.find(c.why)) << error;
    // The source name has to open the message, not just occur in it.
    EXPECT_EQ(0u, error.find("f.json: ")) << error;
  }
}

}  // namespace
}  // namespace platform
