/*
 * Checks the stream references while unattached, attached to memory streams, and attached to the
 * standard descriptors. The start-up test works in a forked child, because it redirects descriptor
 * 1 and the start-up cannot be undone within a process. The child reports through its exit status,
 * and the parent then compares the file that the child wrote.
 */
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EsmStreamRefTest, UnattachedOutputRefusesEveryWrite) {
  esm_OutStreamRef ref;
  struct Case {
    // Lambdas without captures convert to this pointer type, so each row can hold a call beside
    // the signature its error must name.
    void (*call)(esm_OutStreamRef&);
    const char* signature;
  };
  const Case cases[] = {
      {[](esm_OutStreamRef& r) { r.sync(); }, "void esm_OutStreamRef::sync()"},
      {[](esm_OutStreamRef& r) { r._put(1); },
       "bool esm_OutStreamRef::_put( uint8 byteA )"},
      {[](esm_OutStreamRef& r) { r._write("ab", 1, 2); },
       "int64 esm_OutStreamRef::_write( const void* bufA, int64 typeSizeA, "
       "int64 sizeA )"},
      {[](esm_OutStreamRef& r) { r.write("text"); },
       "int64 esm_OutStreamRef::_write( const void* bufA, int64 sizeA )"},
      {[](esm_OutStreamRef& r) { (void)r.open(); },
       "bool esm_OutStreamRef::open() const;"},
      {[](esm_OutStreamRef& r) { r.tell(); }, "int64 esm_OutStreamRef::tell()"},
  };
  for (const Case& c : cases) {
    try {
      c.call(ref);
      // Reached only when the call did not throw; FAIL() then leaves the whole test.
      FAIL() << c.signature;
    } catch (const esm_Error& e) {
      EXPECT_EQ(std::string(e.text()),
                std::string("esm_Error ") + c.signature +
                    ": no output stream attached (forgot to initialize "
                    "library ?)");
    }
  }
}

TEST(EsmStreamRefTest, AttachSharesAndForwards) {
  esm_OutMemStream* memory = new esm_OutMemStream(esm_IO_BINARY);
  esm_OutStreamRef ref;
  ref.attach(*memory);
  // Creation counts as one reference and attach() adds the second.
  EXPECT_EQ(memory->refCountE, 2);
  ref.attach(*memory);
  // Attaching the stream already held must not raise the count, or the stream would never be
  // released.
  EXPECT_EQ(memory->refCountE, 2);
  esm_OutStreamRef second;
  second = ref;
  EXPECT_EQ(memory->refCountE, 3);
  --memory->refCountE;  // its creator lets it go; the references own it
  second.write(static_cast<int32>(1));
  // Written through one reference and seen through the other: the int32 moved the shared position
  // by 4 bytes.
  EXPECT_EQ(ref.tell(), 4);
  // The low byte comes first. The length is given because the zero bytes would otherwise end the
  // expected string after one character.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->buffer()), 4),
            std::string("\1\0\0\0", 4));
  EXPECT_EQ(ref.fileHandle(), 0);
  ref.attach(*new esm_OutMemStream(esm_IO_ASCII));
  --ref.stream()->refCountE;
  // Attaching another stream to |ref| gave up its share, so |second| is now the only owner.
  EXPECT_EQ(memory->refCountE, 1);
  EXPECT_TRUE(ref.ascii());

  esm_InStreamRef in;
  EXPECT_FALSE(in.isOpen());
  EXPECT_THROW(in._get(), esm_Error);
  const char text[] = "12 ab";
  // The size 5 leaves out the terminating zero, so the stream ends right after "ab".
  esm_InMemStream* source = new esm_InMemStream(text, 5, esm_IO_ASCII);
  // Drops the creator's count before attach() adds the reference's own, so that |in| alone owns
  // the stream.
  --source->refCountE;
  in.attach(*source);
  EXPECT_TRUE(in.isOpen());
  int32 value = 0;
  in.read(value);
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(in.match("ab"));
  EXPECT_TRUE(in.eof());
  // The memory stream has no file name, and the reference passes its null on.
  EXPECT_EQ(in.fileName(), nullptr);
}

TEST(EsmStandardStreamsTest, StartUpAttachesTheDescriptors) {
  TarselTestFolder folder;
  std::string outName = folder.path() + "/out.txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit status 0 means success, 2 that a write before the start-up did not throw, and 3 that
    // the references were not set up as expected.
    int status = 0;
    // The start-up runs once per process: when an earlier test of this
    // process made it, the references are attached already.
    if (esm_stdOut().stream() == nullptr) {
      try {
        esm_stdOut().write("early");
        status = 2;
      } catch (const esm_Error&) {
      }
    }
    int fd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Redirected before anything is written, so that the text sent to esm_stdOut() lands in the
    // file.
    dup2(fd, 1);
    esm_initStandardStreams();
    // The second call must change nothing; the writes and checks below run after both.
    esm_initStandardStreams();
    esm_stdOut().write("first ");
    esm_stdOut2().write("through the second reference");
    esm_stdOut2() << esm_endl;
    if (esm_stdOut2().flagsE != 0 || esm_stdOut().stream()->flagsE != 0 ||
        esm_stdOut().stream() != esm_stdOut2().stream() ||
        esm_stdIn().stream() == nullptr || !esm_stdErr().ascii()) {
      status = 3;
    }
    // _exit() runs no atexit handlers, so the flush at exit does not take place and the text must
    // have reached the file by now. It also keeps the child from running on into the remaining
    // tests.
    _exit(status);
  }
  int status = 0;
  // Waiting for the child comes first, since the file is complete only after it has ended.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(folder.read(outName), "first through the second reference\n");
}

}  // namespace
