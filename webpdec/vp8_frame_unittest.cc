// The frame pipeline: writer frames decode to the planes the VP8 core's own
// decoder makes of the same bytes (every mode, random levels, segments, both
// filters, every sharpness, 1 to 8 partitions, odd sizes), with the plain and
// the SSE2 kernels; the row windows handed to put, crop windows, a skipped
// filter, a refused row and truncated frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vpk/decoder/vp8_decoder.h"
#include "webpdec/dsp.h"
#include "webpdec/testing/decoder_helpers.h"
#include "webpdec/testing/lossy_frame_writer.h"
#include "webpdec/vp8_decoder.h"

namespace webpdec {
namespace {

using testing::LossyFrameBytes;
using testing::LossyFrameSpec;

// Tightly packed planes without row padding. Chroma sizes round up, so a width of 35 has 18 chroma
// columns and a 1x1 picture still has one chroma pixel.
struct Planes {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  int UvWidth() const { return (width + 1) / 2; }
  int UvHeight() const { return (height + 1) / 2; }
  void Resize(int w, int h) {
    width = w;
    height = h;
    y.assign(static_cast<size_t>(w) * h, 0);
    u.assign(static_cast<size_t>(UvWidth()) * UvHeight(), 0);
    v = u;
  }
};

// Travels through io->owner into the callbacks below: it steers what they do and records what the
// decoder asked of them.
struct Collector {
  Planes planes;
  std::vector<std::pair<int, int>> windows;  // row start, rows
  int setups = 0, teardowns = 0;
  int refuse_at_put = -1;  // 0-based put count that returns 0
  bool skip_filter = false;
  int setup_result = 1;
};

// Sets skip_loop_filter here because the decoder reads it right after setup. The planes take the
// size of the crop window, and the call is counted even when it is told to refuse.
int CollectSetup(VP8Io* io) {
  auto* c = static_cast<Collector*>(io->owner);
  ++c->setups;
  io->skip_loop_filter = c->skip_filter;
  c->planes.Resize(io->crop_right - io->crop_left, io->crop_bottom - io->crop_top);
  return c->setup_result;
}

int CollectPut(const VP8Io* io) {
  auto* c = static_cast<Collector*>(io->owner);
  // Refuses before recording, so |windows| lists accepted rows only: refuse_at_put = 1 leaves
  // exactly one entry.
  if (static_cast<int>(c->windows.size()) == c->refuse_at_put) return 0;
  c->windows.emplace_back(io->row_start, io->window_height);
  Planes& p = c->planes;
  for (int j = 0; j < io->window_height; ++j) {
    memcpy(&p.y[static_cast<size_t>(io->row_start + j) * p.width], io->y + j * io->y_stride,
           io->window_width);
  }
  // Chroma rows are half the luma rows with the end rounded up, so the odd last line of a picture
  // brings its chroma row along: start 32 with 1 row copies chroma row 16.
  const int uv_first = io->row_start / 2;
  const int uv_end = (io->row_start + io->window_height + 1) / 2;
  for (int j = uv_first; j < uv_end; ++j) {
    const int src = j - uv_first;
    memcpy(&p.u[static_cast<size_t>(j) * p.UvWidth()], io->u + src * io->uv_stride, p.UvWidth());
    memcpy(&p.v[static_cast<size_t>(j) * p.UvWidth()], io->v + src * io->uv_stride, p.UvWidth());
  }
  return 1;
}

void CollectTeardown(const VP8Io* io) { ++static_cast<Collector*>(io->owner)->teardowns; }

using testing::DecoderFree;

struct Crop {
  int left, top, right, bottom;
};

// The decoding window a decode used: left, top, right, bottom macroblocks.
struct Window {
  int left = -1, top = -1, right = -1, bottom = -1;
  bool operator==(const Window& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// Decodes |frame| into |c|; the result of VP8Decode, status and message.
int DecodeFrame(const std::vector<uint8_t>& frame, Collector* c, WebPStatus* status = nullptr,
                std::string* message = nullptr, const Crop* crop = nullptr,
                Window* window = nullptr) {
  std::unique_ptr<VP8DecoderState, DecoderFree> dec(VP8New());
  VP8Io io;
  VP8InitIo(&io, 3);
  io.data = frame.data();
  io.data_size = frame.size();
  io.owner = c;
  io.setup = CollectSetup;
  io.put = CollectPut;
  io.teardown = CollectTeardown;
  // Parsing the headers separately matters for the crop: VP8GetHeaders sets the io's crop window,
  // so a caller's crop has to be written after it and before VP8Decode, which then finds the
  // headers ready and does not parse them again.
  int ok = VP8GetHeaders(dec.get(), &io);
  if (ok && crop != nullptr) {
    io.use_cropping = 1;
    io.crop_left = crop->left;
    io.crop_top = crop->top;
    io.crop_right = crop->right;
    io.crop_bottom = crop->bottom;
  }
  if (ok) ok = VP8Decode(dec.get(), &io);
  if (status != nullptr) *status = dec->status;
  // Status, message and window are copied out while the decoder still exists; it is freed on
  // return.
  if (message != nullptr) *message = dec->message;
  if (window != nullptr) *window = {dec->tl_mb_x, dec->tl_mb_y, dec->br_mb_x, dec->br_mb_y};
  return ok;
}

// The VP8 core's decoder on the same bytes.
bool ReferenceDecode(const std::vector<uint8_t>& frame, Planes* out) {
  vp8_decoder_config config;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  if (pbi == nullptr) return false;
  bool ok = vp8_decoder_receive(pbi, frame.size(), frame.data(), 0) == 0;
  vp8_frame_buffer fb;
  int64_t ts = 0, end = 0;
  // Both decoder calls return 0 on success, and the frame is fetched only if the data was
  // accepted.
  ok = ok && vp8_decoder_get_frame(pbi, &fb, &ts, &end, nullptr) == 0;
  if (ok) {
    out->Resize(fb.y_width, fb.y_height);
    // Copies row by row because the reference buffer has its own strides, while Planes is packed.
    for (int j = 0; j < out->height; ++j) {
      memcpy(&out->y[static_cast<size_t>(j) * out->width], fb.y_buffer + j * fb.y_stride,
             out->width);
    }
    for (int j = 0; j < out->UvHeight(); ++j) {
      memcpy(&out->u[static_cast<size_t>(j) * out->UvWidth()], fb.u_buffer + j * fb.uv_stride,
             out->UvWidth());
      memcpy(&out->v[static_cast<size_t>(j) * out->UvWidth()], fb.v_buffer + j * fb.uv_stride,
             out->UvWidth());
    }
  }
  vp8_decoder_remove(pbi);
  return ok;
}

// Gives the index of the first differing byte, -1 for equal planes and -2 for different sizes, so
// that a failed expectation shows where the planes part rather than dumping them.
int FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -2;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<int>(i);
  }
  return -1;
}

// Decodes the same bytes with both decoders and demands identical planes, plus one setup and one
// teardown. A failed ASSERT leaves only this helper, so the calling test goes on to its next
// frame.
void ExpectSameAsReference(const std::vector<uint8_t>& frame, const std::string& what) {
  Planes want;
  ASSERT_TRUE(ReferenceDecode(frame, &want)) << what;
  Collector c;
  WebPStatus status;
  std::string message;
  ASSERT_EQ(DecodeFrame(frame, &c, &status, &message), 1) << what << ": " << message;
  ASSERT_EQ(c.planes.width, want.width) << what;
  ASSERT_EQ(c.planes.height, want.height) << what;
  EXPECT_EQ(FirstDifference(c.planes.y, want.y), -1) << what << " luma";
  EXPECT_EQ(FirstDifference(c.planes.u, want.u), -1) << what << " U";
  EXPECT_EQ(FirstDifference(c.planes.v, want.v), -1) << what << " V";
  EXPECT_EQ(c.setups, 1);
  EXPECT_EQ(c.teardowns, 1);
}

void ExpectSameAsReference(const LossyFrameSpec& spec, const std::string& what) {
  ExpectSameAsReference(LossyFrameBytes(spec), what);
}

// Runs each test with two sets of kernels: with the parameter false, the feature query reports no
// CPU features, so the plain ones are chosen.
class WebpVp8FrameTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) CpuFeatureQuery.store([](int) { return 0; });
    // The kernels are chosen inside this call, so it has to follow the change of the query.
    InitDecoderDsp();
  }
  void TearDown() override {
    // The query is global: without restoring it and choosing the kernels again, later tests would
    // run on the plain ones.
    CpuFeatureQuery.store(CpuHasFeature);
    InitDecoderDsp();
  }
};

