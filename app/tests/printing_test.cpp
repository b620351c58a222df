// Printing to PDF: DejaVu Sans "g" at 200 points on a Letter page, drawn
// through the print canvas, rasterized by Ghostscript at 144 dpi and
// compared with FreeType's rendering at 400 pixels an em; the job state,
// the dialogs' answers and Stop.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <memory>

#include "kip/app/cups_sender.h"
#include "kip/app/printing.h"
#include "kip/postscript/sample_job.h"
#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/stream.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

// A Fixed holds 16 fraction bits, so 1 point is 65536 and 0.5 point is 32768; lround takes the
// nearest value instead of cutting towards zero.
Fixed Pt(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

struct Grey {
  int width = 0, height = 0;
  // Rows follow one another without padding, so pixel (x, y) is at y * width + x.
  std::vector<uint8_t> pixels;  // 255 ink
};

// A binary PGM ("P5") as ink values.
bool ReadPgm(const std::string& path, Grey* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic;
  // Comment lines may follow the magic number.
  while (in >> std::ws && in.peek() == '#') in.ignore(1 << 16, '\n');
  in >> out->width >> out->height >> maxval;
  // Exactly one whitespace byte ends the header. Skipping whitespace here would also swallow
  // leading pixels whose values happen to be 9, 10, 13 or 32.
  in.get();
  if (magic != "P5" || maxval != 255) return false;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  in.read(reinterpret_cast<char*>(out->pixels.data()), static_cast<std::streamsize>(out->pixels.size()));
  // PGM stores white as 255 and black as 0; turning it round gives the coverage FreeType writes,
  // so both pictures can go through Ink.
  for (uint8_t& p : out->pixels) p = static_cast<uint8_t>(255 - p);
  // A file shorter than width * height leaves the stream failed, which makes the result false.
  return static_cast<bool>(in);
}

// Ink at half coverage, cut to its bounding box.
std::vector<std::vector<bool>> Ink(const Grey& g) {
  // The box starts inside out. A picture without ink leaves y0 = height and y1 = -1, the loop
  // below does not run, and the result is empty.
  int x0 = g.width, y0 = g.height, x1 = -1, y1 = -1;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.pixels[static_cast<size_t>(y) * g.width + x] >= 128) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  std::vector<std::vector<bool>> out;
  for (int y = y0; y <= y1; ++y) {
    out.emplace_back();
    for (int x = x0; x <= x1; ++x) out.back().push_back(g.pixels[static_cast<size_t>(y) * g.width + x] >= 128);
  }
  return out;
}

// The shared cells divided by the cells set in either grid, both laid with their top left corners
// together. A cell outside a grid counts as no ink, so a difference in size costs score: a row of
// two set cells against a row of one gives 1 / 2 = 0.5. Two empty grids give 0, so a blank page
// cannot pass as a match.
double IoU(const std::vector<std::vector<bool>>& a, const std::vector<std::vector<bool>>& b) {
  const size_t h = std::max(a.size(), b.size());
  size_t inter = 0, uni = 0;
  for (size_t y = 0; y < h; ++y) {
    const size_t w = std::max(y < a.size() ? a[y].size() : 0, y < b.size() ? b[y].size() : 0);
    for (size_t x = 0; x < w; ++x) {
      const bool p = y < a.size() && x < a[y].size() && a[y][x];
      const bool q = y < b.size() && x < b[y].size() && b[y][x];
      inter += p && q;
      uni += p || q;
    }
  }
  return uni ? static_cast<double>(inter) / uni : 0;
}

