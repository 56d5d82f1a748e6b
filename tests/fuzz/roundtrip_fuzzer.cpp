// Builds a small tree from each input inside a private sandbox (names of
// any bytes but NUL and "/", symbolic links that stay inside the tree,
// named pipes, deep chains, long names, names of temporary files), archives
// it with the create command's stored path, extracts the archive beside it
// and checks:
//  - the extraction is complete: whatever the walk left out, the archive
//    it wrote is whole;
//  - nothing appears in the sandbox but the tree and the extracted copy;
//  - the copy holds only directories and regular files, each one what the
//    tree holds at that path with links followed (an empty file where a
//    link leads nowhere, as its stream is empty);
//  - when the creation lost nothing, the copy holds all of the tree.
// Any failed check aborts with a line saying which.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "create/creation.h"
#include "extract/extraction.h"
#include "report/console.h"
#include "report/reporter.h"

namespace {

char sandbox[4096];
char sourceArgument[4096];
char base[4096];
int sandboxFd = -1;

[[noreturn]] void fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "round trip: %s: %s\n", what, path.c_str());
  std::abort();
}

// Removes `name` in `dir` and everything below it, through descriptors, so
// that depth and path length do not matter.
void removeAt(int dir, const char* name) {
  if (unlinkat(dir, name, 0) == 0 || errno == ENOENT) return;
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = fdopendir(fd);
  if (!listing) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(listing)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  for (const std::string& n : names) removeAt(dirfd(listing), n.c_str());
  closedir(listing);
  unlinkat(dir, name, AT_REMOVEDIR);
}

void removeSandbox() {
  removeAt(sandboxFd, "src");
  removeAt(sandboxFd, "out");
  close(sandboxFd);
  rmdir(sandbox);
}

void setUpSandbox() {
  if (sandbox[0]) return;
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(sandbox, sizeof sandbox, "%s/vorn-rt-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(sandbox)) std::abort();
  sandboxFd = open(sandbox, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sandboxFd < 0) std::abort();
  // The copy's base is as long as the archived root, so every path the
  // walk takes fits the extraction's limit as well.
  std::snprintf(sourceArgument, sizeof sourceArgument, "%s/src/", sandbox);
  std::snprintf(base, sizeof base, "%s/out", sandbox);
  std::atexit(removeSandbox);
}

// The input, byte by byte; zeros once it is used up.
struct Input {
  const uint8_t* at;
  size_t left;
  uint8_t byte() {
    if (!left) return 0;
    --left;
    return *at++;
  }
};

// A name of 1 to 16 input bytes; NUL and "/" become other bytes, "." and
// ".." get a tail.
std::string takeName(Input* in) {
  size_t length = 1 + in->byte() % 16;
  std::string name;
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = in->byte();
    if (c == 0) c = 0x80;
    if (c == '/') c = 0x81;
    name.push_back(static_cast<char>(c));
  }
  if (name == "." || name == "..") name += "x";
  return name;
}

