/*
 * Checks the Speex wrapper by round trips: synthetic voice is encoded, packed into a payload and
 * decoded again, and return codes and sample counts are compared, not sound quality. The fixture
 * holds one encoder and one decoder, made per test for the band it wants. Frames gather in the
 * encoder's bit buffer until GetBitstream empties it, so a packet of several frames is several
 * encodes followed by one read. Other tests pack bits by hand with the Speex library or read
 * packets from an Ogg file, which gives the decoder input that the wrapper's own encoder did not
 * produce.
 */
#include "morva/audio_codecs/speex/speexinterface.h"

#include <speex/speex.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"

namespace {

// A voiced sound: harmonics of 140 Hz under a slow swell.
std::vector<int16_t> Voice(int samples, int fs) {
  std::vector<int16_t> x(samples);
  for (int i = 0; i < samples; ++i) {
    const double t = double(i) / fs;
    double v = 0;
    // The limit at fs / 2 keeps harmonics from aliasing. The twentieth lies at 2800 Hz, below the
    // 4000 Hz limit of narrowband, so the three bands get the same harmonics.
    for (int h = 1; h <= 20 && 140.0 * h < fs / 2; ++h) v += std::sin(2 * M_PI * 140 * h * t) / h;
    // The sum of sin(h)/h terms stays below 2 and the swell runs from 0.2 to 1.0, so the peak is
    // under 10000 and the cast to 16 bits cannot overflow.
    x[i] = static_cast<int16_t>(5000 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)));
  }
  return x;
}

// Speex frames last 20 ms: 8000 / 50 = 160 samples, 16000 gives 320 and 32000 gives 640.
int FrameSize(int fs) { return fs / 50; }

class SpeexTest : public testing::Test {
 protected:
  // Also runs with null pointers, after a test that never calls Make, so the Free functions have
  // to accept null. The pointers keep their old values afterwards.
  void TearDown() override {
    MorvaSpeex_FreeEncoder(enc_);
    MorvaSpeex_FreeDecoder(dec_);
  }
  // Returns void because the ASSERT macros need it. Variable bit rate is off and complexity is 3;
  // |vad| stays 0 unless a test wants silence frames dropped.
  void Make(int fs, int16_t vad = 0) {
    ASSERT_EQ(MorvaSpeex_CreateEncoder(&enc_, fs), 0);
    ASSERT_EQ(MorvaSpeex_EncoderInit(enc_, 0, 3, vad), 0);
    ASSERT_EQ(MorvaSpeex_CreateDecoder(&dec_, fs, 1), 0);
    ASSERT_EQ(MorvaSpeex_DecoderInit(dec_), 0);
  }
  // |frames| frames of voice in one payload.
  std::vector<uint8_t> Payload(int fs, int frames, int rate) {
    const std::vector<int16_t> x = Voice(frames * FrameSize(fs), fs);
    for (int f = 0; f < frames; ++f) {
      // The result 1 means the frame was added. A dropped frame would return 0 and leave the
      // payload shorter than |frames|.
      EXPECT_EQ(MorvaSpeex_Encode(enc_, x.data() + f * FrameSize(fs), rate), 1);
    }
    // GetBitstream gets no buffer size, so the vector starts at the documented maximum and is then
    // cut to the bytes written.
    std::vector<uint8_t> payload(kSpeexMaxBitstreamBytes);
    payload.resize(MorvaSpeex_GetBitstream(enc_, payload.data()));
    return payload;
  }
  int16_t Decode(SpeexDecoderState* dec, const std::vector<uint8_t>& payload,
                 int16_t* type = nullptr) {
    int16_t scratch_type = 0;
    // Room for four of the largest frames, one more than a decoder may write, and zeroed so that
    // no samples of an earlier call remain.
    out_.assign(4 * 640, 0);
    return MorvaSpeex_Decode(dec, payload.data(), static_cast<int16_t>(payload.size()),
                             out_.data(), type ? type : &scratch_type);
  }

  SpeexEncoderState* enc_ = nullptr;
  SpeexDecoderState* dec_ = nullptr;
  std::vector<int16_t> out_;
};

