// pixanconv: calls one colour-library entry point by its name on raw files.
//
//   pixanconv OPERATION WIDTH HEIGHT IN OUT
//   pixanconv ConvertToI420 FOURCC SRC_W SRC_H DST_W DST_H CROP_X CROP_Y ROTATION IN OUT
//   pixanconv ConvertFromI420 FOURCC WIDTH HEIGHT IN OUT
//   pixanconv I420Scale SRC_W SRC_H DST_W DST_H FILTER IN OUT
//   pixanconv I420Rotate WIDTH HEIGHT MODE IN OUT
//   pixanconv MJPGToARGB SRC_W SRC_H DST_W DST_H IN OUT
//   pixanconv ARGBBlend WIDTH HEIGHT FOREGROUND BACKGROUND OUT
//   pixanconv ARGBGray WIDTH HEIGHT X Y RECT_W RECT_H IN OUT
//   pixanconv ARGBColorMatrix WIDTH HEIGHT X Y RECT_W RECT_H M0 .. M11 IN OUT
//   pixanconv ARGBColorTable WIDTH HEIGHT X Y RECT_W RECT_H TABLE IN OUT
//   pixanconv ARGBQuantize WIDTH HEIGHT X Y RECT_W RECT_H SCALE SIZE OFFSET IN OUT
//   pixanconv ARGBInterpolate WIDTH HEIGHT F IN0 IN1 OUT
//   pixanconv ARGBBlur WIDTH HEIGHT RADIUS IN OUT
//   pixanconv ARGBComputeCumulativeSum WIDTH HEIGHT IN OUT
//   pixanconv ARGBScale SRC_W SRC_H DST_W DST_H MODE IN OUT
//   pixanconv --jobs
//
// --jobs reads runs of the forms above from standard input, one a line with
// tab-separated arguments, and runs them all in this process (platform/testing/job_lines.h).
//
// ConvertToI420 reads the whole sample (its size is passed on) and writes
// the I420 result, DST_H by DST_W for rotations of 90 and 270; a negative
// SRC_H is a bottom-up sample. ConvertFromI420 writes the destination
// format's default layout. FOURCC is four characters ("raw" may omit its
// trailing space).
//
// IN holds the source image with its planes one after the other and rows
// packed without padding (I420: Y, U, V; I444/I422/I411: Y, U, V with chroma
// of full height). A negative HEIGHT asks for the flip of the operation. OUT
// receives the result the same way. Prints the result code, the CPU feature
// word in hex and the bytes written; the exit status is 0 when the result
// is 0, 1 when the operation refused, 2 for a usage or file error.
//
// The ARGB operations read and write packed 32-bit pixels. The rectangle
// operations (grey, matrix, table, quantise) work in place on the rectangle
// of the WIDTH by HEIGHT image and write the whole image; a rectangle that
// does not fit the image is a usage error, while the values the operation
// itself refuses (negative, empty) are passed on. TABLE is a file of 1024
// bytes. The cumulative sum writes four little-endian 32-bit sums per pixel.
// The line printed also gives the CRC-32 of the bytes written.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pixan/argb_convert.h"
#include "pixan/argb_ops.h"
#include "pixan/argb_scale.h"
#include "pixan/convert_to_i420.h"
#include "pixan/cpuid.h"
#include "pixan/fourcc.h"
#include "pixan/from_i420.h"
#include "pixan/mjpeg.h"
#include "pixan/planes.h"
#include "pixan/rgb_to_i420.h"
#include "pixan/rotate.h"
#include "pixan/scale.h"
#include "platform/testing/job_lines.h"
#include "vesk/base/crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Images larger than this on a side are refused before anything is sized.
constexpr long kMaxSide = 16384;

// One plane of a raw file: row bytes and rows.
struct PlaneSize {
  int row_bytes;
  int rows;
};

struct Layout {
  std::vector<PlaneSize> planes;
  size_t Bytes() const {
    size_t total = 0;
    for (const PlaneSize& p : planes) total += static_cast<size_t>(p.row_bytes) * p.rows;
    return total;
  }
};

