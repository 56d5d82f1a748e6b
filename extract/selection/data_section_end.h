// Finds where an archive's data section ends without decoding it: at the
// first 9A 19 D3 FF in its bytes (the data-stream coding escapes every
// other, format.md 3.4), compressed or not, one block after another.
#ifndef VORN_EXTRACT_SELECTION_DATA_SECTION_END_H
#define VORN_EXTRACT_SELECTION_DATA_SECTION_END_H

#include <cstdint>

namespace vorn {

class DataSectionEnd {
 public:
  void reset() { matched_ = 0; }
  // Looks through the next `size` bytes; true when the terminator ends
  // in them, `*after` then the offset in `bytes` of the byte after it.
  bool scan(const uint8_t* bytes, uint32_t size, uint32_t* after);

 private:
  uint32_t matched_;  // bytes of the terminator matched so far
};

}  // namespace vorn

#endif