// Covers the combinations that take different paths through the pipeline. Sizes such as 17x33 need
// 2 by 3 macroblocks, the last ones mostly outside the picture, so cropping to the true size is
// tested too.
TEST_P(WebpVp8FrameTest, PlanesEqualTheCoreDecoder) {
  struct Case {
    const char* what;
    int width, height, level, sharpness;
    bool simple, segments;
    int partitions_log2, base_q;
  };
  const Case cases[] = {
      {"1x1", 1, 1, 0, 0, false, false, 0, 40},
      {"17x33 unfiltered", 17, 33, 0, 0, false, false, 0, 10},
      {"17x33 simple", 17, 33, 20, 0, true, false, 1, 60},
      {"17x33 normal", 17, 33, 30, 3, false, false, 2, 90},
      {"64x48 normal segments", 64, 48, 40, 0, false, true, 3, 30},
      {"64x48 simple segments", 64, 48, 63, 7, true, true, 3, 127},
      {"35x70 normal strong", 35, 70, 63, 5, false, true, 2, 5},
      {"100x20 low q", 100, 20, 12, 1, false, false, 1, 0},
  };
  // Each case gets its own seed, starting at 7, so the frames are repeatable.
  uint32_t seed = 7;
  for (const Case& k : cases) {
    LossyFrameSpec s;
    s.width = k.width;
    s.height = k.height;
    s.level = k.level;
    s.sharpness = k.sharpness;
    s.simple = k.simple;
    s.segmentation = k.segments;
    if (k.segments) {
      // The four segments get different quantiser and filter values, so that using the wrong
      // segment for a macroblock shows up in the pixels.
      const int q[4] = {0, -10, 12, 30}, lf[4] = {0, 8, -12, 20};
      memcpy(s.segment_quant, q, sizeof(q));
      memcpy(s.segment_lf, lf, sizeof(lf));
    }
    // 70 lines are 5 macroblock rows; with 4 partitions the fifth row returns to partition 0. 48
    // lines with 8 partitions use only the first three.
    s.partitions_log2 = k.partitions_log2;
    s.base_q = k.base_q;
    s.seed = seed++;
    ExpectSameAsReference(s, k.what);
  }
}

