// ilbc_lsfdump: prints the LSF vectors (Q13, ten per line) that the block
// encoder's analysis finds in an 8000 Hz mono WAV file, at 20 and 30 ms.
// gen_lsf_codebook.py trains the LSF codebook on them.
//
//   ilbc_lsfdump in.wav > lsf.txt
#include <cstdio>
#include <cstring>
#include <string>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "platform/wavfile.h"

namespace {

constexpr char kUsage[] =
    "usage: ilbc_lsfdump in.wav > lsf.txt   the encoder's LSF vectors (Q13, ten a line) of an"
    " 8000 Hz mono file, at 20 and 30 ms\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  platform::WavAudio wav;
  std::string error;
  if (!platform::ReadWavFile(argv[1], &wav, &error)) {
    fprintf(stderr, "ilbc_lsfdump: %s\n", error.c_str());
    return 1;
  }
  if (wav.rate != 8000 || wav.channels != 1) {
    fprintf(stderr, "ilbc_lsfdump: %s is not 8000 Hz mono\n", argv[1]);
    return 1;
  }
  for (int mode : {20, 30}) {
    IlbcEncoderState state;
    MorvaIlbcfix_InitEncoderState(&state, static_cast<int16_t>(mode));
    const size_t len = state.table.block_length;
    for (size_t start = 0; start + len <= wav.samples.size(); start += len) {
      int16_t block[kIlbcMaxBlockLength];
      for (size_t k = 0; k < len; ++k) block[k] = wav.samples[start + k];
      MorvaIlbcfix_HighpassInput(block, static_cast<int>(len), state.highpass_memory);
      int16_t lsf[20];
      MorvaIlbcfix_LpcAnalysis(lsf, block, &state);
      for (int s = 0; s < state.table.lpc_sets; ++s) {
        for (int k = 0; k < 10; ++k) printf(k ? " %d" : "%d", lsf[10 * s + k]);
        printf("\n");
      }
    }
  }
  return 0;
}
