/*
 * Declares four flags, one of each type, and drives the parser over them with made-up argument
 * lists. The flags are process-wide variables, so every table case resets them, parses its own
 * Args and then compares all four, which also catches a flag that changed by mistake. Splitting
 * one argument is tested apart from parsing a whole line, and fatal errors run as death tests. The
 * order of the DEFINE lines matters, because the registration test expects the list in the reverse
 * of it.
 */
#include "vesk/base/flags.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vesk/base/logging.h"

// Each line defines a global variable and a static Flag that registers itself before main. The
// defaults are repeated in ResetFlags and in the tables below, so a change here has to be made
// there too.
DEFINE_bool(kill, false, "end the running helper");
DEFINE_int(loglevel, 5, "minimum log severity");
DEFINE_string(logfile, "default.log", "log file");
DEFINE_float(ratio, 1.5, "a ratio");

namespace vesk_base {
namespace {

// A mutable argv over owned strings; argv[0] is the program name.
class Args {
 public:
  explicit Args(const std::vector<const char*>& args) {
    strings_.emplace_back("prog");
    for (const char* a : args)
      strings_.emplace_back(a);
    // Pointers are taken only after the last string is in place. A growing vector moves its
    // strings, and a short string's characters can move with it, which would leave earlier
    // pointers stale.
    for (std::string& s : strings_)
      ptrs_.push_back(s.data());
    // Ends the array with null as main's argv does; argc_ does not count it.
    ptrs_.push_back(nullptr);
    argc_ = static_cast<int>(strings_.size());
  }
  int* argc() { return &argc_; }
  char** argv() { return ptrs_.data(); }
  std::vector<std::string> Remaining() const {
    std::vector<std::string> out;
    // A slot the parser cleared but did not close up shows as "(null)", since a std::string cannot
    // be built from a null pointer.
    for (int i = 1; i < argc_; ++i)
      out.emplace_back(ptrs_[i] ? ptrs_[i] : "(null)");
    return out;
  }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> ptrs_;
  int argc_;
};

// Labels a table row in failure output by its arguments.
std::string Joined(const std::vector<const char*>& args) {
  std::string s;
  for (const char* a : args)
    s += std::string(a) + " ";
  return s;
}

class FlagsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFlags(); }

  // SetUp runs once per test, not once per table row, so the loops call this themselves. It also
  // points FLAG_logfile back at a literal after a row whose Args has been destroyed.
  static void ResetFlags() {
    FLAG_kill = false;
    FLAG_loglevel = 5;
    FLAG_logfile = "default.log";
    FLAG_ratio = 1.5;
  }

  // Returns the parser's result; |err| receives what it printed.
  static int Parse(Args& args, std::string* err, bool remove = false) {
    // Capturing covers just the one call, so the text compared later is what the parser printed
    // and nothing else.
    testing::internal::CaptureStderr();
    int r = FlagList::SetFlagsFromCommandLine(args.argc(), args.argv(), remove);
    *err = testing::internal::GetCapturedStderr();
    return r;
  }
};

TEST_F(FlagsTest, RegistrationAndLookup) {
  Flag* f = FlagList::Lookup("loglevel");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type(), Flag::INT);
  // The Flag holds the variable's address, so setting a flag through the list changes the variable
  // that code reads.
  EXPECT_EQ(f->int_variable(), &FLAG_loglevel);
  EXPECT_EQ(f->int_default(), 5);
  EXPECT_STREQ(f->comment(), "minimum log severity");
  EXPECT_NE(std::strstr(f->file(), "flags_unittest.cc"), nullptr);
  EXPECT_STREQ(FlagList::Lookup("logfile")->string_default(), "default.log");
  EXPECT_DOUBLE_EQ(FlagList::Lookup("ratio")->float_default(), 1.5);
  // Exact, case-sensitive names.
  EXPECT_EQ(FlagList::Lookup("LogLevel"), nullptr);
  // A prefix of a name is not accepted as an abbreviation.
  EXPECT_EQ(FlagList::Lookup("loglev"), nullptr);
  EXPECT_EQ(FlagList::Lookup(""), nullptr);

  // Each flag declared here is on the list once; the last registered is
  // nearest the head.
  std::vector<std::string> ours;
  // Walks the whole list but keeps only the names declared above, so flags registered elsewhere in
  // the program do not disturb the result. A name listed twice would appear twice in ours.
  for (Flag* g = FlagList::list(); g != nullptr; g = g->next()) {
    for (const char* n : {"kill", "loglevel", "logfile", "ratio"}) {
      if (std::strcmp(g->name(), n) == 0)
        ours.emplace_back(n);
    }
  }
  // Register puts each flag at the head, so kill, declared first, comes out last.
  EXPECT_EQ(ours, (std::vector<std::string>{"ratio", "logfile", "loglevel",
                                            "kill"}));
}

