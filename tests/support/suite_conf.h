// The pygif test suite describes each case in a small INI file (NAME.conf): its input, size,
// and one section per expected frame. A minimal reader: section -> key -> value.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using SuiteConf = std::map<std::string, std::map<std::string, std::string>>;

inline SuiteConf ReadSuiteConf(const std::filesystem::path& path) {
  SuiteConf conf;
  std::ifstream file(path);
  std::string line, section;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos)
      conf[section][line.substr(0, eq)] = line.substr(eq + 3);
    else if (line.back() == '=')
      conf[section][line.substr(0, line.find(" ="))] = "";
  }
  return conf;
}

// A comma-separated list ("frame0,frame1"), empty items dropped.
inline std::vector<std::string> SplitSuiteList(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}
