// The font reader on hand-made programs: the graphics operators, the
// comment conventions, the conversion of font dictionaries and the two
// glyph decoders, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/postscript/eexec.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

Obj HeapOf(const std::string& bytes) {
  Obj heap = Send<sel::New_t>(kClass_HeapStream);
  int32_t n = static_cast<int32_t>(bytes.size());
  if (n > 0) StreamWrite(heap, &n, bytes.data());
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}

// A value as text: numbers as "%g", arrays in brackets.
std::string Text(Obj v) {
  if (v && ObjectIsKindOf(v, kClass_SharedArray)) {
    std::string out = "[";
    for (int32_t i = 0; i < PsOpLength(v); ++i) out += (i ? " " : "") + Text(PsOpGet(v, i));
    return out + "]";
  }
  std::string t = XObjText(v, false);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

class FontReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
  }
  void SetUp() override { PSFontReadTakeLog(); }
  void TearDown() override { SetPSReadChoices({}); }

  // Runs text through a FontXecutive under the read's state and answers
  // the operand stack as text.
  std::string RunInRead(const std::string& text) {
    FailFrame frame;
    Obj x = ObjectRetain(NewXecutive(kClass_FontXecutive));
    Matrix m;
    MatrixSetScale(&m, kReadScaleHigh, kReadScaleHigh);
    MGBeginRead(m);
    XBatchText(x, text);
    std::string out;
    Obj stack = XOperandStack(x);
    for (int32_t i = XStackDepth(stack) - 1; i >= 0; --i) {
      if (!out.empty()) out += ' ';
      out += Text(XStackPeek(stack, i));
    }
    depthAfter_ = MGSaveDepth();
    MGRestoreAll();
    ObjectRelease(x);
    return out;
  }

  // Reads a whole font program; the font (retained) or null, and the failure.
  Obj Read(const std::string& bytes, CaughtFailure* failure = nullptr) {
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] {
      Obj heap = ObjectRetain(HeapOf(bytes));
      struct Release {
        Obj o;
        ~Release() { ObjectRelease(o); }
      } release{heap};
      font = PSFontRead(heap);
      if (font) ObjectRetain(font);
    });
    if (failure) *failure = caught;
    return font;
  }

  int32_t depthAfter_ = 0;
};

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---- graphics operators ----

TEST_F(FontReadTest, GraphicsOperatorsWorkOnTheReadsState) {
  struct Case {
    const char* program;
    const char* stack;
  } cases[] = {
      {"matrix currentmatrix", "[16.6667 0 0 16.6667 0 0]"},
      {"matrix defaultmatrix", "[16.6667 0 0 16.6667 0 0]"},
      {"2 3 matrix scale", "[2 0 0 3 0 0]"},
      {"4 5 matrix translate", "[1 0 0 1 4 5]"},
      {"0 0 transform", "0 0"},
      {"3 0 transform", "50 0"},
      {"2 3 scale 1 1 transform", "33.3333 50"},
      {"10 20 translate 0 0 transform", "166.667 333.333"},
      {"50 0 itransform", "3 0"},
      {"1 1 [2 0 0 2 5 5] transform", "7 7"},
      {"1 1 [2 0 0 2 5 5] dtransform", "2 2"},
      {"10 rotate 7", "7"},
      {"grestore 1", "1"},
      {"2 setlinewidth currentlinewidth 1 setlinecap currentlinecap", "2 1"},
      {"gsave 3 setlinewidth grestore currentlinewidth", "1"},
      {"[1 0 0 1 10 0] concat 0 0 transform", "166.667 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(RunInRead(c.program)), c.stack) << c.program;
}

TEST_F(FontReadTest, SavesAreUndoneAndBounded) {
  RunInRead("gsave gsave grestore");
  EXPECT_EQ(depthAfter_, 1);
  EXPECT_EQ(MGSaveDepth(), 0);
  std::string many;
  for (int i = 0; i < 40; ++i) many += "gsave ";
  RunInRead(many);
  EXPECT_EQ(depthAfter_, kMaxGraphicsSaves);
  // Outside a read defaultmatrix answers the canvas (the identity).
  FailFrame frame;
  Obj x = ObjectRetain(NewXecutive(kClass_MGXecutive));
  XBatchText(x, "matrix defaultmatrix");
  EXPECT_EQ(Text(XPeek(x, 0)), "[1 0 0 1 0 0]");
  ObjectRelease(x);
  // A plain executive ignores the graphics operators.
  Obj plain = ObjectRetain(NewXecutive());
  XBatchText(plain, "5 currentpoint");
  EXPECT_EQ(XStackDepth(XOperandStack(plain)), 1);
  ObjectRelease(plain);
}

}  // namespace
}  // namespace kip
