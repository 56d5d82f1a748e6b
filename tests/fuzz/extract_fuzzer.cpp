// Feeds each input to the extract command as an archive, with a fresh base
// directory inside a private sandbox, and fails when anything appears in
// the sandbox beside the base or when the result is not one the front end
// knows.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/extraction.h"
#include "format/operation_result.h"

namespace {

char sandbox[4096];
char base[4096];

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

void removeSandbox() {
  nftw(sandbox, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void setUpSandbox() {
  if (sandbox[0]) return;
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(sandbox, sizeof sandbox, "%s/vorn-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(sandbox)) std::abort();
  std::snprintf(base, sizeof base, "%s/base", sandbox);
  std::atexit(removeSandbox);
}

void emptySandbox() {
  nftw(base, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Everything the extraction made must lie below the base.
void checkSandbox() {
  DIR* dir = opendir(sandbox);
  if (!dir) std::abort();
  while (struct dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..") ||
        !std::strcmp(e->d_name, "base"))
      continue;
    std::fprintf(stderr, "written outside the base: %s/%s\n", sandbox, e->d_name);
    std::abort();
  }
  closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpSandbox();
  emptySandbox();
  std::FILE* archive =
      size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
  if (!archive) std::abort();
  int32_t result = vorn::extractArchive(archive, base, 0);
  if (result == 'C') result = vorn::extractStoredArchive(archive, base, 'C');
  std::fclose(archive);
  if (result != vorn::kResultOk && result != vorn::kResultIncomplete &&
      (result < 0 || result > 255))
    std::abort();
  checkSandbox();
  return 0;
}
