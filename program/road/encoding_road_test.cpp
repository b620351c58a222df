// The real kipwriter (offscreen, in temporary XDG folders) with the
// encodings' commands: Element > Blend fonts... on DejaVu Sans and DejaVu
// Sans Bold into a new font, Element > Encoding > Windows on NimbusSans,
// and the character names the program loaded from the unicode-data file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>
#include <string>

#include "kip/app/alerts.h"
#include "kip/app/enc_menu.h"
#include "kip/app/menus.h"
#include "kip/app/shell.h"
#include "kip/encodings/blend.h"
#include "kip/encodings/encoding_menu.h"
#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/unicode_names.h"
#include "kip/platform/application.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/app_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/glyph_preview.h"
#include "road/program_run.h"

namespace kip::testing {
namespace {

std::string NameAt(Obj font, int32_t code) {
  Obj n = EncodingObjGetName(TagDictGet(font, tag::Encoding), code);
  return n ? std::string(MStrView(n)) : std::string();
}

Fixed WidthOf(Obj font, int32_t code) {
  Obj ch = FontGetChar(font, code, nullptr, 0);
  return ch ? TagDictGetMReal(ch, tag::width) : -1;
}

int AnswerDontSave(const AlertContent&) { return 7; }

void Drive() {
  Application* app = Application::Instance();
  MMenu* menu = app->Frame()->Menu();
  std::string regular, bold, nimbus;
  KIP_REQUIRE_FONT(regular, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(bold, "DejaVuSans-Bold.ttf");
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.t1");

  // The names come from the unicode-data package's file.
  EXPECT_EQ(UnicodeCharName(0xC5), "LATIN CAPITAL LETTER A RING");  // its Unicode 1.0 name

  // Element > Blend fonts...: DejaVu Sans with its Bold at 50 % into a new
  // font (the dialog's first choices).
  Obj a = OpenFontFile(regular);
  Obj b = OpenFontFile(bold);
  ASSERT_TRUE(a && b);
  bool shown = false;
  SetDialogRunHook([&](int templateNumber) {
    shown = templateNumber == 132;
    EXPECT_EQ(DItemPopupGetItemText(4, -1), "DejaVu Sans");
    EXPECT_EQ(DItemPopupGetItemText(5, -1), "DejaVu Sans Bold");
    EXPECT_EQ(DItemPopupGetSelection(16), 1);
    EXPECT_EQ(DItemGetValue(9), 50 << 16);
    DlgCommand(1);
  });
  std::fprintf(stderr, "encodings: Blend fonts...\n");
  app->DispatchCommand(menu->CommandForIdentifier(452));
  SetDialogRunHook(nullptr);
  EXPECT_TRUE(shown);
  Obj made = BlendRemembered().destination;
  ASSERT_NE(made, nullptr);
  EXPECT_NE(FindFontWinOfDoc(made), nullptr);
  int blended = 0, wrong = 0;
  for (int32_t code = 0x21; code < 0x7F; ++code) {
    const Fixed wa = WidthOf(a, code), wb = WidthOf(b, code), wd = WidthOf(made, code);
    if (wa < 0 || wb < 0) continue;
    ++blended;
    if (wd != BlendValue(wa, wb, 0x8000)) ++wrong;
  }
  EXPECT_GT(blended, 90);
  EXPECT_EQ(wrong, 0);

  // The new font's cells against FreeType's drawing of the midway font the
  // blend tests' fontTools script makes of the two files, over the glyphs
  // whose contours have the same points on and off the curve in both (any
  // reader pairs their points alike).
  {
    std::fprintf(stderr, "encodings: the blend's cells\n");
    char dir[] = "/tmp/kip_midwayXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string font = std::string(dir) + "/midway.otf", names = std::string(dir) + "/names.txt";
    bool ran = false;
    RunCommand(std::string(Python()) + " " + KIP_SOURCE_DIR + "/encodings/tests/support/midway_font.py '" + regular +
                   "' '" + bold + "' 65535 '" + font + "' '" + names + "' same",
               &ran);
    ASSERT_TRUE(ran);
    FreeTypeArea midway(font);
    ASSERT_TRUE(midway.ok());
    std::map<std::string, int> indexOf;
    for (int i = 0; i < midway.GlyphCount(); ++i) indexOf[midway.GlyphName(i)] = i;
    std::map<std::string, int32_t> numberOf;
    for (int32_t code = PsOpLength(TagDictGet(made, tag::Encoding)) - 1; code >= 0; --code)
      if (FontGetChar(made, code, nullptr, 0)) numberOf[NameAt(made, code)] = code;
    const double unitsPerInternal = midway.UnitsPerEm() / double(kDefaultEm);
    Obj holder = ObjectRetain(NewCharOf(kClass_GenericCharacter, 0, made));
    std::ifstream list(names);
    int cells = 0, below = 0;
    for (std::string name; list >> name;) {
      if (!numberOf.count(name) || !indexOf.count(name)) continue;
      Obj glyph = FontGetChar(made, numberOf[name], nullptr, 0);
      CharRenderPreviewBitmap(holder, glyph);
      const QImage* image = CharPreviewImage(holder);
      ASSERT_NE(image, nullptr);
      CharPlacement place;
      if (!CharPlacementInRect(glyph, 0, kPreviewMargin, kPreviewWidth, kPreviewHeight - kPreviewMargin, true, false,
                               false, &place))
        continue;
      const std::vector<uint8_t> ft = midway.Render(indexOf[name], place.scale / unitsPerInternal, place.originX,
                                                    kPreviewHeight - place.originY, image->width(), image->height());
      ++cells;
      const double iou = InkIoU(InkOf(*image), ft);
      if (iou < 0.97) {
        ++below;
        std::fprintf(stderr, "encodings: the cell of %s: IoU %.3f\n", name.c_str(), iou);
      }
    }
    CharFreePreviewBitmap(holder);
    ObjectRelease(holder);
    ::unlink(font.c_str());
    ::unlink(names.c_str());
    ::rmdir(dir);
    // About one cell in a hundred (thin symbols: moons, card suits, and one
    // glyph whose contour starts at other points in the two files) stays
    // below; a fault of the blend shows in far more cells.
    std::fprintf(stderr, "encodings: %d cells, %d below 0.97\n", cells, below);
    EXPECT_GT(cells, 1000);
    EXPECT_LE(below, cells / 50);
  }

  // Element > Encoding > Windows on NimbusSans: each glyph at its
  // Windows-1252 code.
  std::fprintf(stderr, "encodings: Element > Encoding\n");
  Obj font = OpenFontFile(nimbus);
  ASSERT_NE(font, nullptr);
  std::map<std::string, bool> has;
  for (int32_t code = 0; code < PsOpLength(TagDictGet(font, tag::Encoding)); ++code) {
    if (FontGetChar(font, code, nullptr, 0)) has[NameAt(font, code)] = true;
  }
  const auto items = EncodingMenuNumbering();
  BuildEncodingMenu(*menu);
  int index = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].first == EncIdWindows()) index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  const size_t performedBefore = app->Performed().size();
  app->DispatchCommand(menu->CommandForIdentifier(kEncodingMenuElement + index));
  // The list item reaches the command (item commands once fell into the
  // window list's number range and were lost).
  ASSERT_GT(app->Performed().size(), performedBefore);
  EXPECT_EQ(app->Performed().back(), "DoChangeEncoding");
  // Each glyph that Windows-1252 names sits at a code that names it there
  // (a name Windows gives two codes, like "space", takes one of them).
  Obj windows = EncodingGet(EncIdWindows());
  std::map<std::string, bool> placedAt;
  for (int32_t code = 0x20; code < 0x100; ++code) {
    Obj n = EncodingObjGetName(windows, code);
    if (!n || !has.count(std::string(MStrView(n)))) continue;
    const std::string name(MStrView(n));
    bool& ok = placedAt[name];
    ok = ok || (FontGetChar(font, code, nullptr, 0) && NameAt(font, code) == name);
  }
  // uni00A0 and uni00AD go, Unicode first, to the codes of their aliases
  // (space, hyphen).  Zcaron and zcaron, which the file's own encoding
  // leaves out, reach 0x8E and 0x9E.
  const std::set<std::string> open = {"uni00A0", "uni00AD"};
  EXPECT_TRUE(FontGetChar(font, 0x8E, nullptr, 0) && NameAt(font, 0x8E) == "Zcaron");
  EXPECT_TRUE(FontGetChar(font, 0x9E, nullptr, 0) && NameAt(font, 0x9E) == "zcaron");
  int placed = 0, misplaced = 0;
  for (const auto& [name, ok] : placedAt) {
    if (open.count(name)) continue;
    ++placed;
    if (!ok && ++misplaced <= 5) ADD_FAILURE() << name << " is not at its Windows-1252 code";
  }
  EXPECT_GT(placed, 200);
  EXPECT_EQ(misplaced, 0);
}

void Start() {
  WhenProgramIdle([](Application* app) {
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetAlertAnswerHook(&AnswerDontSave);
    const CaughtFailure quit = CatchFailure([app] { app->Quit(); });
    SetAlertAnswerHook(nullptr);
    if (quit.failed) QCoreApplication::quit();
  });
}

TEST(KipwriterEncodings, BlendFontsAndTheEncodingMenu) {
  const std::string dir = MakeProgramFolders("kipenc");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_ENCODING_ROAD_KEEP", "encodings"), 0);
}

}  // namespace
}  // namespace kip::testing
