// Feeds arbitrary text to the token scanner, from a stream (Analyze) or in
// written blocks of varying size, with a client that reads the rest of a line
// now and then.  The scanner may fail only with its syntax failure (11200);
// every token must be a known kind with a terminated text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/pslex.h"
#include "kip/runtime/stream.h"

namespace {

using namespace kip;

struct Client {
  Obj lex = nullptr;
  uint64_t sum = 0;
  int flushes = 0;
};

void Token(PSToken* token, intptr_t value) {
  auto* client = reinterpret_cast<Client*>(value);
  if (token->kind < 0 || token->kind > kTokEqualEqual || token->kind == kTokHexEnd) std::abort();
  if (!token->text || token->text[token->length] != 0) std::abort();
  for (uint16_t i = 0; i < token->length; ++i) client->sum += static_cast<uint8_t>(token->text[i]);
  // A name "F" reads the rest of its line, as the metrics readers do.
  if (token->kind == kTokName && token->length == 1 && token->text[0] == 'F' && client->flushes++ < 64) {
    const int32_t end = Send<sel::FlushToEOL_t>(client->lex);
    if (end != -1 && end != 10 && end != 13) std::abort();
    if (token->text[token->length] != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallStreamClasses();
  if (size < 1 || size > (1u << 20)) return 0;
  FailFrame frame;
  const uint8_t mode = data[0];
  ++data;
  --size;
  Client client;
  Obj lex = NewPSLex();
  client.lex = lex;
  Send<sel::InitStates_t>(lex, &Token, reinterpret_cast<intptr_t>(&client));
  Obj heap = nullptr;
  try {
    if (mode & 1) {
      heap = Send<sel::New_t>(kClass_HeapStream);
      int32_t n = static_cast<int32_t>(size);
      StreamWrite(heap, &n, data);
      Send<sel::MStreamSetPosition_t>(heap, 0);
      if (Send<sel::Analyze_t>(lex, heap) != -1) std::abort();
    } else {
      const size_t block = 1 + (mode >> 1);
      for (size_t at = 0; at < size; at += block) {
        int32_t n = static_cast<int32_t>(size - at < block ? size - at : block);
        const int32_t asked = n;
        StreamWrite(lex, &n, data + at);
        if (n != asked) std::abort();
      }
      Send<sel::MStreamClose_t>(lex);
    }
  } catch (const Failure& f) {
    if (f.code() != kFailHexTooLong) std::abort();
  }
  if (PSLexState(lex) > 19) std::abort();
  ObjectFree(lex);
  if (heap) ObjectFree(heap);
  return 0;
}
