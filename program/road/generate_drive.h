// File > Generate font files... driven as a user drives it in the road
// tests: the Advanced page, the target folder, the platform and format
// chosen, further settings, then Generate (and, when asked, the built-in
// writer ticked or other choices made in Format Options first).
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kip/app/shell.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/platform/application.h"

namespace kip::testing {

struct GenerateChoice {
  std::string folder;        // made when missing
  int platform = -1;         // index in the platform popup; -1 leaves it
  int format = -1;           // index in the format popup; -1 leaves it
  bool builtInWriter = false;  // Format Options: the built-in writer
  // Further settings on the dialog (popups chosen by name, companions,
  // overwrite) made after the platform and format and before Generate.
  std::function<void(GenerateFontsWindow*)> configure;
  // Format Options filled in (layout choice, hint text...) before its OK;
  // with builtInWriter the built-in writer is ticked there too.
  std::function<void(FormatOptionsWindow*)> formatOptions;
};

// Runs the Generate command with the dialog driven as `choice` says; true
// when the dialog (and Format Options, when the built-in writer is asked)
// showed.  The command returns once the fonts are written.
inline bool GenerateThroughDialog(const GenerateChoice& choice) {
  if (!choice.folder.empty()) ::mkdir(choice.folder.c_str(), 0700);
  const bool wantOptions = choice.builtInWriter || choice.formatOptions;
  bool generateDialog = false, optionsDialog = !wantOptions;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* o = dynamic_cast<FormatOptionsWindow*>(modal); o && !optionsDialog) {
      optionsDialog = true;
      if (choice.builtInWriter) {
        EXPECT_TRUE(o->builtInWriterCheck()->isVisible()) << "the format offers the built-in writer";
        o->builtInWriterCheck()->setChecked(true);
      }
      if (choice.formatOptions) choice.formatOptions(o);
      o->okButton()->click();
      return;
    }
    auto* g = dynamic_cast<GenerateFontsWindow*>(modal);
    if (!g || generateDialog) return;
    generateDialog = true;
    g->advancedRadio()->click();
    if (!choice.folder.empty()) g->SetFolder(choice.folder);
    if (choice.platform >= 0) {
      g->platformPopup()->setCurrentIndex(choice.platform);
      emit g->platformPopup()->activated(choice.platform);  // as a choice in the popup
    }
    if (choice.format >= 0) {
      g->formatPopup()->setCurrentIndex(choice.format);
      emit g->formatPopup()->activated(choice.format);
    }
    if (choice.configure) choice.configure(g);
    QTimer::singleShot(0, [g, wantOptions] {
      if (wantOptions) g->formatOptionsButton()->click();
      g->generateButton()->click();
    });
  });
  poll.start();
  Application::Instance()->PerformAction("DoGenerateFonts", 80);
  poll.stop();
  EXPECT_TRUE(generateDialog) << "the Generate dialog showed";
  EXPECT_TRUE(optionsDialog) << "Format Options showed";
  return generateDialog && optionsDialog;
}

// Chooses the entry of that text in a popup as a user would; false when
// the popup lacks it.
inline bool ChooseByText(QComboBox* popup, const std::string& text) {
  const int at = popup->findText(QString::fromStdString(text));
  if (at < 0) return false;
  popup->setCurrentIndex(at);
  emit popup->activated(at);
  return true;
}

}  // namespace kip::testing
