// A process-wide count of the user's requests to stop, noted from signal handlers.
#pragma once

namespace linkvane {

/// Notes one request to stop (a stop signal); safe in a signal handler.
void NoteStopRequest() noexcept;
/// How many requests to stop were noted so far. A blocking read that must
/// give way to them (a URL list on a pipe) compares this with its start.
int StopRequests() noexcept;

} // namespace linkvane
