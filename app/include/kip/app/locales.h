// A register of languages by numeric language id (0x409 is English, United
// States), each with two names, filled from a tab-separated language list.
//
// Language list file: one language per line, at most 1023 bytes; fields
// separated by tab or LF: the id in hexadecimal, the first name, the second
// name (read only when a tab or LF follows it; CR LF ends a line too).  A
// line whose id reads as 0 or is not a hexadecimal number of 32 bits, or
// whose first name is empty, is skipped; so is a line over 1023 bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kip::Locales {

class Language {
 public:
  Language(uint32_t id, std::string first, std::string second)
      : id_(id), first_(std::move(first)), second_(std::move(second)) {}
  virtual ~Language() = default;
  uint32_t id() const { return id_; }  // 0 marks an invalid entry
  const std::string& firstName() const { return first_; }
  const std::string& secondName() const { return second_; }

 private:
  uint32_t id_;
  std::string first_;
  std::string second_;
};

class Storage {
 public:
  static constexpr uint32_t kDefaultLanguage = 0x409;
  static constexpr size_t kMaxLine = 1023;

  Storage() = default;
  virtual ~Storage() = default;
  // The process-wide register, made on first use and never destroyed.
  static Storage& Instance();

  uint32_t defaultLanguage() const { return defaultLanguage_; }
  size_t count() const { return languages_.size(); }
  uint32_t idAt(size_t position) const;
  uint32_t idForName(const std::string& firstName) const;
  const Language* find(uint32_t id) const;
  // Reads a language list file and appends its languages; a later
  // duplicate id or first name replaces the earlier one in the indexes.
  void Load(const char* path);
  // The same over the text of a list.
  void LoadText(const std::string& text);

 private:
  void AddLine(const std::string& line, bool ended);

  std::vector<std::unique_ptr<Language>> languages_;
  std::map<uint32_t, size_t> byId_;
  std::map<std::string, size_t> byName_;
  uint32_t defaultLanguage_ = kDefaultLanguage;
};

}  // namespace kip::Locales

namespace kip {

uint32_t LocalesDefaultLanguage();
size_t LocalesCount();
uint32_t LocalesIdAt(size_t position);
uint32_t LocalesIdForName(const char* firstName);
// Null when the id is not registered.
const char* LocalesFirstName(uint32_t id);
const char* LocalesSecondName(uint32_t id);
void LocalesLoad(const char* path);

}  // namespace kip
