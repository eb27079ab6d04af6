#include "install/kill_point.h"

namespace install {

// The program that ships has no kill points: whatever its environment, it runs on.
// The build for the tests links kill_point_armed.cpp instead.
void KillPoint(std::string_view) {}

}  // namespace install
