/*
 * Turns each public call into work on one instance record with two halves: a controller that files
 * packets and keeps the codec database, and a signal half that makes the audio. Payloads go to the
 * controller; an output call first points the signal half at a master/slave block and at the
 * report and answer words in the record's shared area, then runs it. Failures pass through two
 * small helpers that store a code and return -1, and a later success leaves that code standing
 * until the instance is initialised again. Initialising also undoes the VAD and background noise
 * settings, so those calls belong after it.
 */
#include "morva/audio_coding/jitbuf/jitbuf.h"

#include <cstring>
#include <new>

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/jitbuf_instance.h"
#include "morva/audio_coding/jitbuf/output_processing.h"
#include "morva/audio_coding/jitbuf/packet_buffer.h"
#include "morva/audio_coding/jitbuf/packet_input.h"

namespace {

MorvaJitBuf_Inst* JitBufInstance(void* inst) { return static_cast<MorvaJitBuf_Inst*>(inst); }

// Keeps |result|'s magnitude as the last error (a plain -1 as 1000): -1.
int JitBufFail(MorvaJitBuf_Inst* inst, int result) {
  // Steps return negated codes, so -4001 is kept as 4001. A bare -1 carries no code of its own and
  // would otherwise read as OTHER_ERROR.
  inst->error_code = static_cast<int16_t>(result == -1 ? kJitBufUnknownError : -result);
  return -1;
}

// A code kept as it is (negative).
int JitBufFailNegative(MorvaJitBuf_Inst* inst, int16_t code) {
  // No sign change here: a corrupt instance reads back as -1005, not 1005. The name lookup takes
  // the magnitude, so both forms find the same name.
  inst->error_code = code;
  return -1;
}

// A half counts as intact when its back pointer names this very record. A record copied byte for
// byte to another address fails, since the pointer still names the old place.
bool JitBufSignalHalfIntact(const MorvaJitBuf_Inst* inst) { return inst->dsp.main_inst == inst; }
bool JitBufControllerIntact(const MorvaJitBuf_Inst* inst) { return inst->mcu.main_inst == inst; }

// One name for the closed range |first| to |last|; a single code has both equal.
struct JitBufErrorName {
  int first;
  int last;
  const char* name;
};

// The ranges must not overlap, because the lookup runs through the whole table and a later match
// would replace an earlier one. Codes without a row, such as 0 and 1000, come out as
// UNKNOWN_ERROR.
constexpr JitBufErrorName kJitBufErrorNames[] = {
    {1, 1, "OTHER_ERROR"},
    {1001, 1001, "FAULTY_INSTRUCTION"},
    {1002, 1002, "FAULTY_NETWORK_TYPE"},
    {1003, 1003, "FAULTY_DELAYVALUE"},
    {1004, 1004, "FAULTY_PLAYOUTMODE"},
    {1005, 1005, "CORRUPT_INSTANCE"},
    {1006, 1006, "ILLEGAL_MASTER_SLAVE_SWITCH"},
    {1007, 1007, "MASTER_SLAVE_ERROR"},
    {2001, 2001, "UNKNOWN_BUFSTAT_DECISION"},
    {2002, 2002, "RECOUT_ERROR_DECODING"},
    {2003, 2003, "RECOUT_ERROR_SAMPLEUNDERRUN"},
    {2004, 2004, "RECOUT_ERROR_DECODED_TOO_MUCH"},
    {3001, 3001, "RECIN_CNG_ERROR"},
    {3002, 3002, "RECIN_UNKNOWNPAYLOAD"},
    {3003, 3003, "RECIN_BUFFERINSERT_ERROR"},
    {4001, 4001, "PBUFFER_INIT_ERROR"},
    {4002, 4006, "PBUFFER_INSERT_ERROR1"},
    {4007, 4007, "UNKNOWN_G723_HEADER"},
    {4008, 4008, "PBUFFER_NONEXISTING_PACKET"},
    {4009, 4009, "PBUFFER_NOT_INITIALIZED"},
    {4010, 4010, "AMBIGUOUS_ILBC_FRAME_SIZE"},
    {5001, 5001, "CODEC_DB_FULL"},
    {5002, 5005, "CODEC_DB_NOT_EXIST"},
    {5006, 5006, "CODEC_DB_UNKNOWN_CODEC"},
    {5007, 5007, "CODEC_DB_PAYLOAD_TAKEN"},
    {5008, 5008, "CODEC_DB_UNSUPPORTED_CODEC"},
    {5009, 5009, "CODEC_DB_UNSUPPORTED_FS"},
    {6001, 6001, "DTMF_DEC_PARAMETER_ERROR"},
    {6002, 6002, "DTMF_INSERT_ERROR"},
    {6003, 6003, "DTMF_GEN_UNKNOWN_SAMP_FREQ"},
    {6004, 6004, "DTMF_NOT_SUPPORTED"},
    {6010, 6810, "iSAC ERROR"},
    {7001, 7002, "RED_SPLIT_ERROR"},
    {7003, 7003, "RTP_TOO_SHORT_PACKET"},
    {7004, 7004, "RTP_CORRUPT_PACKET"},
};

}  // namespace

