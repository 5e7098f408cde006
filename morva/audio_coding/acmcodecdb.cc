/*
 * Holds the fixed list of codecs and answers questions about it. Three tables run in parallel, and
 * a codec's row number is its id in all of them. Lookups go from name, frequency and channels to
 * an id, and from an id to its row, settings or jitter buffer decoder. Settings asked for by a
 * user pass through CodecNumber, which checks them against the tables and gives a distinct
 * negative code for each kind of failure. Creation of codec objects works from the name, channels
 * and frequency alone and does no such checks.
 */
#include "morva/audio_coding/acmcodecdb.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "morva/audio_coding/acmcelt.h"
#include "morva/audio_coding/acmcng.h"
#include "morva/audio_coding/acmdtmfplayout.h"
#include "morva/audio_coding/acmg722.h"
#include "morva/audio_coding/acmilbc.h"
#include "morva/audio_coding/acmisac.h"
#include "morva/audio_coding/acmpcm16b.h"
#include "morva/audio_coding/acmpcma.h"
#include "morva/audio_coding/acmpcmu.h"
#include "morva/audio_coding/acmred.h"
#include "morva/audio_coding/acmspeex.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace morva {

namespace {

// The ten dynamic payload types, given out in table order.
constexpr int kAcmDbDynamicPayloadTypes[10] = {105, 107, 108, 109, 111, 112, 113, 114, 115, 116};

// The columns are payload type, name, frequency, packet size in samples per channel, channels and
// rate. Packet size 480 at 16000 Hz is 30 ms. Moving a row changes its id, so the other two tables
// and the id constants have to move with it.
const CodecInst kAcmDbCodecs[ACMCodecDB::kNumCodecs] = {
    {103, "ISAC", 16000, 480, 1, 32000},
    {104, "ISAC", 32000, 960, 1, 56000},
    {kAcmDbDynamicPayloadTypes[0], "L16", 8000, 80, 1, 128000},
    {kAcmDbDynamicPayloadTypes[1], "L16", 16000, 160, 1, 256000},
    {kAcmDbDynamicPayloadTypes[2], "L16", 32000, 320, 1, 512000},
    {kAcmDbDynamicPayloadTypes[3], "L16", 8000, 80, 2, 128000},
    {kAcmDbDynamicPayloadTypes[4], "L16", 16000, 160, 2, 256000},
    {kAcmDbDynamicPayloadTypes[5], "L16", 32000, 320, 2, 512000},
    {0, "PCMU", 8000, 160, 1, 64000},
    {8, "PCMA", 8000, 160, 1, 64000},
    {110, "PCMU", 8000, 160, 2, 64000},
    {118, "PCMA", 8000, 160, 2, 64000},
    {102, "ILBC", 8000, 240, 1, 13300},
    {kAcmDbDynamicPayloadTypes[6], "CELT", 32000, 640, 1, 64000},
    {kAcmDbDynamicPayloadTypes[7], "CELT", 32000, 640, 2, 64000},
    {9, "G722", 16000, 320, 1, 64000},
    {119, "G722", 16000, 320, 2, 64000},
    {kAcmDbDynamicPayloadTypes[8], "speex", 8000, 160, 1, 11000},
    {kAcmDbDynamicPayloadTypes[9], "speex", 16000, 320, 1, 22000},
    {13, "CN", 8000, 240, 1, 0},
    {98, "CN", 16000, 480, 1, 0},
    {99, "CN", 32000, 960, 1, 0},
    {106, "telephone-event", 8000, 240, 1, 0},
    {127, "red", 8000, 0, 1, 0},
};

// The first number says how many of the listed packet sizes count, and CodecNumber reads no
// further, so a new size needs a higher count. Sizes are in samples: 80 to 320 at 8000 Hz are 10
// to 40 ms.
const ACMCodecDB::CodecSettings kAcmDbSettings[ACMCodecDB::kNumCodecs] = {
    {2, {480, 960}, 0, 1},
    {1, {960}, 0, 1},
    {4, {80, 160, 240, 320}, 0, 2},
    {4, {160, 320, 480, 640}, 0, 2},
    {2, {320, 640}, 0, 2},
    {4, {80, 160, 240, 320}, 0, 2},
    {4, {160, 320, 480, 640}, 0, 2},
    {2, {320, 640}, 0, 2},
    {6, {80, 160, 240, 320, 400, 480}, 0, 2},
    {6, {80, 160, 240, 320, 400, 480}, 0, 2},
    {6, {80, 160, 240, 320, 400, 480}, 0, 2},
    {6, {80, 160, 240, 320, 400, 480}, 0, 2},
    {4, {160, 240, 320, 480}, 0, 1},
    {1, {640}, 0, 2},
    {1, {640}, 0, 2},
    {6, {160, 320, 480, 640, 800, 960}, 0, 2},
    {6, {160, 320, 480, 640, 800, 960}, 0, 2},
    {3, {160, 320, 480}, 0, 1},
    {3, {320, 640, 960}, 0, 1},
    {1, {240}, 240, 1},
    {1, {480}, 480, 1},
    {1, {960}, 960, 1},
    {1, {240}, 240, 1},
    {1, {0}, 0, 1},
};

const int16_t kAcmDbDecoders[ACMCodecDB::kNumCodecs] = {
    kJitBufDecoderIsac,         kJitBufDecoderIsacAt32k,      kJitBufDecoderL16At8k,
    kJitBufDecoderL16At16k,     kJitBufDecoderL16At32k,       kJitBufDecoderL16At8kStereo,
    kJitBufDecoderL16At16kStereo, kJitBufDecoderL16At32kStereo, kJitBufDecoderPcmu,
    kJitBufDecoderPcma,         kJitBufDecoderPcmuStereo,     kJitBufDecoderPcmaStereo,
    kJitBufDecoderIlbc,         kJitBufDecoderCelt,           kJitBufDecoderCeltStereo,
    kJitBufDecoderG722,         kJitBufDecoderG722Stereo,     kJitBufDecoderSpeexAt8k,
    kJitBufDecoderSpeexAt16k,   kJitBufDecoderCng,            kJitBufDecoderCng,
    kJitBufDecoderCng,          kJitBufDecoderAvt,            kJitBufDecoderRed,
};

bool AcmDbValidRow(int codec_id) { return codec_id >= 0 && codec_id < ACMCodecDB::kNumCodecs; }

// Case is ignored, which is why "isac" and "ISAC" both work below.
bool AcmDbNamed(const char* name, const char* expected) { return strcasecmp(name, expected) == 0; }

// Formats the reason of a failed check into |text| (|length| bytes).
void AcmDbErrorText(char* text, int length, const char* format, ...) __attribute__((format(printf, 3, 4)));
void AcmDbErrorText(char* text, int length, const char* format, ...) {
  // Callers that want no text may pass null or a length of 0.
  if (text == nullptr || length <= 0) return;
  char message[500];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // strncpy adds no terminator when the message fills the space, so the last byte is set by hand.
  // With |length| 10, at most nine characters remain.
  std::strncpy(text, message, static_cast<size_t>(length - 1));
  text[length - 1] = '\0';
}

}  // namespace

