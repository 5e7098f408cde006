// The video jitter buffer in real time: a sender cuts synthetic frames
// (30 fps; 40 KB key frames every 3 s or when asked for, 5-15 KB deltas, VP8
// picture ids) into 1200-byte payloads with the RTP receiver's header fields;
// a lossy path (loss, a burst of losses, 0-40 ms of jitter, so reordering)
// feeds GetFrame and InsertPacket; every 10 ms the NACK list drives resends
// and the path's round trip goes to UpdateRtt; a decoding thread takes
// complete frames (--nack 0: those that continue the decoded ones, or a
// complete key frame to restart from) or any frame (--nack 2: a frame still
// incomplete when its time is up); the timing gives each frame its render
// time.
//
//   vcmjbsim [--nack 0|2] [--loss PERCENT] [--burst PACKETS] [--burst-at MS]
//         [--seconds S] [--seed N] [--quiet] [--record FILE]
//
// Prints each frame taken (time stamp, picture id, type, complete, missing
// flag, render time - now, whether its bytes are the sender's), the NACK
// sizes, a line per second (frame and bit rates, jitter estimate, round
// trip, frames dropped so far) and a summary. The module's warnings come as
// "trace:" lines. The burst starts 4 s in unless --burst-at says otherwise.
// --record writes the first 16 KB of what was done to the jitter buffer in
// the fuzz target's step format.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "morva/system/trace.h"
#include "morva/video_modules/video_coding/test/jitterbufferscript.h"
#include "morva/video_modules/video_coding/test/vcmtraceprinter.h"
#include "morva/video_modules/video_coding/vcmjitterbuffer.h"
#include "morva/video_modules/video_coding/vcmtickclock.h"
#include "morva/video_modules/video_coding/vcmtiming.h"

namespace {

constexpr int kPayloadBytes = 1200;
constexpr uint8_t kPayloadType = 100;
constexpr int64_t kOneWayMs = 20;
constexpr int64_t kJitterMs = 40;
constexpr uint32_t kPathRttMs = 2 * (kOneWayMs + kJitterMs / 2);

struct Options {
  int nackMode = 0;
  double loss = 0;
  int burst = 0;
  int64_t burstAtMs = 4000;
  int seconds = 10;
  uint32_t seed = 1;
  bool quiet = false;
  const char* record = nullptr;
};

// The byte at |offset| of the frame with picture id |pictureId|.
uint8_t SimFrameByte(int pictureId, uint32_t offset) {
  return static_cast<uint8_t>(pictureId * 13 + offset * 7 + (offset >> 8));
}


// What was done to the jitter buffer, as fuzz steps.
class SimRecorder {
 public:
  explicit SimRecorder(const char* path) : path_(path) {}
  ~SimRecorder() {
    if (path_ == nullptr) return;
    FILE* f = std::fopen(path_, "wb");
    if (f == nullptr) {
      std::fprintf(stderr, "cannot write %s\n", path_);
      return;
    }
    std::fwrite(bytes_.data(), 1, bytes_.size(), f);
    std::fclose(f);
  }
  void Packet(const morva::RtpHeaderInfo& h, uint32_t size, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Room()) return;
    uint8_t advance = Advance(nowMs);
    morva::vcmtest::JbScriptAppendPacket(
        bytes_, h, size, advance, static_cast<uint8_t>(h.sequenceNumber));
  }
  void Op(morva::vcmtest::JbScriptOp op, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Room()) return;
    Advance(nowMs);
    morva::vcmtest::JbScriptAppendOp(bytes_, op);
  }
  void Release(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Room()) return;
    Advance(nowMs);
    morva::vcmtest::JbScriptAppendRelease(bytes_, 0);
  }

 private:
  bool Room() const { return path_ != nullptr && bytes_.size() < 16 * 1024; }
  // Moves the recorded clock up to |nowMs|: whatever a packet step cannot
  // carry goes into control steps. Returns the rest.
  uint8_t Advance(int64_t nowMs) {
    if (lastMs_ < 0) lastMs_ = nowMs;
    int64_t delta = nowMs - lastMs_;
    lastMs_ = nowMs;
    while (delta > 255) {
      const int64_t step = std::min<int64_t>(delta, 0xFFFF);
      morva::vcmtest::JbScriptAppendControl(bytes_,
                                            morva::vcmtest::kJbCtlAdvanceClock,
                                            static_cast<uint16_t>(step));
      delta -= step;
    }
    return static_cast<uint8_t>(delta);
  }

  const char* path_;
  std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  int64_t lastMs_ = -1;
};

