/*
 * Builds bit strings with the bit writer, runs them through the readers and parsers, and compares
 * the result with values worked out by hand. Parameter sets, slices and SEI payloads are first
 * written as plain RBSP bits, then escaped behind a NAL header byte, so the parsing tests also go
 * through the escaping code. The tests share no state, but inside a test the order counts: slice
 * headers repeat the field widths that the last sequence parameter set declared, and the second
 * SEI message is spliced into the output of the SEI builder.
 */
#include "platform/dez/dezh264syntax.h"

#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(DezH264SyntaxTest, BitsRoundTripAndStopAtTheEnd) {
  DezH264BitWriter w;
  // The last value is the largest an unsigned exp-Golomb code can hold here: plus one it is
  // 0xFFFFFFFF, so it takes 31 zeros and 32 further bits, 63 in all.
  const uint32_t ues[] = {0, 1, 2, 7, 255, 65535, 0xFFFFFFFEu};
  // Signed values alternate around zero: 1 is stored as code 1, -1 as code 2, 26 as 51 and -26 as
  // 52.
  const int32_t ses[] = {0, 1, -1, 26, -26, 1000000};
  for (uint32_t v : ues) w.Ue(v);
  for (int32_t v : ses) w.Se(v);
  w.Bits(0x5, 3);
  w.Trailing();
  DezH264BitReader r(w.Bytes().data(), w.Bytes().size());
  for (uint32_t v : ues) EXPECT_EQ(v, r.Ue());
  for (int32_t v : ses) EXPECT_EQ(v, r.Se());
  EXPECT_EQ(0x5u, r.Bits(3));
  EXPECT_TRUE(r.AtTrailingBits());
  EXPECT_TRUE(r.Ok());
  // At most one byte of trailing bits is left, so a 32-bit read has to fail.
  r.Bits(32);
  EXPECT_FALSE(r.Ok());
  // A run of zeros without its end, and 33 leading zeros, fail.
  const uint8_t zeros[5] = {0, 0, 0, 0, 0};
  DezH264BitReader z(zeros, sizeof(zeros));
  EXPECT_EQ(0u, z.Ue());
  EXPECT_FALSE(z.Ok());
}

TEST(DezH264SyntaxTest, EmulationPreventionBothWays) {
  const std::vector<std::vector<uint8_t>> cases = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2, 0, 0, 3},
                                                   {0, 0, 4}, {1, 0, 0}, {0, 0, 0, 0}};
  for (const std::vector<uint8_t>& rbsp : cases) {
    std::vector<uint8_t> nal;
    DezH264AppendEscaped(rbsp.data(), rbsp.size(), &nal);
    // No two zeros may be followed by 0, 1 or 2. A 3 is allowed here because it is the prevention
    // byte itself; that a 3 in the data is escaped too shows in the round trip, where 0 0 2 0 0 3
    // becomes 0 0 3 2 0 0 3 3.
    for (size_t i = 2; i < nal.size(); ++i) {
      EXPECT_FALSE(nal[i - 2] == 0 && nal[i - 1] == 0 && nal[i] <= 2);
    }
    EXPECT_EQ(rbsp, DezH264Unescape(nal.data(), nal.size()));
  }
}

// A baseline sequence parameter set of |w| x |h| macroblocks, with cropping
// and a sample aspect ratio when asked.
std::vector<uint8_t> DezSyntaxTestSps(uint32_t w, uint32_t h, uint32_t crop_bottom, int sar_idc) {
  DezH264BitWriter b;
  // Profile 66 carries no chroma format or scaling matrix fields, so the id follows the level
  // directly.
  b.Bits(66, 8);
  b.Bits(0xC0, 8);
  b.Bits(30, 8);
  b.Ue(1);  // id
  b.Ue(0);  // log2_max_frame_num_minus4
  b.Ue(0);  // poc type 0
  b.Ue(2);  // log2_max_poc_lsb_minus4
  b.Ue(1);
  b.Flag(false);
  b.Ue(w - 1);
  b.Ue(h - 1);
  b.Flag(true);
  b.Flag(true);
  b.Flag(crop_bottom != 0);
  // The offsets go left, right, top, bottom. In 4:2:0 frames one vertical unit is two luma rows,
  // so 4 here reads back as 8.
  if (crop_bottom != 0) {
    b.Ue(0);
    b.Ue(0);
    b.Ue(0);
    b.Ue(crop_bottom);
  }
  b.Flag(sar_idc != 0);
  // An idc of 255 is followed by an explicit width and height; others name a table entry, such as
  // 2 for 12:11. The VUI ends after the ratio, which suits a parser that wants no later VUI field.
  if (sar_idc != 0) {
    b.Flag(true);
    b.Bits(static_cast<uint32_t>(sar_idc), 8);
    if (sar_idc == 255) {
      b.Bits(4, 16);
      b.Bits(3, 16);
    }
  }
  b.Trailing();
  std::vector<uint8_t> nal{0x67};
  DezH264AppendEscaped(b.Bytes().data(), b.Bytes().size(), &nal);
  return nal;
}

