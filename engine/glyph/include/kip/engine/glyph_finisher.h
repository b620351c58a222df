// GLYPHFINISHER: a step that a reader runs on every glyph it makes (the
// outline's clean-up) and that touches nothing but that glyph, run beside
// the reader's loop.  On a font of many glyphs and a machine of more than
// one usable processor a second thread runs it, in the order the glyphs
// were added, while the reader makes the next ones; otherwise Add runs it
// at once.  Nothing may look at an added glyph until Finish has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace eng {

class GLYPH;

class GLYPHFINISHER {
 public:
  using Step = void (*)(GLYPH* glyph, const void* context);
  // Fonts of fewer glyphs are not worth the thread's start.
  static constexpr int32_t kThreadFrom = 256;

  // count: how many glyphs the reader means to add (beyond that, Add
  // waits for the thread and runs the step itself).
  GLYPHFINISHER(int32_t count, Step step, const void* context);
  ~GLYPHFINISHER();  // waits for the thread (a failure goes unsaid)
  GLYPHFINISHER(const GLYPHFINISHER&) = delete;
  GLYPHFINISHER& operator=(const GLYPHFINISHER&) = delete;

  void Add(GLYPH* glyph);
  // Every added glyph finished; the thread's failure (memory) is thrown
  // here, on the reader's thread.
  void Finish();

 private:
  static constexpr uint32_t kCountMask = (1u << 30) - 1;
  static constexpr uint32_t kClosing = 1u << 30;

  void Run();
  void Close();

  const Step step_;
  const void* const context_;
  std::vector<GLYPH*> queue_;
  std::atomic<uint32_t> state_{0};  // glyphs added, and kClosing
  std::exception_ptr failure_;      // the thread's, read after its join
  std::thread worker_;
};

}  // namespace eng
