#include "vesk/base/flags.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringutils.h"

namespace vesk_base {

// Constant-initialised, so flags registered by static constructors of other
// files find it ready whatever the order.
Flag* FlagList::list_ = nullptr;

Flag::Flag(const char* file, const char* name, const char* comment, Type type,
           void* variable, FlagValue default_value)
    : file_(file),
      name_(name),
      comment_(comment),
      type_(type),
      variable_(variable),
      default_(default_value),
      next_(nullptr) {
  FlagList::Register(this);
}

const char* Flag::TypeName(Type type) {
  switch (type) {
    case BOOL:
      return "bool";
    case INT:
      return "int";
    case FLOAT:
      return "float";
    case STRING:
      return "string";
  }
  Fatal(__FILE__, __LINE__, "unreachable code");
}

void FlagList::Register(Flag* flag) {
  ASSERT(flag != nullptr);
  if (Lookup(flag->name()) != nullptr)
    Fatal(flag->file(), 0, "flag %s declared twice", flag->name());
  flag->next_ = list_;
  list_ = flag;
}

Flag* FlagList::Lookup(const char* name) {
  for (Flag* f = list_; f != nullptr; f = f->next()) {
    if (std::strcmp(name, f->name()) == 0)
      return f;
  }
  return nullptr;
}

void FlagList::SplitArgument(const char* arg, char* buffer, int buffer_size,
                             const char** name, const char** value,
                             bool* negated) {
  *name = nullptr;
  *value = nullptr;
  *negated = false;

  if (*arg != '-')
    return;
  ++arg;
  if (*arg == '-')
    ++arg;
  // Every name is tested for the prefix, so a flag whose own name begins
  // with "no" cannot be set from the command line.
  if (arg[0] == 'n' && arg[1] == 'o') {
    arg += 2;
    *negated = true;
  }
  *name = arg;
  const char* eq = std::strchr(arg, '=');
  if (eq != nullptr) {
    const int n = static_cast<int>(eq - arg);
    CHECK(n < buffer_size);
    std::memcpy(buffer, arg, n);
    buffer[n] = '\0';
    *name = buffer;
    *value = eq + 1;
  }
}

namespace {

// Base-10 integer conversion into a 32-bit int: a number beyond the range
// becomes the nearest end of it, as strtol gives where long is 32 bits. Here
// long is 64 bits, and its value cut to int would wrap (4294967297 would be
// 1), so the range is held explicitly. True when the
// whole text was used; an empty text is 0, as the conversion gives. A number
// out of range is not illegal by itself, so the flags after it are still read.
bool ParseIntValue(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (v < INT_MIN) v = INT_MIN;
  if (v > INT_MAX) v = INT_MAX;
  *out = static_cast<int>(v);
  return *end == '\0';
}

// A double; true when the whole text was used. An overflow gives the
// conversion's infinity and an underflow its tiny or zero value, both legal.
bool ParseFloatValue(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return *end == '\0';
}

}  // namespace

int FlagList::SetFlagsFromCommandLine(int* argc, char** argv,
                                      bool remove_flags) {
  for (int i = 1; i < *argc;) {
    const int j = i;
    const char* arg = argv[i++];

    char buffer[1024];
    const char* name;
    const char* value;
    bool negated;
    SplitArgument(arg, buffer, sizeof(buffer), &name, &value, &negated);
    if (name == nullptr)
      continue;  // not a flag: it stays where it is

    Flag* flag = Lookup(name);
    if (flag == nullptr) {
      std::fprintf(stderr, "Error: unrecognized flag %s\n", arg);
      return j;
    }

    if (flag->type() != Flag::BOOL && value == nullptr) {
      if (i < *argc) {
        value = argv[i++];
      } else {
        std::fprintf(stderr, "Error: missing value for flag %s of type %s\n",
                     arg, Flag::TypeName(flag->type()));
        return j;
      }
    }

    // The variable is set first; an illegal argument is reported after it,
    // so it keeps what was read (12 from "12ab").
    bool legal;
    switch (flag->type()) {
      case Flag::BOOL:
        *flag->bool_variable() = !negated;
        legal = value == nullptr;
        break;
      case Flag::INT:
        legal = ParseIntValue(value, flag->int_variable()) && !negated;
        break;
      case Flag::FLOAT:
        legal = ParseFloatValue(value, flag->float_variable()) && !negated;
        break;
      case Flag::STRING:
        *flag->string_variable() = value;
        legal = !negated;
        break;
      default:
        legal = false;
        break;
    }
    if (!legal) {
      std::fprintf(stderr, "Error: illegal value for flag %s of type %s\n",
                   arg, Flag::TypeName(flag->type()));
      return j;
    }

    if (remove_flags) {
      for (int k = j; k < i; ++k)
        argv[k] = nullptr;
    }
  }

  if (remove_flags) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
      if (argv[i] != nullptr)
        argv[kept++] = argv[i];
    }
    *argc = kept;
  }
  return 0;
}

WindowsCommandLineArguments::WindowsCommandLineArguments()
    : argc_(0), argv_(nullptr) {
  // The arguments are UTF-8 bytes already; only ownership is taken here.
  std::vector<std::string> args = platform::ProcessArguments();
  if (args.size() > static_cast<size_t>(INT_MAX))
    args.resize(INT_MAX);
  argc_ = static_cast<int>(args.size());
  argv_ = new char*[args.size() + 1];
  for (size_t i = 0; i < args.size(); ++i) {
    const size_t len = args[i].size();
    argv_[i] = new char[len + 1];
    strcpyn(argv_[i], len + 1, args[i].data(), len);
  }
  argv_[args.size()] = nullptr;
}

WindowsCommandLineArguments::~WindowsCommandLineArguments() {
  for (int i = 0; i < argc_; ++i)
    delete[] argv_[i];
  delete[] argv_;
}

}  // namespace vesk_base
