// The program's version and its caption in the About box.
#pragma once

#include <string>

namespace linkvane {

/// The program's version ("1.0.7"), set in one place: the project's version
/// in the build. The User-Agent, `--version` and the About box show it.
const char* ProgramVersion();

/// The version as the About box writes it: "Ver 1.07" (the minor and patch
/// numbers run together).
std::string ProgramVersionCaption();

} // namespace linkvane
