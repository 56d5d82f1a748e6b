#include "extract/replay/entry_check.h"

#include <cstring>

#include "platform/name_rules.h"

namespace vorn {

namespace {

bool isSafeName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || isForbiddenNameChar(*p)) return false;
  }
  return true;
}

}  // namespace

EntryVerdict checkEntry(const ListingRecord& record, uint32_t depth, uint32_t prefixLength) {
  if (record.nameTooLong) return EntryVerdict::kNameTooLong;
  if (!isSafeName(record.name)) return EntryVerdict::kUnsafeName;
  for (const char* p = record.name; *p; ++p)
    if (isDisallowedNameChar(*p)) return EntryVerdict::kDisallowedChar;
  if (isReservedName(record.name)) return EntryVerdict::kDeviceName;
  if (isUnholdableName(record.name)) return EntryVerdict::kUnholdableName;
  if (prefixLength + 1 + record.nameLength + 1 > kPathBufferSize) return EntryVerdict::kPathTooLong;
  if (record.type == kRecordDirectory && depth == kMaxDepth) return EntryVerdict::kTooDeep;
  return EntryVerdict::kAccepted;
}

const char* verdictReason(EntryVerdict verdict) {
  switch (verdict) {
    case EntryVerdict::kAccepted:
      break;
    case EntryVerdict::kNameTooLong:
      return "its name is longer than the path buffer";
    case EntryVerdict::kUnsafeName:
      return "unsafe name";
    case EntryVerdict::kDisallowedChar:
      return "its name holds a character that this system does not allow in names";
    case EntryVerdict::kDeviceName:
      return "it is the name of a device on this system";
    case EntryVerdict::kUnholdableName:
      return "this system cannot hold the name";
    case EntryVerdict::kPathTooLong:
      return "the path is too long";
    case EntryVerdict::kTooDeep:
      return "directories nested deeper than the stack holds";
  }
  return "";
}

}  // namespace vorn
