// Recognising what this run made, by identity and, where identities
// cannot be trusted, by the directory's listing: on a directory kept in
// memory whose every name has an identity of its own, as on FUSE.
#include "extract/replay/made_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

DirectoryStream* const kDir = reinterpret_cast<DirectoryStream*>(0x10);

struct FakeDirectory {
  std::vector<std::string> names;  // the listing, "." and ".." first
  bool stable = false;
  bool failed = false;  // the listing ends on an error
  size_t at = 0;        // the listing's position; it stays at its end until rewound
  int reads = 0;        // listings started (rewound)
  DirectoryEntry entry;
} dir;

// Each name its own identity: a name of another spelling never matches.
FileIdentity perName(DirectoryStream*, const char* name) {
  return FileIdentity{7, std::hash<std::string>()(name) | 1, true};
}

bool stable(DirectoryStream*) {
  return dir.stable;
}

void rewind(DirectoryStream*) {
  dir.at = 0;
  ++dir.reads;
}

DirectoryEntry* next(DirectoryStream*) {
  if (dir.at == dir.names.size()) return nullptr;
  dir.entry = DirectoryEntry{dir.names[dir.at++].c_str(), kEntryUnknown, false, 0};
  return &dir.entry;
}

bool failed(DirectoryStream*) {
  return dir.failed;
}

// The platform's calls, but for what this test's directory answers.
const DiskCalls kLookups = [] {
  DiskCalls calls = systemDiskCalls();
  calls.identityIn = &perName;
  calls.identitiesAreStable = &stable;
  calls.rewindDirectory = &rewind;
  calls.readDirectoryEntry = &next;
  calls.listingFailed = &failed;
  return calls;
}();

TEST(MadeEntries, WhereIdentitiesCannotBeTrustedTheListingDecides) {
  struct Case {
    const char* what;
    bool stable;
    bool failed;
    std::vector<std::string> listing;  // besides "." and ".."
    std::vector<const char*> made;     // added by name, in this order
    const char* name;                  // what the later name is
    bool standing;                     // something stands at it
    const char* earlier;               // null: not taken for one this run made
  };
  const Case cases[] = {
      {"trusted identities: a miss is a miss",
       true,
       false,
       {"README"},
       {"README"},
       "readme",
       true,
       nullptr},
      {"nothing stands at the name",
       false,
       false,
       {"README"},
       {"README"},
       "readme",
       false,
       nullptr},
      {"another spelling of a listed entry this run made",
       false,
       false,
       {"README", "old"},
       {"README"},
       "readme",
       true,
       "README"},
      {"the listing holds that very spelling: an older entry",
       false,
       false,
       {"README", "readme"},
       {"README"},
       "readme",
       true,
       nullptr},
      {"none of this run's entries is listed any more",
       false,
       false,
       {"OLD"},
       {"gone"},
       "old",
       true,
       nullptr},
      {"the one equal but for ASCII case is chosen",
       false,
       false,
       {"B", "a", "Readme"},
       {"a", "B", "Readme"},
       "readme",
       true,
       "Readme"},
      {"else the listed one first in byte order",
       false,
       false,
       {"b", "a", "C"},
       {"b", "a", "C"},
       "LONGFI~1.TXT",
       true,
       "C"},
      {"an unlisted entry is not chosen", false, false, {"b"}, {"a", "b"}, "B~1", true, "b"},
      {"a listing that fails decides nothing: refused",
       false,
       true,
       {"OLD"},
       {"gone"},
       "old",
       true,
       "gone"},
  };
  for (const Case& c : cases) {
    dir = FakeDirectory{};
    dir.names = {".", ".."};
    dir.names.insert(dir.names.end(), c.listing.begin(), c.listing.end());
    dir.at = dir.names.size();  // as if read to its end before
    dir.stable = c.stable;
    dir.failed = c.failed;
    MadeEntries made;
    for (const char* name : c.made) made.add(FileIdentity{0, 0, false}, name);
    const char* earlier = nullptr;
    FileIdentity standing = c.standing ? perName(kDir, c.name) : FileIdentity{0, 0, false};
    bool found = made.lookUp(kDir, c.name, standing, kLookups, &earlier);
    EXPECT_EQ(found, c.earlier != nullptr) << c.what;
    if (found && c.earlier) {
      EXPECT_STREQ(earlier, c.earlier) << c.what;
    }
    EXPECT_EQ(dir.reads, c.stable || !c.standing ? 0 : 1) << c.what;
  }
}

TEST(MadeEntries, TheListingIsReadOncePerDirectoryAndKeptWithWhatIsMadeSince) {
  dir = FakeDirectory{};
  dir.names = {".", "..", "README", "Docs"};
  MadeEntries made;
  made.add(FileIdentity{0, 0, false}, "README");
  made.add(FileIdentity{0, 0, false}, "Docs");
  const char* earlier = nullptr;
  EXPECT_TRUE(made.lookUp(kDir, "readme", perName(kDir, "readme"), kLookups, &earlier));
  EXPECT_STREQ(earlier, "README");
  // Made after the listing was read: known without reading it again.
  made.add(FileIdentity{0, 0, false}, "Big.bin");
  EXPECT_TRUE(made.lookUp(kDir, "BIG.BIN", perName(kDir, "BIG.BIN"), kLookups, &earlier));
  EXPECT_STREQ(earlier, "Big.bin");
  EXPECT_TRUE(made.lookUp(kDir, "docs", perName(kDir, "docs"), kLookups, &earlier));
  EXPECT_STREQ(earlier, "Docs");
  EXPECT_EQ(dir.reads, 1);
  // The next directory reads its own.
  made.clear();
  dir.names = {".", "..", "x"};
  made.add(FileIdentity{0, 0, false}, "x");
  EXPECT_TRUE(made.lookUp(kDir, "X", perName(kDir, "X"), kLookups, &earlier));
  EXPECT_EQ(dir.reads, 2);
}

TEST(MadeEntries, AnEntryOfAnotherSpellingReplacedSendsTheListingToBeReadAgain) {
  dir = FakeDirectory{};
  dir.names = {".", "..", "OLD"};
  MadeEntries made;
  made.add(FileIdentity{0, 0, false}, "gone");
  const char* earlier = nullptr;
  // "old" reaches "OLD", which this run did not make: the caller replaces
  // it, and "old" then stands under its own spelling.
  EXPECT_FALSE(made.lookUp(kDir, "old", perName(kDir, "old"), kLookups, &earlier));
  dir.names = {".", "..", "old"};
  made.add(FileIdentity{0, 0, false}, "old");
  EXPECT_TRUE(made.lookUp(kDir, "OLD", perName(kDir, "OLD"), kLookups, &earlier));
  EXPECT_STREQ(earlier, "old");
  EXPECT_EQ(dir.reads, 2);
}

}  // namespace
}  // namespace vorn