// Walks through all eight sharpness values with levels from 10 to 59, odd ones with the simple
// filter and even ones with the normal filter.
TEST_P(WebpVp8FrameTest, EverySharpnessDeltasAndQuantiserDeltas) {
  for (int sharpness = 0; sharpness < 8; ++sharpness) {
    LossyFrameSpec s;
    s.width = 40;
    s.height = 40;
    s.level = 10 + 7 * sharpness;
    s.sharpness = sharpness;
    s.simple = sharpness % 2 == 1;
    s.lf_delta = true;
    // Whole-block macroblocks filter 4 levels higher and 4x4 ones 2 lower, since both deltas apply
    // to them: at level 10 that is 14 against 8.
    const int ref[4] = {4, 0, 0, 0}, mode[4] = {-6, 0, 0, 0};
    memcpy(s.ref_delta, ref, sizeof(ref));
    memcpy(s.mode_delta, mode, sizeof(mode));
    const int dq[5] = {3, -2, 5, -4, 7};
    memcpy(s.q_deltas, dq, sizeof(dq));
    // From 4 on segments are used, first with values relative to the frame's and from 6 on with
    // absolute ones. At sharpness 4 the last segment reaches 38 + 63 = 101. Clamped first, a 4x4
    // macroblock there filters at 63 + 4 - 6 = 61; clamping only the sum would give 63, so the
    // order of the clamps is tested.
    s.segmentation = sharpness >= 4;
    s.absolute = sharpness >= 6;
    if (s.segmentation) {
      const int q[4] = {20, 40, 60, 127}, lf[4] = {0, 15, 40, 63};
      memcpy(s.segment_quant, q, sizeof(q));
      memcpy(s.segment_lf, lf, sizeof(lf));
    }
    s.seed = 100 + sharpness;
    ExpectSameAsReference(s, "sharpness " + std::to_string(sharpness));
  }
}