Layout Packed(int bpp, int w, int h) { return {{{bpp * w, h}}}; }
Layout I420Layout(int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  return {{{w, h}, {cw, ch}, {cw, ch}}};
}
Layout PlanarLayout(int chroma_w, int w, int h) { return {{{w, h}, {chroma_w, h}, {chroma_w, h}}}; }

// Pointers and strides of the planes of a packed buffer.
struct Planes {
  std::vector<uint8_t*> ptr;
  std::vector<int> stride;
};

Planes Split(Bytes& data, const Layout& layout) {
  Planes out;
  size_t at = 0;
  for (const PlaneSize& p : layout.planes) {
    out.ptr.push_back(data.data() + at);
    out.stride.push_back(p.row_bytes);
    at += static_cast<size_t>(p.row_bytes) * p.rows;
  }
  return out;
}

struct Operation {
  const char* name;
  std::function<Layout(int, int)> in, out;
  std::function<int(Planes&, Planes&, int, int)> run;
};

using ToI420 = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int,
                       int);
using PackedOp = int (*)(const uint8_t*, int, uint8_t*, int, int, int);
using I420Op = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*,
                       int, uint8_t*, int, uint8_t*, int, int, int);
using PlanarOp = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*,
                         int, int, int);

Operation RgbToI420(const char* name, ToI420 op, int bpp) {
  return {name, [bpp](int w, int h) { return Packed(bpp, w, h); }, I420Layout,
          [op](Planes& s, Planes& d, int w, int h) {
            return op(s.ptr[0], s.stride[0], d.ptr[0], d.stride[0], d.ptr[1], d.stride[1],
                      d.ptr[2], d.stride[2], w, h);
          }};
}

Operation PackedToPacked(const char* name, PackedOp op, int in_bpp, int out_bpp) {
  return {name, [in_bpp](int w, int h) { return Packed(in_bpp, w, h); },
          [out_bpp](int w, int h) { return Packed(out_bpp, w, h); },
          [op](Planes& s, Planes& d, int w, int h) {
            return op(s.ptr[0], s.stride[0], d.ptr[0], d.stride[0], w, h);
          }};
}

Operation I420ToI420(const char* name, I420Op op) {
  return {name, I420Layout, I420Layout, [op](Planes& s, Planes& d, int w, int h) {
            return op(s.ptr[0], s.stride[0], s.ptr[1], s.stride[1], s.ptr[2], s.stride[2],
                      d.ptr[0], d.stride[0], d.ptr[1], d.stride[1], d.ptr[2], d.stride[2], w, h);
          }};
}

Operation PlanarToARGB(const char* name, PlanarOp op, int chroma_shift) {
  return {name,
          [chroma_shift](int w, int h) {
            return PlanarLayout((w + (1 << chroma_shift) - 1) >> chroma_shift, w, h);
          },
          [](int w, int h) { return Packed(4, w, h); },
          [op](Planes& s, Planes& d, int w, int h) {
            return op(s.ptr[0], s.stride[0], s.ptr[1], s.stride[1], s.ptr[2], s.stride[2],
                      d.ptr[0], d.stride[0], w, h);
          }};
}

