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
  std::string absent;   // a name at which nothing stands
  DirectoryEntry entry;
} dir;

// Each name its own identity: a name of another spelling never matches.
FileIdentity perName(DirectoryStream*, const char* name);

FileIdentity perName(DirectoryStream*, const char* name) {
  if (name == dir.absent) return FileIdentity{0, 0, false};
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
    if (!c.standing) dir.absent = c.name;
    // The same whether this run made them as files or as directories, and
    // whether a file or a directory meets them where identities cannot be
    // trusted.
    for (int kind = 0; kind < 4; ++kind) {
      dir.reads = 0;
      MadeEntries made;
      for (const char* name : c.made) {
        if (kind & 1)
          made.addDirectory(FileIdentity{0, 0, false}, name);
        else
          made.addFile(FileIdentity{0, 0, false}, name);
      }
      const char* earlier = nullptr;
      bool found;
      if (kind & 2) {
        if (c.stable || !c.standing) continue;  // a directory stands there
        found = made.lookUpDirectory(kDir, c.name, perName(kDir, c.name), kLookups, &earlier);
      } else {
        found = made.lookUpFile(kDir, c.name, kLookups, &earlier);
      }
      EXPECT_EQ(found, c.earlier != nullptr) << c.what << " " << kind;
      if (found && c.earlier) {
        EXPECT_STREQ(earlier, c.earlier) << c.what << " " << kind;
      }
      EXPECT_EQ(dir.reads, c.stable || !c.standing ? 0 : 1) << c.what << " " << kind;
    }
  }
}

TEST(MadeEntries, TheListingIsReadOncePerDirectoryAndKeptWithWhatIsMadeSince) {
  dir = FakeDirectory{};
  dir.names = {".", "..", "README", "Docs"};
  MadeEntries made;
  made.addFile(FileIdentity{0, 0, false}, "README");
  made.addDirectory(FileIdentity{0, 0, false}, "Docs");
  const char* earlier = nullptr;
  EXPECT_TRUE(made.lookUpFile(kDir, "readme", kLookups, &earlier));
  EXPECT_STREQ(earlier, "README");
  // Made after the listing was read: known without reading it again.
  made.addFile(FileIdentity{0, 0, false}, "Big.bin");
  EXPECT_TRUE(made.lookUpFile(kDir, "BIG.BIN", kLookups, &earlier));
  EXPECT_STREQ(earlier, "Big.bin");
  EXPECT_TRUE(made.lookUpDirectory(kDir, "docs", perName(kDir, "docs"), kLookups, &earlier));
  EXPECT_STREQ(earlier, "Docs");
  EXPECT_EQ(dir.reads, 1);
  // The next directory reads its own.
  made.clear();
  dir.names = {".", "..", "x"};
  made.addDirectory(FileIdentity{0, 0, false}, "x");
  EXPECT_TRUE(made.lookUpFile(kDir, "X", kLookups, &earlier));
  EXPECT_EQ(dir.reads, 2);
}

TEST(MadeEntries, AnEntryOfAnotherSpellingReplacedSendsTheListingToBeReadAgain) {
  dir = FakeDirectory{};
  dir.names = {".", "..", "OLD"};
  MadeEntries made;
  made.addFile(FileIdentity{0, 0, false}, "gone");
  const char* earlier = nullptr;
  // "old" reaches "OLD", which this run did not make: the caller replaces
  // it, and "old" then stands under its own spelling.
  EXPECT_FALSE(made.lookUpFile(kDir, "old", kLookups, &earlier));
  dir.names = {".", "..", "old"};
  made.addFile(FileIdentity{0, 0, false}, "old");
  EXPECT_TRUE(made.lookUpFile(kDir, "OLD", kLookups, &earlier));
  EXPECT_STREQ(earlier, "old");
  EXPECT_EQ(dir.reads, 2);
}

// Where identities can be trusted: a directory standing at a name is
// looked for among the directories alone, a file's name among both parts.
TEST(MadeEntries, ADirectoryIsLookedForAmongTheDirectoriesAndAFileAmongBoth) {
  dir = FakeDirectory{};
  dir.stable = true;
  MadeEntries made;
  made.addFile(perName(kDir, "plain"), "plain");
  made.addDirectory(perName(kDir, "Docs"), "Docs");
  made.addDirectory(FileIdentity{0, 0, false}, "src");  // looked up when first needed
  const char* earlier = nullptr;
  EXPECT_FALSE(made.lookUpDirectory(kDir, "PLAIN", perName(kDir, "plain"), kLookups, &earlier));
  EXPECT_TRUE(made.lookUpDirectory(kDir, "DOCS", perName(kDir, "Docs"), kLookups, &earlier));
  EXPECT_STREQ(earlier, "Docs");
  EXPECT_TRUE(made.lookUpDirectory(kDir, "SRC", perName(kDir, "src"), kLookups, &earlier));
  EXPECT_STREQ(earlier, "src");
  // A file's name that reaches the directory, and one that reaches nothing
  // this run made.
  EXPECT_TRUE(made.lookUpFile(kDir, "Docs", kLookups, &earlier));
  EXPECT_STREQ(earlier, "Docs");
  EXPECT_TRUE(made.lookUpFile(kDir, "plain", kLookups, &earlier));
  EXPECT_STREQ(earlier, "plain");
  EXPECT_FALSE(made.lookUpFile(kDir, "other", kLookups, &earlier));
  EXPECT_EQ(dir.reads, 0);
}

// While the files are lent, the directories are added and read under the
// lock they are shared with; the files stay the borrower's.
TEST(MadeEntries, DirectoriesAreAddedUnderTheLockWhileTheFilesAreLent) {
  dir = FakeDirectory{};
  dir.stable = true;
  MadeEntries made;
  Mutex lock;
  initMutex(&lock);
  made.use().lend();
  made.shareDirectories(&lock);
  made.addDirectory(perName(kDir, "Sub"), "Sub");
  const char* earlier = nullptr;
  EXPECT_TRUE(made.lookUpDirectory(kDir, "SUB", perName(kDir, "Sub"), kLookups, &earlier));
  EXPECT_STREQ(earlier, "Sub");
  made.shareDirectories(nullptr);
  made.use().takeBack();
  destroyMutex(&lock);
  EXPECT_FALSE(made.empty());
}

}  // namespace
}  // namespace vorn
