// Helpers shared by the library's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/epar/document.h"
#include "kip/testing/files.h"

namespace epar::testing {

using Bytes = std::vector<uint8_t>;

// Moves whole binary files to and from byte vectors and renders a document as text, so that tests
// can compare two documents as strings and see the difference when they fail.
inline Bytes ReadFile(const std::filesystem::path& path) { return ::kip::testing::ReadFileBytes(path.string()); }

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A document in group order (permissions, informations, recommendations),
// texts as code units: everything a table can say about it.
inline std::string Describe(const SmartPtr<Document>& d) {
  if (!d) return "(none)";
  std::ostringstream out;
  out << "version " << d->Version() << "\n";
  for (uint16_t group : {kPermissions, kInformations, kRecommendations}) {
    const auto* list = d->GroupSections(group);
    // A group without sections leaves no trace in the text, whether its list is null or empty.
    if (list == nullptr) continue;
    for (Section* s : *list) {
      out << s->Group() << " " << s->Kind() << " " << s->GetValue() << " " << s->GetNumber() << "\n";
      for (const auto& [language, text] : s->Strings()) {
        out << "  " << language << ":";
        // Units are printed in hexadecimal, "abc" in language 1033 giving "  1033: 61 62 63". The
        // base stays set on the stream, so it goes back to decimal after each unit; otherwise
        // later languages and section numbers would come out in hexadecimal.
        for (uint32_t i = 0; i < text->Length(); ++i)
          out << " " << std::hex << static_cast<unsigned>(text->Wide()[i]) << std::dec;
        out << "\n";
      }
    }
  }
  return out.str();
}

}  // namespace epar::testing
