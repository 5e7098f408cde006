/*
 * Checks the RTP payload builders and readers for H.264 with its scalable extension, and the
 * bounded pointer queue, against hand-written bytes. Built packets are compared with literal
 * vectors, while readers get whole, cut and altered payloads, so both acceptance and refusal are
 * pinned. Buffers that a test constructs or has built belong to that test, which gives them back
 * with DezDataBufferRelease.
 */
#include "platform/dez/dezh264rtp.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dezqueue.h"

namespace platform {
namespace {

std::vector<uint8_t> DezRtpTestBytes(const DezDataBuffer& view) {
  return std::vector<uint8_t>(view.data, view.data + view.length);
}

// Both forms are built from the same unit, so only the type changes in the header: 0x74 (NRI 3,
// type 20) turns into 0x7E (NRI 3, type 30).
TEST(DezH264RtpTest, PacsiFormsCarryTheFirstUnitsIdsAndTheFlags) {
  // A slice extension of d = 1, q = 0, t = 2, IDR.
  const uint8_t slice[] = {0x74, 0xC0, 0x10, 0x47, 0x88};
  DezH264SvcPacsi pacsi;
  ASSERT_TRUE(DezH264SvcPacsiConstruct(&pacsi, DEZ_H264_PACSI_CURRENT, slice, sizeof(slice), true,
                                       true, false, 0x21, 0x1234));
  DezDataBuffer built;
  ASSERT_TRUE(DezH264SvcPacsiBuild(&pacsi, &built, DezGetDefaultAllocator()));
  // 0xD6 is 1101 0110: X, Y, A, C and S set, T, P and E clear. The picture id follows high byte
  // first.
  EXPECT_EQ((std::vector<uint8_t>{0x7E, 0xC0, 0x10, 0x47, 0xD6, 0x21, 0x12, 0x34}),
            DezRtpTestBytes(built));
  DezDataBufferRelease(&built);
  ASSERT_TRUE(DezH264SvcPacsiConstruct(&pacsi, DEZ_H264_PACSI_DRAFT02, slice, sizeof(slice), false,
                                       false, true, 9, 0));
  ASSERT_TRUE(DezH264SvcPacsiBuild(&pacsi, &built, DezGetDefaultAllocator()));
  // 0x44 is 0100 0100: the fixed 1 gives 0x40 and end-of-layer 0x04. This form has no place for
  // the picture id, so six bytes come out.
  EXPECT_EQ((std::vector<uint8_t>{0x7E, 0xC0, 0x10, 0x47, 0x44, 9}), DezRtpTestBytes(built));
  DezH264SvcPacsi read;
  ASSERT_TRUE(
      DezH264SvcPacsiParseDraft02(built.data, built.length, &read, nullptr, nullptr, nullptr));
  EXPECT_FALSE(read.intra);
  EXPECT_TRUE(read.end_of_layer);
  EXPECT_EQ(1, read.header.dependency_id);
  EXPECT_EQ(2, read.header.temporal_id);
  DezDataBufferRelease(&built);
  // An AVC unit reads as d = q = t = 0.
  const uint8_t idr[] = {0x65, 0x88};
  ASSERT_TRUE(
      DezH264SvcPacsiConstruct(&pacsi, DEZ_H264_PACSI_CURRENT, idr, 2, true, true, true, 0, 0));
  // Type 5 alone marks the unit as IDR, because its one-byte header has no extension to carry the
  // flag.
  EXPECT_TRUE(pacsi.header.idr);
  EXPECT_EQ(0, pacsi.header.dependency_id);
  EXPECT_FALSE(
      DezH264SvcPacsiConstruct(&pacsi, DEZ_H264_PACSI_CURRENT, slice, 2, true, true, true, 0, 0));
}

TEST(DezH264RtpTest, Draft02ReaderRefusesBadUnits) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    size_t contained;
  };
  // 0xDC is 1101 1100: both intra bits, the fixed 1, first and end of layer set, and the two low
  // bits 0.
  const std::vector<uint8_t> head = {0x7E, 0xC0, 0x80, 0x07, 0xDC, 5};
  auto with = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> b = head;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const Case cases[] = {
      {head, true, 0},
      {with({0, 2, 0x67, 0x42, 0, 1, 0x65}), true, 2},
      {with({0, 0}), false, 0},                       // empty unit
      {with({0, 3, 0x67}), false, 0},                 // past the end
      {with({0}), false, 0},                          // size cut off
      {{0x7E, 0xC0, 0x80, 0x07, 0xDD, 5}, false, 0},  // reserved bits
      {{0x7E, 0xC0, 0x80, 0x07, 0xDC}, false, 0},     // short
      {{0x74, 0xC0, 0x80, 0x07, 0xDC, 5}, false, 0},  // not a PACSI
  };
  for (const Case& c : cases) {
    size_t seen = 0;
    const char* error = nullptr;
    // The lambda captures nothing, as it must to convert to a plain function pointer, so the
    // counter travels through the user argument.
    const bool ok = DezH264SvcPacsiParseDraft02(
        c.bytes.data(), c.bytes.size(), nullptr,
        [](void* user, const uint8_t*, size_t) { ++*static_cast<size_t*>(user); }, &seen, &error);
    EXPECT_EQ(c.ok, ok) << c.bytes.size();
    // Where a row fails on a contained unit it is the first one, so the callback must not have
    // run.
    EXPECT_EQ(c.contained, seen);
    EXPECT_EQ(c.ok, error == nullptr);
  }
}

