/*
 * Drives a whole jitter-buffer instance through its public calls and checks the audio, return
 * values and error codes that come out. Most tests register a decoder, push packets and pull
 * blocks of 10 ms, two pulls to a 20 ms packet; JitBufTestPlayer does that for a steady stream and
 * can spoil one packet on the way. Where a particular operation has to be forced, DirectDsp gives
 * the signal half an answer written by the test, so that no controller decision comes between.
 * Several tests also change or read the instance's record directly, which ties them to its layout.
 */
#include "morva/audio_coding/jitbuf/jitbuf.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/jitbuf_instance.h"
#include "morva/audio_coding/jitbuf/output_processing.h"
#include "morva/audio_coding/jitbuf/testing/jbnumpy.h"
#include "morva/audio_coding/jitbuf/testing/jbrealcodecs.h"
#include "morva/audio_coding/jitbuf/testing/jbsignals.h"
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"
#include "platform/testing/missing.h"

namespace {

using jitbuf_testing::JbInstance;

// The decoder is registered under this payload type and the packets are pushed with it; the two
// must agree for a packet to find its decoder.
constexpr uint8_t kJitBufTestL16 = 96;

// An L16 decoder whose payloads can make it misbehave: a payload starting
// with 0x7F 0x7E fails (error code 6111), one starting with 0x7F 0x7D
// claims 2000 samples.
int16_t JitBufTestDecode(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                         int16_t* speech_type) {
  *speech_type = 1;
  // Read as a 16-bit sample in either byte order, both markers lie above 32000, so ordinary audio
  // takes these paths only if a packet starts near full scale.
  if (length >= 2 && payload[0] == 0x7F && payload[1] == 0x7E) return -1;
  if (length >= 2 && payload[0] == 0x7F && payload[1] == 0x7D) {
    // The whole claimed length is really written, so the caller's buffer must have room for 2000
    // samples even though a 20 ms packet at 8 kHz decodes to 160.
    std::memset(decoded, 0, 2000 * sizeof(int16_t));
    return 2000;
  }
  return jitbuf_testing::JbDecodeL16(state, payload, length, decoded, speech_type);
}

int16_t JitBufTestErrorCode(void*) { return 6111; }
int16_t JitBufTestNoErrorCode(void*) { return 0; }

// The same function serves primary and redundant payloads, so a marker acts whichever way its
// packet is decoded. |error_code| may be null, which stands for a decoder without such a function.
MorvaJitBuf_CodecDef JitBufTestDef(int rate, MorvaJitBuf_ErrorCodeFunction error_code = JitBufTestErrorCode) {
  MorvaJitBuf_CodecDef def = jitbuf_testing::JbRealCodecDef(true, rate, false, kJitBufTestL16);
  def.decode = JitBufTestDecode;
  def.decode_redundant = JitBufTestDecode;
  def.error_code = error_code;
  return def;
}

// An instance playing |signal| as 20 ms L16 packets that arrive in time,
// one every other call.
class JitBufTestPlayer {
 public:
  // The decoder type given to the instance and the definition added in the body are built from the
  // same rate; they have to describe the same codec.
  JitBufTestPlayer(int rate, const std::vector<int16_t>& signal,
                   MorvaJitBuf_ErrorCodeFunction error_code = JitBufTestErrorCode)
      : rate_(rate), signal_(signal), jb_({jitbuf_testing::JbRealDecoderType(true, rate, false)}, rate) {
    jb_.Add(JitBufTestDef(rate, error_code));
  }
  // |calls| calls; packets whose number is in |bad| carry |marker| instead.
  std::vector<int16_t> Play(int calls, int bad = -1, uint8_t marker = 0, std::vector<int>* results = nullptr) {
    std::vector<int16_t> out;
    const int n = rate_ / 50;
    // The call counter is a member, so a second Play continues the sequence numbers and time
    // stamps of the first. Sixty calls of Play(1) make the same stream as one Play(60).
    for (int c = 0; c < calls; ++c, ++call_) {
      if (call_ % 2 == 0) {
        const int k = call_ / 2;
        // Only the start wraps round, not the packet itself, so the signal's length has to be a
        // multiple of n. With 16000 samples and n = 160, packet 100 starts at 0 again.
        std::vector<uint8_t> payload = jitbuf_testing::JbL16Payload(signal_.data() + (k * n) % signal_.size(), n);
        if (k == bad) {
          payload[0] = 0x7F;
          payload[1] = marker;
        }
        // The arrival time advances by half a packet per call: packet 1 is pushed at call 2 with
        // arrival time 160, equal to its time stamp, so the stream shows no jitter.
        jb_.Push(kJitBufTestL16, static_cast<uint16_t>(k), static_cast<uint32_t>(k * n), payload,
                 static_cast<uint32_t>(call_ * n / 2));
      }
      int result = 0;
      const std::vector<int16_t> block = jb_.Pull(&result);
      // Results are appended and never cleared here, so a caller that plays call by call collects
      // them in one vector.
      if (results != nullptr) results->push_back(result);
      out.insert(out.end(), block.begin(), block.end());
    }
    return out;
  }
  JbInstance& jb() { return jb_; }

