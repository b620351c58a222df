// The shipped vendor list holds the engine's vendor registry, line for line.
#include <gtest/gtest.h>

#include <string>

#include "kip/encodings/encodings.h"
#include "kip/encodings/vendor_list.h"
#include "kip/engine/truetype/registries.h"

namespace kip {
namespace {

// Loads the shipped vendor file, then looks up each engine record by code and by company name. The
// size check catches file entries that the loop would not visit.
TEST(VendorData, ShippedListIsTheEngineRegistry) {
  CVendorInfo list;
  ASSERT_TRUE(list.AddFile(ShippedEncodingDataDir() + "/Data/vendor.dat"));
  EXPECT_EQ(list.size(), static_cast<size_t>(eng::kVendorCount));
  for (int i = 0; i < eng::kVendorCount; ++i) {
    const eng::VendorRecord* v = eng::Vendors(i);
    ASSERT_NE(v, nullptr);
    std::string id = v->id;
    // Trailing spaces are cut before the lookup, so "AB  " becomes "AB". An id of spaces alone
    // gives npos, and npos + 1 is 0, which leaves it empty.
    id = id.substr(0, id.find_last_not_of(' ') + 1);
    const std::string* name = list.NameForCode(id);
    ASSERT_NE(name, nullptr) << id;
    EXPECT_EQ(*name, v->company) << id;
    const std::string* code = list.CodeForName(v->company);
    ASSERT_NE(code, nullptr) << v->company;
    EXPECT_EQ(*code, id);
  }
}

}  // namespace
}  // namespace kip
