// Test-only: the vorn program with the memory that extraction keeps
// pending streams in set from the command line, so the end-to-end tests can
// run every extraction with the pool on, off, and in between:
//   vorn-with-pool CAPACITY SHARE ARGUMENTS...
// With VORN_NAMED_TEMPS=1 in its environment, every stream in a file of
// its own gets a name at once, as where the system makes no nameless
// files, so that the tests reach that way on any file system.
#include <cstdlib>
#include <cstring>

#include "app/exit_codes.h"
#include "app/front_end.h"
#include "platform/streams.h"
#include "report/console.h"

int main(int argc, char** argv) {
  if (argc < 3) return vorn::kExitUsage;
  vorn::PoolSettings pool;
  pool.capacity = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  pool.share = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const char* named = std::getenv("VORN_NAMED_TEMPS");
  pool.namedOnly = named && std::strcmp(named, "1") == 0;
  argv[2] = argv[0];
  argc -= 2;
  argv += 2;
  if (!vorn::prepareArguments(&argc, &argv)) return vorn::kExitUsage;
  int code = vorn::runFrontEnd(argc, argv, pool);
  vorn::flushConsole();
  return code;
}
