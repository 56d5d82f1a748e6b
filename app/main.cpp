#include "app/front_end.h"
#include "format/operation_result.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (!vorn::prepareArguments(&argc, &argv)) return vorn::kExitUsage;
  return vorn::runFrontEnd(argc, argv);
}