std::vector<Operation> Operations() {
  return {
      RgbToI420("ARGBToI420", pixan::ARGBToI420, 4),
      RgbToI420("BGRAToI420", pixan::BGRAToI420, 4),
      RgbToI420("ABGRToI420", pixan::ABGRToI420, 4),
      RgbToI420("RGB24ToI420", pixan::RGB24ToI420, 3),
      RgbToI420("RAWToI420", pixan::RAWToI420, 3),
      RgbToI420("RGB565ToI420", pixan::RGB565ToI420, 2),
      RgbToI420("ARGB1555ToI420", pixan::ARGB1555ToI420, 2),
      RgbToI420("ARGB4444ToI420", pixan::ARGB4444ToI420, 2),
      PlanarToARGB("I444ToARGB", pixan::I444ToARGB, 0),
      PlanarToARGB("I422ToARGB", pixan::I422ToARGB, 1),
      PlanarToARGB("I411ToARGB", pixan::I411ToARGB, 2),
      PackedToPacked("I400ToARGB", pixan::I400ToARGB, 1, 4),
      PackedToPacked("ABGRToARGB", pixan::ABGRToARGB, 4, 4),
      PackedToPacked("RAWToARGB", pixan::RAWToARGB, 3, 4),
      PackedToPacked("ARGBToI400", pixan::ARGBToI400, 4, 1),
      PackedToPacked("ARGBCopy", pixan::ARGBCopy, 4, 4),
      PackedToPacked("ARGBMirror", pixan::ARGBMirror, 4, 4),
      PackedToPacked("ARGBAttenuate", pixan::ARGBAttenuate, 4, 4),
      PackedToPacked("ARGBUnattenuate", pixan::ARGBUnattenuate, 4, 4),
      I420ToI420("I420Copy", pixan::I420Copy),
      I420ToI420("I420Mirror", pixan::I420Mirror),
  };
}

bool ParseSide(const char* text, bool may_be_negative, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  if (v == 0 || v > kMaxSide || v < -kMaxSide || (v < 0 && !may_be_negative)) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ReadFile(const char* path, Bytes* data) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  Bytes out;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) {
    out.insert(out.end(), chunk, chunk + n);
    if (out.size() > data->size()) break;  // more than the image needs
  }
  const bool ok = !ferror(f);
  fclose(f);
  *data = std::move(out);
  return ok;
}

bool ParseInt(const char* text, long low, long high, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseFourCC(const char* text, uint32_t* code) {
  char c[4] = {' ', ' ', ' ', ' '};
  const size_t n = strlen(text);
  if (n < 3 || n > 4) return false;
  memcpy(c, text, n);
  *code = pixan::MakeFourCC(c[0], c[1], c[2], c[3]);
  return true;
}

// Bytes of the default layout of an I420 picture written as |code|; 0 for a
// code that is not a destination.
size_t FromI420Bytes(uint32_t code, size_t w, size_t h) {
  const size_t hw = (w + 1) / 2, hh = (h + 1) / 2, qw = (w + 3) / 4;
  switch (code) {
    case pixan::FOURCC_I420:
    case pixan::FOURCC_YV12:
      return w * h + 2 * hw * hh;
    case pixan::FOURCC_I422:
    case pixan::FOURCC_YV16:
      return w * h + 2 * hw * h;
    case pixan::FOURCC_I444:
    case pixan::FOURCC_YV24:
      return 3 * w * h;
    case pixan::FOURCC_I411:
      return w * h + 2 * qw * h;
    case pixan::FOURCC_I400:
    case pixan::FOURCC_BGGR:
    case pixan::FOURCC_GBRG:
    case pixan::FOURCC_GRBG:
    case pixan::FOURCC_RGGB:
      return w * h;
    case pixan::FOURCC_YUY2:
    case pixan::FOURCC_UYVY:
      return 4 * hw * h;
    case pixan::FOURCC_V210:
      return (w + 47) / 48 * 128 * h;
    case pixan::FOURCC_ARGB:
    case pixan::FOURCC_BGRA:
    case pixan::FOURCC_ABGR:
      return 4 * w * h;
    case pixan::FOURCC_24BG:
    case pixan::FOURCC_RAW:
      return 3 * w * h;
    case pixan::FOURCC_RGBP:
    case pixan::FOURCC_RGBO:
    case pixan::FOURCC_R444:
      return 2 * w * h;
    default:
      return 0;
  }
}

size_t I420Bytes(int w, int h) { return I420Layout(w, h).Bytes(); }

// Largest input file read whole.
constexpr size_t kMaxSampleFile = size_t{1} << 28;

bool ReadWhole(const char* path, Bytes* data) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "pixanconv: cannot read %s: %s\n", path, strerror(errno));
    return false;
  }
  data->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0 && data->size() <= kMaxSampleFile) {
    data->insert(data->end(), chunk, chunk + n);
  }
  const bool ok = !ferror(f) && data->size() <= kMaxSampleFile;
  fclose(f);
  if (!ok) fprintf(stderr, "pixanconv: cannot read %s whole (at most %zu bytes)\n", path,
                   kMaxSampleFile);
  return ok;
}

