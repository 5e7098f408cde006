/*
 * Draws a dialog for choosing a screen or window directly with X requests and turns its input into
 * a list of actions for the caller. Create opens a separate connection, sets up and maps the
 * window, and keeps everything in Impl; painting starts when Pump handles the first expose event.
 * The caller has to call Pump repeatedly, as input and repainting are handled nowhere else.
 * SetItems, Select and SetOkEnabled change the shared state and redraw the part concerned, while
 * user input changes the same state inside Pump and is reported back. Once the connection fails,
 * Pump reports the loss once and then returns nothing.
 */
#include "platform/desktop/xpickerwindow.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/xdesktop.h"

namespace platform {
namespace desktop {

namespace {

// Colours of a 24-bit true-colour visual.
constexpr uint32_t kDialogColour = 0xF0F0F0;
constexpr uint32_t kListColour = 0xFFFFFF;
constexpr uint32_t kTextColour = 0x000000;
constexpr uint32_t kGreyTextColour = 0x8C8C8C;
constexpr uint32_t kFrameColour = 0xA0A0A0;
constexpr uint32_t kSelectColour = 0x3399FF;
constexpr uint32_t kFocusColour = 0x202020;
// Compared with the difference of two event times, which X gives in milliseconds.
constexpr uint32_t kDoubleClickMs = 500;
// The core font every X server has built in: 6 x 13 pixels a character.
constexpr int kCharWidth = 6;

// Keysyms of the keys the dialog answers.
constexpr uint32_t kKeyReturn = 0xFF0D;
constexpr uint32_t kKeyPadEnter = 0xFF8D;
constexpr uint32_t kKeyEscape = 0xFF1B;
constexpr uint32_t kKeyTab = 0xFF09;
constexpr uint32_t kKeyLeftTab = 0xFE20;
constexpr uint32_t kKeyLeft = 0xFF51;
constexpr uint32_t kKeyUp = 0xFF52;
constexpr uint32_t kKeyRight = 0xFF53;
constexpr uint32_t kKeyDown = 0xFF54;
constexpr uint32_t kKeySpace = 0x20;

// Converts to one byte a character, which the core text request takes and which lets callers
// compute a width as size times kCharWidth. Characters beyond Latin-1 become a single '?'.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if ((c >> 5) == 6 && i + 1 < utf8.size()) {
      // Joins five bits of the lead byte with six of the next: C3 89 gives (3 << 6) | 9 = 0xC9.
      // Two-byte characters from 0x100 up have no Latin-1 form.
      const uint32_t cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      out.push_back(cp < 0x100 ? static_cast<char>(cp) : '?');
      i += 2;
    } else {
      // Longer sequences give one '?' for the whole character, so E2 82 AC shrinks to one byte:
      // the continuation bytes are skipped below.
      out.push_back('?');
      ++i;
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) >> 6) == 2) ++i;
    }
  }
  return out;
}

// Waits for the server's answer. The 0 asks it to create the atom if it does not exist yet; a
// failed request gives XCB_ATOM_NONE, and freeing the null reply is harmless.
xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return atom;
}

}  // namespace

// The window's state and its drawing. Drawing methods only queue requests, and apart from DrawAll
// they leave the flush to their caller.
struct XPickerWindow::Impl {
  // The order is the Tab order: Pump steps through these values modulo 3.
  enum Focus { kFocusList, kFocusOk, kFocusCancel };

  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_window_t root = 0;
  uint8_t depth = 0;
  xcb_gcontext_t gc = 0;
  // False when the font could not be opened; Text then draws nothing and the dialog works without
  // labels.
  bool font = false;
  xcb_atom_t wm_protocols = XCB_ATOM_NONE;
  xcb_atom_t wm_delete = XCB_ATOM_NONE;
  Texts texts;
  std::vector<Item> items;
  // Index into items, or -1 for none. It must stay below items.size(), because sharing reports it
  // to the caller as it is.
  int selection = -1;
  // Counted in rows, not items: the first visible item is first_row * kColumns.
  int first_row = 0;
  bool ok_enabled = false;
  Focus focus = kFocusList;
  // Losing the focus cancels only after the window has once had it, so focus changes while it
  // opens do no harm.
  bool had_focus = false;
  bool lost = false;
  uint32_t last_click_time = 0;
  int last_click_item = -1;
  // Keysyms of the keyboard map (the first of each key code).
  uint8_t min_keycode = 0;
  // One flat table with keysyms_per_code entries for each key code, starting at min_keycode.
  std::vector<uint32_t> keysyms;
  int keysyms_per_code = 0;