 private:
  int rate_;
  std::vector<int16_t> signal_;
  JbInstance jb_;
  int call_ = 0;
};

// Without an instance there is nowhere to keep an error code, so even GetErrorCode answers -1. The
// other arguments are mostly usable ones, which leaves the null instance as the reason for the
// failure.
TEST(JitBufApi, NullInstanceFailsWithoutACode) {
  int16_t out[320];
  int16_t length = 0;
  int value = 0;
  uint32_t timestamp = 0;
  MorvaJitBuf_NetworkStatistics stats;
  const int16_t types[] = {kJitBufDecoderPcmu};
  int slots = 0;
  int bytes = 0;
  MorvaJitBuf_RTPInfo info;
  const uint8_t payload[4] = {};
  EXPECT_EQ(-1, MorvaJitBuf_GetErrorCode(nullptr));
  EXPECT_EQ(-1, MorvaJitBuf_Init(nullptr, 8000));
  EXPECT_EQ(-1, MorvaJitBuf_RecOut(nullptr, out, &length));
  EXPECT_EQ(-1, MorvaJitBuf_RecInRTPStruct(nullptr, &info, payload, 4, 0));
  EXPECT_EQ(-1, MorvaJitBuf_SetExtraDelay(nullptr, 0));
  EXPECT_EQ(-1, MorvaJitBuf_SetBGNMode(nullptr, 0));
  EXPECT_EQ(-1, MorvaJitBuf_GetBGNMode(nullptr, &value));
  EXPECT_EQ(-1, MorvaJitBuf_GetSpeechTimeStamp(nullptr, &timestamp));
  EXPECT_EQ(-1, MorvaJitBuf_GetNetworkStatistics(nullptr, &stats));
  EXPECT_EQ(-1, MorvaJitBuf_GetRecommendedBufferSize(nullptr, types, 1, 0, &slots, &bytes));
  void* inst = nullptr;
  // Here the roles are turned round: the place for the instance is valid and the memory to build
  // it in is null.
  EXPECT_EQ(-1, MorvaJitBuf_Assign(&inst, nullptr));
}

// The sign of a code does not matter to the lookup: -1005 finds the same name as 1005. An unknown
// code returns -1 but still fills in a printable name.
TEST(JitBufApi, ErrorNames) {
  const struct {
    int code;
    const char* name;
    int result;
  } cases[] = {{4004, "PBUFFER_INSERT_ERROR1", 0}, {5003, "CODEC_DB_NOT_EXIST", 0}, {6500, "iSAC ERROR", 0},
               {1000, "UNKNOWN_ERROR", -1},       {-1005, "CORRUPT_INSTANCE", 0}, {2004, "RECOUT_ERROR_DECODED_TOO_MUCH", 0},
               {6820, "UNKNOWN_ERROR", -1},       {7002, "RED_SPLIT_ERROR", 0}};
  for (const auto& c : cases) {
    char name[41];
    // Byte 40 lies outside the length passed and keeps its 'x', so the string comparison succeeds
    // only if the zero padding ends the name within the first 40 bytes.
    std::memset(name, 'x', sizeof(name));
    EXPECT_EQ(c.result, MorvaJitBuf_GetErrorName(c.code, name, 40)) << c.code;
    EXPECT_STREQ(c.name, name) << c.code;
  }
  // Cut at the length and not terminated; zero-padded when shorter.
  char cut[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // The sixth byte is outside the length given; that it is still 'x' shows the copy stopped after
  // five.
  EXPECT_EQ(0, MorvaJitBuf_GetErrorName(1005, cut, 5));
  EXPECT_EQ(std::string("CORRUx"), std::string(cut, 6));
  char padded[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  MorvaJitBuf_GetErrorName(1, padded, 8);
  EXPECT_EQ(std::string("OTHER_ER"), std::string(padded, 8));
  EXPECT_EQ(-1, MorvaJitBuf_GetErrorName(1, nullptr, 8));
  EXPECT_EQ(-1, MorvaJitBuf_GetErrorName(1, cut, 0));
}

TEST(JitBufApi, SettingsOutOfRangeKeepTheirCodes) {
  JbInstance jb({kJitBufDecoderPcmu}, 8000);
  const struct {
    const char* what;
    int result;
    int expected;
    int code;
  } cases[] = {
      {"extra delay 1000", MorvaJitBuf_SetExtraDelay(jb.inst(), 1000), 0, 0},
      {"extra delay 1001", MorvaJitBuf_SetExtraDelay(jb.inst(), 1001), -1, kJitBufFaultyDelayValue},
      {"extra delay -1", MorvaJitBuf_SetExtraDelay(jb.inst(), -1), -1, kJitBufFaultyDelayValue},
      {"playout mode 3", MorvaJitBuf_SetPlayoutMode(jb.inst(), 3), 0, 0},
      {"playout mode 4", MorvaJitBuf_SetPlayoutMode(jb.inst(), 4), -1, kJitBufFaultyPlayoutMode},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, c.result) << c.what;
  }
  // The calls in the table ran in order while the array was built, before the loop looked at them.
  // The code left behind is therefore that of the last one, playout mode 4.
  EXPECT_EQ(kJitBufFaultyPlayoutMode, jb.error());
  EXPECT_EQ(-1, MorvaJitBuf_SetExtraDelay(jb.inst(), 1001));
  EXPECT_EQ(kJitBufFaultyDelayValue, jb.error());
  // A refused delay changes nothing: after 1001 and -1 the accepted 1000 is still in force.
  EXPECT_EQ(1000, jb.record()->mcu.playout.estimator.extra_delay_ms);
  int slots = 0;
  int bytes = 0;
  const int16_t types[] = {kJitBufDecoderPcmu};
  EXPECT_EQ(-1, MorvaJitBuf_GetRecommendedBufferSize(jb.inst(), types, 1, 5, &slots, &bytes));
  EXPECT_EQ(kJitBufFaultyNetworkType, jb.error());
  // The decoder list is judged before the network type.
  const int16_t unknown[] = {kJitBufDecoderPcmu, 40};
  EXPECT_EQ(-1, MorvaJitBuf_GetRecommendedBufferSize(jb.inst(), unknown, 2, 5, &slots, &bytes));
  EXPECT_EQ(kJitBufCodecDbUnknownCodec, jb.error());
  EXPECT_EQ(0, MorvaJitBuf_GetRecommendedBufferSize(jb.inst(), types, 1, 4, &slots, &bytes));
  int one_slots = 0;
  int one_bytes = 0;
  MorvaJitBuf_GetRecommendedBufferSize(jb.inst(), types, 1, 0, &one_slots, &one_bytes);
  // Network type 4 asks for twenty times the slots and bytes of type 0, for the same decoder list.
  EXPECT_EQ(20 * one_slots, slots);
  EXPECT_EQ(20 * one_bytes, bytes);
  EXPECT_EQ(-1, MorvaJitBuf_AssignBuffer(jb.inst(), 1, nullptr, 0));
  EXPECT_EQ(kJitBufPBufferInitError, jb.error());
  int size = 0;
  MorvaJitBuf_AssignSize(&size);
  // The vector is aligned for 64-bit words, so two bytes in is certainly misaligned. The two extra
  // words more than cover that offset and the division's remainder, which leaves alignment and not
  // space as the cause of the refusal.
  std::vector<uint64_t> memory(static_cast<size_t>(size) / 8 + 2);
  void* misaligned = nullptr;
  EXPECT_EQ(-1, MorvaJitBuf_Assign(&misaligned, reinterpret_cast<uint8_t*>(memory.data()) + 2));
  EXPECT_EQ(24, MorvaJitBuf_GetMasterSlaveInfoSize());
  EXPECT_EQ(-1, MorvaJitBuf_Init(jb.inst(), 11025));
  EXPECT_EQ(kJitBufCodecDbUnsupportedFs, jb.error());
}

TEST(JitBufApi, ACorruptInstanceKeepsFailing) {
  JbInstance jb({kJitBufDecoderPcmu}, 8000);
  MorvaJitBuf_Inst* record = jb.record();
  // A back pointer that does not lead to the instance is what marks it as corrupt; nothing else in
  // the record is touched.
  record->dsp.main_inst = &record->mcu;
  int result = 0;
  const std::vector<int16_t> out = jb.Pull(&result);
  EXPECT_EQ(-1, result);
  // This code is kept negated, unlike those of the refused settings above, and the name lookup
  // below is given it in that form.
  EXPECT_EQ(-kJitBufCorruptInstance, jb.error());
  char name[41] = {};
  MorvaJitBuf_GetErrorName(jb.error(), name, 40);
  EXPECT_STREQ("CORRUPT_INSTANCE", name);
  // The result is not looked at: whatever code this refused delay leaves, the next call has to
  // report the corruption again.
  MorvaJitBuf_SetExtraDelay(jb.inst(), 1001);
  EXPECT_EQ(-1, MorvaJitBuf_SetBGNMode(jb.inst(), 1));
  EXPECT_EQ(-kJitBufCorruptInstance, jb.error());
  jb.Pull(&result);
  EXPECT_EQ(-1, result);
  record->mcu.main_inst = nullptr;
  EXPECT_EQ(-1, jb.Push(0, 1, 160, std::vector<uint8_t>(160, 0xFF), 0));
  EXPECT_EQ(-kJitBufCorruptInstance, jb.error());
}

// No packet has arrived, so the call has to conceal, and with no past audio to extend the result
// is silence. It still counts as a success and has the full length: 80, 160 and 320 samples at the
// three rates. Starting |result| and |type| at -1 exposes a value that was never written.
TEST(JitBufApi, FirstCallAfterInitIsTenMillisecondsOfSilentConcealment) {
  for (int fs : {8000, 16000, 32000}) {
    SCOPED_TRACE(fs);
    JbInstance jb({jitbuf_testing::JbRealDecoderType(true, fs, false)}, fs);
    int result = -1;
    const std::vector<int16_t> out = jb.Pull(&result);
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::vector<int16_t>(static_cast<size_t>(fs / 100), 0), out);
    int type = -1;
    MorvaJitBuf_GetSpeechOutputType(jb.inst(), &type);
    EXPECT_EQ(kJitBufOutputPlc, type);
    EXPECT_EQ(kJitBufModeExpand, jb.record()->dsp.mode);
  }
}

TEST(JitBufApi, ADecoderThatGivesTooMuchGivesSilence) {
  JitBufTestPlayer player(8000, jitbuf_testing::JbVoiced(8000, 125, 3000, 16000));
  std::vector<int> results;
  const std::vector<int16_t> out = player.Play(60, 20, 0x7D, &results);
  int failed = -1;
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i] != 0) {
      failed = static_cast<int>(i);
      break;
    }
  }
  // Packet 20 is pushed just before pull 40, so no earlier call can have met the marker. A smaller
  // index would mean that something else failed.
  ASSERT_GE(failed, 40);
  EXPECT_EQ(kJitBufRecOutErrorDecodedTooMuch, MorvaJitBuf_GetErrorCode(player.jb().inst()));
  // Indexing by failed * 80 relies on each earlier call having given 80 samples; the failing call
  // gives a full block too, of zeros.
  for (int i = 0; i < 80; ++i) ASSERT_EQ(0, out[failed * 80 + i]) << i;
  // Playout goes on afterwards.
  EXPECT_EQ(0, results.back());
}

