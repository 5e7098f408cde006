/*
 * Checks the error classes from two sides at once: the text an error object carries, and the
 * process-wide last-error buffer. The tests expect an error built with a message to fill that
 * buffer, and the end of its last holder to empty it again unless a newer error has replaced the
 * text by then. Block scopes and catch clauses control when each error dies, so the order of the
 * statements is part of what is tested.
 */
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"

namespace {

TEST(ErtErrorTest, TextIsClassNameBlankAndMessage) {
  struct Case {
    // Owns a copy of the characters, because the temporary errors in the table are destroyed
    // before the loop reads the rows.
    std::string text;
    std::string expected;
  };
  // The last row is an error without a message: its text is empty, with no class name in front.
  const Case cases[] = {
      {ert_Error("f(): %s %i", "x", 3).text(), "ert_Error f(): x 3"},
      {ert_RangeError("r").text(), "ert_RangeError r"},
      {ert_NotImplementedError("n").text(), "ert_NotImplementedError n"},
      {esm_Error("e").text(), "esm_Error e"},
      {esm_BoundsError("b").text(), "esm_BoundsError b"},
      {esm_AccessError("a").text(), "esm_AccessError a"},
      {esm_HandleError("h").text(), "esm_HandleError h"},
      {esm_NotFoundError("nf").text(), "esm_NotFoundError nf"},
      {ert_Error().text(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(ErtErrorTest, LongTextKeptWholeBufferCut) {
  // The full text is 10 + 5000 characters; the buffer keeps "ert_Error " and the first 1013 of the
  // m's.
  std::string message(5000, 'm');
  ert_Error error("%s", message.c_str());
  EXPECT_EQ(std::string(error.text()), "ert_Error " + message);
  EXPECT_EQ(std::string(ert_lastErrorText()),
            ("ert_Error " + message).substr(0, 1023));
}

TEST(ErtErrorTest, DestructionEmptiesLastErrorText) {
  { ert_Error error("gone"); EXPECT_STREQ(ert_lastErrorText(), "ert_Error gone"); }
  EXPECT_STREQ(ert_lastErrorText(), "");
  // The thrown object dies when the handler is left, so catching an error counts as dealing with
  // it.
  try {
    throw esm_Error("thrown");
  } catch (const ert_Error&) {
  }
  EXPECT_STREQ(ert_lastErrorText(), "");
}

TEST(ErtErrorTest, StreamErrorsCaughtByTheirBases) {
  bool byStream = false;
  bool byBase = false;
  try {
    throw esm_NotFoundError("x");
  } catch (const esm_Error&) {
    byStream = true;
  }
  try {
    throw esm_NotFoundError("x");
  } catch (const ert_Error& e) {
    byBase = true;
    // The name is that of the thrown class although the reference has the base type.
    EXPECT_STREQ(e.className(), "esm_NotFoundError");
  }
  EXPECT_TRUE(byStream);
  EXPECT_TRUE(byBase);
  // A range error is no stream error.
  EXPECT_THROW(
      {
        try {
          throw ert_RangeError("r");
        } catch (const esm_Error&) {
        }
      },
      ert_RangeError);
}

TEST(ErtErrorTest, CopiesShareTextAndLastHolderEmptiesBuffer) {
  {
    ert_Error original("kept");
    {
      ert_Error copy(original);
      EXPECT_STREQ(copy.text(), "ert_Error kept");
      esm_Error assigned;
      // The temporary hands its text to the assigned error, which is then the only holder. It is
      // destroyed before the copy when the block ends.
      assigned = esm_Error("other");
      EXPECT_STREQ(ert_lastErrorText(), "esm_Error other");
    }
    // "other" went with its last holder; "kept" is no longer in the buffer.
    EXPECT_STREQ(ert_lastErrorText(), "");
    ert_Error again("again");
    ert_Error copy(again);
    // The copy still holds "again", so the buffer must stay filled until the outer block ends.
    again = original;  // drops one holder of "again"
    EXPECT_STREQ(ert_lastErrorText(), "ert_Error again");
  }
  EXPECT_STREQ(ert_lastErrorText(), "");
}

TEST(ErtErrorTest, WrappedRethrowKeepsItsTextInTheBuffer) {
  std::string seen;
  try {
    try {
      throw esm_Error("inner");
    } catch (const ert_Error& e) {
      // The inner error is still alive while its text is formatted. It is destroyed only after the
      // outer one has filled the buffer, and must leave that newer text alone.
      throw ert_Error("outer:\n%s", e.text());
    }
  } catch (const ert_Error& e) {
    // Read inside the handler, since the buffer is empty once the outer error is gone.
    seen = ert_lastErrorText();
    EXPECT_STREQ(e.text(), "ert_Error outer:\nesm_Error inner");
  }
  EXPECT_EQ(seen, "ert_Error outer:\nesm_Error inner");
  EXPECT_STREQ(ert_lastErrorText(), "");
}

}  // namespace