TEST_P(WebpVp8FrameTest, NoSkipFlagsAndLargeLevels) {
  LossyFrameSpec s;
  s.width = 48;
  s.height = 32;
  s.level = 25;
  s.use_skip = false;  // macroblocks without tokens still leave inner edges alone
  s.max_level = 120;   // the long categories; dequantised values stay within the transforms' range
  s.density_percent = 60;
  s.base_q = 4;
  ExpectSameAsReference(s, "no skip flags");
  {
    // Whole-block macroblocks that carry no coefficient at all, though not
    // coded as skipped, between textured ones: their inner edges stay
    // unfiltered, as for a skipped macroblock.
    auto plan = testing::PlanLossyFrame(s);
    // The picture has 3 by 2 macroblocks, so this empties numbers 0, 2 and 4 and leaves their
    // neighbours textured.
    for (size_t m = 0; m < plan->mbs.size(); m += 2) {
      testing::LossyMacroblock& mb = plan->mbs[m];
      // A 4x4 macroblock has its inner edges filtered even without coefficients, so it would not
      // exercise the rule; these become whole-block ones first.
      if (mb.y_mode == VP8_B_PRED) mb.y_mode = VP8_TM_PRED;
      std::memset(mb.coeffs, 0, sizeof(mb.coeffs));
    }
    ExpectSameAsReference(vp8_build_frame(testing::LossyFrame(plan)).bytes,
                          "no skip flags, tokenless macroblocks");
  }
  // The opposite case: with every macroblock in 4x4 mode, inner edges are filtered even where the
  // macroblock is skipped.
  s.i4x4_percent = 100;
  s.use_skip = true;
  s.skip_percent = 50;
  ExpectSameAsReference(s, "all 4x4, half skipped");
}

// Every coefficient at level 109 (or -109) at the coarsest quantiser:
// dequantised AC values of 30956, whose vertical sums leave 16 bits; the
// plain transform's products stay defined (the SSE2 form wraps its 16-bit
// sums instead, so the two may differ here, as may the core decoder, which
// truncates between its passes). Every row is written.
TEST_P(WebpVp8FrameTest, OutOfRangeCoefficientsDecode) {
  LossyFrameSpec s;
  s.width = 48;
  s.height = 32;
  s.use_skip = false;
  s.i4x4_percent = 50;
  s.base_q = 127;
  auto plan = testing::PlanLossyFrame(s);
  for (size_t m = 0; m < plan->mbs.size(); ++m) {
    for (auto& block : plan->mbs[m].coeffs) {
      // Every third macroblock is negative. With 3 columns that is the last column of each row, so
      // large values of both signs meet within a row.
      for (auto& c : block) c = static_cast<int16_t>(m % 3 == 2 ? -109 : 109);
    }
  }
  const std::vector<uint8_t> frame = vp8_build_frame(testing::LossyFrame(plan)).bytes;
  Collector c;
  WebPStatus status;
  ASSERT_EQ(DecodeFrame(frame, &c, &status), 1);
  EXPECT_EQ(status, kWebPOk);
  ASSERT_FALSE(c.windows.empty());
  // Windows hold a start and a count, so their sum is the line after the last one written.
  // Reaching the height shows that the decode ran to the bottom of the picture.
  EXPECT_EQ(c.windows.back().first + c.windows.back().second, s.height);
}

INSTANTIATE_TEST_SUITE_P(Kernels, WebpVp8FrameTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Sse2") : std::string("Plain");
                         });

