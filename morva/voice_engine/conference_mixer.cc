/*
 * Produces one 10 ms mix per call to Process, pulling audio from the registered participants and
 * pushing the result to a receiver. A round settles the sample rate, collects frames into three
 * lists (chosen, fading out, anonymous), sums them into a frame from the same pool, limits that
 * sum and then makes the callbacks. Registration calls may come from other threads, so cb_cs_
 * covers the participant lists and receivers while cs_ covers rate, counters and limiter; work
 * that needs both in the wrong order is split into two separate locked steps. The
 * mixed_last_round_ flag on a participant carries state from one round to the next and decides who
 * is faded in or out. Frames taken from the pool during a round go back to it before Process
 * returns, on the failure paths too.
 */
#include "morva/voice_engine/conference_mixer.h"

#include <algorithm>

#include "morva/audio_processing/audio_processing.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"

namespace morva {

namespace {

// Feeds the scheduler alone. SetOutputFrequency has its own 10 ms factor for the frame size, so
// the two have to change together.
constexpr int kMixerProcessPeriodMs = 10;
constexpr int kMixerLowestFrequencyHz = 8000;

}  // namespace

// Construction is split in two because a constructor cannot report failure: Init does the steps
// that can fail, and a half-built mixer is deleted here. The caller owns the returned object.
ConferenceMixer* ConferenceMixer::Create(int32_t id) {
  ConferenceMixer* mixer = new ConferenceMixer(id);
  if (!mixer->Init()) {
    delete mixer;
    return nullptr;
  }
  return mixer;
}

ConferenceMixer::ConferenceMixer(int32_t id)
    : id_(id), time_scheduler_(kMixerProcessPeriodMs) {}

// Defined here rather than in the header because the header only forward-declares AudioProcessing,
// and the unique_ptr to it needs the complete type to destroy it.
ConferenceMixer::~ConferenceMixer() = default;

// The order matters: SetOutputFrequency takes cs_ and calls into limiter_, so both must exist
// before it runs.
bool ConferenceMixer::Init() {
  cs_.reset(CriticalSectionWrapper::CreateCriticalSection());
  cb_cs_.reset(CriticalSectionWrapper::CreateCriticalSection());
  if (cs_ == nullptr || cb_cs_ == nullptr) return false;
  limiter_.reset(AudioProcessing::Create(id_));
  if (limiter_ == nullptr) return false;
  if (SetOutputFrequency(16000) != 0) return false;
  if (limiter_->set_num_channels(1, 1) != AudioProcessing::kNoError) return false;
  // A fixed digital gain of 0 dB with the limiter on, against -7 dBFS.
  GainControl* limiter = limiter_->gain_control();
  // The limiter sees the half-level mix, and LimitMixedAudio doubles it afterwards, which adds
  // about 6 dB. A ceiling of -7 dBFS therefore ends near -1 dBFS: a peak of about 14,600 becomes
  // about 29,300, still inside the 16-bit range.
  return limiter->set_mode(GainControl::kFixedDigital) == AudioProcessing::kNoError &&
         limiter->set_target_level_dbfs(7) == AudioProcessing::kNoError &&
         limiter->set_compression_gain_db(0) == AudioProcessing::kNoError &&
         limiter->enable_limiter(true) == AudioProcessing::kNoError &&
         limiter->Enable(true) == AudioProcessing::kNoError;
}

int32_t ConferenceMixer::ChangeUniqueId(const int32_t id) {
  id_ = id;
  return 0;
}

int32_t ConferenceMixer::TimeUntilNextProcess() {
  int32_t time_until_next_process = 0;
  CriticalSectionScoped cs(cs_.get());
  if (time_scheduler_.TimeToNextUpdate(time_until_next_process) != 0) {
    Trace::Add(kTraceError, kTraceAudioMixerServer, id_, "failed in TimeToNextUpdate() call");
    return -1;
  }
  return time_until_next_process;
}

// Runs a round in alternating locked sections. The participant lists are read under cb_cs_, the
// mixing itself works without a lock on the round's own lists, and the receivers are called under
// cb_cs_ at the end.
int32_t ConferenceMixer::Process() {
  {
    CriticalSectionScoped cs(cs_.get());
    ++process_calls_;
    // Done before anything can fail, so a round that returns -1 still counts as run for
    // TimeUntilNextProcess.
    time_scheduler_.UpdateScheduler();
  }
  int32_t result = 0;
  mix_list_.clear();
  ramp_out_list_.clear();
  additional_list_.clear();
  {
    CriticalSectionScoped cs(cb_cs_.get());
    const int frequency = RoundFrequency();
    // The limiter is reconfigured only when the rate changes. This has to be settled before frames
    // are collected, because PopFrame stamps output_frequency() on every frame handed to a
    // participant.
    if (frequency == 0 ||
        (frequency != output_frequency() && SetOutputFrequency(frequency) != 0)) {
      CriticalSectionScoped general(cs_.get());
      --process_calls_;
      return -1;
    }
    int remaining_participants_allowed_to_mix = kMaximumAmountOfMixedParticipants;
    // UpdateToMix must come before UpdateMixedStatus: it reads mixed_last_round_ as the previous
    // round left it, and UpdateMixedStatus then overwrites the flag for the next round.
    UpdateToMix(mix_list_, ramp_out_list_, remaining_participants_allowed_to_mix);
    GetAdditionalAudio(additional_list_);
    UpdateMixedStatus(mix_list_);
    scratch_participants_to_mix_amount_ = static_cast<uint32_t>(mix_list_.size());
  }

  AudioFrame* mixed_audio = nullptr;
  // The output frame is taken after the participants' frames, so on failure theirs are already
  // held and must be handed back here, or the pool would lose them.
  if (pool_.PopMemory(mixed_audio) == -1) {
    Trace::Add(kTraceMemory, kTraceAudioMixerServer, id_, "failed PopMemory() call");
    ClearAudioFrameList(mix_list_);
    ClearAudioFrameList(ramp_out_list_);
    ClearAudioFrameList(additional_list_);
    CriticalSectionScoped general(cs_.get());
    --process_calls_;
    return -1;
  }

  {
    CriticalSectionScoped cs(cs_.get());
    int num_channels = 1;
    // The widest frame sets the channel count, so one stereo source makes the whole mix stereo and
    // MixFrames widens the mono ones. The lists are scanned together because all three end up in
    // the same sum.
    for (const MixList* list : {&mix_list_, &ramp_out_list_, &additional_list_}) {
      for (const MixEntry& entry : *list) {
        num_channels = std::max(num_channels, entry.frame->num_channels_);
      }
    }
    // A failure here marks the round as -1 but does not stop it; the mix is still built and
    // delivered.
    if (!SetNumLimiterChannels(num_channels)) result = -1;
    // A snapshot, because SetMixabilityStatus may change the count on another thread during the
    // round. MixFrames uses it to decide on halving and LimitMixedAudio to decide on doubling, and
    // the two must agree.
    round_mixed_participants_ = num_mixed_participants_;
    // The frame starts with 0 samples, which is how the check after mixing can tell that no list
    // contributed audio.
    mixed_audio->UpdateFrame(-1, time_stamp_, nullptr, 0, output_frequency_,
                             AudioFrame::kNormalSpeech, AudioFrame::kVadPassive, num_channels);
    // Counts samples per channel, so it advances by 160 a round at 16000 Hz and by 320 at 32000
    // Hz. Rounds that returned earlier do not advance it.
    time_stamp_ += sample_size_;
  }

  MixFromList(*mixed_audio, mix_list_);
  MixAnonomouslyFromList(*mixed_audio, additional_list_);
  MixAnonomouslyFromList(*mixed_audio, ramp_out_list_);

  if (mixed_audio->samples_per_channel_ == 0) {
    // Nothing to mix: 10 ms of silence.
    std::fill(mixed_audio->data_,
              mixed_audio->data_ + sample_size_ * mixed_audio->num_channels_, int16_t{0});
    mixed_audio->samples_per_channel_ = sample_size_;
  } else if (!LimitMixedAudio(*mixed_audio)) {
    result = -1;
  }
  mixed_audio_level_.ComputeLevel(mixed_audio->data_, sample_size_);

  bool report_status = false;
  {
    // Whether to report is decided under cs_, but the report is sent later under cb_cs_, since
    // cb_cs_ must not be taken while cs_ is held. With an interval of 2 the counter goes 0
    // (report, reset to 2), 2, 1, 0 (report), so every third round reports.
    CriticalSectionScoped cs(cs_.get());
    if (mixer_status_cb_registered_) {
      UpdateVADPositiveParticipants(mix_list_);
      if (amount_of_10ms_until_next_callback_ == 0) {
        amount_of_10ms_until_next_callback_ = amount_of_10ms_between_callbacks_;
        report_status = true;
      } else {
        --amount_of_10ms_until_next_callback_;
      }
    }
  }

  {
    // Holding cb_cs_ during the calls means that another thread unregistering a receiver waits
    // until a delivery in progress has finished. The frame returns to the pool right after this
    // block, so a receiver that wants to keep the audio has to copy it.
    CriticalSectionScoped cs(cb_cs_.get());
    if (mix_receiver_ != nullptr) mix_receiver_->NewMixedAudio(id_, *mixed_audio, nullptr, 0);
    if (report_status && mixer_status_cb_ != nullptr) {
      mixer_status_cb_->MixedParticipants(id_, scratch_mixed_participants_,
                                          scratch_participants_to_mix_amount_);
      mixer_status_cb_->VADPositiveParticipants(id_, scratch_vad_positive_participants_,
                                                scratch_vad_positive_participants_amount_);
      mixer_status_cb_->MixedAudioLevel(id_, static_cast<uint32_t>(mixed_audio_level_.GetLevel()));
    }
  }

  pool_.PushMemory(mixed_audio);
  ClearAudioFrameList(mix_list_);
  ClearAudioFrameList(ramp_out_list_);
  ClearAudioFrameList(additional_list_);
  CriticalSectionScoped cs(cs_.get());
  --process_calls_;
  return result;
}

int32_t ConferenceMixer::RegisterMixedStreamCallback(MixedStreamReceiver& receiver) {
  CriticalSectionScoped cs(cb_cs_.get());
  if (mix_receiver_ != nullptr) return -1;
  mix_receiver_ = &receiver;
  return 0;
}

int32_t ConferenceMixer::UnRegisterMixedStreamCallback() {
  CriticalSectionScoped cs(cb_cs_.get());
  if (mix_receiver_ == nullptr) return -1;
  mix_receiver_ = nullptr;
  return 0;
}

int32_t ConferenceMixer::RegisterMixerStatusCallback(MixerStatusReceiver& receiver,
                                                     uint32_t amount_of_10ms_between_callbacks) {
  if (amount_of_10ms_between_callbacks == 0) {
    Trace::Add(kTraceWarning, kTraceAudioMixerServer, id_,
               "amountOf10MsBetweenCallbacks(%d) needs to be larger than 0",
               static_cast<int>(amount_of_10ms_between_callbacks));
    return -1;
  }
  {
    // The receiver is stored under cb_cs_ and the counters are set afterwards under cs_. Process
    // ignores the receiver until mixer_status_cb_registered_ is true, so it does not report with
    // the interval still unset.
    CriticalSectionScoped cs(cb_cs_.get());
    if (mixer_status_cb_ != nullptr) {
      Trace::Add(kTraceWarning, kTraceAudioMixerServer, id_,
                 "Mixer status callback already registered");
      return -1;
    }
    mixer_status_cb_ = &receiver;
  }
  CriticalSectionScoped cs(cs_.get());
  amount_of_10ms_between_callbacks_ = amount_of_10ms_between_callbacks;
  // Zero makes the next round report at once instead of after a full interval.
  amount_of_10ms_until_next_callback_ = 0;
  mixer_status_cb_registered_ = true;
  return 0;
}

int32_t ConferenceMixer::UnRegisterMixerStatusCallback() {
  {
    // Mirrors registration in reverse: the flag is cleared first, so that new rounds stop
    // preparing a report, and the pointer goes second. The locks are taken one after the other,
    // not nested.
    CriticalSectionScoped cs(cs_.get());
    if (!mixer_status_cb_registered_) {
      Trace::Add(kTraceWarning, kTraceAudioMixerServer, id_,
                 "Mixer status callback not registered");
      return -1;
    }
    mixer_status_cb_registered_ = false;
  }
  CriticalSectionScoped cs(cb_cs_.get());
  mixer_status_cb_ = nullptr;
  return 0;
}

int32_t ConferenceMixer::SetMixabilityStatus(MixerParticipant& participant, bool mixable) {
  if (!mixable) {
    // An anonymous participant becomes mixable first, so that it can go.
    SetAnonymousMixabilityStatus(participant, false);
  }
  size_t mixable_count = 0;
  size_t anonymous_count = 0;
  {
    CriticalSectionScoped cs(cb_cs_.get());
    const bool is_mixed = IsParticipantInList(participant, participant_list_);
    // One comparison rejects both adding a participant twice and removing one that is not there.
    if (is_mixed == mixable) {
      Trace::Add(kTraceWarning, kTraceAudioMixerServer, id_, "Mixable is aready %s",
                 is_mixed ? "ON" : "off");
      return -1;
    }
    const bool success = mixable ? AddParticipantToList(participant, participant_list_)
                                 : RemoveParticipantFromList(participant, participant_list_);
    if (!success) {
      Trace::Add(kTraceError, kTraceAudioMixerServer, id_, "failed to %s participant",
                 mixable ? "add" : "remove");
      return -1;
    }
    // The sizes are copied while the lists are locked, so that the count can be updated under cs_
    // after cb_cs_ is released.
    mixable_count = participant_list_.size();
    anonymous_count = additional_participant_list_.size();
  }
  CriticalSectionScoped cs(cs_.get());
  // With 5 mixable and 2 anonymous participants this gives min(5, 3) + 2 = 5. The mixing code
  // tests the value against 1 only, and it is 1 exactly when a single participant of either kind
  // is registered.
  num_mixed_participants_ = static_cast<int32_t>(
      std::min<size_t>(mixable_count, kMaximumAmountOfMixedParticipants) + anonymous_count);
  return 0;
}

int32_t ConferenceMixer::MixabilityStatus(MixerParticipant& participant, bool& mixable) {
  CriticalSectionScoped cs(cb_cs_.get());
  mixable = IsParticipantInList(participant, participant_list_);
  return 0;
}

// Moves a participant between the two lists, so it is held by one of them at a time. Asking for
// the state it already has returns 0, and so does asking for non-anonymous on a participant in
// neither list; making such a participant anonymous fails.
int32_t ConferenceMixer::SetAnonymousMixabilityStatus(MixerParticipant& participant,
                                                      bool anonymous) {
  CriticalSectionScoped cs(cb_cs_.get());
  if (IsParticipantInList(participant, additional_participant_list_)) {
    if (anonymous) return 0;
    if (!RemoveParticipantFromList(participant, additional_participant_list_)) {
      Trace::Add(kTraceError, kTraceAudioMixerServer, id_,
                 "unable to remove participant from anonymous list");
      return -1;
    }
    return AddParticipantToList(participant, participant_list_) ? 0 : -1;
  }
  if (!anonymous) return 0;
  if (!RemoveParticipantFromList(participant, participant_list_)) {
    Trace::Add(kTraceWarning, kTraceAudioMixerServer, id_,
               "participant must be registered before turning it into anonymous");
    return -1;
  }
  return AddParticipantToList(participant, additional_participant_list_) ? 0 : -1;
}

int32_t ConferenceMixer::AnonymousMixabilityStatus(MixerParticipant& participant,
                                                   bool& mixable) {
  CriticalSectionScoped cs(cb_cs_.get());
  mixable = IsParticipantInList(participant, additional_participant_list_);
  return 0;
}

// Rates are first rounded up the same way as in RoundFrequency. The value -1 needs no special case
// later, because it always loses against the 8000 Hz floor there.
int32_t ConferenceMixer::SetMinimumMixingFrequency(int freq) {
  if (freq == 12000) {
    freq = 16000;
  } else if (freq == 24000) {
    freq = 32000;
  }
  if (freq != 8000 && freq != 16000 && freq != 32000 && freq != -1) {
    Trace::Add(kTraceError, kTraceAudioMixerServer, id_,
               "SetMinimumMixingFrequency incorrect frequency: %i", freq);
    return -1;
  }
  CriticalSectionScoped cs(cs_.get());
  min_mixing_frequency_hz_ = freq;
  return 0;
}

int32_t ConferenceMixer::output_frequency() const {
  CriticalSectionScoped cs(cs_.get());
  return output_frequency_;
}

// The limiter has to accept the rate before the members change, so a refused rate leaves the old
// rate and frame size in force together.
int32_t ConferenceMixer::SetOutputFrequency(int frequency) {
  CriticalSectionScoped cs(cs_.get());
  const int error = limiter_->set_sample_rate_hz(frequency);
  if (error != AudioProcessing::kNoError) {
    Trace::Add(kTraceError, kTraceAudioMixerServer, id_, "Error from AudioProcessing: %d",
               error);
    return -1;
  }
  output_frequency_ = frequency;
  // Samples per channel in 10 ms: 16000 * 10 / 1000 = 160, and 32000 gives 320.
  sample_size_ = static_cast<uint16_t>(frequency * 10 / 1000);
  return 0;
}

// Takes no lock itself; Process calls it with cs_ held, which also guards the limiter. The early
// return avoids reconfiguring the limiter in rounds where the channel count stays the same.
bool ConferenceMixer::SetNumLimiterChannels(int num_channels) {
  if (limiter_->num_input_channels() == num_channels) return true;
  const int error = limiter_->set_num_channels(num_channels, num_channels);
  if (error != AudioProcessing::kNoError) {
    Trace::Add(kTraceError, kTraceAudioMixerServer, id_, "Error from AudioProcessing: %d",
               error);
    return false;
  }
  return true;
}

// Expects cb_cs_ to be held, since it walks both participant lists, and takes cs_ inside it for
// the minimum rate. With needs of 8000 and 12000 Hz and no minimum, the highest is 12000 and the
// round runs at 16000. A need of 48000 gives 0, and Process then gives up the round.
int ConferenceMixer::RoundFrequency() {
  int highest = kMixerLowestFrequencyHz;
  for (const ParticipantList* list : {&participant_list_, &additional_participant_list_}) {
    for (MixerParticipant* participant : *list) {
      highest = std::max<int>(highest, participant->NeededFrequency(id_));
    }
  }
  {
    CriticalSectionScoped cs(cs_.get());
    highest = std::max(highest, min_mixing_frequency_hz_);
  }
  switch (highest) {
    case 12000:
      return 16000;
    case 24000:
      return 32000;
    case 8000:
    case 16000:
    case 32000:
      return highest;
    default:
      Trace::Add(kTraceWarning, kTraceAudioMixerServer, id_,
                 "no mixing at %d Hz: a participant needs an unsupported rate", highest);
      return 0;
  }
}

// The caller holds the frame from here on and must either put it in a list that is cleared at the
// end of the round or push it back to the pool.
AudioFrame* ConferenceMixer::PopFrame() {
  AudioFrame* frame = nullptr;
  if (pool_.PopMemory(frame) == -1) {
    Trace::Add(kTraceMemory, kTraceAudioMixerServer, id_, "failed PopMemory() call");
    return nullptr;
  }
  // What a participant leaves out must not come from the frame's last use
  // (a stale energy would rank it among the speakers).
  frame->UpdateFrame(-1, 0, nullptr, 0, output_frequency(), AudioFrame::kSpeechTypeUndefined,
                     AudioFrame::kVadUnknown);
  return frame;
}

// On false the frame is already back in the pool, so callers just move on to the next participant
// and must not push it again.
bool ConferenceMixer::GetParticipantFrame(MixerParticipant& participant, AudioFrame*& frame) {
  if (participant.GetAudioFrame(id_, *frame) == 0 &&
      AudioFrameLayoutFits(frame->samples_per_channel_, frame->num_channels_)) {
    return true;
  }
  Trace::Add(kTraceWarning, kTraceAudioMixerServer, id_,
             "failed to GetAudioFrame() from participant");
  pool_.PushMemory(frame);
  return false;
}

// Sorts this round's frames into active, quiet but heard last round, and quiet newcomers, then
// fills the budget in that order. Needs cb_cs_ held for participant_list_. A frame that ends up in
// neither output list goes back to the pool here, since nothing later would return it.
void ConferenceMixer::UpdateToMix(MixList& mix_list, MixList& ramp_out_list, int& max_mixed) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "UpdateToMix(mixList,rampOutList,mixParticipantList,%d)", max_mixed);
  active_list_.clear();
  passive_was_mixed_list_.clear();
  passive_was_not_mixed_list_.clear();
  // Clamped at 0 first, because a negative value turned into size_t would become a huge budget.
  const size_t budget = static_cast<size_t>(std::max(max_mixed, 0));

  for (MixerParticipant* participant : participant_list_) {
    // An early filter for quiet newcomers, based on the participants seen so far. It may let in
    // one that later loses its place to a speaker; the final loop returns such a frame to the
    // pool.
    const bool passive_room = passive_was_mixed_list_.size() +
                                  passive_was_not_mixed_list_.size() + active_list_.size() <
                              budget;
    const bool was_mixed = participant->mixed_last_round_;
    AudioFrame* frame = PopFrame();
    // With the pool empty, the remaining participants are not asked for audio this round. They are
    // missing from mix_list, so UpdateMixedStatus marks them as not mixed.
    if (frame == nullptr) break;
    if (!GetParticipantFrame(*participant, frame)) continue;
    // An unknown state is only traced; the frame is then handled as a quiet one by the test below.
    if (frame->vad_activity_ == AudioFrame::kVadUnknown) {
      Trace::Add(kTraceWarning, kTraceAudioMixerServer, id_,
                 "invalid VAD state from participant");
    }

    if (frame->vad_activity_ != AudioFrame::kVadActive) {
      if (was_mixed) {
        passive_was_mixed_list_.push_back({frame, participant});
      } else if (passive_room) {
        AudioFrameOperations::RampIn(*frame);
        passive_was_not_mixed_list_.push_back({frame, participant});
      } else {
        pool_.PushMemory(frame);
      }
      continue;
    }

    // A speaker who was not heard last round is faded in to avoid a click. This happens before the
    // energy is computed, so the comparison below uses the faded frame.
    if (!was_mixed) AudioFrameOperations::RampIn(*frame);
    if (active_list_.size() < budget) {
      active_list_.push_back({frame, participant});
      continue;
    }
    // The active frame with the lowest energy below this one's makes room.
    AudioFrameOperations::CalculateEnergy(*frame);
    // The list size stands for "no quieter frame found". With energies 50, 20 and 80 in the list
    // and a new frame of 60, the search goes from 60 to 50 and then to 20, so the entry with 20 is
    // dropped and the list becomes 50, 80, 60. The comparison is strict, so on a tie the frame
    // already in the list stays.
    size_t replace = active_list_.size();
    uint32_t lowest = frame->energy_;
    for (size_t i = 0; i < active_list_.size(); ++i) {
      AudioFrameOperations::CalculateEnergy(*active_list_[i].frame);
      if (active_list_[i].frame->energy_ < lowest) {
        lowest = active_list_[i].frame->energy_;
        replace = i;
      }
    }
    MixEntry dropped = {frame, participant};
    if (replace < active_list_.size()) {
      dropped = active_list_[replace];
      active_list_.erase(active_list_.begin() + static_cast<ptrdiff_t>(replace));
      active_list_.push_back({frame, participant});
    }
    // Someone heard last round gets one more faded frame instead of being cut off. Someone not
    // heard last round has nothing to fade, so the frame is simply returned.
    if (dropped.participant->mixed_last_round_) {
      AudioFrameOperations::RampOut(*dropped.frame);
      ramp_out_list.push_back(dropped);
    } else {
      pool_.PushMemory(dropped.frame);
    }
  }

  // Speakers first, then quiet ones heard last round, then other quiet ones.
  for (const MixEntry& entry : active_list_) mix_list.push_back(entry);
  // For example, with a budget of 3, a quiet newcomer, a quiet participant heard last round and
  // two speakers: the speakers and the one heard before are mixed, and the newcomer's frame goes
  // back to the pool.
  for (MixList* passive : {&passive_was_mixed_list_, &passive_was_not_mixed_list_}) {
    for (MixEntry& entry : *passive) {
      if (mix_list.size() < budget) {
        mix_list.push_back(entry);
      } else {
        pool_.PushMemory(entry.frame);
      }
    }
  }
  max_mixed -= static_cast<int>(mix_list.size());
}

