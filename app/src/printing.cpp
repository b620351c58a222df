// Printing through one QPrinter per run and a PrintCanvas per job.
#include "kip/app/printing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/print_stream.h"
#include "kip/app/cups_sender.h"
#include "kip/postscript/sample_job.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

constexpr int kDotsPerInch = 1000;

// The print engine's list of CUPS job options (name, value, name, value
// ...).  Qt's print dialog, asked for no page range of its own, puts the
// pages the user chose there as "page-ranges", for the queue to apply;
// fromPage and toPage then stay 0.
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

struct PrintState {
  std::unique_ptr<QPrinter> run;   // the dialogs' printer, kept for the run
  QPrinter* job = nullptr;         // the job's printer (owned by the canvas)
  Obj canvas = nullptr;
  bool printing = false;
  bool cancel = false;
  bool passThrough = false;        // a raw PostScript job (no canvas)
  std::unique_ptr<QPrinter> rawPrinter;
  std::string raw;                 // the raw job's bytes
  std::string title;
  std::string refusal;             // why the queue refused the last raw job
  int32_t savedGdiplus = 0;
  std::string output;              // the job's output file, removed on abort
};
PrintState& State() {
  static PrintState s;
  return s;
}
PrintDialogHook& DialogHook() {
  static PrintDialogHook hook;
  return hook;
}
PrintRawSink& RawSink() {
  static PrintRawSink sink;
  return sink;
}
std::function<void(bool)>& Palettes() {
  static std::function<void(bool)> hook;
  return hook;
}

struct PalettesHidden {
  PalettesHidden() {
    if (Palettes()) Palettes()(false);
  }
  ~PalettesHidden() {
    if (Palettes()) Palettes()(true);
  }
};

void TakeCancel() {
  if (State().cancel) {
    State().cancel = false;
    RaiseFailure(0, 0);
  }
}

Fixed Scale() { return static_cast<Fixed>(std::lround(kDotsPerInch / 72.0 * 65536.0)); }

// A job printer with the run printer's settings.
QPrinter* JobPrinter(const QPrinter& run) {
  auto* p = new QPrinter(QPrinter::HighResolution);
  p->setPrinterName(run.printerName());
  p->setOutputFormat(run.outputFormat());
  p->setOutputFileName(run.outputFileName());
  p->setPageLayout(run.pageLayout());
  p->setCopyCount(run.copyCount());
  p->setCollateCopies(run.collateCopies());
  p->setFromTo(run.fromPage(), run.toPage());
  p->setDocName(run.docName());
  p->setResolution(kDotsPerInch);
  p->setFullPage(false);
  // The job options of the dialog (the page range among them) go with the
  // job; a PDF printer has none.
  const QVariant options = run.printEngine() ? run.printEngine()->property(kCupsOptions) : QVariant();
  if (options.isValid() && p->printEngine()) p->printEngine()->setProperty(kCupsOptions, options);
  return p;
}

void SetUpCanvas(QPrinter* printer) {
  PrintState& s = State();
  TakeCancel();
  if (s.canvas) ObjectRelease(s.canvas);
  s.canvas = nullptr;
  s.canvas = ObjectRetain(NewPrintCanvas(printer));
  // The printable area in device units (thousandths of an inch), y up.
  const int width = printer->width(), height = printer->height();
  const Fixed scale = Scale();
  const FixRect page{0, 0, static_cast<Fixed>(width) << 16, static_cast<Fixed>(height) << 16};
  Send<sel::MCanvasSetParms_t>(s.canvas, 0, 0, scale, scale, page, page);
  PortSetCanvas(s.canvas);
  PortSync();
  PortTranslate(0, 0);
  PortSetStrokeAdjust(0x10000);
}

void ClearJob() {
  PrintState& s = State();
  if (s.canvas) ObjectRelease(s.canvas);  // ends the painter: the job ends
  s.canvas = nullptr;
  s.job = nullptr;
  s.printing = false;
  s.passThrough = false;
  s.rawPrinter.reset();
  s.raw.clear();
  s.raw.shrink_to_fit();
}

// A printer that takes PostScript as it is: a CUPS queue printing with its
// own output (Qt's native format on Linux), not a PDF file.
bool SpeaksPostScript(const QPrinter& p) {
  return RawSink() || (p.outputFormat() == QPrinter::NativeFormat && !p.printerName().isEmpty());
}

}  // namespace

QPrinter* PrintRunPrinter() {
  PrintState& s = State();
  if (!s.run) {
    s.run = std::make_unique<QPrinter>(QPrinter::HighResolution);
    s.run->setFromTo(1, 0xFFFF);
  }
  return s.run.get();
}

