// browserhost: loads a plugin module like a browser, makes one instance for
// a page URL and plays the page's script from standard input, one JSON array
// per line:
//   ["set", PROPERTY, VALUE]      VALUE: JSON null/bool/number/string, or
//                                 {"callback": NAME} for a page function
//   ["get", PROPERTY]
//   ["invoke", METHOD, ARG...]
//   ["new"] / ["destroy"]         make / destroy the instance
//   ["run", MS]                   run the page for MS milliseconds
//   ["stats"]                     browser memory, references, script errors
//   ["quit"]
// It prints one JSON object per line for each result and for everything the
// plugin hands to the page:
//   {"event":"message","via":"callback"|"global","function":F,"data":TEXT}
//   {"event":"post","url":U,"status":N,"reason":R,"performed":B}
//   {"event":"set"|"get"|"invoke"|"new"|"destroy"|"stats"|"error",...}
//
// Options: --plugin PATH (required), --url URL, --no-origin,
// --np-version N (the browser table's version), --user-agent TEXT,
// --window-shape normal|nowindow|nolocation|locationnumber|nohref|hrefnumber,
// --write-block N, --user-registry-string KEY NAME VALUE (stores a string in
// the current user's registry before the plugin loads, as an installer
// would; may be repeated).
#include <json/json.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "hosts/browserhost/browserhost.h"
#include "vesk/base/json.h"
#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"

