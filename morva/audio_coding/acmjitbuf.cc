/*
 * Wraps one or two jitter buffer instances, a master at index 0 and an optional slave at index 1
 * for the second stereo channel. RecIn pushes packets in, splitting stereo payloads between the
 * two, and RecOut pulls out decoded audio, interleaves it if stereo and labels it with speech type
 * and voice activity. Init has to come first, then the packet buffers and codecs; AddSlave later
 * builds the second instance and copies the master's settings to it. The public methods take
 * lock_, while the Safe helpers expect it to be held. The decoding calls in RecOut also hold
 * decode_lock_, taken inside lock_.
 */
#include "morva/audio_coding/acmjitbuf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "morva/audio_coding/jitbuf/jitbuf.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_processing/vad/vad_core.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/system/ticktime.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

constexpr int kAcmJitBufNetworkType = 3;  // eight times one network's need
constexpr int kAcmJitBufWaitingTimes = 100;
// One channel's output for 10 ms at 48 kHz, the largest block the stereo path of RecOut can hold.
constexpr int kAcmJitBufChannelSamples = 480;

// These three give the voice detector the void* signatures that MorvaJitBuf_SetVADInstance takes.
// The casts hold because EnableVADByIdxSafe registers them together with a VadInstance.
int AcmJitBufVadInit(void* vad) { return MorvaVad_Init(static_cast<VadInstance*>(vad)); }
int AcmJitBufVadSetMode(void* vad, int mode) { return MorvaVad_set_mode(static_cast<VadInstance*>(vad), mode); }
int AcmJitBufVadProcess(void* vad, int frequency, const int16_t* audio, int length) {
  return MorvaVad_Process(static_cast<VadInstance*>(vad), frequency, audio, length);
}

}  // namespace

// An unknown mode falls through to kJitBufPlayoutOff.
int ACMJitBufPlayoutMode(int module_mode) {
  switch (module_mode) {
    case kAcmPlayoutVoice:
      return kJitBufPlayoutOn;
    case kAcmPlayoutFax:
      return kJitBufPlayoutFax;
    case kAcmPlayoutStreaming:
      return kJitBufPlayoutStreaming;
    default:
      return kJitBufPlayoutOff;
  }
}

// Turns the jitter buffer's output type into the frame's labels. It keeps no state of its own: the
// caller supplies the last activity and stores the new one.
void ACMJitBufClassify(int output_type, bool vad_on, AudioFrame::VADActivity previous_activity,
                       AudioFrame::SpeechType* speech_type, AudioFrame::VADActivity* activity,
                       bool* warn) {
  *warn = false;
  if (!vad_on) {
    *activity = AudioFrame::kVadUnknown;
    // The output type is cast by number, so this range must keep the same values as
    // AudioFrame::SpeechType. A type outside it becomes normal speech, and kJitBufOutputVadPassive
    // among them raises the warning.
    if (output_type >= kJitBufOutputNormal && output_type <= kJitBufOutputPlcToCng) {
      *speech_type = static_cast<AudioFrame::SpeechType>(output_type);
    } else {
      *warn = output_type == kJitBufOutputVadPassive;
      *speech_type = AudioFrame::kNormalSpeech;
    }
    return;
  }
  switch (output_type) {
    case kJitBufOutputVadPassive:
      *speech_type = AudioFrame::kNormalSpeech;
      *activity = AudioFrame::kVadPassive;
      break;
    // Concealment carries no fresh detector decision, so the last one is repeated: a gap following
    // passive audio stays passive, and one following speech stays active.
    case kJitBufOutputPlc:
      *speech_type = AudioFrame::kPLC;
      *activity = previous_activity;
      break;
    case kJitBufOutputCng:
      *speech_type = AudioFrame::kCNG;
      *activity = AudioFrame::kVadPassive;
      break;
    case kJitBufOutputPlcToCng:
      *speech_type = AudioFrame::kPLCCNG;
      *activity = AudioFrame::kVadPassive;
      break;
    default:
      *speech_type = AudioFrame::kNormalSpeech;
      *activity = AudioFrame::kVadActive;
      break;
  }
}

