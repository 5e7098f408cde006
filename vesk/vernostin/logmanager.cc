/*
 * Feeds log lines to an application log and a diagnostic log, and turns the latter, with a call's
 * media recordings, into compressed files that can be uploaded as one form. OpenAppLog comes
 * first; StartDiagnosticLog then opens a size-limited file that ends in Cancel, which deletes it,
 * or in Save, which hands it to a worker for bzip2 compression. UploadLogs holds back a tag whose
 * save is still running, and OnSaveDone starts it later. The tag links a saved log, its recording
 * folder, its recorders and its uploads. Shutdown waits for saves, drops unfinished uploads and
 * removes old files.
 */
#include "vesk/vernostin/logmanager.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/osinfo.h"
#include "platform/paths.h"
#include "vesk/base/asyncwritestream.h"
#include "vesk/base/directoryiterator.h"
#include "vesk/base/filestream.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/multipartstream.h"
#include "vesk/base/systeminfo.h"
#include "vesk/base/thread.h"
#include "vesk/base/transformstreamadapter.h"
#include "vesk/session/phone/channelmanager.h"
#include "vesk/session/phone/mediarecorder.h"
#include "vesk/vernostin/bzip2transform.h"
#include "vesk/vernostin/circularfilestream.h"
#include "vesk/vernostin/loguploadrequest.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/versioninfo.h"

namespace ostin {

using vesk_base::Filesystem;
using vesk_base::FileStream;
using vesk_base::Pathname;
using vesk_base::StreamInterface;

const char LogManager::kReportHostSetting[] = "report_server_host";
const char LogManager::kReportPortSetting[] = "report_server_port";
const char LogManager::kReportSecureSetting[] = "report_server_secure";
const char LogManager::kDefaultReportHost[] = "reports.orvane.com";

namespace {

const char kDiagnosticLogSizeSetting[] = "diagnostic_log_size";
const char kDiagnosticLogLifetimeSetting[] = "diagnostic_log_lifetime";
// GetMediaRecordPath builds folder names with this prefix and CleanOldFiles finds expired folders
// by it, so folders made under an earlier prefix would no longer be cleaned up.
const char kRecordFolderPrefix[] = "recorded-";
const char kUploadPath[] = "/cr/report";
const char kBzipContentType[] = "application/x-bzip";
// 46 characters, never produced by bzip2 output framing or the text fields.
const char kBoundary[] = "vesk-log-upload-0c8d1f2a7b3e4d5c6b7a8f9e0d1c2b";
static_assert(sizeof(kBoundary) - 1 == 46, "boundary length");
const int kBzipBlockSize = 9;
const size_t kFlowBufferSize = 4096;

// MSG_RUN_SAVE travels to the compression thread with a SaveJob, MSG_SAVE_DONE back to the main
// thread with a SaveDoneData; SaveHandler picks the cast by the id.
enum { MSG_RUN_SAVE = 1, MSG_SAVE_DONE = 2 };

Filesystem* Fs() { return Filesystem::default_filesystem(); }

// Letters and digits stay; everything else, "/" and "." included, becomes
// "-", so a page-supplied id can never leave the folder it names a file in.
std::string SanitizeTag(const std::string& tag) {
  // The length is kept, one "-" for each replaced byte: "../x" becomes "---x". Log names and
  // recording folders both go through here, so saving and uploading find the same files for a tag.
  std::string out = tag;
  for (char& c : out) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  return out;
}

bool EndsWith(const std::string& text, const char* suffix) {
  // The size test comes first because text.size() - n would wrap around for a text shorter than
  // the suffix.
  const size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A new private file at |path| opened for writing: whatever was there is
// replaced by a file only the user can read.
FileStream* OpenPrivateForWrite(const std::string& path) {
  Pathname name(path);
  // Deleting first matters: an existing file would keep its old permissions if it were merely
  // truncated. The private file is created before the stream opens it, so no content is ever
  // written under wider permissions. A file that cannot be deleted makes the whole open fail.
  if (!Fs()->IsAbsent(name) && !Fs()->DeleteFile(name)) return nullptr;
  if (!Fs()->CreatePrivateFile(name)) return nullptr;
  FileStream* file = new FileStream;
  if (!file->Open(path, "wb", nullptr)) {
    delete file;
    return nullptr;
  }
  return file;
}

// Compresses what is left of |source| into a private file at |path|.
bool CompressToFile(StreamInterface* source, const std::string& path) {
  FileStream* file = OpenPrivateForWrite(path);
  if (!file) {
    LOG(LS_ERROR) << "Failed to open file: " << path;
    return false;
  }
  // The adapter sits in front of the file, so what Flow writes into it reaches the disk
  // compressed. From here on the code reaches the file only through the adapter.
  vesk_base::TransformStreamAdapter adapter(
      file, new Bzip2Transform(true, kBzipBlockSize), false);
  std::vector<char> buffer(kFlowBufferSize);
  vesk_base::StreamResult result =
      vesk_base::Flow(source, buffer.data(), buffer.size(), &adapter);
  adapter.Close();
  if (result != vesk_base::SR_SUCCESS) {
    LOG(LS_ERROR) << "Failed to Flow";
    return false;
  }
  return true;
}

// Every dump of |folder| replaced by its compressed form. A dump whose
// compression failed is kept, so no recording is lost.
void CompressDumpsIn(const Pathname& folder) {
  // Names are gathered before any file is touched, because the second loop creates and deletes
  // files in the very folder the iterator walks.
  std::vector<std::string> dumps;
  std::unique_ptr<vesk_base::DirectoryIterator> it(Fs()->IterateDirectory());
  if (it->Iterate(folder)) {
    do {
      if (it->IsDirectory()) continue;
      const std::string name = it->Name();
      if (EndsWith(name, ".rtpdump") || EndsWith(name, ".aecdump"))
        dumps.push_back(Pathname(folder.folder(), name).pathname());
    } while (it->Next());
  }
  for (const std::string& path : dumps) {
    FileStream file;
    if (!file.Open(path, "rb", nullptr)) {
      LOG(LS_ERROR) << "Failed to open dump_file: " << path;
      continue;
    }
    size_t size = 0;
    // An empty dump skips compression with done still true, so it is deleted and leaves no ".bz2"
    // behind. Otherwise "send-voice.rtpdump" becomes "send-voice.rtpdump.bz2", a name the suffix
    // tests above do not match, so a second run leaves it alone.
    bool done = true;
    if (file.GetSize(&size) && size > 0)
      done = CompressToFile(&file, path + ".bz2");
    // Closed before the delete, so the file is no longer open when its name is removed.
    file.Close();
    if (done) Fs()->DeleteFile(Pathname(path));
  }
}

}  // namespace

// A compression handed to the worker: it owns the diagnostic stream.
struct LogManager::SaveJob : public vesk_base::MessageData {
  std::string tag;
  // Only this pointer is deleted. With synchronous logging owner and reader are the same object,
  // and with asynchronous logging owner wraps reader, so deleting reader as well would free it
  // twice.
  StreamInterface* owner = nullptr;   // the diagnostic stream
  StreamInterface* reader = nullptr;  // the circular file, open for reading
  std::string target;
  Pathname dumps_folder;  // empty: no recordings to compress
  ~SaveJob() override { delete owner; }
};

// Carries the tag of a finished compression to the main thread; the SaveJob itself is already gone
// by then.
struct SaveDoneData : public vesk_base::MessageData {
  explicit SaveDoneData(const std::string& t) : tag(t) {}
  std::string tag;
};

// Runs compressions on the worker and reports them back on the main thread.
class LogManager::SaveHandler : public vesk_base::MessageHandler {
 public:
  explicit SaveHandler(LogManager* manager) : manager_(manager) {}
  void OnMessage(vesk_base::Message* msg) override {
    if (msg->id == MSG_RUN_SAVE) {
      manager_->RunSaveJob(static_cast<SaveJob*>(msg->data));
      // RunSaveJob has deleted the job, so the message must not keep pointing at it.
      msg->data = nullptr;
    } else if (msg->id == MSG_SAVE_DONE) {
      SaveDoneData* data = static_cast<SaveDoneData*>(msg->data);
      // The tag is copied out because the data is freed before OnSaveDone runs, which may start
      // uploads and call signal handlers.
      std::string tag = data->tag;
      delete data;
      msg->data = nullptr;
      manager_->OnSaveDone(tag);
    }
  }

