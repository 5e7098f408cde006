/*
 * Checks device listing, default choice, camera reset, change notification and COM start-up
 * against virtual cameras, endpoints and wave devices. The listing tests share a fixture that
 * installs a camera list and puts the process-wide overrides back afterwards; they query the
 * manager without calling Init. The reset tests use a camera that records what is written to it.
 * The watcher tests change real files in a temporary directory and pump the thread's messages
 * until the signal arrives, then feed device events to a watcher directly.
 */
#include "vesk/session/phone/win32devicemanager.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/camera/cameramoniker.h"
#include "platform/dez/dez.h"
#include "platform/threads.h"
#include "platform/audio/virtualaudiofixture.h"
#include "platform/audio/waveapi.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/channelmanager.h"
#include "vesk/session/phone/filevideocapturer.h"
#include "vesk/session/phone/veskdezvideocapturer.h"
#include "vesk/session/phone/win32devicewatcher.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

platform::DezVirtualCamera Cam(const std::string& name, const std::string& id) {
  platform::DezVirtualCamera c;
  c.name = name;
  c.id = id;
  return c;
}

std::vector<std::string> Names(const std::vector<Device>& devices) {
  std::vector<std::string> names;
  for (const Device& d : devices) names.push_back(d.name);
  return names;
}

class DeviceManagerTest : public ::testing::Test {
 protected:
  // The overrides are process-wide and would leak into later tests. This body runs before the
  // members are destroyed, so the platform layer lets go of |cams_| while the list still exists.
  ~DeviceManagerTest() override {
    platform::DezSetCamerasForTesting(nullptr);
    Win32DeviceManager::SetOsMajorVersionForTesting(0);
  }
  void SetCameras(const std::vector<platform::DezVirtualCamera>& cams) {
    // The platform layer is given a pointer, so the list is copied into a member that outlives
    // this call.
    cams_ = cams;
    platform::DezSetCamerasForTesting(&cams_);
  }
  std::vector<platform::DezVirtualCamera> cams_;
  Win32DeviceManager dm_;
};

TEST_F(DeviceManagerTest, DefaultCameraPrefersUsbAndExclusionsArePrefixes) {
  // The cases in order: a camera not on USB, a USB one with the prefix in capitals, an excluded
  // name in other letter case with a suffix, and a name that contains an excluded one but does not
  // start with it, which must stay.
  SetCameras({Cam("Built-in", "pci#1"), Cam("Plugged", "\\\\?\\USB#vid_1"),
              Cam("asus VIRTUAL camera 2", "x"), Cam("My Bluetooth Video", "y")});
  LogCapture log;
  std::vector<Device> devices;
  ASSERT_TRUE(dm_.GetVideoCaptureDevices(&devices));
  EXPECT_EQ((std::vector<std::string>{"Built-in", "Plugged", "My Bluetooth Video"}),
            Names(devices));
  EXPECT_TRUE(log.Contains("Ignoring device asus VIRTUAL camera 2"));
  Device d;
  // An empty name asks for the default, which is the USB camera although it is second in the list.
  ASSERT_TRUE(dm_.GetVideoCaptureDevice("", &d));
  EXPECT_EQ("Plugged", d.name);
  EXPECT_TRUE(log.Contains("Creating default VideoCapturer"));
  ASSERT_TRUE(dm_.GetVideoCaptureDevice("Built-in", &d));
  EXPECT_EQ("pci#1", d.id);
  EXPECT_FALSE(dm_.GetVideoCaptureDevice("built-in", &d));  // case counts
  // Without a USB camera the first one is the default; none at all fails.
  SetCameras({Cam("A", "a"), Cam("B", "b")});
  ASSERT_TRUE(dm_.GetVideoCaptureDevice("", &d));
  EXPECT_EQ("A", d.name);
  SetCameras({});
  EXPECT_FALSE(dm_.GetVideoCaptureDevice("", &d));
  // With no camera left the machine can still receive video but no longer send it.
  EXPECT_EQ(VIDEO_RECV, dm_.GetCapabilities() & (VIDEO_RECV | VIDEO_SEND));
}

