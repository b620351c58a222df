// The desktop: the real kipwriter (RunKipwriter with the program's own class
// set-up, offscreen, in temporary XDG folders) checked as a Linux desktop
// user meets its windows, palettes, prompts and keys.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDialog>
#include <QListWidget>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QKeySequence>
#include <QLocale>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QHelpEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kip/app/alerts.h"
#include "road/choose_font.h"
#include "road/program_run.h"
#include "kip/app/progress.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/app/file_prompts.h"
#include "kip/app/menus.h"
#include "kip/app/shell.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/platform/application.h"
#include "kip/tools/palettes.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/info_view.h"
#include "kip/runtime/em_scale.h"
#include "program_setup.h"

namespace kip::testing {
namespace {

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

class Desktop {
 public:
  void Drive() {
    const std::string dejavu = FindFont("DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty()) << MissingText("DejaVuSans.ttf", "fonts-dejavu-core");
    FileOpen(dejavu);
    const std::vector<Obj> fonts = WindowsOf(kClass_FontWin);
    ASSERT_EQ(fonts.size(), 1u);
    fontWin_ = fonts.front();
    OpenOutline('a');
    ASSERT_NE(outlineWin_, nullptr);
    Check("placement", [&] { Placement(); });
    Check("palettes", [&] { Palettes(); });
    Check("palettes per screen", [&] { PalettesPerScreen(); });
    Check("outline window by typing", [&] { TypedOutline(); });
    Check("fit in window", [&] { FitInWindow(); });
    Check("repainting", [&] { Repainting(); });
    Check("tile, cascade and maximize", [&] { Arranging(); });
    Check("wheel", [&] { Wheel(); });
    Check("readouts", [&] { Readouts(); });
    Check("messages", [&] { Messages(); });
    Check("collection chooser", [&] { CollectionChooser(); });
    Check("labels", [&] { Labels(); });
    Check("generation", [&] { Generation(); });
    Check("tool faces and tooltips", [&] { ToolFaces(); });
    Check("tooltips on hover", [&] { HoverTooltips(); });
    Check("titles", [&] { Titles(); });
    Check("quit review", [&] { QuitReview(); });
    Check("keys", [&] { Keys(); });
    Check("close prompt", [&] { ClosePrompt(); });
  }
  // The last check: File > Exit with unsaved changes, answered Don't Save,
  // ends the run (the program's status is 0) without saving.  The
  // palettes are shown beside an outline window, then hidden by the
  // program as it goes inactive: the next start shows them again at the
  // same places (the second start checks).
  void QuitDiscarding() {
    if (fontWin_) {
      CatchFailure([&] { OpenOutline('a'); });
      QApplication::processEvents();
      palettesAtQuit_ = PaletteOffsets();
      Send<sel::MAppResignActive_t>(ApplicationObject());
      QApplication::processEvents();
      EXPECT_TRUE(PaletteOffsets().empty()) << "the palettes hide while the program is inactive";
      DocMakeDirty(FontWinDoc(fontWin_), true);
    }
    quitBox_ = std::make_unique<Box>("Don't Save");
    App()->PerformAction("MAppQuit", 110);
  }
  void AfterQuit() {
    if (!quitBox_) return;
    EXPECT_TRUE(quitBox_->seen) << "File > Exit asks about the unsaved changes";
    EXPECT_FALSE(savePrompted_) << "Don't Save saves nothing";
  }
  // The places of the palettes shown at the last quit, as text.
  std::string PalettesAtQuit() const {
    std::string out;
    for (const auto& [name, at] : palettesAtQuit_)
      out += name + "=" + std::to_string(at.x()) + "," + std::to_string(at.y()) + ";";
    return out;
  }
  // The second start, in the first one's folders: an outline window shows
  // both palettes, owned by the frame, where they were at the last quit.
  void SecondStart(const std::string& atQuit) {
    const std::string dejavu = FindFont("DejaVuSans.ttf");
    FileOpen(dejavu);
    ASSERT_EQ(WindowsOf(kClass_FontWin).size(), 1u);
    fontWin_ = WindowsOf(kClass_FontWin).front();
    OpenOutline('a');
    QApplication::processEvents();
    palettesAtQuit_ = PaletteOffsets();
    EXPECT_EQ(PalettesAtQuit(), atQuit) << "the palettes hidden by the program at the last quit show again, in place";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowType() == Qt::Tool)
        EXPECT_EQ(w->parentWidget(), App()->Frame()) << "a palette is not owned by the frame";
    DocMakeDirty(FontWinDoc(fontWin_), false);
  }
  void SetWork(const std::string& w) { work_ = w; }

 private:
  Application* App() { return Application::Instance(); }
  QMdiArea* Mdi() { return App()->Frame()->Mdi(); }

  void FileOpen(const std::string& path) {
    SetFilePromptDriver([path](FilePromptDialog* d) {
      d->selectFile(QString::fromStdString(path));
      d->accept();
    });
    App()->PerformAction("DoOpenFont", 20);
    SetFilePromptDriver(nullptr);
  }

  void OpenOutline(char32_t ch) {
    Obj font = FontWinFont(fontWin_);
    const int32_t code = FontCharNumForUnicode(font, static_cast<int32_t>(ch));
    Obj fv = FontWinView(fontWin_);
    FontViewScrollToCell(fv, code);
    FixRect cell;
    ASSERT_TRUE(FontViewCellRect(fv, code, &cell));
    FixPoint wp;
    Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
    QWidget* host = WindowHost(fontWin_);
    QTest::mouseDClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
    const std::vector<Obj> outlines = WindowsOf(kClass_OutlineWin);
    ASSERT_FALSE(outlines.empty());
    outlineWin_ = outlines.back();
  }

  // Each check on its own: a failed one does not stop the next.
  void Check(const char* what, const std::function<void()>& f) {
    SCOPED_TRACE(what);
    std::fprintf(stderr, "desktop: %s\n", what);
    const CaughtFailure caught = CatchFailure(f);
    EXPECT_FALSE(caught.failed) << "failure " << caught.code << " " << caught.value;
  }

