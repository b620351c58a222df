// Signing generated TrueType and OpenType fonts: the sfnt side (what is
// digested, the DSIG table) and the driver that the generators call.
//
// Digested range (the OpenType DSIG chapter's, so that a verifier can
// recompute it from the signed file): the font with its DSIG table and that
// table's directory entry removed (the directory's search fields and the
// other tables' offsets adjusted), head.checkSumAdjustment set to 0, then
// the two bytes 00 01.  The signed file keeps every other table's bytes,
// lists its tables sorted by tag, places the DSIG table last and gets a
// fresh head.checkSumAdjustment.
//
// The sfnt functions below read and write through the table library's
// container (`otf::OpenTypeFont::ReadRaw`/`Write`) and its 'DSIG' table
// class; the library writes 'DSIG' after every other table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/object.h"
#include "kip/sign/timestamp.h"

namespace kip {

// The bytes whose digest signs `font` (an sfnt, signed or not); false with
// the reason when it is not a single sfnt with a head table.
bool SfntDigestedBytes(const std::vector<uint8_t>& font, std::vector<uint8_t>& digested, std::string* why);

// `font` with the signature block `der` added to its DSIG table (created
// when missing; the blocks it had are kept, read and written again); false
// with the reason when the font is not a single sfnt with a head table, or
// its DSIG table is damaged or forbids more signatures.
bool SfntAddSignature(const std::vector<uint8_t>& font, const std::vector<uint8_t>& der, std::vector<uint8_t>& signedFont,
                      std::string* why);

// The signing settings of the general preferences.
struct SigningSettings {
  bool askPassword = true;     // ask at every signing (else the stored password)
  bool timeStamp = false;
  std::string certificatePath;
  std::string keyPath;
  std::string timeStampUrl;    // empty: no time stamp
};

// What the driver asks of the program; app installs them.
struct SigningServices {
  SigningSettings (*settings)() = nullptr;
  // The stored password (session memory only) and setting it there.
  std::string (*storedPassword)() = nullptr;
  void (*storePassword)(const std::string& password) = nullptr;
  // Dialog 420: false when cancelled.
  bool (*askPassword)(const std::string& keyPath, std::string* password) = nullptr;
  // The incorrect-password alert.
  void (*incorrectPassword)() = nullptr;
  // The time stamp's transport, and where a time stamp's failure is told.
  sign::HttpClient* (*http)() = nullptr;
  void (*report)(const std::string& line) = nullptr;
};
void SetSigningServices(const SigningServices& services);
const SigningServices& GetSigningServices();

// Before a generation writes anything: the password that opens the key,
// asked (dialog 420, again after each wrong one) when the key is encrypted
// and the settings ask for it or none is stored; a key that is not
// encrypted is never asked about.  0 to go on, -1 when the user cancelled, 5001 or
// 5002 when the key file cannot be opened with it.  The password is kept
// for SignFontFile in memory that is wiped afterwards.
int32_t PrepareFontSigning(Obj font);

// Signs the font file at `path` in place: 0 or a code 5000-5004.  The
// signed font is written beside the file and renamed over it; on any
// failure the unsigned file stays as it was.
int32_t SignFontFile(Obj font, const std::string& path);

// The byte half: signs sfnt bytes with the settings and password given.
int32_t SignFontBytesInMemory(const std::vector<uint8_t>& font, const SigningSettings& settings,
                              const std::string& password, const std::u16string& programName,
                              std::vector<uint8_t>& signedFont, std::string* report);

}  // namespace kip
