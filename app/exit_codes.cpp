/*
 * Turns the result of reading or comparing an archive into the exit code and prints the message
 * that goes with it. Comparison results that mean the archive itself could not be read are handed
 * to exitCodeOfReading as the matching ExtractionResult, so that both kinds of command give the
 * same message and code for them.
 */
#include "app/exit_codes.h"

#include "compare/comparison.h"
#include "extract/extraction.h"
#include "platform/results.h"
#include "report/console.h"

namespace vorn {

int exitCodeOfReading(ExtractionResult result, const char* archiveName) {
  switch (result) {
    case ExtractionResult::kComplete:
      return kExitOk;
    case ExtractionResult::kIncomplete:
      return kExitIncomplete;
    case ExtractionResult::kSignatureMismatch:
      printText("Signature mismatch!\n");
      return kExitBadArchive;
    case ExtractionResult::kUnreadable:
      // Opened but not readable (a directory, say): as an archive that
      // cannot be opened, but with the reason.
      reportLoss("cannot read archive %s: %s", archiveName, lastErrorText());
      return kExitCannotOpen;
    case ExtractionResult::kUnknownMethod:
      break;
  }
  // An unknown method, or a value without a case of its own, ends here with code 3.
  printText("Unknown compression method!\n");
  return kExitBadArchive;
}

int exitCodeOfComparison(ComparisonResult result, const char* archiveName) {
  switch (result) {
    case ComparisonResult::kSame:
      return kExitOk;
    case ComparisonResult::kDifferent:
      return kExitDifferent;
    case ComparisonResult::kIncomplete:
      return kExitIncomplete;
    // Shares code 2 with kUnreadable but prints nothing here, as the message below speaks of the
    // archive and not of the directory.
    case ComparisonResult::kDirectoryUnopened:
      return kExitCannotOpen;
    case ComparisonResult::kSignatureMismatch:
      return exitCodeOfReading(ExtractionResult::kSignatureMismatch, archiveName);
    case ComparisonResult::kUnknownMethod:
      return exitCodeOfReading(ExtractionResult::kUnknownMethod, archiveName);
    case ComparisonResult::kUnreadable:
      break;
  }
  return exitCodeOfReading(ExtractionResult::kUnreadable, archiveName);
}

}  // namespace vorn
