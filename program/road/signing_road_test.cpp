// The real program, offscreen, signing what it generates: preference 62
// on, the certificate and PVK key of the signing fixtures, DejaVu Sans
// generated as TrueType and Nimbus Sans as OpenType.  Dialog 420 is typed
// with QTest: a wrong password first (the alert, then the dialog again),
// then the right one.  fontTools reads the DSIG table of both files.
// Then the same key as OpenSSL writes it (PKCS #8 and PKCS #1, PEM and
// DER, plain and encrypted) signs Nimbus Sans, asked for a password only
// when encrypted, and libcrypto verifies each signature against the
// digest of the signed font; a public key in place of the private one
// stops Generate with the alert naming the kinds read, nothing written
// and the font not marked changed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "road/program_run.h"
#include "road/generate_drive.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/app/shell.h"
#include "kip/app/signing_setup.h"
#include "kip/dialogs/signing_dialogs.h"
#include "kip/formats/font_files.h"
#include "kip/formats/font_signing.h"
#include "kip/formats/truetype.h"
#include "kip/model/model.h"
#include "kip/runtime/error_report.h"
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
if len(sys.argv) > 2:
    open(sys.argv[2], "wb").write(r.pkcs7)
)PY";

struct SigningRun {
  std::string work;
  int asked = 0;
  int incorrect = 0;
  std::vector<std::string> generated;
  std::vector<std::string> keyFormsSigned;  // fonts signed with the OpenSSL key forms
  std::string refusal;                      // the alert of the public key
  bool refusedWroteNothing = false;
  bool refusedLeftFontUnchanged = false;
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

void SignWithOpenSslKeyForms(const std::string& fixtures, uint8_t* general);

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
  SetAlertAnswerHook([](const AlertContent& c) {
    if (c.message.find("private key could not be read") != std::string::npos) {
      gRun->refusal = c.message + " " + c.explanation;
      return static_cast<int>(kAlertIdOK);
    }
    if (c.message.find("was generated with") != std::string::npos) return static_cast<int>(kAlertIdOK);
    ADD_FAILURE() << "alert: " << c.message << " " << c.explanation;
    return static_cast<int>(kAlertIdOK);
  });
  SignWithOpenSslKeyForms(fixtures, general);
  SetAlertAnswerHook(nullptr);
}