  // xcb_connect returns an object even when it fails, and that must be released too, so only the
  // requests depend on the connection's health.
  ~Impl() {
    if (c != nullptr) {
      if (!xcb_connection_has_error(c)) {
        xcb_destroy_window(c, window);
        xcb_flush(c);
      }
      xcb_disconnect(c);
    }
  }

  // The graphics context is shared by all drawing, so each operation sets its own colour first.
  void Colour(uint32_t colour) {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  }
  // Negative sizes are raised to 0, since they would wrap to large values in the unsigned 16-bit
  // fields.
  void Fill(int x, int y, int w, int h, uint32_t colour) {
    Colour(colour);
    const xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y),
                            static_cast<uint16_t>(std::max(w, 0)),
                            static_cast<uint16_t>(std::max(h, 0))};
    xcb_poly_fill_rectangle(c, window, gc, 1, &r);
  }
  // X draws an outline one pixel wider and higher than the size given, so 1 is taken off to keep
  // the frame within w by h.
  void Frame(int x, int y, int w, int h, uint32_t colour) {
    Colour(colour);
    const xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y),
                            static_cast<uint16_t>(std::max(w - 1, 0)),
                            static_cast<uint16_t>(std::max(h - 1, 0))};
    xcb_poly_rectangle(c, window, gc, 1, &r);
  }
  // Text with its baseline at |y|, cut to |max_width| pixels.
  void Text(int x, int y, const std::string& utf8, uint32_t colour, uint32_t background,
            int max_width, bool bold = false) {
    if (!font) return;
    std::string text = Latin1(utf8);
    const size_t fits = static_cast<size_t>(std::max(max_width / kCharWidth, 0));
    // The dots count towards the limit: at 60 pixels 10 characters fit, and a longer text keeps 7
    // and gets "...". With room for three or fewer, a text that does not fit is dropped.
    if (text.size() > fits) text = fits > 3 ? text.substr(0, fits - 3) + "..." : "";
    // The request carries the length in one byte.
    if (text.size() > 255) text.resize(255);
    // This text request also paints the box behind the characters, so the background has to match
    // what is already there.
    const uint32_t values[2] = {colour, background};
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, values);
    for (int pass = 0; pass < (bold ? 2 : 1); ++pass) {
      xcb_image_text_8(c, static_cast<uint8_t>(text.size()), window, gc,
                       static_cast<int16_t>(x + pass), static_cast<int16_t>(y), text.data());
    }
  }

  int VisibleItems() const { return kColumns * kRows; }

  // The item at a point of the window, or -1.
  int ItemAt(int x, int y) const {
    // Checked before dividing, because integer division rounds towards zero and a point just left
    // of or above the list would land in column or row 0.
    if (x < kListLeft || y < kListTop) return -1;
    const int col = (x - kListLeft) / kCellWidth;
    const int row = (y - kListTop) / kCellHeight;
    if (col >= kColumns || row >= kRows) return -1;
    // The row on screen is moved by the scroll position; an unfilled place in the last row gives
    // an index past the end and so -1.
    const int index = (first_row + row) * kColumns + col;
    return index < static_cast<int>(items.size()) ? index : -1;
  }

  void DrawItem(int index) {
    // The position among the visible cells, counted from the top left; items scrolled out of view
    // fall outside the range and are not drawn.
    const int slot = index - first_row * kColumns;
    if (slot < 0 || slot >= VisibleItems()) return;
    // Starting one pixel in and drawing two pixels less than the cell keeps the list's frame and a
    // gap between neighbours.
    const int x = kListLeft + 1 + (slot % kColumns) * kCellWidth;
    const int y = kListTop + 1 + (slot / kColumns) * kCellHeight;
    const bool selected = index == selection;
    Fill(x, y, kCellWidth - 2, kCellHeight - 2, selected ? 0xCCE8FF : kListColour);
    const int tx = x + (kCellWidth - 2 - kThumbnailWidth) / 2;
    const int ty = y + 4;
    const Item& item = items[static_cast<size_t>(index)];
    // The upload below reads exactly this many bytes, so a picture that is missing or of another
    // size gets a plain rectangle instead.
    if (item.thumbnail.size() ==
        static_cast<size_t>(kThumbnailWidth) * kThumbnailHeight * 4) {
      // Row bands: a whole thumbnail may exceed a server's request size.
      const size_t row = static_cast<size_t>(kThumbnailWidth) * 4;
      for (int r = 0; r < kThumbnailHeight; r += 50) {
        // The last band takes what is left: a height of 120 would be sent as 50, 50 and 20 rows.
        const int n = std::min(50, kThumbnailHeight - r);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kThumbnailWidth,
                      static_cast<uint16_t>(n), static_cast<int16_t>(tx),
                      static_cast<int16_t>(ty + r), 0, depth, static_cast<uint32_t>(row * n),
                      item.thumbnail.data() + row * static_cast<size_t>(r));
      }
    } else {
      Fill(tx, ty, kThumbnailWidth, kThumbnailHeight, kDialogColour);
    }
    if (selected) {
      // Two one-pixel frames, one around the other, make a border two pixels thick just outside
      // the thumbnail.
      Frame(tx - 2, ty - 2, kThumbnailWidth + 4, kThumbnailHeight + 4, kSelectColour);
      Frame(tx - 3, ty - 3, kThumbnailWidth + 6, kThumbnailHeight + 6, kSelectColour);
    }
    // Measured on the converted text, since UTF-8 bytes would count an accented letter twice and
    // push the title off centre.
    const int text_width = static_cast<int>(Latin1(item.title).size()) * kCharWidth;
    const int width = std::min(text_width, kCellWidth - 8);
    Text(x + (kCellWidth - 2 - width) / 2, ty + kThumbnailHeight + 15, item.title,
         kTextColour, selected ? 0xCCE8FF : kListColour, kCellWidth - 8);
  }

  void DrawList() {
    const int w = kColumns * kCellWidth + 2;
    const int h = kRows * kCellHeight + 2;
    // Clearing the whole area first removes items that were scrolled away or no longer exist.
    Fill(kListLeft, kListTop, w, h, kListColour);
    Frame(kListLeft, kListTop, w, h,
          focus == kFocusList ? kFocusColour : kFrameColour);
    for (int i = first_row * kColumns;
         i < static_cast<int>(items.size()) && i < (first_row + kRows) * kColumns; ++i) {
      DrawItem(i);
    }
  }

  void DrawButton(int x, int width, const std::string& label, bool enabled, bool focused) {
    Fill(x, kButtonTop, width, kButtonHeight, 0xE1E1E1);
    Frame(x, kButtonTop, width, kButtonHeight, focused ? kSelectColour : kFrameColour);
    if (focused) Frame(x + 1, kButtonTop + 1, width - 2, kButtonHeight - 2, kSelectColour);
    const int text_width = static_cast<int>(label.size()) * kCharWidth;
    Text(x + (width - text_width) / 2, kButtonTop + 18, label,
         enabled ? kTextColour : kGreyTextColour, 0xE1E1E1, width - 4);
  }

  void DrawAll() {
    Fill(0, 0, kWidth, kHeight, kDialogColour);
    Text(14, 24, texts.heading, kTextColour, kDialogColour, kWidth - 28, true);
    Text(14, 48, texts.text, kTextColour, kDialogColour, kWidth - 28);
    DrawList();
    DrawButton(kOkLeft, kOkWidth, texts.ok, ok_enabled, focus == kFocusOk);
    DrawButton(kCancelLeft, kCancelWidth, texts.cancel, true, focus == kFocusCancel);
    xcb_flush(c);
  }

  // Scrolls just far enough to make the item visible. With two visible rows from row 0, an item in
  // row 3 moves first_row to 3 - 2 + 1 = 2; an item already in view changes nothing.
  void ScrollTo(int index) {
    if (index < 0) return;
    const int row = index / kColumns;
    if (row < first_row) first_row = row;
    if (row >= first_row + kRows) first_row = row - kRows + 1;
  }

  // Returns the key's first symbol, whatever modifiers are held, so Pump looks at Shift
  // separately. With a lowest code of 8 and 7 symbols a key, code 9 reads entry 7. Unknown codes
  // and a missing table give 0, which matches no key.
  uint32_t Keysym(uint8_t keycode) const {
    if (keysyms_per_code <= 0 || keycode < min_keycode) return 0;
    const size_t at = static_cast<size_t>(keycode - min_keycode) *
                      static_cast<size_t>(keysyms_per_code);
    return at < keysyms.size() ? keysyms[at] : 0;
  }
};