void ConferenceMixer::GetAdditionalAudio(MixList& additional_list) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "GetAdditionalAudio(additionalFramesList)");
  for (MixerParticipant* participant : additional_participant_list_) {
    AudioFrame* frame = PopFrame();
    if (frame == nullptr) return;
    if (!GetParticipantFrame(*participant, frame)) continue;
    // An empty frame would add nothing to the sum, so it is returned now rather than carried
    // through the round.
    if (frame->samples_per_channel_ == 0) {
      pool_.PushMemory(frame);
      continue;
    }
    additional_list.push_back({frame, participant});
  }
}

// Someone in the fade-out list is not in mix_list, so the flag turns false and the fade is played
// for one round only. Anonymous participants are not touched, as they do not compete for a place.
void ConferenceMixer::UpdateMixedStatus(const MixList& mix_list) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "UpdateMixedStatus(mixedParticipantsMap)");
  for (MixerParticipant* participant : participant_list_) {
    participant->mixed_last_round_ =
        std::any_of(mix_list.begin(), mix_list.end(),
                    [participant](const MixEntry& entry) {
                      return entry.participant == participant;
                    });
  }
}

// Runs under cs_ in every round while a status receiver is registered, not just in those that
// report, so the list always describes the current round. The limit in the condition protects the
// fixed-size array.
void ConferenceMixer::UpdateVADPositiveParticipants(const MixList& mix_list) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "UpdateVADPositiveParticipants(mixList)");
  scratch_vad_positive_participants_amount_ = 0;
  for (const MixEntry& entry : mix_list) {
    AudioFrameOperations::CalculateEnergy(*entry.frame);
    if (entry.frame->vad_activity_ == AudioFrame::kVadActive &&
        scratch_vad_positive_participants_amount_ < kMaximumAmountOfMixedParticipants) {
      ParticipantStatistics& statistics =
          scratch_vad_positive_participants_[scratch_vad_positive_participants_amount_++];
      statistics.participant = entry.frame->id_;
      statistics.level = 0;
    }
  }
}