  // Document windows open inside the MDI area, one cascade step apart; the
  // palettes inside the screen, beside the frame, off each other.
  void Placement() {
    QApplication::processEvents();
    const QRect room(QPoint(0, 0), Mdi()->viewport()->size());
    QMdiSubWindow* font = qobject_cast<QMdiSubWindow*>(WindowOuter(fontWin_));
    QMdiSubWindow* outline = qobject_cast<QMdiSubWindow*>(WindowOuter(outlineWin_));
    ASSERT_TRUE(font && outline);
    for (QMdiSubWindow* s : {font, outline}) {
      EXPECT_TRUE(room.contains(s->geometry())) << s->windowTitle().toStdString() << " at " << Text(s->geometry())
                                                << " in the area " << Text(room);
      // The window's content whole inside its frame (its scroll bars too).
      EXPECT_TRUE(s->contentsRect().contains(s->widget()->geometry()))
          << s->windowTitle().toStdString() << ": content " << Text(s->widget()->geometry()) << " in "
          << Text(s->contentsRect());
    }
    EXPECT_NE(font->pos(), outline->pos()) << "the second window cascades";
    EXPECT_GT(outline->pos().x(), font->pos().x());
    EXPECT_GT(outline->pos().y(), font->pos().y());
    // The palettes: the tool palette and the layers palette are shown.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::vector<QWidget*> palettes;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowType() == Qt::Tool) palettes.push_back(w);
    ASSERT_EQ(palettes.size(), 2u) << "the tool and layers palettes show beside an outline window";
    const QRect frame = App()->Frame()->frameGeometry();
    for (QWidget* p : palettes) {
      const QRect g = p->frameGeometry();
      EXPECT_TRUE(screen.contains(g)) << p->windowTitle().toStdString() << " at " << Text(g);
      EXPECT_NE(g.topLeft(), screen.topLeft()) << p->windowTitle().toStdString() << " sits in the screen's corner";
      EXPECT_TRUE(g.intersects(frame.adjusted(-g.width() - 1, -1, g.width() + 1, 1)))
          << p->windowTitle().toStdString() << " at " << Text(g) << " is not beside the frame " << Text(frame);
    }
    EXPECT_FALSE(palettes[0]->frameGeometry().intersects(palettes[1]->frameGeometry()))
        << "a palette covers the other: " << Text(palettes[0]->frameGeometry()) << " and "
        << Text(palettes[1]->frameGeometry());
  }

