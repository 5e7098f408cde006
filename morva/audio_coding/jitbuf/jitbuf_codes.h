// Numbers shared by both halves of the audio jitter buffer: the error codes
// (functions return them negated and the instance keeps the magnitude), the
// decoder types of the codec database, and the words the playout controller
// and the signal-processing half exchange every 10 ms.
#ifndef MORVA_AUDIO_CODING_JITBUF_JITBUF_CODES_H_
#define MORVA_AUDIO_CODING_JITBUF_JITBUF_CODES_H_

#include <cstdint>

// ---------------------------------------------------------------------------
// Error codes.
constexpr int16_t kJitBufOtherError = 1;
constexpr int16_t kJitBufUnknownError = 1000;
constexpr int16_t kJitBufFaultyInstruction = 1001;
constexpr int16_t kJitBufFaultyNetworkType = 1002;
constexpr int16_t kJitBufFaultyDelayValue = 1003;
constexpr int16_t kJitBufFaultyPlayoutMode = 1004;
constexpr int16_t kJitBufCorruptInstance = 1005;
constexpr int16_t kJitBufIllegalMasterSlaveSwitch = 1006;
constexpr int16_t kJitBufMasterSlaveError = 1007;
constexpr int16_t kJitBufUnknownBufstatDecision = 2001;
constexpr int16_t kJitBufRecOutErrorDecoding = 2002;
constexpr int16_t kJitBufRecOutErrorSampleUnderrun = 2003;
constexpr int16_t kJitBufRecOutErrorDecodedTooMuch = 2004;
constexpr int16_t kJitBufRecInCngError = 3001;
constexpr int16_t kJitBufRecInUnknownPayload = 3002;
constexpr int16_t kJitBufRecInBufferInsertError = 3003;
constexpr int16_t kJitBufPBufferInitError = 4001;
// Insertion failures of the packet buffer's payload splitter:
// sample-based chunk, sample-based rest, frame, frame rest, whole payload.
constexpr int16_t kJitBufPBufferInsertError1 = 4002;
constexpr int16_t kJitBufPBufferInsertError2 = 4003;
constexpr int16_t kJitBufPBufferInsertError3 = 4004;
constexpr int16_t kJitBufPBufferInsertError4 = 4005;
constexpr int16_t kJitBufPBufferInsertError5 = 4006;
constexpr int16_t kJitBufUnknownG723Header = 4007;
constexpr int16_t kJitBufPBufferNonexistingPacket = 4008;
constexpr int16_t kJitBufPBufferNotInitialized = 4009;
constexpr int16_t kJitBufAmbiguousIlbcFrameSize = 4010;
constexpr int16_t kJitBufCodecDbFull = 5001;
constexpr int16_t kJitBufCodecDbNotExist1 = 5002;  // decoder functions of a type
constexpr int16_t kJitBufCodecDbNotExist2 = 5003;  // payload type of a decoder type
constexpr int16_t kJitBufCodecDbNotExist3 = 5004;  // decoder type of a payload type
constexpr int16_t kJitBufCodecDbNotExist4 = 5005;  // removal of an absent type
constexpr int16_t kJitBufCodecDbUnknownCodec = 5006;
constexpr int16_t kJitBufCodecDbPayloadTaken = 5007;
constexpr int16_t kJitBufCodecDbUnsupportedCodec = 5008;
constexpr int16_t kJitBufCodecDbUnsupportedFs = 5009;
constexpr int16_t kJitBufDtmfDecParameterError = 6001;
constexpr int16_t kJitBufDtmfInsertError = 6002;
constexpr int16_t kJitBufDtmfGenUnknownSampFreq = 6003;
constexpr int16_t kJitBufDtmfNotSupported = 6004;
constexpr int16_t kJitBufRedSplitError1 = 7001;
constexpr int16_t kJitBufRedSplitError2 = 7002;
constexpr int16_t kJitBufRtpTooShortPacket = 7003;
constexpr int16_t kJitBufRtpCorruptPacket = 7004;

// ---------------------------------------------------------------------------
// Decoder types of the codec database (1..39; the others have split rules
// and buffer sizes but no codec in this system).
constexpr int16_t kJitBufDecoderPcmu = 1;
constexpr int16_t kJitBufDecoderPcma = 2;
constexpr int16_t kJitBufDecoderPcmuStereo = 3;
constexpr int16_t kJitBufDecoderPcmaStereo = 4;
constexpr int16_t kJitBufDecoderIlbc = 5;
constexpr int16_t kJitBufDecoderIsac = 6;
constexpr int16_t kJitBufDecoderIsacAt32k = 7;
constexpr int16_t kJitBufDecoderL16At8k = 8;
constexpr int16_t kJitBufDecoderL16At16k = 9;
constexpr int16_t kJitBufDecoderL16At32k = 10;
constexpr int16_t kJitBufDecoderL16At48k = 11;
constexpr int16_t kJitBufDecoderL16At8kStereo = 12;
constexpr int16_t kJitBufDecoderL16At16kStereo = 13;
constexpr int16_t kJitBufDecoderL16At32kStereo = 14;
constexpr int16_t kJitBufDecoderG722 = 15;
constexpr int16_t kJitBufDecoderG722Stereo = 16;
constexpr int16_t kJitBufDecoderRed = 17;
constexpr int16_t kJitBufDecoderAvt = 18;
constexpr int16_t kJitBufDecoderCng = 19;
constexpr int16_t kJitBufDecoderSpeexAt8k = 33;
constexpr int16_t kJitBufDecoderSpeexAt16k = 34;
constexpr int16_t kJitBufDecoderCelt = 35;
constexpr int16_t kJitBufDecoderCeltStereo = 36;
constexpr int16_t kJitBufMaxDecoderType = 39;

