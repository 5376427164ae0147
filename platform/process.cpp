/*
 * Runs an installed handler and returns, or else ends the process without running destructors.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::function<void(int)>& Handler() {
    static std::function<void(int)> handler;
    return handler;
}
}  // namespace

void EndProcess(int status) {
    if (Handler()) {
        Handler()(status);
        return;
    }
    // _Exit need not flush stdio, so buffered output goes out first.
    std::fflush(nullptr);
    std::_Exit(status);
}

void SetEndProcessHandler(std::function<void(int)> handler) { Handler() = std::move(handler); }

}  // namespace platform
