#include "extract/replay/entry_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/name_rules.h"

namespace vorn {
namespace {

// The flag is set by hand and the name is still copied with its NUL, so a row can claim to be too
// long with a short name. The name must fit the record's buffer, as the copy has no bound of its
// own.
ListingRecord recordOf(const std::string& name, uint8_t type, bool tooLong) {
  ListingRecord record{};
  record.type = type;
  record.nameLength = static_cast<uint32_t>(name.size());
  record.nameTooLong = tooLong;
  std::memcpy(record.name, name.c_str(), name.size() + 1);
  return record;
}

// Names whose verdict is the platform's: what its name rules say of them.
EntryVerdict unlessForbidden(char c) {
  return isForbiddenNameChar(c) ? EntryVerdict::kUnsafeName : EntryVerdict::kAccepted;
}
EntryVerdict unlessDisallowed(char c) {
  return isDisallowedNameChar(c) ? EntryVerdict::kDisallowedChar : EntryVerdict::kAccepted;
}
EntryVerdict unlessDevice(const char* name) {
  return isReservedName(name) ? EntryVerdict::kDeviceName : EntryVerdict::kAccepted;
}
EntryVerdict unlessUnholdable(const char* name) {
  return isUnholdableName(name) ? EntryVerdict::kUnholdableName : EntryVerdict::kAccepted;
}

TEST(EntryCheck, EachEntryGetsTheFirstVerdictThatApplies) {
  const uint32_t kFits = kPathBufferSize - 3;  // room for "/", one byte and the NUL
  struct Case {
    std::string name;
    uint8_t type;
    bool tooLong;
    uint32_t depth;
    uint32_t prefixLength;
    EntryVerdict verdict;
  } cases[] = {
      {"plain", kRecordFile, false, 0, 10, EntryVerdict::kAccepted},
      {"dir", kRecordDirectory, false, 3, 10, EntryVerdict::kAccepted},
      {"any other type", 'X', false, 0, 10, EntryVerdict::kAccepted},
      {"", kRecordFile, false, 0, 10, EntryVerdict::kUnsafeName},
      {".", kRecordDirectory, false, 0, 10, EntryVerdict::kUnsafeName},
      {"..", kRecordFile, false, 0, 10, EntryVerdict::kUnsafeName},
      {"a/b", kRecordFile, false, 0, 10, EntryVerdict::kUnsafeName},
      {"/", kRecordDirectory, false, 0, 10, EntryVerdict::kUnsafeName},
      {"...", kRecordFile, false, 0, 10, unlessUnholdable("...")},
      {". .", kRecordDirectory, false, 0, 10, unlessUnholdable(". .")},
      {".hidden", kRecordFile, false, 0, 10, EntryVerdict::kAccepted},
      {"trail.", kRecordFile, false, 0, 10, unlessUnholdable("trail.")},
      {"sp ", kRecordDirectory, false, 0, 10, unlessUnholdable("sp ")},
      {"not\xff"
       "utf8",
       kRecordFile, false, 0, 10,
       unlessUnholdable("not\xff"
                        "utf8")},
      {"\xc3\xa9t\xc3\xa9", kRecordFile, false, 0, 10, EntryVerdict::kAccepted},
      {"CONOUT$", kRecordFile, false, 0, 10, unlessDevice("CONOUT$")},
      {"Conin$.txt", kRecordDirectory, false, 0, 10, unlessDevice("Conin$.txt")},
      // A device name before the dot it ends in.
      {"nul.", kRecordFile, false, 0, 10, unlessDevice("nul.")},
      {"a\\b", kRecordFile, false, 0, 10, unlessForbidden('\\')},
      {"c:d", kRecordFile, false, 0, 10, unlessForbidden(':')},
      {"q?", kRecordFile, false, 0, 10, unlessDisallowed('?')},
      {"a\tb", kRecordDirectory, false, 0, 10, unlessDisallowed('\t')},
      {"<x>", kRecordFile, false, 0, 10, unlessDisallowed('<')},
      {"x>", kRecordFile, false, 0, 10, unlessDisallowed('>')},
      {"say \"hi\"", kRecordFile, false, 0, 10, unlessDisallowed('"')},
      {"a|b", kRecordFile, false, 0, 10, unlessDisallowed('|')},
      {"*.c", kRecordFile, false, 0, 10, unlessDisallowed('*')},
      {"\x01", kRecordFile, false, 0, 10, unlessDisallowed('\x01')},
      {"end\x1f", kRecordFile, false, 0, 10, unlessDisallowed('\x1f')},
      {"del\x7f", kRecordFile, false, 0, 10, EntryVerdict::kAccepted},
      // A separator comes before a disallowed character, a disallowed one
      // before a device name.
      {"a?/b", kRecordFile, false, 0, 10, EntryVerdict::kUnsafeName},
      {"nul?", kRecordFile, false, 0, 10, unlessDisallowed('?')},
      {"nul", kRecordFile, false, 0, 10, unlessDevice("nul")},
      {"Com1.tar.gz", kRecordDirectory, false, 0, 10, unlessDevice("Com1.tar.gz")},
      // The name without its NUL comes first, whatever else it is.
      {"..", kRecordFile, true, 0, 10, EntryVerdict::kNameTooLong},
      {"long", kRecordDirectory, true, kMaxDepth, kFits, EntryVerdict::kNameTooLong},
      // The path must fit with its NUL.
      {"a", kRecordFile, false, 0, kFits, EntryVerdict::kAccepted},
      {"ab", kRecordFile, false, 0, kFits, EntryVerdict::kPathTooLong},
      {"..", kRecordFile, false, 0, kFits, EntryVerdict::kUnsafeName},
      // Only a directory opens a level.
      {"deep", kRecordDirectory, false, kMaxDepth - 1, 10, EntryVerdict::kAccepted},
      {"deep", kRecordDirectory, false, kMaxDepth, 10, EntryVerdict::kTooDeep},
      {"deep", kRecordFile, false, kMaxDepth, 10, EntryVerdict::kAccepted},
      {"deep", kRecordDirectory, false, kMaxDepth, kFits + 1, EntryVerdict::kPathTooLong},
  };
  for (const Case& c : cases) {
    ListingRecord record = recordOf(c.name, c.type, c.tooLong);
    EXPECT_EQ(checkEntry(record, c.depth, c.prefixLength), c.verdict)
        << "'" << c.name << "' " << c.type << " depth " << c.depth << " prefix " << c.prefixLength;
  }
}

}  // namespace
}  // namespace vorn
