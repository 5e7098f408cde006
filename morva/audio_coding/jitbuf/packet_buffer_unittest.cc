#include "morva/audio_coding/jitbuf/packet_buffer.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace {

// A buffer of |slots| slots over |words| words of its own memory.
class PacketBufferTestBuffer {
 public:
  PacketBufferTestBuffer(int slots, int words) : memory_((words + 1) / 2 + 1) {
    init_result_ = MorvaJitBuf_PacketBufferInit(&buffer_, slots, reinterpret_cast<int16_t*>(memory_.data()),
                                                words);
  }
  MorvaJitBuf_PacketBuf* get() { return &buffer_; }
  int init_result() const { return init_result_; }

  // Inserts |bytes| bytes (all |fill|) at |timestamp|.
  int Insert(uint32_t timestamp, int bytes, int16_t* flushed, uint16_t sequence = 0,
             int16_t redundancy = 0, uint8_t fill = 0x5A) {
    std::vector<uint8_t> payload(static_cast<size_t>(bytes), fill);
    MorvaJitBuf_Packet packet;
    packet.timestamp = timestamp;
    packet.sequence = sequence;
    packet.payload_type = 0;
    packet.payload = payload.data();
    packet.length = static_cast<int16_t>(bytes);
    packet.redundancy = redundancy;
    return MorvaJitBuf_PacketBufferInsert(&buffer_, &packet, flushed);
  }

  // Takes every packet out in time-stamp order.
  std::vector<MorvaJitBuf_Packet> TakeAll(std::vector<std::vector<uint8_t>>* payloads = nullptr) {
    std::vector<MorvaJitBuf_Packet> out;
    while (true) {
      uint32_t timestamp;
      int slot;
      int16_t type;
      MorvaJitBuf_PacketBufferFindLowestTimestamp(&buffer_, 0, &timestamp, &slot, 0, &type);
      if (slot < 0) break;
      std::vector<int16_t> words(kJitBufMaxPayloadBytes / 2 + 1);
      MorvaJitBuf_Packet packet;
      int32_t waited;
      if (MorvaJitBuf_PacketBufferExtract(&buffer_, &packet, words.data(), slot, &waited) != 0) break;
      if (payloads) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words.data());
        payloads->emplace_back(bytes, bytes + packet.length);
      }
      packet.payload = nullptr;
      out.push_back(packet);
    }
    return out;
  }

 private:
  std::vector<int32_t> memory_;
  MorvaJitBuf_PacketBuf buffer_ = {};
  int init_result_ = 0;
};

TEST(JitBufPacketBuffer, InitRefusesBadSizesAndCallsBeforeMemory) {
  for (auto [slots, words] : {std::pair{601, 10000}, {1, 10000}, {0, 10000}, {2, 149}, {60, 600}}) {
    PacketBufferTestBuffer buffer(slots, words);
    EXPECT_EQ(-kJitBufPBufferInitError, buffer.init_result()) << slots << " " << words;
  }
  std::vector<int32_t> memory(100);
  MorvaJitBuf_PacketBuf buffer = {};
  EXPECT_EQ(-kJitBufPBufferInitError, MorvaJitBuf_PacketBufferInit(&buffer, 2, nullptr, 200));
  EXPECT_EQ(-kJitBufPBufferInitError,
            MorvaJitBuf_PacketBufferInit(&buffer, 2, reinterpret_cast<int16_t*>(memory.data()) + 1, 150));

  // Nothing works before memory is given; nothing breaks either.
  uint8_t byte = 1;
  MorvaJitBuf_Packet packet;
  packet.payload = &byte;
  packet.length = 1;
  int16_t flushed = 0;
  EXPECT_EQ(-1, MorvaJitBuf_PacketBufferInsert(&buffer, &packet, &flushed));
  int16_t words[4];
  int32_t waited;
  EXPECT_EQ(-kJitBufPBufferNotInitialized, MorvaJitBuf_PacketBufferExtract(&buffer, &packet, words, 0, &waited));
  uint32_t timestamp;
  int slot;
  int16_t type;
  EXPECT_EQ(-kJitBufPBufferNotInitialized,
            MorvaJitBuf_PacketBufferFindLowestTimestamp(&buffer, 0, &timestamp, &slot, 1, &type));
  MorvaJitBuf_PacketBufferFlush(&buffer);
  EXPECT_EQ(0, MorvaJitBuf_PacketBufferGetSize(&buffer));
}

