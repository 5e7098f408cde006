// Mobile echo control: instance, configuration, far-end queue, start-up,
// delay compensation and the echo path import and export. Calls return 0
// or -1; the reason of a failure is kept as the instance's last error.
#ifndef MORVA_AUDIO_PROCESSING_AECM_ECHO_CONTROL_MOBILE_H_
#define MORVA_AUDIO_PROCESSING_AECM_ECHO_CONTROL_MOBILE_H_

#include <cstddef>
#include <cstdint>

constexpr int AECM_UNSPECIFIED_ERROR = 12000;
constexpr int AECM_UNINITIALIZED_ERROR = 12002;
constexpr int AECM_NULL_POINTER_ERROR = 12003;
constexpr int AECM_BAD_PARAMETER_ERROR = 12004;
constexpr int AECM_BAD_PARAMETER_WARNING = 12100;

struct AecmConfig {
  int16_t cngMode;   // 0 off, 1 comfort noise on
  int16_t echoMode;  // 0..4, mildest to strongest suppression
};

int MorvaAecm_Create(void** aecmInst);
int MorvaAecm_Free(void* aecmInst);
// 8000 or 16000 Hz.
int MorvaAecm_Init(void* aecmInst, int32_t sampFreq);
int MorvaAecm_BufferFarend(void* aecmInst, const int16_t* farend, int16_t nrOfSamples);
// |nearendClean| (noise-suppressed) may be null; |out| may equal an input.
int MorvaAecm_Process(void* aecmInst, const int16_t* nearendNoisy,
                      const int16_t* nearendClean, int16_t* out, int16_t nrOfSamples,
                      int16_t msInSndCardBuf);
int MorvaAecm_set_config(void* aecmInst, AecmConfig config);
// 65 int16 channel gains (130 bytes).
int MorvaAecm_InitEchoPath(void* aecmInst, const void* echo_path, size_t size_in_bytes);
int MorvaAecm_GetEchoPath(void* aecmInst, void* echo_path, size_t size_in_bytes);
size_t MorvaAecm_echo_path_size_bytes();
int32_t MorvaAecm_get_error_code(void* aecmInst);

#endif  // MORVA_AUDIO_PROCESSING_AECM_ECHO_CONTROL_MOBILE_H_
