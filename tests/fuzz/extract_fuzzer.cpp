// Feeds each input to the extract command as an archive, with a fresh base
// directory inside a private sandbox, and fails when anything appears in
// the sandbox beside the base. VORN_FUZZ_WRITERS (default 0) sets the
// writer threads that place the files, so the pool is fuzzed too.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/extraction.h"
#include "report/reporter.h"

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

uint32_t writerCount() {
  static const uint32_t writers = [] {
    const char* text = std::getenv("VORN_FUZZ_WRITERS");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0u;
  }();
  return writers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpSandbox();
  emptySandbox();
  std::FILE* archive =
      size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
  if (!archive) std::abort();
  static vorn::ConsoleReporter console;
  vorn::extractArchive(archive, base, &console, vorn::kDefaultPool, writerCount());
  std::fclose(archive);
  checkSandbox();
  return 0;
}
