/*
 * Runs the front end on the prepared arguments and flushes the console before returning its exit
 * code.
 */
#include "app/exit_codes.h"
#include "app/front_end.h"
#include "platform/streams.h"
#include "report/console.h"

int main(int argc, char** argv) {
  if (!vorn::prepareArguments(&argc, &argv)) return vorn::kExitUsage;
  int code = vorn::runFrontEnd(argc, argv);
  vorn::flushConsole();
  return code;
}
