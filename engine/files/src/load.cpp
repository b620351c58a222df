// The open dispatcher: LoadFontFile reads a font file with the reader of its
// kind and streams the fonts into the receiver; ImportFontInstance finishes
// one read font (instances of a multiple-master font).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/files/files.h"
#include "kip/engine/files/bvt.h"
#include "kip/engine/files/suitcase.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/processors.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/otf_reader.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/engine/truetype/mac_file.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf_converter.h"

namespace eng {
namespace {

// A collection lists at most this many fonts.
constexpr uint32_t kMaxCollectionFonts = 256;
// Longest display name offered for a collection member.
constexpr int kMaxDisplayName = 512;

// The warnings of the last sfnt reads on this thread (tables skipped by the
// import), for the open report.
thread_local std::vector<std::string> tLastWarnings;

// One sfnt (a file, memory, or a collection member at fontOffset) into a
// new FONT through the OpenType import; null when it does not read.  The
// layout stays with the font only when it has feature infos.
std::unique_ptr<FONT> ReadSfnt(TTF_FILE* stream, uint32_t fontOffset, int flags, OpenProgressProc progress,
                               const NAMETABLE* names) {
  // The autohint mode of bit 4 belongs to the autohinter's preference.
  const uint32_t importFlags =
      (flags & kOpenWithoutAutohint) != 0 ? (kImportOpenFlags & ~uint32_t{kConvertAutohint}) : kImportOpenFlags;
  // Receivers that rebuild the font make its layout through the factory.
  InstallLayoutFactory();
  auto font = std::make_unique<FONT>(1, names);
  auto layout = std::make_unique<OT_DATA>();
  OTF_READER reader(layout.get());
  reader.fontOffset = fontOffset;
  const int result = reader.Import(stream, font.get(), progress, 0, importFlags);
  for (std::string& w : reader.warnings) tLastWarnings.push_back(std::move(w));
  if (result != 0) return nullptr;
  if (layout->FeatureInfoCount() > 0) font->layout = std::move(layout);
  return font;
}

// Files up to this size are read whole into memory for reading.
constexpr int64_t kWholeReadLimit = int64_t{256} << 20;

// Reads the regular file at path into *bytes when it is not empty and at
// most kWholeReadLimit bytes; false (nothing kept) otherwise.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kWholeReadLimit;
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = ::pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ok = done == bytes->size();
  }
  ::close(fd);
  if (!ok) {
    bytes->clear();
    bytes->shrink_to_fit();
  }
  return ok;
}

std::string NameBlock(const std::vector<std::string>& names) {
  std::string block;
  for (const std::string& n : names) {
    block += n;
    block.push_back('\0');
  }
  if (block.empty()) block.push_back('\0');
  return block;
}

void OfferOne(FONT* font, bv2kip_transfer* receiver) {
  const char* name = font->GetDisplayName();
  const std::string block = NameBlock({name != nullptr ? name : ""});
  receiver->offer_choices(1, block.c_str());
  (void)receiver->choice(0);
}

// Sends font and deletes it when the sender says so (else it was kept).
void SendAndRelease(int32_t kind, int flags, std::unique_ptr<FONT> font, bv2kip_transfer* receiver, bool preload,
                    OpenProgressProc progress) {
  if (!font) return;
  if (SendFontToTransfer(kind, flags, font.get(), receiver, preload ? 1 : 0, progress)) return;  // deleted by unique_ptr
  (void)font.release();
}

