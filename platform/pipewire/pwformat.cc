/*
 * Reads PipeWire format params into PwVideoFormat values, builds such params, and turns captured
 * frames into compact I420 pictures or capture samples. Params pass through PwReadObject, which
 * gathers raw property values for PwParseEnumFormat and PwParseFormat to check and combine. Frames
 * pass through PwCompactFrame, which strips row padding, and the result is what PwFrameConverter's
 * ToI420 and ToSample expect, since they take raw frames of exactly PwCompactSize bytes. One pixel
 * table and one plane shape function serve both halves, so sizes and names agree. PwTestPicture
 * and PwPictureToFrame go the other way, making frames from a synthetic picture.
 */
#include "platform/pipewire/pwformat.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <spa/param/format.h>
#include <spa/param/video/format.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

namespace platform {

namespace {

struct PwPixelsEntry {
  PwPixels pixels;
  const char* name;
  uint32_t spa;  // the raw video format, 0 for MJPG
};

// Holds one row for each PwPixels value. PwBuildFormat dereferences the result of PwPixelsFind
// without a null check, so a new enumerator needs a row here.
const PwPixelsEntry kPwPixelsTable[] = {
    {PwPixels::kI420, "I420", SPA_VIDEO_FORMAT_I420},
    {PwPixels::kYUY2, "YUY2", SPA_VIDEO_FORMAT_YUY2},
    {PwPixels::kUYVY, "UYVY", SPA_VIDEO_FORMAT_UYVY},
    {PwPixels::kNV12, "NV12", SPA_VIDEO_FORMAT_NV12},
    {PwPixels::kRGB, "RGB", SPA_VIDEO_FORMAT_RGB},
    {PwPixels::kBGR, "BGR", SPA_VIDEO_FORMAT_BGR},
    {PwPixels::kRGBx, "RGBx", SPA_VIDEO_FORMAT_RGBx},
    {PwPixels::kBGRx, "BGRx", SPA_VIDEO_FORMAT_BGRx},
    {PwPixels::kxRGB, "xRGB", SPA_VIDEO_FORMAT_xRGB},
    {PwPixels::kxBGR, "xBGR", SPA_VIDEO_FORMAT_xBGR},
    {PwPixels::kRGBA, "RGBA", SPA_VIDEO_FORMAT_RGBA},
    {PwPixels::kBGRA, "BGRA", SPA_VIDEO_FORMAT_BGRA},
    {PwPixels::kARGB, "ARGB", SPA_VIDEO_FORMAT_ARGB},
    {PwPixels::kABGR, "ABGR", SPA_VIDEO_FORMAT_ABGR},
    {PwPixels::kMJPG, "MJPG", 0},
};

const PwPixelsEntry* PwPixelsFind(PwPixels pixels) {
  for (const PwPixelsEntry& e : kPwPixelsTable) {
    if (e.pixels == pixels) return &e;
  }
  return nullptr;
}

// Leaves |*pixels| untouched when it returns false.
bool PwPixelsFromSpa(uint32_t spa, PwPixels* pixels) {
  for (const PwPixelsEntry& e : kPwPixelsTable) {
    // Id 0 is the placeholder in the MJPG row, so without the second test a raw format of id 0
    // would come back as MJPG.
    if (e.spa == spa && e.spa != 0) {
      *pixels = e.pixels;
      return true;
    }
  }
  return false;
}

// Where R, G and B lie in a pixel of an RGB form, and its size.
struct PwRgbLayout {
  // Byte offsets within one pixel, then the pixel's size. For BGRx that is r 2, g 1, b 0 and 4
  // bytes; byte 3 is left to no channel.
  int r, g, b, bytes;
};
PwRgbLayout PwRgbOf(PwPixels pixels) {
  switch (pixels) {
    case PwPixels::kRGB: return {0, 1, 2, 3};
    case PwPixels::kBGR: return {2, 1, 0, 3};
    case PwPixels::kRGBx:
    case PwPixels::kRGBA: return {0, 1, 2, 4};
    case PwPixels::kBGRx:
    case PwPixels::kBGRA: return {2, 1, 0, 4};
    case PwPixels::kxRGB:
    case PwPixels::kARGB: return {1, 2, 3, 4};
    case PwPixels::kxBGR:
    case PwPixels::kABGR: return {3, 2, 1, 4};
    // Forms that are not RGB get 0 bytes a pixel, so a YUV or MJPG form passed here would give
    // empty rows.
    default: return {0, 0, 0, 0};
  }
}

// The rows and the bytes of a row of each plane of a compact raw picture.
struct PwPlaneShape {
  int rows;
  size_t row_bytes;
};
// Fills the first entries of |shapes| and returns how many planes there are, 0 for MJPG. The
// format is not checked: a negative width would become a huge size_t, so the frame functions here
// call PwFormatSane first.
int PwPlaneShapes(const PwVideoFormat& f, PwPlaneShape shapes[3]) {
  const size_t w = static_cast<size_t>(f.width);
  const int h = f.height;
  // Chroma sides round up so that an odd last column or row keeps its own sample. A 5x3 I420
  // picture has 15 luma bytes and two planes of 3x2, 27 bytes in all.
  const size_t cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  switch (f.pixels) {
    case PwPixels::kI420:
      shapes[0] = {h, w};
      shapes[1] = {ch, cw};
      shapes[2] = {ch, cw};
      return 3;
    case PwPixels::kNV12:
      shapes[0] = {h, w};
      // U and V bytes alternate in one plane, so a chroma row is twice cw: 6 bytes for a width of
      // 5, not 5.
      shapes[1] = {ch, cw * 2};
      return 2;
    case PwPixels::kYUY2:
    case PwPixels::kUYVY:
      // Two pixels share a group of 4 bytes, and an odd width still takes a whole last group:
      // width 5 gives 3 groups, 12 bytes.
      shapes[0] = {h, cw * 4};
      return 1;
    case PwPixels::kMJPG:
      return 0;
    default:
      shapes[0] = {h, w * static_cast<size_t>(PwRgbOf(f.pixels).bytes)};
      return 1;
  }
}

// The upper bound also keeps the size arithmetic small: the largest picture, 8192x8192 at 4 bytes
// a pixel, is 268435456 bytes, which fits a 32-bit integer.
bool PwFormatSane(const PwVideoFormat& f) {
  return f.width > 0 && f.height > 0 && f.width <= kPwMaxSide && f.height <= kPwMaxSide;
}

// The values of a property: one plain value, or the values of a choice,
// each of |type| and |size| bytes. False for a malformed or other pod.
bool PwPodValues(const spa_pod* pod, uint32_t type, uint32_t size, const uint8_t** values,
                 uint32_t* count, uint32_t* choice) {
  if (pod->type == SPA_TYPE_Choice) {
    // The choice header must be present before its child type and size are read. It also keeps the
    // subtraction below from wrapping, as pod->size counts the body only.
    if (pod->size < sizeof(spa_pod_choice_body)) return false;
    const auto* c = reinterpret_cast<const spa_pod_choice*>(pod);
    if (c->body.child.type != type || c->body.child.size != size) return false;
    *count = (pod->size - static_cast<uint32_t>(sizeof(spa_pod_choice_body))) / size;
    *values = reinterpret_cast<const uint8_t*>(&c->body) + sizeof(spa_pod_choice_body);
    *choice = c->body.type;
    // An unset choice means just its first value, whatever else is stored after it.
    if (*choice == SPA_CHOICE_None) *count = std::min<uint32_t>(*count, 1);
    // A choice without values fails here, so after true a caller can read value 0 without checking
    // the count.
    return *count > 0;
  }
  if (pod->type != type || pod->size < size) return false;
  *values = static_cast<const uint8_t*>(SPA_POD_BODY_CONST(pod));
  *count = 1;
  *choice = SPA_CHOICE_None;
  return true;
}

// Copies the bytes instead of casting the pointer, so |values| needs no particular alignment. The
// caller must keep |i| below the count that PwPodValues gave.
template <typename T>
T PwValueAt(const uint8_t* values, uint32_t i) {
  T v;
  std::memcpy(&v, values + static_cast<size_t>(i) * sizeof(T), sizeof(T));
  return v;
}

// The candidates a choice offers: the default alone for None, the
// alternatives (else the default) for an enumeration, the default, the
// minimum and the maximum for a range or a step.
template <typename T>
std::vector<T> PwChoiceCandidates(const uint8_t* values, uint32_t count, uint32_t choice) {
  std::vector<T> out;
  // Value 0 of an enumeration is the default, and the alternatives follow it. For the values {A,
  // A, B} this gives A and B, while a lone {A} falls to the other branch and gives A.
  if (choice == SPA_CHOICE_Enum && count > 1) {
    for (uint32_t i = 1; i < count; ++i) out.push_back(PwValueAt<T>(values, i));
  } else {
    // At most three values are taken, so the step size, which is the fourth value of a step
    // choice, is not mistaken for a candidate.
    for (uint32_t i = 0; i < count && i < 3; ++i) out.push_back(PwValueAt<T>(values, i));
  }
  return out;
}

bool PwRectSane(const spa_rectangle& r) {
  return r.width > 0 && r.height > 0 && r.width <= static_cast<uint32_t>(kPwMaxSide) &&
         r.height <= static_cast<uint32_t>(kPwMaxSide);
}

// The highest sane rate among the candidates; 0/1 when none is.
spa_fraction PwBestRate(const std::vector<spa_fraction>& rates) {
  spa_fraction best{0, 1};
  for (const spa_fraction& r : rates) {
    // Zero parts are dropped before the comparison. This also keeps 0/1, the usual way to say a
    // variable rate, from being picked as a real one.
    if (r.num == 0 || r.denom == 0 || r.num > 1000u * r.denom) continue;
    // Cross-multiplying compares the fractions exactly, and 64 bits hold any product of two 32-bit
    // values. For 30/1 against 30000/1001 it compares 30030 with 30000, so 30/1 wins.
    if (best.num == 0 || static_cast<uint64_t>(r.num) * best.denom >
                             static_cast<uint64_t>(best.num) * r.denom) {
      best = r;
    }
  }
  return best;
}

// What PwReadObject collected from one param, still in SPA's terms. Sizes, rates and format ids
// are not validated here; the two parse functions do that.
struct PwParsedObject {
  bool video = false;
  bool raw = false;
  bool mjpg = false;
  std::vector<uint32_t> spa_formats;
  std::vector<spa_rectangle> sizes;
  std::vector<spa_fraction> rates;
};

// With |fixed|, the first value of each property is taken as the negotiated one; without it, the
// offered candidates are collected. |out| must be freshly made, because the size range branch
// appends. True means only that the media type fits: formats, sizes and rates may still be empty.
bool PwReadObject(const spa_pod* param, bool fixed, PwParsedObject* out) {
  if (param == nullptr || !spa_pod_is_object(param)) return false;
  const auto* obj = reinterpret_cast<const spa_pod_object*>(param);
  if (obj->body.type != SPA_TYPE_OBJECT_Format) return false;
  const spa_pod_prop* prop;
  SPA_POD_OBJECT_FOREACH(obj, prop) {
    const uint8_t* values = nullptr;
    uint32_t count = 0, choice = 0;
    switch (prop->key) {
      case SPA_FORMAT_mediaType:
        // A property whose value has another type or size is passed over and leaves its field as
        // it was, so a malformed media type ends as a false return below.
        if (PwPodValues(&prop->value, SPA_TYPE_Id, 4, &values, &count, &choice)) {
          out->video = PwValueAt<uint32_t>(values, 0) == SPA_MEDIA_TYPE_video;
        }
        break;
      case SPA_FORMAT_mediaSubtype:
        if (PwPodValues(&prop->value, SPA_TYPE_Id, 4, &values, &count, &choice)) {
          const uint32_t subtype = PwValueAt<uint32_t>(values, 0);
          out->raw = subtype == SPA_MEDIA_SUBTYPE_raw;
          out->mjpg = subtype == SPA_MEDIA_SUBTYPE_mjpg;
        }
        break;
      case SPA_FORMAT_VIDEO_format:
        if (PwPodValues(&prop->value, SPA_TYPE_Id, 4, &values, &count, &choice)) {
          if (fixed) count = 1;
          out->spa_formats = fixed ? std::vector<uint32_t>{PwValueAt<uint32_t>(values, 0)}
                                   : PwChoiceCandidates<uint32_t>(values, count, choice);
          if (choice == SPA_CHOICE_Range || choice == SPA_CHOICE_Step) {
            // The default comes first among the candidates, so cutting to one entry keeps exactly
            // that.
            out->spa_formats.resize(1);  // a range of formats means nothing
          }
        }
        break;
      case SPA_FORMAT_VIDEO_size:
        if (PwPodValues(&prop->value, SPA_TYPE_Rectangle, sizeof(spa_rectangle), &values, &count,
                        &choice)) {
          if (fixed || choice == SPA_CHOICE_None || choice == SPA_CHOICE_Enum) {
            out->sizes = fixed ? std::vector<spa_rectangle>{PwValueAt<spa_rectangle>(values, 0)}
                               : PwChoiceCandidates<spa_rectangle>(values, count, choice);
          } else if (count >= 3) {
            const auto def = PwValueAt<spa_rectangle>(values, 0);
            const auto lo = PwValueAt<spa_rectangle>(values, 1);
            const auto hi = PwValueAt<spa_rectangle>(values, 2);
            out->sizes.push_back(def);
            for (spa_rectangle s : {spa_rectangle{1280, 720}, spa_rectangle{640, 480},
                                    spa_rectangle{320, 240}}) {
              // Both sides must lie within the bounds, and the default is left out because it was
              // added above.
              if (s.width >= lo.width && s.width <= hi.width && s.height >= lo.height &&
                  s.height <= hi.height && !(s.width == def.width && s.height == def.height)) {
                out->sizes.push_back(s);
              }
            }
          }
        }
        break;
      case SPA_FORMAT_VIDEO_framerate:
      case SPA_FORMAT_VIDEO_maxFramerate:
        if (PwPodValues(&prop->value, SPA_TYPE_Fraction, sizeof(spa_fraction), &values, &count,
                        &choice)) {
          const std::vector<spa_fraction> got =
              fixed ? std::vector<spa_fraction>{PwValueAt<spa_fraction>(values, 0)}
                    : PwChoiceCandidates<spa_fraction>(values, count, choice);
          // A maximum rate counts only without a rate of its own.
          if (prop->key == SPA_FORMAT_VIDEO_framerate || out->rates.empty()) {
            out->rates = got;
          }
        }
        break;
      default:
        break;
    }
  }
  return out->video && (out->raw || out->mjpg);
}

// Euclid's algorithm. With a nonzero first argument the result is nonzero, which PwParseEnumFormat
// needs since it divides by it.
int PwReduceGcd(int a, int b) { return b == 0 ? a : PwReduceGcd(b, a % b); }

// Rounding and out-of-range YUV input can leave 0..255, and a bare cast would wrap 256 to 0,
// turning white into black.
uint8_t PwClamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// BT.601 studio range.
uint8_t PwLuma(int r, int g, int b) { return PwClamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
// The three weights add up to 0, here and in PwCr, so any grey gives exactly 128. Pure blue gives
// (112 * 255 + 128) >> 8 = 112, hence 240.
uint8_t PwCb(int r, int g, int b) { return PwClamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
uint8_t PwCr(int r, int g, int b) { return PwClamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }
// The inverse of the three above, up to rounding. Luma 235 with neutral chroma gives (298 * 219 +
// 128) >> 8 = 255, and luma 16 gives 0.
void PwToRgb(int y, int u, int v, int* r, int* g, int* b) {
  const int c = y - 16, d = u - 128, e = v - 128;
  *r = PwClamp((298 * c + 409 * e + 128) >> 8);
  *g = PwClamp((298 * c - 100 * d - 208 * e + 128) >> 8);
  *b = PwClamp((298 * c + 516 * d + 128) >> 8);
}

std::string PwSizeText(const PwVideoFormat& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height) + " " + PwPixelsName(f.pixels);
}

}  // namespace

const char* PwPixelsName(PwPixels pixels) {
  const PwPixelsEntry* e = PwPixelsFind(pixels);
  return e ? e->name : "?";
}

bool PwPixelsFromName(const std::string& name, PwPixels* pixels) {
  for (const PwPixelsEntry& e : kPwPixelsTable) {
    if (name == e.name) {
      *pixels = e.pixels;
      return true;
    }
  }
  return false;
}

bool PwPixelsRaw(PwPixels pixels) { return pixels != PwPixels::kMJPG; }

int PwVideoFormat::Fps() const {
  // A missing rate gets a usable default, and the test also keeps the division below from a zero
  // denominator.
  if (rate_num <= 0 || rate_den <= 0) return 30;
  // 30000/1001 rounds to 30. A slow 1/5 would round to 0, which the lower bound lifts to 1.
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(rate_num) / rate_den)));
}

