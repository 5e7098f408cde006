/*
 * Turns the sound server's sinks and microphones into the wave device list and the mixer tree that
 * the wave and mixer APIs serve. Both builders walk the render devices first and then the capture
 * devices, so mixer numbers run on from the outputs to the inputs. The mixer builder also hands
 * out closures that look the device up by name at each read, so a change made elsewhere on the
 * server shows up. The closures keep the raw server pointer, so the server must outlive the
 * bindings. The boost flags are state of this process, shared by the closures under one mutex.
 */
#include "platform/audio/soundserverwave.h"


#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "platform/audio/soundserver.h"
#include "platform/audio/soundserverlibrary.h"

namespace platform {

namespace {

constexpr uint32_t kServerDestinationLine = 0xFFFF0000u;
constexpr uint32_t kServerSourceLine = 0x00001000u;
constexpr uint32_t kSrcWaveOut = 0x1008;
constexpr uint32_t kTargetWaveOut = 1;
constexpr uint32_t kTargetWaveIn = 2;
constexpr double kBoostDb = 20.0;

// The microphones whose boost is on, by server address and device name.
std::mutex& BoostMutex() {
  // Allocated once and never destroyed, so a control used while the process shuts down still finds
  // the mutex and the set alive.
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
std::set<std::string>& Boosted() {
  static auto* boosted = new std::set<std::string>();
  return *boosted;
}
std::string BoostKey(SoundServer* server, const std::string& name) {
  // The line break keeps address and name apart in the key, so two servers with a microphone of
  // the same name have separate boosts.
  return server->address() + "\n" + name;
}
bool BoostOf(SoundServer* server, const std::string& name) {
  std::lock_guard<std::mutex> lock(BoostMutex());
  return Boosted().count(BoostKey(server, name)) != 0;
}

// Maps a slider place to a server volume, clamping it to 0..65535 first. With 100 % at 65536 on
// the server, slider 32768 gives 32768.5, rounded to 32769. Boost multiplies that by 20 dB on the
// server's own volume scale, which makes 70599, about 108 %.
uint32_t ServerVolumeOfSlider(int64_t slider, bool boost) {
  const pa_volume_t base = static_cast<pa_volume_t>(std::lround(
      static_cast<double>(std::clamp<int64_t>(slider, 0,
                                              kSoundServerMixerMaximum)) *
      SoundServer::kNormVolume / kSoundServerMixerMaximum));
  return boost ? Pulse().pa_sw_volume_multiply(base, Pulse().pa_sw_volume_from_dB(kBoostDb))
               : base;
}

// The inverse of ServerVolumeOfSlider. The boost has to come out before the clamp: 70599 with
// boost divides back to about 32769 and reads as slider 32768, while without the division it would
// be cut to 65535. A volume above 100 % without boost reads as the maximum.
int64_t SliderOfServerVolume(uint32_t volume, bool boost) {
  if (boost)
    volume = Pulse().pa_sw_volume_divide(volume, Pulse().pa_sw_volume_from_dB(kBoostDb));
  return std::clamp<int64_t>(
      std::lround(static_cast<double>(volume) * kSoundServerMixerMaximum /
                  SoundServer::kNormVolume),
      0, kSoundServerMixerMaximum);
}

MixerControlModel ServerControl(uint32_t id, uint32_t type,
                                const std::string& name, int64_t maximum) {
  MixerControlModel c;
  c.id = id;
  c.type = type;
  c.shortName = name;
  c.name = name;
  c.maximum = maximum;
  // A volume control has a step for each slider place above 0; the on/off controls, whose maximum
  // is 1, have 0 steps.
  c.steps = maximum == kSoundServerMixerMaximum ? 65535 : 0;
  return c;
}

// The volume, mute and (microphones) boost controls of device |name| on
// mixer |mixer|, bound to the server in |bindings|.
std::vector<MixerControlModel> ServerControls(
    SoundServer* server, AudioFlow flow, const std::string& name,
    uint32_t mixer, std::vector<MixerControlBinding>* bindings) {
  std::vector<MixerControlModel> controls;
  controls.push_back(
      ServerControl(1, kCtlVolume,
                    flow == AudioFlow::kRender ? "Volume" : "Microphone Volume",
                    kSoundServerMixerMaximum));
  MixerControlBinding volume;
  volume.mixer = mixer;
  volume.control = 1;
  // The name is captured by value because the device record it came from is gone when the control
  // is used. The read fails once the server no longer has the device.
  volume.read = [server, flow, name](int64_t* value) {
    SoundServer::Device d;
    if (!server->FindDevice(flow, name, &d))
      return false;
    *value = SliderOfServerVolume(d.volume, BoostOf(server, name));
    return true;
  };
  volume.write = [server, flow, name](int64_t value) {
    // The boost flag is looked up at the time of the write, so the same slider place means a
    // higher server volume while the boost is on.
    return server->SetVolume(flow, name,
                             ServerVolumeOfSlider(value, BoostOf(server, name)));
  };
  bindings->push_back(std::move(volume));
  controls.push_back(ServerControl(
      2, kCtlMute, flow == AudioFlow::kRender ? "Mute" : "Microphone Mute", 1));
  MixerControlBinding mute;
  mute.mixer = mixer;
  mute.control = 2;
  mute.read = [server, flow, name](int64_t* value) {
    SoundServer::Device d;
    if (!server->FindDevice(flow, name, &d))
      return false;
    *value = d.mute ? 1 : 0;
    return true;
  };
  mute.write = [server, flow, name](int64_t value) {
    return server->SetMute(flow, name, value != 0);
  };
  bindings->push_back(std::move(mute));
  if (flow == AudioFlow::kCapture) {
    controls.push_back(ServerControl(3, kCtlOnOff, "Microphone Boost", 1));
    MixerControlBinding boost;
    boost.mixer = mixer;
    boost.control = 3;
    boost.read = [server, flow, name](int64_t* value) {
      SoundServer::Device d;
      if (!server->FindDevice(flow, name, &d))
        return false;
      *value = BoostOf(server, name) ? 1 : 0;
      return true;
    };
    boost.write = [server, flow, name](int64_t value) {
      SoundServer::Device d;
      if (!server->FindDevice(flow, name, &d))
        return false;
      // The slider keeps its place; the server's volume moves by 20 dB.
      const bool was = BoostOf(server, name);
      // The slider place is worked out with the old flag and written back with the new one. At
      // 32769 without boost the place is 32768; switching the boost on writes 70599, and switching
      // it off again returns to 32769.
      const int64_t slider = SliderOfServerVolume(d.volume, was);
      {
        // The mutex is not recursive and BoostOf takes it too, so the lock covers just the change
        // of the set.
        std::lock_guard<std::mutex> lock(BoostMutex());
        if (value != 0)
          Boosted().insert(BoostKey(server, name));
        else
          Boosted().erase(BoostKey(server, name));
      }
      return server->SetVolume(flow, name,
                               ServerVolumeOfSlider(slider, value != 0));
    };
    bindings->push_back(std::move(boost));
  }
  return controls;
}

int32_t IndexOf(const std::vector<SoundServer::Device>& devices,
                const std::string& name) {
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].name == name)
      return static_cast<int32_t>(i);
  }
  // A name not in the list, or an empty list, gives 0, so the first device then counts as the
  // default.
  return 0;
}

}  // namespace