struct SimPacket {
  morva::RtpHeaderInfo header;
  std::vector<uint8_t> payload;
};

struct SimArrival {
  int64_t atMs;
  uint64_t order;
  SimPacket packet;
  bool resent;
  bool operator>(const SimArrival& other) const {
    return atMs != other.atMs ? atMs > other.atMs : order > other.order;
  }
};

struct SimStats {
  std::atomic<int> framesSent{0};
  std::atomic<int> packetsSent{0};
  std::atomic<int> packetsLost{0};
  std::atomic<int> packetsResent{0};
  std::atomic<int> nackedNumbers{0};
  std::atomic<int> keyRequests{0};
  std::atomic<int> flushes{0};
  std::atomic<int> framesTaken{0};
  std::atomic<int> complete{0};
  std::atomic<int> incomplete{0};
  std::atomic<int> missingFlags{0};
  std::atomic<int> outOfOrder{0};
  std::atomic<int> skipped{0};
  std::atomic<int> contentErrors{0};
  std::atomic<int> firstKeyAfterBurst{-1};
};

class Simulator {
 public:
  explicit Simulator(const Options& options)
      : options_(options),
        jb_(&clock_, 1, 1, true),
        timing_(&clock_, 1, 1),
        rng_(options.seed),
        recorder_(options.record) {
    jb_.SetNackMode(
        options.nackMode == 0 ? morva::kNackInfinite : morva::kNoNack, -1, -1);
    jb_.Start();
    timing_.Reset(clock_.MillisecondTimestamp());
  }

  int Run() {
    startMs_ = clock_.MillisecondTimestamp();
    std::thread network([this] { NetworkLoop(); });
    std::thread nack([this] { NackLoop(); });
    std::thread decoder([this] { DecodeLoop(); });
    network.join();
    nack.join();
    stop_ = true;
    decoder.join();
    jb_.Stop();
    Summary();
    return 0;
  }

 private:
  int64_t Now() { return clock_.MillisecondTimestamp(); }
  int64_t Elapsed() { return Now() - startMs_; }

  // --- sender -----------------------------------------------------------
  void SendFrame(int64_t nowMs) {
    const int index = framesSent_;
    const bool key = index == 0 || keyRequested_.exchange(false) ||
                     nowMs - lastKeyMs_ >= 3000;
    if (key) lastKeyMs_ = nowMs;
    std::uniform_int_distribution<int> deltaSize(5000, 15000);
    const int size = key ? 40000 : deltaSize(rng_);
    const int pictureId = pictureId_;
    pictureId_ = (pictureId_ + 1) & 0x7FFF;
    const uint32_t timestamp = timestamp_;
    timestamp_ += 3000;
    const int packets = (size + kPayloadBytes - 1) / kPayloadBytes;
    for (int p = 0; p < packets; ++p) {
      SimPacket packet;
      morva::RtpHeaderInfo& h = packet.header;
      h.payloadType = kPayloadType;
      h.sequenceNumber = seq_++;
      h.timestamp = timestamp;
      h.marker = p == packets - 1;
      h.frameType = key ? morva::kVideoFrameKey : morva::kVideoFrameDelta;
      h.codec = morva::kRtpCodecVp8;
      h.isFirstPacket = p == 0;
      h.vp8.pictureId = static_cast<int16_t>(pictureId);
      h.vp8.beginningOfPartition = p == 0;
      if (key) {
        h.vp8.frameWidth = 640;
        h.vp8.frameHeight = 480;
      }
      const int bytes = std::min(kPayloadBytes, size - p * kPayloadBytes);
      packet.payload.resize(static_cast<size_t>(bytes));
      for (int i = 0; i < bytes; ++i) {
        packet.payload[static_cast<size_t>(i)] = SimFrameByte(
            pictureId, static_cast<uint32_t>(p * kPayloadBytes + i));
      }
      history_[h.sequenceNumber] = {packet, -100000};
      Transmit(packet, nowMs, false);
    }
    if (history_.size() > 4000) {
      // Forget the oldest numbers (the map orders them by value, so keep
      // what is near the newest).
      std::map<uint16_t, HistoryEntry> kept;
      for (uint16_t i = 0; i < 3000; ++i) {
        const uint16_t s = static_cast<uint16_t>(seq_ - 1 - i);
        auto it = history_.find(s);
        if (it != history_.end()) kept.emplace(s, std::move(it->second));
      }
      history_.swap(kept);
    }
    framesSent_++;
    stats_.framesSent = framesSent_;
  }