TEST_F(FlagsTest, TypeNames) {
  EXPECT_STREQ(Flag::TypeName(Flag::BOOL), "bool");
  EXPECT_STREQ(Flag::TypeName(Flag::INT), "int");
  EXPECT_STREQ(Flag::TypeName(Flag::FLOAT), "float");
  EXPECT_STREQ(Flag::TypeName(Flag::STRING), "string");
}

TEST(FlagsDeathTest, FatalErrors) {
  static int other = 0;
  EXPECT_DEATH(
      {
        LogMessage::LogToDebug(LS_ERROR);
        new Flag("dup_file.cc", "loglevel", "", Flag::INT, &other,
                 FlagValue::New_int(0));
      },
      "dup_file.cc, line 0\n#flag loglevel declared twice");
  // 7 matches no case of the switch, so control reaches the Fatal call after it.
  EXPECT_DEATH(
      {
        LogMessage::LogToDebug(LS_ERROR);
        Flag::TypeName(static_cast<Flag::Type>(7));
      },
      "unreachable code");

  // A name with "=" that does not fit the caller's buffer.
  std::string arg = "--" + std::string(16, 'x') + "=1";
  // The name is 16 characters and the buffer 16 bytes, so n < buffer_size is 16 < 16 and fails; a
  // name of 15 would leave room for the terminating null. The "=" is needed, because without it
  // the name is not copied at all.
  EXPECT_DEATH(
      {
        LogMessage::LogToDebug(LS_ERROR);
        char buffer[16];
        const char* name;
        const char* value;
        bool negated;
        FlagList::SplitArgument(arg.c_str(), buffer, sizeof(buffer), &name,
                                &value, &negated);
      },
      "CHECK\\(n < buffer_size\\) failed");
}

