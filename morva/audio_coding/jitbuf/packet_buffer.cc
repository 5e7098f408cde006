/*
 * Stores payloads in a ring and finds them again by time stamp, with slot table and payload words
 * both inside memory the caller owns. Insertion moves a slot index and a word position forward
 * together, while removal can free a slot anywhere and moves neither. A reader first searches for
 * a slot, then extracts or removes it by index. A payload length of 0 marks a free slot, and the
 * packet count must change whenever a length goes to or from 0. Initialisation has to come first,
 * since a null payload_start makes insertion, search and extraction fail. The splitter sits on top
 * and sends each piece through the normal insertion.
 */
#include "morva/audio_coding/jitbuf/packet_buffer.h"

#include <cstring>

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace {

// Leaves the packet count alone: the caller either subtracts one or, in a flush, sets it to 0.
void PacketBufferEmptySlot(MorvaJitBuf_PacketBuf* buffer, int slot) {
  buffer->payload_type[slot] = -1;
  buffer->payload_length[slot] = 0;
  buffer->sequence[slot] = 0;
  buffer->timestamp[slot] = 0;
  buffer->redundancy[slot] = 0;
  buffer->waiting_time[slot] = 0;
  buffer->location[slot] = 0;
}

// The occupied slot whose payload lies lowest in the payload area; -1 when
// none is occupied.
int PacketBufferLowestPayload(const MorvaJitBuf_PacketBuf* buffer) {
  int lowest = -1;
  for (int slot = 0; slot < buffer->slots; ++slot) {
    if (buffer->payload_length[slot] == 0) continue;
    if (lowest == -1 || buffer->location[slot] < buffer->location[lowest]) lowest = slot;
  }
  return lowest;
}

// The first occupied slot from |from| upward, wrapping round; -1 for none.
int PacketBufferNextOccupied(const MorvaJitBuf_PacketBuf* buffer, int from) {
  // The search includes the starting slot itself. With 10 slots and a start of 8 it looks at 8, 9,
  // 0, 1 and so on.
  for (int step = 0; step < buffer->slots; ++step) {
    const int slot = (from + step) % buffer->slots;
    if (buffer->payload_length[slot] != 0) return slot;
  }
  return -1;
}

// Both ends of the type range are inclusive. A row with 0 bytes and 0 slots makes its types known
// without adding any need for room.
struct PacketBufferSizeRow {
  int16_t first_type;
  int16_t last_type;
  int bytes;
  int slots;
};

// Largest payload and slot count per decoder type.
constexpr PacketBufferSizeRow kPacketBufferSizes[] = {
    {1, 4, 1680, 30},   {5, 5, 380, 10},    {6, 6, 960, 8},     {7, 7, 1560, 8},
    {8, 8, 3360, 15},   {9, 9, 6720, 15},   {10, 10, 13440, 15}, {11, 11, 20160, 15},
    {12, 12, 3360, 15}, {13, 13, 6720, 15}, {14, 14, 13440, 15}, {15, 16, 1680, 15},
    {17, 19, 0, 0},     {20, 20, 6720, 15}, {21, 21, 210, 20},  {22, 22, 840, 10},
    {23, 23, 400, 10},  {24, 24, 600, 10},  {25, 25, 800, 10},  {26, 26, 1000, 10},
    {27, 27, 420, 10},  {28, 28, 630, 10},  {29, 29, 840, 10},  {30, 30, 630, 10},
    {31, 31, 840, 10},  {32, 32, 1260, 10}, {33, 36, 1250, 10}, {37, 37, 340, 10},
    {38, 38, 384, 10},  {39, 39, 744, 10},
};

// Inserts |length| bytes of |whole| from |offset| on with time stamp |timestamp|.
int PacketBufferInsertPiece(MorvaJitBuf_PacketBuf* buffer, const MorvaJitBuf_Packet* whole,
                            int offset, int length, uint32_t timestamp, int16_t* flushed) {
  MorvaJitBuf_Packet piece = *whole;
  piece.payload = whole->payload + offset;
  piece.length = static_cast<int16_t>(length);
  piece.timestamp = timestamp;
  piece.starts_odd = static_cast<int16_t>((whole->starts_odd + offset) & 1);
  // Insertion resets its flag on entry, so each piece gets its own; sharing one would lose a flush
  // caused by an earlier piece.
  int16_t piece_flushed = 0;
  const int result = MorvaJitBuf_PacketBufferInsert(buffer, &piece, &piece_flushed);
  *flushed = static_cast<int16_t>(*flushed | piece_flushed);
  return result;
}

}  // namespace