TEST(JitBufPacketBuffer, SplitsPayloadsByTheirRules) {
  const struct {
    MorvaJitBuf_SplitInfo split;
    int bytes;
    std::vector<int> pieces;  // bytes of each packet
    uint32_t step;            // time stamps apart
  } cases[] = {
      {{-12, 1}, 1280, {160, 160, 160, 160, 160, 160, 160, 160}, 160},  // 160 ms of G.711
      {{-12, 1}, 400, {200, 200}, 200},                                // 50 ms of G.711
      {{-12, 1}, 320, {160, 160}, 160},
      {{-12, 1}, 161, {161}, 0},  // below 40 ms: whole
      {{-12, 2}, 640, {320, 320}, 160},      // 40 ms of L16 at 8 kHz
      {{-14, 2}, 1280, {640, 640}, 320},     // ... at 16 kHz
      {{-18, 2}, 2560, {1280, 1280}, 640},   // ... at 32 kHz
      {{-14, 0}, 320, {160, 160}, 320},      // 40 ms of G.722 (16 kHz samples)
      {{38, 160}, 190, {38, 38, 38, 38, 38}, 160},  // iLBC 20 ms frames
      {{50, 240}, 100, {50, 50}, 240},              // iLBC 30 ms frames
      {{38, 160}, 40, {38, 2}, 160},                // a frame and a rest
      {{-1, 0}, 900, {900}, 0},                     // not split
  };
  for (const auto& c : cases) {
    PacketBufferTestBuffer buffer(240, 56160);
    std::vector<uint8_t> payload(static_cast<size_t>(c.bytes));
    for (int i = 0; i < c.bytes; ++i) payload[i] = static_cast<uint8_t>(i * 13);
    MorvaJitBuf_Packet packet;
    packet.timestamp = 0xFFFFFF00u;  // the pieces' time stamps wrap
    packet.sequence = 9;
    packet.payload = payload.data();
    packet.length = static_cast<int16_t>(c.bytes);
    int16_t flushed = 1;
    ASSERT_EQ(0, MorvaJitBuf_SplitAndInsertPayload(&packet, buffer.get(), &c.split, &flushed)) << c.bytes;
    EXPECT_EQ(0, flushed);
    std::vector<std::vector<uint8_t>> payloads;
    const std::vector<MorvaJitBuf_Packet> pieces = buffer.TakeAll(&payloads);
    ASSERT_EQ(c.pieces.size(), pieces.size()) << c.bytes;
    size_t offset = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(c.pieces[i], pieces[i].length) << c.bytes << " piece " << i;
      EXPECT_EQ(static_cast<uint32_t>(0xFFFFFF00u + c.step * i), pieces[i].timestamp) << c.bytes << " piece " << i;
      EXPECT_EQ(9, pieces[i].sequence);
      EXPECT_EQ(std::vector<uint8_t>(payload.begin() + offset, payload.begin() + offset + c.pieces[i]),
                payloads[i]);
      offset += c.pieces[i];
    }
  }
}

