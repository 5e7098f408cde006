// The jitter buffer's codec database: for each decoder type the RTP payload
// type that carries it, the decoder's functions and state, and its sampling
// frequency. Comfort noise shares one row among up to three payload types,
// one per sampling frequency. Also the split rules that cut a payload of a
// decoder type into packets.
#ifndef MORVA_AUDIO_CODING_JITBUF_CODEC_DB_H_
#define MORVA_AUDIO_CODING_JITBUF_CODEC_DB_H_

#include <cstdint>

// The functions a decoder hands over. Payloads are bytes; those the jitter
// buffer hands to a decoder start on a 16-bit word boundary.
// Decodes |length| bytes into |decoded|: the samples (> 0) or < 0 on error;
// |speech_type| 2 marks comfort noise.
using MorvaJitBuf_DecodeFunction = int16_t (*)(void* state, const uint8_t* payload,
                                               int16_t length, int16_t* decoded,
                                               int16_t* speech_type);
// Conceals |frames| frames into |decoded|; the samples produced.
using MorvaJitBuf_ConcealFunction = int16_t (*)(void* state, int16_t* decoded, int16_t frames);
// Resets the decoder; the result is not used.
using MorvaJitBuf_InitFunction = int16_t (*)(void* state);
// Stored, never called here.
using MorvaJitBuf_LatePacketFunction = int16_t (*)(void* state, const uint8_t* payload,
                                                   int16_t length);
// > 0 for a multiple-description decoder.
using MorvaJitBuf_MultipleDescriptionFunction = int16_t (*)(void* state);
// Stored, never called.
using MorvaJitBuf_PitchFunction = int16_t (*)(void* state, const uint8_t* payload,
                                              int16_t* length);
// Told about every received payload of its decoder.
using MorvaJitBuf_BandwidthUpdateFunction = int16_t (*)(void* state, const uint8_t* payload,
                                                        int32_t length, uint16_t sequence,
                                                        uint32_t send_timestamp,
                                                        uint32_t arrival_timestamp);
// The decoder's positive error code after a failed decode.
using MorvaJitBuf_ErrorCodeFunction = int16_t (*)(void* state);

// What the audio coding module hands over for one decoder.
struct MorvaJitBuf_CodecDef {
  int32_t decoder_type = 0;
  int16_t payload_type = -1;
  MorvaJitBuf_DecodeFunction decode = nullptr;
  MorvaJitBuf_DecodeFunction decode_redundant = nullptr;
  MorvaJitBuf_ConcealFunction conceal = nullptr;
  MorvaJitBuf_InitFunction init = nullptr;
  MorvaJitBuf_LatePacketFunction late_packet = nullptr;
  MorvaJitBuf_MultipleDescriptionFunction multiple_description = nullptr;
  MorvaJitBuf_PitchFunction pitch = nullptr;
  MorvaJitBuf_BandwidthUpdateFunction bandwidth_update = nullptr;
  MorvaJitBuf_ErrorCodeFunction error_code = nullptr;
  void* state = nullptr;
  uint16_t sample_rate = 0;
};

// One decoder's functions as the controller hands them to the signal half,
// with the time stamp at which playout restarts on it.
struct MorvaJitBuf_DecoderRecord {
  MorvaJitBuf_DecodeFunction decode;
  MorvaJitBuf_DecodeFunction decode_redundant;
  MorvaJitBuf_ConcealFunction conceal;
  MorvaJitBuf_InitFunction init;
  MorvaJitBuf_LatePacketFunction late_packet;
  MorvaJitBuf_MultipleDescriptionFunction multiple_description;
  MorvaJitBuf_BandwidthUpdateFunction bandwidth_update;
  MorvaJitBuf_ErrorCodeFunction error_code;
  void* state;
  uint16_t sample_rate;
  uint32_t restart_timestamp;
};

constexpr int kJitBufDecoderTypeSlots = 40;  // positions of types 0..39
constexpr int kJitBufMaxCodecs = 47;