TEST_F(DeviceManagerTest, AFileThatIsNoCameraBecomesARepeatingFileCapturer) {
  SetCameras({Cam("A", "a")});
  // A writable array, because mkstemp replaces the X's in place.
  char path[] = "/tmp/vesk_dm_XXXXXX";
  const int fd = mkstemp(path);
  // One recorded frame: a 40-byte header, zero except for the three bytes set below, then 6 bytes
  // of data. That makes the 46 bytes the write must report.
  std::string record(40, '\0');
  record[3] = 2;   // width 2
  record[7] = 2;   // height 2
  record[39] = 6;  // 6 bytes
  record.append(6, 'x');
  ASSERT_EQ(46, write(fd, record.data(), record.size()));
  close(fd);
  Device d;
  ASSERT_TRUE(dm_.GetVideoCaptureDevice(path, &d));
  // The path matches no camera, so it is taken as a file: the path becomes the name, and the fixed
  // id marks the device as a file for CreateVideoCapturer.
  EXPECT_EQ(path, d.name);
  EXPECT_EQ("video-file", d.id);
  std::unique_ptr<VideoCapturer> capturer(dm_.CreateVideoCapturer(d));
  ASSERT_NE(nullptr, dynamic_cast<FileVideoCapturer*>(capturer.get()));
  EXPECT_FALSE(dm_.GetVideoCaptureDevice("/nonexistent/file", &d));
  // A camera gives the kit's capturer; an unknown one none.
  ASSERT_TRUE(dm_.GetVideoCaptureDevice("A", &d));
  capturer.reset(dm_.CreateVideoCapturer(d));
  EXPECT_NE(nullptr, dynamic_cast<VeskDezVideoCapturer*>(capturer.get()));
  EXPECT_EQ(nullptr, dm_.CreateVideoCapturer(Device("Z", "z")));
  unlink(path);
}

TEST_F(DeviceManagerTest, AudioDevicesComeFromTheEndpointsOrTheWaveDevices) {
  Device d;
  ASSERT_TRUE(dm_.GetAudioInputDevice("", &d));
  // An empty name gives the default audio device, which has the id "-1" and is not looked up by
  // name.
  EXPECT_EQ("-1", d.id);
  std::vector<Device> inputs, outputs;
  ASSERT_TRUE(dm_.GetAudioInputDevices(&inputs));
  ASSERT_TRUE(dm_.GetAudioOutputDevices(&outputs));
  // The audio layer's own ids and names.
  size_t captures = 0;
  // Every capture endpoint must be found by its name and give its own id. Comparing the counts
  // afterwards shows that the list holds no extra entries, such as render endpoints.
  for (const auto& e : platform::DefaultVirtualAudioEndpoints()) {
    if (e.flow != platform::AudioFlow::kCapture) continue;
    ++captures;
    ASSERT_TRUE(dm_.GetAudioInputDevice(e.name, &d)) << e.name;
    EXPECT_EQ(e.id, d.id);
  }
  EXPECT_EQ(captures, inputs.size());
  EXPECT_FALSE(dm_.GetAudioInputDevice("No Such Microphone", &d));

  // The older systems list the wave devices, skipping those of no channels.
  platform::WaveSystem saved = platform::CurrentWaveSystem();
  platform::WaveSystem wave;
  wave.inputs.resize(3);
  wave.inputs[0].name = "Line In";
  wave.inputs[1].name = "Dead";
  wave.inputs[1].channels = 0;
  wave.inputs[2].name = "Mic";
  platform::SetWaveSystem(wave);
  // Any version below 6 selects the wave devices; the fixture's destructor restores the default.
  Win32DeviceManager::SetOsMajorVersionForTesting(5);
  ASSERT_TRUE(dm_.GetAudioInputDevices(&inputs));
  ASSERT_EQ(2u, inputs.size());
  EXPECT_EQ("Line In", inputs[0].name);
  EXPECT_EQ("0", inputs[0].id);
  // "Mic" keeps its wave index 2 although it is second in the result, because the skipped device
  // does not shift the numbering.
  EXPECT_EQ("2", inputs[1].id);
  platform::SetWaveSystem(saved);
}