TEST_F(SpeexTest, OnlyTheThreeBandsAreMade) {
  for (int fs : {0, 11025, 44100, -8000}) {
    // A non-null start value shows that the failing call itself stores null.
    SpeexEncoderState* enc = reinterpret_cast<SpeexEncoderState*>(1);
    SpeexDecoderState* dec = reinterpret_cast<SpeexDecoderState*>(1);
    EXPECT_EQ(MorvaSpeex_CreateEncoder(&enc, fs), -1);
    EXPECT_EQ(MorvaSpeex_CreateDecoder(&dec, fs, 0), -1);
    EXPECT_EQ(enc, nullptr);
    EXPECT_EQ(dec, nullptr);
  }
}

// Per band: three frames decode to three frames of samples, a fourth frame
// is refused, and the other bands' decoders refuse the payload.
TEST_F(SpeexTest, PayloadsDecodeOnlyInTheirBand) {
  struct Case {
    int fs;
    int rate;
  } cases[] = {{8000, 11000}, {16000, 22000}, {32000, 28000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fs);
    // Each round replaces the encoder and decoder, so those of the last round are freed first.
    // Clearing the pointers matters: if Make stopped early, the final TearDown would otherwise
    // free them a second time.
    TearDown();
    enc_ = nullptr;
    dec_ = nullptr;
    Make(c.fs);
    const std::vector<uint8_t> three = Payload(c.fs, 3, c.rate);
    int16_t type = 0;
    EXPECT_EQ(Decode(dec_, three, &type), 3 * FrameSize(c.fs));
    EXPECT_EQ(type, 1);
    // The encoder takes four frames into one packet without complaint; the limit of three is the
    // decoder's.
    EXPECT_EQ(Decode(dec_, Payload(c.fs, 4, c.rate)), -1);
    for (int other : {8000, 16000, 32000}) {
      if (other == c.fs) continue;
      SpeexDecoderState* dec = nullptr;
      // A new decoder for each foreign band, so the refusal comes from the payload and not from
      // state left by earlier decoding.
      ASSERT_EQ(MorvaSpeex_CreateDecoder(&dec, other, 1), 0);
      EXPECT_EQ(Decode(dec, three), -1) << other;
      MorvaSpeex_FreeDecoder(dec);
    }
  }
}

TEST_F(SpeexTest, EmptyPayloadConcealsOneFrameAndLongOnesAreRefused) {
  Make(16000);
  int16_t type = 0;
  EXPECT_EQ(Decode(dec_, {}, &type), 320);
  EXPECT_EQ(type, 2);
  // One byte over the limit, 2801 against 2800.
  EXPECT_EQ(Decode(dec_, std::vector<uint8_t>(kSpeexMaxPayloadBytes + 1, 0x40)), -1);
  std::vector<int16_t> out(3 * 320);
  EXPECT_EQ(MorvaSpeex_DecodePlc(dec_, out.data(), 3), 960);
  EXPECT_EQ(MorvaSpeex_DecodePlc(dec_, out.data(), 0), 0);
  // 200 * 320 = 64000 samples exceed the 32767 a 16-bit count can hold. |out| has room for only
  // 960, so the refusal has to come before anything is written.
  EXPECT_EQ(MorvaSpeex_DecodePlc(dec_, out.data(), 200), -1);
}

