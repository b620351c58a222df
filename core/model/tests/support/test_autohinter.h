// An autohinter for tests and benchmarks: it reports the stems a test gives
// it for each character number, and counts what it was asked.
#pragma once

#include <map>
#include <vector>

#include "kip/model/autohint.h"
#include "kip/model/model.h"

namespace kip::testing {

class TestAutohinter : public Autohinter {
 public:
  TestAutohinter() : previous_(SetAutohinter(this)) {}
  ~TestAutohinter() override { SetAutohinter(previous_); }
  TestAutohinter(const TestAutohinter&) = delete;
  TestAutohinter& operator=(const TestAutohinter&) = delete;

  void Prepare(Obj, std::span<const Obj> characters) override {
    ++batches;
    prepared += static_cast<int>(characters.size());
  }
  void Finish() override { ++finished; }
  bool FindStems(Obj character, std::vector<AutohintStem>* out, AutohintRefusal* refusal) override {
    ++asked;
    if (auto it = refused.find(TagDictGetLong(character, tag::charNum)); it != refused.end()) {
      if (refusal) *refusal = it->second;
      return false;
    }
    auto it = stems.find(TagDictGetLong(character, tag::charNum));
    if (it == stems.end()) return fallback.empty() ? false : (out->insert(out->end(), fallback.begin(), fallback.end()), true);
    out->insert(out->end(), it->second.begin(), it->second.end());
    return true;
  }

  std::map<int32_t, std::vector<AutohintStem>> stems;  // by character number
  std::vector<AutohintStem> fallback;                  // for every other character
  std::map<int32_t, AutohintRefusal> refused;          // too large, by character number
  int batches = 0;
  int prepared = 0;
  int finished = 0;
  int asked = 0;

 private:
  Autohinter* previous_;
};

}  // namespace kip::testing