ACMJitBuf::ACMJitBuf()
    : lock_(CriticalSectionWrapper::CreateCriticalSection()),
      decode_lock_(RWLockWrapper::CreateRWLock()),
      callback_lock_(CriticalSectionWrapper::CreateCriticalSection()) {}

ACMJitBuf::~ACMJitBuf() {
  {
    CriticalSectionScoped lock(lock_);
    RemoveJitBufSafe(0);
    RemoveSlavesSafe();
  }
  // The block above has ended, so lock_ is already released when it is deleted here.
  delete lock_;
  delete decode_lock_;
  delete callback_lock_;
}

// Both text buffers start zeroed and are filled to at most one less than their size, so they stay
// terminated. A function name longer than 49 characters is cut.
void ACMJitBuf::LogError(const char* function, int index) const {
  const int code = MorvaJitBuf_GetErrorCode(inst_[index]);
  char name[41] = {};
  MorvaJitBuf_GetErrorName(code, name, 40);
  char function_name[50] = {};
  std::strncpy(function_name, function, sizeof(function_name) - 1);
  Trace::Add(kTraceError, kTraceAudioCoding, id_,
             "JitBuf-%d Error in function %s, error-code: %d, error-string: %s", index, function_name,
             code, name);
}

// Runs a call on the master and then the slave, stopping at the first failure. If the slave fails,
// the master already has the new value. The setters therefore store their own copy only after this
// returns 0, and a failed call leaves that copy unchanged.
int32_t ACMJitBuf::ApplyToAllSafe(const char* not_initialized, const char* function,
                                  const std::function<int(void*)>& apply) {
  for (int index = 0; index <= num_slaves_; ++index) {
    if (!Initialized(index)) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "%s", not_initialized);
      return -1;
    }
    if (apply(inst_[index]) < 0) {
      LogError(function, index);
      return -1;
    }
  }
  return 0;
}

// Builds a fresh instance in three steps: ask for its size, place it in newly allocated memory,
// and initialize it at 8000 Hz. The voice detector and packet buffer of this index are not
// attached here; EnableVADByIdxSafe and AllocatePacketBufferByIdxSafe do that.
int16_t ACMJitBuf::InitByIdxSafe(int index) {
  int size = 0;
  if (MorvaJitBuf_AssignSize(&size) != 0) {
    LogError("AssignSize", index);
    return -1;
  }
  // The instance lives inside this memory, so memory, pointer and flag are reset together. A
  // failure further down then leaves the index plainly uninitialized, while a failure of the size
  // query above leaves the old instance standing.
  std::free(inst_mem_[index]);
  inst_mem_[index] = nullptr;
  inst_[index] = nullptr;
  is_initialized_[index] = false;
  inst_mem_[index] = std::malloc(static_cast<size_t>(size));
  if (inst_mem_[index] == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "InitByIdxSafe: JitBuf Initialization error: could not allocate memory for JitBuf");
    return -1;
  }
  if (MorvaJitBuf_Assign(&inst_[index], inst_mem_[index]) != 0) {
    LogError("Assign", index);
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "InitByIdxSafe: JitBuf Initialization error: could not Assign");
    std::free(inst_mem_[index]);
    inst_mem_[index] = nullptr;
    inst_[index] = nullptr;
    return -1;
  }
  if (MorvaJitBuf_Init(inst_[index], 8000) != 0) {
    LogError("Init", index);
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "InitByIdxSafe: JitBuf Initialization error: could not initialize JitBuf");
    std::free(inst_mem_[index]);
    inst_mem_[index] = nullptr;
    inst_[index] = nullptr;
    return -1;
  }
  is_initialized_[index] = true;
  return 0;
}

// An existing detector is reused and attached again; one is created only if the slot is empty. The
// stored vad_mode_ is applied each time, so a rebuilt instance gets the mode chosen earlier.
int16_t ACMJitBuf::EnableVADByIdxSafe(int index) {
  if (vad_[index] == nullptr && MorvaVad_Create(&vad_[index]) < 0) {
    vad_[index] = nullptr;
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "EnableVADByIdxSafe: JitBuf Initialization error: could not create VAD");
    return -1;
  }
  if (MorvaJitBuf_SetVADInstance(inst_[index], vad_[index], AcmJitBufVadInit, AcmJitBufVadSetMode,
                                 AcmJitBufVadProcess) < 0) {
    LogError("setVADinstance", index);
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "EnableVADByIdxSafe: JitBuf Initialization error: could not set VAD instance");
    return -1;
  }
  if (MorvaJitBuf_SetVADMode(inst_[index], vad_mode_) < 0) {
    LogError("setVADmode", index);
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "EnableVADByIdxSafe: JitBuf Initialization error: could not set VAD mode");
    return -1;
  }
  return 0;
}