// The I420 planes of a packed buffer of |w| by |h|.
Planes I420Planes(Bytes& data, int w, int h) { return Split(data, I420Layout(w, h)); }

// The result line: the code, the CPU feature word, the bytes written and
// their CRC-32.
void PrintResult(int result, const Bytes& out, size_t written) {
  printf("result %d cpu 0x%x bytes %zu crc32 %08x\n", result,
         static_cast<unsigned>(pixan::CpuFlags()), written,
         static_cast<unsigned>(vesk_base::UpdateCrc32(0, out.data(), written)));
}

int Finish(int result, const Bytes& out, const char* path) {
  size_t written = 0;
  if (result == 0) {
    FILE* f = fopen(path, "wb");
    if (!f) {
      fprintf(stderr, "pixanconv: cannot write %s: %s\n", path, strerror(errno));
      return 2;
    }
    written = fwrite(out.data(), 1, out.size(), f);
    if (fclose(f) != 0 || written != out.size()) {
      fprintf(stderr, "pixanconv: writing %s failed\n", path);
      return 2;
    }
  }
  PrintResult(result, out, written);
  return result == 0 ? 0 : 1;
}

bool NeedBytes(const Bytes& in, size_t bytes, const char* path) {
  if (in.size() == bytes) return true;
  fprintf(stderr, "pixanconv: %s holds %zu bytes, %zu needed\n", path, in.size(), bytes);
  return false;
}

// Reads a packed ARGB image of |w| by |rows| from |path|, exactly.
bool ReadARGB(const char* path, int w, int rows, Bytes* data) {
  const size_t bytes = static_cast<size_t>(4) * w * rows;
  data->resize(bytes);
  if (!ReadFile(path, data)) {
    fprintf(stderr, "pixanconv: cannot read %s: %s\n", path, strerror(errno));
    return false;
  }
  return NeedBytes(*data, bytes, path);
}

// The rectangle arguments WIDTH HEIGHT X Y RECT_W RECT_H at |argv|; false
// (usage error) when a positive rectangle leaves the image.
struct Rect {
  int w, h, x, y, rw, rh;
};

bool ParseRect(char** argv, Rect* r) {
  const long k = kMaxSide;
  if (!ParseInt(argv[0], 1, k, &r->w) || !ParseInt(argv[1], 1, k, &r->h) ||
      !ParseInt(argv[2], -k, k, &r->x) || !ParseInt(argv[3], -k, k, &r->y) ||
      !ParseInt(argv[4], -k, k, &r->rw) || !ParseInt(argv[5], -k, k, &r->rh)) {
    return false;
  }
  if (r->x >= 0 && r->y >= 0 && r->rw > 0 && r->rh > 0 &&
      (r->x + r->rw > r->w || r->y + r->rh > r->h)) {
    fprintf(stderr, "pixanconv: the rectangle leaves the %dx%d image\n", r->w, r->h);
    return false;
  }
  return true;
}

