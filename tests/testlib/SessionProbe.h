// What a run session keeps to itself (its runner and its task control), for
// the tests that check those parts through a session.
#pragma once

#include "control/RunSession.h"
#include "control/TaskControl.h"
#include "runner/uURLExtractor.h"

namespace linkvane::test {

/// The session's parts, which no host of a session may reach.
struct TRunSessionProbe {
    static TURLExtractor& Runner(TRunSession& Session) { return *Session.m_runner; }
    static TTaskControl& Tasks(TRunSession& Session) { return *Session.m_tasks; }
};

} // namespace linkvane::test
