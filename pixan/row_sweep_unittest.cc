// Every row kernel family at every width 1..67, with source and destination
// 0, 1, 3 and 15 bytes past a 16-byte boundary and canary bytes around every
// row: each SIMD form and wrapper the processor offers gives the portable
// result (the RGB to YUV families: the model of their stated SIMD rule), and
// nothing outside the row changes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pixan/cpuid.h"
#include "pixan/row.h"
#include "pixan/test_util.h"

#if defined(PIXAN_X86)

namespace pixan {
namespace {

using testing_util::CanaryRows;
using Bytes = std::vector<uint8_t>;


// A form's kind states its calling precondition, which Applies turns into a test of width and
// offset. Entering a looser kind than the kernel supports would call it with input it does not
// accept; a tighter one would silently drop coverage.
enum class Kind {
  kAligned,    // whole steps; pointers 16-byte aligned
  kUnaligned,  // whole steps
  kAny,        // any width of at least one step
  kStaged,     // any width; aligned source readable in whole steps
};

// Decides whether a form may be called at this width and offset. With step 16 and offset 0, width
// 48 passes for every kind, width 50 only for kAny and kStaged, and width 5 only for kStaged. At
// offset 1, kAligned fails even at width 48.
bool Applies(Kind kind, int step, int width, int offset) {
  switch (kind) {
    case Kind::kAligned:
      return width % step == 0 && offset == 0;
    case Kind::kUnaligned:
      return width % step == 0;
    case Kind::kAny:
      return width >= step;
    case Kind::kStaged:
      // No width is refused here because the caller provides what this kind needs: src_pad_step
      // sizes the source to whole steps and src_always_aligned keeps it on the boundary.
      return true;
  }
  return false;
}

// One kernel with what the sweep needs to decide whether to call it. It is an aggregate filled by
// position through F, so the field order must match that macro's initializer.
template <typename Fn>
struct Form {
  Fn fn;
  // CPU feature bit that must be present in CpuFlags() before fn is called; running the kernel
  // without it could raise an illegal instruction.
  int flag;
  int step;
  Kind kind;
  const char* name;
};

// Integer division rounds down, so step - 1 is added first: RoundUp(5, 4) is 8 / 4 * 4 = 8, and
// RoundUp(16, 16) is 31 / 16 * 16 = 16. Expects v of at least 0 and a positive step.
int RoundUp(int v, int step) { return (v + step - 1) / step * step; }

// ---- One source row to one destination row ----

using RowFn = void (*)(const uint8_t*, uint8_t*, int);

// Chooses where the expected bytes come from. kExact takes the portable output as it stands; the
// luma values recompute each byte with SimdLuma, because the SIMD luma rule can differ slightly
// from the portable one.
enum class Model { kExact, kLumaARGB, kLumaBGRA, kLumaABGR };

// One conversion with its portable reference and the SIMD forms held to it. Sizes are per pixel,
// so the sweep can build rows for any width without knowing the format.
struct RowFamily {
  const char* name;
  RowFn portable;
  std::vector<Form<RowFn>> forms;
  int src_bpp, dst_bpp;
  int src_pad_step;  // source rows hold whole steps of this many pixels
  // Set for the families with a kStaged form: the source stays at offset 0 while only the
  // destination moves, so that form's alignment rule holds at each offset.
  bool src_always_aligned;
  Model model;
};

// Gives the SIMD luma of one 4-byte pixel by handing SimdLuma its bytes in blue, green, red order.
// For kLumaBGRA memory runs alpha, red, green, blue, so blue is p[3].
uint8_t ModelLuma(Model model, const uint8_t* p) {
  switch (model) {
    case Model::kLumaARGB:
      return testing_util::SimdLuma(p[0], p[1], p[2]);
    case Model::kLumaBGRA:
      return testing_util::SimdLuma(p[3], p[2], p[1]);
    // Serves kLumaABGR. The caller does not ask for a model when the family is kExact.
    default:
      return testing_util::SimdLuma(p[2], p[1], p[0]);
  }
}

// Fills a Form by position; #fn records the kernel's own name for the failure message.
#define F(fn, flag, step, kind) \
  { fn, flag, step, Kind::kind, #fn }

// The table that drives SingleRowFamilies; a kernel is covered by entering it here with its true
// step and kind. YUY2 and UYVY have a pad step of 2 because two pixels share four bytes. The
// families that narrow ARGB pad to their SIMD step and fix the source alignment, as their kStaged
// forms need.
std::vector<RowFamily> RowFamilies() {
  const int S2 = kCpuFlagSSE2, S3 = kCpuFlagSSSE3, A2 = kCpuFlagAVX2, X = kCpuFlagX86;
  return {
      {"ARGBToY", ARGBToYRow,
       {F(ARGBToYRow_SSSE3, S3, 16, kAligned), F(ARGBToYRow_Unaligned_SSSE3, S3, 16, kUnaligned),
        F(ARGBToYRow_Any_SSSE3, S3, 16, kAny), F(ARGBToYRow_AVX2, A2, 32, kUnaligned),
        F(ARGBToYRow_Any_AVX2, A2, 32, kAny)},
       4, 1, 1, false, Model::kLumaARGB},
      {"BGRAToY", BGRAToYRow,
       {F(BGRAToYRow_SSSE3, S3, 16, kAligned), F(BGRAToYRow_Unaligned_SSSE3, S3, 16, kUnaligned),
        F(BGRAToYRow_Any_SSSE3, S3, 16, kAny), F(BGRAToYRow_AVX2, A2, 32, kUnaligned),
        F(BGRAToYRow_Any_AVX2, A2, 32, kAny)},
       4, 1, 1, false, Model::kLumaBGRA},
      {"ABGRToY", ABGRToYRow,
       {F(ABGRToYRow_SSSE3, S3, 16, kAligned), F(ABGRToYRow_Unaligned_SSSE3, S3, 16, kUnaligned),
        F(ABGRToYRow_Any_SSSE3, S3, 16, kAny), F(ABGRToYRow_AVX2, A2, 32, kUnaligned),
        F(ABGRToYRow_Any_AVX2, A2, 32, kAny)},
       4, 1, 1, false, Model::kLumaABGR},
      {"YUY2ToY", YUY2ToYRow,
       {F(YUY2ToYRow_SSE2, S2, 16, kAligned), F(YUY2ToYRow_Unaligned_SSE2, S2, 16, kUnaligned),
        F(YUY2ToYRow_Any_SSE2, S2, 16, kAny), F(YUY2ToYRow_AVX2, A2, 32, kUnaligned),
        F(YUY2ToYRow_Any_AVX2, A2, 32, kAny)},
       2, 1, 2, false, Model::kExact},
      {"UYVYToY", UYVYToYRow,
       {F(UYVYToYRow_SSE2, S2, 16, kAligned), F(UYVYToYRow_Unaligned_SSE2, S2, 16, kUnaligned),
        F(UYVYToYRow_Any_SSE2, S2, 16, kAny), F(UYVYToYRow_AVX2, A2, 32, kUnaligned),
        F(UYVYToYRow_Any_AVX2, A2, 32, kAny)},
       2, 1, 2, false, Model::kExact},
      {"I400ToARGB", I400ToARGBRow, {F(I400ToARGBRow_SSE2, S2, 8, kAligned)}, 1, 4, 1, false,
       Model::kExact},
      {"ABGRToARGB", ABGRToARGBRow, {F(ABGRToARGBRow_SSSE3, S3, 4, kAligned)}, 4, 4, 1, false,
       Model::kExact},
      {"RGB24ToARGB", RGB24ToARGBRow, {F(RGB24ToARGBRow_SSSE3, S3, 16, kAligned)}, 3, 4, 1,
       false, Model::kExact},
      {"RAWToARGB", RAWToARGBRow, {F(RAWToARGBRow_SSSE3, S3, 16, kAligned)}, 3, 4, 1, false,
       Model::kExact},
      {"RGB565ToARGB", RGB565ToARGBRow, {F(RGB565ToARGBRow_SSE2, S2, 8, kAligned)}, 2, 4, 1,
       false, Model::kExact},
      {"ARGB1555ToARGB", ARGB1555ToARGBRow, {F(ARGB1555ToARGBRow_SSE2, S2, 8, kAligned)}, 2, 4,
       1, false, Model::kExact},
      {"ARGB4444ToARGB", ARGB4444ToARGBRow, {F(ARGB4444ToARGBRow_SSE2, S2, 8, kAligned)}, 2, 4,
       1, false, Model::kExact},
      {"ARGBToRGB24", ARGBToRGB24Row,
       {F(ARGBToRGB24Row_SSSE3, S3, 16, kAligned), F(ARGBToRGB24Row_Any_SSSE3, S3, 16, kStaged)},
       4, 3, 16, true, Model::kExact},
      {"ARGBToRAW", ARGBToRAWRow,
       {F(ARGBToRAWRow_SSSE3, S3, 16, kAligned), F(ARGBToRAWRow_Any_SSSE3, S3, 16, kStaged)}, 4,
       3, 16, true, Model::kExact},
      {"ARGBToRGB565", ARGBToRGB565Row,
       {F(ARGBToRGB565Row_SSE2, S2, 4, kAligned), F(ARGBToRGB565Row_Any_SSE2, S2, 4, kStaged)},
       4, 2, 4, true, Model::kExact},
      {"ARGBToARGB1555", ARGBToARGB1555Row,
       {F(ARGBToARGB1555Row_SSE2, S2, 4, kAligned),
        F(ARGBToARGB1555Row_Any_SSE2, S2, 4, kStaged)},
       4, 2, 4, true, Model::kExact},
      {"ARGBToARGB4444", ARGBToARGB4444Row,
       {F(ARGBToARGB4444Row_SSE2, S2, 4, kAligned),
        F(ARGBToARGB4444Row_Any_SSE2, S2, 4, kStaged)},
       4, 2, 4, true, Model::kExact},
      {"Copy", CopyRow,
       {F(CopyRow_X86, X, 4, kUnaligned), F(CopyRow_SSE2, S2, 32, kAligned)}, 1, 1, 1, false,
       Model::kExact},
      {"Mirror", MirrorRow,
       {F(MirrorRow_SSE2, S2, 16, kUnaligned), F(MirrorRow_SSSE3, S3, 16, kAligned)}, 1, 1, 1,
       false, Model::kExact},
      {"ARGBMirror", ARGBMirrorRow, {F(ARGBMirrorRow_SSSE3, S3, 4, kAligned)}, 4, 4, 1, false,
       Model::kExact},
  };
}

// For each family, width and offset the portable row runs once, and the forms that apply are
// compared with it. An ASSERT ends the test at the first mismatch, so the message names a single
// form, width and offset.
TEST(RowSweepTest, SingleRowFamilies) {
  std::mt19937 rng(20261215);
  const int flags = CpuFlags();
  for (const RowFamily& family : RowFamilies()) {
    for (int width = 1; width <= testing_util::kSweepMaxWidth; ++width) {
      // Source rows may hold more pixels than width: ARGBToRGB24 at width 5 gets 4 * 16 = 64
      // bytes, and YUY2 at width 5 gets 2 * 6 = 12, enough for its last, half-used pair.
      const int src_bytes = family.src_bpp * RoundUp(width, family.src_pad_step);
      for (int offset : testing_util::kSweepOffsets) {
        CanaryRows src(src_bytes, 1, family.src_always_aligned ? 0 : offset);
        src.FillRandom(rng);
        // Sized to exactly width pixels, as is each form's destination below, so a store past the
        // last pixel lands on canary bytes.
        CanaryRows expected(family.dst_bpp * width, 1, offset);
        family.portable(src.row(0), expected.row(0), width);
        for (const auto& form : family.forms) {
          // Both checks must come before the call: the first keeps out instructions the processor
          // lacks, the second widths and offsets outside the form's contract.
          if (!(flags & form.flag) || !Applies(form.kind, form.step, width, offset)) continue;
          CanaryRows dst(family.dst_bpp * width, 1, offset);
          form.fn(src.row(0), dst.row(0), width);
          // A fresh copy for each form, so writing modelled values into it leaves the portable
          // bytes intact for the next form.
          Bytes want = expected.Contents();
          if (family.model != Model::kExact) {
            // Every pixel takes the SIMD value, the tail of a kAny row included. The factor 4
            // holds because the families with a luma model all have 4 bytes per pixel.
            for (int x = 0; x < width; ++x) want[x] = ModelLuma(family.model, src.row(0) + 4 * x);
          }
          const std::string where = std::string(form.name) + " width " +
                                    std::to_string(width) + " offset " + std::to_string(offset);
          ASSERT_EQ(want, dst.Contents()) << where;
          ASSERT_TRUE(dst.CanariesIntact()) << where;
          ASSERT_TRUE(src.CanariesIntact()) << where;
        }
      }
    }
  }
}

// ---- Two source rows to U and V rows ----

using UVRowFn = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, int);

// A chroma conversion that reads two source rows, the second found through the stride, and writes
// one sample per pixel pair to separate U and V rows.
struct UVFamily {
  const char* name;
  UVRowFn portable;
  std::vector<Form<UVRowFn>> forms;
  bool packed_yuv;  // else 4-byte RGB with these byte positions
  // Byte offsets of blue, green and red within a pixel, passed to SimdChroma. Packed YUV families
  // set them to 0 and do not use them.
  int b, g, r;
};

std::vector<UVFamily> UVFamilies() {
  const int S2 = kCpuFlagSSE2, S3 = kCpuFlagSSSE3, A2 = kCpuFlagAVX2;
  return {
      {"ARGBToUV", ARGBToUVRow,
       {F(ARGBToUVRow_SSSE3, S3, 16, kAligned), F(ARGBToUVRow_Unaligned_SSSE3, S3, 16, kUnaligned),
        F(ARGBToUVRow_Any_SSSE3, S3, 16, kAny), F(ARGBToUVRow_AVX2, A2, 32, kUnaligned),
        F(ARGBToUVRow_Any_AVX2, A2, 32, kAny)},
       false, 0, 1, 2},
      {"BGRAToUV", BGRAToUVRow,
       {F(BGRAToUVRow_SSSE3, S3, 16, kAligned), F(BGRAToUVRow_Unaligned_SSSE3, S3, 16, kUnaligned),
        F(BGRAToUVRow_Any_SSSE3, S3, 16, kAny), F(BGRAToUVRow_AVX2, A2, 32, kUnaligned),
        F(BGRAToUVRow_Any_AVX2, A2, 32, kAny)},
       false, 3, 2, 1},
      {"ABGRToUV", ABGRToUVRow,
       {F(ABGRToUVRow_SSSE3, S3, 16, kAligned), F(ABGRToUVRow_Unaligned_SSSE3, S3, 16, kUnaligned),
        F(ABGRToUVRow_Any_SSSE3, S3, 16, kAny), F(ABGRToUVRow_AVX2, A2, 32, kUnaligned),
        F(ABGRToUVRow_Any_AVX2, A2, 32, kAny)},
       false, 2, 1, 0},
      {"YUY2ToUV", YUY2ToUVRow,
       {F(YUY2ToUVRow_SSE2, S2, 16, kAligned), F(YUY2ToUVRow_Unaligned_SSE2, S2, 16, kUnaligned),
        F(YUY2ToUVRow_Any_SSE2, S2, 16, kAny), F(YUY2ToUVRow_AVX2, A2, 32, kUnaligned),
        F(YUY2ToUVRow_Any_AVX2, A2, 32, kAny)},
       true, 0, 0, 0},
      {"UYVYToUV", UYVYToUVRow,
       {F(UYVYToUVRow_SSE2, S2, 16, kAligned), F(UYVYToUVRow_Unaligned_SSE2, S2, 16, kUnaligned),
        F(UYVYToUVRow_Any_SSE2, S2, 16, kAny), F(UYVYToUVRow_AVX2, A2, 32, kUnaligned),
        F(UYVYToUVRow_Any_AVX2, A2, 32, kAny)},
       true, 0, 0, 0},
  };
}

// Packed YUV forms must equal the portable row exactly, while RGB forms get an expectation that
// mixes the SIMD and portable rules by sample position.
TEST(RowSweepTest, ChromaFamilies) {
  std::mt19937 rng(7);
  const int flags = CpuFlags();
  for (const UVFamily& family : UVFamilies()) {
    for (int width = 1; width <= testing_util::kSweepMaxWidth; ++width) {
      const int samples = (width + 1) / 2;
      // Packed YUV stores two pixels in 4 bytes, so an odd width still needs its whole last pair:
      // width 5 has 3 samples and takes 12 bytes, against 20 for 4-byte RGB.
      const int src_bytes = family.packed_yuv ? 4 * samples : 4 * width;
      for (int offset : testing_util::kSweepOffsets) {
        CanaryRows src(src_bytes, 2, offset);
        src.FillRandom(rng);
        CanaryRows want_u(samples, 1, offset), want_v(samples, 1, offset);
        family.portable(src.row(0), src.stride(), want_u.row(0), want_v.row(0), width);
        for (const auto& form : family.forms) {
          if (!(flags & form.flag) || !Applies(form.kind, form.step, width, offset)) continue;
          CanaryRows u(samples, 1, offset), v(samples, 1, offset);
          form.fn(src.row(0), src.stride(), u.row(0), v.row(0), width);
          Bytes eu = want_u.Contents(), ev = want_v.Contents();
          if (!family.packed_yuv) {
            // The SIMD part follows the SIMD rule, the rest the portable one.
            const int simd_samples = (width & ~15) / 2;
            // At width 37, 32 pixels give 16 SIMD samples and the other 3 stay portable. The mask
            // is 15 for the 32-pixel forms too, so at width 50 their wrapper must follow the SIMD
            // rule for 48 pixels, or 24 samples, not just for the first 32.
            for (int k = 0; k < simd_samples; ++k) {
              // Sample k covers pixels 2k and 2k + 1 of both rows, hence the step of 8 bytes. The
              // result replaces the portable value in eu and ev.
              testing_util::SimdChroma(src.row(0) + 8 * k, src.row(1) + 8 * k, family.b,
                                       family.g, family.r, &eu[k], &ev[k]);
            }
          }
          const std::string where = std::string(form.name) + " width " +
                                    std::to_string(width) + " offset " + std::to_string(offset);
          ASSERT_EQ(eu, u.Contents()) << where;
          ASSERT_EQ(ev, v.Contents()) << where;
          ASSERT_TRUE(u.CanariesIntact() && v.CanariesIntact()) << where;
        }
      }
    }
  }
}

// ---- Planar YUV to 32-bit RGB ----

using YuvRowFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);

// A planar YUV to RGB conversion. It has no model field because the SIMD forms must match the
// portable bytes exactly.
struct YuvFamily {
  const char* name;
  YuvRowFn portable;
  std::vector<Form<YuvRowFn>> forms;
  int chroma_shift;  // 0 for 4:4:4, 1 for 4:2:2, 2 for 4:1:1
};

// Relies on F and on a constant named S3 where it is expanded. The kernel name is pasted together
// before F is expanded, so the recorded name is the full one, such as I444ToARGBRow_SSSE3.
#define YUV_FAMILY(NAME, SHIFT)                                                        \
  {                                                                                    \
    #NAME, NAME,                                                                       \
        {F(NAME##_SSSE3, S3, 8, kAligned), F(NAME##_Unaligned_SSSE3, S3, 8, kUnaligned), \
         F(NAME##_Any_SSSE3, S3, 8, kAny)},                                            \
        SHIFT                                                                          \
  }
// A 4:2:2 family, which has AVX2 forms too.
#define YUV_FAMILY_422(NAME)                                                           \
  {                                                                                    \
    #NAME, NAME,                                                                       \
        {F(NAME##_SSSE3, S3, 8, kAligned), F(NAME##_Unaligned_SSSE3, S3, 8, kUnaligned), \
         F(NAME##_Any_SSSE3, S3, 8, kAny), F(NAME##_AVX2, A2, 16, kUnaligned),          \
         F(NAME##_Any_AVX2, A2, 16, kAny)},                                            \
        1                                                                              \
  }

TEST(RowSweepTest, YuvToRgbFamilies) {
  // The family macros refer to S3 and A2 by name, so both must be declared ahead of the table and
  // keep these names.
  const int S3 = kCpuFlagSSSE3;
  const int A2 = kCpuFlagAVX2;
  const std::vector<YuvFamily> families = {
      YUV_FAMILY(I444ToARGBRow, 0), YUV_FAMILY_422(I422ToARGBRow), YUV_FAMILY(I411ToARGBRow, 2),
      YUV_FAMILY_422(I422ToBGRARow), YUV_FAMILY_422(I422ToABGRRow)};
  std::mt19937 rng(11);
  const int flags = CpuFlags();
  for (const YuvFamily& family : families) {
    for (int width = 1; width <= testing_util::kSweepMaxWidth; ++width) {
      // Rounds up, so a partial group of pixels still has its sample: width 5 gives 5 samples at
      // shift 0, 3 at shift 1 and 2 at shift 2.
      const int chroma = (width + (1 << family.chroma_shift) - 1) >> family.chroma_shift;
      for (int offset : testing_util::kSweepOffsets) {
        CanaryRows y(width, 1, offset), u(chroma, 1, offset), v(chroma, 1, offset);
        y.FillRandom(rng);
        u.FillRandom(rng);
        v.FillRandom(rng);
        CanaryRows want(4 * width, 1, offset);
        family.portable(y.row(0), u.row(0), v.row(0), want.row(0), width);
        for (const auto& form : family.forms) {
          if (!(flags & form.flag) || !Applies(form.kind, form.step, width, offset)) continue;
          CanaryRows got(4 * width, 1, offset);
          form.fn(y.row(0), u.row(0), v.row(0), got.row(0), width);
          const std::string where = std::string(form.name) + " width " +
                                    std::to_string(width) + " offset " + std::to_string(offset);
          ASSERT_EQ(want.Contents(), got.Contents()) << where;
          ASSERT_TRUE(got.CanariesIntact()) << where;
        }
      }
    }
  }
}

// The two-row 4:2:0 forms give, on each of their two rows, the portable
// 4:2:2 row's bytes from the chroma row both share: every width, offset and
// the second RGB row below the first and above it (a flipped destination).
using YuvRowPairFn = void (*)(const uint8_t*, int, const uint8_t*, const uint8_t*, uint8_t*, int,
                              int);

TEST(RowSweepTest, YuvToRgbRowPairs) {
  if (!TestCpuFlag(kCpuFlagAVX2)) GTEST_SKIP() << "no AVX2";
  struct Case {
    const char* name;
    // A 4:2:2 row can serve as reference for one row of 4:2:0, since both take one chroma sample
    // per two pixels across; only the sharing between rows differs.
    YuvRowFn portable;
    YuvRowPairFn pair;
    Kind kind;
  };
  const Case cases[] = {
      {"I420ToARGBRows_AVX2", I422ToARGBRow, I420ToARGBRows_AVX2, Kind::kUnaligned},
      {"I420ToARGBRows_Any_AVX2", I422ToARGBRow, I420ToARGBRows_Any_AVX2, Kind::kAny},
      {"I420ToBGRARows_AVX2", I422ToBGRARow, I420ToBGRARows_AVX2, Kind::kUnaligned},
      {"I420ToBGRARows_Any_AVX2", I422ToBGRARow, I420ToBGRARows_Any_AVX2, Kind::kAny},
      {"I420ToABGRRows_AVX2", I422ToABGRRow, I420ToABGRRows_AVX2, Kind::kUnaligned},
      {"I420ToABGRRows_Any_AVX2", I422ToABGRRow, I420ToABGRRows_Any_AVX2, Kind::kAny},
  };
  std::mt19937 rng(37);
  for (const Case& c : cases) {
    for (int width = 1; width <= testing_util::kSweepMaxWidth; ++width) {
      const int chroma = (width + 1) / 2;
      for (int offset : testing_util::kSweepOffsets) {
        // 16 is the step of these kernels: the kUnaligned ones run at multiples of 16, the kAny
        // wrappers from width 16 up.
        if (!Applies(c.kind, 16, width, offset)) continue;
        CanaryRows y(width, 2, offset), u(chroma, 1, offset), v(chroma, 1, offset);
        y.FillRandom(rng);
        u.FillRandom(rng);
        v.FillRandom(rng);
        for (const bool flipped : {false, true}) {
          // Flipped: luma row 0 goes to RGB row 1, luma row 1 to RGB row 0.
          CanaryRows want(4 * width, 2, offset), got(4 * width, 2, offset);
          for (int row = 0; row < 2; ++row) {
            c.portable(y.row(row), u.row(0), v.row(0), want.row(flipped ? 1 - row : row), width);
          }
          // When flipped, the kernel starts at row 1 and the negative stride takes its second row
          // back to row 0, so it must treat the stride as signed.
          const int stride = flipped ? -got.stride() : got.stride();
          c.pair(y.row(0), y.stride(), u.row(0), v.row(0), got.row(flipped ? 1 : 0), stride,
                 width);
          const std::string where = std::string(c.name) + " width " + std::to_string(width) +
                                    " offset " + std::to_string(offset) +
                                    (flipped ? " flipped" : "");
          ASSERT_EQ(want.Contents(), got.Contents()) << where;
          ASSERT_TRUE(got.CanariesIntact()) << where;
        }
      }
    }
  }
}

// ---- Two source rows to two luma rows and one chroma row at once ----

using RowsFn = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int);

// The fused kernels give the bytes of their luma and chroma forms, which the
// sweeps above hold to the portable results.
TEST(RowSweepTest, FusedRowPairs) {
  if (!TestCpuFlag(kCpuFlagAVX2)) GTEST_SKIP() << "no AVX2";
  struct Case {
    const char* name;
    RowsFn rows;
    RowFn y;
    UVRowFn uv;
    int src_bpp;
  };
  const Case cases[] = {
      {"ARGB", ARGBToI420Rows_AVX2, ARGBToYRow_AVX2, ARGBToUVRow_AVX2, 4},
      {"BGRA", BGRAToI420Rows_AVX2, BGRAToYRow_AVX2, BGRAToUVRow_AVX2, 4},
      {"ABGR", ABGRToI420Rows_AVX2, ABGRToYRow_AVX2, ABGRToUVRow_AVX2, 4},
      {"YUY2", YUY2ToI420Rows_AVX2, YUY2ToYRow_AVX2, YUY2ToUVRow_AVX2, 2},
      {"UYVY", UYVYToI420Rows_AVX2, UYVYToYRow_AVX2, UYVYToUVRow_AVX2, 2},
  };
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    // One step of 32, one of 64, both, and two of 64 with one of 32.
    for (int width : {32, 64, 96, 160}) {
      for (int offset : testing_util::kSweepOffsets) {
        // The widths are multiples of 32, so the separate kernels can be called without a wrapper
        // and width / 2 is exact.
        CanaryRows src(c.src_bpp * width, 2, offset);
        src.FillRandom(rng);
        CanaryRows want_y(width, 2, offset), want_u(width / 2, 1, offset),
            want_v(width / 2, 1, offset);
        // The expected bytes come from the separate AVX2 kernels, not the portable rows, because
        // for RGB input the SIMD and portable rules can give different values.
        c.y(src.row(0), want_y.row(0), width);
        c.y(src.row(1), want_y.row(1), width);
        c.uv(src.row(0), src.stride(), want_u.row(0), want_v.row(0), width);
        CanaryRows y(width, 2, offset), u(width / 2, 1, offset), v(width / 2, 1, offset);
        c.rows(src.row(0), src.stride(), y.row(0), y.row(1), u.row(0), v.row(0), width);
        const std::string where = std::string(c.name) + " width " + std::to_string(width) +
                                  " offset " + std::to_string(offset);
        ASSERT_EQ(want_y.Contents(), y.Contents()) << where;
        ASSERT_EQ(want_u.Contents(), u.Contents()) << where;
        ASSERT_EQ(want_v.Contents(), v.Contents()) << where;
        ASSERT_TRUE(y.CanariesIntact() && u.CanariesIntact() && v.CanariesIntact()) << where;
      }
    }
  }
}

// Compares the SSE2 kernel with the portable split at offset 0 and in whole steps of 16. EXPECT,
// unlike ASSERT, lets the remaining widths run after a mismatch.
TEST(RowSweepTest, SplitUV) {
  std::mt19937 rng(13);
  if (!TestCpuFlag(kCpuFlagSSE2)) GTEST_SKIP() << "no SSE2";
  for (int width = 16; width <= 64; width += 16) {
    CanaryRows src(2 * width, 1, 0), u(width, 1, 0), v(width, 1, 0);
    CanaryRows want_u(width, 1, 0), want_v(width, 1, 0);
    src.FillRandom(rng);
    SplitUV(src.row(0), want_u.row(0), want_v.row(0), width);
    SplitUV_SSE2(src.row(0), u.row(0), v.row(0), width);
    EXPECT_EQ(want_u.Contents(), u.Contents());
    EXPECT_EQ(want_v.Contents(), v.Contents());
    EXPECT_TRUE(u.CanariesIntact() && v.CanariesIntact());
  }
}

#undef F

}  // namespace
}  // namespace pixan

#endif  // PIXAN_X86