// The collection road: the members' names offered, each chosen member read
// into a fresh FONT and sent.
void ReadCollection(TTF_FILE* stream, int flags, OpenProgressProc progress, bv2kip_transfer* receiver,
                    const NAMETABLE* nameTable) {
  uint8_t head[12] = {};
  stream->Seek(0, kSeekSet);
  if (stream->Read(head, 12) != 12 || std::memcmp(head, "ttcf", 4) != 0) {
    receiver->SetStatus(kOpenReadFailed);
    return;
  }
  const uint32_t count = (uint32_t{head[8]} << 24) | (uint32_t{head[9]} << 16) | (uint32_t{head[10]} << 8) | head[11];
  if (count > kMaxCollectionFonts) {
    receiver->SetStatus(kOpenTooManyFonts);
    return;
  }
  // A collection without fonts reads nothing: a failure, not a silent end.
  if (count == 0) {
    receiver->SetStatus(kOpenReadFailed);
    return;
  }
  std::vector<uint8_t> raw(count * 4);
  if (stream->Read(raw.data(), static_cast<int64_t>(raw.size())) != static_cast<int64_t>(raw.size())) {
    receiver->SetStatus(kOpenReadFailed);
    return;
  }
  const int64_t fileSize = stream->Size();
  std::vector<uint32_t> offsets(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = &raw[i * 4];
    offsets[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    // A directory past the file cannot be read: listed as empty, never read.
    if (offsets[i] != 0 && (fileSize < 0 || int64_t{offsets[i]} + 12 > fileSize)) offsets[i] = 0;
  }
  std::vector<std::string> names(count);
  {
    TTF_CONVERTER names_of(stream);
    for (uint32_t i = 0; i < count; ++i) {
      if (offsets[i] == 0) continue;
      if (!stream->Good()) {
        receiver->SetStatus(kOpenReadFailed);
        break;
      }
      names_of.font_offset = offsets[i];
      char buffer[kMaxDisplayName] = {};
      if (names_of.status == 0 && names_of.GetDisplayName(buffer, kMaxDisplayName - 1) != 0) names[i] = buffer;
    }
  }
  const std::string block = NameBlock(names);
  receiver->offer_choices(static_cast<int32_t>(count), block.c_str());
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!stream->Good()) {
      receiver->SetStatus(kOpenReadFailed);
      return;
    }
    if (offsets[i] == 0 || !receiver->choice(static_cast<int32_t>(i))) continue;
    std::unique_ptr<FONT> font = ReadSfnt(stream, offsets[i], flags, progress, nameTable);
    if (!font) {
      receiver->SetStatus(kOpenReadFailed);
      return;
    }
    if (font->encoding && font->savedEncoding) font->savedEncoding->Assign(font->encoding.get());
    any = true;
    SendAndRelease(kKindCollection, flags, std::move(font), receiver, true, progress);
  }
  // Every member empty: nothing could be read.
  if (!any && std::all_of(offsets.begin(), offsets.end(), [](uint32_t o) { return o == 0; }))
    receiver->SetStatus(kOpenReadFailed);
}

// Type 1 progress into the open callback.
T1Progress Type1Progress(OpenProgressProc progress) {
  if (progress == nullptr) return nullptr;
  return [progress](int kind, int64_t value, int64_t total) {
    if (kind == 1 || kind == 2) progress(static_cast<int>(value), static_cast<int>(total));
    return 0;
  };
}

// The skew of a font matrix [a b c d e f] in degrees: the angle whose
// tangent is c / d (how far x moves per unit of y); 0 for a matrix without
// a usable d or with a skew of 80 degrees or more.
double MatrixSlantDegrees(const double* m) {
  if (!(m[3] > 0) || !std::isfinite(m[2]) || !std::isfinite(m[3])) return 0;
  const double degrees = std::atan(m[2] / m[3]) * 180.0 / M_PI;
  return std::isfinite(degrees) && std::fabs(degrees) < 80 ? degrees : 0;
}

// The outlines of a Type 1 font from its file, or (lwfn) from the 'POST'
// resources of a MacBinary LWFN file; null when it does not read.
std::unique_ptr<FONT> ReadType1Outlines(const char* path, OpenProgressProc progress, const NAMETABLE* names,
                                        bool lwfn) {
  std::unique_ptr<TTF_FILE_LWFN_PC> post;
  if (lwfn) {
    post = std::make_unique<TTF_FILE_LWFN_PC>(path);
    if (!post->Good()) return nullptr;
  }
  T1READER reader = lwfn ? T1READER(static_cast<TTF_FILE*>(post.get())) : T1READER(path);
  FONT* raw = new FONT(1, names);
  const int ok = reader.ReadFont(&raw, Type1Progress(progress), 0);
  std::unique_ptr<FONT> font(raw);
  if (ok == 0 || !font) return nullptr;
  font->sourceFormat = 2;
  font->matrixSlant = MatrixSlantDegrees(font->masters.Get(0).fontMatrix);
  return font;
}

// A Type 1 font (see ReadType1Outlines) with the companion metrics looked
// up beside path.
std::unique_ptr<FONT> ReadType1(const char* path, OpenProgressProc progress, const NAMETABLE* names,
                                bool lwfn = false) {
  // A companion .afm needs nothing of the font until it is merged: with a
  // processor to spare it is read while the outlines are.
  AFMREADAHEAD ahead;
  bool aheadRead = false;
  std::jthread afmReader;
  if (!lwfn && path != nullptr && UsableProcessorCount() > 1) {
    afmReader = std::jthread([path, &ahead, &aheadRead] {
      try {
        ReadAfmCompanionAhead(path, &ahead);
        aheadRead = true;
      } catch (...) {
        // (the merge below reads the file itself)
      }
    });
  }
  std::unique_ptr<FONT> font = ReadType1Outlines(path, progress, names, lwfn);
  if (afmReader.joinable()) afmReader.join();
  if (!font) return nullptr;
  // The companion metrics file (".mmm", ".afm", ".pfm" beside the font):
  // widths, kerning and heights; without one the heights are measured
  // from the glyphs.
  if (ImportMetricsCompanion(font.get(), path, -1, aheadRead ? &ahead : nullptr) != 0) {
    for (int m = 0; m < font->MasterCount(); ++m) font->AutoHeights(m, 15);
  }
  return font;
}