  // The palettes shown, by their offsets from the frame's top-left corner.
  std::map<std::string, QPoint> PaletteOffsets() {
    QWidget* frame = App()->Frame();
    std::map<std::string, QPoint> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowType() == Qt::Tool)
        out[w->findChild<QTreeWidget*>() ? "layers" : "tools"] = w->frameGeometry().topLeft() - frame->frameGeometry().topLeft();
    return out;
  }
  // The palettes are tool windows owned by the frame (a window manager keeps
  // them above it), inside the screen's available area, and keep their
  // offsets from the frame whichever document window is main or moves; the
  // layers palette shows every layer whole, its list filling it.
  void Palettes() {
    QApplication::processEvents();
    QWidget* frame = App()->Frame();
    const QRect room = frame->screen()->availableGeometry();
    const std::map<std::string, QPoint> before = PaletteOffsets();
    ASSERT_EQ(before.size(), 2u);
    QTreeWidget* list = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowType() == Qt::Tool) {
        EXPECT_EQ(w->parentWidget(), frame) << w->windowTitle().toStdString() << " is not owned by the frame";
        EXPECT_TRUE(room.contains(w->frameGeometry())) << Text(w->frameGeometry()) << " in " << Text(room);
        if (auto* t = w->findChild<QTreeWidget*>()) list = t;
      }
    Send<sel::MWinOrderFront_t>(fontWin_);
    QApplication::processEvents();
    Send<sel::MWinOrderFront_t>(outlineWin_);
    auto* outline = qobject_cast<QMdiSubWindow*>(WindowOuter(outlineWin_));
    ASSERT_NE(outline, nullptr);
    outline->move(outline->pos() + QPoint(12, 9));
    QApplication::processEvents();
    EXPECT_EQ(PaletteOffsets(), before) << "the palettes keep their places beside the frame";
    outline->move(outline->pos() - QPoint(12, 9));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 4);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(i))))
          << list->topLevelItem(i)->text(0).toStdString() << " at " << Text(list->visualItemRect(list->topLevelItem(i)))
          << " is not whole in " << Text(list->viewport()->rect());
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << "the list does not scroll";
    EXPECT_EQ(QRect(list->mapTo(list->window(), QPoint(0, 0)), list->size()), list->window()->rect())
        << "the list fills its palette";
  }

  // Each screen keeps the palettes' places: moved on a second screen, they
  // are back at the first screen's places when the frame returns there,
  // and at the second's when it goes there again.
  void PalettesPerScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (std::getenv("KIP_DESKTOP_REAL_DISPLAY") && screens.size() < 2) return;  // a display of one screen
    ASSERT_EQ(screens.size(), 2) << "the test's platform configuration gives two screens";
    QWidget* frame = App()->Frame();
    QApplication::processEvents();
    const QPoint home = frame->pos();
    ASSERT_EQ(frame->screen(), screens[0]);
    const std::map<std::string, QPoint> onFirst = PaletteOffsets();
    ASSERT_EQ(onFirst.size(), 2u);
    auto goTo = [&](QPoint at) {
      frame->move(at);
      QApplication::processEvents();
      QApplication::processEvents();
    };
    goTo(screens[1]->geometry().topLeft() + QPoint(200, 60));
    ASSERT_EQ(frame->screen(), screens[1]) << "the frame at " << Text(frame->frameGeometry());
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowType() == Qt::Tool)
        EXPECT_TRUE(screens[1]->availableGeometry().contains(w->frameGeometry()))
            << w->windowTitle().toStdString() << " at " << Text(w->frameGeometry()) << " did not follow the frame";
    // The user moves the tool palette up on the second screen (off the
    // layers palette below it).
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowType() == Qt::Tool && !w->findChild<QTreeWidget*>()) w->move(w->pos() - QPoint(0, 40));
    QApplication::processEvents();
    const std::map<std::string, QPoint> onSecond = PaletteOffsets();
    EXPECT_NE(onSecond, onFirst);
    goTo(home);
    EXPECT_EQ(PaletteOffsets(), onFirst) << "the first screen's places";
    goTo(screens[1]->geometry().topLeft() + QPoint(200, 60));
    EXPECT_EQ(PaletteOffsets(), onSecond) << "the second screen's places";
    goTo(home);
    EXPECT_EQ(PaletteOffsets(), onFirst);
  }

  // A character typed in the font window, then Return, opens its outline
  // window wholly inside the MDI area, its scroll bars in sight.
  void TypedOutline() {
    Send<sel::MWinOrderFront_t>(fontWin_);
    QWidget* host = WindowHost(fontWin_);
    host->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    Send<sel::MWinSetFirstResponder_t>(fontWin_, FontWinView(fontWin_));
    const size_t open = WindowsOf(kClass_OutlineWin).size();
    QTest::keyClicks(host, "d");
    QApplication::processEvents();
    QTest::keyClick(host, Qt::Key_Return);
    QApplication::processEvents();
    const std::vector<Obj> outlines = WindowsOf(kClass_OutlineWin);
    ASSERT_EQ(outlines.size(), open + 1) << "typing d and Return opens its outline window";
    Obj w = outlines.back();
    auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(w));
    ASSERT_NE(sub, nullptr);
    const QRect room(QPoint(0, 0), Mdi()->viewport()->size());
    EXPECT_TRUE(room.contains(sub->geometry())) << Text(sub->geometry()) << " in the area " << Text(room);
    EXPECT_TRUE(sub->contentsRect().contains(sub->widget()->geometry()))
        << "content " << Text(sub->widget()->geometry()) << " in " << Text(sub->contentsRect());
    int bars = 0;
    for (QScrollBar* bar : WindowHost(w)->findChildren<QScrollBar*>())
      if (bar->isVisible()) {
        ++bars;
        const QRect seen(bar->mapTo(Mdi()->viewport(), QPoint(0, 0)), bar->size());
        EXPECT_TRUE(room.contains(seen)) << "a scroll bar at " << Text(seen) << " outside the area " << Text(room);
      }
    EXPECT_GE(bars, 1) << "the outline window shows its scroll bars";
    Send<sel::MWinClose_t>(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // View > Fit in window shows the whole of é, accent and all.
  void FitInWindow() {
    OpenOutline(0xE9);
    Obj v = OutlineWinView(outlineWin_);
    Obj ch = OLViewCharacter(v);
    ASSERT_NE(ch, nullptr);
    App()->PerformAction("DoFitInWindow", 690);
    QApplication::processEvents();
    FixRect box{};
    CharGetBBox(ch, &box);
    ASSERT_GT(box.top - box.bottom, 0) << "é has ink";
    // The box's corners in the MDI area's viewport, where the user sees.
    QWidget* host = WindowHost(outlineWin_);
    QWidget* viewport = Mdi()->viewport();
    auto seen = [&](Fixed x, Fixed y) {
      FixPoint wp;
      Send<sel::MViewPointToView_t>(v, nullptr, x, y, &wp);
      const QPoint at = host->mapTo(viewport, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
      return viewport->rect().contains(at) && host->rect().contains(host->mapFrom(viewport, at));
    };
    EXPECT_TRUE(seen(box.left, box.bottom) && seen(box.right, box.top))
        << "the whole of é is in sight after Fit in window";
  }

  // What a window shows against a fresh paint of the same state: every
  // view made dirty, the outline views' buffers too.
  // What the screen holds of the window (the frame's backing store), not a
  // paint made for the grab; pixels outside the frame are black.
  QImage Shown(Obj w) {
    QWidget* frame = App()->Frame();
    QWidget* host = WindowHost(w);
    const QImage all = QGuiApplication::primaryScreen()->grabWindow(frame->winId()).toImage().convertToFormat(
        QImage::Format_RGB32);
    QImage out(host->size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    const QPoint at = host->mapTo(frame, QPoint(0, 0));
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x)
        if (all.rect().contains(at + QPoint(x, y))) out.setPixel(x, y, all.pixel(at + QPoint(x, y)));
    return out;
  }
  // A paint of the window made now into a picture filled with magenta:
  // whatever its paint leaves out stays magenta.
  QImage Fresh(Obj w) {
    for (Obj o : WindowsOf(kClass_OutlineWin)) OLViewSetFlags(OutlineWinView(o), kOLDirty, 0);
    if (Obj content = Send<sel::MWinGetContentView_t>(w)) Send<sel::MViewInvalidate_t>(content, nullptr);
    QWidget* host = WindowHost(w);
    QImage image(host->size(), QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    host->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }
  // Pixels that differ where the window is not covered by another one.
  int Differing(Obj w, const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    QWidget* host = WindowHost(w);
    QWidget* viewport = Mdi()->viewport();
    // The part of the window inside the area's viewport, less the windows
    // over it.
    QRegion open(QRect(QPoint(0, 0), host->size()) & QRect(host->mapFrom(viewport, QPoint(0, 0)), viewport->size()));
    const QList<QMdiSubWindow*> order = Mdi()->subWindowList(QMdiArea::StackingOrder);
    for (qsizetype i = order.indexOf(qobject_cast<QMdiSubWindow*>(WindowOuter(w))) + 1; i > 0 && i < order.size(); ++i)
      if (order[i]->isVisible())
        open -= QRect(host->mapFrom(viewport, order[i]->geometry().topLeft()), order[i]->size());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += open.contains(QPoint(x, y)) && a.pixel(x, y) != b.pixel(x, y);
    return n;
  }
  void ExpectFresh(const char* after) {
    QApplication::processEvents();
    for (ClassIndex cls : {kClass_FontWin, kClass_OutlineWin})
      for (Obj w : WindowsOf(cls)) {
        if (!WindowOuter(w)->isVisible()) continue;
        const QImage shown = Shown(w), fresh = Fresh(w);
        const int differing = Differing(w, shown, fresh);
        EXPECT_EQ(differing, 0) << "after " << after << ", " << WindowOuter(w)->windowTitle().toStdString()
                                << " shows stale pixels";
        if (std::getenv("KIP_DESKTOP_KEEP") && differing) {
          const std::string stem = work_ + "/" + after + "-" + std::to_string(ObjectHandle(w));
          shown.save(QString::fromStdString(stem + "-shown.png"));
          fresh.save(QString::fromStdString(stem + "-fresh.png"));
        }
      }
  }

  // Maximize, tile and close: every view repaints what they uncover.
  void Repainting() {
    auto* outline = qobject_cast<QMdiSubWindow*>(WindowOuter(outlineWin_));
    ASSERT_NE(outline, nullptr);
    outline->showMaximized();
    ExpectFresh("maximize");
    outline->showNormal();
    ExpectFresh("restore");
    App()->PerformAction("DoTileVertically", 946);
    ExpectFresh("tile vertically");
    App()->PerformAction("DoTileHorizontally", 945);
    ExpectFresh("tile horizontally");
    outline->resize(outline->size() + QSize(-40, 60));
    ExpectFresh("resize");
    Send<sel::MWinClose_t>(outlineWin_);
    outlineWin_ = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ExpectFresh("close");
    const std::vector<Obj> outlines = WindowsOf(kClass_OutlineWin);
    if (!outlines.empty()) outlineWin_ = outlines.back();
  }

  // The open document windows' places in the MDI area's viewport.
  std::vector<QRect> Places() {
    std::vector<QRect> out;
    for (QMdiSubWindow* s : Mdi()->subWindowList())
      if (s->isVisible() && !s->isMinimized()) out.push_back(s->geometry());
    return out;
  }
  // Window > Tile vertically and horizontally put every window inside the
  // area with no two overlapping, however many windows; Cascade gives them
  // a size (not the tiles' sizes) that keeps each inside, one step apart;
  // a maximized font window's content fills it.  Cascade and maximize
  // repaint whole (the repainting check covers the tiles).
  void Arranging() {
    // A frame as large as a desktop's, where four windows fit.
    QWidget* frame = App()->Frame();
    const QRect before = frame->geometry();
    frame->setGeometry(QRect(before.topLeft(), QSize(1600, 1100)));
    QApplication::processEvents();
    OpenOutline('b');
    OpenOutline('c');
    const QRect room(QPoint(0, 0), Mdi()->viewport()->size());
    ASSERT_GE(Places().size(), 4u);
    for (const auto& [selector, element] : {std::pair<const char*, int>{"DoTileVertically", 946}, {"DoTileHorizontally", 945}}) {
      SCOPED_TRACE(selector);
      App()->PerformAction(selector, element);
      QApplication::processEvents();
      const std::vector<QRect> places = Places();
      for (size_t a = 0; a < places.size(); ++a) {
        EXPECT_TRUE(room.contains(places[a])) << Text(places[a]) << " outside the area " << Text(room);
        for (size_t b = a + 1; b < places.size(); ++b)
          EXPECT_FALSE(places[a].intersects(places[b])) << Text(places[a]) << " overlaps " << Text(places[b]);
      }
    }
    App()->PerformAction("DoCascade", 940);
    QApplication::processEvents();
    const std::vector<QRect> places = Places();
    std::vector<QSize> largest;
    for (QMdiSubWindow* s : Mdi()->subWindowList())
      if (s->isVisible() && !s->isMinimized()) largest.push_back(s->maximumSize());
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_TRUE(room.contains(places[i])) << Text(places[i]) << " outside the area " << Text(room);
      // The area less the steps (or the window's largest; a font window
      // snaps to its grid of cells), not the tiles' sizes.
      const QSize want = QSize(room.width() - places.back().x(), room.height() - places.back().y()).boundedTo(largest[i]);
      EXPECT_TRUE(places[i].width() <= want.width() && places[i].width() > want.width() * 9 / 10 &&
                  places[i].height() <= want.height() && places[i].height() > want.height() * 9 / 10)
          << Text(places[i]) << " is not the area less the steps, " << want.width() << "x" << want.height();
      if (i > 0) EXPECT_GT(places[i].topLeft().y(), places[i - 1].topLeft().y()) << "a step apart";
      if (i > 0) EXPECT_GT(places[i].topLeft().x(), places[i - 1].topLeft().x()) << "a step apart";
    }
    ExpectFresh("cascade");
    // The font window maximized: its content is as large as it is.
    auto* font = qobject_cast<QMdiSubWindow*>(WindowOuter(fontWin_));
    ASSERT_NE(font, nullptr);
    font->showMaximized();
    QApplication::processEvents();
    QWidget* host = WindowHost(fontWin_);
    FixRect bounds{};
    Send<sel::MViewGetBounds_t>(Send<sel::MWinGetContentView_t>(fontWin_), &bounds);
    EXPECT_EQ((bounds.right - bounds.left) >> 16, host->width()) << "the content fills the maximized window";
    EXPECT_EQ((bounds.top - bounds.bottom) >> 16, host->height());
    ExpectFresh("maximize the font window");
    font->showNormal();
    frame->setGeometry(before);
    QApplication::processEvents();
    for (Obj w : WindowsOf(kClass_OutlineWin))
      if (w != outlineWin_) Send<sel::MWinClose_t>(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // One notch of the wheel over the middle of a window.
  void Turn(Obj w, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* host = WindowHost(w);
    const QPointF at(host->width() / 2.0, host->height() / 2.0);
    QWheelEvent e(at, host->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(host, &e);
    QApplication::processEvents();
  }

  // The wheel scrolls the font window and the outline window; Shift turns
  // it sideways; Ctrl zooms the outline window.
  void Wheel() {
    QScrollBar* bar = FontWinScrollBar(fontWin_);
    ASSERT_NE(bar, nullptr);
    bar->setValue(0);
    Turn(fontWin_, QPoint(0, -120));
    EXPECT_GT(bar->value(), 0) << "the wheel scrolls the font window down";
    const int down = bar->value();
    Turn(fontWin_, QPoint(0, 120));
    EXPECT_LT(bar->value(), down) << "and back up";

    ASSERT_NE(outlineWin_, nullptr);
    Obj v = OutlineWinView(outlineWin_);
    auto seen = [&] {
      FixRect r;
      Send<sel::MViewGetVisibleRect_t>(v, &r);
      return r;
    };
    const FixRect start = seen();
    Turn(outlineWin_, QPoint(0, -120));
    EXPECT_LT(seen().bottom, start.bottom) << "the wheel scrolls the outline window down";
    EXPECT_EQ(seen().left, start.left);
    const FixRect lower = seen();
    Turn(outlineWin_, QPoint(0, -120), Qt::ShiftModifier);
    EXPECT_NE(seen().left, lower.left) << "Shift+wheel scrolls the outline window sideways";
    EXPECT_EQ(seen().bottom, lower.bottom);
    ExpectFresh("the wheel");
    const Fixed scale = OLViewScale(v);
    Turn(outlineWin_, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_GT(OLViewScale(v), scale) << "Ctrl+wheel zooms the outline window in";
  }

  // The next message box: its buttons are read, one is pressed.
  struct Box {
    explicit Box(const QString& press) {
      timer.setInterval(5);
      QObject::connect(&timer, &QTimer::timeout, [this, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        timer.stop();
        seen = true;
        text = box->text().toStdString();
        informative = box->informativeText().toStdString();
        icon = box->icon();
        waitShown = ProgressIsShown();
        characters = box->width() / std::max(1, box->fontMetrics().averageCharWidth());
        width = box->width();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons()) {
          buttons.emplace_back(b->text().toStdString(), box->buttonRole(b));
          if (b->text() == press) chosen = b;
        }
        escape = box->escapeButton() ? box->escapeButton()->text().toStdString() : "";
        if (chosen)
          chosen->click();
        else
          box->reject();
      });
      timer.start();
    }
    QTimer timer;
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool waitShown = false;  // the Please Wait window was up behind the box
    std::string text, informative, escape;
    int width = 0, characters = 0;
    std::vector<std::pair<std::string, QMessageBox::ButtonRole>> buttons;
  };

  // The message boxes that show while it lives, answered in turn by the
  // buttons whose texts start with `presses`; a box beyond them is
  // cancelled and counted.
  struct Boxes {
    explicit Boxes(std::vector<QString> presses) : presses_(std::move(presses)) {
      timer.setInterval(5);
      QObject::connect(&timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        texts.push_back(box->text().toStdString());
        const size_t at = texts.size() - 1;
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons())
          if (at < presses_.size() && b->text().startsWith(presses_[at])) chosen = b;
        if (chosen)
          chosen->click();
        else
          box->reject();
      });
      timer.start();
    }
    QTimer timer;
    std::vector<std::string> texts;

   private:
    std::vector<QString> presses_;
  };

  // Quitting with two unsaved fonts and "Review Changes...": a Cancel at
  // the first prompt or after a Don't Save cancels the quit, asks nothing
  // more and leaves every window open with its changes.
  void QuitReview() {
    ASSERT_NE(fontWin_, nullptr);
    const std::string copy = work_ + "/Review copy.ttf";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(FindFont("DejaVuSans.ttf")), QString::fromStdString(copy)));
    FileOpen(copy);
    const std::vector<Obj> fonts = WindowsOf(kClass_FontWin);
    ASSERT_EQ(fonts.size(), 2u);
    const std::vector<std::vector<QString>> runs = {{"Review", "Cancel"}, {"Review", "Don't Save", "Cancel"}};
    for (const std::vector<QString>& presses : runs) {
      SCOPED_TRACE(presses.back().toStdString() + " after " + std::to_string(presses.size() - 1) + " answers");
      for (Obj w : fonts) DocMakeDirty(FontWinDoc(w), true);
      const qsizetype shown = Mdi()->subWindowList().size();
      {
        Boxes boxes(presses);
        App()->PerformAction("MAppQuit", 110);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        EXPECT_EQ(boxes.texts.size(), presses.size()) << "Cancel asks nothing more";
        if (!boxes.texts.empty()) EXPECT_NE(boxes.texts.front().find("review"), std::string::npos) << boxes.texts.front();
      }
      EXPECT_EQ(WindowsOf(kClass_FontWin), fonts) << "every font window stays";
      EXPECT_EQ(Mdi()->subWindowList().size(), shown) << "no window closed";
      for (QMdiSubWindow* s : Mdi()->subWindowList())
        EXPECT_TRUE(s->isVisible()) << s->windowTitle().toStdString() << " is hidden";
      for (Obj w : WindowsOf(kClass_FontWin))
        EXPECT_TRUE(DocIsDirty(FontWinDoc(w))) << "the changes stay: " << Send<sel::MWinGetTitle_t>(w);
    }
    for (Obj w : fonts) DocMakeDirty(FontWinDoc(w), false);
    for (Obj w : WindowsOf(kClass_FontWin))
      if (w != fontWin_) Send<sel::MWinClose_t>(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Closing a window of unsaved changes asks Save / Don't Save / Cancel,
  // each button with its standard role, and each does what it says.
  void ClosePrompt() {
    ASSERT_NE(fontWin_, nullptr);
    Obj doc = FontWinDoc(fontWin_);
    const std::string save = DocIsSaved(doc) ? "Save" : "Save...";
    DocMakeDirty(doc, true);
    {
      Box box("Cancel");
      CatchFailure([&] { Send<sel::MWinClose_t>(fontWin_); });
      ASSERT_TRUE(box.seen) << "closing asks";
      using Roles = std::map<std::string, QMessageBox::ButtonRole>;
      const Roles want = {
          {save, QMessageBox::AcceptRole}, {"Don't Save", QMessageBox::DestructiveRole}, {"Cancel", QMessageBox::RejectRole}};
      EXPECT_EQ(Roles(box.buttons.begin(), box.buttons.end()), want);
      EXPECT_EQ(box.buttons.size(), 3u);
      EXPECT_EQ(box.escape, "Cancel") << "Escape cancels";
      EXPECT_EQ(WindowsOf(kClass_FontWin).size(), 1u) << "Cancel keeps the window";
      EXPECT_TRUE(DocIsDirty(doc));
    }
    // Save: the document is written, then the window closes.
    const std::string kept = work_ + "/Kept.kip";
    SetFilePromptDriver([&](FilePromptDialog* d) {
      d->selectFile(QString::fromStdString(kept));
      d->accept();
    });
    {
      Box box(QString::fromStdString(save));
      CatchFailure([&] { Send<sel::MWinClose_t>(fontWin_); });
      SetFilePromptDriver(nullptr);
      EXPECT_TRUE(box.seen);
      EXPECT_TRUE(WindowsOf(kClass_FontWin).empty()) << save << " closes the window";
      struct stat st {};
      EXPECT_EQ(::stat(kept.c_str(), &st), 0) << save << " saves the document";
    }
    // Don't Save: the window closes, nothing is written.
    FileOpen(kept);
    ASSERT_EQ(WindowsOf(kClass_FontWin).size(), 1u);
    fontWin_ = WindowsOf(kClass_FontWin).front();
    doc = FontWinDoc(fontWin_);
    DocMakeDirty(doc, true);
    struct stat before {};
    ::stat(kept.c_str(), &before);
    {
      Box box("Don't Save");
      SetFilePromptDriver([&](FilePromptDialog* d) {
        savePrompted_ = true;
        d->reject();
      });
      CatchFailure([&] { Send<sel::MWinClose_t>(fontWin_); });
      SetFilePromptDriver(nullptr);
      EXPECT_TRUE(box.seen);
      EXPECT_TRUE(WindowsOf(kClass_FontWin).empty()) << "Don't Save closes the window";
      struct stat after {};
      ::stat(kept.c_str(), &after);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "Don't Save writes nothing";
      EXPECT_FALSE(savePrompted_);
    }
    FileOpen(kept);
    ASSERT_EQ(WindowsOf(kClass_FontWin).size(), 1u);
    fontWin_ = WindowsOf(kClass_FontWin).front();
    outlineWin_ = nullptr;
  }

  // The File menu's keys: Alt+F4 and the desktop's Quit key (Ctrl+Q) ask
  // to quit while the font window has the focus (here: cancelled at the
  // unsaved-changes prompt); the help key
  // (F1) opens Help's first item, the about box.
  void Keys() {
    ASSERT_NE(fontWin_, nullptr);
    QWidget* frame = App()->Frame();
    auto activate = [frame] {
      frame->activateWindow();
      QApplication::setActiveWindow(frame);
      QApplication::processEvents();
    };
    Obj doc = FontWinDoc(fontWin_);
    for (const QKeySequence& key : {QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_Q)}) {
      SCOPED_TRACE(key.toString().toStdString());
      DocMakeDirty(doc, true);
      Box box("Cancel");
      activate();
      WindowHost(fontWin_)->setFocus(Qt::OtherFocusReason);
      QApplication::processEvents();
      QWidget* focus = QApplication::focusWidget();
      ASSERT_TRUE(focus && WindowOuter(fontWin_)->isAncestorOf(focus)) << "the font window has the focus";
      QTest::keySequence(focus, key);
      QApplication::processEvents();
      EXPECT_TRUE(box.seen) << key.toString().toStdString() << " asks to quit";
      EXPECT_EQ(WindowsOf(kClass_FontWin).size(), 1u) << "Cancel keeps the run going";
    }
    DocMakeDirty(doc, false);
    // Alt pressed with the Edit menu open keeps it open for Alt+Copy.
    QMenu* edit = nullptr;
    for (QMenu* m : App()->Frame()->menuBar()->findChildren<QMenu*>())
      if (m->title().remove('&') == "Edit") edit = m;
    ASSERT_NE(edit, nullptr);
    edit->popup(frame->mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    ASSERT_TRUE(edit->isVisible());
    QTest::keyPress(edit, Qt::Key_Alt, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_TRUE(edit->isVisible()) << "Alt keeps the Edit menu open";
    QTest::keyRelease(edit, Qt::Key_Alt, Qt::NoModifier);
    edit->hide();
    QApplication::processEvents();
    // F1: the about box holds the frame disabled until it is dismissed.
    bool about = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (frame->isEnabled()) return;
      about = true;
      poll.stop();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w != frame && w->isVisible()) QTest::mouseClick(w, Qt::LeftButton);  // the palettes step aside
    });
    poll.start();
    activate();
    QTest::keySequence(frame, QKeySequence(Qt::Key_F1));
    QApplication::processEvents();
    EXPECT_TRUE(about) << "F1 opens About Kipwriter";
    EXPECT_TRUE(frame->isEnabled());
    // Once the box has gone and the program is idle, the keys work again
    // with no click: the window that had the focus before has it back.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    EXPECT_EQ(QApplication::activeWindow(), frame) << "the frame is active again after the box, not " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() + std::string(" ") + QApplication::activeWindow()->windowTitle().toStdString() : "none");
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && Mdi()->activeSubWindow() && Mdi()->activeSubWindow()->isAncestorOf(focus))
        << "the document window has the keys again (typing reaches it), not the frame";
    about = false;
    poll.start();
    QTest::keySequence(frame, QKeySequence(Qt::Key_F1));
    QApplication::processEvents();
    poll.stop();
    EXPECT_TRUE(about) << "F1 after the box closed, without a click";
  }

  // The outline window's position readout: "889.5, 1352.7" (a decimal
  // comma takes a semicolon between the numbers).
  void Readouts() {
    ASSERT_NE(outlineWin_, nullptr);
    Obj info = OutlineWinInfoView(outlineWin_);
    ASSERT_NE(info, nullptr);
    auto shown = [&](double x, double y) {
      Send<sel::TIShowPosition_t>(info, EmScaleFromUser(DoubleToFixed(x)), EmScaleFromUser(DoubleToFixed(y)));
      return InfoViewFieldText(info, 18);
    };
    EXPECT_EQ(shown(889.5, 1352.7), "889.5, 1352.7");
    EXPECT_EQ(shown(-12, 40.5), "-12, 40.5");
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(shown(889.5, 1352.7), "889,5; 1352,7");
    QLocale::setDefault(before);
  }

  // Messages name the real cause in Linux terms, in an alert wide enough
  // to read; a folder typed into Open opens in the prompt.
  void Messages() {
    const std::string folder = work_ + "/Fonts here";
    ::mkdir(folder.c_str(), 0700);
    bool stayed = false;
    QString shownFolder;
    SetFilePromptDriver([&](FilePromptDialog* d) {
      d->selectFile(QString::fromStdString(folder));
      d->accept();
      stayed = d->isVisible();
      shownFolder = d->directory().absolutePath();
      d->reject();
    });
    App()->PerformAction("DoOpenFont", 20);
    SetFilePromptDriver(nullptr);
    EXPECT_TRUE(stayed) << "a folder typed into Open is not opened as a font";
    EXPECT_EQ(shownFolder.toStdString(), folder) << "the prompt shows the folder";

    struct Case {
      std::string path, cause;
    };
    std::vector<Case> cases = {{folder, "it is a folder, not a file"}, {work_ + "/missing.ttf", "the file was not found"}};
    const std::string locked = work_ + "/locked.ttf";
    if (::geteuid() != 0) {  // the superuser reads whatever the permissions say
      ASSERT_TRUE(QFile::copy(QString::fromStdString(FindFont("DejaVuSans.ttf")), QString::fromStdString(locked)));
      ::chmod(locked.c_str(), 0);
      cases.push_back({locked, "permission was denied"});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      Box box("OK");
      App()->OpenPaths({QString::fromStdString(c.path)});
      ASSERT_TRUE(box.seen) << "opening " << c.path << " is refused with a message";
      const std::string all = box.text + " " + box.informative;
      EXPECT_NE(all.find(c.cause), std::string::npos) << all;
      for (const char* foreign : {"Windows", "Explorer", "access privileges", "right-click"})
        EXPECT_EQ(all.find(foreign), std::string::npos) << all;
      EXPECT_GE(box.characters, 45) << "an alert about fifty characters wide, not " << box.characters;
    }
    EXPECT_EQ(WindowsOf(kClass_FontWin).size(), 1u) << "nothing else opened";
  }

  // Answers the next Choose Font dialog: checks exactly the members whose
  // names hold `want` and presses Open.  Answers the names it listed.
  std::vector<std::string> ChooseMembers(const std::function<void()>& open, const QString& want) {
    return AnswerChooseFont(open, [&](const QString& name) { return name.contains(want); });
  }

  // A collection opens exactly the members checked in the chooser, and
  // another of its members opens while one is open.
  void CollectionChooser() {
    const std::string regular = FindFont("DejaVuSans.ttf"), bold = FindFont("DejaVuSans-Bold.ttf");
    ASSERT_FALSE(bold.empty()) << MissingText("DejaVuSans-Bold.ttf", "fonts-dejavu-core");
    const std::string ttc = work_ + "/DejaVu pair.ttc";
    bool ran = false;
    const std::string printed = RunPythonScript(
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "from fontTools.ttLib.ttCollection import TTCollection\n"
        "from fontTools import subset\n"
        "fonts = []\n"
        "for path in sys.argv[2:]:\n"
        "    font = TTFont(path)\n"
        "    s = subset.Subsetter()\n"
        "    s.populate(text='abcABC')\n"
        "    s.subset(font)\n"
        "    fonts.append(font)\n"
        "c = TTCollection()\n"
        "c.fonts = fonts\n"
        "c.save(sys.argv[1])\n",
        {ttc, regular, bold}, &ran);
    ASSERT_TRUE(ran) << printed;
    auto fontNames = [&] {
      std::multiset<std::string> names;
      for (Obj w : WindowsOf(kClass_FontWin))
        if (w != fontWin_) {
          Obj n = TagDictGet(FontWinFont(w), tag::name);
          names.insert(n && ObjectIsKindOf(n, kClass_MString) ? std::string(MStrView(n)) : "?");
        }
      return names;
    };
    const std::vector<std::string> listed = ChooseMembers([&] { FileOpen(ttc); }, "Bold");
    ASSERT_EQ(listed.size(), 2u) << "the chooser lists both members";
    std::multiset<std::string> open = fontNames();
    ASSERT_EQ(open.size(), 1u) << "one member checked, one window";
    EXPECT_NE(open.begin()->find("Bold"), std::string::npos) << "the member checked opens: " << *open.begin();
    // The other member, while the first is open.
    ChooseMembers([&] { FileOpen(ttc); }, "Sans");  // "DejaVu Sans" and "DejaVu Sans Bold" both hold it
    open = fontNames();
    EXPECT_EQ(open.size(), 3u) << "another opening of the collection opens the members checked";
    for (Obj w : WindowsOf(kClass_FontWin))
      if (w != fontWin_) {
        DocMakeDirty(FontWinDoc(w), false);
        Send<sel::MWinClose_t>(w);
      }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A glyph name wider than its cell is cut at its end with an ellipsis,
  // its start kept; a short one shows whole.
  void Labels() {
    Obj font = FontWinFont(fontWin_);
    // The glyph-name labels (the first label mode), set explicitly: a first
    // run's cell-label preference (63) is 2.
    int32_t mode = 1;
    while (!IsLabelMode(mode)) ++mode;
    const QFontMetrics metrics(FontViewLabelFont());
    for (int32_t unicode : {0x201C, 0x61}) {
      const int32_t code = FontCharNumForUnicode(font, unicode);
      const QString full = QString::fromStdString(FontViewLabelText(font, code, mode));
      const QString shown = FontViewCellLabel(font, code, mode);
      ASSERT_FALSE(full.isEmpty()) << "the grid labels its cells";
      EXPECT_LE(metrics.horizontalAdvance(shown), kCellWidth - 1) << shown.toStdString();
      EXPECT_EQ(metrics.horizontalAdvance(full) > kCellWidth - 1, unicode == 0x201C) << full.toStdString();
      if (metrics.horizontalAdvance(full) > kCellWidth - 1) {
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString() << " of " << full.toStdString();
        EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
      } else {
        EXPECT_EQ(shown, full);
      }
    }
  }

  // A small font made from DejaVu Sans with fontTools (the letters only).
  std::string SmallFont(const std::string& name, const std::string& from) {
    const std::string out = work_ + "/" + name;
    bool ran = false;
    const std::string printed = RunPythonScript(
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "from fontTools import subset\n"
        "font = TTFont(sys.argv[2])\n"
        "s = subset.Subsetter()\n"
        "s.populate(text='abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ')\n"
        "s.subset(font)\n"
        "font.save(sys.argv[1])\n",
        {out, from}, &ran);
    EXPECT_TRUE(ran) << printed;
    return ran ? out : std::string();
  }

  // File > Generate font files: the progress window shows while the font
  // is made; a report with warnings is told at the end with its summary;
  // the report holds one line a kind of warning.
  void Generation() {
    const std::string small = SmallFont("Small.ttf", FindFont("DejaVuSans.ttf"));
    ASSERT_FALSE(small.empty());
    FileOpen(small);
    Obj w = nullptr;
    for (Obj f : WindowsOf(kClass_FontWin))
      if (f != fontWin_) w = f;
    ASSERT_NE(w, nullptr);
    Send<sel::MWinOrderFront_t>(w);
    const std::string out = work_ + "/generated";
    ::mkdir(out.c_str(), 0700);
    bool dialog = false, progress = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (ProgressIsShown()) progress = true;
      if (auto* g = dynamic_cast<GenerateFontsWindow*>(QApplication::activeModalWidget()); g && !dialog) {
        dialog = true;
        g->SetFolder(out);
        g->formatPopup()->setCurrentIndex(0);  // OpenType PS (.otf)
        g->generateButton()->click();
      }
    });
    poll.start();
    Box box("OK");
    App()->PerformAction("DoGenerateFonts", 80);
    poll.stop();
    EXPECT_TRUE(dialog) << "File > Generate font files asks";
    EXPECT_TRUE(progress) << "the progress window shows while the font is made";
    std::string otf, report;
    for (const QFileInfo& f : QDir(QString::fromStdString(out)).entryInfoList(QDir::Files)) {
      if (f.fileName().endsWith(".otf")) otf = f.absoluteFilePath().toStdString();
      if (f.fileName().endsWith(".problems.txt")) report = f.absoluteFilePath().toStdString();
    }
    EXPECT_FALSE(otf.empty()) << "the font is generated";
    if (!report.empty()) {
      QFile file(QString::fromStdString(report));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
      std::fprintf(stderr, "desktop: the report has %d lines, the first: %s\n", int(lines.size()),
                   lines.isEmpty() ? "" : lines.front().toUtf8().constData());
      std::set<QString> kinds;
      for (const QString& line : lines) {
        QString kind = line;
        kind.remove(QRegularExpression(" <[^<>]*>\\r?$"));
        EXPECT_TRUE(kinds.insert(kind).second) << "one line a kind: " << kind.toStdString();
      }
      const bool warns = std::any_of(lines.begin(), lines.end(), [](const QString& l) { return !l.startsWith("[NOTE]"); });
      EXPECT_EQ(box.seen, warns) << "a report with warnings is told at the end";
      if (box.seen) {
        EXPECT_NE(box.text.find("was generated with"), std::string::npos) << box.text;
        // A made font is news: the information icon, unless the report
        // names errors; the Please Wait window has gone.
        const bool errors = std::any_of(lines.begin(), lines.end(), [](const QString& l) {
          return l.startsWith("[ERROR]") || l.startsWith("[FATAL]");
        });
        EXPECT_EQ(box.icon, errors ? QMessageBox::Warning : QMessageBox::Information) << box.text;
        EXPECT_FALSE(box.waitShown) << "the Please Wait window closed before the result";
        EXPECT_NE(box.informative.find(report), std::string::npos) << "the summary names the report: " << box.informative;
        EXPECT_NE(box.informative.find(" x "), std::string::npos) << "and counts by kind: " << box.informative;
      }
    } else {
      EXPECT_FALSE(box.seen) << "no report, nothing told: " << box.text;
    }
    DocMakeDirty(FontWinDoc(w), false);
    Send<sel::MWinClose_t>(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Each tool of a palette has a face of its own, drawn (not initials),
  // with ink at 100 % and 200 %; the tooltip names the tool and its key.
  void ToolFaces() {
    const std::vector<Obj>& windows = ToolWindows();
    ASSERT_FALSE(windows.empty());
    auto ink = [](const QImage& img) {
      int64_t dark = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) dark += qGray(img.pixel(x, y)) < 128;
      return static_cast<double>(dark) / (img.width() * img.height());
    };
    for (Obj w : windows) {
      Obj palette = ToolWinPalette(w);
      ASSERT_NE(palette, nullptr);
      std::vector<int32_t> ids;
      for (int32_t i = 0; Obj cell = PaletteCellAt(palette, i); ++i) ids.push_back(ToolViewId(cell));
      for (double scale : {1.0, 2.0}) {
        std::vector<QImage> faces;
        for (int32_t id : ids) {
          const QImage face = ToolCellImageAt(id, false, scale);
          EXPECT_EQ(face.width(), static_cast<int>(26 * scale));
          const double share = ink(face);
          EXPECT_GT(share, 0.015) << "tool " << id << " at " << scale << " has a face";
          EXPECT_LT(share, 0.5) << "tool " << id << " at " << scale;
          faces.push_back(face);
        }
        for (size_t a = 0; a < faces.size(); ++a)
          for (size_t b = a + 1; b < faces.size(); ++b) {
            int differ = 0;
            for (int y = 0; y < faces[a].height(); ++y)
              for (int x = 0; x < faces[a].width(); ++x)
                differ += (qGray(faces[a].pixel(x, y)) < 128) != (qGray(faces[b].pixel(x, y)) < 128);
            EXPECT_GT(differ, faces[a].width() * faces[a].height() / 25)
                << "tools " << ids[a] << " and " << ids[b] << " look alike at " << scale;
          }
      }
      // The tooltips, over each cell.
      for (int32_t i = 0; Obj cell = PaletteCellAt(palette, i); ++i) {
        FixRect f;
        Send<sel::MViewGetBounds_t>(cell, &f);
        FixPoint at;
        Send<sel::MViewPointToView_t>(cell, nullptr, (f.left + f.right) / 2, (f.bottom + f.top) / 2, &at);
        std::u16string text;
        ASSERT_TRUE(WindowHelpText(w, at.x, at.y, &text)) << "cell " << i << " has a tooltip";
        const std::string shown = QString::fromStdU16String(text).toStdString();
        EXPECT_EQ(shown, ToolTipText(ToolViewId(cell)));
        EXPECT_NE(shown.find("Tool"), std::string::npos) << shown;
      }
    }
    EXPECT_EQ(ToolTipText(100), "Selection Tool (`)");
    EXPECT_EQ(ToolTipText(108), "Knife Tool (7)");
    EXPECT_EQ(ToolTipText(117), "Magnification Tool");
  }

  // A tool of the tool palette shows its tooltip when hovered, whichever
  // window is active: Qt asks for it (the help event after the hover
  // delay) over a window that is active or always shows tooltips, and a
  // palette never becomes active (it takes no focus; under a window
  // manager the frame need not be active either).
  void HoverTooltips() {
    OpenOutline('a');
    QApplication::processEvents();
    Obj shownPalette = nullptr;
    for (Obj w : ToolWindows())
      if (WindowOuter(w) && WindowOuter(w)->isVisible()) shownPalette = w;
    ASSERT_NE(shownPalette, nullptr) << "a tool palette shows beside the outline window";
    QWidget* host = WindowHost(shownPalette);
    EXPECT_TRUE(host->window()->windowFlags() & Qt::WindowDoesNotAcceptFocus) << "the palette takes no focus";
    EXPECT_TRUE(host->window()->testAttribute(Qt::WA_AlwaysShowToolTips))
        << "the palette's tooltips show while another window is active, or none";
    for (int32_t index : {0, 1, 5}) {
      Obj cell = PaletteCellAt(ToolWinPalette(shownPalette), index);
      ASSERT_NE(cell, nullptr);
      FixRect f;
      Send<sel::MViewGetBounds_t>(cell, &f);
      FixPoint at;
      Send<sel::MViewPointToView_t>(cell, nullptr, (f.left + f.right) / 2, (f.bottom + f.top) / 2, &at);
      const QPoint over(at.x >> 16, host->height() - (at.y >> 16));
      QToolTip::hideText();
      QHelpEvent help(QEvent::ToolTip, over, host->mapToGlobal(over));
      QApplication::sendEvent(host, &help);
      EXPECT_TRUE(QToolTip::isVisible()) << "hovering tool " << index << " shows its tooltip";
      EXPECT_EQ(QToolTip::text().toStdString(), ToolTipText(ToolViewId(cell)));
    }
    QToolTip::hideText();
  }

  // A nested loop that waits for events a moment, as the program's own does.
  static void WaitForEvents() {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // Titles: the document's name, Qt's modified mark while it has unsaved
  // changes, a suffix where two windows would show one title.
  void Titles() {
    ASSERT_NE(fontWin_, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(fontWin_));
    ASSERT_NE(sub, nullptr);
    Obj doc = FontWinDoc(fontWin_);
    EXPECT_TRUE(sub->windowTitle().startsWith(QStringLiteral("DejaVu Sans \u2014 DejaVuSans.ttf")))
        << "the font's name, then its file's: " << sub->windowTitle().toStdString();
    EXPECT_TRUE(sub->windowTitle().contains("[*]")) << "the title has Qt's modified mark";
    DocMakeDirty(doc, true);
    WaitForEvents();  // the marks follow while the program waits
    EXPECT_TRUE(sub->isWindowModified()) << "unsaved changes mark the window";
    if (outlineWin_) EXPECT_TRUE(WindowOuter(outlineWin_)->isWindowModified()) << "and its outline window";
    DocMakeDirty(doc, false);
    WaitForEvents();
    EXPECT_FALSE(sub->isWindowModified());
    // A second document of the same font: its own title.
    const std::string copy = work_ + "/DejaVu copy.ttf";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(FindFont("DejaVuSans.ttf")), QString::fromStdString(copy)));
    FileOpen(copy);
    const std::vector<Obj> fonts = WindowsOf(kClass_FontWin);
    ASSERT_EQ(fonts.size(), 2u);
    std::set<QString> titles;
    for (QMdiSubWindow* s : Mdi()->subWindowList()) {
      EXPECT_TRUE(titles.insert(s->windowTitle()).second) << "two windows show " << s->windowTitle().toStdString();
    }
    for (Obj w : fonts)
      if (w != fontWin_) {
        DocMakeDirty(FontWinDoc(w), false);
        Send<sel::MWinClose_t>(w);
      }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<Box> quitBox_;
  std::map<std::string, QPoint> palettesAtQuit_;
  bool savePrompted_ = false;
  std::string work_;
  Obj fontWin_ = nullptr, outlineWin_ = nullptr;
};

