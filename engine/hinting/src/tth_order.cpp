// Delta normalisation, command ordering with the dependency sorter, and
// storing a program into a glyph.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/engine/memory.h"

namespace eng {

// --- the dependency sorter ---------------------------------------------------------------

CTTInstructionSorter::CTTInstructionSorter(int32_t keys) : keys_(keys < 0 ? 0 : keys) {}

// One sorter serves several sorts. Clearing built_ makes the next Sort build its lists from the
// newly added instructions.
void CTTInstructionSorter::Reset(int32_t keys) {
  keys_ = keys < 0 ? 0 : keys;
  instructions_.clear();
  filed_.clear();
  lists_.clear();
  items_.clear();
  stack_.clear();
  built_ = false;
}

// The output settings are wiped too, so OrderCommands sets output and outputBase after this call,
// not before it.
void CTTHInstructionSorter::Reset(int32_t keys) {
  CTTInstructionSorter::Reset(keys);
  output = nullptr;
  outputBase = 0;
  emitted = 0;
  cycles.clear();
}

// The key goes in the upper 32 bits and the instruction number in the lower, so key 3 with
// instruction 5 becomes 0x0000000300000005 and a plain sort groups by key. Everything must be
// added before the first Sort, because adding does not clear built_.
void CTTInstructionSorter::Add(const INSTRUCTION& instruction, int32_t key1, int32_t key2) {
  instructions_.push_back(instruction);
  const auto index = static_cast<uint64_t>(instructions_.size() - 1);
  filed_.push_back(static_cast<uint64_t>(key1) << 32 | index);
  if (key2 != key1) filed_.push_back(static_cast<uint64_t>(key2) << 32 | index);
}

// Each key's list is made by inserting its instructions in the order they
// were added: a lower type comes first, and an instruction lands at the
// middle probe that meets its own type.
void CTTInstructionSorter::Build() {
  built_ = true;
  // Within one key the instruction numbers rise in the order added.
  std::sort(filed_.begin(), filed_.end());
  // Each key's list takes up the same stretch of items_ as its entries do in filed_, and the lists
  // come out in rising key order, which the binary search in Find needs.
  items_.resize(filed_.size());
  lists_.clear();
  for (size_t at = 0; at < filed_.size();) {
    const auto key = static_cast<int32_t>(filed_[at] >> 32);
    List list;
    list.key = key;
    list.first = static_cast<int32_t>(at);
    int32_t* items = items_.data() + at;
    size_t size = 0;
    for (; at < filed_.size() && static_cast<int32_t>(filed_[at] >> 32) == key; ++at) {
      const auto index = static_cast<int32_t>(filed_[at] & 0xFFFFFFFFu);
      size_t place = 0;
      if (size > 0) {
        const int32_t type = instructions_[static_cast<size_t>(index)].type;
        size_t lo = 0, hi = size - 1;
        for (;;) {
          const size_t mid = (lo + hi) / 2;
          const int32_t b = type - instructions_[static_cast<size_t>(items[mid])].type;
          if (b == 0) {
            // Landing on an equal type inserts in front of it, so equal types do not keep the
            // order they were added in. Four instructions a, b, c, d of one type end up as c, d,
            // b, a.
            place = mid;
            break;
          }
          if (b < 0) {
            // Stopping when mid equals lo also keeps hi = mid - 1 from wrapping below zero, as
            // these are unsigned.
            if (mid == lo) {
              place = mid;
              break;
            }
            hi = mid - 1;
          } else {
            if (mid == hi) {
              place = mid + 1;
              break;
            }
            lo = mid + 1;
          }
        }
        std::memmove(items + place + 1, items + place, (size - place) * sizeof(int32_t));
      }
      items[place] = index;
      ++size;
    }
    list.count = static_cast<int32_t>(size);
    lists_.push_back(list);
  }
}

// The pointer refers into lists_ and the frames in Sort hold on to it, so lists_ must not change
// while a sort is going on.
CTTInstructionSorter::List* CTTInstructionSorter::Find(int32_t key) {
  auto it = std::lower_bound(lists_.begin(), lists_.end(), key, [](const List& l, int32_t k) { return l.key < k; });
  return it != lists_.end() && it->key == key ? &*it : nullptr;
}

namespace {
INSTRUCTION Make(int32_t value, int32_t type, int32_t d1, int32_t d2) {
  INSTRUCTION i;
  i.value = value;
  i.type = type;
  i.dep1 = d1;
  i.dep2 = d2;
  return i;
}
}  // namespace

// A link is filed under the point it moves and depends on the point it starts from. An invalid key
// drops the instruction without notice.
void CTTInstructionSorter::AddLink(int32_t value, int32_t key, int32_t dependency) {
  if (!ValidKey(key)) return;
  Add(Make(value, 0, dependency, -1), key, key);
}

void CTTInstructionSorter::AddInterpolation(int32_t value, int32_t key, int32_t dep1, int32_t dep2) {
  if (!ValidKey(key)) return;
  Add(Make(value, 0, dep1, dep2), key, key);
}

// Type 1 puts a delta after the links and interpolations of the same point. Its dependency is its
// own key, which Sort passes over.
void CTTInstructionSorter::AddDelta(int32_t value, int32_t key) {
  if (!ValidKey(key)) return;
  Add(Make(value, 1, key, -1), key, key);
}

// A pair is filed under both points and each depends on the other. Its state lets it be emitted
// once, from whichever of the two lists gets to it first.
void CTTInstructionSorter::AddPair(int32_t value, int32_t key1, int32_t key2) {
  if (!ValidKey(key1) || !ValidKey(key2)) return;
  Add(Make(value, 2, key1, key2), key1, key2);
}

// Depth first over the dependencies, on a stack of its own: a chain of
// links as long as the glyph has points must not exhaust the call stack.
void CTTInstructionSorter::Sort(int32_t root) {
  if (!built_) Build();
  std::vector<Frame>& stack = stack_;
  stack.clear();
  auto enter = [&](int32_t key) {
    if (!ValidKey(key)) return false;
    List* list = Find(key);
    if (list == nullptr || list->count == 0) return false;
    // Meeting a list that is still open means a cycle. It is reported and the dependency is
    // treated as met, so the sort still ends and the instructions on the cycle are still emitted.
    if (list->inProgress) {
      OnCycle(key);
      return false;
    }
    list->inProgress = true;
    stack.push_back({list, 0, 0, -1});
    return true;
  };
  enter(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    // Coming back to a frame means the dependency it waited for is done, so the waiting
    // instruction goes back to state 0 and can be emitted.
    if (f.waiting >= 0) {
      instructions_[static_cast<size_t>(f.waiting)].state = 0;
      f.waiting = -1;
    }
    List& list = *f.list;
    if (f.item < list.count) {
      const int32_t index = items_[static_cast<size_t>(list.first + f.item)];
      INSTRUCTION& in = instructions_[static_cast<size_t>(index)];
      const int32_t d = f.dep == 0 ? in.dep1 : in.dep2;
      // The position moves on before the dependency is entered, so the frame resumes at the next
      // one. Each instruction takes two steps, dep1 and then dep2.
      if (++f.dep == 2) {
        f.dep = 0;
        ++f.item;
      }
      if (d != -1 && d != list.key && in.state == 0) {
        // State 1 marks an instruction that is waiting. A pair also filed under the key being
        // entered is then neither followed nor emitted there, and is left to the list that is
        // waiting.
        in.state = 1;
        // This must be stored before enter is called: pushing a frame may move the stack's
        // storage, after which f no longer refers to a live frame.
        f.waiting = index;
        if (!enter(d)) {
          // Nothing pushed: f is still the top frame.
          stack.back().waiting = -1;
          in.state = 0;
        }
      }
      continue;
    }
    for (int32_t k = 0; k < list.count; ++k) {
      INSTRUCTION& in = instructions_[static_cast<size_t>(items_[static_cast<size_t>(list.first + k)])];
      if (in.state == 0) {
        in.state = 2;
        Emit(in);
      }
    }
    // An emptied list makes any later Sort of this key do nothing, so SortAll can visit keys that
    // were already reached as dependencies.
    list.count = 0;
    stack.pop_back();
  }
}

void CTTInstructionSorter::SortAll() {
  if (!built_) Build();
  // Keys without instructions sort nothing: only the filed keys, in order.
  for (size_t i = 0; i < lists_.size(); ++i) Sort(lists_[i].key);
}

// A cycle is recorded by the value of the first instruction in the list that was met again.
void CTTHInstructionSorter::OnCycle(int32_t key) {
  const List* list = Find(key);
  if (list != nullptr && list->count > 0)
    cycles.push_back(instructions_[static_cast<size_t>(items_[static_cast<size_t>(list->first)])].value);
}

// The count rises even without an output or with a slot out of range, as OrderCommands uses it to
// find where the sorted commands end.
void CTTHInstructionSorter::Emit(const INSTRUCTION& instruction) {
  if (output != nullptr) {
    const int64_t at = static_cast<int64_t>(outputBase) + emitted;
    if (at >= 0 && at < static_cast<int64_t>(output->size())) (*output)[static_cast<size_t>(at)] = instruction.value;
  }
  ++emitted;
}

// --- ordering --------------------------------------------------------------------------------

namespace {

// The link, interpolation and middle delta kinds of one axis need neighbouring ranks. Another kind
// between them would fall inside the block that OrderCommands sorts and be filed there as a delta.
int Rank(int kind) {
  switch (kind) {
    case 7: return 10;
    case 5: return 11;
    case 20: return 12;
    case 3: return 13;
    case 13: return 14;
    case 8: return 15;
    case 1: return 16;
    case 2: return 17;
    case 6: return 18;
    case 21: return 19;
    case 4: return 20;
    case 14: return 21;
    case 22: return 22;
    case 23: return 23;
    default: return 24;  // a generic command of another code: after all
  }
}

// The pointers move to the vector and the list is left empty, so the caller owns the commands
// until Put hands them back.
std::vector<TTH_COMMAND*> Take(DYNARRAY<TTH_COMMAND*>& list) {
  std::vector<TTH_COMMAND*> out;
  out.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) out.push_back(*list.At(i));
  list.RemoveAll();
  return out;
}

void Put(DYNARRAY<TTH_COMMAND*>& list, const std::vector<TTH_COMMAND*>& v) {
  list.RemoveAll();
  for (TTH_COMMAND* c : v) {
    TTH_COMMAND* p = c;
    list.Append(&p);
  }
}

bool PointsBelow(const TTH_COMMAND* c, int32_t n) {
  for (int k = 0; k < c->pointCount && k < 6; ++k) {
    if (c->points[k] < 0 || c->points[k] >= n) return false;
  }
  return true;
}

}  // namespace

