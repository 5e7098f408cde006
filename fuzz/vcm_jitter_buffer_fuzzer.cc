// Packets from the network into the video jitter buffer, mixed with
// retransmission lists, frame takes and releases, flushes and a copy into a
// second buffer, on a clock the input moves (the step format is in
// morva/video_modules/video_coding/test/jitterbufferscript.h). A frame
// handed out must stay intact until it is released: its bytes are compared
// when it is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "morva/video_modules/video_coding/test/jitterbufferscript.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/vcmjitterbuffer.h"
#include "morva/video_modules/video_coding/vcmpacket.h"

namespace {

// A frame taken from a jitter buffer and not yet given back, with a copy of its bytes made at that
// moment. Frames of both buffers share one list, so each entry names the buffer its frame must be
// released to. Every release is preceded by FuzzCheckIntact on the same entry.
struct FuzzHeldFrame {
  morva::VCMJitterBuffer* owner;
  morva::VCMEncodedFrame* frame;
  std::vector<uint8_t> bytes;  // what it held when handed out
};

// The lengths are compared first, so memcmp never runs past the saved copy. An empty frame skips
// memcmp, as its buffer may be null.
void FuzzCheckIntact(const FuzzHeldFrame& held) {
  if (held.frame->Length() != held.bytes.size() ||
      (!held.bytes.empty() &&
       std::memcmp(held.frame->Buffer(), held.bytes.data(),
                   held.bytes.size()) != 0)) {
    std::abort();  // a frame changed while the decoder had it
  }
}

// Null means the buffer had no frame to give and leaves the list unchanged.
void FuzzHold(std::vector<FuzzHeldFrame>& held, morva::VCMJitterBuffer& jb,
              morva::VCMEncodedFrame* frame) {
  if (frame == nullptr) return;
  if (frame->Length() > 0 && frame->Buffer() == nullptr) std::abort();
  FuzzHeldFrame h{&jb, frame, {}};
  if (frame->Length() > 0) {
    h.bytes.assign(frame->Buffer(), frame->Buffer() + frame->Length());
  }
  held.push_back(std::move(h));
  // At most eight frames stay out: a ninth pushes out the oldest. The entry is erased last because
  // its owner and frame are still needed for the release.
  if (held.size() > 8) {
    FuzzCheckIntact(held.front());
    held.front().owner->ReleaseFrame(held.front().frame);
    held.erase(held.begin());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared before the buffers that point to it, so it is destroyed after them.
  morva::VCMTestClock clock(100000);
  morva::VCMJitterBuffer jb(&clock, 1, 1, true);
  morva::VCMJitterBuffer dual(&clock, 1, 2, false);
  jb.Start();
  dual.Start();
  jb.SetNackMode(morva::kNackInfinite, -1, -1);
  std::vector<FuzzHeldFrame> held;
  int copies = 0;
  std::vector<uint8_t> payload(morva::vcmtest::kJbScriptMaxPayload);
  morva::vcmtest::JbScriptReader reader(data, size);
  morva::vcmtest::JbScriptStep step;
  while (reader.Next(step)) {
    switch (step.op) {
      case morva::vcmtest::kJbOpPacket: {
        // The clock moves before the insert, so a render time set below includes this step's
        // advance.
        clock.AdvanceTimeMs(step.advanceMs);
        morva::VCMPacket packet(
            morva::vcmtest::JbScriptPayload(step, payload), step.payloadSize,
            step.header);
        packet.insertStartCode = step.insertStartCode;
        morva::VCMEncodedFrame* frame = nullptr;
        if (jb.GetFrame(packet, frame) == morva::kVcmOk) {
          if (frame == nullptr) std::abort();
          const int32_t result = jb.InsertPacket(frame, packet);
          // Only the packet that opens a frame sets its render time; later packets of that frame
          // leave it alone.
          if (result == morva::kFirstPacket)
            frame->SetRenderTime(clock.MillisecondTimestamp());
        }
        break;
      }
      case morva::vcmtest::kJbOpNackList: {
        uint16_t listSize = 0;
        const uint16_t* list = jb.GetNackList(listSize);
        // Without a list, only the sizes 0 and 0xFFFF are accepted; with one, the size may not
        // exceed kNackHistoryLength.
        if (list == nullptr && listSize != 0 && listSize != 0xFFFF)
          std::abort();
        if (list != nullptr && listSize > morva::kNackHistoryLength)
          std::abort();
        break;
      }
      case morva::vcmtest::kJbOpTakeComplete:
        FuzzHold(held, jb, jb.GetCompleteFrameForDecoding(0));
        break;
      case morva::vcmtest::kJbOpTakeAny:
        FuzzHold(held, jb, jb.GetFrameForDecoding());
        break;
      case morva::vcmtest::kJbOpRelease:
        if (!held.empty()) {
          // Frames can go back in any order: with 5 held, a which of 12 picks index 2. The check
          // for an empty list also keeps the modulo from dividing by zero.
          const size_t i = step.which % held.size();
          FuzzCheckIntact(held[i]);
          held[i].owner->ReleaseFrame(held[i].frame);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      case morva::vcmtest::kJbOpControl:
        switch (step.which % morva::vcmtest::kJbCtlCount) {
          case morva::vcmtest::kJbCtlFlush:
            jb.Flush();
            break;
          case morva::vcmtest::kJbCtlNackMode:
            // The low byte picks one of three modes and the byte above it is passed as a signed
            // number: 0xFF05 gives mode 2 and -1.
            jb.SetNackMode(
                static_cast<morva::VCMNackMode>((step.argument & 0xFF) % 3),
                static_cast<int8_t>(step.argument >> 8), -1);
            break;
          case morva::vcmtest::kJbCtlRtt:
            jb.UpdateRtt(step.argument);
            break;
          case morva::vcmtest::kJbCtlAdvanceClock:
            clock.AdvanceTimeMs(step.argument);
            break;
          case morva::vcmtest::kJbCtlNextTimestamp: {
            morva::FrameType type;
            int64_t render = 0;
            jb.NextTimestamp(0, type, render);
            break;
          }
          case morva::vcmtest::kJbCtlRates: {
            uint32_t frameRate = 0, bitRate = 0;
            jb.IncomingRateStatistics(frameRate, bitRate);
            break;
          }
          case morva::vcmtest::kJbCtlJitter:
            jb.EstimatedJitterMs();
            break;
          case morva::vcmtest::kJbCtlCopyToDual:
            // A copy costs the bytes buffered: a few per input.
            if (++copies > 8) break;
            // Frames taken from dual earlier may still be held here, so their bytes must survive
            // this copy too.
            dual.CopyFrom(jb);
            FuzzHold(held, dual, dual.GetFrameForDecoding());
            break;
          case morva::vcmtest::kJbCtlRestart:
            // Held frames are kept across the restart and are still checked and released
            // afterwards.
            jb.Stop();
            jb.Start();
            break;
          default: {
            uint32_t delta = 0, key = 0;
            jb.FrameStatistics(delta, key);
            jb.CompleteSequenceWithNextFrame();
            jb.LastDecodedTimestamp();
            jb.DiscardedPackets();
            break;
          }
        }
        break;
    }
  }
  // What is still held goes back while both buffers exist; the list itself is dropped on return.
  for (const FuzzHeldFrame& h : held) {
    FuzzCheckIntact(h);
    h.owner->ReleaseFrame(h.frame);
  }
  return 0;
}