// A suitcase member's PostScript outlines from its printer font file (the
// 'POST' resources of an LWFN file), with its family's kerning and
// vertical metrics; null when the file does not read.  *lineGap gets the
// family's line gap in font units (-1 without a family), for the
// preparation that follows to keep.
std::unique_ptr<FONT> ReadSuitcaseOutlineMember(const std::string& printerFontPath, const COutlineFamilyFont& member,
                                                CWinSuitcase* suitcase, OpenProgressProc progress,
                                                const NAMETABLE* names, int32_t* lineGap) {
  *lineGap = -1;
  std::unique_ptr<FONT> font = ReadType1Outlines(printerFontPath.c_str(), progress, names, true);
  if (!font) return nullptr;
  if (font->MasterCount() > 1) {
    for (int m = 0; m < font->MasterCount(); ++m) font->AutoHeights(m, 15);
    return font;
  }
  if (const CMacFOND* family = suitcase->FindFamily(member.familyID)) {
    if (suitcase->ApplyFamilyToFont(family, font.get(), member.fontStyle, -1, 0xAB) != 0) font->AutoHeights(0, 15);
    else *lineGap = font->tt.typoLineGap;
    font->info.macFondId = uint16_t(family->GetID());
  } else if (ImportMetricsCompanion(font.get(), printerFontPath.c_str(), -1) != 0) {
    font->AutoHeights(0, 15);
  }
  return font;
}

// A suitcase member's 'sfnt' resource through the OpenType import, from
// memory; null when it is missing or does not read.
std::unique_ptr<FONT> ReadSuitcaseSfntMember(CWinSuitcase* suitcase, int sfntID, int flags,
                                             OpenProgressProc progress, const NAMETABLE* names) {
  std::vector<uint8_t> data;
  if (suitcase->GetResource(MacCode("sfnt"), sfntID, &data) != 0 || data.empty()) return nullptr;
  TTF_FILE_RAM stream(data.data(), int64_t(data.size()));
  return ReadSfnt(&stream, 0, flags, progress, names);
}

// The suitcase road: the members whose outlines can be read are offered
// (PostScript members with their printer font file beside the suitcase,
// TrueType members from the suitcase), each chosen one read, given its
// family's metrics and, on request, strikes, and sent.
void ReadSuitcase(const char* path, int32_t kind, int flags, OpenProgressProc progress, bv2kip_transfer* receiver,
                  const NAMETABLE* names) {
  CWinSuitcase suitcase(path != nullptr ? path : "");
  if (suitcase.status != 0) {
    tLastWarnings.push_back("The file is not a readable MacBinary suitcase.");
    receiver->SetStatus(kOpenReadFailed);
    return;
  }
  for (int f = 0; f < suitcase.CountFamilies(); ++f)
    for (const std::string& w : suitcase.GetFamily(f)->warnings) tLastWarnings.push_back(w);
  suitcase.BuildMemberList();
  std::vector<int> positions;
  std::vector<std::string> printerFonts, offered;
  for (int i = 0; i < suitcase.CountMembers(); ++i) {
    const COutlineFamilyFont* member = suitcase.GetMember(i);
    std::string file;
    if (member->isPostScript) {
      file = suitcase.PrinterFontPath(PrinterFontFileName(member->fontName, true));
      if (file.empty()) continue;
    }
    positions.push_back(i);
    printerFonts.push_back(file);
    offered.push_back(member->fontName);
  }
  const std::string block = NameBlock(offered);
  receiver->offer_choices(static_cast<int32_t>(offered.size()), block.c_str());
  for (size_t p = 0; p < positions.size(); ++p) {
    if (!receiver->choice(static_cast<int32_t>(p))) continue;
    const COutlineFamilyFont& member = *suitcase.GetMember(positions[p]);
    std::unique_ptr<FONT> font;
    const int32_t memberKind = member.isPostScript ? kKindLwfn : kKindTrueType;
    try {
      if (member.isPostScript) {
        // The preparation derives the vertical metrics from the family's
        // ascender and descender and keeps the family's line gap.
        int32_t lineGap = -1;
        font = ReadSuitcaseOutlineMember(printerFonts[p], member, &suitcase, progress, names, &lineGap);
        if (font) PrepareImportedFont(font.get(), lineGap);
      } else {
        font = ReadSuitcaseSfntMember(&suitcase, member.sfntID, flags, progress, names);
        if (font && font->encoding && font->savedEncoding) font->savedEncoding->Assign(font->encoding.get());
      }
    } catch (const Error& e) {
      // A damaged member is skipped and noted below; a stop goes on up.
      if (e.code() == kErrCancelled) throw;
      font.reset();
    }
    if (!font) {
      tLastWarnings.push_back("\"" + member.fontName + "\" could not be read.");
      continue;
    }
    if ((flags & kOpenSuitcaseBitmaps) != 0) ImportFamilyBitmaps(&suitcase, font.get(), member.familyID, member.fontStyle);
    FONT* raw = font.release();
    // The member was chosen from the suitcase's list: not offered again.
    if (ImportFontInstance(memberKind, flags, raw, receiver, true, false, false, progress)) delete raw;
  }
  (void)kind;
}

