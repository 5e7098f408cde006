/*
 * Turns the operating system's version record into one line of text and traces it. Init() fetches
 * the record and hands it to GetOSDisplayString(), a static function that works only on its
 * arguments and so can be tested with made-up records. When the record can't be fetched or is
 * refused, no line is written, and Init() still returns 0.
 */
#include "morva/audio_device/audiodeviceutilitywindows.h"

#include <cstdio>

#include "morva/system/trace.h"

namespace morva {

namespace {

constexpr size_t kMaxOsDisplayLength = 256;

}  // namespace

AudioDeviceUtilityWindows::AudioDeviceUtilityWindows(const int32_t id)
    : _id(id) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s created",
             "morva::AudioDeviceUtilityWindows::AudioDeviceUtilityWindows");
}

AudioDeviceUtilityWindows::~AudioDeviceUtilityWindows() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s destroyed",
             "morva::AudioDeviceUtilityWindows::~AudioDeviceUtilityWindows");
}

int32_t AudioDeviceUtilityWindows::Init() {
  platform::OsVersionRecord record;
  std::string text;
  if (platform::GetOsVersionRecord(&record) &&
      GetOSDisplayString(record, &text)) {
    Trace::Add(kTraceStateInfo, kTraceAudioDevice, _id, "  OS info: %s",
               text.c_str());
  }
  return 0;
}

bool AudioDeviceUtilityWindows::GetOSDisplayString(
    const platform::OsVersionRecord& record, std::string* text) {
  if (!record.ntFamily || record.major < 5)
    return false;
  const bool workstation = record.productType == platform::kProductWorkstation;
  std::string out = "Microsoft ";
  // Names that end in a space are followed by another one from the service pack or build part, so
  // "Windows 7 " leads to two spaces. A version outside this list, such as 10.0, gets no name at
  // all.
  if (record.major == 6 && record.minor == 0) {
    out += workstation ? "Windows Vista " : "Windows Server 2008 ";
  } else if (record.major == 6 && record.minor == 1) {
    out += workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
  } else if (record.major == 5 && record.minor == 2) {
    out += "Windows Server 2003";
  } else if (record.major == 5 && record.minor == 1) {
    out += "Windows XP ";
    out += (record.suiteMask & platform::kSuitePersonal) ? "Home Edition"
                                                          : "Professional";
  } else if (record.major == 5 && record.minor == 0) {
    out += "Windows 2000 ";
    if (workstation)
      out += "Professional";
    else if (record.suiteMask & platform::kSuiteDatacenter)
      out += "Datacenter Server";
    else if (record.suiteMask & platform::kSuiteEnterprise)
      out += "Advanced Server";
    else
      out += "Server";
  }
  if (!record.servicePack.empty()) {
    out += " ";
    out += record.servicePack;
  }
  char build[32];
  snprintf(build, sizeof(build), " (build %u)", record.build);
  out += build;
  // The width is added only above major version 5, and an unknown architecture adds nothing.
  if (record.major > 5) {
    if (record.architecture == platform::ProcessorArchitecture::kX86)
      out += ", 32-bit";
    else if (record.architecture == platform::ProcessorArchitecture::kX64 ||
             record.architecture == platform::ProcessorArchitecture::kItanium)
      out += ", 64-bit";
  }
  // What a cut takes away is the end of the text, where the build number and the width stand.
  if (out.size() > kMaxOsDisplayLength)
    out.resize(kMaxOsDisplayLength);
  *text = out;
  return true;
}

}  // namespace morva
