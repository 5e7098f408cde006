// Key-frame headers: parsed fields equal the writer's description, the io's
// picture and windows, the quantiser rules, and every header failure with
// its status and message.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vpk/core/vp8_tables.h"
#include "webpdec/testing/decoder_helpers.h"
#include "webpdec/testing/key_frame_writer.h"
#include "webpdec/testing/riff_writer.h"
#include "webpdec/vp8_decoder.h"

namespace webpdec {
namespace {

using testing::FrameDescription;

using testing::DecoderFree;

// Builds key frames from a FrameDescription, runs VP8GetHeaders on them and compares the decoder
// state with what was described. Parse makes a fresh decoder and io for each frame and hands both
// back in a Parsed, so one case cannot affect the next. The io holds a bare pointer into the
// caller's frame vector. A test that looks at data pointers afterwards must therefore keep the
// frame in a named variable, as FieldsAsDescribed does, while QuantiserLimits passes temporaries
// and then reads only values held in the state.
struct Parsed {
  std::unique_ptr<VP8DecoderState, DecoderFree> dec;
  VP8Io io;
  int result;
};

Parsed Parse(const std::vector<uint8_t>& frame) {
  Parsed p{std::unique_ptr<VP8DecoderState, DecoderFree>(VP8New()), {}, 0};
  // Must come before the data fields are set, because VP8InitIo overwrites the whole struct.
  EXPECT_EQ(VP8InitIo(&p.io, 3), 1);
  p.io.data = frame.data();
  p.io.data_size = frame.size();
  p.result = VP8GetHeaders(p.dec.get(), &p.io);
  return p;
}

TEST(WebpVp8HeadersTest, FieldsAsDescribed) {
  FrameDescription d;
  d.width = 33;
  d.height = 17;
  // With absolute_delta expected to be 0, the per-segment quantiser and strength values below are
  // offsets to the frame's base_q and level.
  d.segmentation = d.update_map = d.update_data = true;
  d.quantizer[1] = -20;
  d.quantizer[3] = 40;
  d.strength[0] = 5;
  d.strength[2] = -3;
  d.segment_probs[0] = 10;
  d.segment_probs[2] = 200;
  d.level = 20;
  d.sharpness = 3;
  d.lf_delta = d.lf_update = true;
  d.ref_delta[0] = 2;
  d.mode_delta[3] = -7;
  d.partitions_log2 = 2;
  // Four sizes for 1 << 2 partitions. The empty one in the middle is legal and must parse as a
  // zero-length range.
  d.partition_sizes = {3, 5, 0, 9};
  d.base_q = 60;
  d.deltas[0] = 3;
  d.deltas[4] = -2;
  d.use_skip = true;
  d.skip_prob = 77;
  const std::vector<uint8_t> frame = testing::KeyFrameHeaders(d);
  Parsed p = Parse(frame);
  ASSERT_EQ(p.result, 1) << p.dec->message;
  const VP8DecoderState& dec = *p.dec;
  EXPECT_EQ(dec.ready, 1);
  EXPECT_EQ(std::string(dec.message), "OK");
  EXPECT_EQ(dec.picture.width, 33);
  EXPECT_EQ(dec.picture.height, 17);
  // Macroblocks are 16 pixels wide, rounded up: (33 + 15) / 16 = 3 across and (17 + 15) / 16 = 2
  // down.
  EXPECT_EQ(dec.mb_w, 3);
  EXPECT_EQ(dec.mb_h, 2);
  EXPECT_EQ(p.io.width, 33);
  EXPECT_EQ(p.io.crop_right, 33);
  EXPECT_EQ(p.io.crop_bottom, 17);
  EXPECT_EQ(p.io.window_height, 17);
  EXPECT_EQ(dec.segment_header.use_segment, 1);
  EXPECT_EQ(dec.segment_header.absolute_delta, 0);
  EXPECT_EQ(dec.segment_header.quantizer[1], -20);
  EXPECT_EQ(dec.segment_header.quantizer[3], 40);
  EXPECT_EQ(dec.segment_probs[0], 10);
  // Entry 1 was not set in the description; a segment probability the frame does not carry reads
  // as 255.
  EXPECT_EQ(dec.segment_probs[1], 255);
  EXPECT_EQ(dec.segment_probs[2], 200);
  EXPECT_EQ(dec.filter_type, 2);
  EXPECT_EQ(dec.filter_header.sharpness, 3);
  EXPECT_EQ(dec.filter_header.ref_lf_delta[0], 2);
  EXPECT_EQ(dec.filter_header.mode_lf_delta[3], -7);
  // Levels: strength plus the frame level (deltas, not absolute values).
  EXPECT_EQ(dec.filter_levels[0], 25);
  EXPECT_EQ(dec.filter_levels[1], 20);
  // 20 + (-3) = 17; segment 1 above has no strength of its own and keeps the frame level of 20.
  EXPECT_EQ(dec.filter_levels[2], 17);
  EXPECT_EQ(dec.num_partitions, 4);
  EXPECT_EQ(dec.partitions[0].end - dec.partitions[0].next, 3);
  EXPECT_EQ(dec.partitions[1].end - dec.partitions[1].next, 5);
  EXPECT_EQ(dec.partitions[2].end - dec.partitions[2].next, 0);
  // The partition table has no size for the last partition, which runs to the end of the data, so
  // its end is compared with the frame's.
  EXPECT_EQ(dec.partitions[3].end, frame.data() + frame.size());
  // Segment 3: quantiser 40 + base 60 = 100.
  EXPECT_EQ(dec.dqm[3].y1[0], vp8_dc_quant_table[103]);
  // deltas[0] = 3 moves only the luma DC index, to 103; luma AC stays at 100.
  EXPECT_EQ(dec.dqm[3].y1[1], vp8_ac_quant_table[100]);
  EXPECT_EQ(dec.dqm[3].y2[0], 2 * vp8_dc_quant_table[100]);
  // Chroma AC takes deltas[4]: 100 - 2 = 98.
  EXPECT_EQ(dec.dqm[3].uv[1], vp8_ac_quant_table[98]);
  // Segment 1: base 60 - 20 = 40.
  EXPECT_EQ(dec.dqm[1].y1[1], vp8_ac_quant_table[40]);
  EXPECT_EQ(dec.use_skip_prob, 1);
  EXPECT_EQ(dec.skip_prob, 77);
  EXPECT_EQ(dec.coeff_probs[1][2][1][3], vp8_default_coef_probs[1][2][1][3]);
}

TEST(WebpVp8HeadersTest, QuantiserLimits) {
  FrameDescription d;
  d.base_q = 0;  // second-order AC 4 * 155 / 100 = 6, raised to 8
  Parsed p = Parse(testing::KeyFrameHeaders(d));
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(p.dec->dqm[0].y2[1], 8);
  EXPECT_EQ(p.dec->dqm[2].y2[1], 8);  // segmentation off: copies of segment 0
  EXPECT_EQ(p.dec->filter_type, 0);
  d.base_q = 127;
  // 127 + 5 = 132 lies beyond the chroma DC limit.
  d.deltas[3] = 5;  // chroma DC index clamped to 117
  d.level = 9;
  d.simple = true;
  Parsed q = Parse(testing::KeyFrameHeaders(d));
  ASSERT_EQ(q.result, 1);
  EXPECT_EQ(q.dec->dqm[0].uv[0], vp8_dc_quant_table[117]);
  EXPECT_EQ(q.dec->filter_type, 1);
  // Without segmentation the frame level is used as it is.
  EXPECT_EQ(q.dec->filter_levels[0], 9);
}

TEST(WebpVp8HeadersTest, Failures) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    WebPStatus status;
    const char* message;
  };
  // Each case starts from a default description and alters just the fields it is about, so the
  // expected message comes from that change.
  auto with = [](auto change) {
    FrameDescription d;
    change(d);
    return testing::KeyFrameHeaders(d);
  };
  const Case cases[] = {
      {"not shown", with([](FrameDescription& d) { d.shown = false; }), kWebPUnsupportedFeature,
       "Frame not displayable."},
      {"profile 4", with([](FrameDescription& d) { d.profile = 4; }), kWebPBitstreamError,
       "Incorrect keyframe parameters."},
      {"inter frame", with([](FrameDescription& d) { d.key_frame = false; d.partition_sizes = {20}; }),
       kWebPUnsupportedFeature, "Not a key frame."},
      {"first partition one byte longer than the data",
       with([](FrameDescription& d) {
         // 12 bytes follow the first partition and its stated length is 13 too long, so it ends
         // one byte past the data.
         d.partition_sizes = {12};
         d.extra_first_partition = 13;
       }),
       kWebPNotEnoughData, "bad partition length"},
      {"eight partitions, cut table",
       with([](FrameDescription& d) {
         // The table stores 3 bytes for each partition but the last: 3 * 7 = 21.
         d.partitions_log2 = 3;
         d.partition_sizes = {10};  // 10 bytes where the table needs 21
       }),
       kWebPNotEnoughData, "cannot parse partitions"},
      {"last partition empty",
       with([](FrameDescription& d) {
         // An empty last partition suspends decoding instead of reporting missing data, since its
         // bytes may still arrive.
         d.partitions_log2 = 1;
         d.partition_sizes = {6, 0};
       }),
       kWebPSuspended, "cannot parse partitions"},
      {"empty first partition",
       with([](FrameDescription& d) {
         // A stated length of 0: the header bits read as zeros past the end.
         d.partition_sizes = {24};
         // The frame less its 10 header bytes and the 24 bytes of the token partition is the true
         // first-partition length; subtracting that makes the stated length 0.
         const size_t first = testing::KeyFrameHeaders(d).size() - 10 - 24;
         d.extra_first_partition = -static_cast<int>(first);
       }),
       kWebPBitstreamError, "cannot parse segment header"},
      {"bad code word",
       [&] {
         auto f = with([](FrameDescription&) {});
         // Byte 4 is the middle byte of the three-byte start code that follows the three-byte
         // frame tag.
         f[4] = 0x02;
         return f;
       }(),
       kWebPBitstreamError, "Bad code word"},
      {"under 20 bytes", std::vector<uint8_t>(10, 0), kWebPNotEnoughData,
       "Incorrect/incomplete header."},
      {"lossless", testing::Riff({testing::Chunk("VP8L", testing::LosslessHeader(4, 4))}),
       kWebPBitstreamError, "Unexpected lossless format encountered."},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.frame);
    EXPECT_EQ(p.result, 0) << c.name;
    EXPECT_EQ(p.dec->status, c.status) << c.name;
    EXPECT_EQ(std::string(p.dec->message), c.message) << c.name;
    EXPECT_EQ(p.dec->ready, 0) << c.name;
  }
  std::unique_ptr<VP8DecoderState, DecoderFree> dec(VP8New());
  // With a decoder but no io the error can be recorded in the decoder; with neither, only the
  // return value reports it.
  EXPECT_EQ(VP8GetHeaders(dec.get(), nullptr), 0);
  EXPECT_EQ(dec->status, kWebPInvalidParameter);
  EXPECT_EQ(std::string(dec->message), "null VP8Io passed to VP8GetHeaders()");
  EXPECT_EQ(VP8GetHeaders(nullptr, nullptr), 0);
  VP8Io io;
  EXPECT_EQ(VP8InitIo(&io, 2), 0);
}

}  // namespace
}  // namespace webpdec
