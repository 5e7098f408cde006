// Narrowband block speech codec (iLBC): 8000 samples per second coded in
// independent blocks of 20 ms (160 samples, 38-byte frames) or 30 ms (240
// samples, 50-byte frames), in integer arithmetic only. The decoder conceals
// lost or damaged frames and sharpens the pitch with an enhancer.
//
// Our tables are partly designed and trained here and our frame layout is our
// own (the parameters in the order of IlbcFrameParameters, most significant
// bit first), so the frames interoperate only with this codec.
//
// Plain functions over instance records, the instance first; the records are
// allocated by the create functions and released with FreeMemory.
#ifndef MORVA_AUDIO_CODECS_ILBC_ILBC_H_
#define MORVA_AUDIO_CODECS_ILBC_ILBC_H_

#include <cstdint>

#include "morva/audio_codecs/common/freememory.h"

// The eight fields of the block-mode table, first in both instances.
struct IlbcModeTable {
  int16_t mode;               // 20 or 30 (ms)
  int16_t block_length;       // 160 / 240 samples
  int16_t sub_blocks;         // 4 / 6 sub-blocks of 40 samples
  int16_t analysis_blocks;    // 2 / 4 coded besides the start pair
  int16_t frame_bytes;        // 38 / 50
  int16_t frame_words;        // 19 / 25
  int16_t lpc_sets;           // 1 / 2
  int16_t state_short_length; // 57 / 58
};

struct IlbcEncoderState {
  IlbcModeTable table;
  int16_t analysis_memory[10];  // last 10 high-passed samples
  int16_t lsf_previous[10];     // Q13
  int16_t lsf_dequantized_previous[10];  // Q13
  int16_t lpc_buffer[300];      // 60 samples of look-back + the block
  int16_t highpass_memory[6];   // x1, x2, y1hi, y1lo, y2hi, y2lo
};

struct IlbcDecoderState {
  IlbcModeTable table;
  int16_t synthesis_memory[10];
  int16_t lsf_dequantized_previous[10];  // Q13
  int32_t last_lag;
  int32_t consecutive_losses;
  int32_t previous_enhancement;  // 0 good, 1 concealed, 2 loss reported
  int16_t periodicity;           // Q15
  int16_t concealment_scale;
  int16_t previous_concealed;
  int16_t previous_lag;
  int16_t previous_lpc[11];      // Q12
  int16_t previous_excitation[240];
  int16_t seed;
  int16_t previous_synthesis[6 * 11];  // Q12
  int16_t highpass_memory[6];
  int32_t use_enhancer;
  int16_t enhancement_history[643];
  int16_t period_history[8];  // Q2
};

// One block's parameters as they travel in a frame.
struct IlbcFrameParameters {
  int16_t lsf_index[6];
  int16_t cb_index[15];
  int16_t gain_index[15];
  int16_t scale_index;      // 0..63
  int16_t state_first;      // 1: the scalar-coded state starts the pair
  int16_t state_index[58];  // 3 bits each
  int16_t start_index;      // 1..3 (20 ms) or 1..5 (30 ms)
};

constexpr int kIlbcMaxBlocksPerCall = 3;
constexpr int kIlbcMaxBlockLength = 240;
constexpr int kIlbcMaxFrameWords = 25;

// Allocate an instance (its contents undefined until initialised): 0, or -1
// with |*state| null when memory runs out.
int16_t MorvaIlbcfix_EncoderCreate(IlbcEncoderState** state);
int16_t MorvaIlbcfix_DecoderCreate(IlbcDecoderState** state);

// Initialise for |mode| 20 or 30: 0, or -1 (the instance untouched) for any
// other mode. The decoder's enhancer is switched on.
int16_t MorvaIlbcfix_EncoderInit(IlbcEncoderState* state, int16_t mode);
int16_t MorvaIlbcfix_DecoderInit(IlbcDecoderState* state, int16_t mode);
int16_t MorvaIlbcfix_DecoderInitFor30Ms(IlbcDecoderState* state);

// Encodes 1, 2 or 3 blocks of |length| samples into |encoded| (room for 75
// words). Returns the bytes written, or -1 (nothing written) for another
// sample count.
int16_t MorvaIlbcfix_Encode(IlbcEncoderState* state, const int16_t* speech, int16_t length,
                            int16_t* encoded);

// Decodes 1, 2 or 3 frames of |length| bytes into |decoded| (room for 720
// samples). A byte count of the other mode re-initialises the decoder for it;
// one that fits neither returns -1 with the instance unchanged. Damaged
// frames are concealed, never an error. Sets |speech_type| to 1 and returns
// the samples written. The caller's frame bytes are left as they were.
int16_t MorvaIlbcfix_Decode(IlbcDecoderState* state, const int16_t* encoded, int16_t length,
                            int16_t* decoded, int16_t* speech_type);

// The jitter buffer's loss entry: clears the first 640 samples of the
// enhancer history and marks that a loss was reported. The two further
// arguments are ignored. Returns 0 (samples written).
int16_t MorvaIlbcfix_LossReset(IlbcDecoderState* state, int16_t* decoded = nullptr,
                               int16_t frames = 0);

#endif  // MORVA_AUDIO_CODECS_ILBC_ILBC_H_
