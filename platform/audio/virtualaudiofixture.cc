/*
 * Turns a JSON description of virtual audio endpoints into configs and loads them into an engine.
 * Data goes from file text to a JSON tree to a list of configs, and reaches the engine only after
 * every endpoint has parsed. The per-endpoint helpers return a bare reason, to which the callers
 * add the endpoint index and the source name. The process-wide engine is built lazily from a
 * fixture or the built-in defaults, and a test may put its own engine in front of it.
 */
#include "platform/audio/virtualaudiofixture.h"

#include "platform/fixturejson.h"

#include <json/json.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Sets the kind in |s| and reads just the keys that kind uses, so "hz" on a "wav" source is
// ignored. On false |s| may be half filled; callers must drop it.
bool FixtureSource(const Json::Value& v, AudioSourceConfig* s,
                   std::string* why) {
  if (!v.isObject()) {
    *why = "a source must be an object";
    return false;
  }
  // Preset before the lookup, so a source without "type" is silent.
  std::string type = "silence";
  if (!FixtureString(v, "type", &type, why))
    return false;
  if (type == "silence") {
    s->kind = AudioSourceConfig::Kind::kSilence;
  } else if (type == "tone") {
    s->kind = AudioSourceConfig::Kind::kTone;
    if (!FixtureNumber(v, "hz", &s->toneHz, why) ||
        !FixtureNumber(v, "dbfs", &s->toneDbfs, why)) {
      return false;
    }
  } else if (type == "wav") {
    s->kind = AudioSourceConfig::Kind::kWav;
    if (!FixtureString(v, "path", &s->wavPath, why))
      return false;
    if (v.isMember("loop")) {
      if (!v["loop"].isBool()) {
        *why = "\"loop\" must be true or false";
        return false;
      }
      s->loop = v["loop"].asBool();
    }
  } else if (type == "loopback") {
    s->kind = AudioSourceConfig::Kind::kLoopback;
    // The render id is stored as text and not matched against other endpoints here, so a capture
    // endpoint may come before the render endpoint it names.
    if (!FixtureString(v, "render", &s->loopbackOf, why) ||
        !FixtureUint(v, "delay_ms", 0, kVirtualAudioMaxDelayMs, &s->delayMs,
                     why) ||
        !FixtureNumber(v, "gain_db", &s->gainDb, why)) {
      return false;
    }
  } else {
    *why = "unknown source type \"" + type + "\"";
    return false;
  }
  return true;
}

// Fills |c| over its struct defaults. Works in place, so after false |c| is partly written and
// must be discarded.
bool FixtureEndpoint(const Json::Value& v, VirtualEndpointConfig* c,
                     std::string* why) {
  if (!v.isObject()) {
    *why = "an endpoint must be an object";
    return false;
  }
  std::string flow;
  if (!FixtureString(v, "id", &c->id, why) ||
      !FixtureString(v, "flow", &flow, why)) {
    return false;
  }
  // Set after "id" is read and before "name" is, so the id stands in for a missing name.
  c->name = c->id;
  // Read through a 32-bit copy because the config field is 16 bits wide; the 1 to 2 range makes
  // the cast back lossless.
  uint32_t channels = c->channels;
  if (!FixtureString(v, "name", &c->name, why) ||
      !FixtureUint(v, "rate", kVirtualAudioMinRate, kVirtualAudioMaxRate,
                   &c->rate, why) ||
      !FixtureUint(v, "channels", 1, 2, &channels, why) ||
      !FixtureUint(v, "period_ms", 1, kVirtualAudioMaxPeriodMs, &c->periodMs,
                   why)) {
    return false;
  }
  c->channels = static_cast<uint16_t>(channels);
  if (v.isMember("stalls")) {
    const Json::Value& stalls = v["stalls"];
    if (!stalls.isArray() || stalls.size() > kVirtualAudioMaxStalls) {
      *why = "\"stalls\" must be an array of at most " +
             std::to_string(kVirtualAudioMaxStalls);
      return false;
    }
    for (const Json::Value& item : stalls) {
      VirtualStall stall;
      // Both keys are demanded explicitly, unlike the optional keys above, which fall back to a
      // default.
      if (!item.isObject() || !item.isMember("at_ms") || !item.isMember("for_ms")) {
        *why = "a stall must be an object with \"at_ms\" and \"for_ms\"";
        return false;
      }
      if (!FixtureUint(item, "at_ms", 0, kVirtualAudioMaxStallAtMs, &stall.atMs, why) ||
          !FixtureUint(item, "for_ms", 1, kVirtualAudioMaxStallMs, &stall.forMs, why)) {
        return false;
      }
      c->stalls.push_back(stall);
    }
  }
  // The flow decides which keys count: "sink" is read only for render, "source" and "mix" only for
  // capture.
  if (flow == "render") {
    c->flow = AudioFlow::kRender;
    if (v.isMember("sink")) {
      const Json::Value& sink = v["sink"];
      std::string type = "none";
      if (!sink.isObject()) {
        *why = "a sink must be an object";
        return false;
      }
      // The path is read whatever the type is, so a "memory" sink may carry one.
      if (!FixtureString(sink, "type", &type, why) ||
          !FixtureString(sink, "path", &c->sink.wavPath, why)) {
        return false;
      }
      if (type == "none") {
        c->sink.kind = AudioSinkConfig::Kind::kNone;
      } else if (type == "wav") {
        c->sink.kind = AudioSinkConfig::Kind::kWav;
      } else if (type == "memory") {
        c->sink.kind = AudioSinkConfig::Kind::kMemory;
      } else {
        *why = "unknown sink type \"" + type + "\"";
        return false;
      }
    }
  } else if (flow == "capture") {
    c->flow = AudioFlow::kCapture;
    if (v.isMember("source") && !FixtureSource(v["source"], &c->source, why))
      return false;
    if (v.isMember("mix")) {
      c->hasMix = true;
      if (!FixtureSource(v["mix"], &c->mix, why))
        return false;
    }
  } else {
    *why = "\"flow\" must be \"render\" or \"capture\"";
    return false;
  }
  return true;
}

}  // namespace

