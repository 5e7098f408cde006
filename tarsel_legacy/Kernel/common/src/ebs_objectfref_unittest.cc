/*
 * Tests that references survive text and binary storage, that copies clone while pointers share,
 * and how names resolve, load and fail. Helpers turn references into bytes and back in memory,
 * while the file tests build a test folder and point QMX_PATH into it. That variable belongs to
 * the whole process, so the tests rely on a guard object to put it back.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Sets QMX_PATH while it lives.
class QmxPath {
 public:
  explicit QmxPath(const std::string& valueA) {
    const char* oldL = getenv("QMX_PATH");
    had_ = oldL != nullptr;
    // Copied into a string, as setenv may invalidate the pointer from getenv.
    if (had_) old_ = oldL;
    setenv("QMX_PATH", valueA.c_str(), 1);
  }
  ~QmxPath() {
    if (had_) {
      setenv("QMX_PATH", old_.c_str(), 1);
    } else {
      unsetenv("QMX_PATH");
    }
  }

 private:
  // Tells an unset variable from an empty one, so that the destructor restores the right state.
  bool had_ = false;
  std::string old_;
};

std::string refBytes(const ebs_ObjectFRef& refA, esm_IOType typeA) {
  esm_OutMemStream outL(typeA);
  refA.write(outL);
  // The explicit size keeps zero bytes, which binary output may hold.
  return std::string(reinterpret_cast<const char*>(outL.buffer()),
                     static_cast<size_t>(outL.size()));
}

// The stream is gone once the reference is returned, so a later object() has to work from the name
// and folder read here.
ebs_ObjectFRef refFromBytes(const std::string& bytesA, esm_IOType typeA) {
  esm_InMemStream inL(bytesA.data(), static_cast<int64>(bytesA.size()), typeA);
  ebs_ObjectFRef refL;
  refL.read(inL);
  return refL;
}

int32 intOf(const ebs_Object* objectA) {
  // The cast gives null for a null pointer and for another class alike, so -999 covers both; no
  // test stores it as a value.
  const ebs_IntObj* intL = dynamic_cast<const ebs_IntObj*>(objectA);
  return intL != nullptr ? intL->valueE : -999;
}

// The returned pointer keeps the object alive after the stream has gone; callers use get() on it
// within the same expression.
ebs_ObjectPtr readFile(const std::string& fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA.c_str(), esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  return ptrL;
}

// Three contents by two io types give six round trips; the exact bytes are checked for text.
TEST(EbsObjectFRefTest, StoredFormsRoundTrip) {
  ebs_ObjectFRef inlineL;
  inlineL = ebs_IntObj(7);
  ebs_ObjectFRef namedL;
  namedL.ptrE.setFileName("a/b.txt");
  ebs_ObjectFRef emptyL;
  struct Case {
    const ebs_ObjectFRef* ref;
    const char* text;
    int32 value;  // of the object read back; -999: none
    const char* name;
  } casesL[] = {
      {&inlineL, "ebs_ObjectFRef to ebs_IntObj 7 ", 7, ""},
      {&namedL, "ebs_ObjectFRef to \"a\\b.txt\"", -999, "a\\b.txt"},
      {&emptyL, "ebs_ObjectFRef to NULL ", -999, ""},
  };
  for (const Case& caseL : casesL) {
    EXPECT_EQ(refBytes(*caseL.ref, esm_IO_ASCII), caseL.text);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      ebs_ObjectFRef backL = refFromBytes(refBytes(*caseL.ref, typeL), typeL);
      // Looks at the pointer directly, because object() would try to open the named file, which
      // does not exist here.
      EXPECT_EQ(intOf(backL.ptrE.objectE.get()), caseL.value) << caseL.text;
      EXPECT_EQ(std::string(backL.ptrE.fileNameE.cStr() ? backL.ptrE.fileNameE.cStr() : ""),
                caseL.name) << caseL.text;
    }
  }
  // An empty reference compares unequal to anything.
  EXPECT_FALSE(emptyL == ebs_IntObj(0));
  // Compared by value: the argument is a separate object from the one held.
  EXPECT_TRUE(inlineL == ebs_IntObj(7));
  // A bare quoted name is accepted where a reference is expected.
  ebs_ObjectFRef bareL = refFromBytes("\"x/y.txt\"", esm_IO_ASCII);
  EXPECT_STREQ(bareL.ptrE.fileNameE.cStr(), "x\\y.txt");
  // The name has no leading "./", so no folder is kept whatever the stream.
  EXPECT_TRUE(bareL.ptrE.directoryE.lengthE == 0);
  // Unknown content.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { refFromBytes("nonsense here", esm_IO_ASCII); }),
            "ert_Error ebs_ObjectFRef& ebs_ObjectFRef::read( esm_InStream& inA ): unknown "
            "file format\n...reading:\nnonsense here");
}

TEST(EbsObjectFRefTest, CopiesCloneWhilePointersShare) {
  ebs_ObjectFRef refL;
  // The assignment returns the clone held inside, not the temporary, so its address can be
  // compared with the copy's.
  ebs_Object& heldL = (refL = ebs_IntObj(3));
  ebs_ObjectFRef copyL(refL);
  EXPECT_NE(copyL.ptrE.objectE.get(), &heldL);
  EXPECT_EQ(intOf(copyL.ptrE.objectE.get()), 3);
  ebs_ObjectFRef& selfL = refL;
  // Self-assignment swaps the object for its own clone: the value stays 3, but heldL must not be
  // used after this.
  refL = selfL;
  EXPECT_EQ(intOf(refL.ptrE.objectE.get()), 3);

  ebs_ObjectFRPtr ptrL;
  // Copying the pointer adds a holder instead of making a clone.
  ptrL.objectE = refL.ptrE.objectE;
  ptrL.setDirectory("\\dir");
  ebs_ObjectFRPtr sharedL(ptrL);
  EXPECT_EQ(sharedL.objectE.get(), ptrL.objectE.get());
  // The copy leaves the folder behind, which is why ebs_ObjectFList::ptr sets it again.
  EXPECT_EQ(sharedL.directoryE.lengthE, 0);
  // Held by refL, ptrL and sharedL.
  EXPECT_EQ(ptrL.objectE->refCountE, 3);
  // Unloading keeps an inline object; a referenced one is let go.
  ptrL.unload();
  EXPECT_TRUE(ptrL.objectE);
  ptrL.setFileName("n.txt");
  ptrL.unload();
  EXPECT_FALSE(ptrL.objectE);
  // ptrL has let go, leaving refL and sharedL.
  EXPECT_EQ(sharedL.objectE->refCountE, 2);
}

TEST(EbsObjectFRefTest, ReferencesResolveAgainstTheFileOrAlongThePath) {
  TarselTestFolder folderL;
  folderL.make("model/");
  folderL.make("lib/");
  // The same file name with different numbers tells which folder was used: 1 for model, 2 for lib.
  folderL.make("model/part.txt", "ebs_IntObj 1 ");
  folderL.make("lib/part.txt", "ebs_IntObj 2 ");
  std::string modelL = folderL.make("model/model.txt", "ebs_ObjectFRef to \"./part.txt\"");
  // The entries are parted by a semicolon, here with a blank after it. The first folder was not
  // made, so the search must go on to the second.
  QmxPath pathL(folderL.path() + "/none; " + folderL.path() + "/lib");
  // From a file: "./" is its own folder.
  EXPECT_EQ(intOf(readFile(modelL).get()), 1);
  // Without a file path the name is searched along QMX_PATH.
  ebs_ObjectFRef refL = refFromBytes("ebs_ObjectFRef to \"./part.txt\"", esm_IO_ASCII);
  // Reading keeps the name and opens nothing, so there is no object yet.
  EXPECT_FALSE(refL.ptrE.objectE);
  ebs_ObjectFRef bareL = refFromBytes("\"part.txt\"", esm_IO_ASCII);
  EXPECT_EQ(intOf(bareL.object()), 2);
  EXPECT_TRUE(bareL.ptrE.accessible(4));
  // A loaded reference is still written as its name; collectivate keeps the
  // object inline.
  EXPECT_EQ(refBytes(bareL, esm_IO_ASCII), "ebs_ObjectFRef to \"part.txt\"");
  // Clears the name, so the next write has to store the object itself.
  bareL.ptrE.collectivate();
  EXPECT_EQ(refBytes(bareL, esm_IO_ASCII), "ebs_ObjectFRef to ebs_IntObj 2 ");
  // A quoted name read from a file keeps that file's folder made absolute.
  folderL.make("model/quoted.txt", "\"./part.txt\"");
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(
      (folderL.path() + "/model/quoted.txt").c_str(), esm_IO_AUTO);
  ebs_ObjectFRef quotedL;
  quotedL.read(*streamL);
  // Getting 1 rather than lib's 2 shows that the folder was kept from reading to first access.
  EXPECT_EQ(intOf(quotedL.object()), 1);
}

TEST(EbsObjectFRefTest, FailuresAndEmptyFiles) {
  TarselTestFolder folderL;
  QmxPath pathL(folderL.path());
  std::string emptyL = folderL.make("empty.txt", "");
  ebs_ObjectFRPtr ptrL;
  // Starts with an object, so that the null afterwards shows that the empty file dropped it.
  ptrL.objectE.create(ebs_IntObj::staticClassId());
  ptrL.load(ebs_String("empty.txt"));
  EXPECT_FALSE(ptrL.objectE);
  // With no name set the answer is false before any path is searched.
  EXPECT_FALSE(ebs_ObjectFRPtr().accessible(4));
  // A missing file raises the open error.
  ebs_ObjectFRef missingL = refFromBytes("\"missing.txt\"", esm_IO_ASCII);
  // Reading the missing name succeeded above; the error comes at first access.
  EXPECT_NE(tarselThrownText<esm_Error>([&] { missingL.object(); })
                .find("File not found"),
            std::string::npos);
  // A file that refers to itself stops at the nesting limit.
  std::string selfL = folderL.make("self.txt", "ebs_ObjectFRef to \"self.txt\"");
  // Loading self.txt starts another load of it, so 64 are open when the next is refused.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { readFile(selfL); }),
            "ert_Error void ebs_ObjectFRPtr::load(): file references nested deeper than 64");
  // Undetectable content, by stream kind.
  struct Case {
    // A string with its own length, because the binary case is made of zero bytes, which would end
    // a C string at once.
    std::string bytes;
    esm_IOType type;
    const char* text;
  } casesL[] = {
      {"what is this\nnext", esm_IO_ASCII,
       "ert_Error esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: Could "
       "not detect format of ascii stream\nCurrent line read:\nwhat is this"},
      {std::string("\0\0\0\0", 4), esm_IO_BINARY,
       "ert_Error esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: could "
       "not detect stream format"},
  };
  // The text case also shows that the message quotes the first line and leaves out "next".
  for (const Case& caseL : casesL) {
    esm_InMemStream inL(caseL.bytes.data(), static_cast<int64>(caseL.bytes.size()),
                        caseL.type);
    ebs_ObjectPtr readL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { ebs_readObjectPtr(readL, inL); }),
              caseL.text);
  }
  folderL.make("bad.txt", "what is this");
  // Only the fixed part of the message is compared, not the file's path.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readFile(folderL.path() + "/bad.txt"); })
                .find("Could not detect format of ascii file '"),
            std::string::npos);
  // A name whose extension the file-type table lists is created as that
  // class, never detected: the grey image reads the file as a PGM file.
  folderL.make("face.pgm", "ebs_IntObj 1 ");
  // Nothing is opened yet. The content would load as an ebs_IntObj if it were detected, so the PGM
  // error below proves that the extension chose the class.
  ebs_ObjectFRef imageL = refFromBytes("\"face.pgm\"", esm_IO_ASCII);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { imageL.object(); })
                .find("not implemented for io type esm_IO_PGM"),
            std::string::npos);
}

}  // namespace
