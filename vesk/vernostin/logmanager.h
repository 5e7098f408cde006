// The helper's log files: the application log, the size-capped diagnostic
// log that is kept (compressed) only when something worth reporting happened,
// the upload of kept logs to the report server, the media recordings of calls
// and the removal of old kept files.

#ifndef VESK_VERNOSTIN_LOGMANAGER_H_
#define VESK_VERNOSTIN_LOGMANAGER_H_

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vesk/base/messagehandler.h"
#include "vesk/base/pathname.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/signals.h"
#include "vesk/base/systeminfo.h"

namespace vesk_base {
class SignalThread;
class StreamInterface;
class Thread;
}  // namespace vesk_base

namespace phone {
class ChannelManager;
class MediaRecorder;
class VideoChannel;
class VoiceChannel;
}  // namespace phone

namespace ostin {

class CircularFileStream;
class LogUploadRequest;
class SettingsStore;
class VersionInfo;

class LogManager : public sig::has_slots<> {
 public:
  static constexpr int kMinDiagnosticLogSize = 6291456;    // 6 MiB
  static constexpr int kMaxDiagnosticLogSize = 62914560;   // 60 MiB
  static constexpr int kMaxUploadSize = 10000000;          // bytes
  static constexpr int kDiagnosticLogLifetime = 86400;     // seconds

  // Result codes of UploadLogs and SignalUploadComplete.
  enum {
    UPLOAD_OK = 0,
    UPLOAD_NO_LOG_NAME = 1,
    UPLOAD_FILE_ERROR = 2,
    UPLOAD_READ_ERROR = 3,
    UPLOAD_FORM_ERROR = 4,
    UPLOAD_REQUEST_ERROR = 2000,
    UPLOAD_NO_REQUEST = 2001,
    UPLOAD_HTTP_STATUS_BASE = 1000,  // plus the HTTP status
  };

  // Settings of the report server the uploads go to (all optional).
  static const char kReportHostSetting[];    // string
  static const char kReportPortSetting[];    // int
  static const char kReportSecureSetting[];  // int; 0 = plain HTTP, honoured
                                             // only with a configured host
  static const char kDefaultReportHost[];

  // |settings| may be null; neither pointer is owned. Starts the write
  // thread and nothing else. Call on the helper's main thread, which is
  // also where the upload results are reported.
  LogManager(SettingsStore* settings, VersionInfo* version,
             const std::string& product);
  ~LogManager() override;

  LogManager(const LogManager&) = delete;
  LogManager& operator=(const LogManager&) = delete;

  // (error, report id, caller's value) of a finished upload.
  sig::signal3<int, const std::string&, int> SignalUploadComplete;

  // Once per start: false when already started. An empty |path| opens no
  // file but still starts the manager.
  bool OpenAppLog(const std::string& path, int level, bool async);
  // False unless started and no diagnostic log runs, or when its file cannot
  // be made.
  bool StartDiagnosticLog(int level, bool unbuffered, bool async);
  // Keeps the diagnostic log as "<app data>/<product tag>-<tag>.log.bz2" and
  // compresses the tag's media dumps. The live log is closed and removed
  // before this returns; the compression itself runs on a worker thread, and
  // an upload of the tag requested meanwhile waits for it.
  void Save(const std::string& tag);
  // Drops the diagnostic log.
  void Cancel();
  // Cancels the diagnostic log, waits for compressions still running,
  // removes kept files older than the life time and closes the application
  // log. Uploads still in flight are abandoned without a result.
  void Shutdown();

  // Starts the upload of the tag's kept log and recordings: 0 when the
  // request was started, else one of the codes above and nothing is sent.
  // While a Save of |tag| is still compressing, the upload is prepared once
  // it is done; a failure to prepare it is then reported through
  // SignalUploadComplete with the same code.
  virtual int UploadLogs(const std::string& tag, const std::string& email,
                         int user_value);
  // The request object, with the report server's host and port, secure,
  // method POST.
  virtual LogUploadRequest* CreateUploadRequest(const std::string& user_agent,
                                                int user_value);
  virtual int GetMaxDiagnosticLogSize();
  virtual int GetMaxUploadSize();
  virtual int GetDiagnosticLogLifetime();

  // Copied into every later upload request.
  void set_proxy(const vesk_base::ProxyInfo& proxy) { proxy_ = proxy; }
  const vesk_base::ProxyInfo& proxy() const { return proxy_; }

