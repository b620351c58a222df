// Every dialog template of the program (app/resources/dialogs) opened in
// the real program offscreen through the widget factory the program uses,
// each tab of a tabbed dialog selected in turn; the font window's dialogs
// (Set metrics, Edit kerning, Change weight, Bitmap info, Recalc bitmaps)
// through their commands on a small font; Preferences, Auto kern and Auto
// space through their own routines (the last two in Easy and Advanced
// modes).  In each state: no two visible controls overlap (a group box may
// hold controls), none lies outside its dialog, a dialog with pages shows
// one page with controls on it, no text is cut (a label's wrapped height,
// a button's or box's text width, a combo's or field's height fit the
// control).  The test runs itself again with QT_SCALE_FACTOR 1.5 and 2.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <tuple>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kip/app/dialog_widgets.h"
#include "kip/app/general_prefs.h"
#include "kip/app/preferences.h"
#include "kip/bitmaps/bitmaps.h"
#include "kip/dialogs/preferences_dialog.h"
#include "kip/metrics/auto_kern.h"
#include "kip/metrics/auto_space.h"
#include "kip/runtime/dialogs.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/kerning_commands.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"

namespace kip::testing {
namespace {

std::string gDir;   // the program's temporary folder
std::string gFont;  // a copy of a small font in it

struct TemplateInfo {
  int number = 0;
  bool titled = false;
  int tabsItem = 0;  // the item of its tab bar, 0 when it has none
};

// The pages of the tabbed dialogs and the lists of their tab titles, as
// the dialogs' routines set them up.
const std::map<int, std::pair<std::string, std::vector<int32_t>>> kTabPages = {
    {142, {"PrefsTabControl", {200, 201, 202, 203, 204, 205}}},
    {150, {"AutoKernTabControl", {196, 195, 197, 198}}},
    {151, {"AutoSpaceTabControl", {230, 231, 232}}},
};

std::vector<TemplateInfo> Templates() {
  std::vector<TemplateInfo> out;
  const QDir dir(QStringLiteral(KIP_SOURCE_DIR "/app/resources/dialogs"));
  for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    TemplateInfo t;
    t.number = name.section('.', 0, 0).toInt();
    t.titled = root.contains(QStringLiteral("title"));
    for (const QJsonValue& v : root.value(QStringLiteral("items")).toArray())
      if (v.toObject().value(QStringLiteral("control")).toString() == QStringLiteral("tabs"))
        t.tabsItem = v.toObject().value(QStringLiteral("id")).toInt();
    out.push_back(t);
  }
  return out;
}

QRect InDialog(QWidget* w, QWidget* dialog) { return {w->mapTo(dialog, QPoint(0, 0)), w->size()}; }

std::string Sizes(QSize has, QSize needs) {
  return " (" + std::to_string(has.width()) + "x" + std::to_string(has.height()) + ", needs " +
         std::to_string(needs.width()) + "x" + std::to_string(needs.height()) + ")";
}

std::string Describe(QWidget* w) {
  std::string s = std::string(w->metaObject()->className()) + " " + std::to_string(w->property("kipItem").toInt());
  QString text;
  if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
  if (!text.isEmpty()) s += " \"" + text.left(40).toStdString() + "\"";
  return s;
}

// The faults of the dialog's present state, each one line.
std::vector<std::string> LayoutFaults(QDialog* dialog) {
  std::vector<std::string> faults;
  std::vector<QWidget*> controls;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->property("kipItem").isValid() || !w->isVisibleTo(dialog)) continue;
    // An embedded page holds controls of its own.
    if (w->objectName().startsWith(QStringLiteral("kipPage"))) continue;
    controls.push_back(w);
  }
  const QRect area = dialog->rect();
  for (size_t i = 0; i < controls.size(); ++i) {
    QWidget* w = controls[i];
    const QRect r = InDialog(w, dialog);
    if (!area.contains(r)) faults.push_back(Describe(w) + " lies outside the dialog");
    for (size_t k = i + 1; k < controls.size(); ++k) {
      QWidget* o = controls[k];
      const QRect q = InDialog(o, dialog);
      if (!r.intersects(q)) continue;
      if (qobject_cast<QGroupBox*>(w) && r.contains(q)) continue;
      if (qobject_cast<QGroupBox*>(o) && q.contains(r)) continue;
      faults.push_back(Describe(w) + " overlaps " + Describe(o));
    }
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
      if (l->wordWrap() ? l->heightForWidth(l->width()) > l->height()
                        : l->sizeHint().width() > l->width() || l->sizeHint().height() > l->height())
        faults.push_back(Describe(w) + " is cut" +
                         Sizes(l->size(), l->wordWrap() ? QSize(l->width(), l->heightForWidth(l->width()))
                                                        : l->sizeHint()));
    } else if (auto* b = qobject_cast<QPushButton*>(w); b && !b->text().isEmpty()) {
      // A push button's own width has a minimum beyond its text.
      const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&'));
      if (text + 6 > b->width() || b->minimumSizeHint().height() > b->height())
        faults.push_back(Describe(w) + " is cut" + Sizes(b->size(), {text + 6, b->minimumSizeHint().height()}));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
      if (b->sizeHint().width() > b->width() || b->minimumSizeHint().height() > b->height())
        faults.push_back(Describe(w) + " is cut" +
                         Sizes(b->size(), {b->sizeHint().width(), b->minimumSizeHint().height()}));
    } else if (auto* g = qobject_cast<QGroupBox*>(w); g && !g->title().isEmpty()) {
      if (g->minimumSizeHint().width() > g->width())
        faults.push_back(Describe(w) + " is cut" + Sizes(g->size(), g->minimumSizeHint()));
    } else if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)) {
      if (w->sizeHint().height() > w->height() || w->sizeHint().height() < w->height())
        faults.push_back(Describe(w) + " is " + std::to_string(w->height()) + " pixels high, not " +
                         std::to_string(w->sizeHint().height()));
    } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
      if (bar->sizeHint().width() > bar->width()) faults.push_back(Describe(w) + " cuts its tabs");
    }
  }
  // A dialog with pages shows one of them, and that page shows controls.
  int pages = 0, visible = 0, shown = 0;
  for (QWidget* p : dialog->findChildren<QWidget*>())
    if (p->objectName().startsWith(QStringLiteral("kipPage"))) {
      ++pages;
      if (!p->isVisibleTo(dialog)) continue;
      ++visible;
      for (QWidget* c : p->findChildren<QWidget*>())
        if (c->property("kipItem").isValid() && c->isVisibleTo(dialog)) ++shown;
    }
  if (pages > 0 && (visible != 1 || shown == 0))
    faults.push_back("shows " + std::to_string(visible) + " pages with " + std::to_string(shown) + " controls");
  return faults;
}

