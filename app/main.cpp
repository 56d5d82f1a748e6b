#include "app/exit_codes.h"
#include "app/front_end.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (!vorn::prepareArguments(&argc, &argv)) return vorn::kExitUsage;
  return vorn::runFrontEnd(argc, argv);
}
