/*
 * Builds small VP8 frames, some of them damaged on purpose, runs the frame header reader on them
 * and checks the decoder state left behind. ReadHeader presents one buffer as a single fragment
 * and collects return value, status and message; StartStream puts a good key frame first, which
 * inter frames and the error cases need. One test bypasses ReadHeader to spread a frame over three
 * fragments. The decoder keeps pointers into the buffers, so bytes must outlive any use of its
 * fragments or bool decoders.
 */
#include "vpk/decoder/vp8_frame_header.h"
#include "vpk/testing/vp8_decoder_ptr.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/decoder/vp8_decoder.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

using vpk_testing::DecoderPtr;

using vpk_testing::MakeDecoder;

struct Outcome {
  // Stays 0 when an error is raised, so result means something only together with status.
  int result = 0;
  int status = 0;
  std::string detail;
};

// Reads |bytes| as one whole frame; the way a frame is received.
Outcome ReadHeader(vp8_decoder* pbi, const std::vector<uint8_t>& bytes) {
  pbi->fragment_ptrs[0] = bytes.data();
  pbi->fragment_sizes[0] = bytes.size();
  // Must be set for each frame, because the reader leaves the count at token partitions + 1.
  pbi->fragment_count = 1;
  // Removes the message of an earlier frame, which would otherwise turn up in the outcome of this
  // one.
  pbi->common.error = vp8_error_info{};
  Outcome out;
  out.status = vp8_run_guarded(&pbi->common.error,
                               [&] { out.result = vp8_decoder_read_frame_header(pbi); });
  if (pbi->common.error.has_detail) {
    out.detail = pbi->common.error.detail;
  }
  return out;
}

// A key frame, then marked decoded as the frame decoding would.
void StartStream(vp8_decoder* pbi, const vp8_test_frame& key, std::vector<uint8_t>* keep) {
  *keep = vp8_build_frame(key).bytes;
  // A failed ASSERT leaves only this helper and not the calling test; key_frame_decoded then stays
  // unset.
  ASSERT_EQ(ReadHeader(pbi, *keep).status, VPK_STATUS_OK);
  pbi->key_frame_decoded = 1;
}