// Rebuilds the instances with new detectors. On success voice detection is on, whether or not it
// was before.
int32_t ACMJitBuf::Init() {
  CriticalSectionScoped lock(lock_);
  for (int index = 0; index <= num_slaves_; ++index) {
    if (InitByIdxSafe(index) < 0) return -1;
    // The old instance that used this detector was released by InitByIdxSafe just above, so the
    // detector can now be freed without leaving a live user.
    MorvaVad_Free(vad_[index]);
    vad_[index] = nullptr;
    // On a repeated Init vad_status_ is already true and EnableVAD returns at once, so the new
    // instances have to get their detectors here.
    if (vad_status_ && EnableVADByIdxSafe(index) < 0) {
      MorvaVad_Free(vad_[index]);
      vad_[index] = nullptr;
      std::free(inst_mem_[index]);
      inst_mem_[index] = nullptr;
      inst_[index] = nullptr;
      is_initialized_[index] = false;
      return -1;
    }
    is_initialized_[index] = true;
  }
  // EnableVAD takes lock_ again while this method still holds it, so lock_ must allow the same
  // thread to enter twice.
  return EnableVAD();
}

int32_t ACMJitBuf::EnableVAD() {
  CriticalSectionScoped lock(lock_);
  if (vad_status_) return 0;
  for (int index = 0; index <= num_slaves_; ++index) {
    if (!Initialized(index)) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "SetVADStatus: JitBuf is not initialized.");
      return -1;
    }
    if (EnableVADByIdxSafe(index) < 0) return -1;
  }
  // This is the starting value for RecOut: concealment before the first classified frame counts as
  // passive.
  previous_audio_activity_ = AudioFrame::kVadPassive;
  vad_status_ = true;
  return 0;
}

// Modes 0 to 3 are accepted. The mode is kept so that EnableVADByIdxSafe can apply it to instances
// built later.
int16_t ACMJitBuf::SetVADMode(int mode) {
  CriticalSectionScoped lock(lock_);
  if (mode < 0 || mode > 3) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "SetVADMode: JitBuf error: could not set VAD mode, mode is not supported");
    return -1;
  }
  if (ApplyToAllSafe("SetVADMode: JitBuf is not initialized.", "SetVADmode",
                     [mode](void* inst) { return MorvaJitBuf_SetVADMode(inst, mode); }) != 0) {
    return -1;
  }
  vad_mode_ = mode;
  return 0;
}

int ACMJitBuf::VADMode() const {
  CriticalSectionScoped lock(lock_);
  return vad_mode_;
}

int32_t ACMJitBuf::AllocatePacketBuffer(const int16_t* decoder_types, int count) {
  CriticalSectionScoped lock(lock_);
  for (int index = 0; index <= num_slaves_; ++index) {
    if (AllocatePacketBufferByIdxSafe(decoder_types, count, index) < 0) return -1;
  }
  return 0;
}

// Asks the instance how many packet slots and bytes the listed decoder types need, then allocates
// that much and hands it over. The memory stays owned by this class.
int16_t ACMJitBuf::AllocatePacketBufferByIdxSafe(const int16_t* decoder_types, int count, int index) {
  if (!Initialized(index)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "AllocatePacketBufferByIdxSafe: JitBuf is not initialized.");
    return -1;
  }
  int slots = 0;
  int bytes = 0;
  if (MorvaJitBuf_GetRecommendedBufferSize(inst_[index], decoder_types, count, kAcmJitBufNetworkType, &slots,
                                           &bytes) != 0) {
    LogError("GetRecommendedBufferSize", index);
    return -1;
  }
  // The old buffer is released first, so packets still waiting in it are lost.
  std::free(packet_buffer_mem_[index]);
  // malloc(0) may return null, which the check below would take for a lack of memory, so at least
  // one byte is requested.
  packet_buffer_mem_[index] = std::malloc(static_cast<size_t>(std::max(bytes, 1)));
  if (packet_buffer_mem_[index] == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "AllocatePacketBufferByIdxSafe: JitBuf Initialization error: could not allocate memory "
               "for JitBuf Packet Buffer");
    return -1;
  }
  if (MorvaJitBuf_AssignBuffer(inst_[index], slots, packet_buffer_mem_[index], bytes) != 0) {
    LogError("AssignBuffer", index);
    std::free(packet_buffer_mem_[index]);
    packet_buffer_mem_[index] = nullptr;
    return -1;
  }
  return 0;
}

