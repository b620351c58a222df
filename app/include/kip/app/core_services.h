// The application shell's implementation of the services the editor core
// asks for: text conventions (localized strings, the user's decimal
// separator, line ends), paths and preferences (the preference block).
// Alerts and progress keep the core's do-nothing defaults until the shell's
// own implementations are installed.
#pragma once

#include "kip/app/preferences.h"
#include "kip/model/model_services.h"
#include "kip/runtime/services.h"

namespace kip {

class AppCoreServices : public DefaultTextService, public DefaultPathService {
 public:
  // From the compiled-in tables; the key itself when the table or the key
  // is missing.
  std::string LocString(const std::string& table, const std::string& key) override;
  // The decimal separator of the user's locale ('.' when it is not one
  // ASCII character).
  char UserDecimalSeparator() override;
  // The line-end mode of a text-file convention (LineEndModeForConvention).
  LineEndMode LineEndModeForPlatform(int convention) override;
  // Line n of the named LIST resource (ResListLine).
  std::string ListString(const std::string& list, int n) override;
};

// What the editor model asks of the shell: every document gets the editor's
// document manager (KipDocMan), facts go to the application's blackboards.
// Font windows, bitmap matrices and the other window services keep the
// model's defaults until the windows install theirs.
class AppModelServices : public DefaultModelServices {
 public:
  void PostFact(Obj factName, Obj value) override;
  Obj NewDocMan(Obj doc) override;
  // No font windows yet: nothing to refresh, nothing recorded.
  void FontWinRefresh(const FontWinRefreshParams&) override {}
};
AppModelServices& AppModel();

// The preference block as the core reads it.
AppPreferenceService& AppPreferences();

// The one instance.
AppCoreServices& AppServices();
// Installs the application's services: the core services, the model's
// services and the platform layer's string-list reader.  Start-up calls it once; tests may too.
void InstallAppServices();

}  // namespace kip