int MorvaJitBuf_PacketBufferInit(MorvaJitBuf_PacketBuf* buffer, int slots, int16_t* memory,
                                 int words) {
  // Memory that is missing, misaligned for the slot table's 32-bit words or
  // too small to hold the table is refused: the table is laid in it.
  if (words < kJitBufMinBufferWords || memory == nullptr || slots < kJitBufMinSlots ||
      slots > kJitBufMaxSlots || reinterpret_cast<uintptr_t>(memory) % alignof(uint32_t) != 0 ||
      words <= kJitBufWordsPerSlot * slots) {
    return -kJitBufPBufferInitError;
  }
  *buffer = MorvaJitBuf_PacketBuf();
  std::memset(memory, 0, sizeof(int16_t) * static_cast<size_t>(words));
  buffer->slots = slots;
  // Offsets count 16-bit words. The 32-bit tables start at 0, 2 and 8 words a slot, which is even
  // for any slot count, so the alignment checked above holds for them too. With 10 slots in 200
  // words the table takes 100 and leaves 100 for payloads.
  buffer->timestamp = reinterpret_cast<uint32_t*>(memory);
  buffer->location = reinterpret_cast<uint32_t*>(memory + 2 * slots);
  buffer->sequence = reinterpret_cast<uint16_t*>(memory + 4 * slots);
  buffer->payload_type = memory + 5 * slots;
  buffer->payload_length = memory + 6 * slots;
  buffer->redundancy = memory + 7 * slots;
  buffer->waiting_time = reinterpret_cast<int32_t*>(memory + 8 * slots);
  buffer->payload_start = memory + kJitBufWordsPerSlot * slots;
  buffer->payload_area_words = words - kJitBufWordsPerSlot * slots;
  // Zeroed memory would read as payload type 0, so empty slots need their own mark.
  for (int slot = 0; slot < slots; ++slot) buffer->payload_type[slot] = -1;
  return 0;
}

// Payload words are not cleared, and the discard count and packet size survive.
void MorvaJitBuf_PacketBufferFlush(MorvaJitBuf_PacketBuf* buffer) {
  if (buffer->payload_start == nullptr) return;
  for (int slot = 0; slot < buffer->slots; ++slot) PacketBufferEmptySlot(buffer, slot);
  buffer->packets = 0;
  buffer->write_position = 0;
  buffer->insert_slot = 0;
}

// Duplicates are not looked for: a packet with the same sequence number or time stamp takes a slot
// of its own.
int MorvaJitBuf_PacketBufferInsert(MorvaJitBuf_PacketBuf* buffer, const MorvaJitBuf_Packet* packet,
                                   int16_t* flushed) {
  *flushed = 0;
  // A payload longer than one answer's payload list can carry is refused
  // here: stored, it would be copied into that list past its end when it is
  // taken out for decoding.
  const int length = packet->length;
  if (buffer->payload_start == nullptr || length <= 0 || length > kJitBufMaxPayloadBytes) {
    return -1;
  }
  const int words = (length + 1) / 2;
  if (words > buffer->payload_area_words) return -1;

  // An empty buffer restarts at the front, so a payload as large as the whole area still fits.
  if (buffer->packets == 0) {
    buffer->write_position = 0;
    buffer->insert_slot = 0;
  } else {
    buffer->insert_slot = (buffer->insert_slot + 1) % buffer->slots;
    int oldest;
    // The comparison is strict, so a payload that would end exactly at the area's end goes to the
    // front instead. In a 100-word area, 20 words at position 80 give 100 < 100, which fails, and
    // the write position returns to 0.
    if (buffer->write_position + words < buffer->payload_area_words) {
      oldest = PacketBufferNextOccupied(buffer, buffer->insert_slot);
    } else {
      buffer->write_position = 0;
      oldest = PacketBufferLowestPayload(buffer);
      // Here the count says packets exist but no slot is occupied. The flush brings the two back
      // into agreement, and the new packet is refused.
      if (oldest == -1) {
        MorvaJitBuf_PacketBufferFlush(buffer);
        *flushed = 1;
        return -1;
      }
    }
    // The range is half open: 20 words written at 0 do not touch a payload that starts at word 20,
    // but do hit one that starts at 19.
    const uint32_t start = static_cast<uint32_t>(buffer->write_position);
    const bool overwrites = oldest != -1 && buffer->location[oldest] >= start &&
                            buffer->location[oldest] < start + static_cast<uint32_t>(words);
    // Running out of slots flushes as well: with 3 slots filled, the fourth insertion comes round
    // to slot 0 and finds it occupied.
    if (overwrites || buffer->payload_length[buffer->insert_slot] != 0) {
      MorvaJitBuf_PacketBufferFlush(buffer);
      *flushed = 1;
    }
  }

  // Slot and destination may be read only now, because a flush above sets both back to 0.
  const int slot = buffer->insert_slot;
  int16_t* to = buffer->payload_start + buffer->write_position;
  // Exactly |length| bytes are read; an odd length leaves a zero pad byte.
  to[words - 1] = 0;
  std::memcpy(to, packet->payload, static_cast<size_t>(length));
  buffer->location[slot] = static_cast<uint32_t>(buffer->write_position);
  buffer->payload_length[slot] = static_cast<int16_t>(length);
  buffer->payload_type[slot] = packet->payload_type;
  buffer->sequence[slot] = packet->sequence;
  buffer->timestamp[slot] = packet->timestamp;
  buffer->redundancy[slot] = packet->redundancy;
  buffer->waiting_time[slot] = 0;
  ++buffer->packets;
  // After a payload that filled the whole area this equals the area size; the next insertion into
  // a non-empty buffer then wraps.
  buffer->write_position += words;
  return 0;
}