TEST(JitBufApi, ADecoderErrorFadesTheSpeechIntoNoiseWithoutAStep) {
  const std::vector<int16_t> signal = jitbuf_testing::JbVoiced(8000, 125, 3000, 16000);
  JitBufTestPlayer player(8000, signal);
  std::vector<int> results;
  const std::vector<int16_t> out = player.Play(60, 20, 0x7E, &results);
  int failed = -1;
  for (size_t i = 0; i < results.size() && failed < 0; ++i) {
    if (results[i] != 0) failed = static_cast<int>(i);
  }
  ASSERT_GE(failed, 40);
  EXPECT_EQ(6111, MorvaJitBuf_GetErrorCode(player.jb().inst()));
  int step = 0;
  int limit = 0;
  // The largest jump between neighbouring samples of the source is the yardstick: a splice that
  // jumps further would be heard as a click.
  for (int i = 1; i < 16000; ++i) limit = std::max(limit, std::abs(signal[i] - signal[i - 1]));
  // The window runs from 5 ms before the failed call to the end of the call after it, so it covers
  // both joins, speech into fade and fade into the speech that resumes.
  for (int i = failed * 80 - 40; i < failed * 80 + 160; ++i) step = std::max(step, std::abs(out[i] - out[i - 1]));
  EXPECT_LE(step, limit);
  // The call that failed ended in the fade, the next one played on.
  EXPECT_EQ(0, results[failed + 1]);
}

