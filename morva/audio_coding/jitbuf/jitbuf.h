// The audio jitter buffer's public operations over one instance record in
// the caller's memory (MorvaJitBuf_AssignSize bytes, handed over with
// MorvaJitBuf_Assign). Received RTP payloads go in with
// MorvaJitBuf_RecInRTPStruct; every 10 ms MorvaJitBuf_RecOut hands out
// decoded, concealed, stretched or comfort-noise audio. Two instances play a
// stereo stream as master and slave with MorvaJitBuf_RecOutMasterSlave.
//
// Every operation returns 0, or -1 with the failure's code kept as the
// instance's last error (MorvaJitBuf_GetErrorCode): the magnitude of the
// failing step's code, except -1000, -1005 and -1006 where stated. A null
// instance gives -1 and no code.
#ifndef MORVA_AUDIO_CODING_JITBUF_JITBUF_H_
#define MORVA_AUDIO_CODING_JITBUF_JITBUF_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/codec_db.h"
#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"
#include "morva/audio_coding/jitbuf/jitbuf_statistics.h"

// A received payload's RTP fields.
struct MorvaJitBuf_RTPInfo {
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t marker = 0;
};

// What MorvaJitBuf_GetSpeechOutputType reports of the last output.
constexpr int kJitBufOutputNormal = 0;
constexpr int kJitBufOutputPlc = 1;
constexpr int kJitBufOutputCng = 2;
constexpr int kJitBufOutputPlcToCng = 3;  // concealment faded to the background
constexpr int kJitBufOutputVadPassive = 4;

// The instance's last error; -1 for a null instance.
int MorvaJitBuf_GetErrorCode(void* inst);
// The name of |code|'s magnitude into |buffer|: at most |length|
// characters, the rest zeros (a name of |length| characters or more is not
// terminated). -1 for a null buffer or a length <= 0; for a code without a
// name "UNKNOWN_ERROR" is copied and -1 returned.
int MorvaJitBuf_GetErrorName(int code, char* buffer, int length);

// The bytes an instance takes.
int MorvaJitBuf_AssignSize(int* size);
// Makes |memory| (MorvaJitBuf_AssignSize bytes, 8-byte aligned) a cleared
// instance with an empty controller; -1 for null or misaligned memory.
int MorvaJitBuf_Assign(void** inst, void* memory);
// The packet buffer the decoder types need on a network of |network_type|:
// 0 (one need), 1 and 2 (four times), 3 (eight) or 4 (twenty); code 1002
// for another type, or the sizing's code.
int MorvaJitBuf_GetRecommendedBufferSize(void* inst, const int16_t* decoder_types, int count,
                                         int network_type, int* slots, int* bytes);
// Hands the instance its packet buffer: |bytes| of |memory| (4-byte
// aligned) for |slots| packets; code 4001 when they do not fit.
int MorvaJitBuf_AssignBuffer(void* inst, int slots, void* memory, int bytes);
// Starts the instance afresh at |frequency| (8000, 16000 or 32000; 5009
// otherwise): the post-decode VAD detached, background noise on, counters
// cleared, no decoder, an empty packet buffer, a new stream.
int MorvaJitBuf_Init(void* inst, int frequency);
// Empties the packet buffer and the history; the next packet starts a new
// stream.
int MorvaJitBuf_FlushBuffers(void* inst);

int MorvaJitBuf_SetAVTPlayout(void* inst, int on);
// 0..1000 ms of delay added to the target; code 1003 otherwise.
int MorvaJitBuf_SetExtraDelay(void* inst, int ms);
// kJitBufPlayout*; code 1004 otherwise.
int MorvaJitBuf_SetPlayoutMode(void* inst, int mode);
// kJitBufBgn* (not checked); -1005 (kept negative) for a corrupt instance.
int MorvaJitBuf_SetBGNMode(void* inst, int mode);
int MorvaJitBuf_GetBGNMode(void* inst, int* mode);

// The codec database (codec_db.h).
int MorvaJitBuf_CodecDbAdd(void* inst, const MorvaJitBuf_CodecDef* def);
// Removing the decoder being played also makes the signal half forget it.
int MorvaJitBuf_CodecDbRemove(void* inst, int decoder_type);

// One received payload of |length| bytes that arrived at |arrival| (in
// samples of the current frequency): the packet input's codes, -1005
// (kept negative) for a corrupt instance.
int MorvaJitBuf_RecInRTPStruct(void* inst, const MorvaJitBuf_RTPInfo* info, const uint8_t* payload,
                               int length, uint32_t arrival);
// 10 ms of audio into |out| (room for 320 samples), |*length| samples. On
// failure the output holds silence of one call.
int MorvaJitBuf_RecOut(void* inst, int16_t* out, int16_t* length);
// The same for one instance of a stereo pair sharing |ms_info|
// (MorvaJitBuf_GetMasterSlaveInfoSize bytes): the master first, then the
// slave, every call. -1000 (kept negative) without a block; -1006 (kept
// negative) for a master called as slave or the reverse.
int MorvaJitBuf_RecOutMasterSlave(void* inst, int16_t* out, int16_t* length, void* ms_info,
                                  int is_master);
int MorvaJitBuf_GetMasterSlaveInfoSize();

// The time stamp of the audio now played, on the RTP clock.
int MorvaJitBuf_GetSpeechTimeStamp(void* inst, uint32_t* timestamp);
// kJitBufOutput* of the last output.
int MorvaJitBuf_GetSpeechOutputType(void* inst, int* type);

// The statistics of the period since the last request (a new one starts).
int MorvaJitBuf_GetNetworkStatistics(void* inst, MorvaJitBuf_NetworkStatistics* stats);
// Up to |max| waiting times in ms into |times|, then none are kept: the
// count.
int MorvaJitBuf_GetRawFrameWaitingTimes(void* inst, int max, int32_t* times);

// Attaches a post-decode VAD (made ready at the current frequency; a
// failure detaches it and gives code 1000).
int MorvaJitBuf_SetVADInstance(void* inst, void* vad, MorvaJitBuf_VadInitFunction init,
                               MorvaJitBuf_VadSetModeFunction set_mode,
                               MorvaJitBuf_VadProcessFunction process);
// Its mode; the set-mode function's failure gives code 1000.
int MorvaJitBuf_SetVADMode(void* inst, int mode);

#endif  // MORVA_AUDIO_CODING_JITBUF_JITBUF_H_