TEST(Vp8FrameHeaderTest, KeyFrameFieldsAndFourPartitions) {
  DecoderPtr pbi = MakeDecoder();
  vp8_test_frame f;
  f.width = 176;
  f.height = 144;
  f.horiz_scale = 2;
  f.vert_scale = 1;
  f.color_space = 1;
  f.clamp_type = 1;
  // All four flags are needed: without update_data the values below would not be sent, and without
  // update_map the tree probabilities would not.
  f.segmentation = f.update_map = f.update_data = f.abs_delta = true;
  f.segment_quant[0] = 20;
  f.segment_quant[2] = -5;
  f.segment_lf[1] = 63;
  f.tree_probs[1] = 7;
  f.filter_type = 1;
  f.filter_level = 42;
  f.sharpness = 5;
  f.delta_enabled = f.delta_update = true;
  f.ref_deltas[0] = 2;
  // The lower end of what six magnitude bits and a sign can carry; -15 for the quantiser delta
  // below is the same for four bits.
  f.ref_deltas[3] = -63;
  f.mode_deltas[2] = -4;
  f.partition_code = 2;
  f.base_q = 100;
  f.q_deltas[1] = -15;
  f.q_deltas[4] = 3;
  // Each entry is four table indices and the new value. The two lie at opposite ends of the table,
  // so a loop that stops short or reads out of step shows up.
  f.coef_updates = {{0, 0, 0, 0, 1}, {3, 7, 2, 10, 254}};
  // One mode for each macroblock: 176x144 is 11 by 9, which makes 99.
  f.modes = vp8_test_skipped_key_modes(99, VP8_DC_PRED, VP8_DC_PRED);
  // Partitions of different lengths, each starting with 0x55.
  f.tokens = [](vp8_bool_encoder* w, int index) {
    vp8_write_literal(w, 0x55, 8);
    // Partition 0 gets no extra bits and each further one 40 more than the one before, so a
    // swapped or shifted size fails the comparison below.
    for (int i = 0; i < 40 * index; ++i) vp8_write_bool(w, i & 1, 128);
  };
  const vp8_test_packet packet = vp8_build_frame(f);
  const Outcome out = ReadHeader(pbi.get(), packet.bytes);
  ASSERT_EQ(out.status, VPK_STATUS_OK) << out.detail;
  EXPECT_EQ(out.result, 0);

  const vp8_common& cm = pbi->common;
  const vp8_mb_context& x = pbi->mb;
  EXPECT_EQ(cm.frame_type, 0);
  EXPECT_EQ(cm.show_frame, 1);
  EXPECT_EQ(cm.width, 176);
  EXPECT_EQ(cm.height, 144);
  // 176 / 16 = 11 columns and 144 / 16 = 9 rows.
  EXPECT_EQ(cm.mb_cols, 11);
  EXPECT_EQ(cm.mb_rows, 9);
  EXPECT_EQ(cm.horiz_scale, 2);
  EXPECT_EQ(cm.vert_scale, 1);
  EXPECT_EQ(cm.color_space, 1);
  EXPECT_EQ(cm.clamp_type, 1);
  EXPECT_EQ(x.segmentation_enabled, 1);
  EXPECT_EQ(x.mb_segment_abs_delta, 1);
  // The entries the test left alone must read as 0, because a data update rewrites the whole
  // table.
  const int8_t quant[4] = {20, 0, -5, 0};
  const int8_t lf[4] = {0, 63, 0, 0};
  EXPECT_EQ(memcmp(x.segment_feature_data[VP8_MB_LVL_ALT_Q], quant, 4), 0);
  EXPECT_EQ(memcmp(x.segment_feature_data[VP8_MB_LVL_ALT_LF], lf, 4), 0);
  // Only probability 1 was given a value; its neighbours must come out as 255.
  EXPECT_EQ(x.mb_segment_tree_probs[0], 255);
  EXPECT_EQ(x.mb_segment_tree_probs[1], 7);
  EXPECT_EQ(x.mb_segment_tree_probs[2], 255);
  EXPECT_EQ(cm.filter_type, 1);
  EXPECT_EQ(cm.filter_level, 42);
  EXPECT_EQ(cm.sharpness_level, 5);
  EXPECT_EQ(x.mode_ref_lf_delta_update, 1);
  const int8_t refs[4] = {2, 0, 0, -63};
  const int8_t modes[4] = {0, 0, -4, 0};
  EXPECT_EQ(memcmp(x.ref_lf_deltas, refs, 4), 0);
  EXPECT_EQ(memcmp(x.mode_lf_deltas, modes, 4), 0);
  EXPECT_EQ(cm.base_qindex, 100);
  // The deltas at index 1 and 4 land in y2dc and uvac, which confirms the order in which the five
  // are read.
  EXPECT_EQ(cm.y2dc_delta_q, -15);
  EXPECT_EQ(cm.uvac_delta_q, 3);
  EXPECT_EQ(cm.refresh_last_frame, 1);
  // Not sent in a key frame; these values come from vp8_decoder_init_frame.
  EXPECT_EQ(cm.refresh_golden_frame, 1);
  EXPECT_EQ(cm.refresh_alt_ref_frame, 1);
  EXPECT_EQ(cm.fc.coef_probs[0][0][0][0], 1);
  EXPECT_EQ(cm.fc.coef_probs[3][7][2][10], 254);
  // An entry without an update keeps the default loaded for the key frame.
  EXPECT_EQ(cm.fc.coef_probs[1][1][1][1], vp8_default_coef_probs[1][1][1][1]);

  // The dequantisation tables carry the deltas; the work area's rows are
  // those of segment 0 (absolute quantiser 20).
  EXPECT_EQ(cm.y2_dequant[100][0], vp8_quant_y2_dc(100, -15));
  EXPECT_EQ(x.dequant_y1[0], vp8_quant_y1_dc(20, 0));
  EXPECT_EQ(x.dequant_y1[1], vp8_quant_y1_ac(20));
  // The DC position holds 1 here, whatever the quantiser.
  EXPECT_EQ(x.dequant_y1_dc[0], 1);
  // Any position above 0 holds the AC factor; this one includes the uvac delta of 3.
  EXPECT_EQ(x.dequant_uv[5], vp8_quant_uv_ac(20, 3));

  ASSERT_EQ(pbi->token_partitions, 4);
  // The first partition plus four token partitions.
  ASSERT_EQ(pbi->fragment_count, 5);
  // Fragment 0 began as the whole packet and must now end where the first partition ends, in front
  // of the size table.
  EXPECT_EQ(pbi->fragment_sizes[0], packet.first_offset + packet.first_size);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pbi->fragment_ptrs[i + 1], packet.bytes.data() + packet.partition_offsets[i]);
    EXPECT_EQ(pbi->fragment_sizes[i + 1], packet.partition_sizes[i]);
    // Reading the marker back shows that each decoder was started on its own partition.
    EXPECT_EQ(vp8_bool_read_literal(8, &pbi->mbc[i]), 0x55) << i;
  }
  EXPECT_EQ(pbi->mb.current_bc, &pbi->mbc[0]);
}

