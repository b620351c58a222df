// The texts the built-in writers take from the program (its name and
// version, the user's name, the date, translations) through their services
// records, with the plain defaults when the program installed none.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace kip::writer_services {

template <typename Services>
std::string AppNameAndVersion(const Services& s) {
  return s.appNameAndVersion ? s.appNameAndVersion() : "Kipwriter";
}

template <typename Services>
std::string UserName(const Services& s) {
  if (s.userName) return s.userName();
  const char* user = std::getenv("USER");
  return user ? user : "";
}

// The date as YYYY-MM-DD (UTC) unless the program gives its own.
template <typename Services>
std::string ShortDate(const Services& s) {
  if (s.shortDate) return s.shortDate();
  char buffer[16];
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &parts);
  return buffer;
}

template <typename Services>
std::string Localized(const Services& s, const std::string& key) {
  return s.localized ? s.localized(key) : key;
}

}  // namespace kip::writer_services
