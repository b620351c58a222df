// Pieces the PostScript autohinters share: the helper process of a run
// and the cubic, counter-clockwise working form of a glyph.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "kip/engine/hinting/autohint.h"

namespace eng {

struct CAutoColor::Helper {
  ~Helper();
  // 0 an answer, 1 the helper refused the glyph (glyphError_), -1 the
  // helper is gone (error_); answers are kept by font information and
  // outline, so a glyph met again is not sent twice.
  int Hint(const std::string& info, const std::string& outline, std::string* answer);
  bool Lost() const { return started_ && socket_ < 0; }
  int CacheHits() const { return cacheHits_; }

  std::string error_;
  std::string glyphError_;

 private:
  bool Start();
  void Stop();
  bool Fail(const std::string& why);
  bool Send(const std::string& bytes, std::chrono::steady_clock::time_point deadline);
  bool Receive(size_t count, std::string* out, std::chrono::steady_clock::time_point deadline);

  bool started_ = false;
  int socket_ = -1;
  int pid_ = -1;
  int timeoutSeconds_ = 10;
  std::string buffer_;
  std::string sentInfo_;
  std::map<std::string, std::string> cache_;
  int cacheHits_ = 0;
};

// Runs `hint` on the glyph in PostScript form: a quadratic or clockwise
// outline is hinted on a cubic, counter-clockwise copy, and the glyph keeps
// its own outline with the new stems (links stay its own; a replacement
// program counted on the copy's nodes is rebuilt on the glyph's).  Answers
// hint's result (-1 when the copy cannot be made).
int WithPostScriptForm(GLYPH* glyph, int master, bool replaceExisting, const std::function<int(GLYPH*)>& hint);

}  // namespace eng
