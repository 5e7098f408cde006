/*
 * Writes packets to a dump file as records of an 8-byte big-endian header followed by the packet
 * bytes. Start opens the file, notes the time and writes the file header; DumpPacket then appends
 * records until Stop or the destructor closes the file. One lock covers the file and the start
 * time in these calls, so the two writes of a record are not mixed with another thread's. Whether
 * a dump is active is read from the file's open state, with no separate flag.
 */
#include "morva/system/rtpdumpimpl.h"

#include <cstdio>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/filewrapper.h"
#include "morva/system/trace.h"
#include "platform/mmtime.h"

namespace morva {

namespace {

const char kRtpDumpImplVersion[] = "1.0";

}  // namespace

RtpDump* RtpDump::CreateRtpDump() { return new RtpDumpImpl(); }

void RtpDump::DestroyRtpDump(RtpDump* object) { delete object; }

RtpDumpImpl::RtpDumpImpl()
    : _critSect(CriticalSectionWrapper::CreateCriticalSection()),
      _file(*FileWrapper::Create()),
      _startTime(0) {
  Trace::Add(kTraceMemory, kTraceUtility, -1, "%s created",
             "morva::RtpDumpImpl::RtpDumpImpl");
}

RtpDumpImpl::~RtpDumpImpl() {
  _file.Flush();
  _file.CloseFile();
  // The reference member stands for a heap object owned by this class, hence the delete through
  // its address.
  delete &_file;
  delete _critSect;
  Trace::Add(kTraceMemory, kTraceUtility, -1, "%s deleted",
             "morva::RtpDumpImpl::~RtpDumpImpl");
}

int32_t RtpDumpImpl::Start(const char* fileNameUTF8) {
  if (fileNameUTF8 == nullptr) return -1;
  CriticalSectionScoped lock(_critSect);
  _file.Flush();
  _file.CloseFile();
  if (_file.OpenFile(fileNameUTF8, false, false, false) == -1) {
    Trace::Add(kTraceError, kTraceUtility, -1, "failed to open the specified file");
    return -1;
  }
  // Record offsets count from here, so a restart begins again near zero.
  _startTime = GetTimeInMS();
  char line[32];
  // The length excludes the terminating null: 9 characters, 3 for the version, a space and a
  // newline make 14 bytes.
  const int length = snprintf(line, sizeof(line), "#!rtpplay%s \n", kRtpDumpImplVersion);
  if (!_file.Write(line, length)) {
    Trace::Add(kTraceError, kTraceUtility, -1, "error writing to file");
    return -1;
  }
  const uint8_t header[16] = {};
  if (!_file.Write(header, sizeof(header))) {
    Trace::Add(kTraceError, kTraceUtility, -1, "error writing to file");
    return -1;
  }
  return 0;
}

int32_t RtpDumpImpl::Stop() {
  CriticalSectionScoped lock(_critSect);
  _file.Flush();
  _file.CloseFile();
  return 0;
}

bool RtpDumpImpl::IsActive() const {
  CriticalSectionScoped lock(_critSect);
  return _file.Open();
}

int32_t RtpDumpImpl::DumpPacket(const uint8_t* packet, uint16_t packetLength) {
  CriticalSectionScoped lock(_critSect);
  // Checked before the arguments, so while idle even a null packet gives 0.
  if (!_file.Open()) return 0;
  if (packet == nullptr || packetLength == 0) return -1;
  if (packetLength > kMaxPacketLength) {
    // The record length would wrap its 16-bit field, and every reader would
    // lose its place in the file from this record on.
    Trace::Add(kTraceError, kTraceUtility, -1,
               "packet of %u bytes too long for a dump record", packetLength);
    return -1;
  }
  // The type is read from the second byte only when the packet has one.
  const bool isRTCP = packetLength >= 2 && RTCP(packet);
  // Counts the header as well: a packet of 20 bytes gives 28, and the largest one allowed, 65527,
  // gives 65535.
  const uint16_t recordLength = static_cast<uint16_t>(packetLength + 8);
  // A zero length marks the record as RTCP; the packet bytes are still written, and the record
  // length tells a reader how many.
  const uint16_t dumpLength = isRTCP ? 0 : packetLength;
  // Unsigned subtraction stays right across a wrap: started at 0xFFFFFF00 and now at 0x100, the
  // offset is 0x200.
  const uint32_t offset = GetTimeInMS() - _startTime;  // wraps with the timer
  const uint8_t header[8] = {
      static_cast<uint8_t>(recordLength >> 8), static_cast<uint8_t>(recordLength),
      static_cast<uint8_t>(dumpLength >> 8),   static_cast<uint8_t>(dumpLength),
      static_cast<uint8_t>(offset >> 24),      static_cast<uint8_t>(offset >> 16),
      static_cast<uint8_t>(offset >> 8),       static_cast<uint8_t>(offset)};
  if (!_file.Write(header, sizeof(header))) {
    Trace::Add(kTraceError, kTraceUtility, -1, "error writing to file");
    return -1;
  }
  if (!_file.Write(packet, packetLength)) {
    Trace::Add(kTraceError, kTraceUtility, -1, "error writing to file");
    return -1;
  }
  return 0;
}

bool RtpDumpImpl::RTCP(const uint8_t* packet) {
  // The caller must make sure that the packet has at least two bytes.
  const uint8_t payloadType = packet[1];
  return payloadType == 192 || (payloadType >= 200 && payloadType <= 207);
}

uint32_t RtpDumpImpl::GetTimeInMS() { return platform::timeGetTime(); }

}  // namespace morva
