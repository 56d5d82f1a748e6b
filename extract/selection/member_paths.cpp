#include "extract/selection/member_paths.h"

#include "platform/name_rules.h"

namespace vorn {

namespace {

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

// The byte an escape of vorn-list's stands for at `at` (a backslash), and
// how many bytes the escape takes; 0 when it is none of vorn-list's.
uint32_t readEscape(const char* at, char* byte) {
  switch (at[1]) {
    case '\\':
      *byte = '\\';
      return 2;
    case 'n':
      *byte = '\n';
      return 2;
    case 't':
      *byte = '\t';
      return 2;
    default:
      break;
  }
  if (isOctal(at[1]) && isOctal(at[2]) && isOctal(at[3]) && at[1] <= '3') {
    *byte = static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
    return 4;
  }
  return 0;
}

// Appends the name `name` to `path`, "/" first where it is not the first;
// empty names and "." are no names.
void appendName(const std::string& name, std::string* path) {
  if (name.empty() || name == ".") return;
  if (!path->empty()) path->push_back('/');
  path->append(name);
}

}  // namespace

MemberPath readMemberPath(const char* typed) {
  MemberPath member{std::string(), false};
  bool separatorLast = false;
  std::string name;
  for (const char* at = typed; *at;) {
    char c = *at;
    if (c == '/' || (c == '\\' && backslashIsSeparator())) {
      appendName(name, &member.text);
      name.clear();
      separatorLast = true;
      ++at;
      continue;
    }
    separatorLast = false;
    char byte;
    uint32_t escape = c == '\\' ? readEscape(at, &byte) : 0;
    if (escape > 0) {
      name.push_back(byte);
      at += escape;
    } else {
      name.push_back(c);
      ++at;
    }
  }
  appendName(name, &member.text);
  // "a/." names the directory a as "a/" does.
  member.directoryOnly = separatorLast || name == ".";
  return member;
}

}  // namespace vorn