namespace {

using platform::BrowserHost;
using platform::BrowserHostOptions;
using platform::PageDelivery;
using platform::PageValue;
using platform::PostRecord;

// Each event is flushed on its own, so a program reading through a pipe gets the line at once
// instead of when stdout's buffer fills.
void Print(const Json::Value& event) {
  std::string line = vesk_base::JsonValueToString(event);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Goes through JSON text: the value is written out and parsed back, so the event holds a real JSON
// value. The text 5 becomes the number 5 in the event, not the string "5".
Json::Value ValueJson(const PageValue& value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string text = value.ToJson();
  Json::Value json;
  std::string errors;
  reader->parse(text.data(), text.data() + text.size(), &json, &errors);
  return json;
}

// Command errors go to stdout as events and the run goes on with the next line; start-up failures
// in main go to stderr and end the program.
void PrintError(const std::string& text) {
  Json::Value event;
  event["event"] = "error";
  event["text"] = text;
  Print(event);
}

// Matches the option text exactly, case included. An unlisted name returns false and leaves
// |*shape| as it was; main then ends with the usage text.
bool ParseShape(const std::string& name,
                BrowserHostOptions::WindowShape* shape) {
  using Shape = BrowserHostOptions::WindowShape;
  static const struct {
    const char* name;
    Shape shape;
  } kShapes[] = {
      {"normal", Shape::kNormal},
      {"nowindow", Shape::kNoWindow},
      {"nolocation", Shape::kNoLocation},
      {"locationnumber", Shape::kLocationNotObject},
      {"nohref", Shape::kNoHref},
      {"hrefnumber", Shape::kHrefNotString},
  };
  for (const auto& entry : kShapes) {
    if (name == entry.name) {
      *shape = entry.shape;
      return true;
    }
  }
  return false;
}

// Both calls report failure as a negative number. The && stops at the first failure, so no value
// is set unless Create succeeded.
bool StoreUserString(const std::string& key, const std::string& name,
                     const std::string& value) {
  vesk_base::RegKey reg;
  std::u16string wide_key = vesk_base::ToUtf16(key);
  std::u16string wide_name = vesk_base::ToUtf16(name);
  std::u16string wide_value = vesk_base::ToUtf16(value);
  return reg.Create(vesk_base::HKEY_CURRENT_USER, wide_key.c_str()) >= 0 &&
         reg.SetValue(wide_name.c_str(), wide_value.c_str()) >= 0;
}

// Returns the exit status, so main can write "return Usage()": 2 for a bad command line, against 1
// for a start-up step that failed.
int Usage() {
  std::fprintf(stderr,
               "usage: browserhost --plugin PATH [--url URL] [--no-origin] "
               "[--np-version N] [--user-agent TEXT] [--window-shape SHAPE] "
               "[--write-block N] "
               "[--user-registry-string KEY NAME VALUE]...\n");
  return 2;
}

// Commands run in order; "run" holds the ones after it back for a while
// (the page loop keeps running meanwhile).
class Page {
 public:
  // Keeps a pointer without owning it: the host must outlive the page, which main ensures by
  // declaring the host first.
  explicit Page(BrowserHost* host) : host_(host) {}

  bool quit() const { return quit_; }

  // The queue has no lock. The reader thread therefore posts a task that calls this instead of
  // calling it directly.
  void Enqueue(const std::string& line) { lines_.push_back(line); }
  bool ready() const {
    return !lines_.empty() && std::chrono::steady_clock::now() >= resume_at_;
  }
  // Both conditions are checked again before each line, since Handle can change them: "run" moves
  // resume_at_ ahead and "quit" sets quit_. Lines after a "run" stay queued, and lines after a
  // "quit" are not handled.
  void ProcessReady() {
    while (!quit_ && ready()) {
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      Handle(line);
    }
  }

  // A line that is not empty gives exactly one event or error of its own. Output that the plugin
  // causes meanwhile comes through the sinks set in main, so it can appear before that event.
  void Handle(const std::string& line) {
    if (line.empty())
      return;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value command;
    std::string errors;
    std::string verb;
    // The order matters: element 0 is read only once the text has parsed and is known to be an
    // array.
    if (!reader->parse(line.data(), line.data() + line.size(), &command,
                       &errors) ||
        !command.isArray() ||
        !vesk_base::GetStringFromJsonArray(command, 0, &verb)) {
      PrintError("not a command: " + line);
      return;
    }
    Json::Value event;
    event["event"] = verb;
    std::string name;
    // For these verbs element 1 is the name, so a value or the arguments start at element 2.
    if (verb == "set" || verb == "get" || verb == "invoke") {
      if (!vesk_base::GetStringFromJsonArray(command, 1, &name)) {
        PrintError("missing name: " + line);
        return;
      }
    }
    if (verb == "set") {
      Json::Value raw;
      PageValue value;
      if (!vesk_base::GetValueFromJsonArray(command, 2, &raw) ||
          !PageValue::FromJsonValue(raw, &value)) {
        PrintError("bad value: " + line);
        return;
      }
      event["prop"] = name;
      event["ok"] = host_->SetProperty(name, value);
    } else if (verb == "get") {
      PageValue value;
      event["prop"] = name;
      event["ok"] = host_->GetProperty(name, &value);
      // Printed even when "ok" is false, so a reader of the output must look at "ok" first.
      event["value"] = ValueJson(value);
    } else if (verb == "invoke") {
      std::vector<PageValue> args;
      // The arguments are converted before the call, so one bad argument means the method is not
      // invoked at all. ["invoke","f",1,"a"] has size 4 and gives two arguments, elements 2 and 3.
      for (Json::ArrayIndex i = 2; i < command.size(); ++i) {
        PageValue arg;
        if (!PageValue::FromJsonValue(command[i], &arg)) {
          PrintError("bad argument: " + line);
          return;
        }
        args.push_back(arg);
      }
      PageValue result;
      event["method"] = name;
      event["ok"] = host_->Invoke(name, args, &result);
      event["value"] = ValueJson(result);
    } else if (verb == "new") {
      event["result"] = host_->NewInstance();
    } else if (verb == "destroy") {
      // The script object is let go before the instance is destroyed; main keeps the same order
      // when it shuts down.
      host_->DropScriptObject();
      event["result"] = host_->DestroyInstance();
    } else if (verb == "run") {
      int ms = 0;
      if (!vesk_base::GetIntFromJsonArray(command, 1, &ms) || ms < 0) {
        PrintError("bad time: " + line);
        return;
      }
      // Sets a time and returns instead of sleeping, because a sleep here would stop the page loop
      // too. The "run" event is thus printed when the wait starts. After ["run",500] the next
      // queued line is handled 500 ms later at the earliest.
      resume_at_ =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    } else if (verb == "stats") {
      event["allocations"] = static_cast<Json::Int64>(
          host_->outstanding_allocations());
      event["references"] = host_->page_object_references();
      event["script_errors"] = host_->script_errors();
    } else if (verb == "quit") {
      quit_ = true;
    } else {
      PrintError("unknown command: " + verb);
      return;
    }
    Print(event);
  }

 private:
  BrowserHost* host_;
  bool quit_ = false;
  std::deque<std::string> lines_;
  // Starts at the clock's epoch, so no line is held back before the first "run".
  std::chrono::steady_clock::time_point resume_at_;
};

}  // namespace

int main(int argc, char** argv) {
  BrowserHostOptions options;
  std::string plugin;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves |i| on only when a value follows. For an option at the end of the line it returns
    // false, and the else-if chain falls through to the usage text.
    auto next = [&](std::string* out) {
      if (i + 1 >= argc)
        return false;
      *out = argv[++i];
      return true;
    };
    std::string value;
    // The empty branches are deliberate: next() has already stored the value as part of the
    // condition.
    if (arg == "--plugin" && next(&plugin)) {
    } else if (arg == "--url" && next(&options.page_url)) {
    } else if (arg == "--no-origin") {
      options.answer_document_origin = false;
    } else if (arg == "--np-version" && next(&value)) {
      // Base 0 lets the number be written in decimal or with a 0x prefix: 27 and 0x1b give the
      // same version.
      options.browser_version =
          static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (arg == "--user-agent" && next(&options.user_agent)) {
    } else if (arg == "--window-shape" && next(&value)) {
      if (!ParseShape(value, &options.window_shape))
        return Usage();
    } else if (arg == "--write-block" && next(&value)) {
      options.write_block = std::atoi(value.c_str());
    } else if (arg == "--user-registry-string" && i + 3 < argc) {
      // Runs while the options are still being read, which puts it ahead of LoadPlugin wherever
      // the option stands on the command line.
      if (!StoreUserString(argv[i + 1], argv[i + 2], argv[i + 3])) {
        std::fprintf(stderr, "browserhost: cannot store %s\n", argv[i + 2]);
        return 1;
      }
      i += 3;
    } else {
      return Usage();
    }
  }
  if (plugin.empty())
    return Usage();

  BrowserHost host(options);
  std::string error;
  if (!host.LoadPlugin(plugin, &error)) {
    std::fprintf(stderr, "browserhost: %s\n", error.c_str());
    return 1;
  }
  // Both sinks are set before InitializePlugin and NewInstance, so that whatever the plugin sends
  // during those calls is printed as well.
  host.set_delivery_sink([](const PageDelivery& delivery) {
    Json::Value event;
    event["event"] = "message";
    event["via"] = delivery.via == PageDelivery::Via::kCallback ? "callback"
                                                                 : "global";
    event["function"] = delivery.function;
    event["data"] = delivery.data;
    Print(event);
  });
  host.set_post_sink([](const PostRecord& post) {
    Json::Value event;
    event["event"] = "post";
    event["url"] = post.url;
    event["status"] = post.status;
    event["reason"] = post.reason;
    event["performed"] = post.performed;
    Print(event);
  });

  Json::Value init;
  init["event"] = "init";
  init["result"] = host.InitializePlugin();
  Print(init);
  // The first instance is made without a command; a script needs ["new"] only after a ["destroy"].
  Json::Value created;
  created["event"] = "new";
  created["result"] = host.NewInstance();
  Print(created);

  // Standard input is read on a thread of its own; each line runs on the
  // page thread like a page script event.
  Page page(&host);
  std::atomic<bool> stop_reading{false};
  std::thread reader([&host, &page, &stop_reading] {
    std::string pending;
    char buffer[4096];
    while (!stop_reading) {
      // The 100 ms limit lets the thread see stop_reading when no input comes, so the join at the
      // end of main does not hang.
      pollfd pfd = {0, POLLIN, 0};
      int r = poll(&pfd, 1, 100);
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        continue;
      ssize_t n = read(0, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      // A read can end in the middle of a line or hold several. The complete ones are cut off
      // below and the rest waits in |pending| for the next read.
      pending.append(buffer, static_cast<size_t>(n));
      size_t eol;
      while ((eol = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        // |line| is captured by value because the task may run after this loop has gone on to the
        // next line.
        host.PostTask([&page, line] { page.Enqueue(line); });
      }
    }
    // End of input acts as a "quit" at the back of the queue, so earlier commands and their "run"
    // waits are still carried out.
    host.PostTask([&page] { page.Enqueue("[\"quit\"]"); });
  });
  while (!page.quit()) {
    // Returns when a line may be handled or after 60 seconds; the outer loop simply starts it
    // again, so the limit does not end the program.
    host.RunUntil([&page] { return page.quit() || page.ready(); }, 60000);
    page.ProcessReady();
  }

  host.DropScriptObject();
  // The script may already have destroyed the instance; the check avoids a second destroy and a
  // second event.
  if (host.has_instance()) {
    Json::Value destroyed;
    destroyed["event"] = "destroy";
    destroyed["result"] = host.DestroyInstance();
    Print(destroyed);
  }
  host.ShutdownPlugin();
  stop_reading = true;
  // The thread uses |host|, |page| and |stop_reading| by reference, so it must have ended before
  // main returns and they go away.
  reader.join();
  return 0;
}