struct MorvaJitBuf_CodecDb {
  int16_t position[kJitBufDecoderTypeSlots];  // row of each decoder type, -1 = absent
  int16_t rows;
  int16_t payload_type[kJitBufMaxCodecs];  // -1 = free
  MorvaJitBuf_DecodeFunction decode[kJitBufMaxCodecs];
  MorvaJitBuf_DecodeFunction decode_redundant[kJitBufMaxCodecs];
  MorvaJitBuf_ConcealFunction conceal[kJitBufMaxCodecs];
  MorvaJitBuf_InitFunction init[kJitBufMaxCodecs];
  MorvaJitBuf_LatePacketFunction late_packet[kJitBufMaxCodecs];
  MorvaJitBuf_MultipleDescriptionFunction multiple_description[kJitBufMaxCodecs];
  MorvaJitBuf_PitchFunction pitch[kJitBufMaxCodecs];
  MorvaJitBuf_BandwidthUpdateFunction bandwidth_update[kJitBufMaxCodecs];
  MorvaJitBuf_ErrorCodeFunction error_code[kJitBufMaxCodecs];
  void* state[kJitBufMaxCodecs];
  uint16_t sample_rate[kJitBufMaxCodecs];
  int16_t cng_payload_type[3];  // for 8000, 16000 and 32000 Hz, -1 = none
};

// How the payload splitter cuts a payload (see MorvaJitBuf_DbGetSplitInfo).
struct MorvaJitBuf_SplitInfo {
  int16_t unit_bytes;
  int16_t unit_time;
};

// Empties the database.
void MorvaJitBuf_DbReset(MorvaJitBuf_CodecDb* db);

// Adds the decoder of |def|: 0, or -5008 for a decoder type outside 1..39 or
// one of 11, 23-26; -5009 for a frequency other than 8000, 16000, 32000;
// -5007 when the payload type belongs to a decoder already (this one too);
// -5001 when 47 rows are taken. A type already present is replaced. Comfort
// noise (type 19) notes its payload type for its frequency; its row is
// added once and rewritten in place by a later 8000 Hz definition.
int MorvaJitBuf_DbAdd(MorvaJitBuf_CodecDb* db, const MorvaJitBuf_CodecDef* def);

// Removes a decoder type: 0, -5008 outside 1..39, -5005 when absent. The
// rows after it move down. Removing comfort noise forgets its payload types.
int MorvaJitBuf_DbRemove(MorvaJitBuf_CodecDb* db, int decoder_type);

// The functions, state and frequency of a decoder type (restart time stamp
// 0); -5002 with a cleared record when the type has no row.
int MorvaJitBuf_DbGetPtrs(const MorvaJitBuf_CodecDb* db, int decoder_type,
                          MorvaJitBuf_DecoderRecord* record);

// The payload type of a decoder type; -5003 when absent.
int MorvaJitBuf_DbGetPayload(const MorvaJitBuf_CodecDb* db, int decoder_type);

// The first decoder type (0..39) whose row carries |payload_type|; 19 for a
// comfort-noise payload type; else -5004.
int MorvaJitBuf_DbGetCodec(const MorvaJitBuf_CodecDb* db, int payload_type);

// 1 when |payload_type| is one of the comfort-noise payload types, else 0.
int MorvaJitBuf_DbIsCNGPayload(const MorvaJitBuf_CodecDb* db, int payload_type);

// The sampling frequency of a payload type: that of its comfort-noise slot,
// else that of its decoder's row; 0 when unknown or for a null database.
int MorvaJitBuf_DbGetSampleRate(const MorvaJitBuf_CodecDb* db, int payload_type);

// The split rule of a decoder type for a payload of |length| bytes:
// - unit bytes below -10: a sample-based codec; (|unit bytes| - 10) x
//   (80 << unit time) bytes are 40 ms, and unit time is the bytes-per-sample
//   shift;
// - unit bytes -1: payloads are not split (unit time left as it was);
// - unit bytes > 0: frames of that many bytes, unit time samples each.
// 0, or -4010 for an iLBC length that is a multiple of neither 38 nor 50
// (up to 12 frames), or -5006 (unit bytes -1) for a type without rules.
int MorvaJitBuf_DbGetSplitInfo(MorvaJitBuf_SplitInfo* info, int decoder_type, int length);

#endif  // MORVA_AUDIO_CODING_JITBUF_CODEC_DB_H_