// The call whose decoding failed fails with the decoder's own code; a
// decoder that names none (no function, or a code of 0) still leaves a
// failure, never a call that reports success.
TEST(JitBufApi, ModeAndCodeOfTheFadeAfterADecoderError) {
  const struct {
    MorvaJitBuf_ErrorCodeFunction error_code;
    int code;
  } cases[] = {
      {JitBufTestErrorCode, 6111},
      {JitBufTestNoErrorCode, kJitBufRecOutErrorDecoding},
      {nullptr, kJitBufRecOutErrorDecoding},
  };
  for (const auto& c : cases) {
    JitBufTestPlayer player(8000, jitbuf_testing::JbVoiced(8000, 125, 3000, 16000), c.error_code);
    std::vector<int> results;
    // One call at a time, stopping at the first failure: a later call would go back to playing and
    // replace the mode checked below. The bound of 60 ends the loop if nothing fails, and the
    // check of the last result then reports it.
    for (int n = 0; n < 60 && (results.empty() || results.back() == 0); ++n) player.Play(1, 20, 0x7E, &results);
    EXPECT_EQ(-1, results.back()) << c.code;
    EXPECT_EQ(c.code, MorvaJitBuf_GetErrorCode(player.jb().inst()));
    EXPECT_EQ(kJitBufModeFadeToBgn, player.jb().record()->dsp.mode) << c.code;
  }
}

