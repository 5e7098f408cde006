// A conference of WAV files through the voice engine's mixer, in real time.
//
//   voe_mixdemo --rate 8000|16000|32000 --speaker a.wav [--speaker b.wav ...]
//               [--anonymous tone.wav ...] --out mix.wav
//               [--dtmf 0123456789*#ABCD --dtmf-out dtmf.wav]
//
// Every speaker is a mixable participant that reads its file at the file's
// own rate and delivers 10 ms at the mixer's rate through RemixAndResample,
// with its voice activity from the voice activity detector; files given with
// --anonymous are anonymous participants. The mixer runs a round every 10 ms
// of real time until every file has ended; its status receiver (every 100
// rounds) prints the mixed and the speaking ids, the mix level and the frame
// pool's counts. Speakers are ids 1, 2, ...; anonymous files 101, 102, ...
// The DTMF string (digits, '*', '#', A-D) is queued as 100 ms tones at
// 10 dB below full level and generated one after another, 100 ms apart,
// into the --dtmf-out file at the mixer's rate.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "morva/audio_processing/vad/vad_core.h"
#include "morva/system/eventwrapper.h"
#include "morva/voice_engine/conference_mixer.h"
#include "morva/voice_engine/dtmf_inband.h"
#include "morva/voice_engine/dtmf_inband_queue.h"
#include "morva/voice_engine/utility/remix_and_resample.h"
#include "platform/wavfile.h"

namespace {

// A round covers 10 ms, so 100 rounds put about one second between status lines.
constexpr int kStatusPeriodRounds = 100;
// Used both as the length of a tone and as the least silence after one, so changing it changes the
// spacing of the tones as well.
constexpr int kDtmfToneMs = 100;
constexpr int kDtmfAttenuationDb = 10;

// A file played into the mixer 10 ms at a time.
class WavParticipant : public morva::MixerParticipant {
 public:
  // Without detect_voice, or when the detector cannot be created, vad_ stays null and
  // GetAudioFrame reports the participant as passive.
  WavParticipant(int32_t id, platform::WavAudio audio, int mixer_rate, bool detect_voice)
      : id_(id), audio_(std::move(audio)), mixer_rate_(mixer_rate) {
    if (detect_voice && MorvaVad_Create(&vad_) == 0) {
      MorvaVad_Init(vad_);
      MorvaVad_set_mode(vad_, 1);
    }
  }
  ~WavParticipant() override {
    if (vad_ != nullptr) MorvaVad_Free(vad_);
  }

  // Takes the next 10 ms at the file's own rate, converts them into the mixer's frame and labels
  // the result. Returns -1 when the conversion fails. The frame's sample rate is not set here.
  int32_t GetAudioFrame(int32_t, morva::AudioFrame& frame) override {
    // Samples per channel in 10 ms: 44100 Hz gives 441, so a stereo block holds 882 interleaved
    // samples.
    const size_t per_channel = audio_.rate / 100;
    morva::AudioFrame source;
    // Zero-filled, so a last block that runs past the end of the file is padded with silence, as
    // is each block asked for after it. A mono 8000 Hz file of 200 samples is read at 0, 80 and
    // 160; the third block has 40 samples and 40 zeros.
    std::vector<int16_t> samples(per_channel * audio_.channels, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
      const size_t at = position_ * audio_.channels + i;
      if (at < audio_.samples.size()) samples[i] = audio_.samples[at];
    }
    // Moves on before the conversion, so a block that fails to convert is skipped and the file
    // still reaches its end.
    position_ += per_channel;
    source.UpdateFrame(id_, 0, samples.data(), static_cast<int>(per_channel),
                       static_cast<int>(audio_.rate), morva::AudioFrame::kNormalSpeech,
                       morva::AudioFrame::kVadUnknown, audio_.channels);
    // Mono is asked for before the conversion: the mix file is opened with one channel, and the
    // detector below is given samples_per_channel_ samples.
    frame.num_channels_ = 1;
    if (morva::voe::RemixAndResample(source, &resampler_, &frame) != 0) return -1;
    frame.id_ = id_;
    frame.speech_type_ = morva::AudioFrame::kNormalSpeech;
    frame.energy_ = morva::AudioFrame::kEnergyNotComputed;
    // The answer for a participant without a detector; a detector's result replaces it below.
    frame.vad_activity_ = morva::AudioFrame::kVadPassive;
    if (vad_ != nullptr) {
      const int voice = MorvaVad_Process(vad_, frame.sample_rate_hz_, frame.data_,
                                         frame.samples_per_channel_);
      // A result other than 1 or 0, such as an error, counts as unknown rather than as silence.
      frame.vad_activity_ = voice == 1   ? morva::AudioFrame::kVadActive
                            : voice == 0 ? morva::AudioFrame::kVadPassive
                                         : morva::AudioFrame::kVadUnknown;
    }
    return 0;
  }