// The ARGB operations with arguments of their own; -1 when |argv[1]| is
// none, 3 for bad arguments.
int RunARGB(int argc, char** argv) {
  const std::string name = argv[1];
  const long k = kMaxSide;
  Bytes in;
  if (name == "ARGBBlend" || name == "ARGBInterpolate") {
    const bool blend = name == "ARGBBlend";
    int w, h, f = 0;
    if (argc != (blend ? 7 : 8) || !ParseInt(argv[2], 1, k, &w) ||
        !ParseInt(argv[3], -k, k, &h) || h == 0 ||
        (!blend && !ParseInt(argv[4], 0, 256, &f))) {
      return 3;
    }
    const int rows = h < 0 ? -h : h;
    const int at = blend ? 4 : 5;
    Bytes second;
    if (!ReadARGB(argv[at], w, rows, &in) || !ReadARGB(argv[at + 1], w, rows, &second)) return 2;
    Bytes out(in.size(), 0);
    const int result =
        blend ? pixan::ARGBBlend(in.data(), 4 * w, second.data(), 4 * w, out.data(), 4 * w, w, h)
              : pixan::ARGBInterpolate(in.data(), 4 * w, second.data(), 4 * w, out.data(), 4 * w,
                                       w, h, f);
    return Finish(result, out, argv[at + 2]);
  }
  if (name == "ARGBGray" || name == "ARGBColorMatrix" || name == "ARGBColorTable" ||
      name == "ARGBQuantize") {
    const int extra = name == "ARGBGray" ? 0 : name == "ARGBColorMatrix" ? 12
                      : name == "ARGBColorTable"                       ? 1
                                                                       : 3;
    Rect r;
    if (argc != 10 + extra || !ParseRect(argv + 2, &r)) return 3;
    char** rest = argv + 8;
    int8_t matrix[12] = {};
    int quantize[3] = {};
    Bytes table(1024);
    if (name == "ARGBColorMatrix") {
      for (int i = 0; i < 12; ++i) {
        int m;
        if (!ParseInt(rest[i], -128, 127, &m)) return 3;
        matrix[i] = static_cast<int8_t>(m);
      }
    } else if (name == "ARGBQuantize") {
      for (int i = 0; i < 3; ++i) {
        if (!ParseInt(rest[i], -(1L << 30), 1L << 30, &quantize[i])) return 3;
      }
    } else if (name == "ARGBColorTable") {
      if (!ReadFile(rest[0], &table)) {
        fprintf(stderr, "pixanconv: cannot read %s: %s\n", rest[0], strerror(errno));
        return 2;
      }
      if (!NeedBytes(table, 1024, rest[0])) return 2;
    }
    if (!ReadARGB(argv[argc - 2], r.w, r.h, &in)) return 2;
    const int stride = 4 * r.w;
    int result;
    if (name == "ARGBGray") {
      result = pixan::ARGBGray(in.data(), stride, r.x, r.y, r.rw, r.rh);
    } else if (name == "ARGBColorMatrix") {
      result = pixan::ARGBColorMatrix(in.data(), stride, matrix, r.x, r.y, r.rw, r.rh);
    } else if (name == "ARGBColorTable") {
      result = pixan::ARGBColorTable(in.data(), stride, table.data(), r.x, r.y, r.rw, r.rh);
    } else {
      result = pixan::ARGBQuantize(in.data(), stride, quantize[0], quantize[1], quantize[2], r.x,
                                   r.y, r.rw, r.rh);
    }
    return Finish(result, in, argv[argc - 1]);
  }
  if (name == "ARGBBlur" || name == "ARGBComputeCumulativeSum") {
    const bool blur = name == "ARGBBlur";
    int w, h, radius = 0;
    if (argc != (blur ? 7 : 6) || !ParseInt(argv[2], 1, k, &w) ||
        !ParseInt(argv[3], blur ? -k : 1, k, &h) || h == 0 ||
        (blur && !ParseInt(argv[4], -k, k, &radius))) {
      return 3;
    }
    const int rows = h < 0 ? -h : h;
    if (!ReadARGB(argv[argc - 2], w, rows, &in)) return 2;
    if (!blur) {
      std::vector<int32_t> table(static_cast<size_t>(4) * w * rows);
      const int result =
          pixan::ARGBComputeCumulativeSum(in.data(), 4 * w, table.data(), 4 * w, w, rows);
      Bytes out(table.size() * 4);
      for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t v = static_cast<uint32_t>(table[i]);
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
      }
      return Finish(result, out, argv[argc - 1]);
    }
    // The ring is sized only for a radius the blur accepts; it refuses others.
    const int ring_rows = radius >= 1 && radius <= rows ? 2 * radius + 2 : 1;
    std::vector<int32_t> ring(static_cast<size_t>(ring_rows) * 4 * w);
    Bytes out(in.size(), 0);
    return Finish(pixan::ARGBBlur(in.data(), 4 * w, out.data(), 4 * w, ring.data(), 4 * w, w, h,
                                  radius),
                  out, argv[argc - 1]);
  }
  if (name == "ARGBScale") {
    int sw, sh, dw, dh, mode;
    if (argc != 9 || !ParseInt(argv[2], 1, k, &sw) || !ParseInt(argv[3], -k, k, &sh) ||
        sh == 0 || !ParseInt(argv[4], 1, k, &dw) || !ParseInt(argv[5], 1, k, &dh) ||
        !ParseInt(argv[6], 0, 2, &mode)) {
      return 3;
    }
    if (!ReadARGB(argv[7], sw, sh < 0 ? -sh : sh, &in)) return 2;
    Bytes out(static_cast<size_t>(4) * dw * dh, 0);
    return Finish(pixan::ARGBScale(in.data(), 4 * sw, sw, sh, out.data(), 4 * dw, dw, dh, mode),
                  out, argv[8]);
  }
  return -1;
}

