// The application shell's core services.
#include "kip/app/core_services.h"
#include "kip/app/dialog_widgets.h"

#include <QLocale>

#include "kip/app/glyph_lookup.h"
#include "kip/app/alerts.h"
#include "kip/app/progress.h"
#include "kip/app/resources.h"
#include "kip/model/kip_docman.h"
#include "kip/platform/number_date_text.h"
#include "kip/runtime/blackboard.h"

namespace kip {

// Supplies the application's side of the service interfaces for text, paths, preferences, models,
// alerts and progress. InstallAppServices registers them and has to run before code that relies on
// a service. The service objects defined here are created on first use and never deleted, so
// registered pointers stay valid until exit.
std::string AppCoreServices::ListString(const std::string& list, int n) { return ResListLine(list, n); }

std::string AppCoreServices::LocString(const std::string& table, const std::string& key) {
  // If the table is missing, the key itself is returned as the text.
  if (!LocStringTableExists(table)) return key;
  return LocStringUtf8(table, key);
}

char AppCoreServices::UserDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  // The result is one char, so only a single printable ASCII separator is accepted: "," is passed
  // on, while U+066B gives ".".
  if (point.size() == 1 && point[0].unicode() < 0x80 && point[0].unicode() > 0x20)
    return static_cast<char>(point[0].unicode());
  return '.';
}

LineEndMode AppCoreServices::LineEndModeForPlatform(int convention) {
  return LineEndModeForConvention(convention);
}

AppPreferenceService& AppPreferences() {
  static AppPreferenceService* service = new AppPreferenceService;  // lives until exit
  return *service;
}

void AppModelServices::PostFact(Obj factName, Obj value) { kip::PostFact(factName, value); }

Obj AppModelServices::NewDocMan(Obj doc) { return NewKipDocMan(doc); }

AppModelServices& AppModel() {
  static AppModelServices* services = new AppModelServices;  // lives until exit
  return *services;
}

AppCoreServices& AppServices() {
  static AppCoreServices* services = new AppCoreServices;  // lives until exit
  return *services;
}

void InstallAppServices() {
  SetTextService(&AppServices());
  SetPathService(&AppServices());
  SetPreferenceService(&AppPreferences());
  SetModelServices(&AppModel());
  SetAlertService(&AppAlerts());
  SetProgressService(&AppProgress());
  SetIndStringReader([](int16_t number, int16_t index) { return ResIndString(number, index); });
  SetGlyphFontHooks(ModelGlyphFontHooks());
  InstallQtDialogs();
}

}  // namespace kip