int MorvaJitBuf_GetErrorCode(void* inst) {
  if (inst == nullptr) return -1;
  return JitBufInstance(inst)->error_code;
}

int MorvaJitBuf_GetErrorName(int code, char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return -1;
  const int magnitude = code < 0 ? -code : code;
  const char* name = nullptr;
  for (const JitBufErrorName& entry : kJitBufErrorNames) {
    if (magnitude >= entry.first && magnitude <= entry.last) name = entry.name;
  }
  const char* copied = name != nullptr ? name : "UNKNOWN_ERROR";
  const int size = static_cast<int>(std::strlen(copied));
  // Writes the whole buffer, padding with zeros. CODEC_DB_FULL has 13 characters: a length of 16
  // leaves three zeros, while a length of 8 gives CODEC_DB with no terminator.
  for (int i = 0; i < length; ++i) buffer[i] = i < size ? copied[i] : '\0';
  return name != nullptr ? 0 : -1;
}

int MorvaJitBuf_AssignSize(int* size) {
  *size = static_cast<int>(sizeof(MorvaJitBuf_Inst));
  return 0;
}

int MorvaJitBuf_Assign(void** inst, void* memory) {
  *inst = memory;
  // Memory not aligned for the record is refused: the record is built in
  // it, and a misaligned one is undefined to use.
  if (memory == nullptr || reinterpret_cast<uintptr_t>(memory) % alignof(MorvaJitBuf_Inst) != 0) return -1;
  // Built in place, so the storage stays the caller's and nothing is allocated for the record
  // itself.
  MorvaJitBuf_Inst* record = new (memory) MorvaJitBuf_Inst();
  MorvaJitBuf_McuReset(&record->mcu);
  return 0;
}

int MorvaJitBuf_GetRecommendedBufferSize(void* inst, const int16_t* decoder_types, int count,
                                         int network_type, int* slots, int* bytes) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  *slots = 0;
  *bytes = 0;
  // Gives the need of the decoder types for a single share; the network type then scales slots and
  // bytes alike. A need of 10 slots and 4000 bytes on type 3 becomes 80 slots and 32000 bytes.
  const int sized = MorvaJitBuf_GetDefaultCodecSettings(decoder_types, count, bytes, slots);
  if (sized != 0) return JitBufFail(record, sized);
  int factor;
  switch (network_type) {
    case 0:
      factor = 1;
      break;
    case 1:
    case 2:
      factor = 4;
      break;
    case 3:
      factor = 8;
      break;
    case 4:
      factor = 20;
      break;
    default:
      return JitBufFail(record, -kJitBufFaultyNetworkType);
  }
  *slots *= factor;
  *bytes *= factor;
  return 0;
}