int32_t ACMJitBuf::AddCodec(const MorvaJitBuf_CodecDef* def, bool to_master) {
  CriticalSectionScoped lock(lock_);
  if (def == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "ACMJitBuf::AddCodec: error, codecDef is NULL");
    return -1;
  }
  // The slave's index exists only after AddSlave; before that, adding a codec with to_master false
  // fails on the next check.
  const int index = to_master ? 0 : 1;
  if (!Initialized(index)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "ACMJitBuf::AddCodec: JitBuf is not initialized.");
    return -1;
  }
  if (MorvaJitBuf_CodecDbAdd(inst_[index], def) < 0) {
    LogError("CodecDB_Add", index);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "ACMJitBuf::AddCodec: JitBuf, error in adding codec");
    return -1;
  }
  return 0;
}

// The type is checked against 1 to kJitBufMaxDecoderType before either database is touched. The
// master goes first, so if the slave's removal fails the master's entry is already gone.
int16_t ACMJitBuf::RemoveCodec(int16_t decoder_type, bool also_slave) {
  CriticalSectionScoped lock(lock_);
  if (decoder_type < 1 || decoder_type > kJitBufMaxDecoderType) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "RemoveCodec: JitBuf error: could not Remove Codec, codec index out of range");
    return -1;
  }
  if (!Initialized(0)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "RemoveCodec: JitBuf is not initialized.");
    return -1;
  }
  if (MorvaJitBuf_CodecDbRemove(inst_[0], decoder_type) < 0) {
    LogError("CodecDB_Remove", 0);
    return -1;
  }
  // Asking for the slave as well is not an error when there is none; this step is then skipped.
  if (also_slave && num_slaves_ > 0 && MorvaJitBuf_CodecDbRemove(inst_[1], decoder_type) < 0) {
    LogError("CodecDB_Remove", 1);
    return -1;
  }
  return 0;
}

int32_t ACMJitBuf::SetExtraDelay(int32_t ms) {
  CriticalSectionScoped lock(lock_);
  if (ApplyToAllSafe("SetExtraDelay: JitBuf is not initialized.", "SetExtraDelay",
                     [ms](void* inst) { return MorvaJitBuf_SetExtraDelay(inst, ms); }) != 0) {
    return -1;
  }
  // Remembered so that AddSlave can give a later slave the same delay.
  extra_delay_ = ms;
  return 0;
}

int32_t ACMJitBuf::SetAVTPlayout(bool on) {
  CriticalSectionScoped lock(lock_);
  // A repeated value returns before the instances are checked, so it succeeds even when they are
  // not initialized.
  if (on == avt_playout_) return 0;
  if (ApplyToAllSafe("SetAVTPlayout: JitBuf is not initialized.", "SetAVTPlayout",
                     [on](void* inst) { return MorvaJitBuf_SetAVTPlayout(inst, on ? 1 : 0); }) != 0) {
    return -1;
  }
  avt_playout_ = on;
  return 0;
}

bool ACMJitBuf::AVTPlayout() const {
  CriticalSectionScoped lock(lock_);
  return avt_playout_;
}

int32_t ACMJitBuf::SetPlayoutMode(int mode) {
  CriticalSectionScoped lock(lock_);
  if (mode == playout_mode_) return 0;
  const int mapped = ACMJitBufPlayoutMode(mode);
  if (ApplyToAllSafe("SetPlayoutMode: JitBuf is not initialized.", "SetPlayoutMode",
                     [mapped](void* inst) { return MorvaJitBuf_SetPlayoutMode(inst, mapped); }) != 0) {
    return -1;
  }
  // The module's own mode number is stored, not the mapped one. AddSlave maps it again when it
  // copies the setting.
  playout_mode_ = mode;
  return 0;
}