// The sibling editor's binary file (or its older form): the first font, or
// null when the file does not read (a second font the file may carry is
// not opened).
std::unique_ptr<FONT> ReadBvt(TTF_FILE* stream, const char* path, bool older, const NAMETABLE* names) {
  const int64_t size = stream->Size();
  if (size < 0 || size > (int64_t{1} << 31)) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream->Seek(0, kSeekSet);
  if (size > 0 && stream->Read(bytes.data(), size) != size) return nullptr;
  // The first font (the one opened) is read with the open's table; a
  // second one the file may carry is not opened.
  auto first = std::make_unique<FONT>(1, names);
  std::unique_ptr<FONT> second;
  const int ok = older ? ReadBvaFile(bytes.data(), bytes.size(), path, &first)
                       : ReadBvtFile(bytes.data(), bytes.size(), path, &first, &second, 0);
  return ok != 0 ? std::move(first) : nullptr;
}

}  // namespace

std::vector<std::string> LastOpenWarnings() { return tLastWarnings; }

void InitEngine() {
  EngineStartup();
  InstallLayoutFactory();
}

bool ImportFontInstance(int32_t kind, int flags, FONT* font, bv2kip_transfer* receiver, bool preload, bool prepare,
                        bool offer, OpenProgressProc progress) {
  if (font == nullptr || receiver == nullptr) return false;
  if (font->MasterCount() <= 1) {
    if (offer) OfferOne(font, receiver);
    if (prepare) PrepareImportedFont(font);
    return SendFontToTransfer(kind, flags, font, receiver, preload ? 1 : 0, progress);
  }
  std::unique_ptr<FONT> masters(font);
  const MMDESIGN& design = *font->design;
  // Base name of the instances: the family, else the font name, less a
  // trailing "MM".
  std::string base = font->info.familyName != nullptr && *font->info.familyName != 0 ? font->info.familyName
                     : font->info.fontName != nullptr && *font->info.fontName != 0 ? font->info.fontName
                                                                                    : "Untitled";
  if (base.size() > 2 && base.compare(base.size() - 2, 2, "MM") == 0) base.resize(base.size() - 2);

  auto make = [&](const BLENDVECTOR& weights) {
    FONT* raw = nullptr;
    masters->MakeInstance(&raw, weights, 1);
    std::unique_ptr<FONT> instance(raw);
    const std::string fontName = design.InstanceName(base.c_str(), weights, "_");
    const std::string fullName = design.InstanceName(base.c_str(), weights, " ");
    AssignString(&instance->info.fontName, fontName.c_str());
    AssignString(&instance->info.fullName, fullName.c_str());
    if (prepare) PrepareImportedFont(instance.get());
    return instance;
  };

  if ((flags & kOpenDefaultInstance) != 0) {
    std::unique_ptr<FONT> instance = make(masters->defaultBlend);
    masters.reset();
    if (offer) OfferOne(instance.get(), receiver);
    SendAndRelease(kind, flags, std::move(instance), receiver, preload, progress);
    return false;
  }

  for (int a = 0; a < design.AxisCount(); ++a) {
    const MMAXIS* axis = design.Axis(a);
    receiver->add_axis(axis != nullptr ? axis->name : "", design.NormalToDesign(a, 0.0), design.NormalToDesign(a, 1.0));
  }
  receiver->add_axis(nullptr, 0, 0);
  double coordinates[4] = {};
  design.WeightsToDesign(masters->defaultBlend, coordinates);
  const int masterCount = masters->MasterCount();
  bool chosen = false;
  if (offer) {
    std::vector<std::string> names;
    for (int m = 0; m < masterCount; ++m) {
      BLENDVECTOR corner(masterCount);
      corner.SelectMaster(m);
      names.push_back(design.InstanceName(base.c_str(), corner, " "));
    }
    const std::string block = NameBlock(names);
    receiver->set_design(coordinates);
    receiver->offer_choices(masterCount, block.c_str());
    chosen = receiver->get_design(coordinates);
  }
  if (chosen) {
    BLENDVECTOR weights(masterCount);
    design.DesignToWeights(coordinates, &weights);
    SendAndRelease(kind, flags, make(weights), receiver, true, progress);
  }
  for (int m = 0; m < masterCount; ++m) {
    if (offer && !receiver->choice(m)) continue;
    BLENDVECTOR corner(masterCount);
    corner.SelectMaster(m);
    SendAndRelease(kind, flags, make(corner), receiver, true, progress);
  }
  return false;
}