// The packet ends up pointing into payload_out, so that memory must outlive its use. The packet's
// ssrc is not stored in the buffer and stays as the caller had it.
int MorvaJitBuf_PacketBufferExtract(MorvaJitBuf_PacketBuf* buffer, MorvaJitBuf_Packet* packet,
                                    int16_t* payload_out, int slot, int32_t* waiting_time) {
  if (buffer->payload_start == nullptr) return -kJitBufPBufferNotInitialized;
  if (slot < 0 || slot >= buffer->slots) return -kJitBufUnknownError;
  if (buffer->payload_length[slot] == 0) {
    packet->length = 0;
    return -kJitBufPBufferNonexistingPacket;
  }
  const int length = buffer->payload_length[slot];
  // Whole words are copied, pad byte included: a 3-byte payload writes 4 bytes.
  std::memcpy(payload_out, buffer->payload_start + buffer->location[slot],
              sizeof(int16_t) * static_cast<size_t>((length + 1) / 2));
  packet->payload = reinterpret_cast<const uint8_t*>(payload_out);
  packet->length = static_cast<int16_t>(length);
  packet->payload_type = buffer->payload_type[slot];
  packet->sequence = buffer->sequence[slot];
  packet->timestamp = buffer->timestamp[slot];
  packet->redundancy = buffer->redundancy[slot];
  packet->starts_odd = 0;
  *waiting_time = buffer->waiting_time[slot];
  // Must come last, since it clears the slot fields read above.
  MorvaJitBuf_PacketBufferRemove(buffer, slot);
  return 0;
}

// Ignoring an empty slot keeps a repeated removal from lowering the count twice.
void MorvaJitBuf_PacketBufferRemove(MorvaJitBuf_PacketBuf* buffer, int slot) {
  if (buffer->payload_start == nullptr || slot < 0 || slot >= buffer->slots ||
      buffer->payload_length[slot] == 0) {
    return;
  }
  PacketBufferEmptySlot(buffer, slot);
  --buffer->packets;
}

int MorvaJitBuf_PacketBufferFindLowestTimestamp(MorvaJitBuf_PacketBuf* buffer, uint32_t current,
                                                uint32_t* timestamp, int* slot,
                                                int discard_old, int16_t* payload_type) {
  if (buffer->payload_start == nullptr) return -kJitBufPBufferNotInitialized;
  *timestamp = 0;
  *slot = -1;
  *payload_type = -1;
  if (buffer->packets == 0) return 0;
  int best = -1;
  int32_t best_distance = 0;
  for (int i = 0; i < buffer->slots; ++i) {
    if (buffer->payload_length[i] == 0) continue;
    // The unsigned subtraction wraps before the signed reading, so order survives a time stamp
    // wrap: 5 against a current 0xFFFFFFFB gives 10, not a huge negative number.
    const int32_t distance = static_cast<int32_t>(buffer->timestamp[i] - current);
    // Both bounds are exclusive: 29999 behind is dropped, while 30000 behind stays and can still
    // be chosen.
    if (discard_old && distance < 0 && distance > -30000) {
      // A redundant copy that playout has passed is no late packet.
      const bool late = buffer->redundancy[i] == 0;
      MorvaJitBuf_PacketBufferRemove(buffer, i);
      // The counter stops at its maximum instead of wrapping to 0.
      if (late && buffer->discarded < UINT16_MAX) ++buffer->discarded;
      continue;
    }
    // Strict comparisons leave a full tie with the slot met first, the lower one.
    if (best == -1 || distance < best_distance ||
        (distance == best_distance && buffer->redundancy[i] < buffer->redundancy[best])) {
      best = i;
      best_distance = distance;
    }
  }
  // Discarding may have emptied the buffer, in which case the defaults set above stand.
  if (best != -1) {
    *slot = best;
    *timestamp = buffer->timestamp[best];
    *payload_type = buffer->payload_type[best];
  }
  return 0;
}

