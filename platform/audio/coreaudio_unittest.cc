/*
 * Runs the Core Audio interfaces against a real sound server that the fixture owns. SetUp builds
 * an engine and a system over it, attaches the server and installs the system, and the enumerator
 * it then creates is the root of the devices, clients and volumes the tests use. Each test changes
 * something on one side, through the server's control tool or a Core Audio call, and looks for it
 * on the other. Server changes arrive asynchronously, so such checks poll through
 * WaitForSoundServer instead of reading once. TearDown undoes the setup in reverse.
 */
#include "platform/audio/coreaudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/soundserver.h"
#include "platform/audio/soundservertestsupport.h"
#include "platform/testing/missing.h"
#include "platform/audio/virtualaudio.h"

namespace platform {
namespace {

// Lets a unique_ptr own one COM reference: the deleter gives the reference back instead of
// deleting the object. unique_ptr skips its deleter for null, so an empty holder is fine.
template <typename T>
struct ComRelease {
  void operator()(T* p) const { p->Release(); }
};
template <typename T>
using Held = std::unique_ptr<T, ComRelease<T>>;

// Returns an empty string when either the call or the conversion fails, so a failure shows up as a
// mismatch in the comparing test.
std::string IdOf(IMMDevice* device) {
  char16_t* wide = nullptr;
  if (device->GetId(&wide) != S_OK)
    return "";
  char text[256];
  uint32_t error = 0;
  const int n = WideToUtf8(wide, text, sizeof(text), &error);
  // GetId hands over memory from the COM task allocator. It is freed here on both outcomes of the
  // conversion, since the text is already a copy.
  CoTaskMemFree(wide);
  return n > 0 ? text : "";
}

std::string NameOf(IMMDevice* device) {
  IPropertyStore* raw = nullptr;
  if (device->OpenPropertyStore(0, &raw) != S_OK)
    return "";
  Held<IPropertyStore> store(raw);
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string out;
  // GetValue can succeed and still leave the value empty when a property is absent.
  // PropVariantInit zeroed the union, so the pointer then reads as null.
  if (store->GetValue(PKEY_Device_FriendlyName, &value) == S_OK &&
      value.pwszVal != nullptr) {
    char text[256];
    uint32_t error = 0;
    if (WideToUtf8(value.pwszVal, text, sizeof(text), &error) > 0)
      out = text;
  }
  // Frees the string inside the value, so it must follow the copy into the result. After a failed
  // GetValue it just clears an empty value.
  PropVariantClear(&value);
  return out;
}

// Derives the dependent fields from two bytes per sample. 16000 Hz mono gives a block of 2 bytes
// and 32000 bytes per second; 4000 Hz stereo gives 4 and 16000.
WAVEFORMATEX Pcm16(uint32_t rate, uint16_t channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<uint16_t>(channels * 2);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// The endpoints of the Core Audio interfaces over a sound server of the
// test's own.
class CoreAudioOverSoundServerTest : public SoundServerTestBase {
 protected:
  void SetUp() override {
    SoundServerTestBase::SetUp();
    if (!Connected())
      return;
    system_ = std::make_unique<CoreAudioSystem>(&engine_);
    system_->AttachSoundServer(server_.get());
    // Installed before CoCreateInstance runs, so that the enumerator is made with this system in
    // place.
    InstallCoreAudioSystem(system_.get());
    IMMDeviceEnumerator* e = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr,
                                     CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                     reinterpret_cast<void**>(&e)));
    enumerator_.reset(e);
  }
  // The enumerator goes first, while its system still exists, and the system is uninstalled before
  // it is destroyed so that no dangling pointer stays installed. All three steps also work when
  // SetUp returned early.
  void TearDown() override {
    enumerator_.reset();
    InstallCoreAudioSystem(nullptr);
    system_.reset();
  }

