#include "support/Version.h"

namespace linkvane {

const char* ProgramVersion() {
    return LINKVANE_VERSION;
}

} // namespace linkvane