  // Where the log header reads the machine's facts (tests use trees of
  // their own).
  void set_system_sources(const vesk_base::SystemInfoSources& sources) {
    system_sources_ = sources;
  }

  // "<folder>/<product tag>[-<tag>].log"; the folder is the private
  // temporary folder when |temporary|, else the per-user application-data
  // folder. Every character of |tag| that is not a letter or digit becomes
  // "-".
  bool GetLogFilename(bool temporary, const std::string& tag,
                      vesk_base::Pathname* path);

  // Media recordings of a call. |kinds|: "a" audio, "v" video, "e" echo
  // canceller dump; |direction|: "s" sent, "r" received.
  bool OnDebugRecord(const std::string& tag, const std::string& kinds,
                     const std::string& direction,
                     phone::VoiceChannel* voice_channel,
                     phone::VideoChannel* video_channel,
                     phone::ChannelManager* channel_manager, bool async);
  bool OnDebugRecordHeaders(const std::string& tag, const std::string& kinds,
                            const std::string& direction,
                            phone::VoiceChannel* voice_channel,
                            phone::VideoChannel* video_channel, bool async);
  // "<app data>/recorded-<tag>/" (the tag sanitised as in log names).
  bool GetMediaRecordPath(const std::string& tag, vesk_base::Pathname* folder);
  // The media record folder with "audio.aecdump".
  bool GetAecDumpPath(const std::string& tag, vesk_base::Pathname* path);
  // Replaces every dump of the tag's record folder with its ".bz2" form, on
  // the calling thread.
  void CompressMediaDumps(const std::string& tag);

  // The private temporary folder of the logs (created 0700 when missing).
  static bool GetPrivateTemporaryFolder(vesk_base::Pathname* folder);

 protected:
  // The recorder of a new recording; a seam for tests.
  virtual phone::MediaRecorder* CreateMediaRecorder();

  bool started() const { return started_; }
  bool has_diagnostic_log() const { return diag_stream_ != nullptr; }

 private:
  class SaveHandler;
  struct SaveJob;
  struct DeferredUpload {
    std::string tag;
    std::string email;
    int user_value;
  };

  void LogSystemHeader();
  // Unregisters and deletes the diagnostic stream and removes the live file.
  void CloseDiagnosticLog();
  void CleanOldFiles();
  bool AddMediaRecorder(const std::string& tag,
                        phone::VoiceChannel* voice_channel,
                        phone::VideoChannel* video_channel,
                        const std::string& voice_name,
                        const std::string& video_name, int filter, bool async,
                        phone::MediaRecorder** recorder);
  void StopRecorders(const std::string& tag);
  void DeleteRecorders();
  vesk_base::StreamInterface* OpenDumpFile(const vesk_base::Pathname& path,
                                           bool async);

  // Upload steps.
  int StartUpload(const std::string& tag, const std::string& email,
                  int user_value);
  void OnUploadComplete(vesk_base::SignalThread* thread);

  // Save's worker side.
  void RunSaveJob(SaveJob* job);
  void OnSaveDone(const std::string& tag);
  void WaitForSaves();
  bool EnsureCompressThread();

  SettingsStore* settings_;
  VersionInfo* version_;
  std::string product_;
  bool started_;
  bool async_;
  vesk_base::ProxyInfo proxy_;
  vesk_base::SystemInfoSources system_sources_ =
      vesk_base::SystemInfo::DefaultSources();
  std::unique_ptr<vesk_base::Thread> write_thread_;
  vesk_base::StreamInterface* app_stream_;
  vesk_base::StreamInterface* diag_stream_;
  CircularFileStream* diag_file_;  // owned through diag_stream_
  vesk_base::Pathname diag_path_;
  std::map<std::string, phone::MediaRecorder*> recorders_;
  std::map<std::string, phone::MediaRecorder*> header_recorders_;
  std::list<LogUploadRequest*> pending_uploads_;

  // Saves whose compression has not been reported back yet, by tag (main
  // thread only), and the uploads waiting for them.
  std::map<std::string, int> saving_tags_;
  std::list<DeferredUpload> deferred_uploads_;
  vesk_base::Thread* main_thread_;
  std::unique_ptr<SaveHandler> save_handler_;
  std::unique_ptr<vesk_base::Thread> compress_thread_;
  // Compressions queued or running on compress_thread_.
  std::mutex saves_mutex_;
  std::condition_variable saves_done_;
  int saves_running_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_LOGMANAGER_H_
