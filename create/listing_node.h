// One block of the in-memory listing. The listing grows node by node while
// the tree is scanned and is written to the archive, node after node, once
// the data section is complete; a record may continue in the next node.
#ifndef VORN_CREATE_LISTING_NODE_H
#define VORN_CREATE_LISTING_NODE_H

#include <cstdint>

namespace vorn {

constexpr uint32_t kListingNodeSize = 8192;

struct ListingNode {
  ListingNode* next;  // the following node, or null for the last
  uint32_t used;      // bytes of `data` that hold listing bytes
  uint8_t data[kListingNodeSize - sizeof(ListingNode*) - sizeof(uint32_t)];
};

static_assert(sizeof(ListingNode) == kListingNodeSize, "a node is one 8 KiB block");

}  // namespace vorn

#endif