std::string PwVideoFormat::ToString() const {
  return std::string(PwPixelsName(pixels)) + " " + std::to_string(width) + "x" +
         std::to_string(height) + " at " + std::to_string(rate_num) + "/" +
         std::to_string(rate_den);
}

void PwParseEnumFormat(const spa_pod* param, std::vector<PwVideoFormat>* formats,
                       size_t limit) {
  PwParsedObject o;
  if (!PwReadObject(param, false, &o)) return;
  std::vector<PwPixels> forms;
  // MJPG carries no raw format id, so the media subtype alone decides the form and any listed
  // formats are ignored.
  if (o.mjpg) {
    forms.push_back(PwPixels::kMJPG);
  } else {
    for (uint32_t spa : o.spa_formats) {
      PwPixels p;
      // Ids missing from the table are skipped, and a format listed twice is taken once.
      if (PwPixelsFromSpa(spa, &p) && std::find(forms.begin(), forms.end(), p) == forms.end()) {
        forms.push_back(p);
      }
    }
  }
  // One rate serves every form and size of this param, as the param does not tie rates to sizes.
  // With no usable rate, the formats keep the 0/1 they start with.
  const spa_fraction rate = PwBestRate(o.rates);
  for (PwPixels p : forms) {
    for (const spa_rectangle& s : o.sizes) {
      if (!PwRectSane(s)) continue;
      PwVideoFormat f;
      f.pixels = p;
      f.width = static_cast<int>(s.width);
      f.height = static_cast<int>(s.height);
      if (rate.num != 0) {
        // Reduced so that the stored fraction is in lowest terms: 60/2 becomes 30/1.
        const int g = PwReduceGcd(static_cast<int>(rate.num), static_cast<int>(rate.denom));
        f.rate_num = static_cast<int>(rate.num) / g;
        f.rate_den = static_cast<int>(rate.denom) / g;
      }
      // |formats| may already hold entries of earlier params, so this drops repeats across calls
      // as well. The comparison cross-multiplies rates, so 30/1 and 60/2 count as equal.
      if (std::find(formats->begin(), formats->end(), f) != formats->end()) continue;
      if (formats->size() >= limit) return;
      formats->push_back(f);
    }
  }
}

