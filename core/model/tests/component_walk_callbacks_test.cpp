// The component callbacks inside stand-ins of the model's walk and the
// writer's two visitors, on a small graph of characters; then the model's
// own walk and visitors on the characters of a font.
#include "kip/model/component_walk_callbacks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "model_fixture.h"

namespace kip {
namespace {

// A character: a name, a write mark and its components (character numbers;
// a number missing from the font makes a component without a character).
struct Char {
  std::string name;
  std::vector<int> components;
  bool mark = false;
};
struct Component {
  int number;
};

std::map<int, Char>* gFont;
int gCalls = 0;
std::string gFailOn;

Obj AsObj(void* p) { return reinterpret_cast<Obj>(p); }

// The model's walk: the path list from its last item to its first.
void EachComponent(Char& c, ComponentProc proc, void* data) {
  std::vector<Component> comps;
  for (int n : c.components) comps.push_back({n});
  for (int16_t i = static_cast<int16_t>(comps.size()) - 1; i >= 0; --i) {
    ++gCalls;
    if (proc(AsObj(&comps[i]), i, data)) break;
  }
}

void ClearMarks(Obj character, void* data) {
  Char& c = *reinterpret_cast<Char*>(character);
  if (!c.mark) return;
  c.mark = false;
  EachComponent(c, &ComponentUnmarkProc, data);
}

void WriteWithComponents(Obj character, void* data) {
  Char& c = *reinterpret_cast<Char*>(character);
  if (c.mark) return;
  if (c.name == gFailOn) RaiseFailure(kFailShortWrite, 0);
  static_cast<std::vector<std::string>*>(data)->push_back(c.name);
  c.mark = true;
  try {
    EachComponent(c, &ComponentWriteProc, data);
  } catch (...) {
    c.mark = false;
    throw;
  }
}

class ComponentWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFont = &font;
    gCalls = 0;
    gFailOn.clear();
    ComponentWalkHooks hooks;
    hooks.getCharCompChar = [](Obj component) -> Obj {
      auto it = gFont->find(reinterpret_cast<Component*>(component)->number);
      return it == gFont->end() ? nullptr : AsObj(&it->second);
    };
    hooks.charClearWriteMarks = &ClearMarks;
    hooks.charWriteWithComponents = &WriteWithComponents;
    SetComponentWalkHooks(hooks);
  }
  void TearDown() override { SetComponentWalkHooks(ModelComponentWalkHooks()); }
  std::vector<std::string> Output(int number) {
    std::vector<std::string> written;
    ClearMarks(AsObj(&font[number]), &written);
    WriteWithComponents(AsObj(&font[number]), &written);
    return written;
  }
  std::map<int, Char> font;
};

TEST_F(ComponentWalkTest, EachReferencedCharacterIsWrittenOnceDepthFirst) {
  // Adieresis = A + dieresis (+ a missing number 99); A = stem + bar; stem =
  // serif; dieresis = dot + dot (shared); the last component comes first.
  font[1] = {"Adieresis", {2, 99, 3}};
  font[2] = {"A", {4, 5}};
  font[3] = {"dieresis", {6, 6}};
  font[4] = {"stem", {7}};
  font[5] = {"bar", {}};
  font[6] = {"dot", {}};
  font[7] = {"serif", {}};
  EXPECT_EQ(Output(1), (std::vector<std::string>{"Adieresis", "dieresis", "dot", "A", "bar", "stem", "serif"}));
  EXPECT_EQ(gCalls, 8);  // every component visited, the missing one and the shared one too
  // Writing again after clearing gives the same output.
  EXPECT_EQ(Output(1).size(), 7u);
  EXPECT_EQ(Output(5), std::vector<std::string>{"bar"});  // no components: no callback
}