  // "id=name" of the active endpoints of |flow|.
  std::vector<std::string> Endpoints(EDataFlow flow) {
    std::vector<std::string> out;
    IMMDeviceCollection* raw = nullptr;
    if (enumerator_->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &raw) !=
        S_OK)
      return out;
    Held<IMMDeviceCollection> all(raw);
    uint32_t count = 0;
    all->GetCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
      IMMDevice* d = nullptr;
      if (all->Item(i, &d) == S_OK) {
        out.push_back(IdOf(d) + "=" + NameOf(d));
        d->Release();
      }
    }
    return out;
  }
  // Null means either that enumeration failed or that no active endpoint has the id, which lets a
  // test poll it until a device appears. Devices that don't match are released at the end of their
  // iteration.
  Held<IMMDevice> Endpoint(EDataFlow flow, const std::string& id) {
    IMMDeviceCollection* raw = nullptr;
    if (enumerator_->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &raw) !=
        S_OK)
      return nullptr;
    Held<IMMDeviceCollection> all(raw);
    uint32_t count = 0;
    all->GetCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
      IMMDevice* d = nullptr;
      if (all->Item(i, &d) != S_OK)
        continue;
      Held<IMMDevice> held(d);
      // Returning the local holder moves the reference to the caller; the collection is released
      // on the way out.
      if (IdOf(d) == id)
        return held;
    }
    return nullptr;
  }
  // The cast from void* is unchecked, so T has to be the interface that the iid names.
  template <typename T>
  Held<T> Activate(IMMDevice* device, REFIID iid) {
    void* object = nullptr;
    if (device->Activate(iid, CLSCTX_ALL, nullptr, &object) != S_OK)
      return nullptr;
    return Held<T>(static_cast<T*>(object));
  }

  // Members are destroyed in reverse order, so the engine outlives the system that was given a
  // pointer to it.
  VirtualAudioEngine engine_;
  std::unique_ptr<CoreAudioSystem> system_;
  Held<IMMDeviceEnumerator> enumerator_;
};

// Follows one sink through its life: it joins the active list, becomes the default, and after
// removal is kept under the not-present state while the active list returns to what it was.
TEST_F(CoreAudioOverSoundServerTest, EndpointsFollowTheServersDevices) {
  EXPECT_EQ(Endpoints(eRender),
            std::vector<std::string>{"speaker=Test Speaker"});
  EXPECT_EQ(Endpoints(eCapture),
            std::vector<std::string>{"microphone=Test Microphone"});
  struct Default {
    EDataFlow flow;
    ERole role;
    const char* id;
  } defaults[] = {
      {eRender, eConsole, "speaker"},
      {eRender, eCommunications, "speaker"},
      {eCapture, eConsole, "microphone"},
      {eCapture, eCommunications, "microphone"},
  };
  for (const Default& d : defaults) {
    IMMDevice* raw = nullptr;
    ASSERT_EQ(S_OK, enumerator_->GetDefaultAudioEndpoint(d.flow, d.role, &raw));
    Held<IMMDevice> device(raw);
    EXPECT_EQ(IdOf(raw), d.id);
  }

  // The module number is what removes the sink again later; a negative one means it was not
  // loaded.
  const int module = test_server_.AddSink("headset", "Test Headset");
  ASSERT_GE(module, 0);
  EXPECT_TRUE(WaitForSoundServer(
      [&] { return Endpoints(eRender).size() == 2; }));
  EXPECT_EQ(Endpoints(eRender)[1], "headset=Test Headset");
  ASSERT_EQ(test_server_.Pactl("set-default-sink headset"), 0);
  EXPECT_TRUE(WaitForSoundServer(
      [&] { return system_->DefaultId(eRender, eConsole) == "headset"; }));
  ASSERT_TRUE(test_server_.RemoveModule(module));
  // The id is not forgotten when its device goes. Waiting for this state first means the removal
  // has been seen before the active list is compared.
  EXPECT_TRUE(WaitForSoundServer([&] {
    return system_->Ids(eRender, DEVICE_STATE_NOTPRESENT) ==
           std::vector<std::string>{"headset"};
  }));
  EXPECT_EQ(Endpoints(eRender),
            std::vector<std::string>{"speaker=Test Speaker"});
}

