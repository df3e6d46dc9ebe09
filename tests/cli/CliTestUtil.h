#pragma once

#include "cli/Cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace linkvane::test {

/// What a linkvane-cli command run in-process answered and wrote.
struct TCliResult {
    int Status;
    std::string Out, Err;
};

inline TCliResult RunCli(const std::vector<std::string>& args) {
    std::ostringstream o, e;
    const int rc = cli::RunCli(args, o, e);
    return {rc, o.str(), e.str()};
}

} // namespace linkvane::test