// The operations with arguments of their own; -1 when |argv[1]| is none.
int RunExtended(int argc, char** argv) {
  const std::string name = argv[1];
  const long k = kMaxSide;
  Bytes in;
  if (name == "ConvertToI420") {
    uint32_t code;
    int sw, sh, dw, dh, cx, cy, rotation;
    if (argc != 12 || !ParseFourCC(argv[2], &code) || !ParseInt(argv[3], 1, k, &sw) ||
        !ParseInt(argv[4], -k, k, &sh) || !ParseInt(argv[5], 1, k, &dw) ||
        !ParseInt(argv[6], 1, k, &dh) || !ParseInt(argv[7], 0, k, &cx) ||
        !ParseInt(argv[8], 0, k, &cy) || !ParseInt(argv[9], 0, 270, &rotation)) {
      return 3;
    }
    if (!ReadWhole(argv[10], &in)) return 2;
    const bool quarter = rotation == 90 || rotation == 270;
    const int ow = quarter ? dh : dw, oh = quarter ? dw : dh;
    Bytes out(I420Bytes(ow, oh), 0);
    Planes d = I420Planes(out, ow, oh);
    return Finish(pixan::ConvertToI420(in.data(), static_cast<int64_t>(in.size()), d.ptr[0],
                                       d.stride[0], d.ptr[1], d.stride[1], d.ptr[2],
                                       d.stride[2], cx, cy, sw, sh, dw, dh, rotation, code),
                  out, argv[11]);
  }
  if (name == "ConvertFromI420") {
    uint32_t code;
    int w, h;
    if (argc != 7 || !ParseFourCC(argv[2], &code) || !ParseInt(argv[3], 1, k, &w) ||
        !ParseInt(argv[4], -k, k, &h) || h == 0) {
      return 3;
    }
    const int rows = h < 0 ? -h : h;
    in.resize(I420Bytes(w, rows));
    if (!ReadFile(argv[5], &in) || !NeedBytes(in, I420Bytes(w, rows), argv[5])) return 2;
    const size_t bytes = FromI420Bytes(code, w, rows);
    Bytes out(bytes == 0 ? 1 : bytes, 0);
    Planes s = I420Planes(in, w, rows);
    return Finish(pixan::ConvertFromI420(s.ptr[0], s.stride[0], s.ptr[1], s.stride[1], s.ptr[2],
                                         s.stride[2], out.data(), 0, w, h, code),
                  out, argv[6]);
  }
  if (name == "I420Scale") {
    int sw, sh, dw, dh, filter;
    if (argc != 9 || !ParseInt(argv[2], 1, k, &sw) || !ParseInt(argv[3], -k, k, &sh) ||
        sh == 0 || !ParseInt(argv[4], 1, k, &dw) || !ParseInt(argv[5], 1, k, &dh) ||
        !ParseInt(argv[6], 0, 2, &filter)) {
      return 3;
    }
    const int rows = sh < 0 ? -sh : sh;
    in.resize(I420Bytes(sw, rows));
    if (!ReadFile(argv[7], &in) || !NeedBytes(in, I420Bytes(sw, rows), argv[7])) return 2;
    Bytes out(I420Bytes(dw, dh), 0);
    Planes s = I420Planes(in, sw, rows), d = I420Planes(out, dw, dh);
    return Finish(pixan::I420Scale(s.ptr[0], s.stride[0], s.ptr[1], s.stride[1], s.ptr[2],
                                   s.stride[2], sw, sh, d.ptr[0], d.stride[0], d.ptr[1],
                                   d.stride[1], d.ptr[2], d.stride[2], dw, dh, filter),
                  out, argv[8]);
  }
  if (name == "I420Rotate") {
    int w, h, mode;
    if (argc != 7 || !ParseInt(argv[2], 1, k, &w) || !ParseInt(argv[3], -k, k, &h) || h == 0 ||
        !ParseInt(argv[4], -1, 360, &mode)) {
      return 3;
    }
    const int rows = h < 0 ? -h : h;
    in.resize(I420Bytes(w, rows));
    if (!ReadFile(argv[5], &in) || !NeedBytes(in, I420Bytes(w, rows), argv[5])) return 2;
    const bool quarter = mode == 90 || mode == 270;
    const int ow = quarter ? rows : w, oh = quarter ? w : rows;
    Bytes out(I420Bytes(ow, oh), 0);
    Planes s = I420Planes(in, w, rows), d = I420Planes(out, ow, oh);
    return Finish(pixan::I420Rotate(s.ptr[0], s.stride[0], s.ptr[1], s.stride[1], s.ptr[2],
                                    s.stride[2], d.ptr[0], d.stride[0], d.ptr[1], d.stride[1],
                                    d.ptr[2], d.stride[2], w, h, mode),
                  out, argv[6]);
  }
  if (name == "MJPGToARGB") {
    int sw, sh, dw, dh;
    if (argc != 8 || !ParseInt(argv[2], 1, k, &sw) || !ParseInt(argv[3], 1, k, &sh) ||
        !ParseInt(argv[4], 1, k, &dw) || !ParseInt(argv[5], -k, k, &dh)) {
      return 3;
    }
    if (!ReadWhole(argv[6], &in)) return 2;
    Bytes out(static_cast<size_t>(4) * dw * (dh < 0 ? -dh : dh), 0);
    return Finish(pixan::MJPGToARGB(in.data(), static_cast<int64_t>(in.size()), out.data(),
                                    4 * dw, sw, sh, dw, dh),
                  out, argv[7]);
  }
  return RunARGB(argc, argv);
}