int MorvaJitBuf_AssignBuffer(void* inst, int slots, void* memory, int bytes) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  // The packet buffer is measured in 16-bit words, hence the half; an odd last byte is left out.
  const int laid = MorvaJitBuf_PacketBufferInit(&record->mcu.packet_buffer, slots, static_cast<int16_t*>(memory),
                                                bytes / 2);
  return laid == 0 ? 0 : JitBufFail(record, laid);
}

int MorvaJitBuf_Init(void* inst, int frequency) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  MorvaJitBuf_DspInst* dsp = &record->dsp;
  // The VAD is detached before the signal half starts, so a detector attached earlier has to be
  // attached again after this call.
  dsp->vad.instance = nullptr;
  dsp->vad.init = nullptr;
  dsp->vad.set_mode = nullptr;
  dsp->vad.process = nullptr;
  MorvaJitBuf_ResetAddresses(record);
  const int signal = MorvaJitBuf_DSPInit(dsp, frequency);
  if (signal != 0) return JitBufFail(record, signal);
  // Overrides a mode set earlier; a caller who wants another one sets it after initialising.
  dsp->bgn_mode = kJitBufBgnOn;
  dsp->stats = MorvaJitBuf_DspStats();
  const int controller = MorvaJitBuf_McuInit(&record->mcu, frequency);
  if (controller != 0) return JitBufFail(record, controller);
  // Reached only when both halves have started, so a failed start keeps its code.
  record->error_code = 0;
  // Frees the instance from its stereo role: once locked as master or slave, it can change sides
  // only after passing here.
  record->master_slave_lock = 0;
  return 0;
}

int MorvaJitBuf_FlushBuffers(void* inst) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  MorvaJitBuf_PacketBufferFlush(&record->mcu.packet_buffer);
  // Goes with emptying both halves: the packets and the played history are gone, so the next
  // packet has nothing to continue. The codec database is left as it is.
  record->mcu.stream_start = 1;
  MorvaJitBuf_FlushSpeechBuffer(&record->dsp);
  return 0;
}

int MorvaJitBuf_SetAVTPlayout(void* inst, int on) {
  if (inst == nullptr) return -1;
  JitBufInstance(inst)->mcu.avt_playout = on;
  return 0;
}

int MorvaJitBuf_SetExtraDelay(void* inst, int ms) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, well above
  // 1000. What passes also fits the 16-bit field.
  if (static_cast<unsigned>(ms) > 1000u) return JitBufFail(record, -kJitBufFaultyDelayValue);
  record->mcu.playout.estimator.extra_delay_ms = static_cast<int16_t>(ms);
  return 0;
}

int MorvaJitBuf_SetPlayoutMode(void* inst, int mode) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  // Relies on the playout modes being consecutive, 0 to 3; a mode added after the last needs this
  // bound moved.
  if (mode < kJitBufPlayoutOn || mode > kJitBufPlayoutStreaming) {
    return JitBufFail(record, -kJitBufFaultyPlayoutMode);
  }
  record->mcu.playout_mode = mode;
  return 0;
}

int MorvaJitBuf_SetBGNMode(void* inst, int mode) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  // Both back pointers must match, although only the signal half is written.
  if (!JitBufSignalHalfIntact(record) || !JitBufControllerIntact(record)) {
    return JitBufFailNegative(record, -kJitBufCorruptInstance);
  }
  record->dsp.bgn_mode = mode;
  return 0;
}

int MorvaJitBuf_GetBGNMode(void* inst, int* mode) {
  if (inst == nullptr) return -1;
  *mode = JitBufInstance(inst)->dsp.bgn_mode;
  return 0;
}

int MorvaJitBuf_CodecDbAdd(void* inst, const MorvaJitBuf_CodecDef* def) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  const int added = MorvaJitBuf_DbAdd(&record->mcu.codec_db, def);
  return added == 0 ? 0 : JitBufFail(record, added);
}

