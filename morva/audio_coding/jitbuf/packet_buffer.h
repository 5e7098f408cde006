// The packet buffer of one jitter-buffer instance: received payloads wait
// here until the playout controller takes them for decoding. It lives in one
// block of caller memory, a slot table at the front and a circular payload
// area behind it. Payloads are stored in arrival order and found again by
// time stamp; when one does not fit, the whole buffer is flushed and the new
// packet is all it holds. Also the buffer sizes a set of decoder types needs
// and the splitter that cuts payloads into packets.
#ifndef MORVA_AUDIO_CODING_JITBUF_PACKET_BUFFER_H_
#define MORVA_AUDIO_CODING_JITBUF_PACKET_BUFFER_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/codec_db.h"

// One RTP payload as the jitter buffer handles it. |payload| points at the
// payload's first byte; |starts_odd| records that it began at the second
// byte of a 16-bit word of the received data (as the RFC 2198 splitter
// leaves it), which the buffer undoes when it stores the payload.
struct MorvaJitBuf_Packet {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  int16_t payload_type = -1;
  const uint8_t* payload = nullptr;
  int16_t length = 0;  // bytes
  int16_t starts_odd = 0;
  int16_t redundancy = 0;  // 0 primary, 1 the redundant copy of an RFC 2198 payload
};

constexpr int kJitBufMinSlots = 2;
constexpr int kJitBufMaxSlots = 600;
constexpr int kJitBufMinBufferWords = 150;
constexpr int kJitBufWordsPerSlot = 10;

// The per-slot tables lie at the front of the caller's memory, in this
// order: time stamps (2 words a slot), payload locations (2: 32-bit word
// offsets into the payload area), sequence numbers, payload types, lengths
// in bytes, redundancy counters (1 each) and waiting times (2); the payload
// area follows. Payloads are stored as whole 16-bit words.
struct MorvaJitBuf_PacketBuf {
  int16_t packet_size;  // samples per packet
  int16_t* payload_start;
  int32_t payload_area_words;
  int32_t write_position;  // word offset of the next payload
  int32_t packets;
  int32_t insert_slot;
  int32_t slots;
  uint32_t* timestamp;
  uint32_t* location;
  uint16_t* sequence;
  int16_t* payload_type;  // -1 = empty
  int16_t* payload_length;  // bytes, 0 = empty
  int16_t* redundancy;
  int32_t* waiting_time;  // controller calls since insertion
  uint16_t discarded;  // packets dropped as too old
};

// Lays the buffer out in |memory| (|words| 16-bit words, 4-byte aligned):
// 0, or -4001 for fewer than 150 words, a null or misaligned block, a slot
// count outside 2..600 or a block too small for the slot table.
int MorvaJitBuf_PacketBufferInit(MorvaJitBuf_PacketBuf* buffer, int slots, int16_t* memory,
                                 int words);

// Empties every slot (nothing without memory).
void MorvaJitBuf_PacketBufferFlush(MorvaJitBuf_PacketBuf* buffer);

// Stores |packet|: 0, or -1 without memory or for a length <= 0, above the
// payload area or above what one answer can carry (kJitBufMaxPayloadBytes).
// |flushed| is 1 when the buffer had to be flushed to make room (the packet
// is then all the buffer holds), else 0.
int MorvaJitBuf_PacketBufferInsert(MorvaJitBuf_PacketBuf* buffer, const MorvaJitBuf_Packet* packet,
                                   int16_t* flushed);

// Moves slot |slot| out: its payload into |payload_out| ((length + 1) / 2
// words), its fields into |packet| (payload := payload_out) and its waiting
// time into |waiting_time|. 0, -4009 without memory, -1000 for a slot out
// of range, -4008 (length 0) for an empty slot.
int MorvaJitBuf_PacketBufferExtract(MorvaJitBuf_PacketBuf* buffer, MorvaJitBuf_Packet* packet,
                                    int16_t* payload_out, int slot, int32_t* waiting_time);

// Empties slot |slot| without copying it out (nothing for an empty slot).
void MorvaJitBuf_PacketBufferRemove(MorvaJitBuf_PacketBuf* buffer, int slot);

// The occupied slot whose time stamp lies least after |current| (a signed
// 32-bit difference, so packets behind |current| come first); on equal time
// stamps a primary before a redundant copy, then the lower slot. With
// |discard_old| set, packets between 30000 samples and 1 sample behind are
// dropped and counted as discarded first. Out: slot -1, time stamp 0 and
// payload type -1 when nothing is buffered. 0, or -4009 without memory.
int MorvaJitBuf_PacketBufferFindLowestTimestamp(MorvaJitBuf_PacketBuf* buffer, uint32_t current,
                                                uint32_t* timestamp, int* slot,
                                                int discard_old, int16_t* payload_type);

// Packet size x occupied slots (0 when negative).
int32_t MorvaJitBuf_PacketBufferGetSize(const MorvaJitBuf_PacketBuf* buffer);

// One more controller call of waiting for every buffered packet.
void MorvaJitBuf_IncrementWaitingTimes(MorvaJitBuf_PacketBuf* buffer);

// The largest payload and slot count |count| decoder types need, the bytes
// including the slot table (20 bytes a slot). 0, or -5006 when a type has no
// entry (the others still count).
int MorvaJitBuf_GetDefaultCodecSettings(const int16_t* decoder_types, int count, int* bytes,
                                        int* slots);

// Cuts |packet| by |split| (MorvaJitBuf_DbGetSplitInfo) and inserts the
// pieces: whole (-4006 on failure); sample-based codecs in chunks below
// 40 ms (-4002, the last chunk -4003); frame-based codecs frame by frame
// (-4004, a shorter rest -4005). Each piece's time stamp follows the one
// before by its duration. |flushed| ORs the insertions' flushed results.
int MorvaJitBuf_SplitAndInsertPayload(const MorvaJitBuf_Packet* packet,
                                      MorvaJitBuf_PacketBuf* buffer,
                                      const MorvaJitBuf_SplitInfo* split, int16_t* flushed);

#endif  // MORVA_AUDIO_CODING_JITBUF_PACKET_BUFFER_H_