// A frame at level 30, high enough for the filter to run; the tests below vary it from here.
LossyFrameSpec Filtered(int width, int height, bool simple) {
  LossyFrameSpec s;
  s.width = width;
  s.height = height;
  s.level = 30;
  s.simple = simple;
  return s;
}

// The only macroblock row is also the last, so nothing is held back, and the 16 decoded lines are
// cut to the single line of the picture.
TEST(WebpVp8PipelineTest, OnePixelPictureIsOnePut) {
  Collector c;
  ASSERT_EQ(DecodeFrame(LossyFrameBytes(Filtered(1, 1, false)), &c), 1);
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0], std::make_pair(0, 1));
}

// Checks how many lines each put receives. 48 lines are 3 macroblock rows, and each row but the
// last holds back what the next row's filter may still change.
TEST(WebpVp8PipelineTest, RowWindowsFollowTheFilter) {
  struct Case {
    bool simple;
    int level;
    bool skip_filter;
    std::vector<std::pair<int, int>> windows;
  };
  const Case cases[] = {
      {false, 30, false, {{0, 8}, {8, 16}, {24, 24}}},
      {true, 30, false, {{0, 14}, {14, 16}, {30, 18}}},
      {false, 0, false, {{0, 16}, {16, 16}, {32, 16}}},
      {false, 30, true, {{0, 16}, {16, 16}, {32, 16}}},
  };
  for (const Case& k : cases) {
    LossyFrameSpec s = Filtered(20, 48, k.simple);
    s.level = k.level;
    Collector c;
    c.skip_filter = k.skip_filter;
    ASSERT_EQ(DecodeFrame(LossyFrameBytes(s), &c), 1);
    EXPECT_EQ(c.windows, k.windows) << k.simple << " " << k.level << " " << k.skip_filter;
  }
}

// A filtered frame decoded with the filter skipped must equal the same picture coded with level 0.
// |off| is a copy of |s| and so keeps its seed and content; only the level differs.
TEST(WebpVp8PipelineTest, SkippedFilterLeavesUnfilteredPlanes) {
  LossyFrameSpec s = Filtered(40, 40, false);
  Collector filtered, unfiltered;
  unfiltered.skip_filter = true;
  LossyFrameSpec off = s;
  off.level = 0;
  Collector reference;
  ASSERT_EQ(DecodeFrame(LossyFrameBytes(s), &filtered), 1);
  ASSERT_EQ(DecodeFrame(LossyFrameBytes(s), &unfiltered), 1);
  ASSERT_EQ(DecodeFrame(LossyFrameBytes(off), &reference), 1);
  EXPECT_EQ(unfiltered.planes.y, reference.planes.y);
  // Shows that the filter does change this picture; otherwise the equality above would prove
  // nothing.
  EXPECT_NE(filtered.planes.y, reference.planes.y);
}

// A cropped decode must give the same pixels as the matching part of the full decode, which fails
// if the window starts filtering too late or the row pointers are advanced wrongly.
TEST(WebpVp8PipelineTest, CropWindowMatchesTheWholePicture) {
  for (bool simple : {true, false}) {
    const std::vector<uint8_t> frame = LossyFrameBytes(Filtered(70, 60, simple));
    Collector whole, part;
    ASSERT_EQ(DecodeFrame(frame, &whole), 1);
    // Lies inside a 70x60 picture and cuts through macroblocks on all sides. The even left and top
    // keep chroma aligned: luma (36, 34) is chroma (18, 17).
    const Crop crop{36, 34, 66, 58};
    Window window;
    ASSERT_EQ(DecodeFrame(frame, &part, nullptr, nullptr, &crop, &window), 1);
    // The simple filter reaches 2 pixels: filtering starts at macroblock
    // (36 - 2) >> 4, (34 - 2) >> 4; the normal filter filters from (0, 0).
    // Both decode down to (58 + 15 + E) >> 4, at most the picture's 4 rows.
    const Window want = simple ? Window{2, 2, 5, 4} : Window{0, 0, 5, 4};
    EXPECT_TRUE(window == want) << window.left << "," << window.top << " " << window.right
                                << "," << window.bottom;
    ASSERT_EQ(part.planes.width, 30);
    ASSERT_EQ(part.planes.height, 24);
    for (int j = 0; j < 24; ++j) {
      for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(part.planes.y[j * 30 + i], whole.planes.y[(j + 34) * 70 + i + 36])
            << simple << " at " << i << "," << j;
      }
    }
    for (int j = 0; j < 12; ++j) {
      for (int i = 0; i < 15; ++i) {
        // The full picture's chroma rows are 35 wide, the crop's 15.
        ASSERT_EQ(part.planes.u[j * 15 + i], whole.planes.u[(j + 17) * 35 + i + 18]);
      }
    }
    // Row numbers handed to put count from the top of the crop, not of the picture, so the first
    // one is 0 rather than 34.
    EXPECT_EQ(part.windows.front().first, 0);
  }
}