// Returns the frames as well as emptying the list; a plain clear() would drop the pointers and the
// pool would not get the frames back.
void ConferenceMixer::ClearAudioFrameList(MixList& list) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_, "ClearAudioFrameList(audioFrameList)");
  for (MixEntry& entry : list) pool_.PushMemory(entry.frame);
  list.clear();
}

// Compares addresses, so a participant is identified by its object. As with the add and remove
// helpers, the callers hold cb_cs_.
bool ConferenceMixer::IsParticipantInList(const MixerParticipant& participant,
                                          const ParticipantList& list) const {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "IsParticipantInList(participant,participantList)");
  return std::find(list.begin(), list.end(), &participant) != list.end();
}

bool ConferenceMixer::AddParticipantToList(MixerParticipant& participant,
                                           ParticipantList& list) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "AddParticipantToList(participant, participantList)");
  list.push_back(&participant);
  // Cleared on entry and again on removal, so a participant that joins or changes lists counts as
  // a newcomer and is faded in when next chosen from the mixable list.
  participant.mixed_last_round_ = false;
  return true;
}

bool ConferenceMixer::RemoveParticipantFromList(MixerParticipant& participant,
                                                ParticipantList& list) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "RemoveParticipantFromList(participant, participantList)");
  auto it = std::find(list.begin(), list.end(), &participant);
  if (it == list.end()) return false;
  list.erase(it);
  participant.mixed_last_round_ = false;
  return true;
}

