// Commands and the document manager on the model of DejaVuSans.ttf
// (fonts-dejavu-core), built by fontTools at test time:
//   - random sequences of dictionary, keyed, edit and compound commands
//     (widths, outlines, Unicode values, kerning, removals, failing
//     procedures) undone to the very bytes of the document before them and
//     redone to the bytes after them, at undo depths 1, 3 and 100;
//   - a change of a glyph's outline reaches exactly the composites that use
//     it, directly or through others (the closure of fontTools' component
//     references), and "RefsChanged" relinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/char_edit.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/list.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "model_fixture.h"

namespace kip {

KIP_TEST_SELECTOR(TestHearComposite, 1250, void(Obj, Obj, Obj))

namespace {

std::vector<Obj> gReached;
void HearComposite(Obj, Obj, Obj value) { gReached.push_back(value); }

class DepthPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? depth : 0; }
  int32_t depth = 100;
};

struct DejaVu {
  testing::FontDump dump;
  std::string error;
  bool ok = false;
};
const DejaVu& DejaVuDump() {
  static DejaVu d = [] {
    DejaVu out;
    const std::string path = kip::testing::FindFont("DejaVuSans.ttf");
    if (path.empty()) {
      out.error = "DejaVuSans.ttf is missing (fonts-dejavu-core)";
      return out;
    }
    FailFrame frame;
    out.ok = testing::DumpFont(path, 0, kMaxFontGlyphs, &out.dump, &out.error, true, false);
    return out;
  }();
  return d;
}

// The document's bytes with the characters' edit marks set aside: the
// written bit of "flags" (a change clears it, writing sets it) and the
// edit counter "changed" (which counts every edit, undos and redos
// included, and the setting of the written bit).  They record that edits
// happened, so they are the values undoing does not bring back.  The bit
// is set and the counter dropped before writing, so writing finds nothing
// to mark.
using Writer = std::function<std::string(Obj)>;
std::string Bytes(Obj doc, const Writer& write) {
  Obj chars = TagDictGet(TagDictGet(doc, tag::font), tag::chars);
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t, Obj ch, intptr_t, Obj) {
        TagDictPutLong(ch, tag::flags, kTagOpOr, kCharFlagWritten);
        if (TagDictKnown(ch, tag::changed)) TagDictRemove(ch, tag::changed);
      },
      0, true);
  return write(doc);
}

class CommandFontTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    InstallKipDocMan();
    SetPreferenceService(&prefs_);
    AppBaseBlackBoard();
    for (const char* n : {"CmdStack", "RefsChanged", "Font"}) ObjectRelease(InternMName(n));
    ModelTest::SetUp();
  }
  void TearDown() override {
    ObjectRelease(man_);
    ObjectRelease(doc_);
    SetPreferenceService(nullptr);
    ModelTest::TearDown();
  }
  // The document of the first `limit` glyphs and its manager.
  void Open(size_t limit) {
    testing::FontDump dump = DejaVuDump().dump;
    if (dump.glyphs.size() > limit) {
      dump.glyphs.resize(limit);
      // The builder reads the dump's text: cut it before glyph `limit`.
      size_t at = 0;
      for (size_t seen = 0; (at = dump.text.find("\nglyph ", at)) != std::string::npos; ++at)
        if (seen++ == limit) break;
      if (at != std::string::npos) dump.text.resize(at + 1);
    }
    doc_ = testing::BuildFontDocument(dump);
    ASSERT_NE(doc_, nullptr);
    font_ = TagDictGet(doc_, tag::font);
    man_ = ObjectRetain(NewKipDocMan(doc_));
  }
  Obj CharOf(int32_t n) { return FontGetChar(font_, n, nullptr, 0); }
  Writer Writes() {
    return [this](Obj doc) { return Write(doc); };
  }
  std::string Bytes() { return kip::Bytes(doc_, Writes()); }

  DepthPrefs prefs_;
  Obj doc_ = nullptr, font_ = nullptr, man_ = nullptr;
};

#define NEED_DEJAVU()                                        \
  std::string dejavuPath_;                                   \
  KIP_REQUIRE_FONT(dejavuPath_, "DejaVuSans.ttf");           \
  KIP_REQUIRE_PYTHON_MODULE("fontTools");                    \
  ASSERT_TRUE(DejaVuDump().ok) << DejaVuDump().error

// ---- random edits ----
void FailingProcedure(Obj) { RaiseFailure(-50, 3); }

std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::ostringstream s;
  s << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i;
  return s.str();
}