TEST(JitBufApi, MasterSlaveRolesAndTheSlaveFollowingItsMaster) {
  JbInstance jb({kJitBufDecoderL16At8k}, 8000);
  jb.Add(jitbuf_testing::JbRealCodecDef(true, 8000, false, kJitBufTestL16));
  MorvaJitBuf_MasterSlaveInfo block = {};
  int16_t out[320];
  int16_t length = 0;
  // A null block is refused before a role is taken, so the slave call that follows is still free
  // to settle it.
  EXPECT_EQ(-1, MorvaJitBuf_RecOutMasterSlave(jb.inst(), out, &length, nullptr, 1));
  EXPECT_EQ(-kJitBufUnknownError, jb.error());
  // Played as a slave it stays one: a master call is refused.
  EXPECT_EQ(0, MorvaJitBuf_RecOutMasterSlave(jb.inst(), out, &length, &block, 0));
  EXPECT_EQ(-1, MorvaJitBuf_RecOutMasterSlave(jb.inst(), out, &length, &block, 1));
  EXPECT_EQ(-kJitBufIllegalMasterSlaveSwitch, jb.error());

  // A slave whose playout lags its master's by 80 samples moves on by 80.
  JbInstance slave({kJitBufDecoderL16At8k}, 8000);
  slave.Add(jitbuf_testing::JbRealCodecDef(true, 8000, false, kJitBufTestL16));
  const std::vector<int16_t> signal = jitbuf_testing::JbVoiced(8000, 125, 3000, 8000);
  // Ten packets are pushed at once and six calls take about 60 ms, so the slave is in normal
  // playout with a decoder loaded and packets in reserve when the positions are changed.
  for (int k = 0; k < 10; ++k) {
    slave.Push(kJitBufTestL16, static_cast<uint16_t>(k), static_cast<uint32_t>(160 * k),
               jitbuf_testing::JbL16Payload(signal.data() + 160 * k, 160), static_cast<uint32_t>(160 * k));
  }
  for (int c = 0; c < 6; ++c) slave.Pull();
  MorvaJitBuf_DspInst& dsp = slave.record()->dsp;
  ASSERT_NE(nullptr, dsp.decoder.decode);
  // 200 samples more unplayed than the master has.
  dsp.play_position -= 200;
  // Moving the play position back makes history that was already played count as unplayed again,
  // so there is enough audio to move through.
  const int unplayed = dsp.end_position - dsp.play_position;
  MorvaJitBuf_MasterSlaveInfo master = {};
  master.end_timestamp = dsp.end_timestamp;
  // With equal end time stamps, fewer samples left means further on: if the slave has 300 unplayed
  // and the master 220, the master is 80 samples ahead.
  master.samples_left = unplayed - 80;
  EXPECT_EQ(0, MorvaJitBuf_RecOutMasterSlave(slave.inst(), out, &length, &master, 0));
  // The reported count leaves out the overlap samples, hence the extra subtraction.
  EXPECT_EQ(unplayed - 80 - dsp.overlap, slave.record()->shared.report.samples_left);
  // The block carries the role of the instance being played. MorvaJitBuf_Merge relies on it: a
  // slave takes best_lag from the block, while other roles search for the lag themselves.
  EXPECT_EQ(kJitBufRoleSlave, master.role);
}

// The signal half of |jb| run directly, on an answer of its own that the
// controller does not write.
struct DirectDsp {
  // The signal half keeps raw pointers into this object, so it has to stay in place and alive
  // while the signal half runs. The block is needed even without a second channel, since a merge
  // refuses a null ms_info.
  explicit DirectDsp(JbInstance& jb) : dsp(jb.record()->dsp) {
    dsp.ms_info = &block;
    dsp.report = &jb.record()->shared.report;
    dsp.answer = answer.get();
  }
  std::unique_ptr<MorvaJitBuf_Answer> answer = std::make_unique<MorvaJitBuf_Answer>();
  MorvaJitBuf_MasterSlaveInfo block = {};
  MorvaJitBuf_DspInst& dsp;
};

