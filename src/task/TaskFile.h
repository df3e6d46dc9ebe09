// The table of task-file keys, and reading, writing and setting a task by it.
#pragma once

#include "task/TaskParams.h"

#include <string>
#include <vector>

namespace linkvane {

class TIniFile;

enum class TTaskKeyKind {
    Text,     ///< the value as read
    Integer,  ///< a 32-bit integer
    OneBased, ///< an integer stored 1-based in the file and 0-based in 8 bits in memory
    YesNo,    ///< "YES" (any letter case) is true, anything else false
};

/// One key of the task file. The table of keys is the one place that load,
/// save, `show` and `--set` share, so they cannot drift apart.
struct TTaskKey {
    const char* Section;
    const char* Key;
    TTaskKeyKind Kind;
    const char* DefaultText; ///< for Text and YesNo keys missing from a file
    int32_t DefaultValue;    ///< for Integer and OneBased keys missing or not a valid integer
    std::string& (*TextField)(TTaskParams&);
    int32_t& (*IntegerField)(TTaskParams&);
    uint8_t& (*ByteField)(TTaskParams&);
    bool& (*FlagField)(TTaskParams&);
    /// Written only when its value differs from the default or the file
    /// already holds the key (the keys beyond the original task file).
    bool WrittenWhenSet = false;
    /// The least value that makes sense for an Integer key; a smaller one
    /// gets a warning, and the default is used.
    int32_t Least = INT32_MIN;

    /// The name `--set` knows the key by: the key itself, or "Section.Key"
    /// for a key that two sections share.
    std::string QualifiedName() const;
};

/// Every key in the order in which a task file is written.
const std::vector<TTaskKey>& TaskKeys();

/// The key named "Key" or "Section.Key" (without regard to case), or null when
/// there is none or the bare name is shared by two sections.
const TTaskKey* FindTaskKey(const std::string& name);

/// Reads every field from its key or that key's default, then derives
/// NextPageNodePath from NextPageNodeKeyword when the path is empty. Where
/// reading changes what the file says, a warning ("the value of Key ...")
/// goes into Warnings (when given): a value cut at 2047 characters, a number
/// that is none (its default is used), a file that is not text or has none
/// of the sections.
void ReadTaskKeys(const TIniFile& ini, TTaskParams& params,
                  std::vector<std::string>* Warnings = nullptr);

/// A task with every key at the value it takes when a file lacks it (what
/// a new task holds where there is no template task).
TTaskParams DefaultTaskParams();

/// Writes the keys in table order; an empty value keeps its key. A key
/// written only when set is left out while it holds its default and the file
/// does not have it yet.
void WriteTaskKeys(TIniFile& ini, const TTaskParams& params);

/// The value text written for a key.
std::string TaskKeyValueText(const TTaskKey& key, const TTaskParams& params);

/// Whether the key holds the value it takes when a file lacks it.
bool TaskKeyHasDefault(const TTaskKey& key, const TTaskParams& params);

/// Sets a field from a value text as if it had been read from a task file
/// (quotes, hexadecimal integers, the 1-based types and "YES" as there); a
/// number that is none gets a warning into Warnings (when given).
void SetTaskKeyFromText(const TTaskKey& key, TTaskParams& params, const std::string& valueText,
                        std::vector<std::string>* Warnings = nullptr);

/// One key and the value text it is to take (the command line's `--set`).
struct TTaskKeySetting {
    const TTaskKey* Key = nullptr;
    std::string Value;
};

/// Sets the keys in order, each as SetTaskKeyFromText does. A next-page path
/// that is empty or was built from the old keyword follows a new keyword,
/// as it would had the file held that keyword, unless the path is set too.
void SetTaskKeys(TTaskParams& params, const std::vector<TTaskKeySetting>& settings,
                 std::vector<std::string>* Warnings = nullptr);

/// The next-page path derived from a next-page keyword: with "=" in the
/// keyword the first link whose HTML holds it, otherwise the first link whose
/// text holds it near its start. The keyword is put in unchanged.
std::string BuildNextPagePath(const std::string& Keyword);

} // namespace linkvane