TEST(Vp8FrameHeaderTest, InterFrameFieldsAndSavedProbabilities) {
  DecoderPtr pbi = MakeDecoder();
  std::vector<uint8_t> key;
  // Without a decoded key frame the inter frame would only yield -1.
  StartStream(pbi.get(), vp8_test_frame{}, &key);
  vp8_test_frame f;
  f.key_frame = false;
  f.version = 1;
  f.show = false;
  f.refresh_alt = true;
  // The copy code can be sent because this frame does not refresh the golden buffer.
  f.copy_to_golden = 2;
  f.sign_bias_alt = true;
  // This makes the reader save the probabilities before it applies the update below.
  f.refresh_entropy = false;
  f.refresh_last = false;
  f.coef_updates = {{2, 3, 1, 4, 9}};
  const std::vector<uint8_t> bytes = vp8_build_frame(f).bytes;
  const Outcome out = ReadHeader(pbi.get(), bytes);
  ASSERT_EQ(out.status, VPK_STATUS_OK) << out.detail;
  const vp8_common& cm = pbi->common;
  EXPECT_EQ(cm.frame_type, 1);
  EXPECT_EQ(cm.show_frame, 0);
  // Version 1 selects bilinear prediction, and the work area must have received the matching
  // function.
  EXPECT_EQ(cm.use_bilinear_mc_filter, 1);
  EXPECT_EQ(pbi->mb.subpixel_predict16x16, vp8_bilinear_predict_16x16);
  EXPECT_EQ(cm.refresh_golden_frame, 0);
  EXPECT_EQ(cm.refresh_alt_ref_frame, 1);
  EXPECT_EQ(cm.copy_buffer_to_gf, 2);
  // The alternate buffer is refreshed, so no copy bits are in the stream and the field must be 0.
  EXPECT_EQ(cm.copy_buffer_to_arf, 0);
  EXPECT_EQ(cm.ref_frame_sign_bias[VP8_GOLDEN_FRAME], 0);
  EXPECT_EQ(cm.ref_frame_sign_bias[VP8_ALTREF_FRAME], 1);
  EXPECT_EQ(cm.refresh_last_frame, 0);
  EXPECT_EQ(cm.refresh_entropy_probs, 0);
  // The saved context predates this frame's updates.
  EXPECT_EQ(cm.fc.coef_probs[2][3][1][4], 9);
  EXPECT_EQ(cm.lfc.coef_probs[2][3][1][4], vp8_default_coef_probs[2][3][1][4]);
}

