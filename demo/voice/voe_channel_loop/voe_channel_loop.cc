// Two voice channels of one engine talking over loopback: channel 0 sends a
// WAV file, channel 1 receives and plays it into another WAV file. The
// channels are made through the channel manager and linked as the base
// interface links them; a 10 ms driver stands in for the transmit mixer and
// the device (the send path of channel 0, then one playout round of the
// output mixer at 16 kHz mono).
//
//   voe_channel_loop --in speech.wav --codec PCMU|L16 --transport udp|external
//                    [--seconds 10] [--fast] --out out.wav
//                    [--dump-in in.rtp] [--dump-out out.rtp]
//
// udp: channel 0 sends to channel 1's receiver on 127.0.0.1 (and channel 1
// sends its RTCP back); external: each channel's packets go straight into
// the other's external receive entries. --fast runs the rounds without
// waiting 10 ms each (external only), on an engine clock stepped 10 ms a
// round, so reports fall where a run in real time has them. The outgoing packets carry the audio
// level extension (id 1). At the end it prints the packets, the delay
// estimate, the network statistics and the discards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "demo/common/demo_options.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/spl/resampler.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/udp_transport/udptestports.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "platform/clock.h"
#include "platform/wavfile.h"

namespace {

struct LoopOptions {
  std::string in, out, dump_in, dump_out;
  std::string codec = "PCMU";
  std::string transport = "udp";
  int seconds = 10;
  bool fast = false;
};

constexpr char kUsage[] =
    "usage: voe_channel_loop --in speech.wav [--codec PCMU|L16] [--transport udp|external] "
    "[--seconds N] [--fast] --out out.wav [--dump-in in.rtp] [--dump-out out.rtp]\n"
    "  --in, --out       what channel 0 sends, what channel 1 plays (16 kHz mono)\n"
    "  --codec           PCMU at 8000 Hz or L16 at 16000 Hz (default PCMU)\n"
    "  --transport       udp on 127.0.0.1, or external: straight into the other channel"
    " (default udp)\n"
    "  --seconds N       length of the run, 1..3600 (default 10)\n"
    "  --fast            external only: rounds without waiting, on a stepped engine clock\n"
    "  --dump-in F       the receiver's incoming RTP dump\n"
    "  --dump-out F      the sender's outgoing RTP dump\n";

int LoopUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool LoopParse(int argc, char** argv, LoopOptions& options) {
  if (!vesk_demo::DemoOptions()
           .Text("--in", &options.in)
           .Text("--out", &options.out)
           .Text("--dump-in", &options.dump_in)
           .Text("--dump-out", &options.dump_out)
           .Text("--codec", &options.codec)
           .Text("--transport", &options.transport)
           .Number("--seconds", &options.seconds)
           .Switch("--fast", &options.fast)
           .Parse(argc, argv)) {
    return false;
  }
  return !options.in.empty() && !options.out.empty() && options.seconds > 0 &&
         options.seconds <= 3600 && (options.codec == "PCMU" || options.codec == "L16") &&
         (options.transport == "udp" || options.transport == "external") &&
         !(options.fast && options.transport == "udp");
}

// The input as mono blocks of 10 ms at |rate|.
bool LoopInput(const std::string& path, int rate, std::vector<int16_t>& out) {
  platform::WavAudio audio;
  std::string error;
  if (!platform::ReadWavFile(path, &audio, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::vector<int16_t> mono(audio.frames());
  for (size_t i = 0; i < mono.size(); ++i) {
    int sum = 0;
    for (int c = 0; c < audio.channels; ++c) sum += audio.samples[i * audio.channels + c];
    mono[i] = static_cast<int16_t>(sum / audio.channels);
  }
  const int in_block = static_cast<int>(audio.rate) / 100;
  morva::Resampler resampler;
  if (resampler.Reset(static_cast<int>(audio.rate), rate, morva::Resampler::kSynchronousMono) != 0) {
    std::fprintf(stderr, "cannot convert %u Hz to %d Hz\n", audio.rate, rate);
    return false;
  }
  std::vector<int16_t> block(static_cast<size_t>(rate) / 100 * 2);
  for (size_t start = 0; start + static_cast<size_t>(in_block) <= mono.size(); start += in_block) {
    int length = 0;
    if (resampler.Push(&mono[start], in_block, block.data(), static_cast<int>(block.size()), length) != 0) {
      std::fprintf(stderr, "resampling failed\n");
      return false;
    }
    out.insert(out.end(), block.begin(), block.begin() + length);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  LoopOptions options;
  if (!LoopParse(argc, argv, options)) return LoopUsage();
  const int send_rate = options.codec == "PCMU" ? 8000 : 16000;
  std::vector<int16_t> input;
  if (!LoopInput(options.in, send_rate, input)) return 1;

  morva::voe_test::EngineHarness harness;
  const int sender_id = harness.CreateChannel();
  const int receiver_id = harness.CreateChannel();
  morva::voe::Channel* sender = harness.channel(sender_id);
  morva::voe::Channel* receiver = harness.channel(receiver_id);
  if (sender == nullptr || receiver == nullptr) {
    std::fprintf(stderr, "cannot make the channels\n");
    return 1;
  }
  morva::CodecInst codec;
  morva::AudioCodingModule::CodecByName(options.codec.c_str(), codec, send_rate, 1);
  codec.pacsize = send_rate / 50;  // 20 ms packets
  if (sender->SetSendCodec(codec) != 0 || sender->SetRTPAudioLevelIndicationStatus(true, 1) != 0) {
    std::fprintf(stderr, "cannot set the send codec\n");
    return 1;
  }
  if ((!options.dump_in.empty() && receiver->StartRTPDump(options.dump_in.c_str(), 0) != 0) ||
      (!options.dump_out.empty() && sender->StartRTPDump(options.dump_out.c_str(), 1) != 0)) {
    std::fprintf(stderr, "cannot open the dumps\n");
    return 1;
  }

  morva::voe_test::LoopTransport forward(receiver), back(sender);
  forward.set_keep(false);
  back.set_keep(false);
  if (options.transport == "udp") {
    const uint16_t sender_port = morva::FreeLoopbackPortPair();
    const uint16_t receiver_port = morva::FreeLoopbackPortPair();
    if (sender_port == 0 || receiver_port == 0 || sender_port == receiver_port ||
        sender->SetLocalReceiver(sender_port, 0, "127.0.0.1", nullptr) != 0 ||
        sender->SetSendDestination(receiver_port, "127.0.0.1", -1, 0) != 0 ||
        receiver->SetLocalReceiver(receiver_port, 0, "127.0.0.1", nullptr) != 0 ||
        receiver->SetSendDestination(sender_port, "127.0.0.1", -1, 0) != 0) {
      std::fprintf(stderr, "cannot set up the sockets\n");
      return 1;
    }
    std::printf("ports: sender %u receiver %u\n", sender_port, receiver_port);
  } else if (sender->RegisterExternalTransport(forward) != 0 ||
             receiver->RegisterExternalTransport(back) != 0) {
    std::fprintf(stderr, "cannot register the transports\n");
    return 1;
  }
  if (receiver->StartReceiving() != 0 || receiver->StartPlayout() != 0 ||
      sender->StartReceiving() != 0 || sender->StartSend() != 0) {
    std::fprintf(stderr, "cannot start the channels\n");
    return 1;
  }

  platform::WavWriter writer;
  std::string error;
  if (!writer.Open(options.out, 16000, 1, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int block = send_rate / 100;
  const int rounds = options.seconds * 100;
  auto next = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    morva::AudioFrame frame;
    const size_t start = static_cast<size_t>(round) * block;
    std::vector<int16_t> samples(static_cast<size_t>(block), 0);
    for (int i = 0; i < block && start + i < input.size(); ++i) samples[i] = input[start + i];
    frame.UpdateFrame(-1, 0, samples.data(), block, send_rate, morva::AudioFrame::kNormalSpeech,
                      morva::AudioFrame::kVadUnknown, 1);
    harness.SendFrame(sender_id, frame);
    if (options.fast) {
      platform::AdvanceFakeClockMs(10);
    } else {
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    morva::AudioFrame out;
    if (harness.PlayoutFrame(16000, 1, out) != 0 || out.samples_per_channel_ != 160) {
      std::fprintf(stderr, "playout failed in round %d\n", round);
      return 1;
    }
    writer.Write(out.data_, static_cast<size_t>(out.samples_per_channel_));
  }
  writer.Close();
  // Let the last packets and reports arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(options.fast ? 0 : 100));

  morva::RtpRtcp* send_module = nullptr;
  morva::RtpRtcp* receive_module = nullptr;
  sender->GetRtpRtcp(send_module);
  receiver->GetRtpRtcp(receive_module);
  uint32_t bytes_sent = 0, packets_sent = 0, bytes_received = 0, packets_received = 0, unused = 0;
  send_module->DataCountersRTP(&bytes_sent, &packets_sent, &unused, &unused);
  receive_module->DataCountersRTP(&unused, &unused, &bytes_received, &packets_received);
  int delay = 0;
  receiver->GetDelayEstimate(delay);
  morva::ACMNetworkStatistics stats;
  receiver->GetNetworkStatistics(stats);
  std::printf("packets: sent %u (%u bytes) received %u (%u bytes)\n", packets_sent, bytes_sent,
              packets_received, bytes_received);
  std::printf("delay estimate: %d ms\n", delay);
  std::printf(
      "network: buffer %u ms, preferred %u ms, loss %.2f %%, discard %.2f %%, expand %.2f %%\n",
      stats.current_buffer_size_ms, stats.preferred_buffer_size_ms,
      stats.packet_loss_rate * 100.0 / 16384, stats.discard_rate * 100.0 / 16384,
      stats.expand_rate * 100.0 / 16384);
  std::printf("discarded: %u\n", receiver->DiscardedPackets());

  sender->StopSend();
  receiver->StopPlayout();
  receiver->StopReceiving();
  sender->StopReceiving();
  sender->StopRTPDump(1);
  receiver->StopRTPDump(0);
  sender->DeRegisterExternalTransport();
  receiver->DeRegisterExternalTransport();
  return 0;
}