// An unknown id leaves |codec| unchanged.
int ACMCodecDB::Codec(int codec_id, CodecInst* codec) {
  if (!AcmDbValidRow(codec_id)) return -1;
  *codec = kAcmDbCodecs[codec_id];
  return 0;
}

// A frequency of -1 matches any, and the first matching row wins: "L16" with -1 and one channel
// gives row 2, the 8000 Hz one. The channel count has no such wildcard. Speex at 32000 Hz has no
// row, so it gives -1.
int ACMCodecDB::CodecId(const char* name, int frequency, int channels) {
  if (name == nullptr) return -1;
  for (int id = 0; id < kNumCodecs; ++id) {
    const CodecInst& row = kAcmDbCodecs[id];
    if (AcmDbNamed(row.plname, name) && (frequency == -1 || row.plfreq == frequency) &&
        row.channels == channels) {
      return id;
    }
  }
  return -1;
}

int ACMCodecDB::CodecFreq(int codec_id) { return AcmDbValidRow(codec_id) ? kAcmDbCodecs[codec_id].plfreq : -1; }

int ACMCodecDB::BasicCodingBlock(int codec_id) {
  return AcmDbValidRow(codec_id) ? kAcmDbSettings[codec_id].basic_block_samples : -1;
}

const ACMCodecDB::CodecSettings* ACMCodecDB::Settings(int codec_id) {
  return AcmDbValidRow(codec_id) ? &kAcmDbSettings[codec_id] : nullptr;
}

