/*
 * Turns fixture text into Core Audio endpoints and their defaults, loads them into a system, and
 * builds the system that the process shares. The text is read twice: the virtual audio parser
 * yields the stream part of each endpoint, then the raw JSON supplies the Core Audio settings on
 * top. The finished list is checked as a whole and the defaults are matched against it before
 * anything is handed to the caller. The shared system takes its endpoints from a chosen sound
 * server, else from a fixture file, else from the built-in list.
 */
#include "platform/audio/coreaudiofixture.h"

#include <json/json.h>

#include <cstdlib>

#include "platform/fixturejson.h"
#include "platform/audio/audiodevicechoice.h"
#include "platform/audio/virtualaudiofixture.h"

namespace platform {

namespace {

// Names and ids may exceed what callers' buffers hold, within reason.
constexpr size_t kCoreAudioMaxTextBytes = 512;

// Builds a mask in which a name's position in the table is its bit number: "volume" and "meter"
// from the hwmask table give 1 | 4 = 5. A missing key keeps the value already there, while an
// empty array sets it to 0. Repeated names do no harm. The table may hold at most 32 names.
bool CoreFixtureBits(const Json::Value& v, const char* key,
                     const char* const* names, size_t count, uint32_t* out,
                     std::string* why) {
  if (!v.isMember(key))
    return true;
  const Json::Value& list = v[key];
  if (!list.isArray()) {
    *why = std::string("\"") + key + "\" must be an array";
    return false;
  }
  // Collected apart from the output, so an unknown name leaves the caller's mask as it was.
  uint32_t bits = 0;
  for (const Json::Value& item : list) {
    size_t i = 0;
    // The type test has to come first, as asString throws for arrays and objects.
    while (i < count && !(item.isString() && item.asString() == names[i]))
      ++i;
    if (i == count) {
      *why = std::string("unknown ") + key + " bit " +
             item.toStyledString().substr(0, 40);
      // The styled text ends in a newline, which would break the error message in two.
      while (!why->empty() && why->back() == '\n')
        why->pop_back();
      return false;
    }
    bits |= 1u << i;
  }
  *out = bits;
  return true;
}

// Expects the stream part to be filled in already, since the id and name default to it. A failure
// can leave the endpoint half changed, so the caller must drop it.
bool CoreFixtureEndpoint(const Json::Value& v, CoreAudioEndpoint* e,
                         std::string* why) {
  // The order matters: it gives 1, 2, 4 and 8, the values of the DEVICE_STATE flags. The hardware
  // names below likewise give 1, 2 and 4.
  static const char* const kStates[] = {"active", "disabled", "notpresent",
                                        "unplugged"};
  static const char* const kHw[] = {"volume", "mute", "meter"};
  e->idString = e->stream.id;
  e->friendlyName = e->stream.name;
  if (v.isMember("device_id")) {
    if (!v["device_id"].isString() || v["device_id"].asString().empty() ||
        v["device_id"].asString().size() > kCoreAudioMaxTextBytes) {
      *why = "\"device_id\" must be a non-empty string of at most 512 bytes";
      return false;
    }
    // Replaces the Core Audio id alone. The stream keeps its own id, and that is the one the
    // "defaults" section refers to.
    e->idString = v["device_id"].asString();
  }
  if (v.isMember("friendly_name")) {
    const Json::Value& n = v["friendly_name"];
    // Null marks the endpoint as having no friendly name, which differs from an empty string,
    // accepted below as a name.
    if (n.isNull()) {
      e->hasFriendlyName = false;
    } else if (n.isString() && n.asString().size() <= kCoreAudioMaxTextBytes) {
      e->friendlyName = n.asString();
    } else {
      *why = "\"friendly_name\" must be a string of at most 512 bytes or null";
      return false;
    }
  }
  if (!CoreFixtureBits(v, "state", kStates, 4, &e->state, why) ||
      !CoreFixtureBits(v, "hwmask", kHw, 3, &e->hardwareSupport, why)) {
    return false;
  }
  if (v.isMember("volume_db")) {
    const Json::Value& r = v["volume_db"];
    // A missing member reads as a null value, which is not numeric, so this one condition covers
    // both absent and mistyped numbers. The object test goes first because indexing other types by
    // key is an error.
    if (!r.isObject() || !r["min"].isNumeric() || !r["max"].isNumeric() ||
        !r["inc"].isNumeric()) {
      *why = "\"volume_db\" needs numbers \"min\", \"max\" and \"inc\"";
      return false;
    }
    e->minDb = r["min"].asFloat();
    e->maxDb = r["max"].asFloat();
    e->incrementDb = r["inc"].asFloat();
  }
  if (v.isMember("formats")) {
    const Json::Value& list = v["formats"];
    if (!list.isArray() || list.size() > 64) {
      *why = "\"formats\" must be an array of at most 64 pairs";
      return false;
    }
    // isUInt refuses negative and fractional numbers, so [48000, 2.5] fails here. Zero passes for
    // both the rate and the channels.
    for (const Json::Value& f : list) {
      if (!f.isArray() || f.size() != 2 || !f[0].isUInt() || !f[1].isUInt() ||
          f[0].asUInt() > kVirtualAudioMaxRate || f[1].asUInt() > 2) {
        *why = "a format must be [rate, channels]";
        return false;
      }
      e->formats.emplace_back(f[0].asUInt(),
                              static_cast<uint16_t>(f[1].asUInt()));
    }
  }
  // Both keys share one range check, and the first letter then picks the field: 'b' for the
  // buffer, otherwise the latency.
  for (const char* key : {"buffer_ms", "latency_ms"}) {
    if (!v.isMember(key))
      continue;
    if (!v[key].isUInt() || v[key].asUInt() > 1000) {
      *why = std::string("\"") + key + "\" must be a whole number in 0-1000";
      return false;
    }
    (key[0] == 'b' ? e->bufferMs : e->latencyMs) = v[key].asUInt();
  }
  return true;
}

}  // namespace

// The outputs are written at the very end, so a failure leaves both as they were. The defaults
// pointer may be null; the section is still checked then.
bool ParseCoreAudioFixture(const std::string& text,
                           const std::string& source_name,
                           std::vector<CoreAudioEndpoint>* endpoints,
                           CoreAudioDefaults* defaults, std::string* error) {
  std::vector<VirtualEndpointConfig> configs;
  if (!ParseVirtualAudioFixture(text, source_name, &configs, error))
    return false;
  // The text is valid JSON with an "endpoints" array of that length now.
  Json::Value root;
  if (!FixtureJson(text, source_name, &root, error))
    return false;
  std::vector<CoreAudioEndpoint> out(configs.size());
  // Entry i of the parsed configs and entry i of the JSON array describe the same endpoint, which
  // is why the index can join them.
  for (size_t i = 0; i < configs.size(); ++i) {
    out[i].stream = configs[i];
    std::string why;
    if (!CoreFixtureEndpoint(root["endpoints"][static_cast<int>(i)], &out[i],
                             &why)) {
      return FixtureFail(error, source_name,
                         "endpoint " + std::to_string(i) + ": " + why);
    }
  }
  std::string why;
  // Runs once all endpoints are complete, because it judges the list as a whole.
  if (!CheckCoreAudioEndpoints(out, &why)) {
    return FixtureFail(error, source_name, why);
  }
  // Flow 0 is render and 1 is capture; roles 0 to 2 are console, multimedia and communications.
  // These numbers index the table directly, and a role the text leaves out stays empty.
  CoreAudioDefaults d;
  if (root.isMember("defaults")) {
    const Json::Value& def = root["defaults"];
    if (!def.isObject()) {
      return FixtureFail(error, source_name, "\"defaults\" must be an object");
    }
    for (int flow = 0; flow < 2; ++flow) {
      const char* flow_name = flow == 0 ? "render" : "capture";
      if (!def.isMember(flow_name))
        continue;
      const Json::Value& roles = def[flow_name];
      for (int role = 0; role < 3; ++role) {
        const char* role_name = role == 0   ? "console"
                                : role == 1 ? "multimedia"
                                            : "communications";
        if (!roles.isObject() || !roles.isMember(role_name))
          continue;
        const std::string id = roles[role_name].isString()
                                   ? roles[role_name].asString()
                                   : std::string();
        // Both the id and the direction must match, so naming a microphone as a render default is
        // refused even though the endpoint exists.
        bool found = false;
        for (const CoreAudioEndpoint& e : out) {
          found = found ||
                  (e.stream.id == id &&
                   (e.stream.flow == AudioFlow::kRender) == (flow == 0));
        }
        if (!found) {
          return FixtureFail(error, source_name,
                             std::string("default ") + flow_name + " " +
                                 role_name + " names no " + flow_name +
                                 " endpoint");
        }
        d.ids[flow][role] = id;
      }
      // Multimedia follows console when it is not given. With just a console default of "speaker",
      // the row becomes "speaker", "speaker" and an empty communications entry.
      if (d.ids[flow][1].empty())
        d.ids[flow][1] = d.ids[flow][0];
    }
  }
  *endpoints = std::move(out);
  if (defaults)
    *defaults = d;
  return true;
}

// Defaults are set after the endpoints they name have been added. If parsing or adding fails, the
// system's defaults are not touched.
bool LoadCoreAudioFixtureText(const std::string& text,
                              const std::string& source_name,
                              CoreAudioSystem* system, std::string* error) {
  std::vector<CoreAudioEndpoint> endpoints;
  CoreAudioDefaults defaults;
  if (!ParseCoreAudioFixture(text, source_name, &endpoints, &defaults, error) ||
      !system->AddEndpoints(endpoints, error)) {
    return false;
  }
  system->SetDefaults(defaults);
  return true;
}

// The static initializer runs once, even with several threads calling. A failure is kept too:
// later calls return null without trying again. On success the system lives until the process
// ends.
CoreAudioSystem* SharedCoreAudioSystem() {
  static CoreAudioSystem* shared = [] {
    VirtualAudioEngine* engine = SharedVirtualAudioEngine();
    CoreAudioSystem* system = new CoreAudioSystem(engine);
    // With a server the function stops here, so neither the fixture variable nor the built-in
    // endpoints are looked at.
    if (SoundServer* server = ChosenSoundServer()) {
      // Its changes come through the device choice, which syncs.
      system->AttachSoundServer(server, false);
      return system;
    }
    std::vector<CoreAudioEndpoint> endpoints;
    CoreAudioDefaults defaults;
    std::string why;
    const char* fixture = getenv("VESK_AUDIO_FIXTURE");
    std::string text;
    bool ok = true;
    // A variable that is set but empty counts as unset and leads to the built-in endpoints, for
    // which the defaults table stays as constructed.
    if (fixture != nullptr && fixture[0] != '\0') {
      ok = FixtureReadFile(fixture, &text, &why) &&
           ParseCoreAudioFixture(text, fixture, &endpoints, &defaults, &why);
    } else {
      for (const VirtualEndpointConfig& c : DefaultVirtualAudioEndpoints()) {
        CoreAudioEndpoint e;
        e.stream = c;
        e.idString = c.id;
        e.friendlyName = c.name;
        endpoints.push_back(e);
      }
    }
    // Skipped if reading or parsing failed, so the logged reason is that of the first step that
    // went wrong.
    ok = ok && system->AddEndpoints(endpoints, &why, true);
    if (!ok) {
      VirtualAudioLog(why);
      delete system;
      // The cast gives this return the same type as the others, which the lambda needs to deduce
      // its result.
      return static_cast<CoreAudioSystem*>(nullptr);
    }
    system->SetDefaults(defaults);
    return system;
  }();
  // Installed again after a test put its own system in place and left.
  if (shared != nullptr && InstalledCoreAudioSystem() == nullptr)
    InstallCoreAudioSystem(shared);
  return shared;
}

}  // namespace platform