int ACMJitBuf::PlayoutMode() const {
  CriticalSectionScoped lock(lock_);
  return playout_mode_;
}

// No copy of this mode is kept in the class, which is why AddSlave and BackgroundNoiseMode read it
// from the master.
int32_t ACMJitBuf::SetBackgroundNoiseMode(int mode) {
  CriticalSectionScoped lock(lock_);
  return ApplyToAllSafe("SetBackgroundNoiseMode: JitBuf is not initialized.", "SetBGNMode",
                        [mode](void* inst) { return MorvaJitBuf_SetBGNMode(inst, mode); });
}

int32_t ACMJitBuf::BackgroundNoiseMode(int* mode) {
  CriticalSectionScoped lock(lock_);
  if (!Initialized(0)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "BackgroundNoiseMode: JitBuf is not initialized.");
    return -1;
  }
  if (MorvaJitBuf_GetBGNMode(inst_[0], mode) < 0) {
    LogError("MorvaJitBuf_GetBGNMode", 0);
    return -1;
  }
  return 0;
}

int32_t ACMJitBuf::FlushBuffers() {
  CriticalSectionScoped lock(lock_);
  return ApplyToAllSafe("FlushBuffers: JitBuf is not initialized.", "FlushBuffers",
                        [](void* inst) { return MorvaJitBuf_FlushBuffers(inst); });
}

// Reports the rate seen in the last RecOut: a 160-sample block stored 16.0 kHz, which gives 16000
// here.
int32_t ACMJitBuf::CurrentSampFreqHz() const {
  CriticalSectionScoped lock(lock_);
  if (!Initialized(0)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "CurrentSampFreqHz: JitBuf is not initialized.");
    return -1;
  }
  return static_cast<int32_t>(current_samp_freq_khz_ * 1000);
}

int32_t ACMJitBuf::PlayoutTimestamp(uint32_t* timestamp) {
  CriticalSectionScoped lock(lock_);
  if (MorvaJitBuf_GetSpeechTimeStamp(inst_[0], timestamp) < 0) {
    LogError("GetSpeechTimeStamp", 0);
    return -1;
  }
  return 0;
}

void ACMJitBuf::SetUniqueId(int32_t id) {
  CriticalSectionScoped lock(lock_);
  id_ = id;
}

// Selects the mono or stereo path in RecOut. RecIn goes by the packet's own channel count instead,
// so the two have to be kept in agreement.
void ACMJitBuf::SetReceivedStereo(bool stereo) {
  CriticalSectionScoped lock(lock_);
  received_stereo_ = stereo;
}

// Queues one packet. For stereo the first half of the payload goes to the master and the second
// half to the slave, under the same sequence number, timestamp and arrival time.
int32_t ACMJitBuf::RecIn(const uint8_t* payload, int32_t length, const RtpHeaderInfo& header) {
  MorvaJitBuf_RTPInfo info;
  info.payload_type = header.payloadType;
  info.sequence_number = header.sequenceNumber;
  info.timestamp = header.timestamp;
  info.ssrc = header.ssrc;
  info.marker = header.marker ? 1 : 0;

  // Needed before the arrival time is computed, since RecOut changes current_samp_freq_khz_ under
  // this lock.
  CriticalSectionScoped lock(lock_);
  // The arrival time is expressed in samples, as clock value times kHz. The clock is cut to 26
  // bits so the product fits: 67108863 * 48 is 3221225424, still below 2^32. Converting a larger
  // double to uint32_t would be undefined.
  const uint32_t arrival = static_cast<uint32_t>(
      static_cast<double>(TickTime::Now() & 0x3FFFFFF) * static_cast<double>(current_samp_freq_khz_));
  // A stereo payload of 160 bytes gives 80 to each instance. With an odd length the division
  // rounds down and the last byte goes to neither.
  const int32_t per_instance = header.channels == 2 ? length / 2 : length;
  if (!Initialized(0)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitBuf is not initialized.");
    return -1;
  }
  if (MorvaJitBuf_RecInRTPStruct(inst_[0], &info, payload, per_instance, arrival) != 0) {
    LogError("RecInRTPStruct", 0);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitBuf, error in pushing in Master");
    return -1;
  }
  if (header.channels != 2) return 0;
  if (!Initialized(1)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitBuf is not initialized.");
    return -1;
  }
  if (MorvaJitBuf_RecInRTPStruct(inst_[1], &info, payload + per_instance, per_instance, arrival) != 0) {
    LogError("RecInRTPStruct", 1);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecIn: JitBuf, error in pushing in Slave");
    return -1;
  }
  return 0;
}

