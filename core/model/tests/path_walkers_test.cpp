// The two path walkers: the width words of pen-drawn paths scaled with the
// path, and the selection transform's step over components.
#include <gtest/gtest.h>

#include <vector>

#include "kip/model/path_select.h"
#include "kip/model/path_triple_widths.h"
#include "path_test_support.h"

namespace kip::testing {
namespace {

// Checks two operations that go over a path: one scales the width word each triple keeps in its
// out flags, the other moves components by a matrix. The width test drives the walk once through a
// recording callback and once through the whole-path call, and expects equal words. The component
// test selects some of three references, transforms the selection and reads the matrices back.
class PathWalkersTest : public PathOpsTest {};

// Records which triples a walk writes back.
struct WriteBacks {
  std::vector<int32_t> changed;
  Fixed factor;
};
bool ScaleAndRecord(TripleVisit* v, void* data) {
  auto* w = static_cast<WriteBacks*>(data);
  ScaleTripleWidth(v, &w->factor);
  if (v->changed) w->changed.push_back(v->index);
  // A false result lets the walk go on; the test relies on this to see later triples and on the
  // walk itself returning false.
  return false;
}

TEST_F(PathWalkersTest, WidthWordsShrinkByAnEighthInWholeEighths) {
  // The factor 0x2000 is 0.125 in 16.16, and halves round away from zero: 12 gives 1.5 and so 2,
  // 100 gives 12.5 and so 13, 4 gives 0.5 and so 1, while 3 gives 0.375 and drops to 0.
  const int16_t words[] = {12, -12, 100, 4, -4, 3, 0};
  const int16_t expected[] = {2, -2, 13, 1, -1, 0, 0};
  Obj path = NewCubicPath();
  for (int16_t w : words) {
    PathTriple t{};
    t.anchor.kind = kPointAnchor;
    t.out.flags = static_cast<uint16_t>(w);
    Send<sel::PathInsertTriple_t>(path, -1, false, &t);
  }
  WriteBacks w{{}, 0x2000};
  EXPECT_FALSE(Send<sel::PathTripleForAll_t>(path, &ScaleAndRecord, &w));
  // Every non-zero word is written back, the zero word is not.
  EXPECT_EQ(w.changed, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  for (int i = 0; i < 7; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, i, &t);
    EXPECT_EQ(static_cast<int16_t>(t.out.flags), expected[i]) << words[i];
  }
  // The whole-path form gives the same words.
  Obj again = NewCubicPath();
  for (int16_t word : words) {
    PathTriple t{};
    t.anchor.kind = kPointAnchor;
    t.out.flags = static_cast<uint16_t>(word);
    Send<sel::PathInsertTriple_t>(again, -1, false, &t);
  }
  EXPECT_FALSE(PathScaleTripleWidths(again, 0x2000));
  for (int i = 0; i < 7; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(again, i, &t);
    EXPECT_EQ(static_cast<int16_t>(t.out.flags), expected[i]) << words[i];
  }
  ObjectFree(path);
  ObjectFree(again);
}

TEST_F(PathWalkersTest, OnlySelectedComponentsMoveWithTheSelection) {
  Char(65);
  Obj ch = Char(66);
  Obj path = PathOf(ch);
  Matrix identity;
  for (int i = 0; i < 3; ++i) CompPathAppend(path, NewCharCompPath(font_, identity, 65));
  Obj list = Send<sel::GetPathList_t>(path);
  for (int i : {0, 2}) Send<sel::SetUserPathFlags_t>(MListAt(list, i), 1u);
  Matrix move;
  MatrixSetTranslate(&move, F(30), F(-5));
  PathTransformSelection(path, kKeySelection, 0, move, nullptr);
  for (int i = 0; i < 3; ++i) {
    Matrix m;
    Send<sel::GetMatrix_t>(MListAt(list, i), &m, nullptr);
    EXPECT_EQ(m.fx(4), i == 1 ? 0 : F(30)) << i;
    EXPECT_EQ(m.fx(5), i == 1 ? 0 : F(-5)) << i;
  }
  // Called directly on the unselected component, the step reports false and must leave the matrix
  // as it was.
  EXPECT_FALSE(TransformSelectedComponent(MListAt(list, 1), 1, &move));
  Matrix m;
  Send<sel::GetMatrix_t>(MListAt(list, 1), &m, nullptr);
  EXPECT_EQ(m.fx(4), 0);
}

}  // namespace
}  // namespace kip::testing