TEST(JitBufApi, AnUnknownOperationIsAnError) {
  JbInstance jb({kJitBufDecoderPcmu}, 8000);
  MorvaJitBuf_Inst* record = jb.record();
  DirectDsp direct(jb);
  MorvaJitBuf_Answer* answer = direct.answer.get();
  // All three run on one instance, so the error mode left by one must not keep the next from being
  // judged. The buffer starts at 5 to show that the zeros are written by the call.
  for (uint16_t operation : {uint16_t{0x0000}, uint16_t{0x7000}, uint16_t{0xA000}}) {
    answer->instruction = operation;
    answer->payload_list[0] = 0;
    std::vector<int16_t> out(80, 5);
    int16_t length = 0;
    EXPECT_EQ(-kJitBufFaultyInstruction, MorvaJitBuf_RecOutInternal(&record->dsp, out.data(), &length));
    EXPECT_EQ(kJitBufModeError, record->dsp.mode);
    EXPECT_EQ(std::vector<int16_t>(80, 0), out);
  }
}

// A preemptive expand that cannot analyse its input (almost all of it has
// been heard) ends the call with its code: nothing is played or written
// back, so the front does not take the refusal for an underrun.
TEST(JitBufApi, AStretchThatCannotAnalyseEndsTheCall) {
  JbInstance jb({kJitBufDecoderPcmu}, 8000);
  DirectDsp direct(jb);
  MorvaJitBuf_Answer* answer = direct.answer.get();
  MorvaJitBuf_DspInst& dsp = direct.dsp;
  // A ramp from -100 to 99 makes the history non-zero and position-dependent, so a write or shift
  // in it would show in the comparison at the end.
  for (int i = 0; i < dsp.end_position; ++i) dsp.history[i] = static_cast<int16_t>(i % 200 - 100);
  const std::vector<int16_t> history(dsp.history, dsp.history + dsp.end_position);
  // Just the overlap is left unplayed, too little new audio for the stretch to work on.
  dsp.play_position = dsp.end_position - dsp.overlap;
  answer->instruction = kJitBufOpPreemptiveExpand;
  answer->payload_list[0] = 0;
  std::vector<int16_t> out(80, 5);
  // The values -3 and 5 are marks: both must survive, unlike the unknown operation above, which
  // does write silence.
  int16_t length = -3;
  EXPECT_EQ(-kJitBufUnknownError, MorvaJitBuf_RecOutInternal(&dsp, out.data(), &length));
  EXPECT_EQ(kJitBufModeUnsuccessPreemptive, dsp.mode);
  EXPECT_EQ(std::vector<int16_t>(80, 5), out);
  EXPECT_EQ(-3, length);
  EXPECT_EQ(dsp.end_position - dsp.overlap, dsp.play_position);
  EXPECT_EQ(history, std::vector<int16_t>(dsp.history, dsp.history + dsp.end_position));
}

// A call that adds nothing to the history plays on from what is there: after
// concealment that is the concealment's own output, which must not become
// the background noise. The same noise appended by a call does.
TEST(JitBufApi, TheBackgroundNoiseIsLearnedOnlyFromNewAudio) {
  for (const bool fresh : {false, true}) {
    JbInstance jb({kJitBufDecoderPcmu}, 8000);
    DirectDsp direct(jb);
    MorvaJitBuf_Answer* answer = direct.answer.get();
    MorvaJitBuf_DspInst& dsp = direct.dsp;
    // White noise of deviation about 580 fills the history; 30 ms of it
    // are unplayed.
    uint32_t seed = 12345;
    for (int i = 0; i < dsp.end_position; ++i) {
      // The unsigned product wraps modulo 2^32 by definition, so the noise is the same on each
      // platform. The top 16 bits modulo 2001, less 1000, give -1000 to 1000.
      seed = seed * 1664525u + 1013904223u;
      dsp.history[i] = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 2001 - 1000);
    }
    // 240 samples are three calls' worth, so the normal operation can fill its 80 without a
    // packet. The expand mode set next makes the history count as concealment output.
    dsp.play_position = dsp.end_position - 240;
    dsp.mode = kJitBufModeExpand;
    ASSERT_EQ(0, dsp.bgn.valid);
    // Normal with nothing decoded; or audio repetition, which appends the
    // last 10 ms of the history again.
    answer->instruction = fresh ? kJitBufOpAudioRepetition : kJitBufOpNormal;
    answer->payload_list[0] = 0;
    int16_t out[80];
    int16_t length = 0;
    ASSERT_EQ(0, MorvaJitBuf_RecOutInternal(&dsp, out, &length));
    EXPECT_EQ(80, length);
    EXPECT_EQ(fresh ? 1 : 0, dsp.bgn.valid) << (fresh ? "repetition" : "normal");
  }
}