// Pulls one block of audio, 10 ms by the rate arithmetic below. The steps are decode, interleave
// if stereo, derive the sampling rate from the block length, and classify. Both paths leave the
// output type in type and the samples per channel in length for the shared code at the end.
int32_t ACMJitBuf::RecOut(AudioFrame& frame) {
  CriticalSectionScoped lock(lock_);
  int16_t length = 0;
  int type = kJitBufOutputNormal;
  if (!received_stereo_) {
    if (!Initialized(0)) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitBuf is not initialized.");
      return -1;
    }
    {
      // Taken while lock_ is held, so code needing both locks must take them in this order to
      // avoid a deadlock. It covers just the decoding call.
      WriteLockScoped decoding(decode_lock_);
      if (MorvaJitBuf_RecOut(inst_[0], frame.data_, &length) != 0) {
        LogError("RecOut", 0);
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitBuf, error in pulling out for mono case");
        // An underrun still delivers its silence.
        if (MorvaJitBuf_GetErrorCode(inst_[0]) != kJitBufRecOutErrorSampleUnderrun) return -1;
      }
    }
    MorvaJitBuf_GetSpeechOutputType(inst_[0], &type);
    frame.num_channels_ = 1;
  } else {
    if (!Initialized(0) || !Initialized(1)) {
      Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitBuf is not initialized.");
      return -1;
    }
    // The two channels are decoded into separate buffers because frame.data_ holds them
    // interleaved.
    int16_t master[kAcmJitBufChannelSamples] = {};
    int16_t slave[kAcmJitBufChannelSamples] = {};
    int16_t slave_length = 0;
    {
      WriteLockScoped decoding(decode_lock_);
      // The master is pulled first, and the slave's call then gets the same master_slave_info_
      // block. Keep this order, and keep both calls under one hold of decode_lock_.
      if (MorvaJitBuf_RecOutMasterSlave(inst_[0], master, &length, master_slave_info_, 1) != 0) {
        LogError("RecOutMasterSlave", 0);
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitBuf, error in pulling out for master");
        if (MorvaJitBuf_GetErrorCode(inst_[0]) != kJitBufRecOutErrorSampleUnderrun) return -1;
      }
      if (MorvaJitBuf_RecOutMasterSlave(inst_[1], slave, &slave_length, master_slave_info_, 0) != 0) {
        LogError("RecOutMasterSlave", 1);
        Trace::Add(kTraceError, kTraceAudioCoding, id_, "RecOut: JitBuf, error in pulling out for slave");
        if (MorvaJitBuf_GetErrorCode(inst_[1]) != kJitBufRecOutErrorSampleUnderrun) return -1;
      }
    }
    // Held to the 480-sample channel buffers: the interleaving below copies
    // as many samples as each side reports, past the buffers for more.
    length = std::clamp<int16_t>(length, 0, kAcmJitBufChannelSamples);
    slave_length = std::clamp<int16_t>(slave_length, 0, kAcmJitBufChannelSamples);
    // The master's length decides the block. If the master gives 160 samples and the slave 80, the
    // slave's last 80 are silenced; if the slave gives more, the surplus is dropped by the loop
    // below.
    if (length != slave_length) {
      Trace::Add(kTraceWarning, kTraceAudioCoding, id_,
                 "RecOut: mismatch between the lenght of the decoded audio by Master (%d samples) and Slave "
                 "(%d samples).",
                 length, slave_length);
      if (slave_length < length) {
        std::memset(slave + slave_length, 0, sizeof(int16_t) * static_cast<size_t>(length - slave_length));
      }
    }
    // Master samples go to the even positions and slave samples to the odd ones, so 480 per
    // channel fill 960 entries of frame.data_.
    for (int i = 0; i < length; ++i) {
      frame.data_[2 * i] = master[i];
      frame.data_[2 * i + 1] = slave[i];
    }
    int slave_type = kJitBufOutputNormal;
    MorvaJitBuf_GetSpeechOutputType(inst_[0], &type);
    MorvaJitBuf_GetSpeechOutputType(inst_[1], &slave_type);
    // Normal output on one side makes the whole frame normal, for example when the master conceals
    // a loss while the slave decodes speech. Otherwise the master's type stands.
    if (type == kJitBufOutputNormal || slave_type == kJitBufOutputNormal) type = kJitBufOutputNormal;
    frame.num_channels_ = 2;
  }
  frame.samples_per_channel_ = length;
  // The block is taken as 10 ms long, so 160 samples mean 16000 Hz. The next line stores the same
  // rate as 16.0 kHz, which RecIn uses for arrival times.
  frame.sample_rate_hz_ = length * 100;
  current_samp_freq_khz_ = static_cast<float>(length) / 10.0f;

  bool warn = false;
  ACMJitBufClassify(type, vad_status_, previous_audio_activity_, &frame.speech_type_, &frame.vad_activity_, &warn);
  if (warn) {
    Trace::Add(kTraceWarning, kTraceAudioCoding, id_,
               "RecOut: JitBuf returned kVadPassive while _vadStatus is false.");
  }
  // Kept for the next call, where a concealed block repeats this activity.
  previous_audio_activity_ = frame.vad_activity_;
  return 0;
}

