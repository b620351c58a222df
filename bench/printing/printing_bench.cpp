// "Sample text, all glyphs" of DejaVu Sans at 24 points printed to a PDF
// file through the print canvas (the page header and every glyph in code
// order), beside FontForge's printSample("fontdisplay", 24) writing a PDF
// of the same font in the same run (timed inside its Python process).  The
// document comes from the model's test loader (fontTools), built once and
// untimed; a smoke run loads a few glyphs and skips the peer.
//
// "Sample glyphs" (full page) of 500 glyphs as the PostScript job a
// PostScript printer gets: the size of the job and the time to write it,
// beside FontForge's printSample("chars") of 500 selected glyphs to a
// PostScript file (the same command of the editor a user would otherwise
// print from).  Ghostscript runs both jobs: each must show one page a
// glyph.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/smoke.h"
#include "common/views_stage.h"
#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/preferences.h"
#include "kip/app/printing.h"
#include "kip/dialogs/print_sample.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/postscript/sample_job.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"
#include "kip/platform/port.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "model_support.h"

namespace {

using kip::Obj;

struct Stage : kip::bench::ViewsStage {
  Stage() : ViewsStage("kip_printing_bench", {"EmChanged"}, nullptr) {}
};

struct Job {
  bool ok = false;
  std::string error, path;
  Obj font = nullptr;
  QTemporaryDir dir;
};

Job& TheJob() {
  static Job* job = [] {
    static Stage* stage = new Stage;  // lives to the end of the program
    (void)stage;
    auto* j = new Job;
    j->path = kip::testing::FindFont("DejaVuSans.ttf");
    if (j->path.empty()) {
      j->error = "DejaVuSans.ttf is missing";
      return j;
    }
    kip::testing::FontDump dump;
    if (!kip::testing::DumpFont(j->path, 0, kip::bench::SmokeLimit(100000, 40), &dump, &j->error, true, false))
      return j;
    Obj doc = kip::testing::BuildFontDocument(dump);
    kip::DocSetDM(doc, kip::ObjectRetain(kip::NewKipDocMan(doc)));
    j->font = kip::TagDictGet(doc, kip::tag::font);
    const std::string pdf = j->dir.filePath("ours.pdf").toStdString();
    kip::SetPrintDialogHook([pdf](QPrinter* p, bool setup) {
      if (setup) return true;
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(QString::fromStdString(pdf));
      p->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
      return true;
    });
    j->ok = j->font != nullptr;
    return j;
  }();
  return *job;
}

double PrintOnce(Job& j) {
  const auto start = std::chrono::steady_clock::now();
  if (kip::PrintBeginDoc(nullptr, "bench", false)) {
    kip::CanvasPrintGlyphs(j.font, 24, false);
    kip::PrintEndDoc(nullptr, false);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// FontForge's sample of every glyph at 24 points to PDF, timed inside its
// Python process around printSample alone.
double FontForgeMs(const std::string& font, const std::string& pdf) {
  const std::string script = "import fontforge, time; f = fontforge.open('" + font +
                             "'); fontforge.printSetup('pdf-file'); t = time.perf_counter(); "
                             "f.printSample('fontdisplay', 24, '', '" + pdf +
                             "'); print('ms', (time.perf_counter() - t) * 1000)";
  bool ok = false;
  const std::string out = kip::testing::RunCommand("/usr/bin/python3 -c \"" + script + "\" 2>/dev/null", &ok);
  const size_t at = out.rfind("ms ");
  return ok && at != std::string::npos ? std::atof(out.c_str() + at + 3) : -1.0;
}

void BM_SampleTextAllGlyphs(benchmark::State& state) {
  Job& j = TheJob();
  if (!j.ok) {
    state.SkipWithError(j.error.c_str());
    return;
  }
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    ours += PrintOnce(j);
    ++runs;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(j.dir.filePath("ours.pdf").toStdString(), ec);
  state.counters["pdf_bytes"] = static_cast<double>(ec ? 0 : size);
  if (kip::bench::SmokeRun()) return;
  const double peer = FontForgeMs(j.path, j.dir.filePath("fontforge.pdf").toStdString());
  const double mine = runs ? ours / runs : 0;
  state.counters["fontforge_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? mine / peer : 0;
  std::printf("all glyphs at 24 points to PDF: %.0f ms (%llu bytes), FontForge %.0f ms, ratio %.2f\n", mine,
              static_cast<unsigned long long>(ec ? 0 : size), peer, peer > 0 ? mine / peer : 0.0);
}
BENCHMARK(BM_SampleTextAllGlyphs)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

// FontForge's full-page glyphs of the first 500 encoded glyphs to a
// PostScript file, timed around printSample alone.
double FontForgeCharsMs(const std::string& font, const std::string& ps, int count) {
  const std::string script = "import fontforge, time; f = fontforge.open('" + font +
                             "'); f.selection.none(); n = 0\n"
                             "for g in f.glyphs('encoding'):\n"
                             "    if n < " + std::to_string(count) + " and g.unicode >= 0: f.selection.select(('more',), g); n += 1\n"
                             "fontforge.printSetup('ps-file'); t = time.perf_counter(); "
                             "f.printSample('chars', 0, '', '" + ps +
                             "'); print('ms', (time.perf_counter() - t) * 1000)";
  const std::string file = ps + ".py";
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (!out) return -1;
  std::fputs(script.c_str(), out);
  std::fclose(out);
  bool ok = false;
  const std::string text = kip::testing::RunCommand("/usr/bin/python3 " + file + " 2>/dev/null", &ok);
  const size_t at = text.rfind("ms ");
  return ok && at != std::string::npos ? std::atof(text.c_str() + at + 3) : -1.0;
}

// The pages Ghostscript shows running a job (-1 when it fails).
int GhostscriptPages(const std::string& ps) {
  bool ok = false;
  const std::string out = kip::testing::RunCommand(
      "gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox -sPAPERSIZE=letter " + ps + " 2>&1 | grep -c '^%%BoundingBox'", &ok);
  return out.empty() ? -1 : std::atoi(out.c_str());
}

void BM_SampleGlyphsPostScript(benchmark::State& state) {
  Job& j = TheJob();
  if (!j.ok) {
    state.SkipWithError(j.error.c_str());
    return;
  }
  std::vector<int32_t> codes;
  Obj chars = kip::TagDictGet(j.font, kip::tag::chars);
  for (int32_t code = 0; code < 0x10000 && codes.size() < 500; ++code) {
    Obj ch = chars ? kip::FontGetChar(j.font, code, nullptr, 0) : nullptr;
    if (ch && kip::CharIsUsed(ch, nullptr)) codes.push_back(code);
  }
  kip::PSSampleSettings settings;
  settings.fontPrepared = true;
  settings.jobCodes = codes;
  size_t bytes = 0;
  double ours = 0;
  int runs = 0;
  // The job as the printer gets it, kept for Ghostscript's page count
  // (KIP_BENCH_KEEP=folder keeps it as job.ps).
  std::string job;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    job.clear();
    kip::PSSamplePrepareFont(j.font);
    settings.jobDefined = false;
    for (int32_t code : codes) {
      Obj heap = kip::ObjectRetain(kip::Send<kip::sel::New_t>(kip::kClass_HeapStream));
      kip::CatchFailure([&] { kip::PSPrintGlyphPage(heap, j.font, code, settings); });
      settings.jobDefined = true;
      job.append(reinterpret_cast<const char*>(kip::HeapStreamBytes(heap)), static_cast<size_t>(kip::HeapStreamSize(heap)));
      job.append(kip::PSSamplePageEnd());
      kip::ObjectRelease(heap);
    }
    ours += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  bytes = job.size();
  const double mine = runs ? ours / runs : 0;
  state.counters["glyphs"] = static_cast<double>(codes.size());
  state.counters["job_bytes"] = static_cast<double>(bytes);
  const char* keep = std::getenv("KIP_BENCH_KEEP");
  const std::string ourPs = keep ? std::string(keep) + "/job.ps" : j.dir.filePath("ours.ps").toStdString();
  if (std::FILE* out = std::fopen(ourPs.c_str(), "wb")) {
    std::fwrite(job.data(), 1, job.size(), out);
    std::fclose(out);
  }
  if (kip::bench::SmokeRun()) return;
  const std::string ps = j.dir.filePath("fontforge.ps").toStdString();
  const double peer = FontForgeCharsMs(j.path, ps, static_cast<int>(codes.size()));
  std::error_code ec;
  const auto peerBytes = std::filesystem::file_size(ps, ec);
  // Both jobs run through Ghostscript: one page a glyph on each side.
  const int ourPages = GhostscriptPages(ourPs), peerPages = GhostscriptPages(ps);
  if (ourPages != static_cast<int>(codes.size()) || peerPages != ourPages) {
    const std::string why = "pages: ours " + std::to_string(ourPages) + ", FontForge's " + std::to_string(peerPages) +
                            ", glyphs " + std::to_string(codes.size());
    state.SkipWithError(why.c_str());
    return;
  }
  state.counters["fontforge_ms"] = peer;
  state.counters["fontforge_bytes"] = static_cast<double>(ec ? 0 : peerBytes);
  state.counters["ratio"] = peer > 0 ? mine / peer : 0;
  std::printf("%zu full-page glyphs as PostScript (%d pages): %.0f ms, %zu bytes (%.0f a page); FontForge %.0f ms, "
              "%llu bytes (%d pages); ratio %.2f\n",
              codes.size(), ourPages, mine, bytes, codes.empty() ? 0.0 : double(bytes) / codes.size(), peer,
              static_cast<unsigned long long>(ec ? 0 : peerBytes), peerPages, peer > 0 ? mine / peer : 0.0);
}
BENCHMARK(BM_SampleGlyphsPostScript)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(2));

}  // namespace
