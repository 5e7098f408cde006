// The virtual desktop's description: its screens and its top-level windows,
// as a fixture file gives them ($VESK_DESKTOP_FIXTURE):
//   {"screens": [{"width": 1280, "height": 720}],
//    "windows": [{"id": 4660, "title": "Notes", "width": 320, "height": 240,
//                 "minimized": false}]}
// The screens lie side by side from the origin; the first window is the top
// of the z-order, and its id is its window handle.
#ifndef PLATFORM_DESKTOP_DESKTOPFIXTURE_H_
#define PLATFORM_DESKTOP_DESKTOPFIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace desktop {

// The largest side of a screen or window, in pixels.
inline constexpr int kMaxVirtualSide = 8192;

struct VirtualScreen {
  int width = 1280;
  int height = 720;
};

struct VirtualWindow {
  uint64_t id = 0;
  std::string title;  // UTF-8
  int width = 320;
  int height = 240;
  bool minimized = false;
};

// False with |*error| when |text| is not a valid fixture (the outputs stay
// as they were).
bool ParseDesktopFixture(const std::string& text,
                         std::vector<VirtualScreen>* screens,
                         std::vector<VirtualWindow>* windows,
                         std::string* error);

// Makes the virtual desktop exactly these screens and windows (no screen at
// all when |screens| is empty), until the fixture file changes.
void SetVirtualDesktop(const std::vector<VirtualScreen>& screens,
                       const std::vector<VirtualWindow>& windows);

// The picture of a virtual screen or window, mostly still as a desktop is:
// green rises along the row and red down the column, both offset by |seed|
// (the window handle; 0 for a screen) and wrapping at 256, blue 128; and a
// band of 16 blocks of 8 x 8 from (8, 8) on, white for the 1 bits of
// |frame| (the most significant first), black for its 0 bits. Alpha opaque.
// |argb| holds |width| x |height| pixels, B G R A in memory.
inline constexpr int kPictureBandLeft = 8;
inline constexpr int kPictureBandTop = 8;
inline constexpr int kPictureBandBlock = 8;
void FillVirtualPicture(uint64_t seed, int width, int height, uint32_t frame,
                        uint8_t* argb);

}  // namespace desktop
}  // namespace platform

#endif  // PLATFORM_DESKTOP_DESKTOPFIXTURE_H_