// Stands in for a camera with an extension unit and records how the reset code uses it.
class FakeResetCamera : public platform::CameraMoniker {
 public:
  explicit FakeResetCamera(const std::string& path) : path_(path) {}
  platform::HRESULT ReadDevicePath(std::string* path) override {
    *path = path_;
    return 0;
  }
  // The assignment is the return value: it notes the call and reports success.
  bool OpenDevice(const std::string&) override { return opened = true; }
  void CloseDevice() override { closed = true; }
  bool FindExtensionUnitNode(uint32_t* node) override {
    *node = 3;
    return true;
  }
  uint32_t SetExtensionProperty(uint32_t node, uint32_t property,
                                const std::vector<uint8_t>& value) override {
    // The write is recorded before the result is returned, so a failing write is counted as well.
    writes.push_back({node, property, value});
    return fail_with;
  }
  struct Write {
    uint32_t node, property;
    std::vector<uint8_t> value;
  };
  std::string path_;
  bool opened = false, closed = false;
  uint32_t fail_with = 0;
  std::vector<Write> writes;
};

TEST(CameraResetTest, OnlyTheListedModelsAreReset) {
  LogCapture log;
  FakeResetCamera other("\\\\?\\usb#VID_046D&PID_0810#1");
  // A result of 1 means that no reset was needed and 0 that one was done; both are success codes.
  // The path differs from the listed model below only in its product number, 0810 against 0809,
  // and the device must not even be opened.
  EXPECT_EQ(1, ResetCameraIfNeeded(&other));
  EXPECT_FALSE(other.opened);
  EXPECT_TRUE(log.Contains("does not require reset"));

  FakeResetCamera cam("\\\\?\\usb#VID_046D&PID_0809#1");
  EXPECT_EQ(0, ResetCameraIfNeeded(&cam));
  EXPECT_TRUE(log.Contains("Camera device \\\\?\\usb#VID_046D&PID_0809#1 Reset"));
  ASSERT_EQ(4u, cam.writes.size());
  // The register address goes first, low byte first, so 00 23 selects register 0x2300; the next
  // write carries the value 0x3E. The failure message further down names the same pair.
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x23}), cam.writes[0].value);
  EXPECT_EQ((std::vector<uint8_t>{0x3E}), cam.writes[1].value);
  EXPECT_EQ((std::vector<uint8_t>{0x00}), cam.writes[3].value);
  EXPECT_TRUE(cam.closed);

  // The model is recognised in the middle of the path too, not just after the usual device prefix.
  FakeResetCamera failing("x VID_046D&PID_0991");
  failing.fail_with = 31;
  // The system error 31, or 0x1F, is wrapped into a failure code: 0x80070000 plus 0x1F gives
  // 0x8007001F.
  EXPECT_EQ(static_cast<int32_t>(0x8007001Fu), ResetCameraIfNeeded(&failing));
  EXPECT_EQ(1u, failing.writes.size());  // the second write is not made
  EXPECT_TRUE(log.Contains("Failed to execute command: set Reg:0x2300 to value 0x3E"));
  EXPECT_EQ(static_cast<int32_t>(0x80070005u), ResetCameraIfNeeded(nullptr));
}

class WatcherListener : public sig::has_slots<> {
 public:
  void OnChange() {
    // |thread| is taken when the listener is constructed, so the listener must be created on the
    // thread that is to receive the signal.
    EXPECT_EQ(thread, vesk_base::Thread::Current());
    ++changes;
  }
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  int changes = 0;
};