// Put refuses its second call, which must stop the decode with one window recorded and still run
// teardown, because setup had succeeded.
TEST(WebpVp8PipelineTest, RefusedRowsAndSetup) {
  const std::vector<uint8_t> frame = LossyFrameBytes(Filtered(20, 48, false));
  Collector c;
  c.refuse_at_put = 1;
  WebPStatus status;
  std::string message;
  EXPECT_EQ(DecodeFrame(frame, &c, &status, &message), 0);
  EXPECT_EQ(status, kWebPUserAbort);
  EXPECT_EQ(message, "Output aborted.");
  EXPECT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.teardowns, 1);

  Collector refused;
  refused.setup_result = 0;
  EXPECT_EQ(DecodeFrame(frame, &refused, &status, &message), 0);
  EXPECT_EQ(status, kWebPUserAbort);
  EXPECT_EQ(message, "Frame setup failed");
  // A refused setup ends the decode before any memory is laid out, so there is neither a teardown
  // nor a put.
  EXPECT_EQ(refused.teardowns, 0);
  EXPECT_TRUE(refused.windows.empty());
}

TEST(WebpVp8PipelineTest, NullIoAndTruncatedFrames) {
  std::unique_ptr<VP8DecoderState, DecoderFree> dec(VP8New());
  // A missing io is reported through the decoder's status, before any header is parsed. Without a
  // decoder there is nowhere to store a status, so the call below can only return 0.
  EXPECT_EQ(VP8Decode(dec.get(), nullptr), 0);
  EXPECT_EQ(dec->status, kWebPInvalidParameter);
  EXPECT_EQ(std::string(dec->message), "NULL VP8Io parameter in VP8Decode().");
  EXPECT_EQ(VP8Decode(nullptr, nullptr), 0);

  LossyFrameSpec s = Filtered(48, 48, false);
  // No skipped macroblocks and dense coefficients make the token partition large, so that cuts in
  // the second half of the frame fall inside it.
  s.skip_percent = 0;
  s.density_percent = 80;
  const std::vector<uint8_t> frame = LossyFrameBytes(s);
  // Cut inside the token partition: the first partition is whole, so only a
  // macroblock can run out.
  int premature = 0;
  for (size_t cut = frame.size() / 2; cut < frame.size(); cut += 7) {
    const std::vector<uint8_t> part(frame.begin(), frame.begin() + cut);
    Collector c;
    WebPStatus status;
    std::string message;
    // A cut near the end may still decode, and other failures carry other messages, so only the
    // premature ends are counted and checked.
    if (DecodeFrame(part, &c, &status, &message) == 0) {
      if (message == "Premature end-of-file encountered.") {
        EXPECT_EQ(status, kWebPNotEnoughData);
        ++premature;
      }
      // Teardown runs once if setup was reached and not at all if the headers failed.
      EXPECT_LE(c.teardowns, 1);
    }
  }
  // Guards the loop: at least one cut must have run a macroblock out of data, or the checks inside
  // were never made.
  EXPECT_GT(premature, 0);
}

}  // namespace
}  // namespace webpdec