 private:
  LogManager* manager_;
};

// The constructing thread becomes the main thread, the one that receives the reports of finished
// saves. The writer thread starts at once, since any asynchronous stream made later relies on it;
// the compression thread waits for the first Save.
LogManager::LogManager(SettingsStore* settings, VersionInfo* version,
                       const std::string& product)
    : settings_(settings),
      version_(version),
      product_(product),
      started_(false),
      async_(false),
      write_thread_(new vesk_base::Thread),
      app_stream_(nullptr),
      diag_stream_(nullptr),
      diag_file_(nullptr),
      main_thread_(vesk_base::Thread::Current()),
      save_handler_(new SaveHandler(this)),
      saves_running_(0) {
  write_thread_->SetName("LogWriter");
  write_thread_->Start();
}

// The order counts. Saves end and the compression thread stops before save_handler_ goes, because
// that thread calls into it. Recorders and log streams are deleted before the writer thread stops,
// because asynchronous ones work through that thread. After a Shutdown most steps find nothing
// left to do.
LogManager::~LogManager() {
  if (started_) Shutdown();
  WaitForSaves();
  if (compress_thread_) compress_thread_->Stop();
  for (LogUploadRequest* request : pending_uploads_) request->Destroy(false);
  pending_uploads_.clear();
  DeleteRecorders();
  if (diag_stream_) CloseDiagnosticLog();
  if (app_stream_) {
    vesk_base::LogMessage::RemoveLogToStream(app_stream_);
    delete app_stream_;
    app_stream_ = nullptr;
  }
  save_handler_.reset();
  write_thread_->Stop();
}

// Returns false only when logging is already started. A file that cannot be opened costs a
// warning, not the start: debug output still works, and StartDiagnosticLog is allowed afterwards.
// An empty path means no application log file at all.
bool LogManager::OpenAppLog(const std::string& path, int level, bool async) {
  if (started_) return false;
  // Remembered beyond this call: once set, it makes the diagnostic log and the media recordings
  // asynchronous too, whatever their own async argument says.
  async_ = async;
  vesk_base::LogStartTime();
  vesk_base::LogMessage::LogThreads(true);
  vesk_base::LogMessage::LogTimestamps(true);
  vesk_base::LogMessage::LogToDebug(level);

  if (!path.empty()) {
    FileStream* file = new FileStream;
    if (!file->Open(path, "wb", nullptr) || !file->DisableBuffering()) {
      LOG(LS_WARNING) << "Could not open log file: " << path;
      delete file;
    } else {
      if (async) {
        LOG(LS_INFO) << "Using async logging for app to " << path << ".";
        app_stream_ = new vesk_base::AsyncWriteStream(file, write_thread_.get());
      } else {
        LOG(LS_INFO) << "Using sync logging for app to " << path << ".";
        app_stream_ = file;
      }
      // The stream is attached before the header is logged, otherwise the header would miss the
      // new file. The "Using ... logging" line above comes too early to appear in it.
      vesk_base::LogMessage::AddLogToStream(app_stream_, level);
      LogSystemHeader();
    }
  }
  started_ = true;
  return true;
}

// Needs a started manager and no open diagnostic log; a second call before Save or Cancel returns
// false. Each failure leaves diag_stream_ null, so the call can be repeated.
bool LogManager::StartDiagnosticLog(int level, bool unbuffered, bool async) {
  if (!started_ || diag_stream_) return false;

  Pathname path;
  if (!GetLogFilename(true, "", &path)) {
    LOG(LS_WARNING) << "No place for the diagnostic log";
    return false;
  }
  const std::string name = path.pathname();
  // A new private file every time: whatever is at the fixed name goes,
  // unless another process (a second helper starting up, say) is still
  // writing it: its lock keeps the file, as an open file cannot be deleted
  // on other systems.
  if (!Fs()->IsAbsent(path)) {
    // Append mode keeps the probe from truncating a log that another process may still own; the
    // open itself is the test, and nothing is written through it.
    vesk_base::FileStream probe;
    if (!probe.OpenShare(name, "ab", vesk_base::FileStream::kShareDenyWrite,
                         nullptr)) {
      LOG(LS_WARNING) << "Could not remove the old diagnostic log " << name
                      << ": it is in use";
      return false;
    }
    probe.Close();
    if (!Fs()->DeleteFile(path)) {
      LOG(LS_WARNING) << "Could not remove the old diagnostic log " << name;
      return false;
    }
  }
  if (!Fs()->CreatePrivateFile(path)) {
    LOG(LS_WARNING) << "Could not create the diagnostic log " << name;
    return false;
  }
  CircularFileStream* file =
      new CircularFileStream(static_cast<size_t>(GetMaxDiagnosticLogSize()));
  // When unbuffered output was asked for, failing to get it counts as failing to open. The stream
  // is deleted before its file, and the name is free for the next attempt.
  if (!file->OpenShare(name, "wb", vesk_base::FileStream::kShareDenyWrite,
                       nullptr) ||
      (unbuffered && !file->DisableBuffering())) {
    LOG(LS_WARNING) << "Could not open the diagnostic log " << name;
    delete file;
    Fs()->DeleteFile(path);
    return false;
  }

  // The circular file is remembered beside the stream that wraps it, because Save has to reopen
  // the file itself for reading. diag_stream_ owns it; diag_file_ is only a second pointer.
  diag_file_ = file;
  diag_path_ = path;
  if (async || async_) {
    LOG(LS_INFO) << "Using async logging for diagnostic to " << name << ".";
    diag_stream_ = new vesk_base::AsyncWriteStream(file, write_thread_.get());
  } else {
    LOG(LS_INFO) << "Using sync logging for diagnostic to " << name << ".";
    diag_stream_ = file;
  }
  vesk_base::LogMessage::AddLogToStream(diag_stream_, level);

  time_t now = time(nullptr);
  struct tm local;
  char text[32] = {0};
  // Any failing step leads to the placeholder line. strftime returns 0 when the text does not fit;
  // "Thu Jan  1 00:00:00 1970" takes 24 characters, so the usual form leaves room in the 32 bytes.
  if (now < 0 || !localtime_r(&now, &local) ||
      strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y", &local) == 0) {
    LOG(LS_INFO) << "### Start [Invalid System Time] ###";
  } else {
    LOG(LS_INFO) << "### Start [" << text << "] ###";
  }
  LogSystemHeader();
  return true;
}

// Logged when either log opens and once more at Save, so a kept log also ends with the current
// state. A null version_ gives an empty version text.
void LogManager::LogSystemHeader() {
  LOG(LS_INFO) << "Orvane Vesk Plugin Version: "
               << (version_ ? version_->ProductVersion() : std::string());
  LOG(LS_INFO) << "Process ID: " << getpid();
  int major = 0, minor = 0, patch = 0;
  platform::GetKernelVersion(&major, &minor, &patch);
  // The kernel's release in the place of the system version; the fields
  // that have no meaning here read 0.
  LOG(LS_INFO) << "Windows Version: " << major << "." << minor << "." << patch
               << " 0.0.0 0.0";
  vesk_base::SystemInfo info(system_sources_);
  // The memory size is divided by 1048576 in whole numbers: 8589934592 prints as 8192MB, and a
  // remainder is cut off.
  LOG(LS_INFO) << "Cpu: " << info.GetCpuFamily() << "." << info.GetCpuModel()
               << "." << info.GetCpuStepping() << ", x" << info.GetCurCpus()
               << ", " << info.GetMaxCpuSpeed() << "Mhz, "
               << info.GetMemorySize() / 1048576 << "MB";
  LOG(LS_INFO) << "Computer model: " << info.GetMachineModel();
  vesk_base::GpuInfo gpu;
  // A failed query replaces the four texts only; the vendor and device ids are printed as the
  // struct holds them.
  if (!info.GetGpuInfo(&gpu)) {
    static const char kNotAvailable[] = "not available";
    gpu.device_name = gpu.description = gpu.driver = gpu.driver_version =
        kNotAvailable;
  }
  LOG(LS_INFO) << "Gpu: device-name='" << gpu.device_name
               << "', description='" << gpu.description
               << "', vendor-id=" << gpu.vendor_id
               << ", device-id=" << gpu.device_id << ", driver='"
               << gpu.driver << "', driver-version=" << gpu.driver_version;
  // This is the same proxy that StartUpload gives to its requests, so the log shows which route an
  // upload takes.
  if (proxy_.type != vesk_base::PROXY_TYPE_NONE) {
    LOG(LS_INFO) << "Proxy: " << proxy_.address.ToString() << ", type "
                 << static_cast<int>(proxy_.type);
  }
}

// Ends the current diagnostic log and keeps it under the tag; without an open log it does nothing.
// Returning does not mean the compressed file exists: normally the worker is still writing it, and
// UploadLogs accounts for that.
void LogManager::Save(const std::string& tag) {
  if (!diag_stream_) return;
  LogSystemHeader();
  LOG(LS_INFO) << "################# Save #################";
  // The header and the banner above are logged while the stream is still attached, so they are
  // part of the kept log. Detaching comes before the flush, so no later line can slip in, and the
  // flush comes before the file is reopened for reading.
  vesk_base::LogMessage::RemoveLogToStream(diag_stream_);
  diag_stream_->Flush();

  Pathname target;
  if (!GetLogFilename(false, tag, &target) ||
      !diag_file_->Open(diag_path_.pathname(), "rb", nullptr)) {
    LOG(LS_ERROR) << "Failed to reopen the diagnostic log for " << tag;
    CloseDiagnosticLog();
    return;
  }

  SaveJob* job = new SaveJob;
  job->tag = tag;
  job->owner = diag_stream_;
  job->reader = diag_file_;
  // StartUpload adds the same ".bz2" to the same GetLogFilename result; the two must change
  // together or uploads will not find saved logs.
  job->target = target.pathname() + ".bz2";
  // The job owns the stream from here on. Clearing both pointers lets StartDiagnosticLog open a
  // new log while the old one is being compressed, and keeps the destructor from deleting it a
  // second time.
  diag_stream_ = nullptr;
  diag_file_ = nullptr;
  // The open file is read on; its name is free at once for the next
  // diagnostic log.
  Fs()->DeleteFile(diag_path_);

  // The channels come off the recorders before the job is posted, because the worker reads and
  // then deletes the dumps they were writing.
  StopRecorders(tag);
  Pathname dumps;
  if (GetMediaRecordPath(tag, &dumps) && Fs()->IsFolder(dumps))
    job->dumps_folder = dumps;

  // The compression runs on a worker, not in Save on the main thread: a
  // long call's log and recordings take long enough to compress that the
  // main thread would serve no page meanwhile, and its watchdog could end
  // the helper as hung in the middle of the save.
  if (!EnsureCompressThread()) {
    // No worker: compress here rather than lose the log.
    RunSaveJob(job);
    return;
  }
  // A count rather than a flag, since one tag can be saved again before its first save is
  // reported. The map has no lock and belongs to the main thread, while saves_running_ is shared
  // with the worker and needs the mutex. Both go up before the post, so the worker cannot count
  // down first.
  ++saving_tags_[tag];
  {
    std::lock_guard<std::mutex> lock(saves_mutex_);
    ++saves_running_;
  }
  compress_thread_->Post(save_handler_.get(), MSG_RUN_SAVE, job);
}

// Starts the worker on first use. compress_thread_ is set only after a successful start, so a
// failure leaves it null and the next Save tries again.
bool LogManager::EnsureCompressThread() {
  if (compress_thread_) return true;
  std::unique_ptr<vesk_base::Thread> thread(new vesk_base::Thread);
  thread->SetName("LogCompressor");
  if (!thread->Start()) {
    LOG(LS_WARNING) << "Could not start the log compression thread";
    return false;
  }
  compress_thread_ = std::move(thread);
  return true;
}

// Compresses the log, then the recordings, and deletes the job. It runs on the worker, or directly
// inside Save when there is no worker.
void LogManager::RunSaveJob(SaveJob* job) {
  const bool on_worker = compress_thread_ && compress_thread_->IsCurrent();
  CompressToFile(job->reader, job->target);
  if (!job->dumps_folder.empty()) CompressDumpsIn(job->dumps_folder);
  // Copied because the job is deleted before the report is made. Deleting the job also deletes the
  // diagnostic stream, whose file name Save has already removed.
  const std::string tag = job->tag;
  delete job;
  // A direct call from Save raised neither counter, so there is nothing to count down and no
  // report to send.
  if (!on_worker) return;
  // Reported before the count drops, so that a wait for the saves also
  // covers the report being queued.
  if (main_thread_)
    main_thread_->Post(save_handler_.get(), MSG_SAVE_DONE,
                       new SaveDoneData(tag));
  // The count drops under the mutex that WaitForSaves holds while testing it, so the wake-up
  // cannot fall between its test and its sleep.
  std::lock_guard<std::mutex> lock(saves_mutex_);
  --saves_running_;
  saves_done_.notify_all();
}

// Blocks until every posted save has finished; returns at once when none is running. It must not
// be called from the compression thread during a save: the count would then never reach 0.
void LogManager::WaitForSaves() {
  std::unique_lock<std::mutex> lock(saves_mutex_);
  saves_done_.wait(lock, [this] { return saves_running_ == 0; });
}

// Runs on the main thread for each finished save and starts the uploads that waited for the tag. A
// tag that is no longer known is ignored.
void LogManager::OnSaveDone(const std::string& tag) {
  auto it = saving_tags_.find(tag);
  if (it == saving_tags_.end()) return;
  // With two saves of one tag under way the first report takes the count from 2 to 1 and stops
  // here; the second brings it to 0 and releases the uploads.
  if (--it->second > 0) return;
  saving_tags_.erase(it);
  // The waiting uploads are moved to a local list first. A SignalUploadComplete handler may call
  // UploadLogs again, which could change deferred_uploads_ in the middle of a walk over it.
  std::list<DeferredUpload> ready;
  for (auto d = deferred_uploads_.begin(); d != deferred_uploads_.end();) {
    if (d->tag == tag) {
      ready.push_back(*d);
      d = deferred_uploads_.erase(d);
    } else {
      ++d;
    }
  }
  for (const DeferredUpload& upload : ready) {
    // UploadLogs has already returned UPLOAD_OK for these, so a failure to start can only be told
    // through the signal, with an empty id.
    int result = StartUpload(upload.tag, upload.email, upload.user_value);
    if (result != UPLOAD_OK)
      SignalUploadComplete(result, std::string(), upload.user_value);
  }
}

// Drops the diagnostic log without keeping anything. The banner remains visible in the application
// log, if one is open; the diagnostic copy goes with its file.
void LogManager::Cancel() {
  if (!diag_stream_) return;
  LOG(LS_INFO) << "################ Cancel ################";
  CloseDiagnosticLog();
}

// The caller makes sure diag_stream_ is set. Logging lets go of the stream before it is deleted,
// as a later line would otherwise be written to freed memory. diag_file_ is only cleared, since
// the stream owns it.
void LogManager::CloseDiagnosticLog() {
  vesk_base::LogMessage::RemoveLogToStream(diag_stream_);
  delete diag_stream_;
  diag_stream_ = nullptr;
  diag_file_ = nullptr;
  if (!Fs()->IsAbsent(diag_path_)) Fs()->DeleteFile(diag_path_);
}

// Deletes saved ".bz2" logs and recording folders from the application data folder once they reach
// the lifetime. Anything else there is left alone, whatever its age.
void LogManager::CleanOldFiles() {
  Pathname folder;
  if (!Fs()->GetAppDataFolder(&folder, true)) {
    LOG(LS_WARNING) << "No application data folder to clean";
    return;
  }
  int lifetime = GetDiagnosticLogLifetime();
  int configured = 0;
  // The setting can lengthen the lifetime but not shorten it: against a built-in 100, a configured
  // 200 gives 200 and a configured 50 still gives 100.
  if (settings_ &&
      settings_->GetInt(kDiagnosticLogLifetimeSetting, &configured) &&
      configured > lifetime) {
    lifetime = configured;
  }
  const time_t now = time(nullptr);
  struct Doomed {
    Pathname path;
    bool folder;
  };
  // Collected first and deleted after the walk, so the iterator does not run over a folder that is
  // changing beneath it.
  std::vector<Doomed> doomed;
  std::unique_ptr<vesk_base::DirectoryIterator> it(Fs()->IterateDirectory());
  if (it->Iterate(folder)) {
    do {
      const std::string name = it->Name();
      if (name == "." || name == "..") continue;
      // The age is in seconds and signed: a file dated in the future gets a negative age and is
      // kept. An age equal to the lifetime already counts as expired.
      const int64_t age = static_cast<int64_t>(now) -
                          static_cast<int64_t>(it->FileModifyTime());
      if (age < lifetime) continue;
      if (it->IsDirectory()) {
        if (name.compare(0, strlen(kRecordFolderPrefix), kRecordFolderPrefix) ==
            0) {
          Pathname sub;
          sub.SetFolder(folder.folder());
          sub.AppendFolder(name);
          doomed.push_back({sub, true});
        }
      } else if (EndsWith(name, ".bz2")) {
        doomed.push_back({Pathname(folder.folder(), name), false});
      }
    } while (it->Next());
  }
  for (const Doomed& d : doomed) {
    if (d.folder) {
      Fs()->DeleteFolderAndContents(d.path);
    } else {
      Fs()->DeleteFile(d.path);
    }
  }
}

// Ends logging in a fixed order and returns the manager to its state before OpenAppLog, which may
// then be called again. The writer and compression threads keep running until destruction.
void LogManager::Shutdown() {
  if (!started_) return;
  if (app_stream_) app_stream_->Flush();
  Cancel();
  // Kept logs must be complete before anything else touches them.
  WaitForSaves();
  // WaitForSaves guarantees that every report is queued by now, so clearing the queue here leaves
  // none to arrive later. Uploads still waiting for a save are dropped without a
  // SignalUploadComplete.
  if (main_thread_) main_thread_->Clear(save_handler_.get(), MSG_SAVE_DONE);
  saving_tags_.clear();
  deferred_uploads_.clear();
  // Runs while the application log is still attached, so a warning from the cleaning can be
  // written to it.
  CleanOldFiles();
  if (app_stream_) {
    vesk_base::LogMessage::RemoveLogToStream(app_stream_);
    delete app_stream_;
    app_stream_ = nullptr;
  }
  started_ = false;
  for (LogUploadRequest* request : pending_uploads_) request->Destroy(false);
  pending_uploads_.clear();
  DeleteRecorders();
}

// Without settings or without the value the minimum applies; a configured size is clamped to the
// range from minimum to maximum, so a zero or negative one also gives the minimum.
int LogManager::GetMaxDiagnosticLogSize() {
  int size = 0;
  if (!settings_ || !settings_->GetInt(kDiagnosticLogSizeSetting, &size))
    return kMinDiagnosticLogSize;
  if (size < kMinDiagnosticLogSize) return kMinDiagnosticLogSize;
  if (size > kMaxDiagnosticLogSize) return kMaxDiagnosticLogSize;
  return size;
}

int LogManager::GetMaxUploadSize() { return kMaxUploadSize; }

int LogManager::GetDiagnosticLogLifetime() { return kDiagnosticLogLifetime; }

bool LogManager::GetPrivateTemporaryFolder(Pathname* folder) {
  // The system's temporary folder is shared by every user; a fixed file name
  // there could be planted by someone else. The logs use the user's own
  // private folder instead.
  std::string path;
  if (!folder || !platform::PrivateTemporaryFolder(&path)) return false;
  folder->clear();
  folder->SetFolder(path);
  return true;
}

// Builds the name shared by live and saved logs: the product tag, then "-" and the cleaned tag if
// there is one, then ".log". A product tag P and the tag "a/1" give "P-a-1.log". The temporary
// flag picks only the folder; callers add ".bz2" themselves.
bool LogManager::GetLogFilename(bool temporary, const std::string& tag,
                                Pathname* path) {
  if (!path) return false;
  Pathname folder;
  if (temporary) {
    if (!GetPrivateTemporaryFolder(&folder)) return false;
  } else if (!Fs()->GetAppDataFolder(&folder, true)) {
    return false;
  }
  std::string name = version_ ? version_->ProductTag() : kProductTag;
  if (!tag.empty()) name += "-" + SanitizeTag(tag);
  name += ".log";
  path->clear();
  path->SetFolder(folder.folder());
  return path->SetFilename(name);
}

// Uploads ------------------------------------------------------------------

int LogManager::UploadLogs(const std::string& tag, const std::string& email,
                           int user_value) {
  // An upload during the save would find the compressed file missing or half written. UPLOAD_OK
  // here means only that the request was accepted; the outcome comes through SignalUploadComplete.
  if (saving_tags_.count(tag)) {
    deferred_uploads_.push_back({tag, email, user_value});
    return UPLOAD_OK;
  }
  return StartUpload(tag, email, user_value);
}

namespace {

// Adds one file as a form part unless it would take the body over |limit|.
int AddFilePart(vesk_base::MultipartStream* form, const std::string& path,
                const std::string& field, const std::string& filename,
                size_t limit) {
  std::unique_ptr<FileStream> file(new FileStream);
  if (!file->Open(path, "rb", nullptr)) {
    LOG(LS_ERROR) << "Failed to open file: " << path;
    return LogManager::UPLOAD_FILE_ERROR;
  }
  size_t file_size = 0;
  if (!file->GetSize(&file_size)) {
    LOG(LS_ERROR) << "Failed to get the size of file: " << path;
    return LogManager::UPLOAD_FILE_ERROR;
  }
  const std::string disposition =
      "form-data; name=\"" + field + "\"; filename=\"" + filename + "\"";
  // The framing is measured with empty content and the file's size added to it, so the test below
  // works without reading the file.
  const size_t part_size =
      file_size + form->GetPartSize(std::string(), disposition,
                                    kBzipContentType);
  size_t form_size = 0;
  if (!form->GetSize(&form_size)) {
    LOG(LS_ERROR) << "Failed to get multipart size";
    return LogManager::UPLOAD_FORM_ERROR;
  }
  // Room for the closing boundary is reserved with every file. With a limit of 1000 and 300 for
  // the form including its end, a part of 700 still fits and one of 701 is skipped.
  form_size += form->GetEndPartSize();
  if (form_size + part_size > limit) {
    LOG(LS_WARNING) << "Skip file: " << path
                    << ", which is too large to upload. file size "
                    << part_size << " multipart size " << form_size;
    // Skipping is not an error: the upload goes on without this file, and only the warning tells
    // of it.
    return LogManager::UPLOAD_OK;
  }
  // release() gives the stream to the form, which reads it only when the body is put together in
  // StartUpload; nothing here deletes it after this call.
  if (!form->AddPart(file.release(), disposition, kBzipContentType)) {
    LOG(LS_ERROR) << "Failed to add " << path << " to multipart";
    return LogManager::UPLOAD_FORM_ERROR;
  }
  return LogManager::UPLOAD_OK;
}

}  // namespace

// Builds the form, reads it whole into memory and starts a request. An error is returned only for
// failures before the start; after UPLOAD_OK the result arrives in OnUploadComplete.
int LogManager::StartUpload(const std::string& tag, const std::string& email,
                            int user_value) {
  std::unique_ptr<vesk_base::MultipartStream> form(
      new vesk_base::MultipartStream("multipart/form-data", kBoundary));

  const std::string fields[][2] = {
      {"prod", product_},
      {"app", version_ ? version_->AdditionalName() : std::string()},
      {"ver", (version_ ? version_->ProductVersion() : std::string()) +
                  "-calls"},
      {"email", email},
      {"type", "log"},
  };
  // The loop goes on after a bad field, so the log names each of them before the upload is given
  // up.
  bool fields_ok = true;
  for (const auto& field : fields) {
    // A value holding the boundary would end its part early and forge the
    // rest of the form (the e-mail text comes from the page).
    if (field[1].find(kBoundary) != std::string::npos ||
        !form->AddPart(field[1], "form-data; name=\"" + field[0] + "\"",
                       std::string())) {
      LOG(LS_ERROR) << "Failed to add parameter:" << field[0] << "="
                    << field[1];
      fields_ok = false;
    }
  }
  if (!fields_ok) {
    LOG(LS_ERROR) << "Failed to add upload parameters to multipart stream";
    return UPLOAD_FORM_ERROR;
  }

  const size_t limit = static_cast<size_t>(GetMaxUploadSize());
  Pathname log;
  int result = UPLOAD_OK;
  // The saved log is required: if its name cannot be made or its file cannot be opened, no request
  // is sent. A log too large for the limit is left out and the rest still goes.
  if (!GetLogFilename(false, tag, &log)) {
    LOG(LS_ERROR) << "Failed to GetLogFilename";
    result = UPLOAD_NO_LOG_NAME;
  } else {
    result = AddFilePart(form.get(), log.pathname() + ".bz2", "log",
                         log.filename() + ".bz2", limit);
  }
  if (result != UPLOAD_OK) {
    LOG(LS_ERROR) << "Failed to add file parts to multipart stream";
    return result;
  }
  Pathname folder;
  // Recordings are optional, so a missing folder is no error and the results of AddFilePart are
  // ignored below. Each file is measured against the form as it has grown so far: one that is too
  // big is left out, and a smaller one after it may still fit.
  if (GetMediaRecordPath(tag, &folder) && Fs()->IsFolder(folder)) {
    std::vector<std::string> names;
    std::unique_ptr<vesk_base::DirectoryIterator> it(Fs()->IterateDirectory());
    if (it->Iterate(folder)) {
      do {
        if (!it->IsDirectory() && EndsWith(it->Name(), ".bz2"))
          names.push_back(it->Name());
      } while (it->Next());
    }
    for (const std::string& name : names) {
      AddFilePart(form.get(), Pathname(folder.folder(), name).pathname(), name,
                  name, limit);
    }
  }

  // Closes the form after its last part; AddFilePart has already counted these bytes against the
  // limit.
  form->EndParts();
  std::unique_ptr<vesk_base::MemoryStream> body(new vesk_base::MemoryStream);
  std::vector<char> buffer(kFlowBufferSize);
  // Writing leaves the memory stream at its end, so it is rewound; the request would otherwise
  // start reading where there is nothing left.
  if (vesk_base::Flow(form.get(), buffer.data(), buffer.size(), body.get()) !=
          vesk_base::SR_SUCCESS ||
      !body->SetPosition(0)) {
    LOG(LS_ERROR) << "Failed to read multipart to memory";
    return UPLOAD_READ_ERROR;
  }

  LogUploadRequest* request = CreateUploadRequest(
      version_ ? version_->ProductTag() : std::string(kProductTag), user_value);
  // Connected before Start, so that even a request that ends at once is reported.
  request->SignalWorkDone.connect(this, &LogManager::OnUploadComplete);
  request->set_proxy(proxy_);
  request->request().path = kUploadPath;
  request->request().setContent(form->GetContentType(), body.release());
  request->Start();
  request->Release();
  // The list keeps requests within reach of Shutdown and the destructor, which destroy those still
  // running. OnUploadComplete takes finished ones out.
  pending_uploads_.push_back(request);
  return UPLOAD_OK;
}

// Without settings the request goes to the default host over a secure connection on port 443. The
// secure flag is read only together with a configured host: turning it off alone changes nothing.
LogUploadRequest* LogManager::CreateUploadRequest(const std::string& user_agent,
                                                  int user_value) {
  LogUploadRequest* request = new LogUploadRequest(user_agent, user_value);
  std::string host = kDefaultReportHost;
  int port = 443;
  bool secure = true;
  if (settings_) {
    std::string configured;
    if (settings_->GetString(kReportHostSetting, &configured) &&
        !configured.empty()) {
      host = configured;
      // Plain HTTP only ever goes to a host the operator named.
      int value = 1;
      if (settings_->GetInt(kReportSecureSetting, &value)) secure = value != 0;
    }
    int value = 0;
    // Only 1 to 65535 is accepted; any other value leaves 443 in place. Unlike the secure flag,
    // the port also applies to the default host.
    if (settings_->GetInt(kReportPortSetting, &value) && value > 0 &&
        value < 65536) {
      port = value;
    }
  }
  request->set_host(host);
  request->set_port(port);
  request->set_secure(secure);
  request->request().verb = vesk_base::HTTP_POST;
  return request;
}

void LogManager::OnUploadComplete(vesk_base::SignalThread* thread) {
  LogUploadRequest* request = dynamic_cast<LogUploadRequest*>(thread);
  // Taken out before the signal below, so a handler that ends up in Shutdown does not destroy a
  // request that is already completing. A failed cast gives null, which matches no entry.
  pending_uploads_.remove(request);
  int error = UPLOAD_OK;
  std::string id;
  int user_value = 0;
  if (!request) {
    error = UPLOAD_NO_REQUEST;
  } else {
    user_value = request->user_value();
    // The transport error is tested first, since a status code means something only when a
    // response came. Of the responses only 200 is a success, and its body is the report id.
    if (request->error() != vesk_base::HE_NONE) {
      error = UPLOAD_REQUEST_ERROR;
    } else if (request->response().scode == 200) {
      id = request->response_body();
    } else {
      // Other statuses are moved up by the base so that the receiver can recover them: 404 arrives
      // as UPLOAD_HTTP_STATUS_BASE + 404.
      error = UPLOAD_HTTP_STATUS_BASE + static_cast<int>(request->response().scode);
    }
  }
  LOG(LS_INFO) << "Log submit complete: error=" << error << ", id=" << id;
  SignalUploadComplete(error, id, user_value);
}

// Media recordings ------------------------------------------------------------

bool LogManager::GetMediaRecordPath(const std::string& tag, Pathname* folder) {
  if (!folder) return false;
  Pathname data;
  if (!Fs()->GetAppDataFolder(&data, true)) {
    LOG(LS_ERROR) << "Failed to GetAppDataFolder";
    return false;
  }
  // Only the path is worked out, for example "recorded-a-1" for the tag "a/1". AddMediaRecorder
  // creates the folder, so other callers check that it exists.
  folder->clear();
  folder->SetFolder(data.folder());
  folder->AppendFolder(kRecordFolderPrefix + SanitizeTag(tag));
  return true;
}

// The ".aecdump" ending is one of the two that CompressDumpsIn looks for; under another ending the
// dump would be neither compressed nor uploaded.
bool LogManager::GetAecDumpPath(const std::string& tag, Pathname* path) {
  Pathname folder;
  if (!path || !GetMediaRecordPath(tag, &folder)) {
    LOG(LS_ERROR) << "Failed to GetMediaRecordPath for id: " << tag;
    return false;
  }
  *path = Pathname(folder.folder(), "audio.aecdump");
  return true;
}

// Compresses on the calling thread and returns when done, unlike Save, which leaves the same work
// to the worker.
void LogManager::CompressMediaDumps(const std::string& tag) {
  Pathname folder;
  if (!GetMediaRecordPath(tag, &folder)) return;
  CompressDumpsIn(folder);
}

phone::MediaRecorder* LogManager::CreateMediaRecorder() {
  return new phone::MediaRecorder;
}

// Returns null on failure; otherwise the caller owns the stream. An asynchronous one depends on
// write_thread_ and must be deleted before that thread stops.
StreamInterface* LogManager::OpenDumpFile(const Pathname& path, bool async) {
  FileStream* file = OpenPrivateForWrite(path.pathname());
  if (!file) {
    LOG(LS_ERROR) << "Failed to open file: " << path.pathname();
    return nullptr;
  }
  if (async) return new vesk_base::AsyncWriteStream(file, write_thread_.get());
  return file;
}

// Creates the tag's folder if needed and a recorder with two streams for each channel. |recorder|
// is set only on success, and the caller then owns the object.
bool LogManager::AddMediaRecorder(const std::string& tag,
                                  phone::VoiceChannel* voice_channel,
                                  phone::VideoChannel* video_channel,
                                  const std::string& voice_name,
                                  const std::string& video_name, int filter,
                                  bool async, phone::MediaRecorder** recorder) {
  Pathname folder;
  if (!GetMediaRecordPath(tag, &folder)) {
    LOG(LS_ERROR) << "Failed to GetMediaRecordPath for " << tag;
    return false;
  }
  if (!Fs()->IsFolder(folder) && !Fs()->CreateFolder(folder)) {
    LOG(LS_ERROR) << "Failed to CreateFolder " << folder.pathname();
    return false;
  }
  LOG(LS_INFO) << "Logging media to " << folder.pathname();

  const bool use_async = async || async_;
  if (use_async) {
    LOG(LS_INFO) << "Using async logging for media recording.";
  } else {
    LOG(LS_INFO) << "Using sync logging for media recording.";
  }
  const std::string names[4] = {"send-" + voice_name, "recv-" + voice_name,
                                "send-" + video_name, "recv-" + video_name};
  // All four files are opened before a recorder exists. If one fails, the streams opened so far
  // are closed by their owners here, though their files stay in the folder.
  std::unique_ptr<StreamInterface> streams[4];
  for (int i = 0; i < 4; ++i) {
    streams[i].reset(OpenDumpFile(
        Pathname(folder.folder(), names[i] + ".rtpdump"), use_async));
    if (!streams[i]) return false;
  }

  std::unique_ptr<phone::MediaRecorder> made(CreateMediaRecorder());
  // Indexes 0 and 1 are voice sent and received, 2 and 3 the same for video. The release() calls
  // give the streams away before the result is known, so a failure leaves none of that pair to
  // this function.
  if (!made->AddChannel(voice_channel, streams[0].release(),
                        streams[1].release(), filter)) {
    LOG(LS_ERROR) << "Failed to add voice channel to media recorder";
    return false;
  }
  if (!made->AddChannel(video_channel, streams[2].release(),
                        streams[3].release(), filter)) {
    LOG(LS_ERROR) << "Failed to add video channel to media recorder";
    return false;
  }
  *recorder = made.release();
  return true;
}

// Switches the recording of a call's media: |kinds| may hold "e" for the echo canceller dump, "a"
// for voice and "v" for video, and |direction| "s" for sent and "r" for received. Kinds "a" with
// direction "s" records sent voice only; a direction with neither letter switches the named kinds
// off.
bool LogManager::OnDebugRecord(const std::string& tag, const std::string& kinds,
                               const std::string& direction,
                               phone::VoiceChannel* voice_channel,
                               phone::VideoChannel* video_channel,
                               phone::ChannelManager* channel_manager,
                               bool async) {
  bool send = direction.find('s') != std::string::npos;
  bool receive = direction.find('r') != std::string::npos;
  std::string what = kinds;
  // Empty kinds mean "stop everything": all three are selected and both directions forced off,
  // whatever |direction| says.
  if (what.empty()) {
    what = "eav";
    send = receive = false;
  }
  // A recorder is made only to switch something on, and once for each tag, since making it again
  // would replace the dumps already written. Even "e" alone needs this step: it creates the folder
  // the echo dump goes into.
  if ((send || receive) && !recorders_.count(tag)) {
    phone::MediaRecorder* recorder = nullptr;
    if (!AddMediaRecorder(tag, voice_channel, video_channel, "voice", "video",
                          phone::MediaRecorder::PF_ALL, async, &recorder)) {
      LOG(LS_ERROR) << "Failed to AddMediaRecorder";
      return false;
    }
    recorders_[tag] = recorder;
  }
  // Without a channel manager this part is skipped and is no failure. The command carries a file
  // path to record and no path when both directions are off.
  if (what.find('e') != std::string::npos && channel_manager) {
    if (send || receive) {
      Pathname aec;
      if (!GetAecDumpPath(tag, &aec)) {
        LOG(LS_ERROR) << "Failed to GetAecDumpPath for id: " << tag;
        return false;
      }
      channel_manager->SetVoiceLogging(-1,
                                       "recordEC \"" + aec.pathname() + "\"");
    } else {
      channel_manager->SetVoiceLogging(-1, "recordEC");
    }
  }
  // Still null when the call only switches off and the tag never had a recorder; naming "a" or "v"
  // then returns false. The "e" part above has been carried out by that time.
  auto it = recorders_.find(tag);
  phone::MediaRecorder* recorder = it == recorders_.end() ? nullptr : it->second;
  if (what.find('a') != std::string::npos &&
      (!recorder || !recorder->EnableChannel(voice_channel, send, receive,
                                             phone::MediaRecorder::SINK_PRE_CRYPTO))) {
    LOG(LS_ERROR) << "Failed to enable voice channel record";
    return false;
  }
  if (what.find('v') != std::string::npos &&
      (!recorder || !recorder->EnableChannel(video_channel, send, receive,
                                             phone::MediaRecorder::SINK_PRE_CRYPTO))) {
    LOG(LS_ERROR) << "Failed to enable video channel record";
    return false;
  }
  return true;
}

// Works like OnDebugRecord but without an echo dump, and keeps its recorders in a map of their
// own, so both kinds of recording can run for one tag.
bool LogManager::OnDebugRecordHeaders(const std::string& tag,
                                      const std::string& kinds,
                                      const std::string& direction,
                                      phone::VoiceChannel* voice_channel,
                                      phone::VideoChannel* video_channel,
                                      bool async) {
  bool send = direction.find('s') != std::string::npos;
  bool receive = direction.find('r') != std::string::npos;
  std::string what = kinds;
  if (what.empty()) {
    what = "av";
    send = receive = false;
  }
  if ((send || receive) && !header_recorders_.count(tag)) {
    phone::MediaRecorder* recorder = nullptr;
    // The "-header" names keep these files apart from the full dumps in the same folder:
    // "send-voice-header.rtpdump" beside "send-voice.rtpdump".
    if (!AddMediaRecorder(tag, voice_channel, video_channel, "voice-header",
                          "video-header", phone::MediaRecorder::PF_RTPHEADER,
                          async, &recorder)) {
      LOG(LS_ERROR) << "Failed to AddMediaRecorder";
      return false;
    }
    header_recorders_[tag] = recorder;
  }
  auto it = header_recorders_.find(tag);
  phone::MediaRecorder* recorder =
      it == header_recorders_.end() ? nullptr : it->second;
  // The sink here is the one after encryption, while OnDebugRecord uses the one before it.
  if (what.find('a') != std::string::npos &&
      (!recorder || !recorder->EnableChannel(voice_channel, send, receive,
                                             phone::MediaRecorder::SINK_POST_CRYPTO))) {
    LOG(LS_ERROR) << "Failed to enable voice channel record";
    return false;
  }
  if (what.find('v') != std::string::npos &&
      (!recorder || !recorder->EnableChannel(video_channel, send, receive,
                                             phone::MediaRecorder::SINK_POST_CRYPTO))) {
    LOG(LS_ERROR) << "Failed to enable video channel record";
    return false;
  }
  return true;
}

// Only detaches the channels. The recorder objects stay in their maps until DeleteRecorders, so a
// later call for the same tag finds the old recorder and makes no new one.
void LogManager::StopRecorders(const std::string& tag) {
  for (auto* map : {&recorders_, &header_recorders_}) {
    auto it = map->find(tag);
    if (it != map->end()) it->second->RemoveAllChannels();
  }
}

// The maps hold owning raw pointers, so each is cleared right after its recorders are deleted; a
// second call, as from the destructor after Shutdown, then finds nothing to free.
void LogManager::DeleteRecorders() {
  for (auto* map : {&recorders_, &header_recorders_}) {
    for (auto& entry : *map) delete entry.second;
    map->clear();
  }
}

}  // namespace ostin
