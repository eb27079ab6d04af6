// What ends the program when an exception escapes: a fault of ours, so it ends as any
// failed process does. Defining the handler here keeps libstdc++'s verbose one out of the
// link, and with it the name demangler (about 45 KB) it needs to print a message to a
// console that a windowed program does not have.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
