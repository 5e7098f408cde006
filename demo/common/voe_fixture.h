// The sound devices of a voice tool's fixture: exactly one render and one
// capture endpoint, and what the virtual devices report about them once a
// call has ended.
#ifndef DEMO_COMMON_VOE_FIXTURE_H_
#define DEMO_COMMON_VOE_FIXTURE_H_

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/coreaudiofixture.h"
#include "platform/audio/virtualaudiofixture.h"

namespace vesk_demo {

// The fixture's two endpoints; false with a message unless it has one of
// each.
inline bool FixtureEndpoints(const std::string& path, platform::CoreAudioEndpoint* speaker,
                             platform::CoreAudioEndpoint* microphone) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<platform::CoreAudioEndpoint> endpoints;
  platform::CoreAudioDefaults defaults;
  std::string error;
  if (!in || !platform::ParseCoreAudioFixture(text.str(), path, &endpoints, &defaults, &error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(),
                 error.empty() ? "cannot be read" : error.c_str());
    return false;
  }
  int renders = 0, captures = 0;
  for (const platform::CoreAudioEndpoint& e : endpoints) {
    if (e.stream.flow == platform::AudioFlow::kRender) {
      *speaker = e;
      ++renders;
    } else {
      *microphone = e;
      ++captures;
    }
  }
  if (renders != 1 || captures != 1) {
    std::fprintf(stderr, "%s: one render and one capture endpoint wanted\n", path.c_str());
    return false;
  }
  return true;
}

// Where on the devices' time line the speaker and the microphone started,
// and the frames the devices lost to late device threads (each loss shifts
// the delay from there on).
inline void PrintDeviceTimeLine(const platform::CoreAudioEndpoint& speaker,
                                const platform::CoreAudioEndpoint& microphone) {
  platform::VirtualAudioEngine* devices = platform::SharedVirtualAudioEngine();
  std::printf("start: speaker %llu of %u Hz, microphone %llu of %u Hz\n",
              static_cast<unsigned long long>(devices->StartFrame(speaker.stream.id)),
              speaker.stream.rate,
              static_cast<unsigned long long>(devices->StartFrame(microphone.stream.id)),
              microphone.stream.rate);
  std::printf("lost frames: speaker %llu, microphone %llu\n",
              static_cast<unsigned long long>(devices->LostFrames(speaker.stream.id)),
              static_cast<unsigned long long>(devices->LostFrames(microphone.stream.id)));
}

}  // namespace vesk_demo

#endif  // DEMO_COMMON_VOE_FIXTURE_H_