// With voice-activity detection (and so discontinuous transmission) on,
// silence frames are dropped after the library's short hang-over, and the
// bit buffer stays exactly as it was.
TEST_F(SpeexTest, DiscontinuousTransmissionDropsSilence) {
  Make(8000, 1);
  const std::vector<int16_t> voice = Voice(160, 8000);
  // Leaves voice bits pending, so the comparison below is made on a buffer with content.
  ASSERT_EQ(MorvaSpeex_Encode(enc_, voice.data(), 11000), 1);
  const std::vector<int16_t> silence(160, 0);
  int dropped_at = -1;
  for (int i = 0; i < 50 && dropped_at < 0; ++i) {
    // This copies the struct but not its storage: |before|.chars still points at the encoder's own
    // buffer. The bytes are therefore saved separately, or the memcmp would compare the buffer
    // with itself.
    const SpeexBits before = enc_->bits;
    const std::vector<char> bytes(before.chars, before.chars + before.buf_size);
    const int16_t result = MorvaSpeex_Encode(enc_, silence.data(), 11000);
    // A failure empties the buffer, which would make the comparison meaningless.
    ASSERT_GE(result, 0);
    if (result == 0) {
      dropped_at = i;
      EXPECT_EQ(enc_->bits.nbBits, before.nbBits);
      EXPECT_EQ(enc_->bits.charPtr, before.charPtr);
      EXPECT_EQ(enc_->bits.bitPtr, before.bitPtr);
      EXPECT_EQ(std::memcmp(bytes.data(), enc_->bits.chars, bytes.size()), 0);
    }
  }
  EXPECT_GE(dropped_at, 0);
  // Twenty frames are 400 ms, the longest hang-over accepted here.
  EXPECT_LT(dropped_at, 20);
}

// Hand-made payloads: an in-band message before a frame, a terminator code
// that ends the payload, and a code the decoder does not know.
TEST_F(SpeexTest, InbandMessagesTerminatorAndUnknownCodes) {
  Make(8000);
  const std::vector<int16_t> voice = Voice(320, 8000);
  // Packs |head|'s bits, then a frame from the library encoder, into a buffer of its own. Using
  // enc_->encoder directly bypasses enc_->bits, so the wrapper's pending frames are not touched.
  auto build = [&](auto&& head, bool second_frame) {
    SpeexBits bits;
    speex_bits_init(&bits);
    head(&bits);
    // speex_encode_int takes a non-const pointer, hence the copy of the voice.
    std::vector<int16_t> frame(voice.begin(), voice.begin() + 160);
    speex_encode_int(enc_->encoder, frame.data(), &bits);
    if (second_frame) {
      // A 0 layer bit and code 15 form the terminator. The frame after it is valid, so decoding it
      // would show up as 320 samples instead of 160.
      speex_bits_pack(&bits, 0, 1);
      speex_bits_pack(&bits, 15, 4);
      frame.assign(voice.begin() + 160, voice.end());
      speex_encode_int(enc_->encoder, frame.data(), &bits);
    }
    std::vector<uint8_t> payload(kSpeexMaxBitstreamBytes);
    payload.resize(speex_bits_write(&bits, reinterpret_cast<char*>(payload.data()),
                                    kSpeexMaxBitstreamBytes));
    speex_bits_destroy(&bits);
    return payload;
  };

  const std::vector<uint8_t> inband = build(
      [](SpeexBits* bits) {
        // The message is 1 + 4 + 4 + 32 = 41 bits, so the speech frame behind it starts in the
        // middle of a byte.
        speex_bits_pack(bits, 0, 1);
        speex_bits_pack(bits, 14, 4);
        speex_bits_pack(bits, 12, 4);  // identifier 12: 32 bits
        speex_bits_pack(bits, 0xBEEF, 16);
        speex_bits_pack(bits, 0x1234, 16);
      },
      false);
  // The message adds no samples; the 160 come from the frame behind it.
  EXPECT_EQ(Decode(dec_, inband), 160);
  EXPECT_EQ(dec_->inband_received, 1);
  EXPECT_EQ(dec_->inband_id, 12);
  EXPECT_EQ(dec_->inband_data[0], 0xBEEF);
  EXPECT_EQ(dec_->inband_data[1], 0x1234);
  EXPECT_EQ(MorvaSpeex_DecoderInit(dec_), 0);
  EXPECT_EQ(dec_->inband_received, 0);

  // The frame after the terminator is not decoded.
  EXPECT_EQ(Decode(dec_, build([](SpeexBits*) {}, true)), 160);

  // Codes 0 to 8 are sub-modes, 14 is the in-band message and 15 the terminator, which leaves
  // these five. A valid frame follows each, yet the whole payload is refused.
  for (int code : {9, 10, 11, 12, 13}) {
    const std::vector<uint8_t> unknown = build(
        [code](SpeexBits* bits) {
          speex_bits_pack(bits, 0, 1);
          speex_bits_pack(bits, code, 4);
        },
        false);
    EXPECT_EQ(Decode(dec_, unknown), -1) << code;
  }
}