// The sets of controls a dialog's routine shows one at a time: Multiple
// master's entries of axes and masters, or its file to load parameters
// from.
std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}
const std::map<std::string, std::vector<std::vector<int>>> states = {
    {"dialog 135", {[] { auto v = Range(11, 30); auto w = Range(34, 49); v.insert(v.end(), w.begin(), w.end()); return v; }(),
                    Range(8, 10)}},
};

// Checks the dialog open now, then every tab of its bar (when it has one).
void CheckOpenDialog(const std::string& name, int tabsItem, std::set<std::string>* seen) {
  QDialog* dialog = CurrentQtDialog();
  ASSERT_NE(dialog, nullptr) << name;
  QApplication::processEvents();
  auto report = [&](const std::string& state) {
    // Kept runs keep a picture of each state for a look.
    if (std::getenv("KIP_KEEP_DIALOGS_RUN")) {
      std::string file = name + state;
      std::replace(file.begin(), file.end(), ' ', '_');
      dialog->grab().save(QString::fromStdString(gDir + "/work/" + file + ".png"));
    }
    for (const std::string& f : LayoutFaults(dialog))
      if (seen->insert(name + state + ": " + f).second) ADD_FAILURE() << name << state << ": " << f;
  };
  auto shown = states.find(name);
  if (shown == states.end()) {
    report("");
  } else {
    // A dialog whose routine shows one of two sets of controls in one
    // place is checked with each set alone.
    for (size_t k = 0; k < shown->second.size(); ++k) {
      for (size_t j = 0; j < shown->second.size(); ++j)
        for (int item : shown->second[j])
          if (QWidget* c = DialogItemWidget(item)) c->setVisible(j == k);
      report(" state " + std::to_string(k + 1));
    }
  }
  auto* bar = tabsItem ? qobject_cast<QTabBar*>(DialogItemWidget(tabsItem)) : nullptr;
  if (bar && bar->isVisible()) {
    for (int i = 0; i < bar->count(); ++i) {
      bar->setCurrentIndex(i);
      QApplication::processEvents();
      report(" tab " + std::to_string(i + 1));
    }
  }
}

// Opens a dialog through open, checks it once its loop runs, then
// cancels it.
void WithOpenDialog(const std::function<void()>& open, const std::function<void()>& check) {
  bool checked = false;
  QTimer::singleShot(0, [&] {
    checked = true;
    check();
    if (CurrentQtDialog()) DlgCommand(2);
  });
  const CaughtFailure f = CatchFailure(open);
  EXPECT_FALSE(f.failed) << f.code;
  EXPECT_TRUE(checked);
}

