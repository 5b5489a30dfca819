/*
 * Joins ids as decimals with commas inside brackets: 3 and 7 give "[3,7]", none "[]".
 */
#include "platform/storage/query.h"

namespace quorvex::storage {

std::string IdList(const std::vector<uint64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

}  // namespace quorvex::storage
