// What the conference mixer talks to: its participants and the receivers of
// the mix and of its status.
#ifndef MORVA_VOICE_ENGINE_CONFERENCE_MIXER_DEFINES_H_
#define MORVA_VOICE_ENGINE_CONFERENCE_MIXER_DEFINES_H_

#include <cstdint>

#include "morva/audio_processing/audio_frame.h"

namespace morva {

class ConferenceMixer;

// A participant of the status report; the level is always 0 here.
struct ParticipantStatistics {
  int32_t participant = 0;
  int32_t level = 0;
};

// A source of the mix: a playing channel (mixable) or a file played locally
// (anonymous).
class MixerParticipant {
 public:
  // Fills samples, length, channels and VAD of |audio_frame|, which arrives
  // with its rate set to the mixer's; 0 on success.
  virtual int32_t GetAudioFrame(int32_t id, AudioFrame& audio_frame) = 0;
  // The rate the participant would like the mixer to run at.
  virtual int32_t NeededFrequency(int32_t id) = 0;

  // Whether the participant was mixed in the last round.
  bool IsMixed() const { return mixed_last_round_; }

 protected:
  MixerParticipant() = default;
  virtual ~MixerParticipant() {}

 private:
  friend class ConferenceMixer;
  // Read and written by the mixer under its participant lock.
  bool mixed_last_round_ = false;
};

class MixedStreamReceiver {
 public:
  virtual void NewMixedAudio(int32_t id, const AudioFrame& general_audio_frame,
                             const AudioFrame** unique_audio_frames, uint32_t size) = 0;

 protected:
  virtual ~MixedStreamReceiver() {}
};

class MixerStatusReceiver {
 public:
  virtual void MixedParticipants(int32_t id, const ParticipantStatistics* participant_statistics,
                                 uint32_t size) = 0;
  virtual void VADPositiveParticipants(int32_t id,
                                       const ParticipantStatistics* participant_statistics,
                                       uint32_t size) = 0;
  // |level| 0..9.
  virtual void MixedAudioLevel(int32_t id, uint32_t level) = 0;

 protected:
  virtual ~MixerStatusReceiver() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_CONFERENCE_MIXER_DEFINES_H_
