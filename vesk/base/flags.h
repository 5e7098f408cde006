// Named command-line flags.
//
// A flag is declared beside the variable it sets, at namespace scope:
//   DEFINE_int(loglevel, 0, "minimum severity of the log");
// defines `int FLAG_loglevel = 0;` and a static Flag that links itself into
// the process-wide list while static objects are constructed. Other files
// reach the variable through DECLARE_int(loglevel).
//
// On the command line a flag is written -name or --name, with its value
// after "=" or as the next argument; booleans take no value and are turned
// off by a "no" in front of the name (--nokill).

#ifndef VESK_BASE_FLAGS_H_
#define VESK_BASE_FLAGS_H_

namespace vesk_base {

// A flag's default, of the kind its type says.
union FlagValue {
  bool b;
  int i;
  double f;
  const char* s;

  static FlagValue New_bool(bool v) {
    FlagValue r;
    r.b = v;
    return r;
  }
  static FlagValue New_int(int v) {
    FlagValue r;
    r.i = v;
    return r;
  }
  static FlagValue New_float(double v) {
    FlagValue r;
    r.f = v;
    return r;
  }
  static FlagValue New_string(const char* v) {
    FlagValue r;
    r.s = v;
    return r;
  }
};

// One declared flag. Flags have static storage and are never freed.
class Flag {
 public:
  enum Type : int { BOOL = 0, INT = 1, FLOAT = 2, STRING = 3 };

  // Registers the flag; a second flag of the same name ends the process.
  Flag(const char* file, const char* name, const char* comment, Type type,
       void* variable, FlagValue default_value);

  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  const char* file() const { return file_; }
  const char* name() const { return name_; }
  const char* comment() const { return comment_; }
  Type type() const { return type_; }

  bool* bool_variable() const { return static_cast<bool*>(variable_); }
  int* int_variable() const { return static_cast<int*>(variable_); }
  double* float_variable() const { return static_cast<double*>(variable_); }
  const char** string_variable() const {
    return static_cast<const char**>(variable_);
  }

  bool bool_default() const { return default_.b; }
  int int_default() const { return default_.i; }
  double float_default() const { return default_.f; }
  const char* string_default() const { return default_.s; }

  Flag* next() const { return next_; }

  // "bool", "int", "float" or "string".
  static const char* TypeName(Type type);

 private:
  friend class FlagList;

  const char* file_;
  const char* name_;
  const char* comment_;
  Type type_;
  void* variable_;
  FlagValue default_;
  Flag* next_;
};

// The process-wide list of flags, last registered first.
class FlagList {
 public:
  static Flag* list() { return list_; }

  // Ends the process through Fatal when a flag of the same name exists.
  static void Register(Flag* flag);

  // The flag named exactly |name| (case-sensitive), or null.
  static Flag* Lookup(const char* name);

  // Splits one argument into name and value. |name| is null when |arg| is
  // not a flag. With "=" the name is copied into |buffer| (a name that does
  // not fit is a fatal check failure) and |value| points after the "=";
  // without it |name| points into |arg| and |value| is null. A "no" in front
  // of the name sets |negated|.
  static void SplitArgument(const char* arg, char* buffer, int buffer_size,
                            const char** name, const char** value,
                            bool* negated);

  // Sets the variables of the flags in argv[1 .. *argc - 1]. Returns 0 when
  // every flag argument was accepted, else the index of the one that was not
  // (after printing why to standard error); flags before it keep their new
  // values, and the failing flag's variable already holds what was read
  // from it (12 from "12ab"; true from "--kill=1"). String flags
  // point into the argv entry that held their value. With |remove_flags|
  // and no error, the flag arguments and their values are taken out of
  // argv and *argc is reduced to match.
  static int SetFlagsFromCommandLine(int* argc, char** argv,
                                     bool remove_flags);

 private:
  static Flag* list_;
};

// The process's command line as UTF-8 arguments, owned by this object.
class WindowsCommandLineArguments {
 public:
  WindowsCommandLineArguments();
  ~WindowsCommandLineArguments();

  WindowsCommandLineArguments(const WindowsCommandLineArguments&) = delete;
  WindowsCommandLineArguments& operator=(const WindowsCommandLineArguments&) =
      delete;

  int argc() const { return argc_; }
  char** argv() const { return argv_; }

 private:
  int argc_;
  char** argv_;
};

}  // namespace vesk_base

#define DEFINE_bool(name, default_value, comment)                     \
  bool FLAG_##name = (default_value);                                 \
  static ::vesk_base::Flag Flag_##name(                               \
      __FILE__, #name, (comment), ::vesk_base::Flag::BOOL, &FLAG_##name, \
      ::vesk_base::FlagValue::New_bool(default_value))
#define DEFINE_int(name, default_value, comment)                      \
  int FLAG_##name = (default_value);                                  \
  static ::vesk_base::Flag Flag_##name(                               \
      __FILE__, #name, (comment), ::vesk_base::Flag::INT, &FLAG_##name, \
      ::vesk_base::FlagValue::New_int(default_value))
#define DEFINE_float(name, default_value, comment)                    \
  double FLAG_##name = (default_value);                               \
  static ::vesk_base::Flag Flag_##name(                               \
      __FILE__, #name, (comment), ::vesk_base::Flag::FLOAT, &FLAG_##name, \
      ::vesk_base::FlagValue::New_float(default_value))
#define DEFINE_string(name, default_value, comment)                   \
  const char* FLAG_##name = (default_value);                          \
  static ::vesk_base::Flag Flag_##name(                               \
      __FILE__, #name, (comment), ::vesk_base::Flag::STRING, &FLAG_##name, \
      ::vesk_base::FlagValue::New_string(default_value))

#define DECLARE_bool(name) extern bool FLAG_##name
#define DECLARE_int(name) extern int FLAG_##name
#define DECLARE_float(name) extern double FLAG_##name
#define DECLARE_string(name) extern const char* FLAG_##name

#endif  // VESK_BASE_FLAGS_H_
