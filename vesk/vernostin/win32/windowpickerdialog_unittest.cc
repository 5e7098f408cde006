/*
 * Checks the dialog's shared logic against a virtual desktop, without showing any dialog. The
 * fixture resets that desktop around each test, adds windows to it and reads back the titles and
 * the preselected index through GetWindowList. The remaining tests need no dialog: they cover the
 * conversion between handles and screencast ids, the arithmetic of fitting a source into a box,
 * and the pixels of a finished thumbnail.
 */
#include "vesk/vernostin/win32/windowpickerdialog.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/win32windowpicker.h"

namespace ostin {
namespace {

namespace desk = platform::desktop;

// The shared part over the virtual desktop, with a switch for the form
// that offers the first desktop only.
class ListingDialog : public WindowPickerDialog {
 public:
  bool Show() override { return false; }
  WindowDescription GetSelection() override { return WindowDescription(); }
  bool ActivateSelection() override { return false; }
  void Close() override {}
  // The picker is a member, so the pointer stays valid as long as the dialog does.
  vesk_base::WindowPicker* GetWindowPicker() override { return &picker_; }
  std::string GetDesktopName() override { return desktop_name; }
  bool OffersAllDesktops() override { return all_desktops; }

  std::string desktop_name = "Desktop";
  bool all_desktops = true;

 private:
  vesk_base::Win32WindowPicker picker_;
};

class WindowPickerDialogTest : public testing::Test {
 protected:
  void SetUp() override { desk::Reset(); }
  // Release drops the reference the dialog was created with, which ends its life; the test must
  // not hold others.
  void TearDown() override {
    desk::Reset();
    dialog_->Release();
  }

  static platform::HWND AddApp(const std::u16string& title) {
    desk::WindowSpec spec;
    spec.title = title;
    spec.class_name = u"AppFrame";
    return desk::AddWindow(spec);
  }

  // Also stores the index in |preselected_|, so a test calls this first and checks the index in a
  // later statement.
  std::vector<std::string> Titles(platform::HWND leave_out = nullptr) {
    WindowDescriptionList list;
    EXPECT_TRUE(dialog_->GetWindowList(leave_out, &list, &preselected_));
    std::vector<std::string> titles;
    for (const WindowDescription& d : list) titles.push_back(d.title);
    return titles;
  }