// ---------------------------------------------------------------------------
// Sizes. The payload list of one answer holds this many 16-bit words: a
// length word per payload, the payload padded to whole words, and a zero
// word at the end; so no payload longer than kJitBufMaxPayloadBytes is
// buffered.
constexpr int kJitBufPayloadListWords = 4096;
constexpr int kJitBufMaxPayloadBytes = 2 * (kJitBufPayloadListWords - 2);

// ---------------------------------------------------------------------------
// The controller's answer: the operation in the upper four bits of the
// instruction word, with flags below it.
constexpr uint16_t kJitBufOpMask = 0xF000;
constexpr uint16_t kJitBufOpNormal = 0x1000;
constexpr uint16_t kJitBufOpMerge = 0x2000;
constexpr uint16_t kJitBufOpExpand = 0x3000;
constexpr uint16_t kJitBufOpAccelerate = 0x4000;
constexpr uint16_t kJitBufOpRfc3389Cng = 0x5000;
constexpr uint16_t kJitBufOpDtmf = 0x6000;
constexpr uint16_t kJitBufOpCodecInternalCng = 0x8000;
constexpr uint16_t kJitBufOpPreemptiveExpand = 0x9000;
constexpr uint16_t kJitBufOpAltPlc = 0xB000;
constexpr uint16_t kJitBufOpAltPlcIncTs = 0xC000;
constexpr uint16_t kJitBufOpAudioRepetition = 0xD000;
constexpr uint16_t kJitBufOpAudioRepetitionIncTs = 0xE000;
constexpr uint16_t kJitBufOpDecoderError = 0xF000;  // inside the signal half only
constexpr uint16_t kJitBufFlagNewDecoder = 0x0200;
constexpr uint16_t kJitBufFlagResetDecoder = 0x0400;
constexpr uint16_t kJitBufFlagDtmf = 0x0010;

// The signal half's report: the mode of the last call in the low byte,
// with flags above it.
constexpr int16_t kJitBufModeMask = 0x00FF;
constexpr int16_t kJitBufReportNoDecoder = 0x0100;
constexpr int16_t kJitBufReportMasterDtmf = 0x0400;
constexpr int16_t kJitBufReportMasterOrSlave = 0x0800;

// Modes of the signal half.
constexpr int16_t kJitBufModeNormal = 0;
constexpr int16_t kJitBufModeExpand = 1;
constexpr int16_t kJitBufModeMerge = 2;
constexpr int16_t kJitBufModeSuccessAccelerate = 3;
constexpr int16_t kJitBufModeUnsuccessAccelerate = 4;
constexpr int16_t kJitBufModeRfc3389Cng = 5;
constexpr int16_t kJitBufModeLowEnergyAccelerate = 6;
constexpr int16_t kJitBufModeDtmf = 7;
constexpr int16_t kJitBufModeCodecInternalCng = 9;
constexpr int16_t kJitBufModeSuccessPreemptive = 10;
constexpr int16_t kJitBufModeUnsuccessPreemptive = 11;
constexpr int16_t kJitBufModeLowEnergyPreemptive = 12;
constexpr int16_t kJitBufModeFadeToBgn = 13;
constexpr int16_t kJitBufModeError = 16;

// Decisions of the playout controller (MorvaJitBuf_BufstatsDecision).
constexpr int16_t kJitBufDecisionNormal = 0;
constexpr int16_t kJitBufDecisionAccelerate = 1;
constexpr int16_t kJitBufDecisionMerge = 2;
constexpr int16_t kJitBufDecisionExpand = 3;
constexpr int16_t kJitBufDecisionRestart = 4;
constexpr int16_t kJitBufDecisionRfc3389Cng = 5;
constexpr int16_t kJitBufDecisionRfc3389CngNoPacket = 6;
constexpr int16_t kJitBufDecisionCodecInternalCng = 7;
constexpr int16_t kJitBufDecisionPreemptiveExpand = 8;
constexpr int16_t kJitBufDecisionResetDecoder = 9;
constexpr int16_t kJitBufDecisionDtmf = 10;
constexpr int16_t kJitBufDecisionAltPlc = 11;
constexpr int16_t kJitBufDecisionAltPlcIncTs = 12;
constexpr int16_t kJitBufDecisionAudioRepetition = 13;
constexpr int16_t kJitBufDecisionAudioRepetitionIncTs = 14;

// Playout modes.
constexpr int16_t kJitBufPlayoutOn = 0;
constexpr int16_t kJitBufPlayoutOff = 1;
constexpr int16_t kJitBufPlayoutFax = 2;
constexpr int16_t kJitBufPlayoutStreaming = 3;

#endif  // MORVA_AUDIO_CODING_JITBUF_JITBUF_CODES_H_