const int16_t* ACMCodecDB::JitBufDecoders() { return kAcmDbDecoders; }

// Both iSAC rows share one codec object, so they map to kISAC. Other ids come back as they are,
// even those outside the table.
int ACMCodecDB::MirrorID(int codec_id) {
  return AcmDbValidRow(codec_id) && AcmDbNamed(kAcmDbCodecs[codec_id].plname, "isac") ? kISAC : codec_id;
}

int ACMCodecDB::ReceiverCodecNumber(const CodecInst& codec, int* mirror_id) {
  // Only the name, frequency and channels count here, not packet size or rate. An iSAC entry at an
  // unlisted frequency returns -1 but still sets the mirror to kISAC, so test the return value
  // first.
  const int codec_id = CodecId(codec.plname, codec.plfreq, codec.channels);
  *mirror_id = AcmDbNamed(codec.plname, "ISAC") ? kISAC : codec_id;
  return codec_id;
}

// |codec_id| has to be a valid row, since the last line indexes the table without a check.
bool ACMCodecDB::IsRateValid(const CodecInst& codec, int codec_id) {
  if (AcmDbNamed(codec.plname, "isac")) return codec.rate == -1 || (codec.rate >= 10000 && codec.rate <= 56000);
  if (AcmDbNamed(codec.plname, "ilbc")) {
    // The rate fixes the iLBC frame length: 13300 goes with 30 ms frames (240 samples) and 15200
    // with 20 ms frames (160), one or two to a packet.
    return (codec.rate == 13300 && (codec.pacsize == 240 || codec.pacsize == 480)) ||
           (codec.rate == 15200 && (codec.pacsize == 160 || codec.pacsize == 320));
  }
  if (AcmDbNamed(codec.plname, "speex")) return codec.rate > 2000;
  if (AcmDbNamed(codec.plname, "celt")) return codec.rate >= 48000 && codec.rate <= 128000;
  // The remaining codecs have one rate each, the one in their row. Stereo rows keep the mono
  // figure, so stereo L16 at 16000 Hz needs 256000, not 512000.
  return codec.rate == kAcmDbCodecs[codec_id].rate;
}