TEST(DezH264SyntaxTest, ParameterSetsAndSliceQuantiser) {
  DezH264SpsInfo sps;
  std::vector<uint8_t> nal = DezSyntaxTestSps(80, 45, 4, 255);  // 1280 x 720 less 8 rows
  ASSERT_TRUE(DezH264ParseSps(nal.data(), nal.size(), &sps));
  EXPECT_EQ(1u, sps.id);
  EXPECT_EQ(80u, sps.width_mbs);
  EXPECT_EQ(45u, sps.height_mbs);
  EXPECT_EQ(8u, sps.crop_bottom);
  EXPECT_TRUE(sps.has_aspect_ratio);
  EXPECT_EQ(4, sps.sar_width);
  EXPECT_EQ(3, sps.sar_height);
  nal = DezSyntaxTestSps(20, 15, 0, 2);
  ASSERT_TRUE(DezH264ParseSps(nal.data(), nal.size(), &sps));
  EXPECT_EQ(12, sps.sar_width);
  EXPECT_EQ(11, sps.sar_height);
  // Six bytes leave 16 bits after the level: 12 bits of complete fields, then just the four
  // leading zeros of the width code.
  EXPECT_FALSE(DezH264ParseSps(nal.data(), 6, &sps));  // cut short
  nal = DezSyntaxTestSps(20, 1, 8, 0);                 // crops all 16 rows
  EXPECT_FALSE(DezH264ParseSps(nal.data(), nal.size(), &sps));
  // This set stays in |sps| for the slices below: id 1, 4 bits of frame_num and 6 bits of picture
  // order count.
  nal = DezSyntaxTestSps(20, 15, 0, 0);
  ASSERT_TRUE(DezH264ParseSps(nal.data(), nal.size(), &sps));

  DezH264BitWriter p;
  p.Ue(3);  // id
  p.Ue(1);  // sps
  // CAVLC, and no bottom field order, which keeps that field out of the slice headers below.
  p.Flag(false);
  p.Flag(false);
  p.Ue(0);  // slice groups
  p.Ue(0);
  p.Ue(0);
  p.Flag(false);
  p.Bits(0, 2);
  p.Se(-2);  // pic_init_qp 24
  p.Se(0);
  p.Se(0);
  p.Flag(true);
  p.Flag(false);
  p.Flag(false);
  p.Trailing();
  std::vector<uint8_t> pps_nal{0x68};
  DezH264AppendEscaped(p.Bytes().data(), p.Bytes().size(), &pps_nal);
  DezH264PpsInfo pps;
  ASSERT_TRUE(DezH264ParsePps(pps_nal.data(), pps_nal.size(), &pps));
  EXPECT_EQ(3u, pps.id);
  EXPECT_EQ(24, pps.pic_init_qp);

  // A P slice with slice_qp_delta 5, then an I slice of an IDR with -4.
  struct Case {
    uint8_t header;
    uint32_t slice_type;
    int32_t delta;
    int qp;
  };
  const DezH264SpsInfo* sps_list[] = {&sps};
  const DezH264PpsInfo* pps_list[] = {&pps};
  // The quantiser is 26 - 2 from the picture set plus the delta of the slice: 24 + 5 = 29 and 24 -
  // 4 = 20. Type 6 is a B slice, which gives -1.
  for (const Case& c : {Case{0x41, 5, 5, 29}, Case{0x65, 7, -4, 20}, Case{0x41, 6, 0, -1}}) {
    DezH264BitWriter s;
    s.Ue(0);
    s.Ue(c.slice_type);
    s.Ue(3);
    s.Bits(0, 4);  // frame_num
    // An IDR slice has idr_pic_id between frame_num and the picture order count.
    if ((c.header & 31) == 5) s.Ue(0);
    s.Bits(0, 6);  // poc lsb
    if (c.slice_type % 5 == 0) {
      s.Flag(false);  // no override
      s.Flag(false);  // no list modification
      s.Flag(false);  // no adaptive marking
    } else {
      // For the IDR slice these are its two reference marking flags.
      s.Bits(0, 2);
    }
    s.Se(c.delta);
    s.Trailing();
    std::vector<uint8_t> slice{c.header};
    DezH264AppendEscaped(s.Bytes().data(), s.Bytes().size(), &slice);
    EXPECT_EQ(c.qp, DezH264SliceQp(slice.data(), slice.size(), sps_list, 1, pps_list, 1));
    // Without a picture parameter set the slice's id 3 cannot be resolved.
    EXPECT_EQ(-1, DezH264SliceQp(slice.data(), slice.size(), sps_list, 1, nullptr, 0));
  }
}