  ListingDialog* dialog_ = new ListingDialog;
  // GetWindowList sets -1 or a list index, so -2 shows that it has not run yet.
  int preselected_ = -2;
};

using Names = std::vector<std::string>;

TEST_F(WindowPickerDialogTest, DesktopsFirstThenWindowsLessTheDialog) {
  desk::AddMonitor({0, 0, 1920, 1080});
  desk::AddMonitor({1920, 0, 3200, 1024});
  AddApp(u"Editor");
  platform::HWND self = AddApp(u"Picker");
  AddApp(u"Mail");  // top of the z-order
  // Windows come in z-order with the newest on top, so Mail precedes Editor although it was added
  // later. The picker window is dropped by its handle, not by its title.
  EXPECT_EQ((Names{"Desktop: 1", "Desktop: 2", "Mail", "Editor"}),
            Titles(self));
  EXPECT_EQ(-1, preselected_);

  // With one desktop kept the number disappears from its title. No handle is left out in this
  // call, so Picker is listed too.
  dialog_->all_desktops = false;
  EXPECT_EQ((Names{"Desktop", "Mail", "Picker", "Editor"}), Titles());

  // An empty word leaves the desktop's title as the picker gave it, and the entry itself stays in
  // the list.
  dialog_->desktop_name.clear();
  EXPECT_EQ((Names{"", "Mail", "Picker", "Editor"}), Titles());
}

TEST_F(WindowPickerDialogTest, TitleHintPreselectsAndFilters) {
  AddApp(u"Notes - doc");
  AddApp(u"Slides - deck");
  AddApp(u"Editor - doc");  // list: Desktop, Editor, Slides, Notes
  dialog_->set_title_hint("doc");
  // The hint alone removes nothing: one desktop and three windows remain. Both index 1 and index 3
  // contain "doc", and the first of them is preselected.
  EXPECT_EQ(4u, Titles().size());
  EXPECT_EQ(1, preselected_);

  dialog_->set_only_show_hinted_titles(true);
  // The filter covers desktops as well as windows, so Desktop goes along with Slides, and Editor
  // moves from index 1 to 0.
  EXPECT_EQ((Names{"Editor - doc", "Notes - doc"}), Titles());
  EXPECT_EQ(0, preselected_);

  // The search is case-sensitive; with no match nothing is filtered.
  dialog_->set_title_hint("DOC");
  EXPECT_EQ(4u, Titles().size());
  EXPECT_EQ(-1, preselected_);
}

TEST_F(WindowPickerDialogTest, OnlyDesktops) {
  AddApp(u"Editor");
  dialog_->set_only_show_desktops(true);
  // This hint would match the window, but the desktops-only mode returns before the hint is looked
  // at, so index 0 is the desktop.
  dialog_->set_title_hint("Editor");
  EXPECT_EQ((Names{"Desktop"}), Titles());
  EXPECT_EQ(0, preselected_);

  // No desktop to be had: an empty list, nothing preselected.
  desk::SetFailuresForTesting(false, false, true);
  WindowDescriptionList list;
  // The windows could be listed here, but this mode does not ask for them, so the desktop failure
  // decides the result.
  EXPECT_FALSE(dialog_->GetWindowList(nullptr, &list, &preselected_));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(-1, preselected_);
}

TEST_F(WindowPickerDialogTest, FailsOnlyWhenNeitherListCanBeHad) {
  AddApp(u"Editor");
  // The third flag makes the desktop list fail and the first one the window list. Either list
  // alone still gives a successful call; both flags together make it fail.
  desk::SetFailuresForTesting(false, false, true);
  EXPECT_EQ((Names{"Editor"}), Titles());
  desk::SetFailuresForTesting(true, false, false);
  EXPECT_EQ((Names{"Desktop"}), Titles());
  desk::SetFailuresForTesting(true, false, true);
  WindowDescriptionList list;
  EXPECT_FALSE(dialog_->GetWindowList(nullptr, &list, &preselected_));
}

TEST(ScreencastIdTest, ValidityAndEquality) {
  // Made-up handle values are enough, since the ids just carry them as numbers and nothing here
  // looks behind them.
  const auto window = reinterpret_cast<platform::HWND>(0x10);
  const auto monitor = reinterpret_cast<desk::HMONITOR>(0x20);
  EXPECT_FALSE(ScreencastId().IsValid());
  EXPECT_FALSE(ScreencastIdForWindow(nullptr).IsValid());
  EXPECT_TRUE(ScreencastIdForWindow(window).IsValid());
  EXPECT_EQ(window, WindowOfScreencastId(ScreencastIdForWindow(window)));
  EXPECT_FALSE(ScreencastIdForDesktop(vesk_base::DesktopId()).IsValid());
  EXPECT_TRUE(
      ScreencastIdForDesktop(vesk_base::DesktopId(monitor, 0)).IsValid());
  // A valid desktop id still yields no window.
  EXPECT_EQ(nullptr, WindowOfScreencastId(
                         ScreencastIdForDesktop(vesk_base::DesktopId(monitor, 0))));

  EXPECT_EQ(ScreencastId(), ScreencastId());
  EXPECT_EQ(ScreencastIdForWindow(window), ScreencastIdForWindow(window));
  EXPECT_NE(ScreencastIdForWindow(window), ScreencastId());
  EXPECT_EQ(ScreencastIdForDesktop(vesk_base::DesktopId(monitor, 1)),
            ScreencastIdForDesktop(vesk_base::DesktopId(monitor, 1)));
  // Index and monitor handle both count in the comparison: this pair differs in the index, the
  // next one in the handle.
  EXPECT_NE(ScreencastIdForDesktop(vesk_base::DesktopId(monitor, 1)),
            ScreencastIdForDesktop(vesk_base::DesktopId(monitor, 0)));
  EXPECT_NE(ScreencastIdForDesktop(vesk_base::DesktopId(nullptr, 1)),
            ScreencastIdForDesktop(vesk_base::DesktopId(monitor, 1)));
}

// Each expected fit is x, y, width, height in a 180x150 box. For 1920x1080 the width decides: 180
// / 1920 = 0.09375, the height 101.25 is cut to 101, and y = 49 / 2 = 24.
TEST(FitThumbnailTest, ScalesByTheSmallerRatioAndCentres) {
  struct Case {
    int width, height;
    ThumbnailFit fit;
  } cases[] = {
      {100, 200, {52, 0, 75, 150}},     // tall: 75 wide, centred
      {1920, 1080, {0, 24, 180, 101}},  // wide
      {180, 150, {0, 0, 180, 150}},
      {18, 15, {0, 0, 180, 150}},       // small sources grow
  };
  for (const Case& c : cases) {
    ThumbnailFit fit;
    ASSERT_TRUE(FitThumbnail(c.width, c.height, 180, 150, &fit));
    EXPECT_EQ(c.fit.x, fit.x) << c.width << "x" << c.height;
    EXPECT_EQ(c.fit.y, fit.y) << c.width << "x" << c.height;
    EXPECT_EQ(c.fit.width, fit.width) << c.width << "x" << c.height;
    EXPECT_EQ(c.fit.height, fit.height) << c.width << "x" << c.height;
  }
  ThumbnailFit fit;
  EXPECT_FALSE(FitThumbnail(0, 10, 180, 150, &fit));
  EXPECT_FALSE(FitThumbnail(10, -1, 180, 150, &fit));
}

TEST(MakeThumbnailTest, TallSourceIsCentredOnTheBackground) {
  // A source of one colour stays that colour when filtered, so the edge pixels can be compared
  // exactly.
  const uint32_t kRed = 0xFFFF0000u;
  const uint32_t kBackground = 0xFFF0F0F0u;
  std::vector<uint32_t> source(100 * 200, kRed);
  std::vector<uint8_t> thumbnail;
  ASSERT_TRUE(MakeThumbnail(reinterpret_cast<const uint8_t*>(source.data()),
                            100 * 4, 100, 200, 180, 150, kBackground,
                            &thumbnail));
  ASSERT_EQ(180u * 150 * 4, thumbnail.size());
  // Rows are 180 pixels of 4 bytes with no padding. Copying the bytes out avoids reading a byte
  // buffer through a uint32_t pointer.
  auto pixel = [&thumbnail](int x, int y) {
    uint32_t value;
    std::memcpy(&value, &thumbnail[(static_cast<size_t>(y) * 180 + x) * 4], 4);
    return value;
  };
  // 75 wide at x 52 to 126, full height.
  for (int y : {0, 75, 149}) {
    EXPECT_EQ(kBackground, pixel(51, y));
    EXPECT_EQ(kRed, pixel(52, y));
    EXPECT_EQ(kRed, pixel(126, y));
    EXPECT_EQ(kBackground, pixel(127, y));
  }

  // Sources that cannot be scaled.
  EXPECT_FALSE(MakeThumbnail(nullptr, 400, 100, 200, 180, 150, 0, &thumbnail));
  // The buffer still held the first thumbnail, so this shows that a failed call clears old pixels.
  EXPECT_TRUE(thumbnail.empty());
  // A stride of 100 bytes is less than the 400 that 100 ARGB pixels need.
  EXPECT_FALSE(MakeThumbnail(reinterpret_cast<const uint8_t*>(source.data()),
                             100, 100, 200, 180, 150, 0, &thumbnail));
  EXPECT_FALSE(MakeThumbnail(reinterpret_cast<const uint8_t*>(source.data()),
                             400, 100, 0, 180, 150, 0, &thumbnail));
  // Too thin to show: the fit is 0 pixels wide.
  std::vector<uint32_t> line(1 * 2000, kRed);
  EXPECT_FALSE(MakeThumbnail(reinterpret_cast<const uint8_t*>(line.data()), 4,
                             1, 2000, 180, 150, 0, &thumbnail));
}

}  // namespace
}  // namespace ostin