TEST(Vp8FrameHeaderTest, NothingToDecodeYet) {
  DecoderPtr pbi = MakeDecoder(1);
  vp8_test_frame inter;
  inter.key_frame = false;
  // An inter frame first, even with concealment enabled, and a key frame of
  // width 0 as the first frame: -1 without a message.
  vp8_test_frame zero_width;
  // On a decoder without a size, 0x0 is no change of size and so passes without an error.
  // HeaderErrors covers a zero side after a 32x32 frame, where it is refused.
  zero_width.width = 0;
  zero_width.height = 0;
  for (const vp8_test_frame& f : {inter, zero_width}) {
    const Outcome out = ReadHeader(pbi.get(), vp8_build_frame(f).bytes);
    EXPECT_EQ(out.status, VPK_STATUS_OK);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.detail, "");
  }
  // After a key frame the same inter frame is read.
  std::vector<uint8_t> key;
  StartStream(pbi.get(), vp8_test_frame{}, &key);
  // Detail and size are left from the steps before; what matters here is that the earlier -1
  // results did not block the stream.
  const Outcome out = ReadHeader(pbi.get(), vp8_build_frame(inter).bytes);
  EXPECT_EQ(out.status, VPK_STATUS_OK);
  EXPECT_EQ(out.result, 0);
}

// Works on its own copy, so the packet passed in can serve for further cases.
std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