TEST(DezH264RtpTest, StapAAndIntraDetection) {
  DezDataBuffer units[2];
  const std::vector<uint8_t> sps = {0x67, 0x42}, slice = {0x21, 0x9A, 0x01};
  ASSERT_NE(nullptr, DezDataBufferConstruct(&units[0], sps.size(), DezGetDefaultAllocator()));
  ASSERT_NE(nullptr, DezDataBufferConstruct(&units[1], slice.size(), DezGetDefaultAllocator()));
  std::copy(sps.begin(), sps.end(), units[0].data);
  std::copy(slice.begin(), slice.end(), units[1].data);
  const DezDataBuffer* list[] = {&units[0], &units[1]};
  DezDataBuffer stap;
  ASSERT_TRUE(DezH264RtpPacketBuildStapA(list, 2, &stap, DezGetDefaultAllocator()));
  // The aggregate takes the larger NRI: 0x67 has 3 and 0x21 has 1, so 3 with type 24 gives 0x78.
  EXPECT_EQ((std::vector<uint8_t>{0x78, 0, 2, 0x67, 0x42, 0, 3, 0x21, 0x9A, 0x01}),
            DezRtpTestBytes(stap));
  EXPECT_TRUE(DezH264RtpPacketContainsIntraOrParameterSet(stap.data, stap.length));
  // One byte less puts the second unit past the end, and the payload reads as false although the
  // SPS before it is intact.
  EXPECT_FALSE(DezH264RtpPacketContainsIntraOrParameterSet(stap.data, stap.length - 1));
  EXPECT_FALSE(DezH264RtpPacketContainsIntraOrParameterSet(&list[1]->data[0], 3));
  // Both are type 20 and differ in bit 0x40 of the second byte, the IDR flag.
  const uint8_t idr_ext[] = {0x74, 0xC0, 0x90, 0x07}, ext[] = {0x74, 0x80, 0x90, 0x07};
  EXPECT_TRUE(DezH264RtpPacketContainsIntraOrParameterSet(idr_ext, 4));
  EXPECT_FALSE(DezH264RtpPacketContainsIntraOrParameterSet(ext, 4));
  EXPECT_FALSE(DezH264RtpPacketBuildStapA(list, 0, &stap, DezGetDefaultAllocator()));
  DezDataBufferRelease(&stap);
  for (DezDataBuffer& u : units) DezDataBufferRelease(&u);
}