int MorvaJitBuf_CodecDbRemove(void* inst, int decoder_type) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  if (decoder_type == record->mcu.current_codec) {
    // The signal half plays it no more; its state stays the caller's.
    MorvaJitBuf_DecoderRecord& decoder = record->dsp.decoder;
    // The function pointers are cleared before the database entry goes, so the signal half is not
    // left calling a decoder that is no longer registered. This happens even if the removal below
    // then fails.
    decoder.decode = nullptr;
    decoder.decode_redundant = nullptr;
    decoder.conceal = nullptr;
    decoder.init = nullptr;
    decoder.late_packet = nullptr;
    decoder.multiple_description = nullptr;
    decoder.bandwidth_update = nullptr;
    decoder.error_code = nullptr;
  }
  const int removed = MorvaJitBuf_DbRemove(&record->mcu.codec_db, decoder_type);
  return removed == 0 ? 0 : JitBufFail(record, removed);
}

int MorvaJitBuf_RecInRTPStruct(void* inst, const MorvaJitBuf_RTPInfo* info, const uint8_t* payload,
                               int length, uint32_t arrival) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  // Only the controller is checked, as filing a packet works on that half alone.
  if (!JitBufControllerIntact(record)) return JitBufFailNegative(record, -kJitBufCorruptInstance);
  // No payload longer than a packet record holds is cut short.
  if (length < 0 || length > INT16_MAX) return JitBufFail(record, -kJitBufPBufferInsertError5);
  MorvaJitBuf_Packet packet;
  packet.payload_type = info->payload_type;
  packet.sequence = info->sequence_number;
  packet.timestamp = info->timestamp;
  packet.ssrc = info->ssrc;
  // Borrowed, not copied here: the caller's bytes must stay valid throughout the call.
  packet.payload = payload;
  // The length check above makes this narrowing lossless.
  packet.length = static_cast<int16_t>(length);
  packet.starts_odd = 0;
  const int filed = MorvaJitBuf_RecInInternal(&record->mcu, &packet, arrival);
  return filed == 0 ? 0 : JitBufFail(record, filed);
}

int MorvaJitBuf_RecOut(void* inst, int16_t* out, int16_t* length) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  if (!JitBufSignalHalfIntact(record)) return JitBufFailNegative(record, -kJitBufCorruptInstance);
  // Concealment refuses to run without a master/slave block, so a mono call lends it a zeroed one
  // of its own.
  MorvaJitBuf_MasterSlaveInfo mono = {};
  record->dsp.ms_info = &mono;
  // Both addresses lie in this record and are set again on each output call, before the signal
  // half runs.
  record->dsp.report = &record->shared.report;
  record->dsp.answer = &record->shared.answer;
  const int result = MorvaJitBuf_RecOutInternal(&record->dsp, out, length);
  // The block lives on this call's stack, so the pointer is dropped before returning, on success
  // and failure alike.
  record->dsp.ms_info = nullptr;
  return result == 0 ? 0 : JitBufFail(record, result);
}

int MorvaJitBuf_RecOutMasterSlave(void* inst, int16_t* out, int16_t* length, void* ms_info,
                                  int is_master) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  if (!JitBufSignalHalfIntact(record)) return JitBufFailNegative(record, -kJitBufCorruptInstance);
  if (ms_info == nullptr) return JitBufFailNegative(record, -kJitBufUnknownError);
  // The lock is 0 while the role is open, 1 for a master and 2 for a slave. An instance locked as
  // 1 and called as slave stops here, before the shared block is touched.
  if ((record->master_slave_lock == 1 && !is_master) || (record->master_slave_lock == 2 && is_master)) {
    return JitBufFailNegative(record, -kJitBufIllegalMasterSlaveSwitch);
  }
  MorvaJitBuf_MasterSlaveInfo* block = static_cast<MorvaJitBuf_MasterSlaveInfo*>(ms_info);
  if (is_master) {
    // The role is written into the block both instances share, so the two calls of a pair must
    // follow one another and not overlap.
    block->role = kJitBufRoleMaster;
  } else {
    // A slave is locked before its output call, so even a failing one fixes the role; a master is
    // locked only after a call that succeeded.
    record->master_slave_lock = 2;
    block->role = kJitBufRoleSlave;
  }
  record->dsp.ms_info = block;
  record->dsp.report = &record->shared.report;
  record->dsp.answer = &record->shared.answer;
  const int result = MorvaJitBuf_RecOutInternal(&record->dsp, out, length);
  // The block belongs to the caller, so no pointer to it is kept between calls.
  record->dsp.ms_info = nullptr;
  if (result != 0) return JitBufFail(record, result);
  if (is_master) record->master_slave_lock = 1;
  return 0;
}

