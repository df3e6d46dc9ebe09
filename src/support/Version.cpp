// The program's version, compiled into this file alone.
#include "support/Version.h"

namespace linkvane {

const char* ProgramVersion() {
    return LINKVANE_VERSION;
}

std::string ProgramVersionCaption() {
    std::string version = ProgramVersion();
    const auto first = version.find('.');
    const auto second = first == std::string::npos ? first : version.find('.', first + 1);
    if (second != std::string::npos)
        version.erase(second, 1);
    return "Ver " + version;
}

} // namespace linkvane