  void Transmit(const SimPacket& packet, int64_t nowMs, bool resent) {
    stats_.packetsSent++;
    const int64_t elapsed = nowMs - startMs_;
    if (!resent && options_.burst > 0 && elapsed >= options_.burstAtMs &&
        burstLeft_ < 0) {
      burstLeft_ = options_.burst;
      std::printf("burst: the path drops the next %d packets from seq %u\n",
                  options_.burst, packet.header.sequenceNumber);
    }
    if (burstLeft_ > 0) {
      burstLeft_--;
      stats_.packetsLost++;
      if (burstLeft_ == 0) burstEndedFrame_ = framesSent_;
      return;
    }
    std::uniform_real_distribution<double> coin(0.0, 100.0);
    if (coin(rng_) < options_.loss) {
      stats_.packetsLost++;
      return;
    }
    std::uniform_int_distribution<int> jitter(0, static_cast<int>(kJitterMs));
    arrivals_.push(
        {nowMs + kOneWayMs + jitter(rng_), order_++, packet, resent});
  }

  // --- the receiver's network path -----------------------------------------
  void Receive(const SimPacket& packet, int64_t nowMs) {
    morva::VCMPacket vcmPacket(packet.payload.data(),
                               static_cast<uint32_t>(packet.payload.size()),
                               packet.header);
    recorder_.Packet(packet.header,
                     static_cast<uint32_t>(packet.payload.size()), nowMs);
    morva::VCMEncodedFrame* frame = nullptr;
    int32_t result = jb_.GetFrame(vcmPacket, frame);
    if (result == morva::kVcmOk) {
      // A frame's first packet gives its render time, before the frame can
      // be taken.
      if (frame->Length() == 0) {
        const int64_t render =
            timing_.RenderTimeMs(packet.header.timestamp, nowMs);
        frame->SetRenderTime(render < 0 ? nowMs : render);
      }
      result = jb_.InsertPacket(frame, vcmPacket);
    }
    if (result == morva::kVcmFlushIndicator || result == morva::kVcmMemory) {
      stats_.flushes++;
      restartNeeded_ = true;
      std::printf("flushed (%d): key frame requested\n", result);
      RequestKeyFrame();
    }
  }

  void RequestKeyFrame() {
    stats_.keyRequests++;
    keyRequested_ = true;
  }

