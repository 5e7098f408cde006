// The fixed list of the 24 audio codecs the audio coding module sends and
// receives: each row's default CodecInst, the packet sizes it accepts, its
// basic coding block, the channels it may send and the jitter buffer's
// decoder type that decodes it. CodecNumber is the one place where a
// caller's CodecInst is checked against the list; CreateCodecInstance makes
// the codec object of a row.
#ifndef MORVA_AUDIO_CODING_ACMCODECDB_H_
#define MORVA_AUDIO_CODING_ACMCODECDB_H_

#include <cstdint>

#include "morva/rtp_rtcp/codecinst.h"

namespace morva {

class ACMGenericCodec;

class ACMCodecDB {
 public:
  // Rows of the table.
  enum {
    kISAC = 0,
    kISACSWB = 1,
    kPCM16B = 2,
    kPCM16Bwb = 3,
    kPCM16Bswb32kHz = 4,
    kPCM16B_2ch = 5,
    kPCM16Bwb_2ch = 6,
    kPCM16Bswb32kHz_2ch = 7,
    kPCMU = 8,
    kPCMA = 9,
    kPCMU_2ch = 10,
    kPCMA_2ch = 11,
    kILBC = 12,
    kCELT32 = 13,
    kCELT32_2ch = 14,
    kG722 = 15,
    kG722_2ch = 16,
    kSPEEX8 = 17,
    kSPEEX16 = 18,
    kCNNB = 19,
    kCNWB = 20,
    kCNSWB = 21,
    kAVT = 22,
    kRED = 23,
    kNumCodecs = 24,
  };
  // Slots the module keeps per direction (only the first kNumCodecs used).
  static constexpr int kMaxNumCodecs = 50;
  static constexpr int kMaxNumPacketSize = 6;

  // The per-row settings beside the CodecInst.
  struct CodecSettings {
    int num_packet_sizes;
    int packet_sizes_samples[kMaxNumPacketSize];
    int basic_block_samples;  // 0: one call encodes a packet
    int channel_support;      // 2 where stereo may be sent
  };

  // Row |codec_id| into |codec|; -1 for a row outside 0..23.
  static int Codec(int codec_id, CodecInst* codec);
  // The first row named |name| (any case) with |frequency| (-1: any) and
  // exactly |channels|; -1 when none.
  static int CodecId(const char* name, int frequency, int channels);
  static int CodecFreq(int codec_id);
  static int BasicCodingBlock(int codec_id);
  // The row's settings; null outside 0..23.
  static const CodecSettings* Settings(int codec_id);
  // The decoder type of every row, in row order (kNumCodecs entries).
  static const int16_t* JitBufDecoders();
  // 0 for the iSAC rows (they share one codec object), else the row.
  static int MirrorID(int codec_id);
  // CodecId of |codec|'s name, frequency and channels, and its mirror; no
  // other check (receive registration and decoder initialisation).
  static int ReceiverCodecNumber(const CodecInst& codec, int* mirror_id);
  // The full check: the row (>= 0) with its mirror, or -10 (no such codec),
  // -30 (payload type), -40 (packet size) or -50 (rate). On failure a
  // non-null |error_text| of |text_length| bytes takes the reason, cut to
  // fit and terminated.
  static int CodecNumber(const CodecInst& codec, int* mirror_id, char* error_text, int text_length);
  static int CodecNumber(const CodecInst& codec, int* mirror_id) {
    return CodecNumber(codec, mirror_id, nullptr, 0);
  }
  // A new codec object for |codec| (owned by the caller), or null for a
  // codec this system does not have.
  static ACMGenericCodec* CreateCodecInstance(const CodecInst& codec);

 private:
  static bool IsRateValid(const CodecInst& codec, int codec_id);
};

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMCODECDB_H_