  // The mixer's rate rather than the file's, since GetAudioFrame does the conversion: a 44100 Hz
  // file still asks for 16000 when the mixer runs at 16000.
  int32_t NeededFrequency(int32_t) override { return mixer_rate_; }

  // True once the block holding the file's last samples has been handed out; an empty file is done
  // from the start.
  bool Done() const { return position_ >= audio_.frames(); }

 private:
  const int32_t id_;
  const platform::WavAudio audio_;
  const int mixer_rate_;
  // Counted in sample frames, not samples; GetAudioFrame multiplies it by the channel count to
  // index the interleaved data.
  size_t position_ = 0;
  // One per participant and kept between calls, so the blocks of one file are converted as a
  // continuous stream and files do not share state.
  morva::Resampler resampler_;
  VadInstance* vad_ = nullptr;
};

// Writes the mix and prints the status.
class MixOutput : public morva::MixedStreamReceiver, public morva::MixerStatusReceiver {
 public:
  // Both pointers are borrowed: the writer and the mixer's pool must outlive the callbacks.
  MixOutput(platform::WavWriter* writer, const morva::FramePool* pool)
      : writer_(writer), pool_(pool) {}

  void NewMixedAudio(int32_t, const morva::AudioFrame& frame, const morva::AudioFrame**,
                     uint32_t) override {
    // Counts the round even when the write fails. The callback returns nothing, so a failure is
    // remembered in write_failed_ and main turns it into an error after the last round.
    ++rounds_;
    if (!writer_->Write(frame.data_, static_cast<size_t>(frame.samples_per_channel_))) {
      write_failed_ = true;
    }
  }
  void MixedParticipants(int32_t, const morva::ParticipantStatistics* statistics,
                         uint32_t size) override {
    // Starts the status line afresh. The line relies on the callbacks coming in the order mixed,
    // speaking, level: the second appends to it and the third prints it, as in "round 100: mixed 1
    // 2 speaking 1 level ...".
    line_ = "round " + std::to_string(rounds_) + ": mixed";
    AppendIds(statistics, size);
  }
  void VADPositiveParticipants(int32_t, const morva::ParticipantStatistics* statistics,
                               uint32_t size) override {
    line_ += " speaking";
    AppendIds(statistics, size);
  }
  void MixedAudioLevel(int32_t, uint32_t level) override {
    std::printf("%s level %u pool made %d outstanding %d\n", line_.c_str(), level,
                pool_->frames_created(), pool_->frames_outstanding());
    std::fflush(stdout);
  }

  int rounds() const { return rounds_; }
  bool write_failed() const { return write_failed_; }

 private:
  void AppendIds(const morva::ParticipantStatistics* statistics, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) line_ += " " + std::to_string(statistics[i].participant);
  }

  platform::WavWriter* writer_;
  const morva::FramePool* pool_;
  std::string line_;
  int rounds_ = 0;
  bool write_failed_ = false;
};

// The event code of a DTMF key, or -1.
int DtmfEventOf(char key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key == '*') return 10;
  if (key == '#') return 11;
  // The letters follow '#': 'A' gives 12 and 'D' gives 12 + 3 = 15. Lower-case letters fall
  // through to -1.
  if (key >= 'A' && key <= 'D') return 12 + (key - 'A');
  return -1;
}