// Contents that exercise the file coding: input bytes, or runs of both
// terminator patterns and their escaped forms.
std::string takeContents(Input* in) {
  size_t length = static_cast<size_t>(in->byte()) * 4;
  uint8_t style = in->byte();
  static const uint8_t kPieces[] = {0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFE};
  std::string data;
  for (size_t i = 0; i < length; ++i) {
    data.push_back(
        static_cast<char>(style & 1 ? kPieces[(i + style) % sizeof kPieces] : in->byte()));
  }
  return data;
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Builds the tree under src: a stack of open directories, and for each
// one its depth below src, for the links' targets.
void buildTree(Input* in) {
  if (mkdirat(sandboxFd, "src", 0755) != 0) std::abort();
  std::vector<int> stack{openat(sandboxFd, "src", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  int links = 0;
  for (int op = 0; op < 64 && in->left; ++op) {
    int dir = stack.back();
    uint8_t code = in->byte() % 8;
    if (code == 0 || code == 6) {  // a directory, entered; 6: a long name
      std::string name = takeName(in);
      if (code == 6) name.append(200 + in->byte() % 56 - name.size() % 200, name[0]);
      if (mkdirat(dir, name.c_str(), 0755) != 0) continue;
      int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0 && stack.size() < 400)
        stack.push_back(fd);
      else if (fd >= 0)
        close(fd);
    } else if (code == 1 || code == 7) {  // a file; 7: named like a temporary file
      std::string name = takeName(in);
      if (code == 7) {
        char temp[16];
        std::snprintf(temp, sizeof temp, "temp.%08X", in->byte() % 8);
        name = temp;
      }
      std::string data = takeContents(in);
      int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      writeAll(fd, data);
      close(fd);
    } else if (code == 2) {  // up
      if (stack.size() > 1) {
        close(stack.back());
        stack.pop_back();
      }
    } else if (code == 3) {  // a link; its target never leaves src
      // "..", only at the start and no more than the depth, goes up through
      // real directories; the names after it may be links, which stay
      // inside src by the same rule.
      std::string name = takeName(in);
      std::string target;
      size_t up = in->byte() % stack.size();
      for (size_t i = 0; i < up; ++i) target += "../";
      size_t parts = in->byte() % 3;
      for (size_t i = 0; i < parts; ++i) {
        std::string part = in->byte() % 4 == 0 ? "." : takeName(in);
        if (part == "..") part = "..x";
        target += part + "/";
      }
      if (target.empty()) target = ".";
      if (target.size() > 1) target.pop_back();  // no trailing "/": may name a file
      if (links < 4 && symlinkat(target.c_str(), dir, name.c_str()) == 0) ++links;
    } else if (code == 4) {  // a named pipe: skipped by the walk
      mkfifoat(dir, takeName(in).c_str(), 0644);
    } else {  // a chain of directories, all entered
      size_t levels = 1 + in->byte();
      std::string name(1 + in->byte() % 3, static_cast<char>('a' + in->byte() % 26));
      for (size_t i = 0; i < levels && stack.size() < 400; ++i) {
        if (mkdirat(stack.back(), name.c_str(), 0755) != 0) break;
        int fd = openat(stack.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) break;
        stack.push_back(fd);
      }
    }
  }
  for (int fd : stack) close(fd);
}

std::vector<std::string> namesIn(int fd) {
  std::vector<std::string> names;
  int copy = dup(fd);
  DIR* listing = fdopendir(copy);
  if (!listing) fail("cannot list", "");
  while (struct dirent* e = readdir(listing)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(listing);
  return names;
}

// The bytes of `name` in `dir`, links followed; false when it cannot be read.
bool readAt(int dir, const char* name, std::string* out) {
  int fd = openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  out->clear();
  char block[65536];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) out->append(block, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

// Every entry of the copy is a directory or a regular file, and the tree
// holds the same thing at its path, links followed.
void checkCopy(int copyDir, int treeDir, const std::string& path) {
  for (const std::string& name : namesIn(copyDir)) {
    std::string at = path + "/" + name;
    struct stat copy, tree;
    if (fstatat(copyDir, name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0) fail("vanished", at);
    bool treeThere = fstatat(treeDir, name.c_str(), &tree, 0) == 0;
    if (S_ISDIR(copy.st_mode)) {
      if (!treeThere || !S_ISDIR(tree.st_mode)) fail("a directory not in the tree", at);
      int c = openat(copyDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int t = openat(treeDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (c < 0 || t < 0) fail("cannot open", at);
      checkCopy(c, t, at);
      close(c);
      close(t);
    } else if (S_ISREG(copy.st_mode)) {
      std::string got, want;
      if (!readAt(copyDir, name.c_str(), &got)) fail("cannot read the copy", at);
      if (!treeThere) {
        struct stat link;
        // A link that leads nowhere is archived as an empty file.
        bool dangling = fstatat(treeDir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(link.st_mode);
        if (!dangling || !got.empty()) fail("a file not in the tree", at);
      } else if (!S_ISREG(tree.st_mode) || !readAt(treeDir, name.c_str(), &want) || got != want) {
        fail("a file with other contents than the tree's", at);
      }
    } else {
      fail("neither a directory nor a regular file in the copy", at);
    }
  }
}

// When creation lost nothing: everything the tree holds (links followed,
// named pipes left out) is in the copy.
void checkWhole(int treeDir, int copyDir, const std::string& path, size_t* budget) {
  for (const std::string& name : namesIn(treeDir)) {
    if (*budget == 0) return;
    --*budget;
    std::string at = path + "/" + name;
    struct stat tree, copy;
    if (fstatat(treeDir, name.c_str(), &tree, 0) != 0) continue;  // checked by checkCopy
    if (!S_ISDIR(tree.st_mode) && !S_ISREG(tree.st_mode)) continue;
    if (fstatat(copyDir, name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0)
      fail("missing from the copy of a complete archive", at);
    if (S_ISDIR(tree.st_mode)) {
      int t = openat(treeDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int c = openat(copyDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (t < 0 || c < 0) fail("cannot open", at);
      checkWhole(t, c, at, budget);
      close(t);
      close(c);
    }
  }
}

// Fails when a descriptor of this process still refers to something in
// the sandbox other than the sandbox itself: a run left it open.
void checkDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  if (!listing) return;
  size_t length = std::strlen(sandbox);
  while (struct dirent* e = readdir(listing)) {
    int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd == dirfd(listing) || fd == sandboxFd) continue;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, sandbox, length) == 0)
      fail("a descriptor left open after the round trip", target);
  }
  closedir(listing);
}

void checkSandbox() {
  for (const std::string& name : namesIn(sandboxFd)) {
    if (name != "src" && name != "out") fail("written outside the base", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpSandbox();
  removeAt(sandboxFd, "src");
  removeAt(sandboxFd, "out");
  Input in{data, size};
  buildTree(&in);

  char* archive = nullptr;
  size_t archiveSize = 0;
  std::FILE* out = open_memstream(&archive, &archiveSize);
  if (!out) std::abort();
  static vorn::ConsoleReporter reporter;
  vorn::CreationResult created =
      vorn::createStoredArchive(out, sourceArgument, vorn::kOneThread, &reporter);
  std::fclose(out);
  if (created == vorn::CreationResult::kArchiveWriteFailed ||
      created == vorn::CreationResult::kStopped)
    fail("creation stopped", sourceArgument);

  std::FILE* arc = fmemopen(archive, archiveSize, "rb");
  if (!arc) std::abort();
  static vorn::ConsoleReporter console;
  vorn::ExtractionResult extracted = vorn::extractArchive(arc, base, &console);
  std::fclose(arc);
  std::free(archive);
  vorn::flushConsole();
  if (extracted != vorn::ExtractionResult::kComplete)
    fail("the extraction of a written archive was not complete", base);

  checkSandbox();
  int tree = openat(sandboxFd, "src", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int copy = openat(sandboxFd, "out", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (tree < 0 || copy < 0) fail("no tree or no copy", sandbox);
  checkCopy(copy, tree, "");
  size_t budget = 200000;
  if (created == vorn::CreationResult::kComplete) checkWhole(tree, copy, "", &budget);
  close(tree);
  close(copy);
  checkDescriptors();
  return 0;
}