int MorvaJitBuf_GetMasterSlaveInfoSize() { return static_cast<int>(sizeof(MorvaJitBuf_MasterSlaveInfo)); }

int MorvaJitBuf_GetSpeechTimeStamp(void* inst, uint32_t* timestamp) {
  if (inst == nullptr) return -1;
  const MorvaJitBuf_Inst* record = JitBufInstance(inst);
  uint32_t played = record->dsp.playout_timestamp;
  // The signal half counts on the internal clock. When the controller is scaling time stamps, the
  // value is converted back to the sender's RTP clock; otherwise it is handed out unchanged.
  if (record->mcu.scaling_active) played = MorvaJitBuf_ScaleTimestampInternalToExternal(&record->mcu, played);
  *timestamp = played;
  return 0;
}

int MorvaJitBuf_GetSpeechOutputType(void* inst, int* type) {
  if (inst == nullptr) return -1;
  const MorvaJitBuf_DspInst& dsp = JitBufInstance(inst)->dsp;
  // The order of the tests sets the precedence. Comfort noise wins over the VAD, and a passive VAD
  // decision wins over concealment, so a concealed block judged passive is reported as passive.
  // Concealment itself splits on the fade factor: 0 means the voice is gone and only background is
  // left.
  if (dsp.mode == kJitBufModeRfc3389Cng || dsp.mode == kJitBufModeCodecInternalCng) {
    *type = kJitBufOutputCng;
  } else if (dsp.vad.decision == 0) {
    *type = kJitBufOutputVadPassive;
  } else if (dsp.mode == kJitBufModeExpand) {
    *type = dsp.expand.fade_factor == 0 ? kJitBufOutputPlcToCng : kJitBufOutputPlc;
  } else {
    *type = kJitBufOutputNormal;
  }
  return 0;
}

int MorvaJitBuf_GetNetworkStatistics(void* inst, MorvaJitBuf_NetworkStatistics* stats) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  // The controller does the sums but needs two things from the signal half: its counters and the
  // number of samples not yet played.
  return MorvaJitBuf_McuGetNetworkStatistics(&record->mcu, &record->dsp.stats, MorvaJitBuf_Unplayed(&record->dsp),
                                             stats);
}

int MorvaJitBuf_GetRawFrameWaitingTimes(void* inst, int max, int32_t* times) {
  if (inst == nullptr) return -1;
  return MorvaJitBuf_McuGetRawFrameWaitingTimes(&JitBufInstance(inst)->mcu, max, times);
}

int MorvaJitBuf_SetVADInstance(void* inst, void* vad, MorvaJitBuf_VadInitFunction init,
                               MorvaJitBuf_VadSetModeFunction set_mode,
                               MorvaJitBuf_VadProcessFunction process) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  MorvaJitBuf_PostDecodeVad* detector = &record->dsp.vad;
  detector->instance = vad;
  detector->init = init;
  detector->set_mode = set_mode;
  detector->process = process;
  // Runs after the pointers are stored, since it works through them, and uses the current rate, so
  // the instance must be initialised first. Whatever the detector returns on failure, the caller
  // sees code 1000.
  const int ready = MorvaJitBuf_PostDecodeVadInit(detector, record->dsp.fs);
  return ready == 0 ? 0 : JitBufFail(record, -kJitBufUnknownError);
}

int MorvaJitBuf_SetVADMode(void* inst, int mode) {
  if (inst == nullptr) return -1;
  MorvaJitBuf_Inst* record = JitBufInstance(inst);
  const int set = MorvaJitBuf_PostDecodeVadSetMode(&record->dsp.vad, mode);
  return set == 0 ? 0 : JitBufFail(record, -kJitBufUnknownError);
}