// Queues the keys and writes their tones; false when the file fails.
bool WriteDtmf(const std::string& keys, int rate, const std::string& path) {
  morva::DtmfInbandQueue queue(0);
  for (char key : keys) {
    // main has already rejected keys without an event code, so the cast never sees -1. A refused
    // key is reported and left out, and the remaining keys are still tried.
    if (queue.AddDtmf(static_cast<uint8_t>(DtmfEventOf(key)), kDtmfToneMs,
                      kDtmfAttenuationDb) != 0) {
      std::fprintf(stderr, "voe_mixdemo: tone '%c' refused: the queue is full\n", key);
    }
  }
  morva::DtmfInband dtmf(0);
  if (dtmf.SetSampleRate(static_cast<uint16_t>(rate)) != 0) return false;
  dtmf.Init();
  platform::WavWriter writer;
  std::string error;
  if (!writer.Open(path, static_cast<uint32_t>(rate), 1, &error)) {
    std::fprintf(stderr, "voe_mixdemo: %s\n", error.c_str());
    return false;
  }
  int events = 0;
  int16_t frame[morva::DtmfInband::kMaxFrameSamples] = {};
  // 10 ms of silence in samples: 80 at 8000 Hz, 320 at 32000 Hz.
  const uint16_t silent_length = static_cast<uint16_t>(rate / 100);
  // Until the last tone has ended and 100 ms of silence followed it.
  while (queue.PendingDtmf() || dtmf.IsAddingTone() ||
         dtmf.DelaySinceLastTone() < kDtmfToneMs) {
    // The next tone waits until none is sounding and the silence has lasted 100 ms. Counted from
    // the start of the first tone, two keys give 100 ms of tone, 100 ms of gap, 100 ms of tone and
    // 100 ms of closing silence.
    if (!dtmf.IsAddingTone() && queue.PendingDtmf() &&
        dtmf.DelaySinceLastTone() >= kDtmfToneMs) {
      uint16_t length_ms = 0;
      uint8_t attenuation = 0;
      const int8_t event = queue.NextDtmf(&length_ms, &attenuation);
      // Only accepted tones are counted, so the number printed at the end can be lower than the
      // number of keys.
      if (dtmf.AddTone(static_cast<uint8_t>(event), length_ms, attenuation) == 0) ++events;
    }
    uint16_t length = silent_length;
    if (dtmf.IsAddingTone()) {
      if (dtmf.Get10msTone(frame, length) != 0) return false;
    } else {
      // The buffer may still hold the previous tone's last 10 ms.
      std::memset(frame, 0, sizeof(frame));
      // Silent rounds must be counted here: the next tone and the end of the loop both wait for
      // this delay to reach 100 ms.
      dtmf.UpdateDelaySinceLastTone();
    }
    if (!writer.Write(frame, length)) return false;
  }
  std::printf("dtmf: %d events of %d ms at %d dB into %s\n", events, kDtmfToneMs,
              kDtmfAttenuationDb, path.c_str());
  return writer.Close();
}