class RandomEdits {
 public:
  RandomEdits(Obj man, Obj doc, Obj home, std::mt19937* rng, Writer write)
      : man_(man), doc_(doc), home_(home), rng_(*rng), write_(std::move(write)) {
    font_ = TagDictGet(doc, tag::font);
    Send<sel::LODictForAll_t>(
        TagDictGet(font_, tag::chars),
        [](int32_t, Obj ch, intptr_t arg, Obj) { reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
        reinterpret_cast<intptr_t>(&chars_), true);
    // Held: a removed character may outlive the command that removed it
    // only here, once that command fell off a short history.
    for (Obj ch : chars_) ObjectRetain(ch);
  }
  ~RandomEdits() {
    for (Obj ch : chars_) ObjectRelease(ch);
  }
  RandomEdits(const RandomEdits&) = delete;
  RandomEdits& operator=(const RandomEdits&) = delete;

  // One edit; true when it was performed (and so pushed).  Edits that fail
  // on purpose must leave the document as it was.
  bool Step(std::string* kind) {
    const int choice = Pick(10);
    switch (choice) {
      case 0: *kind = "width"; return Perform(Width(Any()));
      case 1: *kind = "unicode"; return Perform(Unicode(Any()));
      case 2: *kind = "removal"; return Perform(TagRemoval(Any()));
      case 3: *kind = "or-put"; return Perform(OrPut(Any()));
      case 4: *kind = "kerning"; return Perform(Kerning());
      case 5: *kind = "character removal"; return Perform(CharRemoval());
      case 6: *kind = "outline"; return Outline();
      case 7: *kind = "compound"; {
        Obj multi = Send<sel::New_t>(kClass_MultiDoCommand);
        CommandSetDocMan(multi, man_);
        Send<sel::AddCommand_t>(multi, Width(Any()));
        Send<sel::AddCommand_t>(multi, Kerning());
        Send<sel::AddCommand_t>(multi, Unicode(Any()));
        return Perform(multi);
      }
      case 8: *kind = "failing procedure"; {
        Obj cmd = Width(Any());
        Send<sel::TDCDoProc_t>(cmd, Any(), &FailingProcedure);
        ExpectFailure(cmd);
        return false;
      }
      default: *kind = "failing compound part"; {
        Obj multi = Send<sel::New_t>(kClass_MultiDoCommand);
        CommandSetDocMan(multi, man_);
        Send<sel::AddCommand_t>(multi, Kerning());
        Obj failing = Unicode(Any());
        Send<sel::TDCDoProc_t>(failing, Any(), &FailingProcedure);
        Send<sel::AddCommand_t>(multi, failing);
        ExpectFailure(multi);
        return false;
      }
    }
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  Obj Any() { return chars_[static_cast<size_t>(Pick(static_cast<int>(chars_.size())))]; }
  Obj NewT() { return NewCommand(kClass_TDictCmd, man_, 0); }
  Obj NewM() { return NewCommand(kClass_MDictCmd, man_, 0); }

  Obj Width(Obj ch) {
    Obj cmd = NewT();
    Send<sel::TDCPutMReal_t>(cmd, ch, tag::width, 0, Pick(2000) * kFixedOne);
    Send<sel::TDCDictChanged_t>(cmd, ch, tag::width);
    return cmd;
  }
  Obj Unicode(Obj ch) {
    Obj cmd = NewT();
    // Private-use values no other character holds.
    Send<sel::TDCPutLong_t>(cmd, ch, tag::Unicode, 0, 0xE000 + nextUnicode_++);
    Send<sel::TDCDictChanged_t>(cmd, ch, tag::Unicode);
    return cmd;
  }
  Obj TagRemoval(Obj ch) {
    Obj cmd = NewT();
    const uint16_t t = Pick(2) ? tag::Unicode : tag::hints;
    Send<sel::TDCRemove_t>(cmd, ch, t);
    Send<sel::TDCDictChanged_t>(cmd, ch, t);
    return cmd;
  }
  Obj OrPut(Obj ch) {
    Obj cmd = NewT();
    Send<sel::TDCPutLong_t>(cmd, ch, tag::version, kTagOpOr, 1 << Pick(8));
    return cmd;
  }
  Obj Kerning() {
    Obj kern = TagDictGet(font_, tag::kernPairs);
    Obj cmd = NewM();
    int32_t first = 0, second = 0, code = 0;
    if (Pick(3) == 0 && Send<sel::GetLastPair_t>(kern, &first, &second)) {
      KernPairKey(first, second, &code);
      Send<sel::MDCRemove_t>(cmd, kern, NewXIntegerValue(code));
    } else {
      KernPairKey(TagDictGetLong(Any(), tag::charNum), TagDictGetLong(Any(), tag::charNum), &code);
      Send<sel::MDCPut_t>(cmd, kern, NewXIntegerValue(code), NewXIntegerValue((Pick(400) - 200) * kFixedOne));
    }
    Send<sel::MDCDictChanged_t>(cmd, kern, NewXIntegerValue(code));
    return cmd;
  }
  Obj CharRemoval() {
    Obj cmd = NewM();
    Obj ch = Any();
    if (ch == home_) return cmd;  // the history's own character stays
    Send<sel::MDCRemove_t>(cmd, TagDictGet(font_, tag::chars), NewXIntegerValue(TagDictGetLong(ch, tag::charNum)));
    return cmd;
  }
  // An edit of the home character as a tool makes it: its outline moved or
  // scaled on the working copy, sometimes its width, sometimes a name of
  // the encoding.
  bool Outline() {
    Obj cmd = NewECharCmd(home_, man_, 1016);
    HeldRef hold(cmd);
    Obj path = TagDictGet(cmd, tag::path);
    Matrix m;
    if (Pick(2)) {
      MatrixSetTranslate(&m, (Pick(41) - 20) * kFixedOne, (Pick(41) - 20) * kFixedOne);
    } else {
      MatrixSetScale(&m, kFixedOne + Pick(5) * kFixedOne / 8, kFixedOne);
    }
    if (path) {
      Send<sel::Transform_t>(path, &m);
      TagDictPutObj(cmd, tag::path, 0, path);
      Send<sel::TagDictChanged_t>(cmd, tag::path);
    }
    if (Pick(2)) TagDictPutMReal(cmd, tag::width, 0, Pick(2000) * kFixedOne);
    Obj encoding = TagDictGet(font_, tag::Encoding);
    if (encoding && PsOpLength(encoding) > 0 && Pick(2)) {
      Obj name = InternMName("kipEdited");
      HeldRef interned(name);
      ObjectRelease(name);
      Send<sel::CmdPsOpPut_t>(cmd, encoding, Pick(PsOpLength(encoding)), name);
    }
    Send<sel::PerformIt_t>(cmd);
    return true;
  }

  bool Perform(Obj command) {
    HeldRef hold(command);
    Send<sel::DMPerformCommand_t>(man_, command);
    return true;
  }
  void ExpectFailure(Obj command) {
    HeldRef hold(command);
    const std::string before = Bytes(doc_, write_);
    const CaughtFailure f = CatchFailure([&] { Send<sel::DMPerformCommand_t>(man_, command); });
    EXPECT_EQ(f.code, -50);
    const std::string after = Bytes(doc_, write_);
    EXPECT_TRUE(before == after) << "a failed command changed the document: " << FirstDifference(before, after);
  }

  Obj man_, doc_, home_, font_;
  std::mt19937& rng_;
  Writer write_;
  std::vector<Obj> chars_;
  int32_t nextUnicode_ = 0;
};

TEST_F(CommandFontTest, UndoAllAndRedoAllGiveTheExactDocuments) {
  NEED_DEJAVU();
  for (int16_t depth : {1, 3, 100}) {
    SCOPED_TRACE(depth);
    prefs_.depth = depth;
    Open(120);
    std::mt19937 rng(1234u + static_cast<uint32_t>(depth));
    const std::string start = Bytes();
    std::vector<Obj> homes;
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(trial);
      // Every command of a trial lands on one history: the home
      // character's, whose window is active.
      Obj home = nullptr;
      for (int32_t n = 65 + trial; !home; ++n) home = CharOf(n);
      homes.push_back(home);
      Send<sel::DMAttachCharBB_t>(man_, home);
      Send<sel::DMCharBBsPush_t>(man_, home);
      RandomEdits edits(man_, doc_, home, &rng, Writes());
      std::vector<std::string> states{Bytes()};
      std::string kinds;
      for (int step = 0; step < 24; ++step) {
        std::string kind;
        if (edits.Step(&kind)) states.push_back(Bytes());
        kinds += kind + "; ";
      }
      SCOPED_TRACE(kinds);
      const size_t pushed = states.size() - 1;
      const size_t undoable = std::min<size_t>(pushed, static_cast<size_t>(depth));
      size_t undone = 0;
      while (Send<sel::DMCmdStkGetUndoCmd_t>(man_)) {
        Send<sel::DMCmdUndoIt_t>(man_);
        ++undone;
      }
      EXPECT_EQ(undone, undoable);
      const std::string& before = states[pushed - undoable];
      std::string now = Bytes();
      EXPECT_TRUE(now == before) << "undo all: " << FirstDifference(now, before);
      size_t redone = 0;
      while (Send<sel::DMCmdStkGetRedoCmd_t>(man_)) {
        Send<sel::DMCmdRedoIt_t>(man_);
        ++redone;
      }
      EXPECT_EQ(redone, undoable);
      now = Bytes();
      EXPECT_TRUE(now == states.back()) << "redo all: " << FirstDifference(now, states.back());
      Send<sel::DMCharBBsPop_t>(man_, home);
    }
    // With room for every command, undoing every history from the last
    // trial back gives the document as it was opened.
    if (depth == 100) {
      for (auto it = homes.rbegin(); it != homes.rend(); ++it) {
        Send<sel::DMCharBBsPush_t>(man_, *it);
        while (Send<sel::DMCmdStkGetUndoCmd_t>(man_)) Send<sel::DMCmdUndoIt_t>(man_);
        Send<sel::DMCharBBsPop_t>(man_, *it);
      }
      const std::string now = Bytes();
      EXPECT_TRUE(now == start) << FirstDifference(now, start);
    }
    for (Obj home : homes) DocManFreeCharUndos(man_, home);
    ObjectRelease(man_);
    ObjectRelease(doc_);
    man_ = doc_ = nullptr;
  }
}

// ---- composites ----
// Component references by character number, as fontTools reports them.
std::map<int32_t, std::set<int32_t>> DumpUsers(const testing::FontDump& dump) {
  std::map<int32_t, std::set<int32_t>> users;
  for (const testing::DumpGlyph& g : dump.glyphs) {
    for (const std::string& line : g.outline) {
      std::istringstream in(line);
      std::string k;
      int32_t number = -1;
      if (in >> k >> number && k == "k") users[number].insert(g.number);
    }
  }
  return users;
}

std::set<int32_t> Closure(const std::map<int32_t, std::set<int32_t>>& users, int32_t base) {
  std::set<int32_t> seen{base};
  std::vector<int32_t> pending{base};
  while (!pending.empty()) {
    const int32_t n = pending.back();
    pending.pop_back();
    auto it = users.find(n);
    if (it == users.end()) continue;
    for (int32_t u : it->second)
      if (seen.insert(u).second) pending.push_back(u);
  }
  return seen;
}

TEST_F(CommandFontTest, OutlineChangesReachEveryCompositeThatUsesTheGlyph) {
  NEED_DEJAVU();
  Open(SIZE_MAX);
  SetMethod<sel::TestHearComposite_t>(kClass_Atom, &HearComposite);
  Obj listener = ObjectRetain(ObjectNew(kClass_Atom, 0));
  BBRequestAdd(KipDocManFontBB(man_), InternMName("DictChanged"), listener, sel::TestHearComposite);
  auto reached = [&](Obj ch) {
    gReached.clear();
    Send<sel::DMDictChanged_t>(man_, ch, TagNameOf(tag::path), 3);
    std::set<int32_t> numbers;
    for (Obj o : gReached) numbers.insert(TagDictGetLong(o, tag::charNum));
    EXPECT_EQ(numbers.size(), gReached.size()) << "a character was told twice";
    return numbers;
  };

  std::map<int32_t, std::set<int32_t>> users = DumpUsers(DejaVuDump().dump);
  ASSERT_GT(users.size(), 50u);
  size_t checked = 0, deep = 0;
  for (const auto& [base, direct] : users) {
    Obj ch = CharOf(base);
    ASSERT_NE(ch, nullptr) << base;
    const std::set<int32_t> expected = Closure(users, base);
    if (expected.size() > direct.size() + 1) ++deep;
    EXPECT_EQ(reached(ch), expected) << "glyph " << base;
    ++checked;
  }
  EXPECT_EQ(checked, users.size());
  EXPECT_GT(deep, 0u) << "no composite used through another";

  // A composite drops its reference to a base and says so: the base's
  // changes stop reaching it (unless it reaches the base another way); put
  // back, they reach it again.
  const int32_t base = users.begin()->first;
  const int32_t composite = *users.begin()->second.begin();
  Obj comp = CharOf(composite);
  Obj list = CharPathList(comp);
  Obj ref = nullptr;
  for (int32_t i = 0; i < MListSize(list) && !ref; ++i) {
    Obj p = MListAt(list, i);
    if (p && ObjectIsKindOf(p, kClass_CharCompPath) && Send<sel::GetCharNum_t>(p) == base) ref = p;
  }
  ASSERT_NE(ref, nullptr);
  HeldRef hold(ref);
  MListDelItem(list, ref);
  users[base].erase(composite);
  Send<sel::DMDictChanged_t>(man_, comp, InternMName("RefsChanged"), 3);
  EXPECT_EQ(reached(CharOf(base)), Closure(users, base));
  MListInsLast(list, ref);
  users[base].insert(composite);
  Send<sel::DMDictChanged_t>(man_, comp, InternMName("RefsChanged"), 3);
  EXPECT_EQ(reached(CharOf(base)), Closure(users, base));

  BBRequestRemove(KipDocManFontBB(man_), nullptr, listener);
  ObjectRelease(listener);
}

}  // namespace
}  // namespace kip
