#pragma once

#include <functional>

namespace platform {

// Ends the process at once with `status`. Tests install a replacement so
// that "end the program" can be observed without ending the test.
void EndProcess(int status);

// Replaces what EndProcess does; an empty function restores the default.
void SetEndProcessHandler(std::function<void(int)> handler);

}  // namespace platform