void TTH_INTERPRETER::OrderCommands() {
  if (commands.Count() == 0) return;
  std::vector<TTH_COMMAND*> v = Take(commands);
  // Slot 5 of every command is overwritten with its place before ordering, so no other value can
  // be kept there.
  for (size_t i = 0; i < v.size(); ++i) v[i]->points[5] = static_cast<int32_t>(i);
  // Commands of one rank keep their order; middle deltas of one axis go by
  // point, then step.
  std::stable_sort(v.begin(), v.end(), [](const TTH_COMMAND* a, const TTH_COMMAND* b) {
    const int ra = Rank(a->kind), rb = Rank(b->kind);
    if (ra != rb) return ra < rb;
    if (a->kind == kTthMiddleDeltaH || a->kind == kTthMiddleDeltaV) {
      if (a->points[0] != b->points[0]) return a->points[0] < b->points[0];
      return a->points[1] < b->points[1];
    }
    return false;
  });
  const int32_t n = PointCount();
  CTTHInstructionSorter sorter(n, this);
  auto pass = [&](int link, int interpolation, int delta) {
    // The block of the three kinds is contiguous in rank order.
    size_t first = v.size(), last = 0;
    // first and last start out crossed, so an axis with none of the three kinds leaves them that
    // way and the pass ends early.
    for (size_t i = 0; i < v.size(); ++i) {
      const int k = v[i]->kind;
      if (k == link || k == interpolation || k == delta) {
        first = std::min(first, i);
        last = i + 1;
      }
    }
    if (first >= last) return;
    std::vector<int32_t> output(v.size());
    // Output starts as the identity, which keeps the commands outside the block where they are
    // when the permutation is applied.
    for (size_t i = 0; i < v.size(); ++i) output[i] = static_cast<int32_t>(i);
    sorter.Reset(n);
    sorter.output = &output;
    sorter.outputBase = static_cast<int32_t>(first);
    std::vector<int32_t> outside;  // commands the sorter cannot take: after the sorted ones
    for (size_t i = first; i < last; ++i) {
      const TTH_COMMAND* c = v[i];
      const auto at = static_cast<int32_t>(i);
      if (!PointsBelow(c, n)) {
        outside.push_back(at);
      } else if (c->kind == link) {
        sorter.AddLink(at, c->points[1], c->points[0]);
      } else if (c->kind == interpolation) {
        sorter.AddInterpolation(at, c->points[0], c->points[1], c->points[2]);
      } else {
        sorter.AddDelta(at, c->points[0]);
      }
    }
    sorter.SortAll();
    // With a block from 4 to 9 and one command outside, the sorter fills slots 4 to 8 and that
    // command goes to 9. Each slot is filled once, so no command is lost or doubled.
    for (size_t k = 0; k < outside.size(); ++k) {
      output[first + static_cast<size_t>(sorter.emitted) + k] = outside[k];
    }
    std::vector<TTH_COMMAND*> permuted(v.size());
    for (size_t i = 0; i < v.size(); ++i) permuted[i] = v[static_cast<size_t>(output[i])];
    v.swap(permuted);
  };
  // The two axes are sorted separately, since a link in x does not depend on one in y.
  pass(kTthSingleLinkH, kTthInterpolateH, kTthMiddleDeltaH);
  pass(kTthSingleLinkV, kTthInterpolateV, kTthMiddleDeltaV);
  Put(commands, v);
}