// The command line, printed by --help and on bad arguments, followed by
// the names of the first form's operations.
constexpr char kUsage[] =
    "usage: pixanconv OPERATION WIDTH HEIGHT IN OUT\n"
    "       pixanconv ConvertToI420 FOURCC SRC_W SRC_H DST_W DST_H CROP_X CROP_Y ROTATION IN OUT\n"
    "       pixanconv ConvertFromI420 FOURCC WIDTH HEIGHT IN OUT\n"
    "       pixanconv I420Scale SRC_W SRC_H DST_W DST_H FILTER IN OUT\n"
    "       pixanconv I420Rotate WIDTH HEIGHT MODE IN OUT\n"
    "       pixanconv MJPGToARGB SRC_W SRC_H DST_W DST_H IN OUT\n"
    "       pixanconv ARGBBlend WIDTH HEIGHT FOREGROUND BACKGROUND OUT\n"
    "       pixanconv ARGBGray WIDTH HEIGHT X Y RECT_W RECT_H IN OUT\n"
    "       pixanconv ARGBColorMatrix WIDTH HEIGHT X Y RECT_W RECT_H M0 .. M11 IN OUT\n"
    "       pixanconv ARGBColorTable WIDTH HEIGHT X Y RECT_W RECT_H TABLE IN OUT\n"
    "       pixanconv ARGBQuantize WIDTH HEIGHT X Y RECT_W RECT_H SCALE SIZE OFFSET IN OUT\n"
    "       pixanconv ARGBInterpolate WIDTH HEIGHT F IN0 IN1 OUT\n"
    "       pixanconv ARGBBlur WIDTH HEIGHT RADIUS IN OUT\n"
    "       pixanconv ARGBComputeCumulativeSum WIDTH HEIGHT IN OUT\n"
    "       pixanconv ARGBScale SRC_W SRC_H DST_W DST_H MODE IN OUT\n"
    "       pixanconv --jobs   runs of the forms above from standard input, arguments tab-separated\n"
    "       pixanconv --help   this text\n"
    "Files hold raw planes one after the other, rows packed; sides 1..16384, a negative HEIGHT\n"
    "flips. Prints the result code, the CPU feature word, the bytes written and their CRC-32;\n"
    "exit 0 for result 0, 1 when the operation refused, 2 for a usage or file error.\n"
    "operations of the first form:\n";