bool ParseVirtualAudioFixture(const std::string& text,
                              const std::string& source_name,
                              std::vector<VirtualEndpointConfig>* endpoints,
                              std::string* error) {
  Json::Value root;
  if (!FixtureJson(text, source_name, &root, error))
    return false;
  // The object test must come first: JsonCpp's operator[] is an error on a string or number. A
  // missing key yields null, which fails isArray().
  if (!root.isObject() || !root["endpoints"].isArray())
    return FixtureFail(error, source_name, "no \"endpoints\" array");
  const Json::Value& list = root["endpoints"];
  if (list.size() > kVirtualAudioMaxEndpoints)
    return FixtureFail(error, source_name, "too many endpoints");
  // Collected locally so that |*endpoints| stays untouched unless the whole list parses.
  std::vector<VirtualEndpointConfig> out;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    VirtualEndpointConfig c;
    std::string why;
    if (!FixtureEndpoint(list[i], &c, &why)) {
      // The index counts from zero: a bad sink type "mp3" in the second entry reads "endpoint 1:
      // unknown sink type "mp3"".
      return FixtureFail(error, source_name,
                         "endpoint " + std::to_string(i) + ": " + why);
    }
    out.push_back(c);
  }
  *endpoints = std::move(out);
  return true;
}

bool LoadVirtualAudioFixture(const std::string& path,
                             VirtualAudioEngine* engine, std::string* error) {
  std::string why;
  std::string text;
  FixtureReadFile(path, &text, &why);
  std::vector<VirtualEndpointConfig> configs;
  // |why| carries the state: text left by the read skips both branches, a parse failure fills it
  // and enters the empty one, and only a clean parse reaches the engine.
  if (why.empty() && !ParseVirtualAudioFixture(text, path, &configs, &why)) {
    // |why| names the file already.
  } else if (why.empty()) {
    std::string refused;
    if (engine->AddEndpoints(configs, &refused))
      return true;
    // The engine logged its reason; say which fixture it came from.
    why = path + ": " + refused;
  }
  VirtualAudioLog(why);
  // |error| may be null, as when the shared engine is made; the log line is then the only report.
  if (error)
    *error = why;
  return false;
}

// Fields not set here, such as the period, keep their struct defaults, as they do for keys a
// fixture leaves out.
std::vector<VirtualEndpointConfig> DefaultVirtualAudioEndpoints() {
  VirtualEndpointConfig speakers;
  speakers.id = "speakers";
  speakers.name = "Virtual Speakers";
  speakers.flow = AudioFlow::kRender;
  speakers.rate = 48000;
  speakers.channels = 2;
  VirtualEndpointConfig microphone;
  microphone.id = "microphone";
  microphone.name = "Virtual Microphone";
  microphone.flow = AudioFlow::kCapture;
  microphone.rate = 48000;
  microphone.channels = 1;
  microphone.source.kind = AudioSourceConfig::Kind::kTone;
  microphone.source.toneHz = 440;
  microphone.source.toneDbfs = -20;
  return {speakers, microphone};
}

namespace {

std::atomic<VirtualAudioEngine*> g_vaudio_test_engine{nullptr};

// An empty variable counts as unset. The load result is not checked: a refused fixture does not
// fall back to the defaults.
VirtualAudioEngine* MakeSharedVirtualAudioEngine() {
  VirtualAudioEngine* engine = new VirtualAudioEngine();
  const char* fixture = getenv("VESK_AUDIO_FIXTURE");
  if (fixture != nullptr && fixture[0] != '\0')
    LoadVirtualAudioFixture(fixture, engine, nullptr);
  else
    engine->AddEndpoints(DefaultVirtualAudioEndpoints(), nullptr);
  return engine;
}

}  // namespace

VirtualAudioEngine* SharedVirtualAudioEngine() {
  // Checked on each call and before the static below, so while a test engine is set the real one
  // is not built and the environment is not read.
  if (VirtualAudioEngine* engine = g_vaudio_test_engine.load())
    return engine;
  // Made once and kept for the life of the process: backends may still
  // hold streams while static objects are destroyed.
  static VirtualAudioEngine* shared = MakeSharedVirtualAudioEngine();
  return shared;
}

// Affects later calls only; a caller that already holds an engine pointer keeps using it. |engine|
// must outlive its use here, so reset to null before destroying it.
void SetSharedVirtualAudioEngineForTesting(VirtualAudioEngine* engine) {
  g_vaudio_test_engine = engine;
}

}  // namespace platform
