// The names extracted so far in one directory, compared the way the file
// system compares them (platform `foldName`).
#ifndef VORN_EXTRACT_SIBLING_NAMES_H
#define VORN_EXTRACT_SIBLING_NAMES_H

#include <string>
#include <unordered_map>

namespace vorn {

class SiblingNames {
 public:
  void clear() { names_.clear(); }
  // Null when no earlier name is the same on this system; otherwise that
  // earlier name, which stays valid until `clear`.
  const char* insert(const char* name);

 private:
  std::unordered_map<std::string, std::string> names_;
};

}  // namespace vorn

#endif