// A client opens at its own format on a server device, plays, and learns
// that the device went from its calls.
TEST_F(CoreAudioOverSoundServerTest, ClientsPlayAndSeeTheirDeviceGo) {
  const int module = test_server_.AddSink("headset", "Test Headset");
  ASSERT_GE(module, 0);
  ASSERT_TRUE(WaitForSoundServer(
      [&] { return Endpoint(eRender, "headset") != nullptr; }));
  Held<IMMDevice> device = Endpoint(eRender, "headset");
  Held<IAudioClient> client = Activate<IAudioClient>(device.get(),
                                                     IID_IAudioClient);
  ASSERT_TRUE(client);
  // 4000 Hz is turned down, and the same client can still be initialized afterwards with a format
  // that is accepted.
  const WAVEFORMATEX odd = Pcm16(4000, 2);
  EXPECT_EQ(AUDCLNT_E_UNSUPPORTED_FORMAT,
            client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, &odd,
                               nullptr));
  const WAVEFORMATEX format = Pcm16(16000, 1);
  ASSERT_EQ(S_OK, client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0,
                                     &format, nullptr));
  // At 16000 Hz, 20 ms comes to 320 frames, which is the most that can be queued at once.
  uint32_t frames = 0;
  ASSERT_EQ(S_OK, client->GetBufferSize(&frames));
  // Two periods, as a virtual device's.
  EXPECT_EQ(frames, 16000u * 20 / 1000);
  IAudioRenderClient* raw = nullptr;
  ASSERT_EQ(S_OK, client->GetService(IID_IAudioRenderClient,
                                     reinterpret_cast<void**>(&raw)));
  Held<IAudioRenderClient> render(raw);
  uint8_t* data = nullptr;
  ASSERT_EQ(S_OK, client->Start());
  // The room the padding leaves is there to take, whatever the server's
  // timing did meanwhile.
  uint32_t padding = frames;
  // Tops the buffer up for one second. With 200 of 320 frames still queued, the pass asks for 120;
  // with a full buffer it asks for nothing. The 500 microsecond sleep is far shorter than the 20
  // ms buffer, so there are many passes before it could run dry.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
       std::chrono::steady_clock::now() < end;) {
    ASSERT_EQ(S_OK, client->GetCurrentPadding(&padding));
    if (padding < frames) {
      ASSERT_EQ(S_OK, render->GetBuffer(frames - padding, &data)) << padding;
      // The silent flag tells the client to treat the frames as silence, so nothing has to be
      // written through the data pointer.
      ASSERT_EQ(S_OK, render->ReleaseBuffer(frames - padding,
                                            AUDCLNT_BUFFERFLAGS_SILENT));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // What is queued plays out.
  EXPECT_TRUE(WaitForSoundServer([&] {
    return client->GetCurrentPadding(&padding) == S_OK && padding == 0;
  }));

  ASSERT_TRUE(test_server_.RemoveModule(module));
  // The loss is reported by an ordinary call on the client. The render service got from that
  // client must then give the same error.
  EXPECT_TRUE(WaitForSoundServer([&] {
    return client->GetCurrentPadding(&padding) == AUDCLNT_E_DEVICE_INVALIDATED;
  }));
  EXPECT_EQ(AUDCLNT_E_DEVICE_INVALIDATED, render->GetBuffer(1, &data));
}

TEST_F(CoreAudioOverSoundServerTest, EndpointVolumesAreTheServers) {
  Held<IMMDevice> mic = Endpoint(eCapture, "microphone");
  ASSERT_TRUE(mic);
  Held<IAudioEndpointVolume> volume =
      Activate<IAudioEndpointVolume>(mic.get(), IID_IAudioEndpointVolume);
  ASSERT_TRUE(volume);
  // The server's full volume is 65536, so 0.5 should read back as 32768, printed with its 50%.
  ASSERT_EQ(S_OK, volume->SetMasterVolumeLevelScalar(0.5f, nullptr));
  // Declared outside the lambdas so that a timed-out wait can print the last output it saw.
  std::string out;
  EXPECT_TRUE(WaitForSoundServer([&] {
    test_server_.Pactl("get-source-volume microphone", &out);
    return out.find("32768 /  50%") != std::string::npos;
  })) << out;
  ASSERT_EQ(S_OK, volume->SetMute(true, nullptr));
  EXPECT_TRUE(WaitForSoundServer([&] {
    test_server_.Pactl("get-source-mute microphone", &out);
    return out.find("yes") != std::string::npos;
  })) << out;
  // A change made elsewhere is read back.
  ASSERT_EQ(test_server_.Pactl("set-source-volume microphone 25%"), 0);
  // 25% of 65536 is 16384, and the quotient 0.25 is exact in a float, so the equality test below
  // needs no tolerance.
  float level = 0;
  EXPECT_TRUE(WaitForSoundServer([&] {
    return volume->GetMasterVolumeLevelScalar(&level) == S_OK &&
           level == 0.25f;
  })) << level;
}

}  // namespace
}  // namespace platform