  void NetworkLoop() {
    const int64_t endMs = startMs_ + options_.seconds * 1000;
    int64_t nextFrameMs = startMs_;
    int frameIndex = 0;
    while (true) {
      const int64_t now = Now();
      if (now >= endMs && arrivals_.empty()) break;
      if (now < endMs && now >= nextFrameMs) {
        SendFrame(now);
        frameIndex++;
        nextFrameMs = startMs_ + frameIndex * 1000 / 30;
      }
      {
        std::vector<uint16_t> resend;
        {
          std::lock_guard<std::mutex> lock(resendMutex_);
          resend.swap(resendQueue_);
        }
        for (uint16_t seq : resend) {
          auto it = history_.find(seq);
          if (it == history_.end()) continue;
          // At most once a round trip for each number.
          if (now - it->second.lastResendMs < kPathRttMs) continue;
          it->second.lastResendMs = now;
          stats_.packetsResent++;
          Transmit(it->second.packet, now, true);
        }
      }
      while (!arrivals_.empty() && arrivals_.top().atMs <= now) {
        SimArrival arrival = arrivals_.top();
        arrivals_.pop();
        Receive(arrival.packet, now);
      }
      if (now >= endMs && !arrivals_.empty() &&
          arrivals_.top().atMs > now + 100) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    networkDone_ = true;
  }

  void NackLoop() {
    int64_t nextSecondMs = startMs_ + 1000;
    int second = 0;
    while (!networkDone_) {
      const int64_t now = Now();
      jb_.UpdateRtt(kPathRttMs);
      uint16_t size = 0;
      recorder_.Op(morva::vcmtest::kJbOpNackList, now);
      const uint16_t* list = jb_.GetNackList(size);
      if (size == 0xFFFF) {
        if (!options_.quiet) std::printf("nack: key frame needed\n");
        restartNeeded_ = true;
        RequestKeyFrame();
      } else if (list != nullptr && size > 0) {
        stats_.nackedNumbers += size;
        if (!options_.quiet) {
          std::printf("nack %u: %u..%u\n", size, list[0], list[size - 1]);
        }
        std::lock_guard<std::mutex> lock(resendMutex_);
        resendQueue_.insert(resendQueue_.end(), list, list + size);
      }
      if (now >= nextSecondMs) {
        ++second;
        nextSecondMs += 1000;
        uint32_t frameRate = 0, bitRate = 0;
        jb_.IncomingRateStatistics(frameRate, bitRate);
        std::printf(
            "second %d: %u fps, %u kbit/s, jitter %u ms, rtt %u ms, "
            "frames taken %d, dropped %d, nacked %d, resent %d\n",
            second, frameRate, bitRate / 1000, jb_.EstimatedJitterMs(),
            kPathRttMs, stats_.framesTaken.load(), stats_.skipped.load(),
            stats_.nackedNumbers.load(), stats_.packetsResent.load());
      }
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // --- the decoding thread ------------------------------------------------
  morva::VCMEncodedFrame* NextFrame() {
    if (options_.nackMode == 0) {
      recorder_.Op(morva::vcmtest::kJbOpTakeComplete, Now());
      morva::VCMEncodedFrame* frame = jb_.GetCompleteFrameForDecoding(50);
      if (frame != nullptr || !restartNeeded_) return frame;
      // Before anything was decoded, or when the NACK list asked for a key
      // frame, nothing can be asked for again: with NACK the buffer then
      // hands out a complete key frame to restart from.
      recorder_.Op(morva::vcmtest::kJbOpTakeAny, Now());
      return jb_.GetFrameForDecoding();
    }
    // Without NACK: wait for the frame to complete until its time is up,
    // then take what there is.
    morva::FrameType type;
    int64_t render = 0;
    if (jb_.NextTimestamp(50, type, render) < 0) return nullptr;
    const uint32_t waitMs = timing_.MaxWaitingTime(render, Now());
    recorder_.Op(morva::vcmtest::kJbOpTakeComplete, Now());
    morva::VCMEncodedFrame* frame =
        jb_.GetCompleteFrameForDecoding(std::min(waitMs, 50u));
    if (frame != nullptr) return frame;
    recorder_.Op(morva::vcmtest::kJbOpTakeAny, Now());
    frame = jb_.GetFrameForDecoding();
    if (frame == nullptr)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return frame;
  }

  void DecodeLoop() {
    int lastPictureId = -1;
    uint32_t lastTimestamp = 0;
    bool any = false;
    while (!stop_) {
      morva::VCMEncodedFrame* frame = NextFrame();
      if (frame == nullptr) continue;
      const int64_t now = Now();
      const uint32_t ts = frame->TimeStamp();
      timing_.SetRequiredDelay(jb_.EstimatedJitterMs());
      timing_.UpdateCurrentDelay(ts);
      bool retransmitted = false;
      const int64_t lastPacketMs = jb_.LastPacketTime(frame, retransmitted);
      if (lastPacketMs >= 0 && !retransmitted) {
        timing_.IncomingTimestamp(ts, lastPacketMs);
      }
      const int pictureId =
          frame->CodecSpecific()->codecType == morva::kVideoCodecVP8
              ? frame->CodecSpecific()->codecSpecific.VP8.pictureId
              : -1;
      // The bytes are the sender's from the start of the frame: what an
      // incomplete frame lost is cut off behind what it kept.
      bool contentOk = true;
      for (uint32_t i = 0; i < frame->Length() && pictureId >= 0; ++i) {
        if (frame->Buffer()[i] != SimFrameByte(pictureId, i)) {
          contentOk = false;
          break;
        }
      }
      stats_.framesTaken++;
      if (frame->Complete())
        stats_.complete++;
      else
        stats_.incomplete++;
      if (frame->MissingFrame()) stats_.missingFlags++;
      if (!contentOk) stats_.contentErrors++;
      if (any && morva::LatestTimestamp(lastTimestamp, ts) != ts)
        stats_.outOfOrder++;
      if (lastPictureId >= 0 && pictureId >= 0) {
        const int gap = (pictureId - lastPictureId - 1) & 0x7FFF;
        stats_.skipped += gap;
      }
      if (frame->FrameType() == morva::kKeyFrame && burstEndedFrame_ >= 0 &&
          stats_.firstKeyAfterBurst < 0) {
        stats_.firstKeyAfterBurst = pictureId;
      }
      if (frame->FrameType() == morva::kKeyFrame) restartNeeded_ = false;
      lastPictureId = pictureId;
      lastTimestamp = ts;
      any = true;
      if (!options_.quiet) {
        std::printf(
            "frame ts %u pid %d %s complete %d missing %d render-now %" PRId64
            " ms, %u bytes%s\n",
            ts, pictureId,
            frame->FrameType() == morva::kKeyFrame ? "key" : "delta",
            frame->Complete() ? 1 : 0, frame->MissingFrame() ? 1 : 0,
            frame->RenderTimeMs() - now, frame->Length(),
            contentOk ? "" : " CONTENT DIFFERS");
      }
      // A decode of a few milliseconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      timing_.StopDecodeTimer(ts, now, Now());
      recorder_.Release(Now());
      jb_.ReleaseFrame(frame);
    }
  }

  void Summary() {
    std::printf(
        "summary: mode %d, loss %.1f%%, burst %d: frames sent %d, taken %d "
        "(complete %d, incomplete %d, missing flag %d), out of order %d, "
        "dropped %d, content errors %d; packets sent %d, lost %d, resent %d, "
        "nacked %d; key requests %d, flushes %d",
        options_.nackMode, options_.loss, options_.burst,
        stats_.framesSent.load(), stats_.framesTaken.load(),
        stats_.complete.load(), stats_.incomplete.load(),
        stats_.missingFlags.load(), stats_.outOfOrder.load(),
        stats_.skipped.load(), stats_.contentErrors.load(),
        stats_.packetsSent.load(), stats_.packetsLost.load(),
        stats_.packetsResent.load(), stats_.nackedNumbers.load(),
        stats_.keyRequests.load(), stats_.flushes.load());
    if (options_.burst > 0) {
      std::printf("; resumed at key frame pid %d",
                  stats_.firstKeyAfterBurst.load());
    }
    std::printf("\n");
  }

  struct HistoryEntry {
    SimPacket packet;
    int64_t lastResendMs;
  };

  Options options_;
  morva::VCMTickClock clock_;
  morva::VCMJitterBuffer jb_;
  morva::VCMTiming timing_;
  std::mt19937 rng_;
  SimRecorder recorder_;
  SimStats stats_;
  int64_t startMs_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> networkDone_{false};
  std::atomic<bool> keyRequested_{false};
  std::atomic<bool> restartNeeded_{true};
  // The sender and the path, on the network thread.
  int framesSent_ = 0;
  int pictureId_ = 100;
  uint32_t timestamp_ = 0xFFFFFFFFu - 3000 * 45;  // wraps after 1.5 s
  uint16_t seq_ = 65000;                          // wraps soon too
  int64_t lastKeyMs_ = 0;
  int burstLeft_ = -1;
  std::atomic<int> burstEndedFrame_{-1};
  uint64_t order_ = 0;
  std::map<uint16_t, HistoryEntry> history_;
  std::priority_queue<SimArrival, std::vector<SimArrival>,
                      std::greater<SimArrival>>
      arrivals_;
  std::mutex resendMutex_;
  std::vector<uint16_t> resendQueue_;
};

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: vcmjbsim [OPTION ...]   the jitter buffer in real time over a lossy path\n"
    "       vcmjbsim --help         this text\n"
    "options (defaults in parentheses):\n"
    "  --nack 0|2            0: NACKs, complete frames only; 2: no NACKs, incomplete ones too (0)\n"
    "  --loss PERCENT        packets lost on the path, 0..100 (0)\n"
    "  --burst PACKETS       a burst of that many lost packets (0)\n"
    "  --burst-at MS         when the burst starts (4000)\n"
    "  --seconds S           length of the run, 1..3600 (10)\n"
    "  --seed N              seed of the path's losses and jitter (1)\n"
    "  --quiet               no lines per frame and NACK\n"
    "  --record FILE         the first 16 KB of the jitter buffer's steps, in the fuzz format\n";

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    const char* v = nullptr;
    if (arg == "--nack") {
      if ((v = value("--nack")) == nullptr) return false;
      options.nackMode = std::atoi(v);
      if (options.nackMode != 0 && options.nackMode != 2) {
        std::fprintf(stderr, "--nack takes 0 or 2\n");
        return false;
      }
    } else if (arg == "--loss") {
      if ((v = value("--loss")) == nullptr) return false;
      options.loss = std::atof(v);
      if (options.loss < 0 || options.loss > 100) {
        std::fprintf(stderr, "--loss takes a percentage\n");
        return false;
      }
    } else if (arg == "--burst") {
      if ((v = value("--burst")) == nullptr) return false;
      options.burst = std::atoi(v);
      if (options.burst < 0) return false;
    } else if (arg == "--burst-at") {
      if ((v = value("--burst-at")) == nullptr) return false;
      options.burstAtMs = std::atoi(v);
    } else if (arg == "--seconds") {
      if ((v = value("--seconds")) == nullptr) return false;
      options.seconds = std::atoi(v);
      if (options.seconds < 1 || options.seconds > 3600) {
        std::fprintf(stderr, "--seconds takes 1 to 3600\n");
        return false;
      }
    } else if (arg == "--seed") {
      if ((v = value("--seed")) == nullptr) return false;
      options.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    } else if (arg == "--record") {
      if ((v = value("--record")) == nullptr) return false;
      options.record = v;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else {
      std::fputs(kUsage, stderr);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  morva::vcmtest::TracePrinter traces;
  morva::Trace::CreateTrace();
  morva::Trace::SetLevelFilter(morva::kTraceWarning | morva::kTraceError);
  morva::Trace::SetTraceCallback(&traces);
  int result;
  {
    Simulator simulator(options);
    result = simulator.Run();
  }
  morva::Trace::SetTraceCallback(nullptr);
  morva::Trace::ReturnTrace();
  return result;
}
