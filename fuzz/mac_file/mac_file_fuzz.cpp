// Fuzzes the MacBinary reader: the input is a MacBinary file.  A file either
// fails with -1 or -2 or reads; every resource of a fork that reads loads
// its data, and the fork written back reads again with the same resources.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/truetype/mac_file.h"

namespace {
void Check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  eng::TTF_FILE_RAM in(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
  eng::CMacFile file;
  try {
    file.Open(&in);
    Check(file.GetName().size() <= 63);
    eng::CDataFork* dataFork = file.GetDataFork();
    Check(dataFork->Bytes().size() == file.DataForkLength());
    eng::CResourceFork* fork = file.GetResourceFork();
    Check(fork != nullptr && fork->Validate());
    for (int i = 0; i < fork->ResourceCount(); ++i) {
      eng::CResource* r = fork->ResourceAt(i);
      r->LoadData();
      Check(r->GetSize() == 0 || r->GetData() != nullptr);
      Check(fork->GetIndResource(r->GetType(), 0) != nullptr);
    }
    eng::TTF_FILE_RAM out;
    int64_t written = 0;
    fork->Write(&out, 0, &written);
    Check(written == out.Size());
    eng::CResourceFork back;
    back.Read(&out, 0, written);
    Check(back.ResourceCount() == fork->ResourceCount());
  } catch (const eng::Error& e) {
    Check(e.code() == -1 || e.code() == -2);
  }
  return 0;
}