TEST(DezH264SyntaxTest, ScalabilityAndLayersNotPresentSeis) {
  std::vector<DezH264ScalabilityLayer> layers;
  for (uint8_t d = 0; d < 2; ++d) {
    for (uint8_t t = 0; t < 3; ++t) {
      DezH264ScalabilityLayer l{};
      // Ids run from 0 to 5, three temporal levels for each dependency id, so id 3 is the base
      // level of the larger layer, 40 x 30 macroblocks.
      l.layer_id = d * 3u + t;
      l.dependency_id = d;
      l.temporal_id = t;
      l.has_frame_size = true;
      l.width_mbs = 20u << d;
      l.height_mbs = 15u << d;
      l.has_frame_rate = t == 0;
      // 1920 frames in 256 seconds are 7.5 a second.
      l.avg_frame_rate = 1920;
      layers.push_back(l);
    }
  }
  std::vector<uint8_t> nal;
  ASSERT_TRUE(DezH264BuildScalabilitySei(layers.data(), layers.size(), &nal));
  // An empty list is refused and must leave |nal| alone, since the first SEI is unescaped from it
  // next.
  EXPECT_FALSE(DezH264BuildScalabilitySei(layers.data(), 0, &nal));
  // Add a layers-not-present message (ids 4 and 5) to the same SEI.
  std::vector<uint8_t> rbsp = DezH264Unescape(nal.data() + 1, nal.size() - 1);
  // SEI messages end on byte boundaries, so the trailing bits are one whole byte; it is put back
  // after the second message.
  rbsp.pop_back();  // the trailing bits
  DezH264BitWriter lnp;
  lnp.Ue(2);
  lnp.Ue(4);
  lnp.Ue(5);
  lnp.Trailing();
  rbsp.push_back(kDezH264SeiLayersNotPresent);
  // Type and size each fit one byte because both are below 255. The payload is 14 bits with its
  // trailing 1, so the size is 2.
  rbsp.push_back(static_cast<uint8_t>(lnp.Bytes().size()));
  rbsp.insert(rbsp.end(), lnp.Bytes().begin(), lnp.Bytes().end());
  rbsp.push_back(0x80);
  std::vector<DezH264SeiMessage> messages;
  ASSERT_TRUE(DezH264SeiScan(rbsp.data(), rbsp.size(), &messages));
  ASSERT_EQ(2u, messages.size());
  DezH264ScalabilityInfo info;
  ASSERT_TRUE(
      DezH264ParseScalabilityInfo(rbsp.data() + messages[0].offset, messages[0].size, &info));
  ASSERT_EQ(6u, info.layers.size());
  EXPECT_EQ(40u, info.layers[3].width_mbs);
  EXPECT_EQ(1, info.layers[4].temporal_id);
  EXPECT_TRUE(info.layers[3].has_frame_rate);
  EXPECT_EQ(1920, info.layers[3].avg_frame_rate);
  std::vector<uint16_t> ids;
  ASSERT_TRUE(
      DezH264ParseLayersNotPresent(rbsp.data() + messages[1].offset, messages[1].size, &ids));
  EXPECT_EQ((std::vector<uint16_t>{4, 5}), ids);
  // The TL0 layers, with and without layer 3 (d 1, t 0).
  DezH264LayerMap map;
  // Ids 4 and 5 lie on temporal levels 1 and 2, so dropping them changes nothing: 0 x 16 + 0 and 1
  // x 16 + 0 remain.
  DezH264LayerMapFromScalabilityInfo(&map, info.layers.data(), info.layers.size(), ids.data(),
                                     ids.size());
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x10}), map.entries);
  const uint16_t third = 3;
  DezH264LayerMapFromScalabilityInfo(&map, info.layers.data(), info.layers.size(), &third, 1);
  EXPECT_EQ(std::vector<uint8_t>{0x00}, map.entries);
  // Cut messages and payloads do not parse.
  EXPECT_FALSE(DezH264SeiScan(rbsp.data(), rbsp.size() - 1, &messages));
  // Three bytes hold the type, the size and a single payload byte.
  EXPECT_FALSE(DezH264SeiScan(rbsp.data(), 3, &messages));
  EXPECT_FALSE(DezH264ParseScalabilityInfo(rbsp.data() + messages[0].offset, 4, &info));
  const uint8_t huge[] = {0x00, 0x00, 0x01};  // a count of 2^16 - 1 in three bytes
  EXPECT_FALSE(DezH264ParseLayersNotPresent(huge, sizeof(huge), &ids));
}

}  // namespace
}  // namespace platform