constexpr char kUsage[] =
    "usage: voe_mixdemo --rate 8000|16000|32000 --speaker a.wav [--speaker ...]\n"
    "                   [--anonymous tone.wav ...] --out mix.wav\n"
    "                   [--dtmf KEYS --dtmf-out dtmf.wav]\n"
    "  --rate HZ           the mixer's rate\n"
    "  --speaker F.wav     a mixable participant (ids 1, 2, ...)\n"
    "  --anonymous F.wav   an anonymous participant (ids 101, 102, ...)\n"
    "  --out mix.wav       the mix, in real time until every file has ended\n"
    "  --dtmf KEYS         0-9, *, #, A-D as 100 ms tones, 100 ms apart, into --dtmf-out\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  int rate = 0;
  std::vector<std::string> speakers, anonymous;
  std::string out_path, dtmf_keys, dtmf_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so a last argument standing alone is a usage error.
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--rate") {
      // Text that is not a number gives 0, which the rate check below refuses.
      rate = std::atoi(value.c_str());
    } else if (arg == "--speaker") {
      speakers.push_back(value);
    } else if (arg == "--anonymous") {
      anonymous.push_back(value);
    } else if (arg == "--out") {
      out_path = value;
    } else if (arg == "--dtmf") {
      dtmf_keys = value;
    } else if (arg == "--dtmf-out") {
      dtmf_path = value;
    } else {
      return Usage();
    }
  }
  // The last test wants --dtmf and --dtmf-out both or neither. Anonymous files alone are not
  // enough; at least one speaker is required.
  if ((rate != 8000 && rate != 16000 && rate != 32000) || speakers.empty() ||
      out_path.empty() || dtmf_keys.empty() != dtmf_path.empty()) {
    return Usage();
  }
  // Checked before the mix starts, so a wrong key does not cost a whole run in real time.
  for (char key : dtmf_keys) {
    if (DtmfEventOf(key) < 0) {
      std::fprintf(stderr, "voe_mixdemo: '%c' is not a DTMF key\n", key);
      return 2;
    }
  }

  std::unique_ptr<morva::ConferenceMixer> mixer(morva::ConferenceMixer::Create(0));
  if (mixer == nullptr || mixer->SetMinimumMixingFrequency(rate) != 0) {
    std::fprintf(stderr, "voe_mixdemo: no mixer\n");
    return 1;
  }
  std::vector<std::unique_ptr<WavParticipant>> participants;
  for (size_t i = 0; i < speakers.size() + anonymous.size(); ++i) {
    const bool is_speaker = i < speakers.size();
    const std::string& path = is_speaker ? speakers[i] : anonymous[i - speakers.size()];
    // With two speakers, i = 0 and 1 give ids 1 and 2, and i = 2, the first anonymous file, gives
    // 101 + 2 - 2 = 101.
    const int32_t id =
        is_speaker ? static_cast<int32_t>(i + 1) : static_cast<int32_t>(101 + i - speakers.size());
    platform::WavAudio audio;
    std::string error;
    if (!platform::ReadWavFile(path, &audio, &error)) {
      std::fprintf(stderr, "voe_mixdemo: %s\n", error.c_str());
      return 1;
    }
    // Must come before the samples are moved into the participant below.
    std::printf("participant %d: %s, %u Hz, %u channel(s), %.2f s%s\n", id, path.c_str(),
                audio.rate, audio.channels, static_cast<double>(audio.frames()) / audio.rate,
                is_speaker ? "" : ", anonymous");
    // Each participant has its own allocation, so the reference given to the mixer stays valid
    // when the vector grows. Only speakers get a voice detector.
    participants.push_back(
        std::make_unique<WavParticipant>(id, std::move(audio), rate, is_speaker));
    if (mixer->SetMixabilityStatus(*participants.back(), true) != 0 ||
        (!is_speaker && mixer->SetAnonymousMixabilityStatus(*participants.back(), true) != 0)) {
      std::fprintf(stderr, "voe_mixdemo: participant %d refused\n", id);
      return 1;
    }
  }

  platform::WavWriter writer;
  std::string error;
  // Opened once every input has been read and accepted, so a bad input file leaves the output path
  // untouched.
  if (!writer.Open(out_path, static_cast<uint32_t>(rate), 1, &error)) {
    std::fprintf(stderr, "voe_mixdemo: %s\n", error.c_str());
    return 1;
  }
  MixOutput output(&writer, &mixer->frame_pool());
  mixer->RegisterMixedStreamCallback(output);
  mixer->RegisterMixerStatusCallback(output, kStatusPeriodRounds);

  // A round every 10 ms of real time, until every file has ended.
  std::unique_ptr<morva::EventWrapper> tick(morva::EventWrapper::Create());
  int failed_rounds = 0;
  // One unfinished file keeps the mix going; files that ended earlier supply silence until then.
  auto playing = [&participants] {
    for (const auto& participant : participants) {
      if (!participant->Done()) return true;
    }
    return false;
  };
  while (playing()) {
    const int32_t wait_ms = mixer->TimeUntilNextProcess();
    // When no time is left the round runs at once, so a late loop catches up without waiting.
    if (wait_ms > 0) tick->Wait(static_cast<unsigned long>(wait_ms));
    if (mixer->Process() != 0) ++failed_rounds;
  }
  // Both callbacks are removed before the writer is closed, so no later call can reach it through
  // output.
  mixer->UnRegisterMixerStatusCallback();
  mixer->UnRegisterMixedStreamCallback();
  std::printf("rounds %d, failed %d, pool made %d outstanding %d\n", output.rounds(),
              failed_rounds, mixer->frame_pool().frames_created(),
              mixer->frame_pool().frames_outstanding());
  if (output.write_failed() || !writer.Close()) {
    std::fprintf(stderr, "voe_mixdemo: cannot write %s\n", out_path.c_str());
    return 1;
  }
  // Made after the mix is finished, and written as fast as it is generated rather than in real
  // time.
  if (!dtmf_keys.empty() && !WriteDtmf(dtmf_keys, rate, dtmf_path)) return 1;
  // A failed round does not stop the mix, but it makes the exit code 1 even though the files were
  // written.
  return failed_rounds == 0 ? 0 : 1;
}