// Draws the glyph's outline through the port: its em at `size` points, the
// origin at (x, y) points.
struct DrawCtx {
  // Points per font unit; x and y place the glyph origin on the page.
  double scale, x, y;
  // The current point in font units, which ConicTo needs as the start of its curve. An x of
  // INT32_MIN means that no contour has begun.
  FT_Vector last;
};
// FreeType announces the start of a contour but not its end, so each start closes the contour
// before it, except the first. DrawG closes the last one. Returning 0 from these callbacks lets
// the decomposition go on.
int MoveTo(const FT_Vector* to, void* u) {
  auto* c = static_cast<DrawCtx*>(u);
  if (c->last.x != INT32_MIN) PortClosePath();
  PortMoveTo(Pt(c->x + to->x * c->scale), Pt(c->y + to->y * c->scale));
  c->last = *to;
  return 0;
}
int LineTo(const FT_Vector* to, void* u) {
  auto* c = static_cast<DrawCtx*>(u);
  PortLineTo(Pt(c->x + to->x * c->scale), Pt(c->y + to->y * c->scale));
  c->last = *to;
  return 0;
}
int CubicTo(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
  auto* c = static_cast<DrawCtx*>(u);
  auto X = [c](const FT_Vector* v) { return Pt(c->x + v->x * c->scale); };
  auto Y = [c](const FT_Vector* v) { return Pt(c->y + v->y * c->scale); };
  PortCurveTo(X(a), Y(a), X(b), Y(b), X(to), Y(to));
  c->last = *to;
  return 0;
}
// The port takes cubic curves, so the quadratic one is raised by a degree: each cubic control
// point lies two thirds of the way from an end point to the quadratic control. With x running 0,
// 300, 600 the controls become 0 + 2 * 300 / 3 = 200 and 600 + 2 * -300 / 3 = 400. The arithmetic
// is in whole font units. CubicTo then moves the current point.
int ConicTo(const FT_Vector* ctrl, const FT_Vector* to, void* u) {
  auto* c = static_cast<DrawCtx*>(u);
  const FT_Vector p0 = c->last;
  const FT_Vector a{p0.x + 2 * (ctrl->x - p0.x) / 3, p0.y + 2 * (ctrl->y - p0.y) / 3};
  const FT_Vector b{to->x + 2 * (ctrl->x - to->x) / 3, to->y + 2 * (ctrl->y - to->y) / 3};
  return CubicTo(&a, &b, to, u);
}

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      // QApplication keeps references to argc and argv, so they must live as long as it does;
      // locals of SetUp would be gone when it returns.
      static int argc = 1;
      static char name[] = "printing_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    PortInit(32);
    window_ = std::make_unique<QWidget>();
    window_->resize(100, 100);
    canvas_ = ObjectRetain(NewWindowCanvas(window_.get()));
    PortSetCanvas(canvas_);
    PortSync();
    pdf_ = dir_.filePath("page.pdf").toStdString();
    // Stands in for the dialogs and counts how often they are asked. The setup dialog always
    // agrees; the print dialog sends the job to the PDF file on Letter paper and answers with
    // answer_, which a test may turn to false.
    SetPrintDialogHook([this](QPrinter* p, bool setup) {
      ++dialogs_;
      if (setup) return true;
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(QString::fromStdString(pdf_));
      p->setPageSize(QPageSize(QPageSize::Letter));
      return answer_;
    });
  }
  void TearDown() override {
    // Abandons a job that a failed assertion left open; it must also cope with no job at all, as
    // most tests have ended theirs by now.
    PrintEndDoc(nullptr, true);
    // The hook captures the fixture, so it has to go before the fixture does.
    SetPrintDialogHook(nullptr);
    PortEnd();
    // The canvas was made from the window, so it is given back while the window still exists.
    ObjectRelease(canvas_);
    window_.reset();
  }
  // The glyph "g" of the font at 200 points, its origin at (100, 300).
  static void DrawG(FT_Face face) {
    // FT_LOAD_NO_SCALE leaves the outline in font units, which makes the scale below simply 200 /
    // units_per_EM: with an em of 2048 units, about 0.098 point a unit.
    FT_Load_Char(face, 'g', FT_LOAD_NO_SCALE);
    DrawCtx ctx{200.0 / face->units_per_EM, 100, 300, {INT32_MIN, 0}};
    FT_Outline_Funcs funcs{&MoveTo, &LineTo, &ConicTo, &CubicTo, 0, 0};
    PortNewPath();
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &ctx);
    // MoveTo closes a contour when the next one starts, so the last is still open here.
    PortClosePath();
    PortFill();
  }

  // Declared first and so destroyed last, after the widget that needs it.
  std::unique_ptr<QApplication> app_;
  FailFrame frame_;
  QTemporaryDir dir_;
  std::string pdf_;
  std::unique_ptr<QWidget> window_;
  Obj canvas_ = nullptr;
  int dialogs_ = 0;
  bool answer_ = true;
};