TEST(DezQueueTest, BoundedAndStoppable) {
  DezQueue queue;
  ASSERT_NE(nullptr, DezQueueConstruct(&queue, 2, DezGetDefaultAllocator()));
  int items[3];
  ASSERT_TRUE(DezQueuePush(&queue, &items[0]));
  ASSERT_TRUE(DezQueuePush(&queue, &items[1]));
  // A third push waits until a pop makes room.
  std::thread pusher([&] { EXPECT_TRUE(DezQueuePush(&queue, &items[2])); });
  void* item = nullptr;
  EXPECT_EQ(DEZ_QUEUE_OK, DezQueuePop(&queue, &item));
  EXPECT_EQ(&items[0], item);
  // After the join the third push is done: one item was taken and one added, so the size is 2
  // whether the thread ran before or after the pop.
  pusher.join();
  EXPECT_EQ(2u, DezQueueSize(&queue));
  // A waiting pop wakes on the stop; queued items stay for try-pop.
  DezQueueStop(&queue);
  // Two items are still queued, yet the blocking pop reports the stop first; the try-pops below
  // drain them, oldest first.
  EXPECT_EQ(DEZ_QUEUE_STOPPED, DezQueuePop(&queue, &item));
  EXPECT_FALSE(DezQueuePush(&queue, &items[0]));
  EXPECT_EQ(DEZ_QUEUE_OK, DezQueueTryPop(&queue, &item));
  EXPECT_EQ(&items[1], item);
  EXPECT_EQ(DEZ_QUEUE_OK, DezQueueTryPop(&queue, &item));
  EXPECT_EQ(DEZ_QUEUE_EMPTY, DezQueueTryPop(&queue, &item));
  DezQueueDestruct(&queue);
  DezQueue empty;
  EXPECT_EQ(nullptr, DezQueueConstruct(&empty, 0, DezGetDefaultAllocator()));
}

TEST(DezH264RtpTest, ReceivedPayloadReaders) {
  // STAP-A: sizes checked before the walk.
  const uint8_t stap[] = {0x78, 0, 2, 0x67, 0x42, 0, 1, 0x68};
  DezH264StapAIterator it;
  size_t count = 0;
  ASSERT_TRUE(DezH264RtpPacketParseStapA(stap, sizeof(stap), &it, &count));
  EXPECT_EQ(2u, count);
  const uint8_t* nal;
  size_t n;
  // Starts as true so that the check after the last call proves it was cleared at a clean end.
  bool error = true;
  ASSERT_TRUE(DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &n, &error));
  EXPECT_EQ(2u, n);
  ASSERT_TRUE(DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &n, &error));
  EXPECT_EQ(0x68, nal[0]);
  EXPECT_FALSE(DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &n, &error));
  EXPECT_FALSE(error);
  // 1 leaves a header with no unit, 4 cuts the first unit after one of its two bytes, and 7 leaves
  // the second size with no byte behind it.
  for (size_t cut : {size_t{1}, size_t{4}, size_t{7}})
    EXPECT_FALSE(DezH264RtpPacketParseStapA(stap, cut, &it, nullptr)) << cut;
  // FU-A and the kinds.
  const uint8_t fu[] = {0x7C, 0x85, 0xAA, 0xBB};
  DezH264FuA f;
  ASSERT_TRUE(DezH264RtpPacketParseFuA(fu, sizeof(fu), &f));
  EXPECT_TRUE(f.start);
  EXPECT_FALSE(f.end);
  // 0x7C gives F 0 and NRI 3 (0x60), and 0x85 is the start bit with type 5, so the rebuilt header
  // is 0x65.
  EXPECT_EQ(0x65, f.nal_header);
  EXPECT_EQ(2u, f.length);
  EXPECT_TRUE(DezH264RtpPacketContainsIntraOrParameterSet(fu, sizeof(fu)));
  EXPECT_FALSE(DezH264RtpPacketParseFuA(fu, 2, &f));
  // The low five bits decide: 0x74 is type 20 and counts as VCL, 0x75 is type 21 and does not,
  // 0x60 and 0x7F are types 0 and 31.
  const std::pair<uint8_t, int> kinds[] = {{0x41, 1},  {0x74, 1},  {0x06, 2},  {0x75, 2},
                                           {0x78, 24}, {0x79, 25}, {0x7B, 27}, {0x7C, 28},
                                           {0x7D, 29}, {0x7E, 30}, {0x60, 0},  {0x7F, 0}};
  for (const auto& [byte, kind] : kinds) {
    EXPECT_EQ(kind, DezH264RtpPacketGetKind(&byte, 1)) << int{byte};
  }
  EXPECT_STREQ("STAP-A", DezH264RtpPacketTypeToString(24));
  EXPECT_STREQ("invalid", DezH264RtpPacketTypeToString(0));
}

