#include "morva/voice_engine/testing/virtual_audio_devices.h"

#include <chrono>
#include <thread>

#include "platform/audio/coreaudio.h"
#include "platform/audio/coreaudiofixture.h"
#include "platform/audio/virtualaudiofixture.h"

namespace morva {
namespace voe_test {

const char kVirtualCallFixture[] = R"({"endpoints": [
  {"id": "spk", "name": "Speakers", "flow": "render", "rate": 48000, "channels": 2,
   "period_ms": 10, "buffer_ms": 10, "latency_ms": 0, "sink": {"type": "memory"}},
  {"id": "mic", "name": "Microphone", "flow": "capture", "rate": 48000, "channels": 1,
   "period_ms": 10, "buffer_ms": 10, "latency_ms": 0,
   "source": {"type": "tone", "hz": 1000, "dbfs": -6}}]})";

VirtualAudioDevices::VirtualAudioDevices(const std::string& fixture_json,
                                         platform::VirtualAudioEngine::Clock clock) {
  // The process's own device system is made first, on the process's own
  // endpoints: made while ours is in place it would keep ours for good.
  platform::SharedCoreAudioSystem();
  engine_ = std::make_unique<platform::VirtualAudioEngine>(clock);
  system_ = std::make_unique<platform::CoreAudioSystem>(engine_.get());
  if (!platform::LoadCoreAudioFixtureText(fixture_json, "voice engine test", system_.get(),
                                          &error_)) {
    if (error_.empty()) error_ = "the fixture was refused";
    return;
  }
  platform::SetSharedVirtualAudioEngineForTesting(engine_.get());
  platform::InstallCoreAudioSystem(system_.get());
}

VirtualAudioDevices::~VirtualAudioDevices() {
  platform::InstallCoreAudioSystem(nullptr);
  platform::SetSharedVirtualAudioEngineForTesting(nullptr);
  system_.reset();
  engine_.reset();
}

void VirtualAudioDevices::Step(int ticks) {
  for (int i = 0; i < ticks; ++i) {
    engine_->Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // A device thread held up on a busy machine still takes its tick
    // before the next one: the stepped call loses no period to the load.
    engine_->WaitForClients(std::chrono::milliseconds(200));
  }
}

std::vector<int16_t> VirtualAudioDevices::MemorySink(const std::string& id) const {
  return engine_->MemorySink(id);
}

}  // namespace voe_test
}  // namespace morva