// kUsage and the operation names, wrapped.
void PrintUsage(FILE* out) {
  fputs(kUsage, out);
  size_t column = 0;
  for (const Operation& op : Operations()) {
    const size_t width = strlen(op.name);
    if (column > 0 && column + 1 + width > 92) {
      fputc('\n', out);
      column = 0;
    }
    column += static_cast<size_t>(fprintf(out, "%s%s", column == 0 ? "  " : " ", op.name));
  }
  fputc('\n', out);
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

// One run of the tool on its arguments; returns its exit status.
int RunOnce(int argc, char** argv) {
  if (argc >= 2) {
    const int extended = RunExtended(argc, argv);
    if (extended == 3) {
      fprintf(stderr, "pixanconv: bad arguments for %s\n", argv[1]);
      return Usage();
    }
    if (extended >= 0) return extended;
  }
  if (argc != 6) return Usage();
  const std::vector<Operation> ops = Operations();
  const Operation* op = nullptr;
  for (const Operation& o : ops) {
    if (strcmp(o.name, argv[1]) == 0) op = &o;
  }
  if (!op) {
    fprintf(stderr, "pixanconv: unknown operation \"%s\"\n", argv[1]);
    return Usage();
  }
  int width = 0, height = 0;
  if (!ParseSide(argv[2], false, &width) || !ParseSide(argv[3], true, &height)) {
    fprintf(stderr, "pixanconv: width and height must be 1 to %ld (height may be negative)\n",
            kMaxSide);
    return 2;
  }
  const int rows = height < 0 ? -height : height;
  const Layout in_layout = op->in(width, rows), out_layout = op->out(width, rows);
  Bytes in(in_layout.Bytes());
  if (!ReadFile(argv[4], &in)) {
    fprintf(stderr, "pixanconv: cannot read %s: %s\n", argv[4], strerror(errno));
    return 2;
  }
  if (in.size() != in_layout.Bytes()) {
    fprintf(stderr, "pixanconv: %s holds %s%zu bytes, %s %dx%d needs %zu\n", argv[4],
            in.size() > in_layout.Bytes() ? "more than " : "", in.size(), op->name, width, rows,
            in_layout.Bytes());
    return 2;
  }
  Bytes out(out_layout.Bytes(), 0);
  Planes src = Split(in, in_layout), dst = Split(out, out_layout);
  const int result = op->run(src, dst, width, height);
  size_t written = 0;
  if (result == 0) {
    FILE* f = fopen(argv[5], "wb");
    if (!f) {
      fprintf(stderr, "pixanconv: cannot write %s: %s\n", argv[5], strerror(errno));
      return 2;
    }
    written = fwrite(out.data(), 1, out.size(), f);
    if (fclose(f) != 0 || written != out.size()) {
      fprintf(stderr, "pixanconv: writing %s failed\n", argv[5]);
      return 2;
    }
  }
  PrintResult(result, out, written);
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--jobs") == 0) {
    return vesk_testing::RunJobLines(argv[0], RunOnce);
  }
  return RunOnce(argc, argv);
}