XPickerWindow::XPickerWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
XPickerWindow::~XPickerWindow() = default;

// Returns null with |*why| set on failure. Each early return drops impl, whose destructor closes
// whatever was opened.
std::unique_ptr<XPickerWindow> XPickerWindow::Create(const Texts& texts, std::string* why) {
  if (!UsesXServer()) {
    *why = "no X server";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  const std::string display = x11::DisplayName();
  int number = 0;
  // A null name makes xcb use $DISPLAY; |number| receives the screen the display name asks for.
  impl->c = xcb_connect(display.empty() ? nullptr : display.c_str(), &number);
  if (xcb_connection_has_error(impl->c)) {
    *why = "cannot connect to the X server of display \"" + display + "\"";
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
  // Steps to that screen; a number beyond the last one leaves nothing in the iterator, which the
  // next check catches.
  for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || it.data->root_depth < 24) {
    *why = "the X server's screen is not 24-bit true colour";
    return nullptr;
  }
  xcb_connection_t* c = impl->c;
  const xcb_screen_t* screen = it.data;
  impl->root = screen->root;
  impl->depth = screen->root_depth;
  impl->texts = texts;
  impl->window = xcb_generate_id(c);
  const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
  // X reads these values in ascending order of the mask bits, so the background comes before the
  // event mask. The structure events are needed for the map notification that takes the focus.
  const uint32_t values[2] = {
      kDialogColour, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                         XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE |
                         XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  // Centred, but never left of or above the screen's corner when the screen is smaller than the
  // dialog.
  const int x = std::max(0, (screen->width_in_pixels - kWidth) / 2);
  const int y = std::max(0, (screen->height_in_pixels - kHeight) / 2);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, impl->window, screen->root,
                    static_cast<int16_t>(x), static_cast<int16_t>(y), kWidth, kHeight, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
  const xcb_atom_t utf8 = InternAtom(c, "UTF8_STRING");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, impl->window, InternAtom(c, "_NET_WM_NAME"),
                      utf8, 8, static_cast<uint32_t>(texts.title.size()), texts.title.data());
  // The same title again for window managers that read only WM_NAME, whose STRING type means
  // Latin-1.
  const std::string latin = Latin1(texts.title);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, impl->window, XCB_ATOM_WM_NAME,
                      XCB_ATOM_STRING, 8, static_cast<uint32_t>(latin.size()), latin.data());
  // WM_CLASS is two strings, instance and class, each ending in a zero byte; sizeof includes the
  // literal's own final zero as the second one.
  static const char kClass[] = "veskpicker\0VeskPicker";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, impl->window, XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, sizeof(kClass), kClass);
  impl->wm_protocols = InternAtom(c, "WM_PROTOCOLS");
  impl->wm_delete = InternAtom(c, "WM_DELETE_WINDOW");
  // Announces that a close request should arrive as a client message, which Pump turns into a
  // cancel, instead of the connection being cut.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, impl->window, impl->wm_protocols,
                      XCB_ATOM_ATOM, 32, 1, &impl->wm_delete);
  // A modal-looking frame: the size is fixed (WM_NORMAL_HINTS: program
  // position, minimum and maximum size).
  uint32_t hints[18] = {};
  // The flags say which fields are valid: position, minimum size and maximum size. Equal minimum
  // (5 and 6) and maximum (7 and 8) leave no room for resizing.
  hints[0] = (1u << 2) | (1u << 4) | (1u << 5);
  hints[1] = static_cast<uint32_t>(x);
  hints[2] = static_cast<uint32_t>(y);
  hints[5] = hints[7] = kWidth;
  hints[6] = hints[8] = kHeight;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, impl->window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  impl->gc = xcb_generate_id(c);
  xcb_create_gc(c, impl->gc, impl->window, 0, nullptr);
  const xcb_font_t font = xcb_generate_id(c);
  static const char kFont[] = "fixed";
  // The checked form waits for the result, so a missing font is known here rather than turning up
  // later as an error event.
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_open_font_checked(c, font, sizeof(kFont) - 1, kFont));
  if (error == nullptr) {
    xcb_change_gc(c, impl->gc, XCB_GC_FONT, &font);
    impl->font = true;
  }
  free(error);
  const xcb_setup_t* setup = xcb_get_setup(c);
  impl->min_keycode = setup->min_keycode;
  // The highest code is included, hence the + 1: codes 8 to 255 make 248 keys.
  xcb_get_keyboard_mapping_reply_t* keys = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode,
                                  static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
      nullptr);
  if (keys != nullptr) {
    impl->keysyms_per_code = keys->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys);
    // Copied, because the symbols lie inside the reply that is freed next.
    impl->keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(keys));
    free(keys);
  }
  xcb_map_window(c, impl->window);
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, impl->window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(c);
  // The requests above do not report a broken connection themselves, so this one check stands for
  // all of them.
  if (xcb_connection_has_error(c)) {
    *why = "the X server went away";
    return nullptr;
  }
  return std::unique_ptr<XPickerWindow>(new XPickerWindow(std::move(impl)));
}