TEST(JitBufApi, TheSpeechTimeStampOfAScaledDecoderIsOnTheRtpClock) {
  // Audio at 16 kHz on an 8 kHz RTP clock: 20 ms packets of 160 bytes,
  // time stamps 160 apart.
  JbInstance jb({kJitBufDecoderG722}, 16000);
  const jitbuf_testing::JbTestCodec& g722 = *jitbuf_testing::JbFindTestCodec("g722");
  jb.Add(jitbuf_testing::JbTestCodecDef(g722));
  std::vector<uint32_t> played;
  for (int c = 0; c < 80; ++c) {
    if (c % 2 == 0) {
      // The two clocks differ on purpose: time stamps advance by 80 a call on the 8 kHz RTP clock,
      // arrival times by 160 on the 16 kHz audio clock.
      jb.Push(static_cast<uint8_t>(g722.payload_type), static_cast<uint16_t>(c / 2), 5000 + 80u * c,
              std::vector<uint8_t>(160, 0), 160u * c);
    }
    jb.Pull();
    uint32_t timestamp = 0;
    MorvaJitBuf_GetSpeechTimeStamp(jb.inst(), &timestamp);
    played.push_back(timestamp);
  }
  EXPECT_EQ(1, jb.record()->mcu.scaling_active);
  // Ten calls of 10 ms move on by 800 on the RTP clock.
  EXPECT_EQ(800u, played[70] - played[60]);
  EXPECT_GE(played[79], 5000u);
  // Forty packets of 160 ticks make 6400, so the last position has to lie within the audio that
  // was sent.
  EXPECT_LT(played[79], 5000u + 80 * 80);
}

TEST(JitBufApi, RemovingTheDecoderPlayedMakesTheSignalHalfForgetIt) {
  JitBufTestPlayer player(8000, jitbuf_testing::JbVoiced(8000, 125, 3000, 8000));
  player.Play(20);
  ASSERT_NE(nullptr, player.jb().record()->dsp.decoder.decode);
  EXPECT_EQ(0, MorvaJitBuf_CodecDbRemove(player.jb().inst(), kJitBufDecoderL16At8k));
  // The signal half holds its own decoder entry; if removal changed just the database, the next
  // packet could still call the removed decoder.
  EXPECT_EQ(nullptr, player.jb().record()->dsp.decoder.decode);
  EXPECT_EQ(-1, MorvaJitBuf_CodecDbRemove(player.jb().inst(), kJitBufDecoderL16At8k));
  EXPECT_EQ(kJitBufCodecDbNotExist4, player.jb().error());
  // A payload longer than a packet record holds is refused whole.
  EXPECT_EQ(-1, MorvaJitBuf_RecInRTPStruct(player.jb().inst(), nullptr, nullptr, 40000, 0));
  EXPECT_EQ(kJitBufPBufferInsertError5, player.jb().error());
}