// The two pictures have the same scale: 200 points at 144 dpi are 200 * 144 / 72 = 400 pixels an
// em, the size FreeType renders below. Ink cuts both to their boxes, so the position on the page
// does not enter the comparison; only shape and size do.
TEST_F(PrintingTest, AGlyphPrintedToPdfMatchesFreeType) {
  std::string font, gs;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_TOOL(gs, "gs");
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, font.c_str(), 0, &face), 0);

  EXPECT_EQ(PrintGetScale(), 0x10000);
  ASSERT_TRUE(PrintBeginDoc(nullptr, "g", true));
  EXPECT_EQ(PrintGetScale(), 910222);  // 1000/72 in 16.16
  // The last argument of PrintBeginDoc asked for a raw job, but no raw sink is set here, so the
  // PDF job is drawn. The raw test below has the same dialog answer and differs by its sink.
  EXPECT_FALSE(PrintUsesPassThrough());
  EXPECT_TRUE(PrintBeginDoc(nullptr, "again", false));  // open: nothing changes
  EXPECT_FALSE(PrintSetupDialog());
  // Neither the second begin nor the refused setup dialog reached the hook.
  EXPECT_EQ(dialogs_, 1);
  Fixed w = 0, h = 0;
  PrintGetPageSize(&w, &h);
  // The page may be smaller than the 612 x 792 sheet because of margins, so the size is checked as
  // a range.
  EXPECT_LE(w, Pt(612));
  EXPECT_GT(w, Pt(500));
  EXPECT_LE(h, Pt(792));
  EXPECT_GT(h, Pt(650));
  int32_t zero = 0;
  PrintPassThroughBytes(nullptr, &zero);  // 0 bytes: nothing, no failure
  DrawG(face);
  PrintEndDoc(nullptr, false);
  EXPECT_FALSE(PrintIsOpen());

  const std::string pgm = dir_.filePath("page.pgm").toStdString();
  // One alpha bit turns Ghostscript's antialiasing off, so each pixel is ink or paper and the half
  // coverage test in Ink has nothing to round.
  const std::string command = gs + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r144 -dTextAlphaBits=1 "
                              "-dGraphicsAlphaBits=1 -o " + pgm + " " + pdf_;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  Grey page;
  ASSERT_TRUE(ReadPgm(pgm, &page)) << pgm;
  EXPECT_EQ(page.width, 612 * 2);  // Letter, 612 x 792 points
  EXPECT_EQ(page.height, 792 * 2);

  FT_Set_Pixel_Sizes(face, 0, 400);
  // Hinting would shift the outline to the pixel grid, while the printed outline comes from
  // unhinted font units.
  FT_Load_Char(face, 'g', FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
  const FT_Bitmap& bm = face->glyph->bitmap;
  Grey ft;
  ft.width = static_cast<int>(bm.width);
  ft.height = static_cast<int>(bm.rows);
  // Bitmap rows are pitch bytes apart, which can be more than the width; copying by row drops the
  // padding that Grey does not have.
  for (unsigned y = 0; y < bm.rows; ++y)
    for (unsigned x = 0; x < bm.width; ++x) ft.pixels.push_back(bm.buffer[y * bm.pitch + x]);
  const double iou = IoU(Ink(page), Ink(ft));
  // The rest allows for edge pixels that the two rasterizers decide differently.
  EXPECT_GT(iou, 0.97);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST_F(PrintingTest, StopIsAQuietCancelThatLeavesNoFile) {
  ASSERT_TRUE(PrintBeginDoc(nullptr, "stopped", false));
  PortNewPath();
  PortMoveTo(Pt(10), Pt(10));
  PortLineTo(Pt(100), Pt(10));
  PortLineTo(Pt(10), Pt(100));
  PortClosePath();
  PortFill();
  PrintCancel();
  // PrintCancel itself raises nothing; the stop comes out at the next page end as a failure with
  // code 0. That is why failed is checked beside the code.
  const CaughtFailure f = CatchFailure([] { PrintEndPage(); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  PrintEndDoc(nullptr, true);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf_)));
  // A cancelled print dialog opens nothing; ending a page needs a document.
  answer_ = false;
  EXPECT_FALSE(PrintBeginDoc(nullptr, "cancelled", false));
  EXPECT_FALSE(PrintIsOpen());
  // Code -1 marks a real error, in contrast to the 0 of a stop.
  EXPECT_EQ(CatchFailure([] { PrintEndPage(); }).code, -1);
  // With no document open the request reaches the hook, which agrees to setup whatever answer_
  // says.
  EXPECT_TRUE(PrintSetupDialog());
}