uint32_t XPickerWindow::id() const { return impl_->window; }

// Keeps the selection by position, not by item, and drops it if the new list is too short. The
// caller has to call Select if items moved.
void XPickerWindow::SetItems(const std::vector<Item>& items) {
  impl_->items = items;
  if (impl_->selection >= static_cast<int>(items.size())) impl_->selection = -1;
  // Rounds up so that a partly filled row counts: 7 items in 3 columns make (7 + 2) / 3 = 3 rows.
  const int rows = (static_cast<int>(items.size()) + kColumns - 1) / kColumns;
  // The lower bound is applied last, because rows - kRows is negative when the list does not fill
  // the view.
  impl_->first_row = std::max(0, std::min(impl_->first_row, rows - kRows));
  impl_->DrawList();
  xcb_flush(impl_->c);
}

// An index out of range clears the selection. Unlike a user's choice this produces no kSelect
// action, so the caller is not told of its own change.
void XPickerWindow::Select(int index) {
  impl_->selection = index >= 0 && index < static_cast<int>(impl_->items.size()) ? index : -1;
  impl_->ScrollTo(impl_->selection);
  impl_->DrawList();
  xcb_flush(impl_->c);
}

void XPickerWindow::SetOkEnabled(bool enabled) {
  // Nothing is redrawn when the state stays the same, so this can be called freely.
  if (impl_->ok_enabled == enabled) return;
  impl_->ok_enabled = enabled;
  impl_->DrawButton(kOkLeft, kOkWidth, impl_->texts.ok, enabled,
                    impl_->focus == Impl::kFocusOk);
  xcb_flush(impl_->c);
}