void SetPrintDialogHook(PrintDialogHook hook) { DialogHook() = std::move(hook); }
void SetPrintRawSink(PrintRawSink sink) { RawSink() = std::move(sink); }
std::string PrintRefusal() { return State().refusal; }
void SetPrintPaletteHooks(std::function<void(bool)> hook) { Palettes() = std::move(hook); }

bool PrintIsOpen() { return State().printing && (State().canvas || State().passThrough); }

bool PrintSetupDialog() {
  if (PrintIsOpen()) return false;
  QPrinter* printer = PrintRunPrinter();
  const PalettesHidden hidden;
  if (DialogHook()) return DialogHook()(printer, true);
  QPageSetupDialog dialog(printer, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted;
}

namespace {

std::string& ProposedFolder() {
  static std::string folder;
  return folder;
}

bool WritableFolder(const QString& folder) {
  const QFileInfo info(folder);
  return !folder.isEmpty() && info.isDir() && info.isWritable();
}

}  // namespace

void PrintSetProposedFolder(const std::string& folder) { ProposedFolder() = folder; }

std::string PrintFileSafeName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool awkward = u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
    const char put = awkward ? ' ' : c;
    if (put == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += put;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out.empty() ? std::string("Print") : out;
}

std::string PrintProposedFile(const std::string& name) {
  QString folder = QString::fromStdString(ProposedFolder());
  if (!WritableFolder(folder)) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!WritableFolder(folder)) folder = QDir::homePath();
  return QDir(folder).filePath(QString::fromStdString(PrintFileSafeName(name) + ".pdf")).toStdString();
}

bool PrintBeginDoc(void*, const std::string& name, bool passThroughWish) {
  PrintState& s = State();
  if (PrintIsOpen()) return true;
  QPrinter* printer = PrintRunPrinter();
  s.cancel = false;
  printer->setDocName(QString::fromStdString(name));
  s.refusal.clear();
  bool confirmed = false;
  if (DialogHook()) {
    confirmed = DialogHook()(printer, false);
  } else {
    QPrintDialog dialog(printer, QApplication::activeWindow());
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies);
    // Printing to a file proposes the job's own file, in the font's folder
    // (Qt's dialog would take the job name as it is, colon and all, in the
    // current folder).
    if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
      file->setText(QString::fromStdString(PrintProposedFile(name)));
    confirmed = dialog.exec() == QDialog::Accepted;
  }
  if (!confirmed) return false;
  if (passThroughWish && SpeaksPostScript(*printer)) {
    // A raw job: the bytes are kept until the document ends.
    s.rawPrinter.reset(JobPrinter(*printer));
    s.job = s.rawPrinter.get();
    s.title = name;
    s.raw.clear();
    s.output.clear();
    s.passThrough = true;
    s.printing = true;
    return true;
  }
  PortSave();
  QPrinter* job = JobPrinter(*printer);
  s.output = job->outputFormat() == QPrinter::PdfFormat ? job->outputFileName().toStdString() : std::string();
  const CaughtFailure f = CatchFailure([&] {
    s.job = job;
    s.printing = true;
    s.savedGdiplus = GdiplusRunning;
    GdiplusRunning = 0;
    SetUpCanvas(job);  // the canvas owns the job printer from here
    // The painter opens on the first drawing; a printer that cannot start
    // fails here instead.
    Send<sel::MCanvasFocus_t>(s.canvas);
    if (!CanvasPainter(s.canvas)) RaiseFailure(-1, 0);
  });
  if (f.failed) {
    if (!s.canvas) delete job;
    PortRestore();
    ClearJob();
    GdiplusRunning = s.savedGdiplus;
    if (!s.output.empty()) QFile::remove(QString::fromStdString(s.output));
    RaiseFailure(f.code == 0 ? 0 : -1, 0);
  }
  s.passThrough = false;
  return true;
}

int PrintEndPage() {
  PrintState& s = State();
  if (!PrintIsOpen()) RaiseFailure(-1, 0);
  TakeCancel();
  if (s.passThrough) {
    s.raw += PSSamplePageEnd();
    return 1;
  }
  if (!s.job->newPage()) RaiseFailure(-1, 0);
  return 1;
}

