// The run command's arguments as task settings: the keys that --set and the one-key options give.
#pragma once

#include "task/TaskFile.h"

#include <ostream>
#include <string>
#include <vector>

namespace linkvane::cli {

struct TRunArgs;

/// The task keys a `run` command line sets, in the order they apply.
class TRunSettings {
public:
    /// The settings of Args. A run without a task file starts from the
    /// template with fast page reads and results on stdout; its file names
    /// count from the current folder, not the template's. `-o` writes a text
    /// file and `-f` (or the output's extension) picks the layout.
    explicit TRunSettings(const TRunArgs& Args);

    bool Empty() const { return m_Keys.empty(); }
    /// Sets the keys in Params, as if the task file had held them; a value
    /// that is not what its key takes is reported on Err.
    void Apply(TTaskParams& Params, std::ostream& Err) const;

private:
    std::vector<TTaskKeySetting> m_Keys;
};

} // namespace linkvane::cli
