#include "base/dll_search.h"

namespace base {

// Shared objects are found through the loader's own paths, never beside the program.
void RestrictDllSearchToSystem() {}

}  // namespace base