TEST(DeviceWatcherTest, FixtureChangesSignalOnTheInitialisingThread) {
  char dir[] = "/tmp/vesk_watch_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string cameras = std::string(dir) + "/cameras.json";
  const std::string audio = std::string(dir) + "/audio.json";
  // Set before Init, which starts the watcher.
  Win32DeviceWatcher::SetWatchedFilesForTesting(cameras, audio);
  WatcherListener listener;
  {
    Win32DeviceManager dm;
    dm.SignalDevicesChange.connect(&listener, &WatcherListener::OnChange);
    ASSERT_TRUE(dm.Init());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // wait. The unrelated file lies in the same directory and must not add a change.
    std::ofstream(cameras) << R"({"cameras": [{"name": "A"}]})";
    std::ofstream(std::string(dir) + "/unrelated.txt") << "x";
    vesk_base::Thread* t = vesk_base::Thread::Current();
    // Waits about a second at most and stops at the first change, so a missing signal fails the
    // check below and does not hang the test.
    for (int i = 0; i < 100 && listener.changes < 1; ++i) t->ProcessMessages(10);
    EXPECT_EQ(1, listener.changes);
    unlink(cameras.c_str());
    for (int i = 0; i < 100 && listener.changes < 2; ++i) t->ProcessMessages(10);
    EXPECT_EQ(2, listener.changes);
    unlink((std::string(dir) + "/unrelated.txt").c_str());
    // A fixed wait, since there is no signal to wait for: removing the unrelated file must leave
    // the count at 2.
    t->ProcessMessages(50);
    EXPECT_EQ(2, listener.changes);
  }
  // A volume (not a device interface) or another event fires nothing.
  Win32DeviceManager dm;
  dm.SignalDevicesChange.connect(&listener, &WatcherListener::OnChange);
  // Neither this manager nor this watcher is started, so signals can come only from the direct
  // calls below. The refused calls each have one unsuitable argument: the device type, then the
  // event, then the interface class.
  Win32DeviceWatcher watcher(&dm);
  EXPECT_EQ(0, watcher.OnDeviceChange(Win32DeviceWatcher::kDeviceArrival,
                                      Win32DeviceWatcher::kDeviceTypeVolume,
                                      Win32DeviceWatcher::kAudioInterface));
  watcher.OnDeviceChange(0x8001, Win32DeviceWatcher::kDeviceTypeInterface,
                         Win32DeviceWatcher::kVideoInterface);
  watcher.OnDeviceChange(Win32DeviceWatcher::kDeviceArrival,
                         Win32DeviceWatcher::kDeviceTypeInterface,
                         Win32DeviceWatcher::kOtherInterface);
  EXPECT_EQ(2, listener.changes);
  watcher.OnDeviceChange(Win32DeviceWatcher::kDeviceRemoveComplete,
                         Win32DeviceWatcher::kDeviceTypeInterface,
                         Win32DeviceWatcher::kAudioInterface);
  EXPECT_EQ(3, listener.changes);
  rmdir(dir);
  Win32DeviceWatcher::SetWatchedFilesForTesting("", "");
}

}  // namespace
}  // namespace phone

namespace phone {
namespace {

TEST(Win32DeviceManagerInitTest, ComFailuresStopInitExceptAChangedMode) {
  vesk_base::testing_util::LogCapture log;
  Win32DeviceWatcher::SetWatchedFilesForTesting("", "");
  {
    Win32DeviceManager dm;
    platform::SetComInitializeResultForTesting(
        static_cast<int32_t>(0x80004005u));  // a plain failure
    // A plain failure stops Init before the watcher is started, so the manager stays uninitialised
    // and can be tried again.
    EXPECT_FALSE(dm.Init());
    EXPECT_TRUE(log.Contains("CoInitialize failed, hr=80004005"));
    // The thread already belongs to another apartment: go on.
    platform::SetComInitializeResultForTesting(
        static_cast<int32_t>(0x80010106u));
    EXPECT_TRUE(dm.Init());
    // Succeeds although the forced COM result is still an error, because an initialised manager
    // returns before it reaches COM.
    EXPECT_TRUE(dm.Init());  // already initialised
    platform::SetComInitializeResultForTesting(0);
    // Init went ahead without a COM reference of its own, so Terminate has none to release and
    // just stops the watcher and clears the state.
    dm.Terminate();
    EXPECT_FALSE(dm.initialized());
  }
  platform::SetComInitializeResultForTesting(0);
}

}  // namespace
}  // namespace phone