TEST(Vp8FrameHeaderTest, HeaderErrors) {
  vp8_test_frame plain;
  plain.width = 32;
  plain.height = 32;
  const std::vector<uint8_t> good = vp8_build_frame(plain).bytes;
  // Only the last byte is wrong (43 instead of 42), so all three have to be compared.
  const uint8_t bad_code[3] = {157, 1, 43};
  vp8_test_frame bad_sync = plain;
  bad_sync.start_code = bad_code;
  vp8_test_frame zero_width = plain;
  zero_width.width = 0;
  vp8_test_frame zero_height = plain;
  zero_height.height = 0;
  vp8_test_frame wide = plain;
  // One above the limit of 4096, while 16383 below is the largest value the 14-bit field can hold.
  wide.width = 4097;
  vp8_test_frame huge = plain;
  huge.width = huge.height = 16383;
  vp8_test_frame two = plain;
  // Two partitions, and therefore a size table with exactly one three-byte entry.
  two.partition_code = 1;
  const vp8_test_packet two_packet = vp8_build_frame(two);
  // Keeps two of the three bytes of that entry.
  std::vector<uint8_t> cut_table(two_packet.bytes.begin(),
                                 two_packet.bytes.begin() + two_packet.table_offset + 2);
  std::vector<uint8_t> zero_part = two_packet.bytes;
  zero_part[two_packet.table_offset] = zero_part[two_packet.table_offset + 1] =
      zero_part[two_packet.table_offset + 2] = 0;
  // Sets the highest byte of the little-endian size, which adds 65536 and takes it far past the
  // end.
  std::vector<uint8_t> long_part = WithByte(two_packet.bytes, two_packet.table_offset + 2, 1);
  // Ends exactly behind the first partition, which is complete but followed by nothing.
  std::vector<uint8_t> no_tokens(good.begin(), good.begin() + vp8_build_frame(plain).first_offset +
                                                   vp8_build_frame(plain).first_size);
  // The first partition announced one byte longer than the frame holds.
  std::vector<uint8_t> long_first = good;
  {
    // The frame holds good.size() - 3 bytes behind the tag, and one more is announced. 0x10 is the
    // show bit; bit 0 stays clear for a key frame.
    const uint32_t tag = (static_cast<uint32_t>(good.size() - 3 + 1) << 5) | 0x10;
    long_first[0] = static_cast<uint8_t>(tag);
    long_first[1] = static_cast<uint8_t>(tag >> 8);
    long_first[2] = static_cast<uint8_t>(tag >> 16);
  }
  // A valid tag with a first partition size of 0, so the missing start code is the first thing to
  // fail.
  const std::vector<uint8_t> tag_only = {0x10, 0, 0};
  // The start code is right but only two of the four size bytes follow, so the failure comes one
  // step later than for tag_only.
  const std::vector<uint8_t> short_size = {0x10, 0, 0, 157, 1, 42, 16, 0};

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // In the table below, 7 is VPK_STATUS_CORRUPT_FRAME and 5 is VPK_STATUS_BAD_BITSTREAM.
    int status;
    const char* detail;
  };
  const Case cases[] = {
      {"two bytes", {0x10, 0}, 7, "Truncated packet"},
      {"first partition past the end", long_first, 7,
       "Truncated packet or corrupt partition 0 length"},
      {"sync code", vp8_build_frame(bad_sync).bytes, 5, "Invalid frame sync code"},
      {"no room for the sync code", tag_only, 5, "Invalid frame sync code"},
      {"no room for the size", short_size, 7, "Truncated packet"},
      {"width 0 later", vp8_build_frame(zero_width).bytes, 7, "Invalid frame width"},
      {"height 0 later", vp8_build_frame(zero_height).bytes, 7, "Invalid frame height"},
      {"width above 4096", vp8_build_frame(wide).bytes, 7, "Invalid frame width"},
      {"16383 square", vp8_build_frame(huge).bytes, 7, "Invalid frame width"},
      {"3662 square in 37 bytes", vp8_test_oversized_key_frames(1)[0], 7,
       "Partition 0 too short for a 3662x3662 key frame"},
      {"size table cut", cut_table, 7, "Truncated partition size data"},
      {"partition of size 0", zero_part, 7, "Truncated packet or corrupt partition 1 length"},
      {"partition past the end", long_part, 7, "Truncated packet or corrupt partition 1 length"},
      {"no token partition", no_tokens, 7, "Truncated packet or corrupt partition 1 length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh decoder with a 32x32 frame already read, so no case depends on
    // another and a zero side counts as a change of size.
    DecoderPtr pbi = MakeDecoder();
    std::vector<uint8_t> key;
    StartStream(pbi.get(), plain, &key);
    const Outcome out = ReadHeader(pbi.get(), c.bytes);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.detail, c.detail);
    // The old size is kept, with buffers to match.
    EXPECT_EQ(pbi->common.width, 32);
    EXPECT_EQ(pbi->common.height, 32);
    // Shows that the refusal came before the buffers were touched, not only that the stored size
    // was left alone.
    EXPECT_EQ(pbi->common.frame_buffers[0].y_width, 32);
    // The next good frame is read.
    EXPECT_EQ(ReadHeader(pbi.get(), good).status, VPK_STATUS_OK);
  }
}

