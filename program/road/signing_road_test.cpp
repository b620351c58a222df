// The real program, offscreen, signing what it generates: preference 62
// on, the certificate and PVK key of the signing fixtures, DejaVu Sans
// generated as TrueType and Nimbus Sans as OpenType.  Dialog 420 is typed
// with QTest: a wrong password first (the alert, then the dialog again),
// then the right one.  fontTools reads the DSIG table of both files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/app/shell.h"
#include "kip/app/signing_setup.h"
#include "kip/dialogs/signing_dialogs.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/testing/oracles.h"
#include "support/fixture_paths.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

constexpr const char* kDsigScript = R"PY(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
d = f["DSIG"]
r = d.signatureRecords[-1]
print(len(d.signatureRecords), r.ulFormat, r.ulLength - len(r.pkcs7))
)PY";

struct SigningRun {
  std::string work;
  int asked = 0;
  int incorrect = 0;
  std::vector<std::string> generated;
};
SigningRun* gRun = nullptr;

Obj OpenFont(const std::string& path) {
  SetFilePromptDriver([path](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(path));
    d->accept();
  });
  Application::Instance()->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
  Obj list = DocWindowList();
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_FontWin)) return FontWinFont(w);
  return nullptr;
}

void CloseAll() {
  Obj list = DocWindowList();
  std::vector<Obj> windows;
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_FontWin)) windows.push_back(w);
  for (Obj w : windows) {
    if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
    CatchFailure([&] { Send<sel::MWinClose_t>(w); });
  }
}

// Types into dialog 420 whenever it shows: the wrong password first.
void TypePasswords() {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = dynamic_cast<KeyPasswordWindow*>(w);
      if (d == nullptr || !d->isVisible() || d->property("typed").toBool()) continue;
      d->setProperty("typed", true);
      ++gRun->asked;
      QTest::keyClicks(d->passwordField(), gRun->asked == 1 ? "not it" : "secret");
      QTest::keyClick(d->passwordField(), Qt::Key_Return);
    }
  });
  poll->start(20);
}

void Drive() {
  const std::string fixtures = sign::testing::SigningFixtureFolder();
  uint8_t* general = PrefGetPtr(kPrefsSigningRecord);
  general[25] = 1;  // ask for the password
  general[26] = 1;  // sign generated fonts (preference 62)
  general[28] = 0;
  PrefsSetText({general + 44, 260}, fixtures + "/bundle.spc");
  PrefsSetText({general + 304, 260}, fixtures + "/p1.pvk");
  ASSERT_EQ(PrefGetValue(62), 1);
  SetAlertAnswerHook([](const AlertContent& c) {
    if (c.message.find("password you typed is incorrect") != std::string::npos) {
      ++gRun->incorrect;
      return static_cast<int>(kAlertIdOK);
    }
    if (c.message.find("was generated with") != std::string::npos) return static_cast<int>(kAlertIdOK);
    ADD_FAILURE() << "alert: " << c.message;
    return static_cast<int>(kAlertIdOK);
  });
  TypePasswords();
  struct Job {
    const char* file;
    bool openType;
  };
  for (const Job& job : {Job{"DejaVuSans.ttf", false}, Job{"NimbusSans-Regular.otf", true}}) {
    SCOPED_TRACE(job.file);
    const std::string path = FindFont(job.file);
    ASSERT_FALSE(path.empty()) << job.file;
    Obj font = OpenFont(path);
    ASSERT_NE(font, nullptr);
    GenerationRequest request;
    request.targetPath = gRun->work + "/signed" + (job.openType ? ".otf" : ".ttf");
    request.flags = job.openType ? 0 : kGenerateTrueTypeName;
    const CaughtFailure f = CatchFailure([&] {
      if (job.openType)
        OpenType::GenerateFont(font, request);
      else
        TrueType::GenerateFont(font, request);
    });
    EXPECT_FALSE(f.failed) << "generation failed: " << f.code << " " << f.value;
    gRun->generated.push_back(request.targetPath);
    CloseAll();
  }
  SetAlertAnswerHook(nullptr);
}

void Start() {
  WhenProgramIdle([](Application* app) {
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (CatchFailure([app] { app->Quit(); }).failed) QCoreApplication::quit();
  });
}

TEST(KipwriterSigning, GeneratedFontsAreSignedAfterThePasswordIsTyped) {
  std::string ttf, otf, ots;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  const std::string dir = MakeProgramFolders("kipsign");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  SigningRun run;
  run.work = dir + "/work";
  gRun = &run;
  std::vector<std::string> printed;
  const int status = RunKipwriterIn(dir, &Start, "KIP_SIGNING_KEEP", "signing", [&] {
    for (const std::string& file : run.generated) {
      bool ok = false;
      printed.push_back(RunPythonScript(kDsigScript, {file}, &ok));
      EXPECT_TRUE(ok) << printed.back();
      RunCommand("'" + ots + "' '" + file + "' /dev/null", &ok);
      EXPECT_TRUE(ok) << "ots-sanitize refuses " << file;
    }
  });
  EXPECT_EQ(status, 0);
  // Asked for each font; the first answer was wrong and asked again.
  EXPECT_EQ(run.incorrect, 1);
  EXPECT_EQ(run.asked, 3);
  ASSERT_EQ(printed.size(), 2u);
  for (const std::string& p : printed) EXPECT_EQ(p, "1 1 8\n") << "one format-1 signature, length DER + 8";
}

}  // namespace
}  // namespace kip::testing