bool PwParseFormat(const spa_pod* param, PwVideoFormat* format) {
  PwParsedObject o;
  // Size is required, unlike the rate, because frame sizes are computed from it.
  if (!PwReadObject(param, true, &o) || o.sizes.empty()) return false;
  PwVideoFormat f;
  if (o.mjpg) {
    // The form is settled before the raw format is looked at, matching PwBuildFormat, which writes
    // no format property for MJPG.
    f.pixels = PwPixels::kMJPG;
  } else if (o.spa_formats.empty() || !PwPixelsFromSpa(o.spa_formats[0], &f.pixels)) {
    return false;
  }
  if (!PwRectSane(o.sizes[0])) return false;
  f.width = static_cast<int>(o.sizes[0].width);
  f.height = static_cast<int>(o.sizes[0].height);
  const spa_fraction rate = PwBestRate(o.rates);
  if (rate.num != 0) {
    f.rate_num = static_cast<int>(rate.num);
    f.rate_den = static_cast<int>(rate.denom);
  }
  *format = f;
  return true;
}

// The builder keeps the frame's address until the frame is popped below,
// which g++ does not see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
const spa_pod* PwBuildFormat(spa_pod_builder* b, uint32_t param_id, const PwVideoFormat& f) {
  spa_pod_frame frame;
  if (spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, param_id) < 0) {
    return nullptr;
  }
  // Each property is a key followed at once by its value, so the calls go in pairs and a key must
  // not be left without one.
  spa_pod_builder_prop(b, SPA_FORMAT_mediaType, 0);
  spa_pod_builder_id(b, SPA_MEDIA_TYPE_video);
  spa_pod_builder_prop(b, SPA_FORMAT_mediaSubtype, 0);
  if (f.pixels == PwPixels::kMJPG) {
    spa_pod_builder_id(b, SPA_MEDIA_SUBTYPE_mjpg);
  } else {
    spa_pod_builder_id(b, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_id(b, PwPixelsFind(f.pixels)->spa);
  }
  spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
  spa_pod_builder_rectangle(b, static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height));
  spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
  // Negative or zero parts are forced to a valid fraction before the unsigned cast, so a format
  // without a rate goes out as 0/1.
  spa_pod_builder_fraction(b, static_cast<uint32_t>(std::max(f.rate_num, 0)),
                           static_cast<uint32_t>(std::max(f.rate_den, 1)));
  return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &frame));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Does not validate the format. Call it with positive sides within kPwMaxSide, as the frame
