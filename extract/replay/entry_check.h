// The checks on one entry of the listing that depend on nothing but the
// entry and where it would go: a pure function, with the words of each
// refusal. (Whether its parent is open and whether a sibling already has
// its name are the record loop's to know.)
//
// What callers may rely on: the checks come in the order of EntryVerdict,
// and the first that fails is the verdict. A name is safe when it is not
// empty, ".", "..", holds no "/" and no character the platform forbids
// (name_rules.h); it must hold no character the platform does not allow
// in names (Windows: < > " | ? * and control characters), which would
// fail only once its file is made; it must also not be a device name of
// the platform, nor
// one that the platform would keep under another name or cannot hold at
// all (on Windows: a trailing dot or space, bytes that are not UTF-8); its
// path (the directory's path, "/", the name and a NUL) must
// fit kPathBufferSize; and a directory may not open a level past kMaxDepth.
#ifndef VORN_EXTRACT_REPLAY_ENTRY_CHECK_H
#define VORN_EXTRACT_REPLAY_ENTRY_CHECK_H

#include <cstdint>

#include "format/listing_record.h"

namespace vorn {

enum class EntryVerdict {
  kAccepted,
  kNameTooLong,     // no NUL within kPathBufferSize bytes
  kUnsafeName,      // empty, ".", "..", or a separator or forbidden character in it
  kDisallowedChar,  // a character this system does not allow in names (Windows: "?")
  kDeviceName,      // the name of a device on this system
  kUnholdableName,  // this system cannot hold the name as it is
  kPathTooLong,     // its path would not fit the path buffer
  kTooDeep,         // a directory nested deeper than the stack holds
};

// `depth`: the directories open above the entry; `prefixLength`: the
// length of the path of the directory it goes in.
EntryVerdict checkEntry(const ListingRecord& record, uint32_t depth, uint32_t prefixLength);

// The words a refusal gives for `verdict` (not kAccepted).
const char* verdictReason(EntryVerdict verdict);

}  // namespace vorn

#endif