// Builds the second instance, its packet buffer and the shared master-slave block, then copies the
// master's delay, AVT playout, background noise and playout settings. With a slave already present
// it returns 0 and ignores the arguments.
int32_t ACMJitBuf::AddSlave(const int16_t* decoder_types, int count) {
  CriticalSectionScoped lock(lock_);
  if (num_slaves_ > 0) return 0;
  const int slave = 1;
  if (InitByIdxSafe(slave) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not Initialize");
    return -1;
  }
  if (AllocatePacketBufferByIdxSafe(decoder_types, count, slave) < 0) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "AddSlave: AddSlave Failed, Could not Allocate Packet Buffer");
    return -1;
  }
  std::free(master_slave_info_);
  // calloc zeroes the block, so the first master and slave calls do not start from random
  // contents.
  master_slave_info_ = std::calloc(1, static_cast<size_t>(MorvaJitBuf_GetMasterSlaveInfoSize()));
  if (master_slave_info_ == nullptr) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "AddSlave: AddSlave Failed, Could not Allocate memory for Master-Slave Info");
    return -1;
  }
  // From here on the loops over num_slaves_ reach the slave too, including those in ApplyToAllSafe
  // and RemoveSlavesSafe.
  num_slaves_ = 1;
  is_initialized_[slave] = true;
  if (MorvaJitBuf_SetExtraDelay(inst_[slave], extra_delay_) < 0) {
    LogError("SetExtraDelay", slave);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not set delay");
    return -1;
  }
  if (MorvaJitBuf_SetAVTPlayout(inst_[slave], avt_playout_ ? 1 : 0) < 0) {
    LogError("SetAVTPlayout", slave);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not set AVT playout.");
    return -1;
  }
  // The noise mode is read from the master instance itself, as the class holds no copy of it; the
  // other three settings come from stored fields.
  int bgn_mode = kAcmBgnOn;
  if (MorvaJitBuf_GetBGNMode(inst_[0], &bgn_mode) < 0) {
    LogError("GetBGNMode", 0);
    Trace::Add(kTraceError, kTraceAudioCoding, id_,
               "AAddSlave: AddSlave Failed, Could not Get BGN form Master.");
    return -1;
  }
  if (MorvaJitBuf_SetBGNMode(inst_[slave], bgn_mode) < 0) {
    LogError("SetBGNMode", slave);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not set BGN mode.");
    return -1;
  }
  if (MorvaJitBuf_SetPlayoutMode(inst_[slave], ACMJitBufPlayoutMode(playout_mode_)) < 0) {
    LogError("SetPlayoutMode", slave);
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "AddSlave: AddSlave Failed, Could not Set Playout Mode.");
    return -1;
  }
  return 0;
}