TEST_F(ComponentWalkTest, ACycleEndsWhereItComesBack) {
  font[1] = {"a", {2}};
  font[2] = {"b", {1, 2}};
  EXPECT_EQ(Output(1), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ComponentWalkTest, AFailurePassesThroughAndClearsTheMarksOnItsWay) {
  font[1] = {"a", {2}};
  font[2] = {"b", {3}};
  font[3] = {"c", {}};
  gFailOn = "c";
  std::vector<std::string> written;
  FailFrame frame;
  EXPECT_THROW(WriteWithComponents(AsObj(&font[1]), &written), Failure);
  EXPECT_FALSE(font[1].mark);
  EXPECT_FALSE(font[2].mark);
}

// ---- the model's walk and visitors ----

class ModelComponentWalkTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    doc = ObjectRetain(NewDocumentWithNewFont());
    font = TagDictGet(doc, tag::font);
    previous = SetCharEntryWriter([](Obj, int32_t number, void* context) {
      if (number == gFailNumber) RaiseFailure(kFailShortWrite, number);
      static_cast<std::vector<int>*>(context)->push_back(number);
    });
    gFailNumber = -1;
  }
  void TearDown() override {
    SetCharEntryWriter(previous);
    ObjectRelease(doc);
    ModelTest::TearDown();
  }
  // Character number with references to the given numbers, in path order.
  Obj Char(int number, std::vector<int> refs) {
    Obj ch = FontGetChar(font, number, nullptr, 1);
    for (int r : refs) CompPathAppend(TagDictGet(ch, tag::path), NewCharCompPath(font, MatrixFixedIdentity(), r));
    return ch;
  }
  // What the writer outputs for one character, as it calls the visitors.
  std::vector<int> Output(int number) {
    Obj ch = FontGetChar(font, number, nullptr, 0);
    std::vector<int> written;
    CharClearWriteMarks(ch, &written);
    CharWriteWithComponents(ch, &written);
    return written;
  }
  bool Marked(int number) { return (AtomGetFlags(FontGetChar(font, number, nullptr, 0)) & 1) != 0; }

  static inline int gFailNumber = -1;
  Obj doc = nullptr;
  Obj font = nullptr;
  CharEntryWriter previous = nullptr;
};

TEST_F(ModelComponentWalkTest, TheWalkGoesLastToFirstAndStopsOnTrue) {
  Obj ch = Char(1, {2, 3, 4});
  struct Seen {
    std::vector<int> indexes;
    size_t stopAt;
  } seen{{}, 99};
  auto record = [](Obj comp, int16_t index, void* d) {
    auto* s = static_cast<Seen*>(d);
    EXPECT_TRUE(ObjectIsKindOf(comp, kClass_CharCompPath));
    s->indexes.push_back(index);
    return s->indexes.size() == s->stopAt;
  };
  EXPECT_FALSE(CharEachComponent(ch, +record, &seen));
  EXPECT_EQ(seen.indexes, (std::vector<int>{2, 1, 0}));
  seen = {{}, 2};
  EXPECT_TRUE(CharEachComponent(ch, +record, &seen));
  EXPECT_EQ(seen.indexes, (std::vector<int>{2, 1}));
  EXPECT_FALSE(CharEachComponent(Char(5, {}), +record, &seen));  // nothing to visit
}

TEST_F(ModelComponentWalkTest, EachCharacterOnceDepthFirstAndCyclesEnd) {
  // 1 = 2 + 99 (missing) + 3; 2 = 4; 4 = 5 (three deep); 3 = 6 + 6 (shared);
  // 6 refers back to 1 (a cycle).
  Char(1, {2, 99, 3});
  Char(2, {4});
  Char(3, {6, 6});
  Char(4, {5});
  Char(5, {});
  Char(6, {1});
  EXPECT_EQ(Output(1), (std::vector<int>{1, 3, 6, 2, 4, 5}));
  // The marks stay until the next output clears them: the same again.
  EXPECT_TRUE(Marked(5));
  EXPECT_EQ(Output(1), (std::vector<int>{1, 3, 6, 2, 4, 5}));
  EXPECT_EQ(Output(5), std::vector<int>{5});
}

TEST_F(ModelComponentWalkTest, AFailureClearsTheMarksOfTheCharactersOnItsWay) {
  Char(1, {2});
  Char(2, {3});
  Char(3, {});
  gFailNumber = 3;
  std::vector<int> written;
  Obj first = FontGetChar(font, 1, nullptr, 0);
  try {
    CharWriteWithComponents(first, &written);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), kFailShortWrite);
    EXPECT_EQ(f.value(), 3);
  }
  EXPECT_EQ(written, (std::vector<int>{1, 2}));
  EXPECT_FALSE(Marked(1));
  EXPECT_FALSE(Marked(2));
  gFailNumber = -1;
  EXPECT_EQ(Output(1), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace kip