// functions in this namespace do.
size_t PwCompactSize(const PwVideoFormat& format) {
  PwPlaneShape shapes[3];
  const int n = PwPlaneShapes(format, shapes);
  size_t total = 0;
  for (int i = 0; i < n; ++i) total += shapes[i].row_bytes * static_cast<size_t>(shapes[i].rows);
  return total;
}

// |out| is resized and filled plane by plane before later planes are checked, so after false it
// may hold part of a picture and should not be used. Its capacity is kept between calls when the
// same vector is passed.
bool PwCompactFrame(const PwVideoFormat& format, const PwPlane* planes, int plane_count,
                    std::vector<uint8_t>* out, std::string* why) {
  if (!PwFormatSane(format) || plane_count < 1 || planes[0].data == nullptr) {
    *why = "a frame without data";
    return false;
  }
  if (format.pixels == PwPixels::kMJPG) {
    if (planes[0].size == 0 || planes[0].size > kPwMaxJpegBytes) {
      *why = "an MJPG frame of " + std::to_string(planes[0].size) + " bytes";
      return false;
    }
    out->assign(planes[0].data, planes[0].data + planes[0].size);
    return true;
  }
  PwPlaneShape shapes[3];
  const int n = PwPlaneShapes(format, shapes);
  out->resize(PwCompactSize(format));
  uint8_t* to = out->data();
  // All planes in the first block: the chroma strides follow the first's.
  const bool one_block = plane_count < n;
  const uint8_t* block = planes[0].data;
  size_t block_left = planes[0].size;
  for (int i = 0; i < n; ++i) {
    const PwPlaneShape& s = shapes[i];
    const uint8_t* from;
    size_t have;
    size_t stride;
    if (one_block) {
      const size_t first = planes[0].stride > 0 ? static_cast<size_t>(planes[0].stride)
                                                : shapes[0].row_bytes;
      // I420 chroma rows are half as wide, so their stride is half the first, rounded up. NV12
      // interleaves U and V, so its chroma stride equals the luma stride.
      stride = i == 0 ? first
                      : (format.pixels == PwPixels::kI420 ? (first + 1) / 2 : first);
      from = block;
      have = block_left;
    } else {
      stride = planes[i].stride > 0 ? static_cast<size_t>(planes[i].stride) : s.row_bytes;
      from = planes[i].data;
      have = planes[i].size;
    }
    // The last row need not be followed by padding. YUY2 at 640x480 with stride 1312 needs 1312 *
    // 479 + 1280 = 629728 bytes, not 629760.
    const size_t need = stride * static_cast<size_t>(s.rows - 1) + s.row_bytes;
    // A stride below the row size would make rows overlap, and it is tested along with the byte
    // count before anything of this plane is read.
    if (from == nullptr || stride < s.row_bytes || have < need) {
      *why = "a frame of " + std::to_string(one_block ? planes[0].size : have) +
             " bytes (stride " + std::to_string(stride) + ") that does not hold the negotiated " +
             PwSizeText(format);
      return false;
    }
    for (int row = 0; row < s.rows; ++row) {
      std::memcpy(to, from + stride * static_cast<size_t>(row), s.row_bytes);
      to += s.row_bytes;
    }
    if (one_block) {
      // The last plane may lack its final padding, so the step is capped at what is left;
      // otherwise block_left would wrap round to a huge size.
      const size_t used = std::min(block_left, stride * static_cast<size_t>(s.rows));
      block += used;
      block_left -= used;
    }
  }
  return true;
}