int32_t MorvaJitBuf_PacketBufferGetSize(const MorvaJitBuf_PacketBuf* buffer) {
  int32_t occupied = 0;
  for (int slot = 0; slot < buffer->slots; ++slot) {
    if (buffer->payload_length[slot] != 0) ++occupied;
  }
  const int32_t size = buffer->packet_size * occupied;
  return size < 0 ? 0 : size;
}

void MorvaJitBuf_IncrementWaitingTimes(MorvaJitBuf_PacketBuf* buffer) {
  for (int slot = 0; slot < buffer->slots; ++slot) {
    if (buffer->payload_length[slot] != 0 && buffer->waiting_time[slot] < INT32_MAX) {
      ++buffer->waiting_time[slot];
    }
  }
}

// The two maxima are taken separately and may come from different types: types 1 and 11 together
// give 30 slots and 20160 bytes, reported as 20160 + 20 * 30 = 20760.
int MorvaJitBuf_GetDefaultCodecSettings(const int16_t* decoder_types, int count, int* bytes,
                                        int* slots) {
  int result = 0;
  int most_bytes = 0;
  int most_slots = 0;
  for (int i = 0; i < count; ++i) {
    bool known = false;
    for (const PacketBufferSizeRow& row : kPacketBufferSizes) {
      if (decoder_types[i] >= row.first_type && decoder_types[i] <= row.last_type) {
        known = true;
        if (row.bytes > most_bytes) most_bytes = row.bytes;
        if (row.slots > most_slots) most_slots = row.slots;
      }
    }
    if (!known) result = -kJitBufCodecDbUnknownCodec;
  }
  *slots = most_slots;
  *bytes = most_bytes + 20 * most_slots;
  return result;
}

// A failure part way leaves the pieces already inserted in the buffer. A later piece can also
// flush earlier ones of the same payload while the result is still 0; only the flushed flag tells.
int MorvaJitBuf_SplitAndInsertPayload(const MorvaJitBuf_Packet* packet,
                                      MorvaJitBuf_PacketBuf* buffer,
                                      const MorvaJitBuf_SplitInfo* split, int16_t* flushed) {
  *flushed = 0;
  const int length = packet->length;
  if (split->unit_bytes == -1 || split->unit_bytes == 0) {
    return PacketBufferInsertPiece(buffer, packet, 0, length, packet->timestamp, flushed) == 0
               ? 0
               : -kJitBufPBufferInsertError5;
  }
  uint32_t timestamp = packet->timestamp;
  int offset = 0;
  if (split->unit_bytes < -10) {
    // Sample-based: chunks below 40 ms, made even.
    const int shift = split->unit_time < 0 ? 0 : (split->unit_time > 2 ? 2 : split->unit_time);
    // The limit in bytes: unit_bytes -12 with unit_time 1 gives 160 * 2 = 320. The factor is at
    // least 1 here, so the halving below ends.
    const int forty_ms = (80 << shift) * (-split->unit_bytes - 10);
    int chunk = length;
    while (chunk >= forty_ms) chunk >>= 1;
    // Clearing the low bit of a 1-byte chunk would make it 0, hence the test.
    if (chunk > 1) chunk &= ~1;
    // Stops while one to just under two chunks remain, and the final insertion takes all of that.
    // For a limit of 320, 1280 bytes halve to 160 and give eight pieces, while 161 bytes make a
    // chunk of 160, skip the loop and go in whole.
    while (chunk > 0 && length - offset >= 2 * chunk) {
      if (PacketBufferInsertPiece(buffer, packet, offset, chunk, timestamp, flushed) != 0) {
        return -kJitBufPBufferInsertError1;
      }
      // Advances by the chunk's samples: 160 bytes at shift 1 are 160 samples, at shift 0 they are
      // 320.
      timestamp += static_cast<uint32_t>((2 * chunk) >> shift);
      offset += chunk;
    }
    return PacketBufferInsertPiece(buffer, packet, offset, length - offset, timestamp, flushed) ==
                   0
               ? 0
               : -kJitBufPBufferInsertError2;
  }
  // Frame-based.
  const int frame = split->unit_bytes;
  while (length - offset >= frame) {
    if (PacketBufferInsertPiece(buffer, packet, offset, frame, timestamp, flushed) != 0) {
      return -kJitBufPBufferInsertError3;
    }
    timestamp += static_cast<uint32_t>(split->unit_time);
    offset += frame;
  }
  // An exact multiple leaves no rest, and inserting 0 bytes would be refused as an error. With
  // 38-byte frames, 190 bytes give five pieces, and 40 bytes give one frame and a 2-byte rest.
  if (length - offset > 0 &&
      PacketBufferInsertPiece(buffer, packet, offset, length - offset, timestamp, flushed) != 0) {
    return -kJitBufPBufferInsertError4;
  }
  return 0;
}
