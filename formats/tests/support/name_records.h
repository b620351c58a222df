// Every 'name' record of a font as fontTools decodes it (name_records.py,
// run once per font through the oracle cache): one record a line, its
// platform, encoding, language and name ID, then the text with "\n" and
// "\\" escaped.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"

namespace kip::testing {

struct NameRecordText {
  int platform = 0, encoding = 0, language = 0, id = 0;
  std::string text;
};

inline bool FontToolsNameRecords(const std::string& fontPath, std::vector<NameRecordText>* out, std::string* error) {
  const std::string script = std::string(KIP_SOURCE_DIR) + "/formats/tests/support/name_records.py";
  std::string output;
  if (!CachedOracleRun(std::string(Python()) + " " + script + " " + fontPath, {script, fontPath}, &output, error))
    return false;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    NameRecordText r;
    l >> r.platform >> r.encoding >> r.language >> r.id;
    std::string value;
    std::getline(l, value);
    if (!value.empty()) value = value.substr(1);
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        r.text += value[i + 1] == 'n' ? '\n' : value[i + 1];
        ++i;
      } else {
        r.text += value[i];
      }
    }
    out->push_back(std::move(r));
  }
  return true;
}

}  // namespace kip::testing