// --- deltas ------------------------------------------------------------------------------------

namespace {

// A step of 0 matches any step. Both ends of the wanted range must lie within the delta's sizes
// widened by slack: sizes 9 to 10 with slack 1 accept 11 but not 12. Returns the first match, or
// -1.
int FindDeltaIn(const std::vector<TTH_COMMAND*>& v, int kind, int32_t point, int32_t step, int32_t first,
                int32_t last, int32_t slack) {
  for (size_t i = 0; i < v.size(); ++i) {
    const TTH_COMMAND* c = v[i];
    if (c->kind != kind || c->points[0] != point) continue;
    if (step != 0 && c->points[1] != step) continue;
    const int64_t lo = static_cast<int64_t>(c->points[2]) - slack, hi = static_cast<int64_t>(c->points[3]) + slack;
    if (lo <= first && first <= hi && lo <= last && last <= hi) return static_cast<int>(i);
  }
  return -1;
}

// The deltas of each kind rearranged among the positions that kind holds,
// by point, step and first size; everything else stays where it is.
void OrderDeltas(std::vector<TTH_COMMAND*>& v) {
  // The loop relies on the four delta kinds having consecutive numbers, from kTthMiddleDeltaH to
  // kTthFinalDeltaV.
  for (int kind = kTthMiddleDeltaH; kind <= kTthFinalDeltaV; ++kind) {
    std::vector<size_t> at;
    std::vector<TTH_COMMAND*> ds;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i]->kind == kind) {
        at.push_back(i);
        ds.push_back(v[i]);
      }
    }
    std::stable_sort(ds.begin(), ds.end(), [](const TTH_COMMAND* a, const TTH_COMMAND* b) {
      if (a->points[0] != b->points[0]) return a->points[0] < b->points[0];
      if (a->points[1] != b->points[1]) return a->points[1] < b->points[1];
      return a->points[2] < b->points[2];
    });
    for (size_t k = 0; k < at.size(); ++k) v[at[k]] = ds[k];
  }
}

}  // namespace

