// A process-wide count of the user's requests to stop, noted from signal handlers.
#include "support/StopRequests.h"

#include <atomic>

namespace linkvane {
namespace {

std::atomic<int> g_StopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

void NoteStopRequest() noexcept {
    g_StopRequests.fetch_add(1);
}

int StopRequests() noexcept {
    return g_StopRequests.load();
}

} // namespace linkvane