void PrintEndDoc(void*, bool abort) {
  PrintState& s = State();
  if (!PrintIsOpen()) return;
  if (s.passThrough) {
    // The last page ends with the document; an abandoned job sends nothing.
    bool sent = true;
    if (!abort) {
      s.raw += PSSamplePageEnd();
      std::string why;
      const int copies = std::max(1, s.job->copyCount());
      sent = RawSink() ? RawSink()(s.title, s.raw)
                       : CupsSendPostScript(s.job->printerName().toStdString(), s.title, s.raw, copies, &why);
      if (!sent) s.refusal = why.empty() ? std::string("The printer refused the job.") : why;
    }
    ClearJob();
    if (!sent) RaiseFailure(-1, 0);
    return;
  }
  if (abort && s.job) s.job->abort();
  PortRestore();
  ClearJob();
  GdiplusRunning = s.savedGdiplus;
  // An abandoned job leaves no file behind.
  if (abort && !s.output.empty()) QFile::remove(QString::fromStdString(s.output));
  s.output.clear();
}

bool PrintUsesPassThrough() {
  TakeCancel();
  return PrintIsOpen() && State().passThrough;
}

void PrintPassThroughBytes(const void* bytes, int32_t* length) {
  TakeCancel();
  PrintState& s = State();
  if (!length) return;
  // Without an open job nothing is taken (a checked stream write then
  // fails rather than losing its bytes).
  if (!PrintIsOpen() || *length <= 0) {
    *length = 0;
    return;
  }
  if (!s.passThrough || !bytes) RaiseFailure(-1, 0);
  s.raw.append(static_cast<const char*>(bytes), static_cast<size_t>(*length));
}

void InstallPrinterStream() {
  InstallPrintStreamClass();
  SetPrintPassThroughRoutine(&PrintPassThroughBytes);
}

bool PrintIsLandscape() {
  return State().run && State().run->pageLayout().orientation() == QPageLayout::Landscape;
}

Fixed PrintGetScale() { return PrintIsOpen() ? Scale() : 0x10000; }

void PrintGetPageSize(Fixed* width, Fixed* height) {
  if (!PrintIsOpen()) return;
  const QPrinter* p = State().job;
  const double scale = kDotsPerInch / 72.0;
  if (width) *width = static_cast<Fixed>(std::lround(p->width() / scale * 65536.0));
  if (height) *height = static_cast<Fixed>(std::lround(p->height() / scale * 65536.0));
}

bool PrintParsePageRanges(const std::string& ranges, std::vector<std::pair<int32_t, int32_t>>* spans) {
  std::vector<std::pair<int32_t, int32_t>> out;
  const char* p = ranges.data();
  const char* const end = p + ranges.size();
  const auto number = [&](int32_t* v) {
    const auto [next, error] = std::from_chars(p, end, *v);
    if (error != std::errc() || *v < 1) return false;
    p = next;
    return true;
  };
  while (true) {
    int32_t a = 0, b = 0;
    if (!number(&a)) return false;
    b = a;
    if (p != end && *p == '-') {
      ++p;
      if (!number(&b) || b < a) return false;
    }
    out.emplace_back(a, b);
    if (p == end) break;
    if (*p++ != ',') return false;
  }
  std::sort(out.begin(), out.end());
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i].first <= out[i - 1].second) return false;
  if (spans) *spans = std::move(out);
  return true;
}

namespace {

// The page ranges the dialog left to the queue ("" when none).
std::string QueuePageRanges(const QPrinter& job) {
  if (!job.printEngine()) return {};
  const QStringList options = job.printEngine()->property(kCupsOptions).toStringList();
  const qsizetype at = options.indexOf(QStringLiteral("page-ranges"));
  return at >= 0 && at % 2 == 0 && at + 1 < options.size() ? options[at + 1].toStdString() : std::string();
}

}  // namespace

std::vector<std::pair<int32_t, int32_t>> PrintGetPageSpans() {
  std::vector<std::pair<int32_t, int32_t>> spans;
  if (!PrintIsOpen()) return spans;
  const QPrinter& job = *State().job;
  if (job.fromPage() > 0) {
    spans.emplace_back(job.fromPage(), std::max(job.fromPage(), job.toPage()));
  } else if (!PrintParsePageRanges(QueuePageRanges(job), &spans)) {
    spans.clear();
  }
  return spans;
}

void PrintGetPageRange(int32_t* from, int32_t* to) {
  const std::vector<std::pair<int32_t, int32_t>> spans = PrintGetPageSpans();
  if (from) *from = spans.empty() ? 0 : spans.front().first;
  if (to) *to = spans.empty() ? 0 : spans.back().second;
}

int32_t PrintGetCopies() { return PrintIsOpen() ? State().job->copyCount() : 0; }

void PrintCancel() {
  if (PrintIsOpen()) State().cancel = true;
}

}  // namespace kip