// received_stereo_ is not changed here, so the caller has to switch it off too before RecOut can
// go back to the mono path.
void ACMJitBuf::RemoveSlaves() {
  CriticalSectionScoped lock(lock_);
  RemoveSlavesSafe();
}

// Releases what belongs to one index and nulls the pointers, so the slot can be filled again by
// InitByIdxSafe. The instance goes before the packet buffer and detector it refers to.
void ACMJitBuf::RemoveJitBufSafe(int index) {
  std::free(inst_mem_[index]);
  inst_mem_[index] = nullptr;
  inst_[index] = nullptr;
  std::free(packet_buffer_mem_[index]);
  packet_buffer_mem_[index] = nullptr;
  MorvaVad_Free(vad_[index]);
  vad_[index] = nullptr;
  is_initialized_[index] = false;
}

// The master at index 0 is left alone. The count is reset last because the loop depends on it.
void ACMJitBuf::RemoveSlavesSafe() {
  for (int index = 1; index <= num_slaves_; ++index) RemoveJitBufSafe(index);
  std::free(master_slave_info_);
  master_slave_info_ = nullptr;
  num_slaves_ = 0;
}

// Reports on the master alone, even in stereo. The rates and sizes are copied over, while the
// waiting-time figures are worked out here from up to 100 raw values.
int32_t ACMJitBuf::NetworkStatistics(ACMNetworkStatistics* statistics) {
  CriticalSectionScoped lock(lock_);
  if (!Initialized(0)) {
    Trace::Add(kTraceError, kTraceAudioCoding, id_, "NetworkStatistics: JitBuf is not initialized.");
    return -1;
  }
  MorvaJitBuf_NetworkStatistics stats;
  if (MorvaJitBuf_GetNetworkStatistics(inst_[0], &stats) != 0) {
    LogError("getNetworkStatistics", 0);
    return -1;
  }
  statistics->current_buffer_size_ms = stats.current_buffer_size_ms;
  statistics->preferred_buffer_size_ms = stats.preferred_buffer_size_ms;
  statistics->jitter_peaks_found = stats.jitter_peaks_found != 0;
  statistics->packet_loss_rate = stats.packet_loss_rate;
  statistics->discard_rate = stats.discard_rate;
  statistics->expand_rate = stats.expand_rate;
  statistics->preemptive_rate = stats.preemptive_rate;
  statistics->accelerate_rate = stats.accelerate_rate;
  statistics->clock_drift_ppm = stats.clock_drift_ppm;

  int32_t times[kAcmJitBufWaitingTimes];
  const int count = MorvaJitBuf_GetRawFrameWaitingTimes(inst_[0], kAcmJitBufWaitingTimes, times);
  if (count < 0) {
    LogError("getRawFrameWaitingTimes", 0);
    return -1;
  }
  // With no waiting times there is nothing to average, so -1 marks the four figures as unknown and
  // the call still succeeds.
  if (count == 0) {
    statistics->mean_waiting_time_ms = -1;
    statistics->median_waiting_time_ms = -1;
    statistics->min_waiting_time_ms = -1;
    statistics->max_waiting_time_ms = -1;
    return 0;
  }
  // Sorting puts the minimum first, the maximum last and the median in the middle.
  std::sort(times, times + count);
  // An even count averages the two middle values in whole numbers: for 10, 20, 30 and 50 the
  // median is (20 + 30) / 2 = 25.
  statistics->median_waiting_time_ms =
      count % 2 == 1 ? times[count / 2] : (times[count / 2 - 1] + times[count / 2]) / 2;
  statistics->min_waiting_time_ms = times[0];
  statistics->max_waiting_time_ms = times[count - 1];
  // Summing in double keeps large waiting times from overflowing an int32_t. The mean loses its
  // fraction in the cast: 110 / 4 = 27.5 becomes 27.
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += times[i];
  statistics->mean_waiting_time_ms = static_cast<int32_t>(sum / count);
  return 0;
}

}  // namespace morva
