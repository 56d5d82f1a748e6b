// The placing of one file, on a file system kept in memory that records
// every call: which calls are made in which order, and what stands where
// afterwards.
#include "extract/placing/file_placing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vorn {
namespace {

// Two directories: the base, and one that is another file system's mount.
DirectoryStream* const kBase = reinterpret_cast<DirectoryStream*>(0x10);
// The fakes never dereference these two values, they only compare them; a directory that is not
// kBase counts as the mount, and its keys begin with "mount/".
DirectoryStream* const kMount = reinterpret_cast<DirectoryStream*>(0x20);

// The index is what identities are compared by. A move carries it to the new name with the entry,
// so a look after the move can tell whether the file that landed is the one that was moved.
struct Entry {
  enum Kind { kFile, kLink, kDirectory } kind;
  uint64_t index;
  std::string data;  // a file's bytes, a link's target
};

// The state behind all the fake calls. DiskCalls holds plain function pointers, which can carry no
// state of their own, so it has to be a global; `check` replaces it with a fresh one before each
// case, and nothing may be set up in it before that.
struct FakeSystem {
  // A directory needs no list of its children: "base/f/in" stands inside "base/f" by its key
  // alone. The map is sorted, so listings come out in a fixed order.
  std::map<std::string, Entry> entries;  // by "base/name" or "mount/name"
  std::vector<std::string> calls;
  // Starts above the indexes written by hand in this test (7, 50 and 60 to 64), so that a file
  // made during a case is not taken for one that stood there before.
  uint64_t nextIndex = 100;
  // Fails pool writes and copies between file systems alike, since both end in `fakeWrite`.
  // Creating and closing still succeed, so a failed write leaves an empty file that the placing
  // has to remove.
  bool failWrites = false;
  // Another program puts a file of its own at the name once it is closed.
  bool swapOnClose = false;
  // Another program puts a link at the new name in the instant of a move.
  bool swapOnMove = false;
  // Entries stay here after a close, so a handle can still be traced to its key for as long as the
  // case runs.
  std::map<FileHandle, std::string> open;  // handle: the key it was opened at
  std::map<FileHandle, Entry> nameless;    // files that no name reaches
  // As FUSE without use_ino: a name of another spelling than the entry's
  // own gets an identity of its own.
  bool perPathIdentities = false;
  // Set apart from `perPathIdentities`, since a file system may number each path on its own and
  // still tell "f" from "F".
  bool foldsCase = false;  // "f" reaches "F"
  // The index handed out for each alias path, kept so that a second look at the same spelling
  // gives the same number.
  std::map<std::string, uint64_t> aliasIndexes;
  // `entry` points into these strings while it is read, so the list may change only when a listing
  // is started anew.
  std::vector<std::string> listing;  // while a listing is being read
  size_t listedAt = 0;
  DirectoryEntry entry;
} fs;

// An empty name gives the bare prefix, "base/" or "mount/", which `fakeRewind` uses to find what
// stands in a directory.
std::string key(DirectoryStream* dir, const char* name) {
  return std::string(dir == kBase ? "base/" : "mount/") + name;
}

// The key of the entry that `k` reaches, or `k` itself when none does.
std::string reached(const std::string& k) {
  // The exact spelling wins before any folding is tried. With folding on and only "base/F"
  // standing, "base/f" becomes "base/F"; once "base/f" stands too, it reaches itself.
  if (fs.entries.count(k) || !fs.foldsCase) return k;
  for (const auto& e : fs.entries)
    if (e.first.size() == k.size() && strcasecmp(e.first.c_str(), k.c_str()) == 0) return e.first;
  return k;
}

// The pointer goes straight into the map: it stays good while other entries come and go, but not
// once its own entry is erased.
Entry* at(const std::string& k) {
  auto found = fs.entries.find(reached(k));
  return found == fs.entries.end() ? nullptr : &found->second;
}

// Exclusive, as the placing needs: a link, a directory or a file under a folded spelling makes it
// answer kExists, and nothing is opened or changed.
FileHandle fakeCreate(DirectoryStream* dir, const char* name, CreateResult* result) {
  std::string k = key(dir, name);
  fs.calls.push_back("create " + k);
  if (at(k)) {
    *result = CreateResult::kExists;
    return kNoFile;
  }
  *result = CreateResult::kCreated;
  // One number serves as index and as handle, so that `fakeIdentityOfFile` can tell a file's index
  // from its handle alone. The first file made in a case gets 100 for both.
  uint64_t index = fs.nextIndex++;
  fs.entries[k] = Entry{Entry::kFile, index, ""};
  fs.open[static_cast<FileHandle>(index)] = k;
  return static_cast<FileHandle>(index);
}

// Describes the entry itself: for a link, the link's own index and not that of its target, so a
// link put in a file's place shows as a different index.
FileIdentity fakeIdentity(DirectoryStream* dir, const char* name) {
  std::string k = key(dir, name);
  fs.calls.push_back("identity " + k);
  Entry* e = at(k);
  if (!e) return FileIdentity{0, 0, false};
  uint64_t index = e->index;
  // With "F" of index 60 standing, a look at "f" gives 100 and a look at "F" gives 60. Comparing
  // identities then misses that both are one file, and just the listing can show it.
  if (fs.perPathIdentities && reached(k) != k) {
    // `emplace` inserts only when the path has no number yet, and the counter moves on only then;
    // otherwise the number given before is used again.
    auto alias = fs.aliasIndexes.emplace(k, fs.nextIndex);
    if (alias.second) ++fs.nextIndex;
    index = alias.first->second;
  }
  return FileIdentity{dir == kBase ? 1u : 2u, index, true};
}

// Tells the look-up in `made` whether differing identities prove differing files. When this is
// false the listing is read as well, which is the "list base" in the expected calls of the FUSE
// cases.
bool fakeStable(DirectoryStream*) {
  return !fs.perPathIdentities;
}

// The listing as it stands when it is started; until then, at its end.
void fakeRewind(DirectoryStream* dir) {
  // The trailing slash matters for the comparison below, where it keeps a name that merely begins
  // with "base" out; it is cut off again for the recorded call.
  std::string prefix = key(dir, "");
  fs.calls.push_back("list " + prefix.substr(0, prefix.size() - 1));
  fs.listing = {".", ".."};
  fs.listedAt = 0;
  // Only direct children are listed. For "base/" the key "base/f" gives "f", while "base/f/in" is
  // skipped because another slash follows the prefix.
  for (const auto& e : fs.entries)
    if (e.first.compare(0, prefix.size(), prefix) == 0 &&
        e.first.find('/', prefix.size()) == std::string::npos)
      fs.listing.push_back(e.first.substr(prefix.size()));
}

// Each call overwrites the one `entry`, so a caller must be done with a result before it asks for
// the next. Reads are not recorded; the "list" call stands for the whole listing.
DirectoryEntry* fakeReadEntry(DirectoryStream*) {
  if (fs.listedAt == fs.listing.size()) return nullptr;
  // The type is given as unknown, as some file systems do, so nothing can be concluded from the
  // listing but the names.
  fs.entry = DirectoryEntry{fs.listing[fs.listedAt++].c_str(), kEntryUnknown, false, 0};
  return &fs.entry;
}

// Tells the null at the end of a listing from a read error; here the end is always a true end.
bool fakeListingFailed(DirectoryStream*) {
  return false;
}

// A file made here is known by its handle, on the device of its directory.
FileIdentity fakeIdentityOfFile(FileHandle file) {
  const std::string& k = fs.open[file];
  // Right only for handles from `fakeCreate`, where the handle equals the index; those from
  // `fakeOpen` are 1000 higher. Not recorded, so the look that `fill` takes at the open file does
  // not show in the expected calls.
  return FileIdentity{k.compare(0, 5, "base/") == 0 ? 1u : 2u, static_cast<uint64_t>(file), true};
}

// The link rule is ignored because a link is reported as kOther whatever it names. The placing
// asks only whether a directory stands there, and a link to one must not count.
PathType fakeType(DirectoryStream* dir, const char* name, LinkRule) {
  Entry* e = at(key(dir, name));
  fs.calls.push_back("type " + key(dir, name));
  if (!e) return PathType::kMissing;
  return e->kind == Entry::kDirectory ? PathType::kDirectory
         : e->kind == Entry::kFile    ? PathType::kRegularFile
                                      : PathType::kOther;
}

// The order of the checks decides what the placing sees: first whether the source is still the
// right file, then whether the move crosses file systems, and only then what stands at the target.
// A move to the mount therefore fails with EXDEV even when the name there is taken, and the
// placing goes on to copy.
MoveResult fakeMove(DirectoryStream* fromDir, const char* fromName, uint64_t index,
                    DirectoryStream* toDir, const char* toName, RenameRule rule) {
  std::string from = key(fromDir, fromName);
  std::string to = key(toDir, toName);
  fs.calls.push_back("move " + from + " " + to +
                     (rule == RenameRule::kReplace ? " replacing" : ""));
  Entry* e = at(from);
  // A link put at the temporary name has index 50 where 7 is expected, and is not a file either,
  // so the move is refused before anything changes; `moveTemp` turns this into kTempFileGone.
  if (!e || e->kind != Entry::kFile || e->index != index) return MoveResult::kNotThatFile;
  Entry* there = at(to);
  if (fromDir != toDir) {
    errno = EXDEV;
    return MoveResult::kFailed;
  }
  // Anything at the name counts, a link or a directory too. This failure is what makes `moveTemp`
  // look the name up in `made` before it replaces anything.
  if (there && rule == RenameRule::kNoReplace) {
    errno = EEXIST;
    return MoveResult::kFailed;
  }
  // An empty directory refuses the move just as a full one does. It is up to `moveOver` to remove
  // it and try again, which is why the empty-directory case expects two moves with "remove base/f"
  // between them.
  if (there && there->kind == Entry::kDirectory) {
    errno = EISDIR;
    return MoveResult::kFailed;
  }
  // What stood there goes; the name keeps the spelling it was moved to.
  Entry moved = *e;
  // Erases by the key that was reached, not by the one asked for: when "f" is moved over a
  // standing "F", erasing "base/f" would do nothing and both spellings would be left standing.
  if (there) fs.entries.erase(reached(to));
  fs.entries.erase(from);
  fs.entries[to] = moved;
  // The link gets a fresh index, so the look after the move finds 100 where the moved file has 7,
  // and the result is kSwapped although the move itself reported success.
  if (fs.swapOnMove) fs.entries[to] = Entry{Entry::kLink, fs.nextIndex++, "/elsewhere"};
  return MoveResult::kMoved;
}

Outcome fakeRemove(DirectoryStream* dir, const char* name) {
  std::string k = key(dir, name);
  fs.calls.push_back("remove " + k);
  // A directory counts as full when some key begins with its own key and a slash. For "base/f"
  // that is "base/f/in", but not a neighbour such as "base/fx".
  std::string inside = k + "/";
  for (const auto& entry : fs.entries)
    if (entry.first.compare(0, inside.size(), inside) == 0) {
      errno = ENOTEMPTY;
      return Outcome::kFailed;
    }
  // Takes away the one entry that the name reaches. A link's target is not touched, and under
  // folding a removal of "f" takes the "F" that stands there.
  return fs.entries.erase(reached(k)) ? Outcome::kDone : Outcome::kFailed;
}

FileHandle fakeOpen(DirectoryStream* dir, const char* name, InputFile* file) {
  std::string k = key(dir, name);
  fs.calls.push_back("open " + k);
  Entry* e = at(k);
  if (!e) {
    errno = ENOENT;
    return kNoFile;
  }
  // The cases open nothing but the temporary file, which lives in the base, so the device is 1.
  // `copyTemp` compares the index with the one it expects before it reads any data.
  file->identity = FileIdentity{1, e->index, true};
  // Kept clear of the handles that `fakeCreate` gives out from 100 on: the temporary file of index
  // 7 is opened as 1007.
  FileHandle handle = static_cast<FileHandle>(1000 + e->index);
  fs.open[handle] = k;
  return handle;
}

// Not recorded itself. Pool data shows as "write" through `fakeWriteData`, while a copy between
// file systems shows only as the create and the close around it.
Outcome fakeWrite(FileHandle file, const void* bytes, size_t count) {
  if (fs.failWrites) {
    errno = ENOSPC;
    return Outcome::kFailed;
  }
  fs.entries[fs.open[file]].data.append(static_cast<const char*>(bytes), count);
  return Outcome::kDone;
}

// The rest of `from`, read to its end, to `to`.
// All of `from`, from its start (a nameless file's too).
Outcome fakeCopy(FileHandle from, FileHandle to) {
  // The handle of a nameless file has a key that no entry stands at, so its bytes must come from
  // `nameless`. The data is taken as a copy before the target is written.
  const std::string data =
      fs.nameless.count(from) ? fs.nameless[from].data : fs.entries[fs.open[from]].data;
  return fakeWrite(to, data.data(), data.size());
}

// Handles data held in memory only, the one kind of pool data that the cases use.
Outcome fakeWriteData(const StreamData& data, FileHandle out) {
  fs.calls.push_back("write " + fs.open[out]);
  return fakeWrite(out, data.bytes, data.size);
}

Outcome fakeClose(FileHandle file) {
  fs.calls.push_back("close " + fs.open[file]);
  // The failed write with a swap rests on this: the file is made with index 100, `fill` notes that
  // identity while it is still open, and the close puts index 101 at the name. `removeMade` sees
  // the difference and leaves the other program's file alone.
  if (fs.swapOnClose) fs.entries[fs.open[file]] = Entry{Entry::kFile, fs.nextIndex++, "theirs"};
  return Outcome::kDone;
}

// A nameless file (the descriptor of a key that no name reaches) gets a
// name: never over anything, and not across file systems.
Outcome fakeLink(FileHandle file, DirectoryStream* dir, const char* name) {
  std::string k = key(dir, name);
  fs.calls.push_back("link " + fs.open[file] + " " + k);
  // Checked before the file systems are compared, so a name taken on the mount gives EEXIST first.
  // The placing then removes what stands there, and only the second link fails with EXDEV and
  // leads to the copy.
  if (at(k)) {
    errno = EEXIST;
    return Outcome::kFailed;
  }
  if (dir != kBase) {
    errno = EXDEV;
    return Outcome::kFailed;
  }
  // The new name gets index 7 with the data, which is what `landed` looks for. The nameless file
  // stays in its own table, as a link does not use up the descriptor.
  fs.entries[k] = fs.nameless[file];
  if (fs.swapOnMove) fs.entries[k] = Entry{Entry::kLink, fs.nextIndex++, "/elsewhere"};
  return Outcome::kDone;
}

// As on Windows, where an entry is replaced by a rename over it ...
const DiskCalls kFake = {
    &fakeCreate,    &fakeIdentity,      &fakeIdentityOfFile, &fakeType,  &fakeMove,   &fakeRemove,
    &fakeOpen,      &fakeCopy,          &fakeWriteData,      &fakeClose, &fakeStable, &fakeRewind,
    &fakeReadEntry, &fakeListingFailed, &fakeLink,           false,      nullptr};
// ... and as on POSIX, where removing it cannot be redirected by a link.
const DiskCalls kFakeRemoving = {
    &fakeCreate,    &fakeIdentity,      &fakeIdentityOfFile, &fakeType,  &fakeMove,   &fakeRemove,
    &fakeOpen,      &fakeCopy,          &fakeWriteData,      &fakeClose, &fakeStable, &fakeRewind,
    &fakeReadEntry, &fakeListingFailed, &fakeLink,           true,       nullptr};

const char kData[] = "new data";

StreamData poolData() {
  StreamData data{};
  data.kind = StreamData::kMemory;
  data.bytes = reinterpret_cast<const uint8_t*>(kData);
  // Leaves out the terminating zero: the array has 9 bytes, the data 8. With the zero written too,
  // the file would not equal the `kData` string in the expected results.
  data.size = sizeof kData - 1;
  return data;
}

// The data of stream 5 in base/temp.00000005, the file of index 7.
StreamData tempData() {
  // Writes into `fs`, so it must run after the reset in `check`. Index, directory and number here
  // must agree with the fields set below, or the move is refused as not that file.
  fs.entries["base/temp.00000005"] = Entry{Entry::kFile, 7, kData};
  StreamData data{};
  data.kind = StreamData::kTempFile;
  data.tempDir = kBase;
  data.tempNumber = 5;
  data.fileIndex = 7;
  return data;
}

// The data of stream 5 in a nameless file of the base, the file of index 7.
StreamData namelessData() {
  // Well away from the handles that `fakeCreate` and `fakeOpen` give out in a case, so that
  // `fakeCopy` cannot mistake one of theirs for the nameless file.
  const FileHandle handle = 4242;
  fs.nameless[handle] = Entry{Entry::kFile, 7, kData};
  // Serves only as the label in the recorded calls ("link nameless base/f"); it has no directory
  // prefix, so it matches no entry.
  fs.open[handle] = "nameless";
  StreamData data{};
  data.kind = StreamData::kTempFile;
  data.tempDir = kBase;
  data.tempNumber = 5;
  data.fileIndex = 7;
  data.nameless = true;
  data.tempFile = handle;
  return data;
}

// Filled in by position, so the order of the members is part of every table below; a new member
// belongs at the end with a default, as the last three have.
struct Case {
  const char* what;
  bool temp;                            // the data waits in a temporary file, else in the pool
  DirectoryStream* dir;                 // where the file goes, as "f"
  // Put in after the temporary file, so an entry under "base/temp.00000005" takes its place. That
  // is how the case of a temporary file swapped before the move is set up.
  std::map<std::string, Entry> before;  // besides the temporary file
  bool madeByThisRun;                   // what stands at the name is "F", which this run made
  bool failWrites;
  bool swapOnMove;
  Placed::Result result;
  // Compared as a whole and in order: one extra look at the disk, or two steps exchanged, fails
  // the case.
  std::vector<std::string> calls;
  // Compared with everything that stands, so a temporary file left behind or a half-written file
  // fails the case even when the result is right.
  std::map<std::string, std::string> after;  // what stands where: a file's data, "->" a link
  // The file system: a local one, or FUSE numbering each path on its own,
  // folding case ("f" reaches "F") or not.
  enum Disk { kLocal, kFuseFolding, kFuseExact } disk = kLocal;
  // Takes precedence over `temp` when the data is chosen.
  bool nameless = false;  // the temporary file has no name
  bool swapOnClose = false;
};

// Files that no name reaches do not appear here, so a nameless file that could not be placed
// leaves no trace in the result.
std::map<std::string, std::string> standing() {
  std::map<std::string, std::string> out;
  for (const auto& e : fs.entries)
    out[e.first] = e.second.kind == Entry::kLink        ? "->" + e.second.data
                   : e.second.kind == Entry::kDirectory ? "<dir>"
                                                        : e.second.data;
  return out;
}

void check(const Case& c, const DiskCalls& calls) {
  const Entry ours{Entry::kFile, 60, "made earlier by this run"};
  // Must come first: the helpers on the next line already put their files into the new state, and
  // a later reset would wipe them out.
  fs = FakeSystem{};
  StreamData data = c.nameless ? namelessData() : c.temp ? tempData() : poolData();
  for (const auto& e : c.before) fs.entries[e.first] = e.second;
  fs.failWrites = c.failWrites;
  fs.swapOnMove = c.swapOnMove;
  fs.swapOnClose = c.swapOnClose;
  // Both FUSE kinds number paths on their own; only the folding one lets "f" reach "F".
  fs.perPathIdentities = c.disk != Case::kLocal;
  fs.foldsCase = c.disk == Case::kFuseFolding;
  MadeEntries made;
  // Never matches, and is not in the listing: a table in use.
  made.addFile(FileIdentity{1, 999, true}, "other");
  if (c.madeByThisRun) {
    // As on a case-insensitive file system: "f" and "F" are one file,
    // added by its name alone and looked up when "f" meets it.
    fs.entries[key(c.dir, "F")] = ours;
    // With no valid identity stored, the look-up has to ask the disk for "F", hence "identity
    // base/F" after "identity base/f" in the expected calls. In the local cases both names hold
    // index 60, the two looks agree, and "F" comes back as `earlier`.
    made.addFile(FileIdentity{0, 0, false}, "F");
  }
  // The 5 is the stream's number, from which the search for a free name starts: "temp.00000005" is
  // tried first.
  Placed placed = placeData(c.dir, made, "f", data, 5, calls);
  EXPECT_EQ(placed.result, c.result) << c.what;
  EXPECT_EQ(fs.calls, c.calls) << c.what;
  EXPECT_EQ(standing(), c.after) << c.what;
  if (c.result == Placed::kMadeByThisRun) {
    EXPECT_STREQ(placed.earlier, "F") << c.what;
  }
  // A file moved into place is known by its identity; one made at its
  // name is looked at only should a later name reach it.
  bool madeAtItsName = fs.calls.size() == 3 && fs.calls[0] == "create " + key(c.dir, "f");
  // Three calls that begin with the create are either create, write and close, or a placing that
  // stopped early, such as create and two looks for kMadeByThisRun. None of these paths hands an
  // identity back.
  if (madeAtItsName) {
    EXPECT_FALSE(placed.identity.valid) << c.what;
  }
  // Holds for kSwapped as well: what is handed back is the identity found at the name, that of the
  // link, not that of the file that was moved.
  if (placed.identity.valid) {
    EXPECT_EQ(placed.identity.index, fs.entries[key(c.dir, "f")].index) << c.what;
  }
}

TEST(FilePlacing, NothingStandingIsFollowedDeletedOrReplacedWhenThisRunMadeIt) {
  const Entry link{Entry::kLink, 50, "/outside/victim"};
  const Entry ours{Entry::kFile, 60, "made earlier by this run"};
  const Entry old{Entry::kFile, 61, "from an earlier run"};
  const Entry emptyDir{Entry::kDirectory, 62, ""};
  // The two directories differ only in their index. What makes one full is the entry "base/f/in"
  // that its case puts beside it.
  const Entry fullDir{Entry::kDirectory, 63, ""};
  const Entry inside{Entry::kFile, 64, "inside"};
  // The three flags after the entries are madeByThisRun, failWrites and swapOnMove. In the case of
  // the name taken by an earlier run, "temp.00000005" is taken too, so the data is written to
  // "temp.00000006" and moved from there, and the older temporary file keeps its data. Where this
  // run made the entry, "f" and "F" are given the same index 60, as one file under two spellings.
  const Case cases[] = {
      {"pool data, nothing there",
       false,
       kBase,
       {},
       false,
       false,
       false,
       Placed::kPlaced,
       {"create base/f", "write base/f", "close base/f"},
       {{"base/f", kData}}},
      {"pool data over a link: made beside it and moved over the link itself",
       false,
       kBase,
       {{"base/f", link}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"create base/f", "identity base/f", "create base/temp.00000005", "write base/temp.00000005",
        "close base/temp.00000005", "move base/temp.00000005 base/f replacing", "identity base/f"},
       {{"base/f", kData}}},
      {"pool data, the name taken by a file of an earlier run",
       false,
       kBase,
       {{"base/f", old}, {"base/temp.00000005", old}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"create base/f", "identity base/f", "create base/temp.00000005",
        "create base/temp.00000006", "write base/temp.00000006", "close base/temp.00000006",
        "move base/temp.00000006 base/f replacing", "identity base/f"},
       {{"base/f", kData}, {"base/temp.00000005", old.data}}},
      {"pool data over an entry this run made: nothing done",
       false,
       kBase,
       {{"base/f", ours}},
       true,
       false,
       false,
       Placed::kMadeByThisRun,
       {"create base/f", "identity base/f", "identity base/F"},
       {{"base/f", ours.data}, {"base/F", ours.data}}},
      {"pool data over an empty directory",
       false,
       kBase,
       {{"base/f", emptyDir}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"create base/f", "identity base/f", "create base/temp.00000005", "write base/temp.00000005",
        "close base/temp.00000005", "move base/temp.00000005 base/f replacing", "type base/f",
        "remove base/f", "move base/temp.00000005 base/f replacing", "identity base/f"},
       {{"base/f", kData}}},
      {"pool data over a directory that is not empty: it stays",
       false,
       kBase,
       {{"base/f", fullDir}, {"base/f/in", inside}},
       false,
       false,
       false,
       Placed::kCannotCreate,
       {"create base/f", "identity base/f", "create base/temp.00000005", "write base/temp.00000005",
        "close base/temp.00000005", "move base/temp.00000005 base/f replacing", "type base/f",
        "remove base/f", "identity base/temp.00000005", "remove base/temp.00000005"},
       {{"base/f", "<dir>"}, {"base/f/in", "inside"}}},
      {"pool data that cannot be written beside: the old file stays as it was",
       false,
       kBase,
       {{"base/f", old}},
       false,
       true,
       false,
       Placed::kCannotWrite,
       {"create base/f", "identity base/f", "create base/temp.00000005", "write base/temp.00000005",
        "close base/temp.00000005", "identity base/temp.00000005", "remove base/temp.00000005"},
       {{"base/f", old.data}}},
      {"pool data that cannot be written at its name: nothing stays there",
       false,
       kBase,
       {},
       false,
       true,
       false,
       Placed::kCannotWrite,
       {"create base/f", "write base/f", "close base/f", "identity base/f", "remove base/f"},
       {}},
      {"pool data that cannot be written, its file swapped by another program: theirs stays",
       false,
       kBase,
       {},
       false,
       true,
       false,
       Placed::kCannotWrite,
       {"create base/f", "write base/f", "close base/f", "identity base/f"},
       {{"base/f", "theirs"}},
       Case::kLocal,
       false,
       true},
      {"a temporary file, nothing there",
       true,
       kBase,
       {},
       false,
       false,
       false,
       Placed::kPlaced,
       {"move base/temp.00000005 base/f", "identity base/f"},
       {{"base/f", kData}}},
      {"a temporary file over a link: the link itself replaced",
       true,
       kBase,
       {{"base/f", link}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"move base/temp.00000005 base/f", "identity base/f",
        "move base/temp.00000005 base/f replacing", "identity base/f"},
       {{"base/f", kData}}},
      {"a temporary file over an entry this run made: it stays",
       true,
       kBase,
       {{"base/f", ours}},
       true,
       false,
       false,
       Placed::kMadeByThisRun,
       {"move base/temp.00000005 base/f", "identity base/f", "identity base/F"},
       {{"base/f", ours.data}, {"base/F", ours.data}, {"base/temp.00000005", kData}}},
      {"a temporary file swapped for a link before the move",
       true,
       kBase,
       {{"base/temp.00000005", link}},
       false,
       false,
       false,
       Placed::kTempFileGone,
       {"move base/temp.00000005 base/f"},
       {{"base/temp.00000005", "->/outside/victim"}}},
      {"a temporary file swapped for a link in the instant of the move",
       true,
       kBase,
       {},
       false,
       false,
       true,
       Placed::kSwapped,
       {"move base/temp.00000005 base/f", "identity base/f"},
       {{"base/f", "->/elsewhere"}}},
      {"a temporary file into another file system: copied, then removed",
       true,
       kMount,
       {},
       false,
       false,
       false,
       Placed::kPlaced,
       {"move base/temp.00000005 mount/f", "open base/temp.00000005", "create mount/f",
        "close mount/f", "close base/temp.00000005", "identity base/temp.00000005",
        "remove base/temp.00000005"},
       {{"mount/f", kData}}},
      {"into another file system over a link there",
       true,
       kMount,
       {{"mount/f", link}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"move base/temp.00000005 mount/f", "open base/temp.00000005", "create mount/f",
        "identity mount/f", "create mount/temp.00000005", "close mount/temp.00000005",
        "move mount/temp.00000005 mount/f replacing", "identity mount/f",
        "close base/temp.00000005", "identity base/temp.00000005", "remove base/temp.00000005"},
       {{"mount/f", kData}}},
      {"into another file system, the copy fails: the temporary file stays",
       true,
       kMount,
       {},
       false,
       true,
       false,
       Placed::kCannotMove,
       {"move base/temp.00000005 mount/f", "open base/temp.00000005", "create mount/f",
        "close mount/f", "identity mount/f", "remove mount/f", "close base/temp.00000005"},
       {{"base/temp.00000005", kData}}},
  };
  // With removal not trusted to stay clear of links, `writeNew` takes the way over a free name
  // beside the entry, so "base/f" keeps its old content until the move.
  for (const Case& c : cases) check(c, kFake);
}

TEST(FilePlacing, WhereRemovingCannotFollowALinkWhatStandsIsRemovedAndMadeAnew) {
  const Entry link{Entry::kLink, 50, "/outside/victim"};
  const Entry ours{Entry::kFile, 60, "made earlier by this run"};
  const Entry fullDir{Entry::kDirectory, 63, ""};
  const Entry inside{Entry::kFile, 64, "inside"};
  // The calls differ from the table above from the look-up in `made` on: the entry is removed and
  // the file made at its own name, with no free name, no move and no look afterwards. A full
  // directory fails at the removal, before any data is written.
  const Case cases[] = {
      {"pool data over a link: the link removed, never followed",
       false,
       kBase,
       {{"base/f", link}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"create base/f", "identity base/f", "remove base/f", "create base/f", "write base/f",
        "close base/f"},
       {{"base/f", kData}}},
      {"pool data over an entry this run made: nothing done",
       false,
       kBase,
       {{"base/f", ours}},
       true,
       false,
       false,
       Placed::kMadeByThisRun,
       {"create base/f", "identity base/f", "identity base/F"},
       {{"base/f", ours.data}, {"base/F", ours.data}}},
      {"pool data over a directory that is not empty: it stays",
       false,
       kBase,
       {{"base/f", fullDir}, {"base/f/in", inside}},
       false,
       false,
       false,
       Placed::kCannotCreate,
       {"create base/f", "identity base/f", "remove base/f"},
       {{"base/f", "<dir>"}, {"base/f/in", "inside"}}},
      {"into another file system over a link there",
       true,
       kMount,
       {{"mount/f", link}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"move base/temp.00000005 mount/f", "open base/temp.00000005", "create mount/f",
        "identity mount/f", "remove mount/f", "create mount/f", "close mount/f",
        "close base/temp.00000005", "identity base/temp.00000005", "remove base/temp.00000005"},
       {{"mount/f", kData}}},
  };
  for (const Case& c : cases) check(c, kFakeRemoving);
}

TEST(FilePlacing, ANamelessFileIsLinkedToItsNameAndNeverOverAnything) {
  const Entry link{Entry::kLink, 50, "/outside/victim"};
  const Entry ours{Entry::kFile, 60, "made earlier by this run"};
  const Entry emptyDir{Entry::kDirectory, 62, ""};
  const Entry fullDir{Entry::kDirectory, 63, ""};
  const Entry inside{Entry::kFile, 64, "inside"};
  // Each case ends with the disk and then `nameless`. A placing in the base ends with a look at
  // the name, which must show index 7; one that was copied to the mount ends with the close, since
  // the file was made there exclusively.
  const Case cases[] = {
      {"nothing there",
       true,
       kBase,
       {},
       false,
       false,
       false,
       Placed::kPlaced,
       {"link nameless base/f", "identity base/f"},
       {{"base/f", kData}},
       Case::kLocal,
       true},
      {"over a link: the link removed, never followed, and the file linked anew",
       true,
       kBase,
       {{"base/f", link}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"link nameless base/f", "identity base/f", "remove base/f", "link nameless base/f",
        "identity base/f"},
       {{"base/f", kData}},
       Case::kLocal,
       true},
      {"over an empty directory",
       true,
       kBase,
       {{"base/f", emptyDir}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"link nameless base/f", "identity base/f", "remove base/f", "link nameless base/f",
        "identity base/f"},
       {{"base/f", kData}},
       Case::kLocal,
       true},
      {"over a directory that is not empty: it stays, and so does the file",
       true,
       kBase,
       {{"base/f", fullDir}, {"base/f/in", inside}},
       false,
       false,
       false,
       Placed::kCannotMove,
       {"link nameless base/f", "identity base/f", "remove base/f", "type base/f"},
       {{"base/f", "<dir>"}, {"base/f/in", "inside"}},
       Case::kLocal,
       true},
      {"over an entry this run made: nothing done",
       true,
       kBase,
       {{"base/f", ours}},
       true,
       false,
       false,
       Placed::kMadeByThisRun,
       {"link nameless base/f", "identity base/f", "identity base/F"},
       {{"base/f", ours.data}, {"base/F", ours.data}},
       Case::kLocal,
       true},
      {"something swapped in at the name in the instant of the link",
       true,
       kBase,
       {},
       false,
       false,
       true,
       Placed::kSwapped,
       {"link nameless base/f", "identity base/f"},
       {{"base/f", "->/elsewhere"}},
       Case::kLocal,
       true},
      // As Linux does, the name is looked at before the file systems.
      {"into another file system over a link: copied from the descriptor",
       true,
       kMount,
       {{"mount/f", link}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"link nameless mount/f", "identity mount/f", "remove mount/f", "link nameless mount/f",
        "create mount/f", "close mount/f"},
       {{"mount/f", kData}},
       Case::kLocal,
       true},
      {"into another file system, the copy fails: nothing half written stays",
       true,
       kMount,
       {},
       false,
       true,
       false,
       Placed::kCannotMove,
       {"link nameless mount/f", "create mount/f", "close mount/f", "identity mount/f",
        "remove mount/f"},
       {},
       Case::kLocal,
       true},
  };
  // Run with the removing calls, because `linkTemp` removes what stands at the name without asking
  // whether a removal could follow a link.
  for (const Case& c : cases) check(c, kFakeRemoving);
  // The descriptor is the store's to close, whatever came of it.
  EXPECT_EQ(fs.nameless.size(), 1u);
}

TEST(FilePlacing, WhereIdentitiesCannotBeTrustedTheListingTellsWhatThisRunMade) {
  const Entry ours{Entry::kFile, 60, "made earlier by this run"};
  const Entry old{Entry::kFile, 61, "from an earlier run"};
  // Where "f" reaches this run's "F", the looks give 100 and 60 and only the listing, which holds
  // "F" but no "f", shows the match. In the last case both spellings are listed, so "f" is an
  // entry of its own and may be replaced while "F" stays. Where an older "F" is replaced, the file
  // ends up under the new spelling "f".
  const Case cases[] = {
      {"pool data, the name reaches a file this run made under another spelling",
       false,
       kBase,
       {},
       true,
       false,
       false,
       Placed::kMadeByThisRun,
       {"create base/f", "identity base/f", "identity base/F", "list base"},
       {{"base/F", ours.data}},
       Case::kFuseFolding},
      {"a temporary file, the name reaches a file this run made: it stays",
       true,
       kBase,
       {},
       true,
       false,
       false,
       Placed::kMadeByThisRun,
       {"move base/temp.00000005 base/f", "identity base/f", "identity base/F", "list base"},
       {{"base/F", ours.data}, {"base/temp.00000005", kData}},
       Case::kFuseFolding},
      {"the name reaches an older file of another spelling, none of this run's listed",
       false,
       kBase,
       {{"base/F", old}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"create base/f", "identity base/f", "list base", "remove base/f", "create base/f",
        "write base/f", "close base/f"},
       {{"base/f", kData}},
       Case::kFuseFolding},
      {"a temporary file over an older file of another spelling",
       true,
       kBase,
       {{"base/F", old}},
       false,
       false,
       false,
       Placed::kPlaced,
       {"move base/temp.00000005 base/f", "identity base/f", "list base",
        "move base/temp.00000005 base/f replacing", "identity base/f"},
       {{"base/f", kData}},
       Case::kFuseFolding},
      {"the listing holds the very spelling: an older file, replaced beside this run's",
       false,
       kBase,
       {{"base/f", old}},
       true,
       false,
       false,
       Placed::kPlaced,
       {"create base/f", "identity base/f", "identity base/F", "list base", "remove base/f",
        "create base/f", "write base/f", "close base/f"},
       {{"base/f", kData}, {"base/F", ours.data}},
       Case::kFuseExact},
  };
  // Temporary files with a name are still moved over the entry here rather than put there after a
  // removal: `removeNeverFollowsLinks` changes the way of `writeNew`, not that of `moveTemp`.
  for (const Case& c : cases) check(c, kFakeRemoving);
}

}  // namespace
}  // namespace vorn