// Must stay in step with ToSample, which produces the bytes this subtype announces: NV12 is
// converted to I420 there, and the RGB forms to 3-byte pixels.
const char* PwSampleSubtype(PwPixels pixels) {
  switch (pixels) {
    case PwPixels::kI420:
    case PwPixels::kNV12: return "I420";
    case PwPixels::kYUY2: return "YUY2";
    case PwPixels::kUYVY: return "UYVY";
    case PwPixels::kMJPG: return "MJPG";
    default: return "RGB24";
  }
}

PwFrameConverter::PwFrameConverter() = default;

PwFrameConverter::~PwFrameConverter() {
  // The handle is still null when no MJPG frame ever got as far as needing a decoder.
  if (jpeg_ != nullptr) tjDestroy(static_cast<tjhandle>(jpeg_));
}

bool PwFrameConverter::ToI420(const PwVideoFormat& f, const uint8_t* frame, size_t size,
                              std::vector<uint8_t>* i420, std::string* why) {
  if (!PwFormatSane(f)) {
    *why = "a format without a size";
    return false;
  }
  // Sized before the frame is examined, so after a false return the vector has the full length but
  // no valid picture.
  i420->resize(PwI420Size(f));
  return ToI420(f, frame, size, i420->data(), i420->size(), why);
}

