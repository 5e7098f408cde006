// The sub-band codec's run of codectool: 10 ms blocks are pushed until a
// payload comes, as the audio coding module does, and every payload is
// decoded (its redundant copy too, with --red or --loss).
#ifndef DEMO_AUDIO_CODECTOOL_CODECTOOL_ISAC_H_
#define DEMO_AUDIO_CODECTOOL_CODECTOOL_ISAC_H_

#include <string>

#include "platform/wavfile.h"

struct IsacToolOptions {
  bool adaptive = false;
  int bitrate = 0;  // 0: 32000 at 16 kHz, 56000 at 32 kHz
  int frame_ms = 30;
  int max_payload = 0;  // 0: not set
  int max_rate = 0;
  bool redundant = false;
  double loss_percent = 0;
};

// in: 16-bit mono at 16000 (isac16) or 32000 Hz (isac32). Fills the decoded
// primary stream and, with redundancy asked for, the stream of decoded
// redundant copies. Prints the payload figures. 0, or 1 on a codec failure.
int RunIsacTool(const platform::WavAudio& in, const IsacToolOptions& options,
                platform::WavAudio* out, platform::WavAudio* redundant_out);

#endif  // DEMO_AUDIO_CODECTOOL_CODECTOOL_ISAC_H_