WaveSystem WaveSystemOfSoundServer(SoundServer* server) {
  WaveSystem system;
  for (AudioFlow flow : {AudioFlow::kRender, AudioFlow::kCapture}) {
    const std::vector<SoundServer::Device> devices = server->Devices(flow);
    for (const SoundServer::Device& d : devices) {
      WaveDeviceModel w;
      w.name = d.description;
      w.channels = 2;  // the server converts
      w.support = flow == AudioFlow::kRender
                      ? kWaveCapsVolume | kWaveCapsLrVolume
                      : 0;
      // The description is what a user sees, while the server's name identifies the device in
      // later calls to the server.
      w.instanceId = d.name;
      (flow == AudioFlow::kRender ? system.outputs : system.inputs)
          .push_back(w);
    }
    (flow == AudioFlow::kRender ? system.defaultCommOutput
                                : system.defaultCommInput) =
        IndexOf(devices, server->DefaultDevice(flow));
  }
  return system;
}

MixerSystem MixerSystemOfSoundServer(
    SoundServer* server, std::vector<MixerControlBinding>* bindings) {
  MixerSystem system;
  for (AudioFlow flow : {AudioFlow::kRender, AudioFlow::kCapture}) {
    const bool render = flow == AudioFlow::kRender;
    for (const SoundServer::Device& d : server->Devices(flow)) {
      // The mixer's number is its place in the list, read before the mixer is appended. The
      // bindings made below carry it, so the append must come once per device and in this order.
      const uint32_t id = static_cast<uint32_t>(system.mixers.size());
      MixerModel mixer;
      mixer.name = d.description;
      MixerLineModel destination;
      destination.lineId = kServerDestinationLine;
      destination.status = kLineActive;
      destination.channels = render ? 2 : 1;
      destination.targetType = render ? kTargetWaveOut : kTargetWaveIn;
      destination.targetName = d.description;
      MixerLineModel source;
      source.lineId = kServerSourceLine;
      source.status = kLineSource | kLineActive;
      source.channels = destination.channels;
      source.targetType = destination.targetType;
      source.targetName = d.description;
      if (render) {
        destination.componentType = kDstSpeakers;
        destination.shortName = destination.name = "Speakers";
        destination.controls =
            ServerControls(server, flow, d.name, id, bindings);
        source.componentType = kSrcWaveOut;
        source.shortName = source.name = "Wave";
      } else {
        // The controls on the microphone, as a sound card's mixer has them.
        destination.componentType = kDstWaveIn;
        destination.shortName = destination.name = "Recording Control";
        source.componentType = kSrcMicrophone;
        source.shortName = source.name = "Microphone";
        source.controls =
            ServerControls(server, flow, d.name, id, bindings);
      }
      // The source moves into the destination and the destination into the mixer, so both must be
      // complete here, controls included.
      destination.sources.push_back(std::move(source));
      mixer.destinations.push_back(std::move(destination));
      (render ? system.waveOutMixer : system.waveInMixer)
          .push_back(static_cast<int32_t>(id));
      system.mixers.push_back(std::move(mixer));
    }
  }
  return system;
}

}  // namespace platform