size_t PwI420Size(const PwVideoFormat& f) {
  if (!PwFormatSane(f)) return 0;
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

bool PwFrameConverter::ToI420(const PwVideoFormat& f, const uint8_t* frame, size_t size,
                              uint8_t* i420, size_t room, std::string* why) {
  if (!PwFormatSane(f)) {
    *why = "a format without a size";
    return false;
  }
  if (i420 == nullptr || room < PwI420Size(f)) {
    *why = "room for " + std::to_string(i420 == nullptr ? 0 : room) + " bytes, not the " +
           std::to_string(PwI420Size(f)) + " of an I420 picture of " + PwSizeText(f);
    return false;
  }
  // JPEG data has no fixed length, so it leaves before the exact size test that the raw forms go
  // through.
  if (f.pixels == PwPixels::kMJPG) return DecodeJpeg(f, frame, size, i420, why);
  // Every read below is computed from the format alone, with no further bounds checks, so the size
  // has to match exactly. Padded rows must be removed first with PwCompactFrame.
  if (size != PwCompactSize(f)) {
    *why = "a frame of " + std::to_string(size) + " bytes, not the " +
           std::to_string(PwCompactSize(f)) + " of the negotiated " + PwSizeText(f);
    return false;
  }
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  uint8_t* y = i420;
  uint8_t* u = y + w * h;
  uint8_t* v = u + cw * ch;
  switch (f.pixels) {
    case PwPixels::kI420:
      std::memcpy(i420, frame, size);
      return true;
    case PwPixels::kNV12: {
      std::memcpy(y, frame, w * h);
      const uint8_t* uv = frame + w * h;
      for (size_t i = 0; i < cw * ch; ++i) {
        u[i] = uv[2 * i];
        v[i] = uv[2 * i + 1];
      }
      return true;
    }
    case PwPixels::kYUY2:
    case PwPixels::kUYVY: {
      const bool yuy2 = f.pixels == PwPixels::kYUY2;
      const size_t row = cw * 4;
      // Offsets in a 4-byte group: YUY2 is Y U Y V and UYVY is U Y V Y. Luma of pixel 3 in YUY2 is
      // at 1 * 4 + 1 * 2 + 0 = 6.
      const int yo = yuy2 ? 0 : 1, uo = yuy2 ? 1 : 0, vo = yuy2 ? 3 : 2;
      for (size_t r = 0; r < h; ++r) {
        const uint8_t* p = frame + r * row;
        for (size_t x = 0; x < w; ++x) y[r * w + x] = p[(x / 2) * 4 + (x % 2) * 2 + yo];
      }
      for (size_t r = 0; r < ch; ++r) {
        const uint8_t* a = frame + (2 * r) * row;
        // These forms carry chroma on every row and I420 on every second, so two rows are
        // averaged. With an odd height the last row is paired with itself: for h = 5 and r = 2,
        // both are row 4.
        const uint8_t* b = frame + std::min(2 * r + 1, h - 1) * row;
        for (size_t x = 0; x < cw; ++x) {
          u[r * cw + x] = static_cast<uint8_t>((a[x * 4 + uo] + b[x * 4 + uo] + 1) / 2);
          v[r * cw + x] = static_cast<uint8_t>((a[x * 4 + vo] + b[x * 4 + vo] + 1) / 2);
        }
      }
      return true;
    }
    default: {
      const PwRgbLayout l = PwRgbOf(f.pixels);
      const size_t row = w * static_cast<size_t>(l.bytes);
      for (size_t r = 0; r < h; ++r) {
        const uint8_t* p = frame + r * row;
        for (size_t x = 0; x < w; ++x, p += l.bytes) y[r * w + x] = PwLuma(p[l.r], p[l.g], p[l.b]);
      }
      for (size_t r = 0; r < ch; ++r) {
        for (size_t x = 0; x < cw; ++x) {
          int sr = 0, sg = 0, sb = 0, n = 0;
          for (size_t dy = 0; dy < 2; ++dy) {
            for (size_t dx = 0; dx < 2; ++dx) {
              const size_t yy = 2 * r + dy, xx = 2 * x + dx;
              // At an odd right or bottom edge the block has fewer pixels. The top left one is
              // always inside, so n is 1, 2 or 4 and the divisions below are defined.
              if (yy >= h || xx >= w) continue;
              const uint8_t* p = frame + yy * row + xx * static_cast<size_t>(l.bytes);
              sr += p[l.r];
              sg += p[l.g];
              sb += p[l.b];
              ++n;
            }
          }
          // Colours are averaged first, rounding to nearest by adding n / 2, and then converted
          // once for each block.
          u[r * cw + x] = PwCb((sr + n / 2) / n, (sg + n / 2) / n, (sb + n / 2) / n);
          v[r * cw + x] = PwCr((sr + n / 2) / n, (sg + n / 2) / n, (sb + n / 2) / n);
        }
      }
      return true;
    }
  }
}

bool PwFrameConverter::ToSample(const PwVideoFormat& f, const uint8_t* frame, size_t size,
                                std::vector<uint8_t>* sample, std::string* why) {
  if (!PwFormatSane(f)) {
    *why = "a format without a size";
    return false;
  }
  switch (f.pixels) {
    case PwPixels::kMJPG:
      // The image is passed on undecoded, so only its length is checked here; markers and
      // dimensions are looked at in DecodeJpeg alone.
      if (size == 0 || size > kPwMaxJpegBytes) {
        *why = "an MJPG frame of " + std::to_string(size) + " bytes";
        return false;
      }
      sample->assign(frame, frame + size);
      return true;
    case PwPixels::kI420:
    case PwPixels::kYUY2:
    case PwPixels::kUYVY:
      if (size != PwCompactSize(f)) {
        *why = "a frame of " + std::to_string(size) + " bytes, not the " +
               std::to_string(PwCompactSize(f)) + " of the negotiated " + PwSizeText(f);
        return false;
      }
      sample->assign(frame, frame + size);
      return true;
    case PwPixels::kNV12:
      // Picks the vector overload, which sizes |sample| and checks the frame length itself.
      return ToI420(f, frame, size, sample, why);
    default: {
      if (size != PwCompactSize(f)) {
        *why = "a frame of " + std::to_string(size) + " bytes, not the " +
               std::to_string(PwCompactSize(f)) + " of the negotiated " + PwSizeText(f);
        return false;
      }
      const PwRgbLayout l = PwRgbOf(f.pixels);
      const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
      const size_t row = w * static_cast<size_t>(l.bytes);
      sample->resize(w * h * 3);
      for (size_t r = 0; r < h; ++r) {
        const uint8_t* p = frame + r * row;
        // Source row 0 goes to the last row of the sample. For h = 480, row 0 lands at row 479 and
        // row 479 at the start.
        uint8_t* q = sample->data() + (h - 1 - r) * w * 3;  // bottom up
        for (size_t x = 0; x < w; ++x, p += l.bytes, q += 3) {
          q[0] = p[l.b];
          q[1] = p[l.g];
          q[2] = p[l.r];
        }
      }
      return true;
    }
  }
}

// Writes at |i420| without knowing its room, so the caller must have checked for PwI420Size(f)
// bytes, as ToI420 does. The decoder handle and scratch buffer are kept between frames, which is
// why one converter cannot serve two threads at once.
bool PwFrameConverter::DecodeJpeg(const PwVideoFormat& f, const uint8_t* frame, size_t size,
                                  uint8_t* i420, std::string* why) {
  // A whole image starts with a start-of-image marker and ends with an
  // end-of-image marker (short padding may follow): a frame cut short has
  // none. Inside the image a marker byte is always escaped.
  if (size < 4 || frame[0] != 0xFF || frame[1] != 0xD8) {
    *why = "an MJPG frame of " + std::to_string(size) + " bytes without a start-of-image marker";
    return false;
  }
  if (size > kPwMaxJpegBytes) {
    *why = "an MJPG frame of " + std::to_string(size) + " bytes";
    return false;
  }
  bool end = false;
  // Only the tail is searched: up to 4096 padding bytes after the 2-byte marker. An image of 10000
  // bytes is scanned from 5902; a short one from 2, past the start marker.
  for (size_t i = size > 4098 ? size - 4098 : 2; i + 1 < size && !end; ++i) {
    end = frame[i] == 0xFF && frame[i + 1] == 0xD9;
  }
  if (!end) {
    *why = "a truncated MJPG frame of " + std::to_string(size) +
           " bytes (no end-of-image marker)";
    return false;
  }
  // Created on the first frame that needs it and then reused. If creation fails the handle stays
  // null, and the next frame tries again.
  if (jpeg_ == nullptr) jpeg_ = tjInitDecompress();
  tjhandle tj = static_cast<tjhandle>(jpeg_);
  if (tj == nullptr) {
    *why = "no JPEG decoder";
    return false;
  }
  int width = 0, height = 0, subsamp = -1, colorspace = -1;
  if (tjDecompressHeader3(tj, frame, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0) {
    *why = std::string("an MJPG frame whose header cannot be read: ") + tjGetErrorStr2(tj);
    return false;
  }
  // The planes below are laid out for the negotiated size, so an image with other dimensions must
  // be refused before decoding writes any of it.
  if (width != f.width || height != f.height) {
    *why = "an MJPG frame of " + std::to_string(width) + "x" + std::to_string(height) +
           ", not the negotiated " + PwSizeText(f);
    return false;
  }
  // The value is passed to the plane size functions below, so one outside the library's known
  // samplings stops here.
  if (subsamp < 0 || subsamp >= TJ_NUMSAMP) {
    *why = "an MJPG frame of an unknown sampling";
    return false;
  }
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  uint8_t* y = i420;
  uint8_t* u = y + w * h;
  uint8_t* v = u + cw * ch;
  // Stopping on warnings makes damaged image data a failure; by default the library carries on and
  // delivers a partly broken picture.
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_ACCURATEDCT;
  // The image already has I420's chroma sampling, so it is decoded straight into the caller's
  // planes with tight strides: 640, 320 and 320 for 640x480.
  if (subsamp == TJSAMP_420) {
    unsigned char* planes[3] = {y, u, v};
    int strides[3] = {width, static_cast<int>(cw), static_cast<int>(cw)};
    if (tjDecompressToYUVPlanes(tj, frame, static_cast<unsigned long>(size), planes, width,
                                strides, height, flags) != 0) {
      *why = std::string("an MJPG frame that cannot be decoded: ") + tjGetErrorStr2(tj);
      return false;
    }
    return true;
  }
  // Other samplings: the planes at their own size, the chroma then averaged
  // down to 4:2:0 (grey for a grey image).
  const int n = subsamp == TJSAMP_GRAY ? 1 : 3;
  size_t offsets[3] = {0, 0, 0};
  int strides[3] = {0, 0, 0};
  int rows[3] = {0, 0, 0};
  size_t total = 0;
  for (int i = 0; i < n; ++i) {
    // The library chooses these sizes by sampling. 4:2:2 at 640x480 gives strides 640, 320, 320
    // with 480 rows each, so the offsets are 0, 307200 and 460800 and the total 614400.
    strides[i] = tjPlaneWidth(i, width, subsamp);
    rows[i] = tjPlaneHeight(i, height, subsamp);
    if (strides[i] <= 0 || rows[i] <= 0) {
      *why = "an MJPG frame of an unknown sampling";
      return false;
    }
    offsets[i] = total;
    total += static_cast<size_t>(strides[i]) * static_cast<size_t>(rows[i]);
  }
  scratch_.resize(total);
  // For a grey image the last two offsets stay 0 and only the first plane is used. The pointers
  // are taken after the resize, which may move the buffer.
  unsigned char* planes[3] = {scratch_.data(), scratch_.data() + offsets[1],
                              scratch_.data() + offsets[2]};
  if (tjDecompressToYUVPlanes(tj, frame, static_cast<unsigned long>(size), planes, width, strides,
                              height, flags) != 0) {
    *why = std::string("an MJPG frame that cannot be decoded: ") + tjGetErrorStr2(tj);
    return false;
  }
  for (size_t r = 0; r < h; ++r) {
    // Copied row by row because the library may round the luma width up: 641 pixels in 4:2:2 have
    // a stride of 642.
    std::memcpy(y + r * w, planes[0] + r * static_cast<size_t>(strides[0]), w);
  }
  if (n == 1) {
    // The U and V planes are adjacent, so one fill covers both; 128 is neutral chroma.
    std::fill(u, u + 2 * cw * ch, 128);
    return true;
  }
  for (int c = 1; c < 3; ++c) {
    uint8_t* to = c == 1 ? u : v;
    const size_t pw = static_cast<size_t>(strides[c]), ph = static_cast<size_t>(rows[c]);
    for (size_t r = 0; r < ch; ++r) {
      for (size_t x = 0; x < cw; ++x) {
        // The chroma samples that cover this 2x2 block of pixels.
        const size_t x0 = 2 * x * pw / w, x1 = std::max(x0 + 1, std::min(pw, (2 * x + 2) * pw / w));
        const size_t y0 = 2 * r * ph / h, y1 = std::max(y0 + 1, std::min(ph, (2 * r + 2) * ph / h));
        int sum = 0, count = 0;
        for (size_t yy = y0; yy < y1 && yy < ph; ++yy) {
          for (size_t xx = x0; xx < x1 && xx < pw; ++xx) {
            sum += planes[c][yy * pw + xx];
            ++count;
          }
        }
        to[r * cw + x] = static_cast<uint8_t>(count ? (sum + count / 2) / count : 128);
      }
    }
  }
  return true;
}

// The result depends on the arguments alone, so a given number and size reproduce the same
// picture. Sides are not checked and must be positive.
void PwTestPicture(int width, int height, uint32_t number, std::vector<uint8_t>* i420) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  i420->resize(w * h + 2 * cw * ch);
  uint8_t* y = i420->data();
  for (size_t r = 0; r < h; ++r) {
    for (size_t x = 0; x < w; ++x) {
      // The phase runs 0..319, so luma stays within 48..208, falling and then rising. Adding r / 2
      // slants the bands by one pixel every two rows.
      const int i = static_cast<int>((r / 2 + x + 3 * static_cast<size_t>(number)) % 320);
      y[r * w + x] = static_cast<uint8_t>(48 + std::abs(i - 160));
    }
  }
  constexpr size_t kRow = 232, kCol = 192, kBlock = 16;
  for (size_t bit = 0; bit < 16; ++bit) {
    // The highest of the low 16 bits comes first, so 65536 reads as 0. Number 5 has white blocks
    // 13 and 15, at columns 400..415 and 432..447.
    const uint8_t value = ((number >> (15 - bit)) & 1) ? 235 : 16;
    // Blocks beyond the picture are clipped, so the whole number is readable only from 448 columns
    // and 248 rows up.
    for (size_t r = kRow; r < kRow + kBlock && r < h; ++r) {
      for (size_t x = kCol + bit * kBlock; x < kCol + (bit + 1) * kBlock && x < w; ++x) {
        y[r * w + x] = value;
      }
    }
  }
  uint8_t* u = y + w * h;
  uint8_t* v = u + cw * ch;
  for (size_t r = 0; r < ch; ++r) {
    for (size_t x = 0; x < cw; ++x) {
      // Chroma stays within 24 of neutral, U varying across columns and V down rows.
      u[r * cw + x] = static_cast<uint8_t>(128 + 24 * std::sin(static_cast<double>(x) / 40.0));
      v[r * cw + x] = static_cast<uint8_t>(128 + 24 * std::cos(static_cast<double>(r) / 30.0));
    }
  }
}

bool PwPictureToFrame(const PwVideoFormat& f, const std::vector<uint8_t>& i420,
                      std::vector<uint8_t>* frame) {
  if (!PwFormatSane(f)) return false;
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // The plane pointers and all reads below rest on this exact size.
  if (i420.size() != w * h + 2 * cw * ch) return false;
  const uint8_t* y = i420.data();
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + cw * ch;
  switch (f.pixels) {
    case PwPixels::kI420:
      *frame = i420;
      return true;
    case PwPixels::kNV12:
      frame->resize(PwCompactSize(f));
      std::memcpy(frame->data(), y, w * h);
      for (size_t i = 0; i < cw * ch; ++i) {
        (*frame)[w * h + 2 * i] = u[i];
        (*frame)[w * h + 2 * i + 1] = v[i];
      }
      return true;
    case PwPixels::kYUY2:
    case PwPixels::kUYVY: {
      const bool yuy2 = f.pixels == PwPixels::kYUY2;
      frame->resize(PwCompactSize(f));
      for (size_t r = 0; r < h; ++r) {
        uint8_t* p = frame->data() + r * cw * 4;
        for (size_t x = 0; x < cw; ++x, p += 4) {
          const uint8_t y0 = y[r * w + 2 * x];
          // With an odd width the last group has no second pixel, so its luma is repeated.
          const uint8_t y1 = 2 * x + 1 < w ? y[r * w + 2 * x + 1] : y0;
          // Both rows of a pair get the same chroma row. ToI420 averages them back to the same
          // value, (a + a + 1) / 2 = a, so the round trip is exact.
          const uint8_t cu = u[(r / 2) * cw + x], cv = v[(r / 2) * cw + x];
          if (yuy2) {
            p[0] = y0, p[1] = cu, p[2] = y1, p[3] = cv;
          } else {
            p[0] = cu, p[1] = y0, p[2] = cv, p[3] = y1;
          }
        }
      }
      return true;
    }
    case PwPixels::kMJPG: {
      tjhandle tj = tjInitCompress();
      if (tj == nullptr) return false;
      const unsigned char* planes[3] = {y, u, v};
      int strides[3] = {f.width, static_cast<int>(cw), static_cast<int>(cw)};
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      const int r = tjCompressFromYUVPlanes(tj, planes, f.width, strides, f.height, TJSAMP_420,
                                            &jpeg, &size, 90, TJFLAG_ACCURATEDCT);
      // The library allocates the JPEG buffer, so the bytes are copied out before it is released
      // with tjFree, which runs on failure too.
      if (r == 0) frame->assign(jpeg, jpeg + size);
      tjFree(jpeg);
      tjDestroy(tj);
      return r == 0;
    }
    default: {
      const PwRgbLayout l = PwRgbOf(f.pixels);
      // Filling with 0xFF first sets the fourth byte of the 4-byte forms, making alpha opaque; the
      // loop then writes only the three colour bytes.
      frame->assign(PwCompactSize(f), 0xFF);
      for (size_t r = 0; r < h; ++r) {
        uint8_t* p = frame->data() + r * w * static_cast<size_t>(l.bytes);
        for (size_t x = 0; x < w; ++x, p += l.bytes) {
          int cr, cg, cb;
          // Each chroma sample is repeated over its 2x2 block of pixels, without smoothing between
          // neighbours.
          PwToRgb(y[r * w + x], u[(r / 2) * cw + x / 2], v[(r / 2) * cw + x / 2], &cr, &cg, &cb);
          p[l.r] = static_cast<uint8_t>(cr);
          p[l.g] = static_cast<uint8_t>(cg);
          p[l.b] = static_cast<uint8_t>(cb);
        }
      }
      return true;
    }
  }
}

}  // namespace platform
