#include "lan/auth.h"

#include <sodium.h>

namespace pellor::lan {

bool same_key(std::string_view given, std::string_view expected) {
  // The length of the key is no secret worth hiding (it is fixed by the
  // pages); only the content is compared in constant time.
  if (given.size() != expected.size()) return false;
  if (given.empty()) return true;
  return sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace pellor::lan