// A raw job (a printer that speaks PostScript; the sink stands for the
// queue): the bytes with each page's end, no canvas and no PDF file;
// abandoned, nothing is sent; refused, the end fails.
TEST_F(PrintingTest, RawPostScriptJobsGoToTheQueueWhole) {
  std::vector<std::pair<std::string, std::string>> sent;
  bool accept = true;
  // The sink holds references to locals of this test, so it is taken out again at the end.
  SetPrintRawSink([&](const std::string& title, const std::string& bytes) {
    sent.emplace_back(title, bytes);
    return accept;
  });
  const std::string end(PSSamplePageEnd());
  // The count goes in as the number of bytes offered and must come back as the number taken.
  auto put = [](const std::string& text) {
    int32_t n = static_cast<int32_t>(text.size());
    PrintPassThroughBytes(text.data(), &n);
    EXPECT_EQ(n, static_cast<int32_t>(text.size()));
  };
  ASSERT_TRUE(PrintBeginDoc(nullptr, "Font: Key Map", true));
  EXPECT_TRUE(PrintIsOpen());
  EXPECT_TRUE(PrintUsesPassThrough());
  put("%!PS page one\r\n");
  PrintEndPage();
  // The explicit length keeps the bytes after the NUL, where a plain C string would stop at four.
  // The 7 are "two " (4), the NUL, 0xFF and the literal's own terminator.
  put(std::string("two \0\xFF", 7));
  // The print stream the program installs writes into the same job.
  InstallPrinterStream();
  Obj stream = ObjectRetain(Send<sel::New_t>(kClass_PrStream));
  int32_t streamed = 7;
  StreamWrite(stream, &streamed, " stream");
  EXPECT_EQ(streamed, 7);
  PrintEndDoc(nullptr, false);
  EXPECT_FALSE(PrintIsOpen());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "Font: Key Map");
  // PrintEndPage was called once, yet the page end stands twice: PrintEndDoc closes the second
  // page itself.
  EXPECT_EQ(sent[0].second, "%!PS page one\r\n" + end + std::string("two \0\xFF", 7) + " stream" + end);
  // Without an open job the stream's checked writes fail.
  EXPECT_TRUE(CatchFailure([&] { MStreamWriteBELong(stream, 1); }).failed);
  ObjectRelease(stream);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf_)));

  // Without the wish the job is drawn, and raw bytes are refused.
  ASSERT_TRUE(PrintBeginDoc(nullptr, "drawn", false));
  EXPECT_FALSE(PrintUsesPassThrough());
  int32_t n = 2;
  EXPECT_EQ(CatchFailure([&] { PrintPassThroughBytes("ab", &n); }).code, -1);
  PrintEndDoc(nullptr, false);

  ASSERT_TRUE(PrintBeginDoc(nullptr, "abandoned", true));
  put("lost");
  PrintCancel();
  EXPECT_EQ(CatchFailure([] { PrintEndPage(); }).code, 0);
  PrintEndDoc(nullptr, true);
  // Still the one job from above: neither the drawn nor the abandoned one came to the sink.
  EXPECT_EQ(sent.size(), 1u);

  accept = false;
  ASSERT_TRUE(PrintBeginDoc(nullptr, "refused", true));
  put("x");
  EXPECT_EQ(CatchFailure([] { PrintEndDoc(nullptr, false); }).code, -1);
  // A refused job is closed all the same, and the reason can be read afterwards.
  EXPECT_FALSE(PrintIsOpen());
  EXPECT_FALSE(PrintRefusal().empty());
  SetPrintRawSink(nullptr);
}