// Packets of the library's own command-line encoder, read from its Ogg file,
// decode at their rate and are refused at the other.
struct OggPackets {
  std::vector<std::vector<uint8_t>> packets;
  // Walks the Ogg pages and joins their segments into packets. Returns false on a bad page mark, a
  // page cut short or trailing bytes. A file that cannot be opened reads as empty and returns true
  // with no packets, so callers check the count too.
  bool Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    // Lives outside the page loop because a packet may continue on the next page.
    std::vector<uint8_t> pending;
    size_t pos = 0;
    while (pos + 27 <= data.size()) {
      if (std::memcmp(&data[pos], "OggS", 4) != 0) return false;
      const int segments = data[pos + 26];
      if (pos + 27 + segments > data.size()) return false;
      size_t body = pos + 27 + segments;
      for (int s = 0; s < segments; ++s) {
        const int lace = data[pos + 27 + s];
        if (body + lace > data.size()) return false;
        pending.insert(pending.end(), data.begin() + body, data.begin() + body + lace);
        body += lace;
        // A segment of 255 bytes means the packet goes on, a shorter one ends it. A 300-byte
        // packet has lengths 255 and 45; one of 510 bytes has 255, 255 and 0.
        if (lace < 255) {
          packets.push_back(pending);
          pending.clear();
        }
      }
      pos = body;
    }
    return pos == data.size();
  }
};

TEST(SpeexFileTest, CommandLineEncoderPacketsDecodeAtTheirRate) {
  for (const char* tool : {"speexenc", "sox"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
      VESK_TEST_MISSING() << tool << " is not installed";
  }
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char dir_template[] = "/tmp/speexfileXXXXXX";
  const char* dir_name = mkdtemp(dir_template);
  ASSERT_NE(dir_name, nullptr);
  const std::string dir = dir_name;
  struct Case {
    const char* flag;
    int fs;
    int other;
  } cases[] = {{"--narrowband", 8000, 16000}, {"--wideband", 16000, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    const std::string wav = dir + "/in.wav", spx = dir + "/out.spx";
    const std::string make = "sox -n -r " + std::to_string(c.fs) +
                             " -b 16 -c 1 " + wav +
                             " synth 1 sawtooth 150 vol 0.3 2>/dev/null && speexenc " +
                             c.flag + " " + wav + " " + spx + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    OggPackets ogg;
    ASSERT_TRUE(ogg.Read(spx));
    ASSERT_GT(ogg.packets.size(), 10u);  // header, comments, then audio
    SpeexDecoderState* own = nullptr;
    SpeexDecoderState* other = nullptr;
    ASSERT_EQ(MorvaSpeex_CreateDecoder(&own, c.fs, 1), 0);
    ASSERT_EQ(MorvaSpeex_CreateDecoder(&other, c.other, 1), 0);
    std::vector<int16_t> out(3 * 640);
    int16_t type;
    // The first two packets are headers, not speech. Each later one is expected to hold exactly
    // one frame.
    for (size_t p = 2; p < ogg.packets.size(); ++p) {
      const std::vector<uint8_t>& packet = ogg.packets[p];
      const int16_t len = static_cast<int16_t>(packet.size());
      EXPECT_EQ(MorvaSpeex_Decode(own, packet.data(), len, out.data(), &type), FrameSize(c.fs))
          << p;
      EXPECT_EQ(MorvaSpeex_Decode(other, packet.data(), len, out.data(), &type), -1) << p;
    }
    MorvaSpeex_FreeDecoder(own);
    MorvaSpeex_FreeDecoder(other);
    // The files go in each round because rmdir removes only an empty directory.
    std::remove(wav.c_str());
    std::remove(spx.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