int32_t LoadFontFile(int flags, const void* source, int64_t size, OpenProgressProc progress,
                     bv2kip_transfer* receiver, const NAMETABLE* names) {
  if (source == nullptr || receiver == nullptr) return kOpenNoSource;
  const bool fromPath = (flags & kOpenFromPath) != 0;
  const char* path = fromPath ? static_cast<const char*>(source) : nullptr;
  std::vector<uint8_t> whole;  // a file read whole (below); outlives the stream over it
  std::unique_ptr<TTF_FILE> stream;
  int32_t kind = kKindOpenType;
  if (fromPath) {
    kind = ClassifyFontFile(path);
  } else {
    if (size < 0) return kOpenNoSource;
    stream = std::make_unique<TTF_FILE_RAM>(const_cast<void*>(source), size);
  }
  if (!receiver->begin_reading(kind)) return receiver->GetStatus();
  tLastWarnings.clear();

  // A file named by path is read into memory whole when it is of a size
  // memory holds comfortably: the readers seek between tables and glyphs
  // all the time, and a window refilled from the file at every distant
  // seek costs more than the whole read.  Larger files stream through the
  // buffered window.
  auto openStream = [&]() -> bool {
    if (!stream) {
      if (ReadWholeFile(path, &whole)) stream = std::make_unique<TTF_FILE_RAM>(whole.data(), int64_t(whole.size()));
      else stream = std::make_unique<TTF_FILE_BUFFERED>(path, kOpenRead);
    }
    return stream->Good();
  };

  std::unique_ptr<FONT> font;
  switch (kind) {
    case kKindPfb:
    case kKindPfa:
    case kKindLwfn: {
      std::unique_ptr<FONT> read = ReadType1(path, progress, names, kind == kKindLwfn);
      if (!read) {
        receiver->SetStatus(kOpenReadFailed);
        break;
      }
      FONT* raw = read.release();
      if (ImportFontInstance(kind, flags, raw, receiver, false, true, true, progress)) delete raw;
      break;
    }
    case kKindTrueType:
    case kKindOpenType: {
      if (!openStream()) {
        receiver->SetStatus(kOpenReadFailed);
        break;
      }
      font = ReadSfnt(stream.get(), 0, flags, progress, names);
      if (!font) {
        receiver->SetStatus(kOpenReadFailed);
        break;
      }
      OfferOne(font.get(), receiver);
      break;
    }
    case kKindCollection:
      if (!openStream()) {
        receiver->SetStatus(kOpenReadFailed);
        break;
      }
      ReadCollection(stream.get(), flags, progress, receiver, names);
      break;
    case kKindBvt:
    case kKindBva: {
      // The whole file is read once; the reader decodes it from memory.
      if (!openStream()) {
        receiver->SetStatus(kOpenReadFailed);
        break;
      }
      std::unique_ptr<FONT> read = ReadBvt(stream.get(), path, kind == kKindBva, names);
      if (!read) {
        receiver->SetStatus(kOpenReadFailed);
        break;
      }
      // A multiple-master font arrives as its default instance or the
      // masters the receiver chooses.
      FONT* raw = read.release();
      if (ImportFontInstance(kind, flags, raw, receiver, false, false, true, progress)) delete raw;
      break;
    }
    case kKindDfont:
    case kKindSuitcase:
    case kKindDataSuitcase:
      ReadSuitcase(path, kind, flags, progress, receiver, names);
      break;
    default:
      // The unnamed kinds are not read here.
      return kOpenKindNotRead;
  }
  SendAndRelease(kind, flags, std::move(font), receiver, false, progress);
  return receiver->GetStatus();
}

}  // namespace eng
