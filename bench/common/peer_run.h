// Runs a peer's timing script and answers the last number it printed (its
// seconds, by the scripts' convention), or 0 when it printed none.
#pragma once

#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kip::bench {

inline double PeerLastNumber(const std::string& command) {
  double value = 0;
  if (FILE* f = popen(command.c_str(), "r")) {
    char line[128] = {};
    while (std::fgets(line, sizeof line, f) != nullptr) {
      double v = 0;
      if (std::sscanf(line, "%lf", &v) == 1) value = v;
    }
    pclose(f);
  }
  return value;
}

// Runs a peer's timing script that prints its seconds and how many jobs it
// did, in that order ('.' decimals); {0, 0} when it printed neither.
inline std::pair<double, double> PeerSecondsAndCount(const std::string& command) {
  double seconds = 0, count = 0;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256] = {0};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    std::istringstream in(std::string(buffer, n));
    in.imbue(std::locale::classic());
    in >> seconds >> count;
  }
  return {seconds, count};
}

// Every number a peer's timing script printed, in order ('.' decimals).
inline std::vector<double> PeerNumbers(const std::string& command) {
  std::vector<double> numbers;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string text;
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    for (double v = 0; in >> v;) numbers.push_back(v);
  }
  return numbers;
}

}  // namespace kip::bench