TEST(JitBufPacketBuffer, OverwritingInsertFlushesAndKeepsTheNewPacket) {
  // 10 slots and a payload area of 100 words: the fifth 40-byte payload
  // would run into the first.
  PacketBufferTestBuffer buffer(10, 200);
  int16_t flushed = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(0, buffer.Insert(160 * i, 40, &flushed));
    EXPECT_EQ(0, flushed);
  }
  // Taking the oldest out frees its room: the next one fits at the start.
  std::vector<int16_t> words(64);
  MorvaJitBuf_Packet packet;
  int32_t waited;
  ASSERT_EQ(0, MorvaJitBuf_PacketBufferExtract(buffer.get(), &packet, words.data(), 0, &waited));
  ASSERT_EQ(0, buffer.Insert(640, 40, &flushed));
  EXPECT_EQ(0, flushed);
  EXPECT_EQ(4, buffer.get()->packets);
  // Now the next one would run into the second payload.
  ASSERT_EQ(0, buffer.Insert(800, 40, &flushed, 0, 0, 0x77));
  EXPECT_EQ(1, flushed);
  EXPECT_EQ(1, buffer.get()->packets);
  std::vector<std::vector<uint8_t>> payloads;
  const auto left = buffer.TakeAll(&payloads);
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(800u, left[0].timestamp);
  EXPECT_EQ(std::vector<uint8_t>(40, 0x77), payloads[0]);

  // More packets than slots flush as well, and a payload longer than the
  // area or than one answer can carry is refused.
  PacketBufferTestBuffer small(3, 1000);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, small.Insert(i, 4, &flushed));
  ASSERT_EQ(0, small.Insert(3, 4, &flushed));
  EXPECT_EQ(1, flushed);
  EXPECT_EQ(1, small.get()->packets);
  EXPECT_EQ(-1, small.Insert(4, 2 * 971 + 1, &flushed));
  EXPECT_EQ(-1, small.Insert(4, 0, &flushed));
  PacketBufferTestBuffer large(2, 10000);
  EXPECT_EQ(-1, large.Insert(0, kJitBufMaxPayloadBytes + 1, &flushed));
  EXPECT_EQ(0, large.Insert(0, kJitBufMaxPayloadBytes, &flushed));
}

TEST(JitBufPacketBuffer, LowestTimestampTiesAndDiscards) {
  PacketBufferTestBuffer buffer(20, 2000);
  int16_t flushed;
  // Equal time stamps: a redundant copy in the lower slot loses to the
  // primary; two primaries go by slot.
  ASSERT_EQ(0, buffer.Insert(1000, 10, &flushed, 1, 1));
  ASSERT_EQ(0, buffer.Insert(1000, 10, &flushed, 2, 0));
  ASSERT_EQ(0, buffer.Insert(1000, 10, &flushed, 3, 0));
  uint32_t timestamp;
  int slot;
  int16_t type;
  ASSERT_EQ(0, MorvaJitBuf_PacketBufferFindLowestTimestamp(buffer.get(), 1000, &timestamp, &slot, 1, &type));
  EXPECT_EQ(1, slot);
  EXPECT_EQ(1000u, timestamp);
  EXPECT_EQ(0, type);
  MorvaJitBuf_PacketBufferRemove(buffer.get(), 1);
  MorvaJitBuf_PacketBufferFindLowestTimestamp(buffer.get(), 1000, &timestamp, &slot, 1, &type);
  EXPECT_EQ(2, slot);

  // Discarding: 1 and 29999 samples behind go (the redundant copy without
  // counting), 30000 behind stays and, being furthest behind, comes first.
  PacketBufferTestBuffer old(20, 2000);
  const uint32_t now = 100;  // differences wrap below 0
  ASSERT_EQ(0, old.Insert(now - 1, 10, &flushed));
  ASSERT_EQ(0, old.Insert(now - 29999, 10, &flushed));
  ASSERT_EQ(0, old.Insert(now - 5, 10, &flushed, 0, 1));
  ASSERT_EQ(0, old.Insert(now - 30000, 10, &flushed));
  ASSERT_EQ(0, old.Insert(now + 7, 10, &flushed));
  ASSERT_EQ(0, MorvaJitBuf_PacketBufferFindLowestTimestamp(old.get(), now, &timestamp, &slot, 0, &type));
  EXPECT_EQ(now - 30000, timestamp);
  EXPECT_EQ(5, old.get()->packets);  // without discarding nothing goes
  ASSERT_EQ(0, MorvaJitBuf_PacketBufferFindLowestTimestamp(old.get(), now, &timestamp, &slot, 1, &type));
  EXPECT_EQ(now - 30000, timestamp);
  EXPECT_EQ(2, old.get()->packets);
  EXPECT_EQ(2, old.get()->discarded);

  PacketBufferTestBuffer empty(20, 2000);
  timestamp = 5;
  ASSERT_EQ(0, MorvaJitBuf_PacketBufferFindLowestTimestamp(empty.get(), 0, &timestamp, &slot, 1, &type));
  EXPECT_EQ(-1, slot);
  EXPECT_EQ(0u, timestamp);
  EXPECT_EQ(-1, type);
}

