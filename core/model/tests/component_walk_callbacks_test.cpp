// The component callbacks inside stand-ins of the model's walk and the
// writer's two visitors, on a small graph of characters.
#include "kip/model/component_walk_callbacks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kip/runtime/failure.h"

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
  void TearDown() override { SetComponentWalkHooks({}); }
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

}  // namespace
}  // namespace kip