// A child process ended by its own id.
struct Child {
  pid_t pid = -1;
  // Runs args[0], which must be a path, as posix_spawn does not search PATH. The child gets env
  // alone and inherits no variables. The pointer arrays borrow the strings' storage, which
  // outlives the call.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to follow the open: descriptor 2 copies what 1 is at that moment, so earlier it would
    // copy the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const bool ok = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The value of pid is unspecified after a failed spawn, and the destructor would signal it.
    if (!ok) pid = -1;
    return ok;
  }
  ~Child() {
    // Also keeps kill from getting -1, which addresses every process the caller may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Waiting reaps the child, so it is gone before the directory it works in is removed.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed again so that another program can bind the number. A failure gives 0.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The page ranges Qt's print dialog leaves to the queue, which a raw
// job's own page guard applies.
TEST(PrintParsePageRanges, CupsPageRanges) {
  using Spans = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    const char* text;
    bool ok;
    Spans spans;
  };
  // Spans come back in ascending order, so "4,2-3" gives 2-3 and then 4, and a single page is a
  // span from itself to itself. Overlaps such as "1-3,2", page 0, falling ranges and numbers
  // beyond 32 bits are refused.
  for (const Case& c : {Case{"2-3", true, {{2, 3}}}, Case{"5", true, {{5, 5}}}, Case{"1-2,7", true, {{1, 2}, {7, 7}}},
                        Case{"4,2-3", true, {{2, 3}, {4, 4}}}, Case{"", false, {}}, Case{"3-1", false, {}},
                        Case{"0-2", false, {}}, Case{"2-", false, {}}, Case{"1,,2", false, {}},
                        Case{"1-2x", false, {}}, Case{"1-3,2", false, {}}, Case{"99999999999", false, {}}}) {
    Spans spans;
    EXPECT_EQ(PrintParsePageRanges(c.text, &spans), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(spans, c.spans) << c.text;
  }
}

// The CUPS sender against ippeveprinter on 127.0.0.1 keeping its spool:
// the spooled document is the job's bytes exactly.  ippeveprinter needs a
// system message bus for its (disabled) service announcements: a private
// one is started for it.
TEST(CupsSender, TheSpooledJobIsTheStream) {
  std::string ipp = testing::FindTool("ippeveprinter");
  // The tool is often installed in an sbin directory that a user's PATH leaves out.
  if (ipp.empty() && ::access("/usr/sbin/ippeveprinter", X_OK) == 0) ipp = "/usr/sbin/ippeveprinter";
  if (ipp.empty()) KIP_ORACLE_MISSING("ippeveprinter", "cups-ipp-utils");
  std::string bus;
  KIP_REQUIRE_TOOL(bus, "dbus-daemon");
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string spool = root + "/spool";
  std::filesystem::create_directories(spool);
  {
    // The block ends the stream's life, so the file is flushed and closed before the daemon reads
    // it.
    std::ofstream conf(root + "/bus.conf");
    conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path=" << root << "/bus</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n";
  }
  // Destroyed in reverse, so the printer stops before the bus it talks to, and both before the
  // directory goes.
  Child daemon, printer;
  // With --nofork the daemon stays in the spawned process, so the kept pid is the one to stop.
  ASSERT_TRUE(daemon.Start({bus, "--config-file=" + root + "/bus.conf", "--nofork"}, {}, root + "/bus.log"));
  // Waits up to 100 * 20 ms = 2 s for the socket file to appear.
  for (int i = 0; i < 100 && !std::filesystem::exists(root + "/bus"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int port = FreePort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(printer.Start({ipp, "-k", "-d", spool, "-f", "application/postscript", "-p", std::to_string(port), "-n",
                             "localhost", "-r", "off", "KipTest"},
                            {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + root + "/bus", "HOME=" + root}, root + "/ipp.log"));
  for (int i = 0; i < 250 && !Listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!Listening(port)) {
    std::ifstream a(root + "/bus.log"), b(root + "/ipp.log");
    FAIL() << "ippeveprinter did not start: " << a.rdbuf() << " / " << b.rdbuf();
  }

  std::string job = "%!PS-Adobe-3.0\r\n%%Title: sample\r\n";
  // As 131 is odd, i * 131 runs through all 256 byte values in each 256 steps (0, 131, 6, 137 and
  // so on), so NUL, CR, LF and high bytes all occur and a text conversion on the way would show.
  for (int i = 0; i < 200000; ++i) job += static_cast<char>((i * 131) & 0xFF);  // more than one write
  job += "\r\nshowpage\r\n";
  std::string message;
  const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/print";
  ASSERT_TRUE(CupsSendPostScript(uri, "DejaVu Sans: Key Map", job, 2, &message)) << message;
  std::string spooled;
  // The spool file may still be growing after the send returns, so it is read again until its size
  // is right or 5 s have passed.
  for (int i = 0; i < 250 && spooled.size() != job.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& entry : std::filesystem::directory_iterator(spool)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      spooled.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // Compared as a bool, because EXPECT_EQ would print both binary strings when they differ.
  EXPECT_TRUE(spooled == job) << spooled.size() << " bytes spooled of " << job.size();

  // A queue that does not exist fails with a reason.
  message.clear();
  EXPECT_FALSE(CupsSendPostScript("ipp://localhost:" + std::to_string(FreePort()) + "/ipp/print", "x", job, 1,
                                  &message));
  EXPECT_FALSE(message.empty());
}

}  // namespace
}  // namespace kip