// Handles the events waiting now, without blocking, and returns the resulting actions in order.
// Nothing is closed here: after kCancel or kShare the window stays until its owner destroys it.
std::vector<XPickerWindow::Action> XPickerWindow::Pump() {
  Impl& d = *impl_;
  std::vector<Action> actions;
  if (d.lost) return actions;
  // Reports real changes only; choosing the selected item again neither redraws nor adds an
  // action.
  auto select = [&](int index) {
    if (index == d.selection) return;
    d.selection = index;
    d.ScrollTo(index);
    d.DrawList();
    actions.push_back({Action::kSelect, index});
  };
  auto share = [&]() {
    if (d.ok_enabled && d.selection >= 0) actions.push_back({Action::kShare, d.selection});
  };
  // A null event means either an empty queue or a broken connection, which is why the connection
  // is checked after the loop. The breaks inside the switch all lead to the free at the end.
  while (xcb_generic_event_t* e = xcb_poll_for_event(d.c)) {
    // The top bit marks events sent by another client, as window managers' close messages are; it
    // is masked off so they match their type.
    switch (e->response_type & 0x7F) {
      case XCB_EXPOSE:
        // The count tells how many expose events follow, so a series causes one full repaint, at
        // its last event.
        if (reinterpret_cast<xcb_expose_event_t*>(e)->count == 0) d.DrawAll();
        break;
      // The focus can only be given to a viewable window, so this waits until the map has taken
      // effect.
      case XCB_MAP_NOTIFY:
        // Brought to the foreground, as the dialog is when it opens.
        xcb_set_input_focus(d.c, XCB_INPUT_FOCUS_PARENT, d.window, XCB_CURRENT_TIME);
        break;
      case XCB_FOCUS_IN:
        d.had_focus = true;
        break;
      case XCB_FOCUS_OUT: {
        const auto* f = reinterpret_cast<xcb_focus_out_event_t*>(e);
        // Focus changes caused by keyboard grabs have another mode and must not cancel the dialog;
        // nor do moves to a child window or those concerning only the pointer.
        if (d.had_focus && f->mode == XCB_NOTIFY_MODE_NORMAL &&
            f->detail != XCB_NOTIFY_DETAIL_INFERIOR && f->detail != XCB_NOTIFY_DETAIL_POINTER) {
          actions.push_back({Action::kCancel, -1});
        }
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == d.wm_protocols && m->data.data32[0] == d.wm_delete) {
          actions.push_back({Action::kCancel, -1});
        }
        break;
      }
      case XCB_BUTTON_PRESS: {
        const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        if (b->detail == 4 || b->detail == 5) {  // the wheel scrolls the list
          const int rows = (static_cast<int>(d.items.size()) + kColumns - 1) / kColumns;
          // One row a step, from the top to the last full view. The inner max keeps the upper
          // bound from falling below 0 for short lists. The selection stays, even out of sight.
          d.first_row = std::clamp(d.first_row + (b->detail == 5 ? 1 : -1), 0,
                                   std::max(0, rows - kRows));
          d.DrawList();
          break;
        }
        if (b->detail != 1) break;
        const int x = b->event_x, y = b->event_y;
        if (y >= kButtonTop && y < kButtonTop + kButtonHeight) {
          if (x >= kOkLeft && x < kOkLeft + kOkWidth) share();
          if (x >= kCancelLeft && x < kCancelLeft + kCancelWidth) {
            actions.push_back({Action::kCancel, -1});
          }
          break;
        }
        const int index = d.ItemAt(x, y);
        // Unsigned subtraction stays right when the server's clock wraps: from 0xFFFFFF00 to 0x40
        // is 0x140, or 320 ms, within the limit.
        const bool twice = index >= 0 && index == d.last_click_item &&
                           b->time - d.last_click_time <= kDoubleClickMs;
        d.last_click_item = index;
        d.last_click_time = b->time;
        // A click on an empty part of the list passes -1 and clears the selection; a click
        // elsewhere in the dialog leaves it alone.
        if (index >= 0 || (x >= kListLeft && y >= kListTop &&
                           x < kListLeft + kColumns * kCellWidth &&
                           y < kListTop + kRows * kCellHeight)) {
          select(index);
        }
        if (twice) {
          // A double click shares what it selected.
          actions.push_back({Action::kShare, index});
          // Forgetting the item makes a third quick click start a new pair instead of sharing
          // again.
          d.last_click_item = -1;
        }
        break;
      }
      case XCB_KEY_PRESS: {
        const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        const uint32_t sym = d.Keysym(k->detail);
        const bool shift = (k->state & XCB_MOD_MASK_SHIFT) != 0;
        const int count = static_cast<int>(d.items.size());
        if (sym == kKeyEscape) {
          actions.push_back({Action::kCancel, -1});
        } else if (sym == kKeyReturn || sym == kKeyPadEnter ||
                   (sym == kKeySpace && d.focus != Impl::kFocusList)) {
          // Return acts on the focused button, and with the focus in the list it shares. Space
          // works only on the buttons.
          if (d.focus == Impl::kFocusCancel) {
            actions.push_back({Action::kCancel, -1});
          } else {
            share();
          }
        } else if (sym == kKeyTab || sym == kKeyLeftTab) {
          // Two steps forward among three places is one step back: from the list (0) to Cancel
          // (2).
          const int step = (shift || sym == kKeyLeftTab) ? 2 : 1;
          d.focus = static_cast<Impl::Focus>((d.focus + step) % 3);
          d.DrawAll();
        } else if (d.focus == Impl::kFocusList && count > 0 &&
                   (sym == kKeyLeft || sym == kKeyRight || sym == kKeyUp || sym == kKeyDown)) {
          // With nothing selected, any arrow key picks the first item rather than moving from it.
          int index = d.selection < 0 ? 0 : d.selection;
          if (d.selection >= 0) {
            index += sym == kKeyLeft ? -1 : sym == kKeyRight ? 1
                   : sym == kKeyUp   ? -kColumns : kColumns;
          }
          // Moves beyond either end stop at the first or last item: with 3 columns and 6 items,
          // Down from 4 gives 7, which becomes 5.
          select(std::clamp(index, 0, count - 1));
        }
        break;
      }
      default:
        break;
    }
    free(e);
  }
  // Actions gathered before the loss are still returned, with kLost after them.
  if (xcb_connection_has_error(d.c)) {
    d.lost = true;
    actions.push_back({Action::kLost, -1});
  } else {
    xcb_flush(d.c);
  }
  return actions;
}

}  // namespace desktop
}  // namespace platform
