#pragma once

namespace linkvane {

/// The program's version ("1.0.7"), set in one place: the project's version
/// in the build. The User-Agent, `--version` and the About box show it.
const char* ProgramVersion();

} // namespace linkvane
