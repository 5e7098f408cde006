/*
 * Turns a JSON text into lists of virtual screens and windows, and paints test pictures that
 * depend only on their arguments. The parser collects into local lists and stores them at the very
 * end, so a failure leaves the caller's lists untouched. The painter draws a gradient shifted by
 * the seed and, over it, a band of 16 blocks that spells the frame number in binary.
 */
#include "platform/desktop/desktopfixture.h"

#include <cstdint>

#include "platform/fixturejson.h"

namespace platform {
namespace desktop {

namespace {

constexpr size_t kMaxFixtureEntries = 64;

}  // namespace

bool ParseDesktopFixture(const std::string& text,
                         std::vector<VirtualScreen>* screens,
                         std::vector<VirtualWindow>* windows,
                         std::string* error) {
  const std::string source = "desktop fixture";
  Json::Value root;
  if (!FixtureJson(text, source, &root, error)) return false;
  if (!root.isObject()) return FixtureFail(error, source, "not an object");
  const Json::Value& s = root["screens"];
  const Json::Value& w = root["windows"];
  // A missing or null list is accepted and counts as empty.
  if ((!s.isNull() && (!s.isArray() || s.size() > kMaxFixtureEntries)) ||
      (!w.isNull() && (!w.isArray() || w.size() > kMaxFixtureEntries))) {
    return FixtureFail(error, source, "screens and windows must be short arrays");
  }
  std::vector<VirtualScreen> out_s;
  std::vector<VirtualWindow> out_w;
  std::string why;
  for (const Json::Value& entry : s) {
    VirtualScreen screen;
    int64_t sw = screen.width, sh = screen.height;
    if (!entry.isObject() ||
        !FixtureInt(entry, "width", 1, kMaxVirtualSide, &sw, &why) ||
        !FixtureInt(entry, "height", 1, kMaxVirtualSide, &sh, &why)) {
      return FixtureFail(error, source, why.empty() ? "bad screen" : why);
    }
    screen.width = static_cast<int>(sw);
    screen.height = static_cast<int>(sh);
    out_s.push_back(screen);
  }
  for (const Json::Value& entry : w) {
    VirtualWindow win;
    // id starts at 0, outside the accepted range, so a 0 after the checks means the entry had
    // none. The sizes start from the defaults of VirtualWindow.
    int64_t id = 0, ww = win.width, wh = win.height;
    if (!entry.isObject() ||
        !FixtureInt(entry, "id", 1, INT64_MAX, &id, &why) ||
        !FixtureString(entry, "title", &win.title, &why) ||
        !FixtureInt(entry, "width", 1, kMaxVirtualSide, &ww, &why) ||
        !FixtureInt(entry, "height", 1, kMaxVirtualSide, &wh, &why) || id == 0) {
      return FixtureFail(error, source, why.empty() ? "a window needs an id" : why);
    }
    if (entry.isMember("minimized")) {
      if (!entry["minimized"].isBool()) {
        return FixtureFail(error, source, "\"minimized\" must be true or false");
      }
      win.minimized = entry["minimized"].asBool();
    }
    win.id = static_cast<uint64_t>(id);
    win.width = static_cast<int>(ww);
    win.height = static_cast<int>(wh);
    out_w.push_back(win);
  }
  *screens = out_s;
  *windows = out_w;
  return true;
}

void FillVirtualPicture(uint64_t seed, int width, int height, uint32_t frame,
                        uint8_t* argb) {
  // Only the low byte counts: seeds 1 and 257 paint the same gradient.
  const uint8_t offset = static_cast<uint8_t>(seed);
  for (int y = 0; y < height; ++y) {
    // Rows are packed without padding; size_t keeps the product from overflowing an int.
    uint8_t* p = argb + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    const uint8_t red = static_cast<uint8_t>(y + offset);
    const bool band = y >= kPictureBandTop && y < kPictureBandTop + kPictureBandBlock;
    for (int x = 0; x < width; ++x, p += 4) {
      const int block = (x - kPictureBandLeft) / kPictureBandBlock;
      // The test of x is needed because division rounds toward zero, so columns just left of the
      // band would also give block 0.
      if (band && x >= kPictureBandLeft && block < 16) {
        // Highest bit first: block 0 shows bit 15 and block 15 shows bit 0. Frame 5 turns blocks
        // 13 and 15 white, and frame 65536 looks like frame 0.
        const uint8_t level = ((frame >> (15 - block)) & 1) ? 0xFF : 0x00;
        p[0] = p[1] = p[2] = level;
      } else {
        p[0] = 0x80;
        // Wraps at 256: with offset 3, column 254 gives 1.
        p[1] = static_cast<uint8_t>(x + offset);
        p[2] = red;
      }
      p[3] = 0xFF;
    }
  }
}

}  // namespace desktop
}  // namespace platform