TEST(DezH264RtpTest, CurrentPacsiAndLayerInformation) {
  // d 1, t 2, X Y A C S, TL0PICIDX 7, IDRPICID 0x0102; then one contained unit.
  std::vector<uint8_t> pacsi = {0x7E, 0xC0, 0x90, 0x47, 0xD6, 7, 1, 2, 0, 1, 0x06};
  DezH264SvcPacsi p;
  bool present = false;
  ASSERT_TRUE(DezH264SvcPacsiParse(pacsi.data(), pacsi.size(), &p, &present, nullptr));
  EXPECT_TRUE(present);
  EXPECT_TRUE(p.first_of_layer);
  EXPECT_FALSE(p.end_of_layer);
  EXPECT_EQ(7, p.tl0_pic_idx);
  EXPECT_EQ(0x0102, p.idr_pic_id);
  const char* why = nullptr;
  // Y asks for eight bytes; seven cut the second byte of IDRPICID.
  EXPECT_FALSE(DezH264SvcPacsiParse(pacsi.data(), 7, &p, &present, &why));  // fields cut
  EXPECT_NE(nullptr, why);
  std::vector<uint8_t> bad = pacsi;
  bad[9] = 5;  // contained unit past the end
  EXPECT_FALSE(DezH264SvcPacsiParse(bad.data(), bad.size(), &p, &present, nullptr));
  // 0x96 is 0xD6 without Y (0x40), so the unit is complete after the flags, at five bytes.
  const std::vector<uint8_t> no_y = {0x7E, 0xC0, 0x90, 0x47, 0x96};
  ASSERT_TRUE(DezH264SvcPacsiParse(no_y.data(), no_y.size(), &p, &present, nullptr));
  EXPECT_FALSE(present);
  // Layer information: from the PACSI with Y, else from the first unit with
  // the extension, or the start of an FU-A.
  auto stap = [](std::vector<std::vector<uint8_t>> units) {
    std::vector<uint8_t> out{0x78};
    for (const auto& u : units) {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(u.size()));
      out.insert(out.end(), u.begin(), u.end());
    }
    return out;
  };
  const std::vector<uint8_t> slice = {0x74, 0x80, 0xA0, 0x67, 0x88};  // d 2, t 3
  DezH264LayerInfo info;
  std::vector<uint8_t> payload = stap({pacsi, slice});
  ASSERT_TRUE(DezH264SvcRtpPacketGetLayerInfo(payload.data(), payload.size(),
                                              DEZ_H264_PACSI_CURRENT, &info));
  EXPECT_TRUE(info.has_tl0);
  // The slice behind the PACSI carries d 2 and t 3, so these values show which unit was read.
  EXPECT_EQ(1, info.dependency_id);
  EXPECT_EQ(2, info.temporal_id);
  payload = stap({no_y, slice});
  ASSERT_TRUE(DezH264SvcRtpPacketGetLayerInfo(payload.data(), payload.size(),
                                              DEZ_H264_PACSI_CURRENT, &info));
  EXPECT_FALSE(info.has_tl0);
  // Without Y the PACSI's own d 1 is passed over and the slice's ids are used.
  EXPECT_EQ(2, info.dependency_id);
  EXPECT_EQ(3, info.temporal_id);
  // 0x94 is the start bit with type 20, so the first three data bytes are the header extension;
  // 0xA0 in it holds d 2.
  const uint8_t fu[] = {0x7C, 0x94, 0x80, 0xA0, 0x67, 0x88};
  ASSERT_TRUE(DezH264SvcRtpPacketGetLayerInfo(fu, sizeof(fu), DEZ_H264_PACSI_CURRENT, &info));
  EXPECT_EQ(2, info.dependency_id);
  const uint8_t avc[] = {0x65, 0x88};
  // A plain type 5 unit has no extension, and that counts as no information rather than as layer
  // 0.
  EXPECT_FALSE(DezH264SvcRtpPacketGetLayerInfo(avc, sizeof(avc), DEZ_H264_PACSI_CURRENT, &info));
}

}  // namespace
}  // namespace platform