TEST(JitBufPacketBuffer, ExtractCountsAndOddLengths) {
  PacketBufferTestBuffer buffer(8, 500);
  int16_t flushed;
  // A 3-byte payload from a block of exactly 3 bytes: nothing past it is read.
  auto odd = std::make_unique<uint8_t[]>(3);
  odd[0] = 1;
  odd[1] = 2;
  odd[2] = 3;
  MorvaJitBuf_Packet packet;
  packet.timestamp = 77;
  packet.sequence = 5;
  packet.payload_type = 8;
  packet.payload = odd.get();
  packet.length = 3;
  packet.redundancy = 1;
  ASSERT_EQ(0, MorvaJitBuf_PacketBufferInsert(buffer.get(), &packet, &flushed));
  MorvaJitBuf_IncrementWaitingTimes(buffer.get());
  MorvaJitBuf_IncrementWaitingTimes(buffer.get());
  buffer.get()->packet_size = 160;
  EXPECT_EQ(160, MorvaJitBuf_PacketBufferGetSize(buffer.get()));

  int16_t words[2] = {-1, -1};
  MorvaJitBuf_Packet out;
  int32_t waited = 0;
  EXPECT_EQ(-kJitBufUnknownError, MorvaJitBuf_PacketBufferExtract(buffer.get(), &out, words, 8, &waited));
  EXPECT_EQ(-kJitBufPBufferNonexistingPacket, MorvaJitBuf_PacketBufferExtract(buffer.get(), &out, words, 1, &waited));
  EXPECT_EQ(0, out.length);
  ASSERT_EQ(0, MorvaJitBuf_PacketBufferExtract(buffer.get(), &out, words, 0, &waited));
  EXPECT_EQ(2, waited);
  EXPECT_EQ(3, out.length);
  EXPECT_EQ(77u, out.timestamp);
  EXPECT_EQ(5, out.sequence);
  EXPECT_EQ(8, out.payload_type);
  EXPECT_EQ(1, out.redundancy);  // kept, so that a redundant copy stays marked
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(2, bytes[1]);
  EXPECT_EQ(3, bytes[2]);
  EXPECT_EQ(0, bytes[3]);  // the pad byte
  EXPECT_EQ(0, buffer.get()->packets);
  EXPECT_EQ(-kJitBufPBufferNonexistingPacket, MorvaJitBuf_PacketBufferExtract(buffer.get(), &out, words, 0, &waited));
}

TEST(JitBufPacketBuffer, DefaultSettingsForDecoderTypes) {
  // The audio coding module's decoder types: the front multiplies by 8
  // and gets 240 slots and 112,320 bytes.
  const std::vector<int16_t> module = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13,
                                       14, 15, 16, 17, 18, 19, 33, 34, 35, 36, 20, 22};
  int bytes = 0, slots = 0;
  ASSERT_EQ(0, MorvaJitBuf_GetDefaultCodecSettings(module.data(), static_cast<int>(module.size()), &bytes, &slots));
  EXPECT_EQ(30, slots);
  EXPECT_EQ(14040, bytes);
  EXPECT_EQ(112320, 8 * bytes);
  const int16_t ilbc_and_unknown[] = {5, 40};
  EXPECT_EQ(-kJitBufCodecDbUnknownCodec, MorvaJitBuf_GetDefaultCodecSettings(ilbc_and_unknown, 2, &bytes, &slots));
  EXPECT_EQ(10, slots);
  EXPECT_EQ(380 + 200, bytes);
}

}  // namespace
