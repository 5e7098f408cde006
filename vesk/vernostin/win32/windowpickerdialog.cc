/*
 * Turns the windows and desktops a picker reports into the list a sharing dialog offers, and fits
 * ARGB pictures into a box of fixed size. GetWindowList asks the picker that a subclass supplies,
 * names the desktops, puts them ahead of the windows and applies the title hint last, so the flags
 * and the hint must be set before the call. Window handles travel in the list as screencast ids
 * and come back through WindowOfScreencastId. MakeThumbnail takes its placement from FitThumbnail.
 */
#include "vesk/vernostin/win32/windowpickerdialog.h"

#include <algorithm>
#include <cstdint>

#include "pixan/argb_scale.h"
#include "pixan/planes.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/win32.h"

namespace ostin {

ScreencastId ScreencastIdForWindow(vesk_base::WindowId window) {
  return ScreencastId::ForWindow(reinterpret_cast<uintptr_t>(window));
}

ScreencastId ScreencastIdForDesktop(const vesk_base::DesktopId& desktop) {
  return ScreencastId::ForDesktop(reinterpret_cast<uintptr_t>(desktop.id),
                                  desktop.index);
}

// A desktop id gives null, so callers must test the result before using it as a window.
vesk_base::WindowId WindowOfScreencastId(const ScreencastId& id) {
  return id.IsWindow() ? reinterpret_cast<vesk_base::WindowId>(
                             static_cast<uintptr_t>(id.window_id()))
                       : nullptr;
}

bool FitThumbnail(int width, int height, int box_width, int box_height,
                  ThumbnailFit* fit) {
  if (width <= 0 || height <= 0 || box_width <= 0 || box_height <= 0) {
    return false;
  }
  // The smaller ratio keeps both sides inside the box: 100x200 in 180x150 has ratios 0.75 and 1.8,
  // so it becomes 75x150 at x = (180 - 75) / 2 = 52.
  const double scale = std::min(static_cast<double>(box_height) / height,
                                static_cast<double>(box_width) / width);
  fit->width = static_cast<int>(scale * width);
  fit->height = static_cast<int>(scale * height);
  fit->x = (box_width - fit->width) / 2;
  fit->y = (box_height - fit->height) / 2;
  return true;
}

bool MakeThumbnail(const uint8_t* argb, int stride, int width, int height,
                   int box_width, int box_height, uint32_t background,
                   std::vector<uint8_t>* thumbnail) {
  thumbnail->clear();
  ThumbnailFit fit;
  // The fitted sizes mean something only after FitThumbnail succeeds, hence the order. Truncation
  // can still leave a side at 0: 1x2000 in 180x150 scales by 0.075, which makes the width 0.
  if (!argb || stride < width * 4 ||
      !FitThumbnail(width, height, box_width, box_height, &fit) ||
      fit.width <= 0 || fit.height <= 0) {
    return false;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(box_width) * box_height * 4);
  const int box_stride = box_width * 4;
  pixan::ARGBRect(pixels.data(), box_stride, 0, 0, box_width, box_height,
                  background);
  // The scaler writes with the box's stride, so its rows land inside the background. For 1920x1080
  // in 180x150 the fit is 180x101 at y = 24, an offset of 24 * 720 = 17280 bytes.
  uint8_t* target = pixels.data() + static_cast<size_t>(fit.y) * box_stride +
                    static_cast<size_t>(fit.x) * 4;
  if (pixan::ARGBScale(argb, stride, width, height, target, box_stride,
                       fit.width, fit.height, 1) != 0) {
    return false;
  }
  thumbnail->swap(pixels);
  return true;
}

WindowPickerDialog::WindowPickerDialog() = default;

WindowPickerDialog::~WindowPickerDialog() = default;

void WindowPickerDialog::Release() {
  // The count starts at 1 for the creator and is a plain int without a lock, so references belong
  // to one thread.
  if (--ref_count_ != 0) return;
  if (vesk_base::Thread* thread = vesk_base::Thread::Current()) {
    thread->Dispose(this);
  } else {
    delete this;
  }
}

bool WindowPickerDialog::OffersAllDesktops() {
  return vesk_base::IsWindowsVistaOrLater();
}

bool WindowPickerDialog::GetWindowList(vesk_base::WindowId leave_out,
                                       WindowDescriptionList* descriptions,
                                       int* preselected) {
  descriptions->clear();
  *preselected = -1;
  vesk_base::WindowPicker* picker = GetWindowPicker();
  if (!picker) return false;

  vesk_base::DesktopList desktops;
  const bool have_desktops = picker->GetDesktopList(&desktops);
  if (!OffersAllDesktops()) {
    // Chosen by index, not by position in the list; without an entry of index 0 no desktop is
    // offered.
    auto first = std::find_if(
        desktops.begin(), desktops.end(),
        [](const vesk_base::DesktopEntry& entry) { return entry.id.index == 0; });
    vesk_base::DesktopList kept;
    if (first != desktops.end()) kept.push_back(*first);
    desktops.swap(kept);
  }
  const std::string word = GetDesktopName();
  for (vesk_base::DesktopEntry& entry : desktops) {
    if (word.empty()) continue;
    // The size is taken after the reduction above, so a lone desktop gets the bare word, while
    // index 0 among several becomes "Desktop: 1".
    entry.title = desktops.size() == 1
                      ? word
                      : word + ": " + std::to_string(entry.id.index + 1);
  }

  vesk_base::WindowList windows;
  bool have_windows = false;
  if (!only_show_desktops_) {
    have_windows = picker->GetWindowList(&windows);
    auto self = std::find_if(
        windows.begin(), windows.end(),
        [leave_out](const vesk_base::WindowEntry& entry) {
          return entry.id == leave_out;
        });
    if (self != windows.end()) windows.erase(self);
  }
  // One list is enough. When only desktops are wanted the windows are not asked for, so a failed
  // desktop list fails the call.
  if (!have_desktops && !have_windows) return false;

  for (const vesk_base::DesktopEntry& entry : desktops) {
    descriptions->emplace_back(ScreencastIdForDesktop(entry.id), entry.title);
  }
  for (const vesk_base::WindowEntry& entry : windows) {
    descriptions->emplace_back(ScreencastIdForWindow(entry.id), entry.title);
  }

  if (only_show_desktops_) {
    *preselected = descriptions->empty() ? -1 : 0;
    return true;
  }
  if (title_hint_.empty()) return true;
  for (size_t i = 0; i < descriptions->size(); ++i) {
    if ((*descriptions)[i].title.find(title_hint_) != std::string::npos) {
      *preselected = static_cast<int>(i);
      break;
    }
  }
  // Without a match the full list stays. With one, the first match heads the filtered list, so the
  // index moves to 0.
  if (only_show_hinted_titles_ && *preselected != -1) {
    WindowDescriptionList hinted;
    for (const WindowDescription& description : *descriptions) {
      if (description.title.find(title_hint_) != std::string::npos) {
        hinted.push_back(description);
      }
    }
    descriptions->swap(hinted);
    *preselected = 0;
  }
  return true;
}

}  // namespace ostin
