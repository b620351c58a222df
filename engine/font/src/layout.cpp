/*
 * Creates layout data through an installed factory and answers questions about kerning and scripts
 * from marks left in the layout's text. SetLayoutFactory must run before NewLayoutData, which
 * throws kErrNotAvailable without a factory. The other functions only read: they search feature
 * texts, the prolog or a given string for fixed marks.
 */
#include "kip/engine/font/layout.h"

#include <cstring>
#include <sstream>

#include <atomic>

#include "kip/engine/errors.h"

namespace eng {

OT_LAYOUT::~OT_LAYOUT() = default;

namespace {
// Set once at start-up, before any reader thread runs; atomic so that a
// late installation is still seen whole.
std::atomic<LayoutFactory> g_layoutFactory{nullptr};
}  // namespace

// Returns the previous factory, so a caller can put it back later.
LayoutFactory SetLayoutFactory(LayoutFactory factory) { return g_layoutFactory.exchange(factory); }

std::unique_ptr<OT_LAYOUT> NewLayoutData() {
  LayoutFactory factory = g_layoutFactory.load();
  if (factory == nullptr) Throw(kErrNotAvailable);
  return factory();
}

bool LayoutKernIsAsRead(const OT_LAYOUT* layout) {
  if (layout == nullptr) return false;
  for (int i = 0; i < layout->FeatureInfoCount(); ++i) {
    if (layout->FeatureInfoTag(i).compare(0, 4, "kern") != 0) continue;
    const char* text = layout->FeatureInfoText(i);
    // The mark must open the text of a kern feature; the size less one leaves out the terminator,
    // which makes this a prefix test.
    if (text != nullptr && std::strncmp(text, kKerningAsReadMark, sizeof kKerningAsReadMark - 1) == 0) return true;
  }
  return false;
}

std::vector<FeaturelessSystem> FeaturelessSystemsOf(const std::string& text) {
  std::vector<FeaturelessSystem> out;
  const std::string mark = kFeaturelessSystemMark;
  // Each mark is read to the end of its line as table, script and language. " GPOS latn DEU" after
  // the mark gives one entry; a line with fewer words, another table or a tag over four characters
  // is skipped.
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    const size_t end = text.find_first_of("\r\n", at);
    std::istringstream words(text.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size()));
    FeaturelessSystem s;
    if ((words >> s.table >> s.script >> s.language) && (s.table == "GSUB" || s.table == "GPOS") &&
        s.script.size() <= 4 && s.language.size() <= 4)
      out.push_back(s);
  }
  return out;
}

bool LayoutWantsNoKernTable(const OT_LAYOUT* layout) {
  // The prolog mark counts only when the kerning is also marked as read.
  if (!LayoutKernIsAsRead(layout)) return false;
  const char* prolog = layout->PrologText();
  return prolog != nullptr && std::strstr(prolog, kNoKernTableMark) != nullptr;
}

}  // namespace eng
