/*
 * Reads a JSON description of wave devices and mixers into the models that the wave and mixer APIs
 * work on. ParseWaveFixture walks the document from the top, and a helper for each kind of object
 * checks its type, ranges and list lengths while filling a fresh model. A helper that fails leaves
 * a message in |why|, and each caller puts its own position in front, so the final error names the
 * path to the bad entry. Results are gathered in copies and handed out only when the whole
 * document has passed.
 */
#include "platform/audio/wavefixture.h"

#include "platform/fixturejson.h"

namespace platform {

namespace {

// The limit counts bytes, not characters, so UTF-8 text reaches it sooner. The check reads *out
// after it was filled, so a refused name may still be left there; callers drop the model on
// failure.
bool WaveFixtureName(const Json::Value& obj, const char* key, std::string* out,
                     std::string* why) {
  if (!FixtureString(obj, key, out, why))
    return false;
  if (out->size() > 255) {
    *why = std::string("\"") + key + "\" is longer than 255 bytes";
    return false;
  }
  return true;
}

// An array member of at most |limit| entries (absent: empty).
bool WaveFixtureArray(const Json::Value& obj, const char* key, uint32_t limit,
                      const Json::Value** out, std::string* why) {
  // Static because its address is handed out: callers get a valid array even for an absent key and
  // can loop without a null check. Otherwise *out points into |obj|, which must outlive its use.
  // |obj| must already be known to be an object, as jsoncpp's isMember requires.
  static const Json::Value kEmpty(Json::arrayValue);
  *out = &kEmpty;
  if (!obj.isMember(key))
    return true;
  if (!obj[key].isArray() || obj[key].size() > limit) {
    *why = std::string("\"") + key + "\" must be an array of at most " +
           std::to_string(limit) + " entries";
    return false;
  }
  *out = &obj[key];
  return true;
}

bool WaveFixtureDevice(const Json::Value& v, WaveDeviceModel* d,
                       std::string* why) {
  if (!v.isObject()) {
    *why = "a wave device must be an object";
    return false;
  }
  // The model keeps these in 16 bits while FixtureUint fills 32-bit values, so they pass through
  // wider locals that start from the model's own values.
  uint32_t mid = d->manufacturerId, pid = d->productId,
           channels = d->channels;
  // The chain stops at the first bad member, so |why| describes that one. The comma expression at
  // its end is reached only when every check passed; the ranges ensure that the narrowing casts
  // lose nothing.
  return WaveFixtureName(v, "name", &d->name, why) &&
         FixtureUint(v, "mid", 0, 0xFFFF, &mid, why) &&
         FixtureUint(v, "pid", 0, 0xFFFF, &pid, why) &&
         FixtureUint(v, "driver_version", 0, 0xFFFFFFFFu, &d->driverVersion,
                     why) &&
         FixtureUint(v, "formats", 0, 0xFFFFFFFFu, &d->formats, why) &&
         FixtureUint(v, "channels", 1, 2, &channels, why) &&
         FixtureUint(v, "support", 0, 0xFFFFFFFFu, &d->support, why) &&
         WaveFixtureName(v, "instance_id", &d->instanceId, why) &&
         ((d->manufacturerId = static_cast<uint16_t>(mid)),
          (d->productId = static_cast<uint16_t>(pid)),
          (d->channels = static_cast<uint16_t>(channels)), true);
}

bool WaveFixtureControl(const Json::Value& v, MixerControlModel* c,
                        std::string* why) {
  if (!v.isObject()) {
    *why = "a control must be an object";
    return false;
  }
  const Json::Value* values = nullptr;
  if (!FixtureUint(v, "id", 0, 0xFFFFFFFFu, &c->id, why) ||
      !FixtureUint(v, "type", 0, 0xFFFFFFFFu, &c->type, why) ||
      !FixtureUint(v, "flags", 0, 0xFFFFFFFFu, &c->flags, why) ||
      !FixtureUint(v, "items", 0, kWaveFixtureMaxItems, &c->multipleItems,
                   why) ||
      !WaveFixtureName(v, "short_name", &c->shortName, why) ||
      !WaveFixtureName(v, "name", &c->name, why) ||
      !FixtureInt(v, "min", INT32_MIN, 0xFFFFFFFFll, &c->minimum, why) ||
      !FixtureInt(v, "max", INT32_MIN, 0xFFFFFFFFll, &c->maximum, why) ||
      !FixtureUint(v, "steps", 0, 0xFFFFFFFFu, &c->steps, why) ||
      !WaveFixtureArray(v, "values", kWaveFixtureMaxItems, &values, why)) {
    return false;
  }
  // An empty "values" array acts like an absent one: the control keeps the values its model
  // started with. A non-empty list replaces them all.
  if (values->size() > 0) {
    c->values.clear();
    for (const Json::Value& x : *values) {
      // The type test must come first, because asInt64 fails on a string or an object. The bounds
      // admit signed and unsigned 32-bit numbers alike: -2147483648 and 4294967295 both pass, and
      // 4294967296 is refused.
      if (!x.isIntegral() || x.asInt64() < INT32_MIN ||
          x.asInt64() > 0xFFFFFFFFll) {
        *why = "\"values\" must hold 32-bit whole numbers";
        return false;
      }
      c->values.push_back(x.asInt64());
    }
  }
  return true;
}

// Handles destinations and, by calling itself, their sources. For a source the limit on "sources"
// is 0, so an absent or empty array passes and any entry is refused; this ends the recursion at
// the second level.
bool WaveFixtureLine(const Json::Value& v, bool destination, MixerLineModel* l,
                     std::string* why) {
  if (!v.isObject()) {
    *why = "a line must be an object";
    return false;
  }
  uint32_t mid = 0, pid = 0;
  const Json::Value* controls = nullptr;
  const Json::Value* sources = nullptr;
  if (!FixtureUint(v, "id", 0, 0xFFFFFFFFu, &l->lineId, why) ||
      !FixtureUint(v, "status", 0, 0xFFFFFFFFu, &l->status, why) ||
      !FixtureUint(v, "type", 0, 0xFFFFFFFFu, &l->componentType, why) ||
      !FixtureUint(v, "channels", 0, 8, &l->channels, why) ||
      !WaveFixtureName(v, "short_name", &l->shortName, why) ||
      !WaveFixtureName(v, "name", &l->name, why) ||
      !FixtureUint(v, "target_type", 0, 0xFFFFFFFFu, &l->targetType, why) ||
      !FixtureUint(v, "target_device", 0, 0xFFFFFFFFu, &l->targetDeviceId,
                   why) ||
      !FixtureUint(v, "target_mid", 0, 0xFFFF, &mid, why) ||
      !FixtureUint(v, "target_pid", 0, 0xFFFF, &pid, why) ||
      !FixtureUint(v, "target_driver_version", 0, 0xFFFFFFFFu,
                   &l->targetDriverVersion, why) ||
      !WaveFixtureName(v, "target_name", &l->targetName, why) ||
      !WaveFixtureArray(v, "controls", kWaveFixtureMaxControls, &controls,
                        why) ||
      !WaveFixtureArray(v, "sources", destination ? kWaveFixtureMaxLines : 0,
                        &sources, why)) {
    return false;
  }
  l->targetManufacturerId = static_cast<uint16_t>(mid);
  l->targetProductId = static_cast<uint16_t>(pid);
  for (Json::ArrayIndex i = 0; i < controls->size(); ++i) {
    MixerControlModel c;
    if (!WaveFixtureControl((*controls)[i], &c, why)) {
      *why = "control " + std::to_string(i) + ": " + *why;
      return false;
    }
    l->controls.push_back(c);
  }
  for (Json::ArrayIndex i = 0; i < sources->size(); ++i) {
    MixerLineModel s;
    // Set before parsing so that it serves as the source's starting status, which a "status"
    // member can replace.
    s.status = kLineSource | kLineActive;
    if (!WaveFixtureLine((*sources)[i], false, &s, why)) {
      *why = "source " + std::to_string(i) + ": " + *why;
      return false;
    }
    l->sources.push_back(s);
  }
  return true;
}

// Reads a list that gives a mixer index for each device position. An absent key leaves the list
// empty rather than keeping the old one. Indexes are held only to the fixed limit here, since the
// mixers themselves are read later.
bool WaveFixtureMap(const Json::Value& root, const char* key,
                    std::vector<int32_t>* out, std::string* why) {
  const Json::Value* list = nullptr;
  if (!WaveFixtureArray(root, key, kWaveFixtureMaxDevices, &list, why))
    return false;
  out->clear();
  for (const Json::Value& x : *list) {
    if (!x.isIntegral() || x.asInt64() < -1 ||
        x.asInt64() >= kWaveFixtureMaxMixers) {
      *why = std::string("\"") + key + "\" must hold mixer indexes or -1";
      return false;
    }
    out->push_back(static_cast<int32_t>(x.asInt64()));
  }
  return true;
}

}  // namespace

// Each section is optional, and one that is absent leaves its system as the caller passed it in.
// On any failure neither *wave nor *mixers is touched, even if the "wave" part had already parsed.
bool ParseWaveFixture(const std::string& text, const std::string& source_name,
                      WaveSystem* wave, MixerSystem* mixers,
                      std::string* error) {
  Json::Value root;
  if (!FixtureJson(text, source_name, &root, error))
    return false;
  if (!root.isObject())
    return FixtureFail(error, source_name, "not a JSON object");
  std::string why;
  WaveSystem w = *wave;
  if (root.isMember("wave")) {
    const Json::Value& v = root["wave"];
    const Json::Value* outputs = nullptr;
    const Json::Value* inputs = nullptr;
    // FixtureInt fills 64-bit values. These start from the current settings, unlike the device
    // lists, which are replaced as a whole.
    int64_t commOut = w.defaultCommOutput, commIn = w.defaultCommInput;
    if (!v.isObject())
      return FixtureFail(error, source_name, "\"wave\" must be an object");
    if (!WaveFixtureArray(v, "outputs", kWaveFixtureMaxDevices, &outputs,
                          &why) ||
        !WaveFixtureArray(v, "inputs", kWaveFixtureMaxDevices, &inputs,
                          &why) ||
        !FixtureInt(v, "default_comm_output", -1, kWaveFixtureMaxDevices - 1,
                    &commOut, &why) ||
        !FixtureInt(v, "default_comm_input", -1, kWaveFixtureMaxDevices - 1,
                    &commIn, &why)) {
      return FixtureFail(error, source_name, "wave: " + why);
    }
    // Both lists are emptied once "wave" is present, so a file that names only "outputs" ends up
    // with no inputs.
    w.outputs.clear();
    w.inputs.clear();
    for (int side = 0; side < 2; ++side) {
      const Json::Value& list = side == 0 ? *outputs : *inputs;
      for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        WaveDeviceModel d;
        if (!WaveFixtureDevice(list[i], &d, &why)) {
          return FixtureFail(error, source_name,
                             std::string(side == 0 ? "wave output " :
                                                     "wave input ") +
                                 std::to_string(i) + ": " + why);
        }
        (side == 0 ? w.outputs : w.inputs).push_back(d);
      }
    }
    w.defaultCommOutput = static_cast<int32_t>(commOut);
    w.defaultCommInput = static_cast<int32_t>(commIn);
  }
  MixerSystem m = *mixers;
  // Any one of the three keys replaces the mixers and both maps together. With only "mixers"
  // given, for example, the two maps become empty, so no old index is left pointing into a new
  // mixer list.
  if (root.isMember("mixers") || root.isMember("wave_out_mixer") ||
      root.isMember("wave_in_mixer")) {
    const Json::Value* list = nullptr;
    if (!WaveFixtureArray(root, "mixers", kWaveFixtureMaxMixers, &list,
                          &why) ||
        !WaveFixtureMap(root, "wave_out_mixer", &m.waveOutMixer, &why) ||
        !WaveFixtureMap(root, "wave_in_mixer", &m.waveInMixer, &why)) {
      return FixtureFail(error, source_name, why);
    }
    m.mixers.clear();
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
      const Json::Value& v = (*list)[i];
      MixerModel mixer;
      uint32_t mid = 0, pid = 0;
      const Json::Value* destinations = nullptr;
      if (!v.isObject()) {
        why = "a mixer must be an object";
      } else if (WaveFixtureName(v, "name", &mixer.name, &why) &&
                 FixtureUint(v, "mid", 0, 0xFFFF, &mid, &why) &&
                 FixtureUint(v, "pid", 0, 0xFFFF, &pid, &why) &&
                 FixtureUint(v, "driver_version", 0, 0xFFFFFFFFu,
                             &mixer.driverVersion, &why) &&
                 FixtureUint(v, "support", 0, 0xFFFFFFFFu, &mixer.support,
                             &why) &&
                 WaveFixtureArray(v, "destinations", kWaveFixtureMaxLines,
                                  &destinations, &why)) {
        for (Json::ArrayIndex d = 0; d < destinations->size(); ++d) {
          MixerLineModel line;
          if (!WaveFixtureLine((*destinations)[d], true, &line, &why)) {
            why = "destination " + std::to_string(d) + ": " + why;
            break;
          }
          mixer.destinations.push_back(line);
        }
      }
      // Three failures meet here: an entry that is not an object, a bad member, and a bad
      // destination that broke out of the loop. The test works because |why| is empty when each
      // round starts and the helpers write to it only on failure. A message then reads like "mixer
      // 0: destination 1: source 2: control 0: ...".
      if (!why.empty()) {
        return FixtureFail(error, source_name,
                           "mixer " + std::to_string(i) + ": " + why);
      }
      mixer.manufacturerId = static_cast<uint16_t>(mid);
      mixer.productId = static_cast<uint16_t>(pid);
      m.mixers.push_back(mixer);
    }
    // Checks the mixers and maps as one system, so it has to wait until all of them are filled in,
    // and it must come before the results are handed out.
    if (!ValidateMixerSystem(m, &why))
      return FixtureFail(error, source_name, why);
  }
  *wave = w;
  *mixers = m;
  return true;
}

}  // namespace platform