int TTH_INTERPRETER::FindDelta(int kind, int32_t point, int32_t step, int32_t first, int32_t last,
                               int32_t slack) const {
  std::vector<TTH_COMMAND*> v;
  for (int i = 0; i < commands.Count(); ++i) v.push_back(*commands.At(i));
  return FindDeltaIn(v, kind, point, step, first, last, slack);
}

void TTH_INTERPRETER::NormaliseDeltas() {
  std::vector<TTH_COMMAND*> in = Take(commands);
  std::vector<TTH_COMMAND*> v;
  try {
    // 1. Split into one command per size (sizes kept within 1 .. 255).
    for (TTH_COMMAND*& slot : in) {
      TTH_COMMAND* c = slot;
      // The slot is cleared because the command is moved to v or deleted; otherwise the catch
      // block would delete it again through in.
      slot = nullptr;
      if (!IsTthDelta(c->kind)) {
        v.push_back(c);
        continue;
      }
      if (c->points[1] == 0) {
        delete c;
        continue;
      }
      const int32_t first = std::clamp(c->points[2], 1, 255);
      const int32_t last = std::clamp(c->points[3], 1, 255);
      // The original command keeps the first size and new ones are made for the rest, so 9 to 11
      // becomes three commands. A reversed range such as 12 to 9 keeps size 12 alone.
      c->points[2] = c->points[3] = first;
      v.push_back(c);
      for (int32_t s = first + 1; s <= last; ++s) {
        TTH_COMMAND* d = CreateCommand(c->kind);
        d->points[0] = c->points[0];
        d->points[1] = c->points[1];
        d->points[2] = d->points[3] = s;
        v.push_back(d);
      }
    }
    in.clear();
    // 2. Order, 3. merge the steps of one point and size.
    OrderDeltas(v);
    std::vector<TTH_COMMAND*> merged;
    for (TTH_COMMAND* c : v) {
      const int e = IsTthDelta(c->kind)
                        ? FindDeltaIn(merged, c->kind, c->points[0], 0, c->points[2], c->points[3], 0)
                        : -1;
      if (e < 0) {
        merged.push_back(c);
        continue;
      }
      TTH_COMMAND* m = merged[static_cast<size_t>(e)];
      // Steps arrive in rising order, so the first one sets the sign. Steps 2 and 5 merge to 5,
      // and -3 with 2 stays -3: the larger move wins within one sign, and the negative one when
      // signs are mixed.
      m->points[1] = m->points[1] > 0 ? std::max(m->points[1], c->points[1]) : std::min(m->points[1], c->points[1]);
      delete c;
    }
    v.swap(merged);
    // 4. Order again, 5. join runs of consecutive sizes.
    OrderDeltas(v);
    std::vector<TTH_COMMAND*> joined;
    // Sizes come in rising order within one point and step, so each can extend the run before it.
    // Sizes 9, 10, 11 and 13 become one delta for 9 to 11 and another for 13.
    for (TTH_COMMAND* c : v) {
      const int e = IsTthDelta(c->kind)
                        ? FindDeltaIn(joined, c->kind, c->points[0], c->points[1], c->points[2], c->points[3], 1)
                        : -1;
      if (e >= 0) {
        TTH_COMMAND* m = joined[static_cast<size_t>(e)];
        m->points[2] = std::min(m->points[2], c->points[2]);
        m->points[3] = std::max(m->points[3], c->points[3]);
        delete c;
      } else if (IsTthDelta(c->kind) && c->points[1] == 0) {
        delete c;
      } else {
        joined.push_back(c);
      }
    }
    v.swap(joined);
    Put(commands, v);
  } catch (...) {
    for (TTH_COMMAND* c : in) delete c;
    for (TTH_COMMAND* c : v) delete c;
    throw;
  }
}

// Deltas are normalised first, because that creates and deletes commands which the ordering then
// has to place. The interpreter's own list stays rewritten this way even if the glyph turns out to
// need no change.
void TTH_INTERPRETER::StoreIntoGlyph(GLYPH* glyph) {
  if (glyph == nullptr) return;
  NormaliseDeltas();
  OrderCommands();
  int32_t length = 0;
  uint8_t* bytes = SaveProgram(&length);
  // Equal bytes leave the glyph untouched, including its other TrueType hints. The length is
  // compared first, so memcmp reads no further than either program.
  if (length == glyph->ttProgramSize && (length == 0 || std::memcmp(bytes, glyph->ttProgram, static_cast<size_t>(length)) == 0)) {
    MemFree(bytes);
    return;
  }
  glyph->ClearTrueTypeHints();
  // While a mask is shown the glyph keeps its parts; the program is
  // replaced all the same.
  MemFree(glyph->ttProgram);
  // The glyph takes over the saved buffer here, so it must not be freed on this path.
  glyph->ttProgram = bytes;
  glyph->ttProgramSize = length;
}

}  // namespace eng
