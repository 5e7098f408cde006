// The single 10 ms playout signal of a voice engine, made out of all its
// sources. Each round asks every participant for 10 ms at a common rate,
// chooses at most three mixable participants (speaking ones first, the
// loudest when more speak, then quiet ones heard last round), fades
// newcomers in and dropped speakers out over 80 samples, adds every
// anonymous participant, mixes at half level, limits the sum and doubles it
// back, and hands the result to the mixed-stream receiver. A status receiver
// may hear every so many rounds who was mixed, who spoke and how loud the
// mix was.
#ifndef MORVA_VOICE_ENGINE_CONFERENCE_MIXER_H_
#define MORVA_VOICE_ENGINE_CONFERENCE_MIXER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/module.h"
#include "morva/voice_engine/conference_mixer_defines.h"
#include "morva/voice_engine/frame_pool.h"
#include "morva/voice_engine/mix_level_indicator.h"
#include "morva/voice_engine/mix_time_scheduler.h"

namespace morva {

class AudioProcessing;

class ConferenceMixer : public Module {
 public:
  // At most this many mixable participants are heard at once.
  static constexpr int kMaximumAmountOfMixedParticipants = 3;

  // The mixer, or null when it cannot be set up.
  static ConferenceMixer* Create(int32_t id);

  // Module. Process runs one round: 0, or -1 when the round could not mix
  // (an unsupported rate, no frame) or the limiter failed.
  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;
  ~ConferenceMixer() override;

  // One receiver each: -1 when one is set (or, to unregister, none is).
  virtual int32_t RegisterMixedStreamCallback(MixedStreamReceiver& receiver);
  virtual int32_t UnRegisterMixedStreamCallback();
  // The status every |amount_of_10ms_between_callbacks| + 1 rounds, from
  // the next round on.
  virtual int32_t RegisterMixerStatusCallback(MixerStatusReceiver& receiver,
                                              uint32_t amount_of_10ms_between_callbacks);
  virtual int32_t UnRegisterMixerStatusCallback();

  // Adds or removes a mixable participant; -1 when it already is (or is
  // not) one. Removing an anonymous participant removes it as well.
  virtual int32_t SetMixabilityStatus(MixerParticipant& participant, bool mixable);
  virtual int32_t MixabilityStatus(MixerParticipant& participant, bool& mixable);
  // Moves a mixable participant to the anonymous ones (always mixed, never
  // counted) and back; -1 for one that is not mixable.
  virtual int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, bool anonymous);
  virtual int32_t AnonymousMixabilityStatus(MixerParticipant& participant, bool& mixable);
  // 8000, 16000, 32000 or -1 (none); 12000 counts as 16000, 24000 as 32000.
  virtual int32_t SetMinimumMixingFrequency(int freq);

  // For the engine's status and for tests.
  int32_t output_frequency() const;
  const FramePool& frame_pool() const { return pool_; }

 private:
  // A frame of one round and the participant it came from.
  struct MixEntry {
    AudioFrame* frame;
    MixerParticipant* participant;
  };
  using MixList = std::vector<MixEntry>;
  using ParticipantList = std::vector<MixerParticipant*>;

  explicit ConferenceMixer(int32_t id);
  bool Init();

  int32_t SetOutputFrequency(int frequency);
  bool SetNumLimiterChannels(int num_channels);
  // The rate of the next round: the highest need, at least 8000 Hz, or the
  // minimum mixing frequency when that is higher; 0 when unsupported.
  int RoundFrequency();

  void UpdateToMix(MixList& mix_list, MixList& ramp_out_list, int& max_mixed);
  void GetAdditionalAudio(MixList& additional_list);
  void UpdateMixedStatus(const MixList& mix_list);
  void UpdateVADPositiveParticipants(const MixList& mix_list);
  void ClearAudioFrameList(MixList& list);
  bool IsParticipantInList(const MixerParticipant& participant,
                           const ParticipantList& list) const;
  bool AddParticipantToList(MixerParticipant& participant, ParticipantList& list);
  bool RemoveParticipantFromList(MixerParticipant& participant, ParticipantList& list);
  void MixFromList(AudioFrame& mixed_audio, const MixList& list);
  void MixAnonomouslyFromList(AudioFrame& mixed_audio, const MixList& list);
  // Halves and adds the frames, or with one mixed participant takes its
  // frame as it is; |record_participants| notes the ids for the status.
  void MixFrames(AudioFrame& mixed_audio, const MixList& list, bool record_participants);
  bool LimitMixedAudio(AudioFrame& mixed_audio);
  // A frame of the pool set to the round's rate; null (traced) when none.
  AudioFrame* PopFrame();
  // Asks |participant| to fill |frame|; a failure or a frame that does not
  // fit its buffer is traced and the frame goes back to the pool.
  bool GetParticipantFrame(MixerParticipant& participant, AudioFrame*& frame);

  // Status for the receiver, filled in each round.
  uint32_t scratch_participants_to_mix_amount_ = 0;
  ParticipantStatistics scratch_mixed_participants_[kMaximumAmountOfMixedParticipants];
  uint32_t scratch_vad_positive_participants_amount_ = 0;
  ParticipantStatistics scratch_vad_positive_participants_[kMaximumAmountOfMixedParticipants];

  // The participant lock guards the participant lists and the receivers;
  // the general lock the rate, the sizes, the limiter and the counters. The
  // general lock may be taken inside the participant lock, never the other
  // way round.
  std::unique_ptr<CriticalSectionWrapper> cs_;
  std::unique_ptr<CriticalSectionWrapper> cb_cs_;
  int32_t id_;
  int min_mixing_frequency_hz_ = -1;

  MixedStreamReceiver* mix_receiver_ = nullptr;
  MixerStatusReceiver* mixer_status_cb_ = nullptr;
  uint32_t amount_of_10ms_between_callbacks_ = 1;
  uint32_t amount_of_10ms_until_next_callback_ = 0;
  bool mixer_status_cb_registered_ = false;

  int output_frequency_ = 16000;
  uint16_t sample_size_ = 160;

  FramePool pool_;
  ParticipantList participant_list_;
  ParticipantList additional_participant_list_;
  // min(mixable participants, 3) + anonymous participants, and its value
  // for the round in progress.
  int32_t num_mixed_participants_ = 0;
  int32_t round_mixed_participants_ = 0;

  uint32_t time_stamp_ = 0;
  MixTimeScheduler time_scheduler_;
  MixLevelIndicator mixed_audio_level_;
  int16_t process_calls_ = 0;
  std::unique_ptr<AudioProcessing> limiter_;

  // The lists of a round, kept so that a steady round allocates nothing.
  // Process runs on one thread (the render thread) at a time.
  MixList mix_list_;
  MixList ramp_out_list_;
  MixList additional_list_;
  MixList active_list_;
  MixList passive_was_mixed_list_;
  MixList passive_was_not_mixed_list_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_CONFERENCE_MIXER_H_
