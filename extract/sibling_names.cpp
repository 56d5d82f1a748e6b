/*
 * Maps each folded name to its first spelling; emplace leaves an existing entry alone and returns
 * it.
 */
#include "extract/sibling_names.h"

#include "platform/platform.h"

namespace vorn {

const char* SiblingNames::insert(const char* name) {
  std::string folded;
  foldName(name, &folded);
  auto inserted = names_.emplace(std::move(folded), name);
  return inserted.second ? nullptr : inserted.first->second.c_str();
}

}  // namespace vorn