int FilesIn(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return 0;
  int n = 0;
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

// The same key in the forms OpenSSL writes: asked for only when encrypted.
void SignWithOpenSslKeyForms(const std::string& fixtures, uint8_t* general) {
  const std::string nimbus = FindFont("NimbusSans-Regular.otf");
  struct KeyJob {
    const char* file;
    bool encrypted;
  };
  for (const KeyJob& k : {KeyJob{"p1_pkcs8.pem", false}, KeyJob{"p1_pkcs8_aes.der", true},
                          KeyJob{"p1_rsa.pem", false}, KeyJob{"p1_rsa_aes.pem", true}}) {
    SCOPED_TRACE(k.file);
    PrefsSetText({general + 304, 260}, fixtures + "/" + k.file);
    const int askedBefore = gRun->asked;
    Obj font = OpenFont(nimbus);
    ASSERT_NE(font, nullptr);
    GenerationRequest request;
    request.targetPath = gRun->work + "/" + k.file + ".otf";
    const CaughtFailure f = CatchFailure([&] { OpenType::GenerateFont(font, request); });
    EXPECT_FALSE(f.failed) << "generation failed: " << f.code << " " << f.value;
    EXPECT_EQ(gRun->asked - askedBefore, k.encrypted ? 1 : 0) << "a password is asked only for an encrypted key";
    gRun->keyFormsSigned.push_back(request.targetPath);
    CloseAll();
  }

  // A public key: Generate stops before writing, says which keys are read,
  // and the font stays unchanged.
  PrefsSetText({general + 304, 260}, fixtures + "/p1_public.pem");
  Obj font = OpenFont(nimbus);
  ASSERT_NE(font, nullptr);
  Obj doc = TagDictGet(font, tag::document);
  ASSERT_NE(doc, nullptr);
  DocMakeDirty(doc, false);
  const int askedBefore = gRun->asked;
  const std::string folder = gRun->work + "/refused";
  // The failure reaches the program's outermost frame, which reports it.
  const CaughtFailure refused =
      CatchFailure([&] { GenerateThroughDialog({.folder = folder, .format = 0 /* OpenType PS (.otf) */}); });
  EXPECT_EQ(refused.code, 5001);
  if (refused.failed) ReportError(refused.code, refused.value);
  EXPECT_EQ(gRun->asked, askedBefore) << "no password is asked for a file that is no private key";
  gRun->refusedWroteNothing = FilesIn(folder) == 0;
  gRun->refusedLeftFontUnchanged = !DocIsDirty(doc);
  CloseAll();
}

// libcrypto's verification of one signature: the signer's certificate
// verifies the signed attributes, their message digest is that of the
// indirect data, and the indirect data's digest is the SHA-1 of the bytes
// the signed font digests to.
void VerifyWithLibcrypto(const std::string& font, const std::string& p7File) {
  FILE* f = std::fopen(p7File.c_str(), "rb");
  ASSERT_NE(f, nullptr) << p7File;
  PKCS7* p7 = d2i_PKCS7_fp(f, nullptr);
  std::fclose(f);
  ASSERT_NE(p7, nullptr) << "libcrypto reads the PKCS #7 of " << font;
  ASSERT_TRUE(PKCS7_type_is_signed(p7));
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
  ASSERT_NE(si, nullptr);
  X509* signer = X509_find_by_issuer_and_serial(p7->d.sign->cert, si->issuer_and_serial->issuer,
                                               si->issuer_and_serial->serial);
  ASSERT_NE(signer, nullptr);
  unsigned char* set = nullptr;
  const int setLength =
      ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr), &set, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(signer));
  EXPECT_EQ(EVP_DigestVerify(ctx, si->enc_digest->data, static_cast<size_t>(si->enc_digest->length), set,
                             static_cast<size_t>(setLength)),
            1)
      << "the signature of " << font << " verifies with the certificate's key";
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(set);
  // The indirect data: its body's digest is the message digest; its last
  // 20 bytes are the digest of the font.
  ASN1_TYPE* other = p7->d.sign->contents->d.other;
  ASSERT_EQ(other->type, V_ASN1_SEQUENCE);
  const unsigned char* seq = other->value.sequence->data;
  const int seqLength = other->value.sequence->length;
  const unsigned char* body = seq;
  long length = 0;
  int tag = 0, cls = 0;
  ASN1_get_object(&body, &length, &tag, &cls, seqLength);
  unsigned char digest[20];
  unsigned int n = 0;
  EVP_Digest(body, static_cast<size_t>(length), digest, &n, EVP_sha1(), nullptr);
  ASN1_OCTET_STRING* md = PKCS7_digest_from_attributes(PKCS7_get_signed_attributes(si));
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(md->data, md->data + md->length), std::vector<uint8_t>(digest, digest + 20));
  std::vector<uint8_t> bytes, digested;
  {
    FILE* g = std::fopen(font.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    std::vector<uint8_t> chunk(65536);
    for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), g)) > 0;) bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    std::fclose(g);
  }
  ASSERT_TRUE(SfntDigestedBytes(bytes, digested, nullptr));
  EVP_Digest(digested.data(), digested.size(), digest, &n, EVP_sha1(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(seq + seqLength - 20, seq + seqLength), std::vector<uint8_t>(digest, digest + 20))
      << "the signature covers " << font;
  PKCS7_free(p7);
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
    for (const std::string& file : run.keyFormsSigned) {
      bool ok = false;
      const std::string p7 = file + ".p7";
      printed.push_back(RunPythonScript(kDsigScript, {file, p7}, &ok));
      EXPECT_TRUE(ok) << printed.back();
      VerifyWithLibcrypto(file, p7);
    }
  });
  EXPECT_EQ(status, 0);
  // Asked for each font; the first answer was wrong and asked again.
  EXPECT_EQ(run.incorrect, 1);
  EXPECT_EQ(run.asked, 5) << "then once for each encrypted key form";
  ASSERT_EQ(printed.size(), 6u);
  for (const std::string& p : printed) EXPECT_EQ(p, "1 1 8\n") << "one format-1 signature, length DER + 8";
  EXPECT_NE(run.refusal.find("PVK, PEM and DER"), std::string::npos) << run.refusal;
  EXPECT_TRUE(run.refusedWroteNothing) << "nothing is written when the key cannot be read";
  EXPECT_TRUE(run.refusedLeftFontUnchanged) << "a failed generation leaves the font unchanged";
}

}  // namespace
}  // namespace kip::testing