TEST(JitBufApi, ComfortNoiseFromSidsHasTheLevelAndBalanceOfTheNoise) {
  if (!jitbuf_testing::JbNumpyAvailable())
    VESK_TEST_MISSING() << "python3 with numpy is not installed";
  // Low-passed noise, 2 s at 8 kHz.
  std::vector<int16_t> white = jitbuf_testing::JbWhiteNoise(16000, 1500, 17);
  std::vector<int16_t> noise(white.size());
  double y = 0;
  for (size_t i = 0; i < white.size(); ++i) {
    // The one-pole filter passes low frequencies about four times as strongly as those near 4 kHz
    // (0.5 / 0.4 against 0.5 / 1.6). That tilt gives the balance check something to find; white
    // noise would measure about 0 dB.
    y = 0.6 * y + 0.5 * white[i];
    noise[i] = static_cast<int16_t>(y);
  }
  CngEncoderState* encoder = nullptr;
  CngDecoderState* decoder = nullptr;
  ASSERT_EQ(0, MorvaCng_CreateEncoder(&encoder));
  ASSERT_EQ(0, MorvaCng_CreateDecoder(&decoder));
  ASSERT_EQ(0, MorvaCng_InitEncoder(encoder, 8000, 100, 8));
  JbInstance jb({kJitBufDecoderPcmu, kJitBufDecoderCng}, 8000);
  jb.Add(jitbuf_testing::JbRealCodecDef(false, 8000, false, 0));
  jb.Add(jitbuf_testing::JbCngDecoderDef(13, 8000, decoder));
  std::vector<int16_t> out;
  int type = -1;
  uint16_t sequence = 0;
  // 200 calls of 80 samples use up the 16000 samples exactly.
  for (int c = 0; c < 200; ++c) {
    uint8_t sid[kCngMaxSidBytes];
    int16_t sid_length = 0;
    MorvaCng_Encode(encoder, noise.data() + 80 * c, 80, sid, &sid_length, c == 0);
    if (sid_length > 0) {
      // The sequence number counts packets sent, not calls, so frames without a SID leave no gap
      // that would look like loss. The time stamp still follows the call and tells how far apart
      // the SIDs are.
      jb.Push(13, sequence++, static_cast<uint32_t>(80 * c), std::vector<uint8_t>(sid, sid + sid_length),
              static_cast<uint32_t>(80 * c));
    }
    const std::vector<int16_t> block = jb.Pull();
    out.insert(out.end(), block.begin(), block.end());
    if (c == 100) MorvaJitBuf_GetSpeechOutputType(jb.inst(), &type);
  }
  EXPECT_EQ(kJitBufOutputCng, type);
  EXPECT_EQ(kJitBufModeRfc3389Cng, jb.record()->dsp.mode);
  // The first 250 ms are left out of both signals, so that start-up does not weigh on the
  // averages.
  std::vector<double> in_rows(noise.begin() + 2000, noise.end());
  std::vector<double> out_rows(out.begin() + 2000, out.end());
  // Level, and the energy below 2 kHz against that above it, in dB.
  const auto measured = jitbuf_testing::JbRunNumpy(
      "for x in rows:\n"
      "    p = np.abs(np.fft.rfft(x)) ** 2\n"
      "    half = len(p) // 2\n"
      "    out.append([10 * np.log10(np.mean(x ** 2)), 10 * np.log10(p[:half].sum() / p[half:].sum())])",
      {in_rows, out_rows});
  ASSERT_EQ(2u, measured.size());
  // Comfort noise is random and cannot match sample by sample, so level and spectral balance are
  // compared with a tolerance in dB.
  EXPECT_NEAR(measured[0][0], measured[1][0], 4.0) << "level";
  EXPECT_NEAR(measured[0][1], measured[1][1], 3.0) << "balance";
  // Both states belong to the test. The decoder is registered with |jb|, so no pull may come after
  // it is freed.
  FreeMemory(encoder);
  FreeMemory(decoder);
}

// A decoder's own concealment that, like a loss reset, writes nothing.
int16_t JitBufTestConcealNothing(void*, int16_t*, int16_t) { return 0; }

TEST(JitBufApi, PlayoutOffConcealsWithTheDecoderAndFaxRepeats) {
  const std::vector<int16_t> signal = jitbuf_testing::JbVoiced(8000, 125, 3000, 8000);
  for (int mode : {kJitBufPlayoutOff, kJitBufPlayoutFax}) {
    SCOPED_TRACE(mode);
    JbInstance jb({kJitBufDecoderL16At8k}, 8000);
    MorvaJitBuf_CodecDef def = JitBufTestDef(8000);
    def.conceal = JitBufTestConcealNothing;
    jb.Add(def);
    ASSERT_EQ(0, MorvaJitBuf_SetPlayoutMode(jb.inst(), mode));
    for (int k = 0; k < 5; ++k) {
      jb.Push(kJitBufTestL16, static_cast<uint16_t>(k), static_cast<uint32_t>(160 * k),
              jitbuf_testing::JbL16Payload(signal.data() + 160 * k, 160), static_cast<uint32_t>(160 * k));
      jb.Pull();
      jb.Pull();
    }
    // Nothing more arrives: the playout-off form fills the call with the
    // decoder's concealment padded by silence, fax repeats the last 10 ms.
    const int16_t* history = jb.record()->dsp.history + jb.record()->dsp.end_position;
    // The last 10 ms of the history are copied before the next pulls append to it and move its
    // contents.
    std::vector<int16_t> last(history - 80, history);
    int result = -1;
    // The first block is discarded and its result overwritten: it may still hold audio from the
    // packets. The second is the one judged.
    jb.Pull(&result);
    const std::vector<int16_t> out = jb.Pull(&result);
    EXPECT_EQ(0, result);
    if (mode == kJitBufPlayoutOff) {
      EXPECT_EQ(std::vector<int16_t>(75, 0), std::vector<int16_t>(out.begin() + 5, out.end()));
    } else {
      // The repeat begins 5 samples into the call: out[5] equals last[0] and out[79] equals
      // last[74]. The first 5 samples are left unchecked in both modes.
      EXPECT_EQ(std::vector<int16_t>(last.begin(), last.end() - 5), std::vector<int16_t>(out.begin() + 5, out.end()));
    }
  }
}

}  // namespace