// Returns the row, or -10 for an unknown codec, -30 for a bad payload type, -40 for a bad packet
// size and -50 for a bad rate. The checks run in that order and the first failure decides.
// |mirror_id| is left unwritten by the first three failures.
int ACMCodecDB::CodecNumber(const CodecInst& codec, int* mirror_id, char* error_text, int text_length) {
  const int codec_id = CodecId(codec.plname, codec.plfreq, codec.channels);
  if (codec_id < 0) {
    AcmDbErrorText(error_text, text_length, "Call to ACMCodecDB::CodecNumber failed, Codec not found");
    return -10;
  }
  // The cast turns a negative number into a very large one, so one comparison covers both ends of
  // 0 to 127.
  if (static_cast<uint32_t>(codec.pltype) > 127) {
    AcmDbErrorText(error_text, text_length,
                   "Call to ACMCodecDB::CodecNumber failed, payload number %d is out of range for %s",
                   codec.pltype, codec.plname);
    return -30;
  }
  // Packet size and rate are not checked for these two. "telephone-event" gets no such exception:
  // it needs packet size 240 and rate 0.
  if (AcmDbNamed(kAcmDbCodecs[codec_id].plname, "CN") || AcmDbNamed(kAcmDbCodecs[codec_id].plname, "red")) {
    *mirror_id = codec_id;
    return codec_id;
  }
  const CodecSettings& settings = kAcmDbSettings[codec_id];
  bool size_ok = false;
  for (int i = 0; i < settings.num_packet_sizes; ++i) {
    size_ok |= settings.packet_sizes_samples[i] == codec.pacsize;
  }
  if (!size_ok || codec.pacsize < 1) {
    AcmDbErrorText(error_text, text_length,
                   "Call to ACMCodecDB::CodecNumber failed, Packet size is out of range for %s", codec.plname);
    return -40;
  }
  *mirror_id = codec_id;
  if (!IsRateValid(codec, codec_id)) {
    AcmDbErrorText(error_text, text_length,
                   "Call to ACMCodecDB::CodecNumber failed, rate=%d is not a valid rate for %s", codec.rate,
                   codec.plname);
    return -50;
  }
  // Replaces the row number set above: iSAC at 32000 Hz returns row 1 with kISAC as its mirror.
  if (AcmDbNamed(codec.plname, "isac")) *mirror_id = kISAC;
  return codec_id;
}

// The caller owns the new object. Null means an unknown name or, for speex, CN and L16, an
// unlisted frequency. Any channel count other than 1 selects the two-channel variant where there
// is one.
ACMGenericCodec* ACMCodecDB::CreateCodecInstance(const CodecInst& codec) {
  const bool mono = codec.channels == 1;
  // One object serves both iSAC rates, so the frequency is not looked at.
  if (AcmDbNamed(codec.plname, "ISAC")) return new ACMISAC(kISAC);
  if (AcmDbNamed(codec.plname, "PCMU")) return new ACMPCMU(mono ? kPCMU : kPCMU_2ch);
  if (AcmDbNamed(codec.plname, "PCMA")) return new ACMPCMA(mono ? kPCMA : kPCMA_2ch);
  if (AcmDbNamed(codec.plname, "ILBC")) return new ACMILBC(kILBC);
  if (AcmDbNamed(codec.plname, "CELT")) return new ACMCELT(mono ? kCELT32 : kCELT32_2ch);
  if (AcmDbNamed(codec.plname, "G722")) return new ACMG722(mono ? kG722 : kG722_2ch);
  if (AcmDbNamed(codec.plname, "speex")) {
    if (codec.plfreq == 8000) return new ACMSPEEX(kSPEEX8);
    if (codec.plfreq == 16000) return new ACMSPEEX(kSPEEX16);
    return nullptr;
  }
  // ACMCNG takes its sampling rate from the row of the id passed here, so each id has to match the
  // frequency tested.
  if (AcmDbNamed(codec.plname, "CN")) {
    if (codec.plfreq == 8000) return new ACMCNG(kCNNB);
    if (codec.plfreq == 16000) return new ACMCNG(kCNWB);
    if (codec.plfreq == 32000) return new ACMCNG(kCNSWB);
    return nullptr;
  }
  if (AcmDbNamed(codec.plname, "L16")) {
    if (codec.plfreq == 8000) return new ACMPCM16B(mono ? kPCM16B : kPCM16B_2ch);
    if (codec.plfreq == 16000) return new ACMPCM16B(mono ? kPCM16Bwb : kPCM16Bwb_2ch);
    if (codec.plfreq == 32000) return new ACMPCM16B(mono ? kPCM16Bswb32kHz : kPCM16Bswb32kHz_2ch);
    return nullptr;
  }
  if (AcmDbNamed(codec.plname, "telephone-event")) return new ACMDTMFPlayout(kAVT);
  if (AcmDbNamed(codec.plname, "red")) return new ACMRED(kRED);
  return nullptr;
}

}  // namespace morva