Desktop* gDesktop = nullptr;

void StartDesktop() {
  WhenProgramIdle([](Application*) {
    const CaughtFailure f = CatchFailure([] { gDesktop->Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const CaughtFailure quit = CatchFailure([] { gDesktop->QuitDiscarding(); });
    EXPECT_FALSE(quit.failed) << "File > Exit answered Don't Save ends the run";
    if (quit.failed) QCoreApplication::quit();
  });
}

// Set in the second start's environment: the first start's folder and
// the palettes' places at its quit.
constexpr const char* kSecondStart = "KIP_DESKTOP_SECOND_START";
constexpr const char* kPalettesAtQuit = "KIP_DESKTOP_PALETTES_AT_QUIT";

// The offscreen platform with two screens side by side: the first as the
// platform's default one, a larger second to its right.
std::string Platform(const std::string& folder) {
  const std::string config = folder + "/screens.json";
  std::ofstream(config) << R"({"screens": [
    {"name": "First", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "Second", "x": 800, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})";
  return "offscreen:configfile=" + config;
}

void StartSecond() {
  WhenProgramIdle([](Application* app) {
    const CaughtFailure f = CatchFailure([] { gDesktop->SecondStart(std::getenv(kPalettesAtQuit)); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterDesktop, WindowsPalettesPromptsAndKeys) {
  Desktop desktop;
  if (const char* folder = std::getenv(kSecondStart)) {
    // The test main gave this process folders of its own: the program
    // goes back to the first start's.
    for (const auto& [variable, sub] : {std::pair{"XDG_CONFIG_HOME", "/cfg"}, std::pair{"XDG_DATA_HOME", "/data"},
                                        std::pair{"XDG_RUNTIME_DIR", "/run"}})
      ::setenv(variable, (std::string(folder) + sub).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", Platform(folder).c_str(), 1);
    gDesktop = &desktop;
    RegisterKipwriterInitializers();
    qAddPreRoutine(&StartSecond);
    char name[] = "kipwriter";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunKipwriter(1, argv), 0);
    return;
  }
  const std::string dir = MakeProgramFolders("kipdesk");
  if (!std::getenv("KIP_DESKTOP_REAL_DISPLAY")) ::setenv("QT_QPA_PLATFORM", Platform(dir).c_str(), 1);
  desktop.SetWork(dir + "/work");
  gDesktop = &desktop;
  // KIP_DESKTOP_KEEP keeps the folder (the pictures of a failed check).
  const int status = RunKipwriterIn(dir, &StartDesktop, "KIP_DESKTOP_KEEP", "desktop", [&desktop, &dir] {
    desktop.AfterQuit();
    // This program again, as a new process in the same folders.
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    ASSERT_EQ(desktop.PalettesAtQuit().find("layers="), 0u) << "both palettes were shown: " << desktop.PalettesAtQuit();
    bool ok = false;
    const std::string out = RunCommand(std::string(kSecondStart) + "='" + dir + "' " + kPalettesAtQuit + "='" +
                                           desktop.PalettesAtQuit() + "' '" + self + "' --gtest_filter=KipwriterDesktop.*",
                                       &ok);
    EXPECT_TRUE(ok) << "the second start:\n" << out;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kip::testing