void Drive() {
  std::set<std::string> seen;
  std::set<int> pages;
  for (const auto& [number, tabs] : kTabPages) pages.insert(tabs.second.begin(), tabs.second.end());
  const std::vector<TemplateInfo> templates = Templates();
  ASSERT_GE(templates.size(), 20u);
  for (const TemplateInfo& t : templates) {
    if (!t.titled) {
      EXPECT_TRUE(pages.count(t.number)) << "page " << t.number << " belongs to no tabbed dialog here";
      continue;
    }
    const std::string name = "dialog " + std::to_string(t.number);
    WithOpenDialog(
        [&] {
          DlgBegin(1, 2);
          if (auto it = kTabPages.find(t.number); it != kTabPages.end())
            DlgSetupTabControl(t.tabsItem, 1, it->second.first, it->second.second);
          DlgRunModal(t.number);
          DlgEnd();
        },
        [&] { CheckOpenDialog(name, t.tabsItem, &seen); });
  }
  // The font window's commands that open the dialogs, on a small font with
  // "A" selected.
  const std::vector<Obj> fonts = OpenFontThroughPrompt(Application::Instance(), gFont);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj fv = FontWinView(fw);
  ASSERT_TRUE(ClickGlyphCell(fw, FontCharNumForUnicode(FontWinFont(fw), 'A')));
  const std::vector<std::tuple<std::string, std::function<void()>, int>> commands = {
      {"Set metrics", [fv] { Send<sel::DoSetMetrics_t>(fv, 570, 0); }, 0},
      {"Edit kerning", [fv] { Send<sel::DoEditKerning_t>(fv, 584, 0); }, 0},
      {"Change weight", [fv] { Send<sel::DoChangeWeight_t>(fv, 390, 0); }, 0},
      {"Bitmap info", [fv] { Send<sel::DoBitmapInfo_t>(fv, 370, 0); }, 0},
      {"Recalc bitmaps", [fv] { Send<sel::DoRecalcBitmaps_t>(fv, 405, 0); }, 0},
  };
  for (const auto& [name, command, tabs] : commands)
    WithOpenDialog(command, [&, name = name, tabs = tabs] { CheckOpenDialog(name, tabs, &seen); });
  // File > Preferences... through its routine, on a copy of the settings
  // (Cancel leaves it as it was).
  const uint8_t* settings = PrefGetPtr(kRecGeneralPrefs);
  ASSERT_NE(settings, nullptr);
  std::vector<uint8_t> prefs(settings, settings + kGeneralPrefsSize);
  WithOpenDialog([&] { RunPreferencesDialog(prefs.data()); },
                 [&] { CheckOpenDialog("Preferences", kPrefItemTabs, &seen); });
  // Auto kern and Auto space through their own routines, which show the
  // first page alone in Easy mode.
  for (int16_t mode : {5, 6}) {
    AutoKernOptions kern;
    AutoKernDefaults(&kern);
    kern.mode = mode;
    WithOpenDialog([&] { AutoKernDialog(&kern, nullptr); },
                   [&] { CheckOpenDialog("Auto kern mode " + std::to_string(mode), 7, &seen); });
    AutoSpaceOptions space;
    AutoSpaceDefaults(&space);
    space.mode = mode;
    WithOpenDialog([&] { AutoSpaceDialog(&space, nullptr); },
                   [&] { CheckOpenDialog("Auto space mode " + std::to_string(mode), 7, &seen); });
  }
}

TEST(KipwriterDialogLayout, EveryDialogAndTabLaysOut) {
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  std::printf("dialogs at scale %s\n", scale ? scale : "1");
  // A six-glyph TrueType font of the tests (opens in moments).
  const std::string font = KIP_SOURCE_DIR "/engine/opentype/tests/data/import_tt.ttf";
  const std::string dir = MakeProgramFolders("kipdialogs");
  gDir = dir;
  gFont = dir + "/work/small.ttf";
  {
    std::ifstream in(font, std::ios::binary);
    ASSERT_TRUE(in) << font;
    std::ofstream(gFont, std::ios::binary) << in.rdbuf();
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static void (*start)() = [] { DriveWhenIdle(&Drive); };
  EXPECT_EQ(RunKipwriterIn(dir, start, "KIP_KEEP_DIALOGS_RUN", "dialog layout"), 0);
  if (std::getenv("KIP_DIALOGS_SCALED_RUN")) return;
  // The same at device pixel ratios 1.5 and 2, each in a program of its own.
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  for (const char* factor : {"1.5", "2"}) {
    const std::string command = std::string("QT_SCALE_FACTOR=") + factor + " KIP_DIALOGS_SCALED_RUN=1 '" + self +
                                "' --gtest_filter=KipwriterDialogLayout.EveryDialogAndTabLaysOut";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the dialogs at scale " << factor;
  }
}

}  // namespace
}  // namespace kip::testing