TEST(Vp8FrameHeaderTest, ConcealmentTakesWhatThereIs) {
  DecoderPtr pbi = MakeDecoder(1);
  vp8_test_frame key;
  key.width = key.height = 32;
  std::vector<uint8_t> first;
  StartStream(pbi.get(), key, &first);

  // Two bytes: a shown inter frame with nothing in it.
  vp8_test_frame inter;
  inter.key_frame = false;
  inter.show = false;
  const std::vector<uint8_t> inter_bytes = vp8_build_frame(inter).bytes;
  // Reading this inter frame is what makes concealment active; the key frame before it was still
  // read strictly.
  ASSERT_EQ(ReadHeader(pbi.get(), inter_bytes).status, VPK_STATUS_OK);
  ASSERT_EQ(pbi->ec_active, 1);
  // Two bytes are too few for a tag, so the bits in them are not used.
  Outcome out = ReadHeader(pbi.get(), {0x11, 0});
  EXPECT_EQ(out.status, VPK_STATUS_OK) << out.detail;
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(pbi->common.frame_type, 1);
  // The frame before was hidden, so this 1 must have been set for the truncated frame.
  EXPECT_EQ(pbi->common.show_frame, 1);

  // A cut size table: the one partition left takes the rest; header fields
  // past the data take their safe values.
  inter.partition_code = 1;
  // Makes the stream say 0 where the safe value is 1.
  inter.refresh_last = false;
  const vp8_test_packet two = vp8_build_frame(inter);
  // Leaves the size table one byte short, the same cut that is an error in HeaderErrors.
  std::vector<uint8_t> cut(two.bytes.begin(), two.bytes.begin() + two.table_offset + 2);
  out = ReadHeader(pbi.get(), cut);
  EXPECT_EQ(out.status, VPK_STATUS_OK) << out.detail;
  EXPECT_EQ(pbi->token_partitions, 2);
  // The table would end past the fragment, so there is no piece to hand out and both partitions
  // stay empty.
  EXPECT_EQ(pbi->fragment_sizes[1], 0u);
  EXPECT_EQ(pbi->fragment_sizes[2], 0u);

  // Only the tag of an inter frame: every guarded field is lost.
  const uint32_t tag = 1 | 0x10 | (40u << 5);
  out = ReadHeader(pbi.get(), {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                               static_cast<uint8_t>(tag >> 16)});
  EXPECT_EQ(out.status, VPK_STATUS_OK) << out.detail;
  // Set by the guarded reads, which found the data exhausted.
  EXPECT_EQ(pbi->mb.corrupted, 1);
  // The safe values differ: the last frame is still refreshed, while golden and the saved
  // probabilities are left alone.
  EXPECT_EQ(pbi->common.refresh_last_frame, 1);
  EXPECT_EQ(pbi->common.refresh_golden_frame, 0);
  EXPECT_EQ(pbi->common.refresh_entropy_probs, 0);
}

TEST(Vp8FrameHeaderTest, FragmentsCarryThePartitions) {
  DecoderPtr pbi = MakeDecoder();
  vp8_test_frame f;
  // Code 3 means eight token partitions.
  f.partition_code = 3;
  // Each partition starts with its own index, so the read at the end tells which one a decoder was
  // given.
  f.tokens = [](vp8_bool_encoder* w, int index) { vp8_write_literal(w, index, 8); };
  const vp8_test_packet packet = vp8_build_frame(f);
  const uint8_t* b = packet.bytes.data();
  // Fragment 0 holds the first partition, the size table and partition 1;
  // then partitions 2..5 and 6..8 come as two more fragments.
  pbi->fragment_ptrs[0] = b;
  // Offsets count from 0, so entry 1 is the end of the first token partition.
  pbi->fragment_sizes[0] = packet.partition_offsets[1];
  pbi->fragment_ptrs[1] = b + packet.partition_offsets[1];
  // Covers indices 1 to 4, whose boundaries are known only from the size table in fragment 0.
  pbi->fragment_sizes[1] = packet.partition_offsets[5] - packet.partition_offsets[1];
  pbi->fragment_ptrs[2] = b + packet.partition_offsets[5];
  pbi->fragment_sizes[2] = packet.bytes.size() - packet.partition_offsets[5];
  pbi->fragment_count = 3;
  // Starts at a value the reader does not return, so the check for 0 below proves that the call
  // set it.
  int result = 1;
  ASSERT_EQ(vp8_run_guarded(&pbi->common.error,
                            [&] { result = vp8_decoder_read_frame_header(pbi.get()); }),
            VPK_STATUS_OK)
      << pbi->common.error.detail;
  EXPECT_EQ(result, 0);
  // Three fragments came in and nine go out: the first partition and eight token partitions.
  ASSERT_EQ(pbi->fragment_count, 9);
  for (int i = 0; i < 8; ++i) {
    // The pointers must lead into the original packet, as partitions are located within the
    // fragments and not copied.
    EXPECT_EQ(pbi->fragment_ptrs[i + 1], b + packet.partition_offsets[i]);
    EXPECT_EQ(vp8_bool_read_literal(8, &pbi->mbc[i]), i);
  }
}

}  // namespace