void ConferenceMixer::MixFromList(AudioFrame& mixed_audio, const MixList& list) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "MixFromList(mixedAudio, audioFrameList)");
  MixFrames(mixed_audio, list, true);
}

void ConferenceMixer::MixAnonomouslyFromList(AudioFrame& mixed_audio, const MixList& list) {
  Trace::Add(kTraceStream, kTraceAudioMixerServer, id_,
             "MixAnonomouslyFromList(mixedAudio, audioFrameList)");
  MixFrames(mixed_audio, list, false);
}

void ConferenceMixer::MixFrames(AudioFrame& mixed_audio, const MixList& list,
                                bool record_participants) {
  if (list.empty()) return;
  // A lone participant is copied at full level, without halving, and LimitMixedAudio skips its
  // limiting and doubling on the same condition. Changing one test without the other would alter
  // the loudness.
  if (round_mixed_participants_ == 1) {
    // The only participant is the mix as it is.
    mixed_audio = *list.front().frame;
    if (record_participants) {
      scratch_mixed_participants_[0].participant = list.front().frame->id_;
      scratch_mixed_participants_[0].level = 0;
    }
    return;
  }
  size_t position = 0;
  for (const MixEntry& entry : list) {
    AudioFrame& frame = *entry.frame;
    // At half level, so that the sum has room before the limiter.
    frame >>= 1;
    // The opposite case, a stereo frame going into a mono mix, does not arise, because Process set
    // the mix to the widest channel count of all three lists.
    if (mixed_audio.num_channels_ == 2 && frame.num_channels_ == 1) {
      AudioFrameOperations::MonoToStereo(frame);
    }
    mixed_audio += frame;
    if (record_participants && position < kMaximumAmountOfMixedParticipants) {
      scratch_mixed_participants_[position].participant = frame.id_;
      scratch_mixed_participants_[position].level = 0;
    }
    ++position;
  }
}

// Undoes the halving from MixFrames after limiting. The doubling takes place even when the limiter
// reports an error, so the mix keeps its normal level and only the return value shows the failure.
bool ConferenceMixer::LimitMixedAudio(AudioFrame& mixed_audio) {
  if (round_mixed_participants_ == 1) return true;
  int error = 0;
  {
    CriticalSectionScoped cs(cs_.get());
    error = limiter_->ProcessStream(&mixed_audio);
  }
  // Back to full level after the halving.
  mixed_audio += mixed_audio;
  if (error != AudioProcessing::kNoError) {
    Trace::Add(kTraceError, kTraceAudioMixerServer, id_, "Error from AudioProcessing: %d",
               error);
    return false;
  }
  return true;
}

}  // namespace morva
