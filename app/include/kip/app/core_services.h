// The application shell's implementation of the services the editor core
// asks for.  What is not overridden here keeps the core's default.
#pragma once

#include "kip/runtime/services.h"

namespace kip {

class AppCoreServices : public DefaultCoreServices {
 public:
  // From the compiled-in tables; the key itself when the table or the key
  // is missing.
  std::string LocString(const std::string& table, const std::string& key) override;
  // The decimal separator of the user's locale ('.' when it is not one
  // ASCII character).
  char UserDecimalSeparator() override;
  // access(2) on the path: bit 0 read, bit 1 write, bit 2 execute; 0 asks
  // whether the path exists.
  bool PathAccessCheck(const std::string& path, int access) override;
};

// The one instance.
AppCoreServices& AppServices();
// Installs the application's services: the core services and the platform
// layer's string-list reader.  Start-up calls it once; tests may too.
void InstallAppServices();

}  // namespace kip
