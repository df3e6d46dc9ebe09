// The engine contract shared with the static engine, run for the browser engine.
#include "testlib/WebBrowserContract.h"

namespace linkvane::test {

INSTANTIATE_TEST_SUITE_P(Browser, WebBrowserContract, ::testing::Values("browser"));

} // namespace linkvane::test