TEST(FlagsSplitTest, Split) {
  // At most two dashes are removed, so "---x" names "-x". Then "no" is cut off: "--noname=v"
  // becomes "noname=v" and then name "name" with value "v", while "-no" leaves an empty name. The
  // value starts after the first "=", so "--a=b=c" gives "b=c".
  struct Case {
    const char* arg;
    const char* name;  // null: not a flag
    const char* value;
    bool negated;
  } cases[] = {
      {"plain", nullptr, nullptr, false},
      {"", nullptr, nullptr, false},
      {"x-y", nullptr, nullptr, false},
      {"-x", "x", nullptr, false},
      {"--x", "x", nullptr, false},
      {"---x", "-x", nullptr, false},
      {"--nokill", "kill", nullptr, true},
      {"-no", "", nullptr, true},
      {"--n", "n", nullptr, false},
      {"--a=b=c", "a", "b=c", false},
      {"--name=", "name", "", false},
      {"--noname=v", "name", "v", true},
      {"-", "", nullptr, false},
      {"--", "", nullptr, false},
      {"--=v", "", "v", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    char buffer[1024];
    const char* name;
    const char* value;
    bool negated;
    FlagList::SplitArgument(c.arg, buffer, sizeof(buffer), &name, &value,
                            &negated);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    // A null value and an empty one are different results: after null the parser takes the next
    // argument for a non-boolean flag, after an empty one it does not.
    if (c.value == nullptr)
      EXPECT_EQ(value, nullptr);
    else
      EXPECT_STREQ(value, c.value);
    EXPECT_EQ(negated, c.negated);
  }
}

TEST_F(FlagsTest, AcceptedArguments) {
  // strtod returns infinity for a number too large for a double, and the parser accepts it.
  const double inf = std::numeric_limits<double>::infinity();
  // Each row gives the arguments and then the value of all four flags after the parse, the
  // untouched ones at their defaults.
  struct Case {
    std::vector<const char*> args;
    bool kill;
    int loglevel;
    const char* logfile;
    double ratio;
  } cases[] = {
      {{"-loglevel=3"}, false, 3, "default.log", 1.5},
      {{"--loglevel=3"}, false, 3, "default.log", 1.5},
      {{"--loglevel", "3"}, false, 3, "default.log", 1.5},
      {{"--loglevel="}, false, 0, "default.log", 1.5},
      {{"--loglevel=-7"}, false, -7, "default.log", 1.5},
      {{"--loglevel=2147483647"}, false, 2147483647, "default.log", 1.5},
      {{"--loglevel=-2147483648"}, false, -2147483647 - 1, "default.log", 1.5},
      {{"--kill"}, true, 5, "default.log", 1.5},
      {{"--kill", "--nokill"}, false, 5, "default.log", 1.5},
      {{"-kill", "-nokill"}, false, 5, "default.log", 1.5},
      {{"--logfile="}, false, 5, "", 1.5},
      {{"--logfile", "x.log"}, false, 5, "x.log", 1.5},
      // A non-boolean takes the next argument whatever it looks like.
      {{"--logfile", "--loglevel"}, false, 5, "--loglevel", 1.5},
      {{"--ratio=0.25"}, false, 5, "default.log", 0.25},
      {{"--ratio", "-2e3"}, false, 5, "default.log", -2000.0},
      {{"--ratio=1e-400"}, false, 5, "default.log", 0.0},  // underflow is fine
      // A number beyond the range is held to it and accepted, so the flags
      // after it are still read.
      {{"--loglevel=2147483648", "--kill"}, true, 2147483647, "default.log",
       1.5},
      {{"--loglevel=-2147483649"}, false, -2147483647 - 1, "default.log", 1.5},
      {{"--loglevel=99999999999999999999"}, false, 2147483647, "default.log",
       1.5},
      {{"--ratio=1e999", "--loglevel=1"}, false, 1, "default.log", inf},
      {{"--ratio=-1e999"}, false, 5, "default.log", -inf},
      // Arguments that are not flags are passed over, never reported.
      {{"a", "--kill", "b", "--loglevel", "2", "c"}, true, 2, "default.log",
       1.5},
      {{"nokill", "loglevel=9", "x"}, false, 5, "default.log", 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    ResetFlags();
    // Has to outlive the checks below, because FLAG_logfile may point into its strings.
    Args args(c.args);
    std::string err;
    EXPECT_EQ(Parse(args, &err), 0);
    EXPECT_EQ(err, "");
    // Without removal the count stays as it was; the extra one is the program name.
    EXPECT_EQ(*args.argc(), static_cast<int>(c.args.size() + 1));
    EXPECT_EQ(FLAG_kill, c.kill);
    EXPECT_EQ(FLAG_loglevel, c.loglevel);
    EXPECT_STREQ(FLAG_logfile, c.logfile);
    EXPECT_DOUBLE_EQ(FLAG_ratio, c.ratio);
  }
}

TEST_F(FlagsTest, StringFlagPointsIntoArgv) {
  Args args({"--logfile=out.log"});
  std::string err;
  ASSERT_EQ(Parse(args, &err), 0);
  // Compares addresses and not text: the value is not copied, so argv must live as long as the
  // flag is read.
  EXPECT_EQ(FLAG_logfile, args.argv()[1] + std::strlen("--logfile="));
}

TEST_F(FlagsTest, RejectedArguments) {
  // An illegal value is reported after the variable took what was read.
  struct Case {
    std::vector<const char*> args;
    // Position in argv of the flag argument, counted with the program name as 0. For "a",
    // "--loglevel" it is 2.
    int index;
    const char* message;
    // These defaults match the flags' own, so a row lists values only up to the last one that
    // changed. "--kill=1" leaves true because a boolean is set before its value is rejected, and
    // "0x10" leaves 0 because base 10 reading stops at the x.
    bool kill = false;
    int loglevel = 5;
    const char* logfile = "default.log";
    double ratio = 1.5;
  } cases[] = {
      {{"--verbose"}, 1, "Error: unrecognized flag --verbose\n"},
      {{"x", "-"}, 2, "Error: unrecognized flag -\n"},
      {{"--"}, 1, "Error: unrecognized flag --\n"},
      {{"--LOGLEVEL=1"}, 1, "Error: unrecognized flag --LOGLEVEL=1\n"},
      {{"--logfile"}, 1,
       "Error: missing value for flag --logfile of type string\n"},
      {{"a", "--loglevel"}, 2,
       "Error: missing value for flag --loglevel of type int\n"},
      {{"--kill=1"}, 1, "Error: illegal value for flag --kill=1 of type bool\n",
       true},
      {{"--nokill=1"}, 1,
       "Error: illegal value for flag --nokill=1 of type bool\n"},
      {{"--nologlevel=3"}, 1,
       "Error: illegal value for flag --nologlevel=3 of type int\n", false, 3},
      {{"--nologfile", "x"}, 1,
       "Error: illegal value for flag --nologfile of type string\n", false, 5,
       "x"},
      {{"--loglevel=12ab"}, 1,
       "Error: illegal value for flag --loglevel=12ab of type int\n", false,
       12},
      {{"--loglevel", "0x10"}, 1,
       "Error: illegal value for flag --loglevel of type int\n", false, 0},
      {{"--loglevel=1.5"}, 1,
       "Error: illegal value for flag --loglevel=1.5 of type int\n", false, 1},
      {{"--ratio=2.5x"}, 1,
       "Error: illegal value for flag --ratio=2.5x of type float\n", false, 5,
       "default.log", 2.5},
      {{"--loglevel=99999999999999999999x"}, 1,
       "Error: illegal value for flag --loglevel=99999999999999999999x of type "
       "int\n",
       false, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    ResetFlags();
    Args args(c.args);
    std::string err;
    EXPECT_EQ(Parse(args, &err), c.index);
    // The message quotes the flag argument as typed, dashes and "=" part included, but not a value
    // given as a separate argument.
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(FLAG_kill, c.kill);
    EXPECT_EQ(FLAG_loglevel, c.loglevel);
    EXPECT_STREQ(FLAG_logfile, c.logfile);
    EXPECT_DOUBLE_EQ(FLAG_ratio, c.ratio);
  }
}

TEST_F(FlagsTest, ErrorStopsTheParseAndKeepsEarlierFlags) {
  Args args({"--kill", "--loglevel=2", "--bogus", "--logfile=x", "--ratio=3"});
  std::string err;
  // --bogus is argv[3], after the program name and two accepted flags. Removal is requested to
  // show that an error returns before it is completed.
  EXPECT_EQ(Parse(args, &err, /*remove=*/true), 3);
  EXPECT_EQ(err, "Error: unrecognized flag --bogus\n");
  EXPECT_TRUE(FLAG_kill);
  EXPECT_EQ(FLAG_loglevel, 2);
  EXPECT_STREQ(FLAG_logfile, "default.log");  // after the error: not looked at
  EXPECT_DOUBLE_EQ(FLAG_ratio, 1.5);
  // An error returns before the gaps are closed: argc is unchanged.
  EXPECT_EQ(*args.argc(), 6);
}

TEST_F(FlagsTest, RemovalCompactsArgv) {
  // In the first row argc is 7, and slots 2, 4 and 5 are cleared for --kill, --loglevel and its
  // value 2. Then a, b and c move to slots 1 to 3 and argc becomes 4.
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> remaining;
  } cases[] = {
      {{"a", "--kill", "b", "--loglevel", "2", "c"}, {"a", "b", "c"}},
      {{"--logfile", "f", "--ratio=2"}, {}},
      {{"x", "y"}, {"x", "y"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    ResetFlags();
    Args args(c.args);
    // Kept as a pointer so the check below shows that slot 0 was not touched; both clearing and
    // closing up start at slot 1.
    char* program = args.argv()[0];
    std::string err;
    EXPECT_EQ(Parse(args, &err, /*remove=*/true), 0);
    EXPECT_EQ(args.argv()[0], program);
    EXPECT_EQ(*args.argc(), static_cast<int>(c.remaining.size() + 1));
    EXPECT_EQ(args.Remaining(), c.remaining);
  }
  // The second row set this flag to "f" inside an Args that is now gone. The rows after it reset
  // the flag and do not set it, so reading it here is valid.
  EXPECT_STREQ(FLAG_logfile, "default.log");
}

TEST(WindowsCommandLineArgumentsTest, HoldsTheProcessArguments) {
  WindowsCommandLineArguments args;
  ASSERT_GE(args.argc(), 1);
  // glibc sets program_invocation_name from the argv[0] the process was started with, which gives
  // an independent value to compare with.
  EXPECT_STREQ(args.argv()[0], program_invocation_name);
  for (int i = 0; i < args.argc(); ++i)
    ASSERT_NE(args.argv()[i], nullptr);
  // The array has one slot more than argc for this closing null.
  EXPECT_EQ(args.argv()[args.argc()], nullptr);
}

}  // namespace
}  // namespace vesk_base
