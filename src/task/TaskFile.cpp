// The table of task-file keys, and reading, writing and setting a task by it.
#include "task/TaskFile.h"

#include "support/IniFile.h"
#include "support/IntegerText.h"
#include "support/TextTrim.h"

#include <algorithm>

namespace linkvane {
namespace {

// Each macro fills only the accessor for its kind and leaves the others null, so every caller must
// switch on Kind before calling an accessor. The accessor is a captureless lambda, which converts
// to the plain function pointer that TTaskKey holds; expr names a field path within TTaskParams.
#define LV_TEXT(section, key, def, expr)                                                           \
    TTaskKey {                                                                                     \
        section, key, TTaskKeyKind::Text, def, 0,                                                  \
            [](TTaskParams& p) -> std::string& { return p.expr; }, nullptr, nullptr, nullptr       \
    }
// DefaultText is empty, so a missing integer key passes "" to SetFromValue and ends up with
// DefaultValue.
#define LV_INT(section, key, def, expr)                                                            \
    TTaskKey {                                                                                     \
        section, key, TTaskKeyKind::Integer, "", def, nullptr,                                     \
            [](TTaskParams& p) -> int32_t& { return p.expr; }, nullptr, nullptr                    \
    }
// The type enums are one byte each; the key reads and writes that byte as
// stored, known value or not.
#define LV_ONE_BASED(section, key, def, expr)                                                      \
    TTaskKey {                                                                                     \
        section, key, TTaskKeyKind::OneBased, "", def, nullptr, nullptr,                           \
            [](TTaskParams& p) -> uint8_t& { return reinterpret_cast<uint8_t&>(p.expr); }, nullptr \
    }
// The default is the text "YES" or "NO", and DefaultValue stays 0; TaskKeyHasDefault compares a
// flag's written text with that text.
#define LV_YES_NO(section, key, def, expr)                                                         \
    TTaskKey {                                                                                     \
        section, key, TTaskKeyKind::YesNo, def, 0, nullptr, nullptr, nullptr,                      \
            [](TTaskParams& p) -> bool& { return p.expr; }                                         \
    }
// Keys that a task file holds only when they are set (see WrittenWhenSet).
#define LV_WHEN_SET(key_definition)                                                                \
    [] {                                                                                           \
        TTaskKey k = key_definition;                                                               \
        k.WrittenWhenSet = true;                                                                   \
        return k;                                                                                  \
    }()
// The inner definition is built, copied and given Least inside an immediately called lambda, which
// lets LV_AT_LEAST and LV_WHEN_SET nest in either order.
#define LV_AT_LEAST(least, key_definition)                                                         \
    [] {                                                                                           \
        TTaskKey k = key_definition;                                                               \
        k.Least = least;                                                                           \
        return k;                                                                                  \
    }()

// Table order is the order keys are written and searched. DBConnectionFileName occurs in both
// Input and Output, so its bare name is shared: FindTaskKey refuses it and QualifiedName gives
// "Input.DBConnectionFileName" or "Output.DBConnectionFileName".
const std::vector<TTaskKey> kTaskKeys = {
    LV_TEXT("Input", "TaskName", "", InputParam.TaskName),
    LV_ONE_BASED("Input", "InputType", 1, InputParam.InputType),
    LV_TEXT("Input", "PostTargetURL", "", InputParam.PostTargetURL),
    LV_TEXT("Input", "URLPrefix", "", InputParam.URLPrefix),
    LV_TEXT("Input", "URLMidListFileName", "", InputParam.URLMidListFileName),
    LV_YES_NO("Input", "URLMidIsUnicode", "NO", InputParam.URLMidIsUnicode),
    LV_TEXT("Input", "URLSuffix", "", InputParam.URLSuffix),
    LV_TEXT("Input", "DBConnectionFileName", "", InputParam.DBConnectionFileName),
    LV_TEXT("Input", "URLSQL", "", InputParam.URLSQL),
    LV_TEXT("Input", "InitURL", "", InputParam.InitURL),
    LV_WHEN_SET(LV_TEXT("Input", "SitemapURL", "", InputParam.SitemapURL)),
    LV_TEXT("Extract", "LinkCollectionNodePath", ".A", ExtractParam.LinkCollectionNodePath),
    LV_TEXT("Extract", "LinkRelativeNodePath", "", ExtractParam.LinkRelativeNodePath),
    LV_TEXT("Extract", "NextPageNodePath", "", ExtractParam.NextPageNodePath),
    LV_TEXT("Extract", "NextPageNodeKeyword", "", ExtractParam.NextPageNodeKeyword),
    LV_TEXT("Extract", "LinkURL_Pattern", "", ExtractParam.LinkURL_Pattern),
    LV_TEXT("Extract", "LinkURL_Keywords_Include", "", ExtractParam.LinkURL_Keywords_Include),
    LV_TEXT("Extract", "LinkURL_Keywords_Exclude", "", ExtractParam.LinkURL_Keywords_Exclude),
    LV_TEXT("Extract", "LinkText_Keywords_Include", "", ExtractParam.LinkText_Keywords_Include),
    LV_TEXT("Extract", "LinkText_Keywords_Exclude", "", ExtractParam.LinkText_Keywords_Exclude),
    LV_INT("Extract", "LinkText_Length_Min", 1, ExtractParam.LinkText_Length_Min),
    LV_INT("Extract", "LinkText_Length_Max", 500, ExtractParam.LinkText_Length_Max),
    LV_TEXT("Extract", "ExtraDataRelativeNodePath", "", ExtractParam.ExtraDataRelativeNodePath),
    LV_ONE_BASED("Output", "OutputType", 1, OutputParam.OutputType),
    LV_ONE_BASED("Output", "LayoutType", 1, OutputParam.LayoutType),
    LV_TEXT("Output", "OutputTextFileName", "", OutputParam.OutputTextFileName),
    LV_TEXT("Output", "DBConnectionFileName", "", OutputParam.DBConnectionFileName),
    LV_TEXT("Output", "TableSQL", "", OutputParam.TableSQL),
    LV_TEXT("Output", "URLDataPattern", "", OutputParam.URLDataPattern),
    LV_INT("Options", "MinRepeatTimes", 100, MinRepeatTimes),
    LV_INT("Options", "MinWaitSeconds", 0, MinWaitSeconds),
    LV_INT("Options", "MaxWaitSeconds", 90, MaxWaitSeconds),
    LV_WHEN_SET(LV_AT_LEAST(0, LV_INT("Options", "PrefetchCount", 16, RunOptions.PrefetchCount))),
    LV_WHEN_SET(
        LV_AT_LEAST(1, LV_INT("Options", "PrefetchPerHost", 8, RunOptions.PrefetchPerHost))),
    LV_WHEN_SET(
        LV_AT_LEAST(1, LV_INT("Options", "PrefetchMemoryMB", 64, RunOptions.PrefetchMemoryMB))),
    LV_WHEN_SET(LV_AT_LEAST(1, LV_INT("Options", "PageMemoryMB", 1024, RunOptions.PageMemoryMB))),
    LV_WHEN_SET(LV_AT_LEAST(0, LV_INT("Options", "HostDelayMs", 0, RunOptions.HostDelayMs))),
    LV_WHEN_SET(LV_YES_NO("Options", "RespectRobotsTxt", "NO", RunOptions.RespectRobotsTxt)),
    LV_WHEN_SET(LV_YES_NO("Options", "ClaimRows", "YES", RunOptions.ClaimRows)),
    LV_WHEN_SET(
        LV_AT_LEAST(1, LV_INT("Options", "ClaimLeaseSeconds", 600, RunOptions.ClaimLeaseSeconds))),
    LV_WHEN_SET(LV_TEXT("Options", "WorkerName", "", RunOptions.WorkerName)),
    LV_WHEN_SET(LV_TEXT("Options", "CAFileName", "", RunOptions.CAFileName)),
    LV_WHEN_SET(LV_TEXT("Options", "UserAgent", "", RunOptions.UserAgent)),
    LV_WHEN_SET(LV_AT_LEAST(0, LV_INT("Options", "RetryCount", 0, RunOptions.RetryCount))),
    LV_WHEN_SET(LV_AT_LEAST(0, LV_INT("Options", "RetryDelayMs", 1000, RunOptions.RetryDelayMs))),
    LV_WHEN_SET(LV_TEXT("Options", "FailedListFileName", "", RunOptions.FailedListFileName)),
    LV_WHEN_SET(LV_TEXT("Options", "CutListFileName", "", RunOptions.CutListFileName)),
    LV_WHEN_SET(LV_TEXT("Options", "Scroll", "", RunOptions.Scroll)),
    LV_WHEN_SET(LV_YES_NO("Options", "SkipErrorPages", "NO", RunOptions.SkipErrorPages)),
    LV_WHEN_SET(
        LV_AT_LEAST(0, LV_INT("Options", "RevisitAfterHours", 0, RunOptions.RevisitAfterHours))),
    LV_WHEN_SET(LV_YES_NO("Options", "CanonicalURLs", "NO", RunOptions.CanonicalURLs)),
    LV_WHEN_SET(LV_TEXT("Options", "CanonicalDropParams", "", RunOptions.CanonicalDropParams)),
};

#undef LV_TEXT
#undef LV_INT
#undef LV_ONE_BASED
#undef LV_YES_NO
#undef LV_WHEN_SET
#undef LV_AT_LEAST

// Scans the whole table on every call; a count above one means at least two sections use the name,
// compared without regard to ASCII case.
bool KeyNameShared(const TTaskKey& key) {
    return std::count_if(kTaskKeys.begin(), kTaskKeys.end(),
                         [&](const TTaskKey& k) { return SameTextAscii(k.Key, key.Key); }) > 1;
}

/// Whether Text is written as an integer, in range or not.
bool WrittenAsInteger(std::string_view Text) {
    // A sign is looked for only when there is no hex prefix, so "-0x10" counts as no integer.
    // "99999999999" counts as one, which lets the warning say "out of the range"; "12a", "+" and
    // "" do not.
    std::string_view t = TrimBlanksView(Text);
    bool hex = false;
    if (t.starts_with("0x") || t.starts_with("0X")) {
        t.remove_prefix(2);
        hex = true;
    } else if (t.starts_with("$")) {
        t.remove_prefix(1);
        hex = true;
    } else if (t.starts_with("+") || t.starts_with("-")) {
        t.remove_prefix(1);
    }
    return !t.empty() && std::all_of(t.begin(), t.end(), [hex](char c) {
        return (c >= '0' && c <= '9') ||
               (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

/// The integer an Integer or OneBased key takes from a value: the default
/// when the value is no number or less than the key's least value.
int32_t IntegerOf(const TTaskKey& key, const std::string& value) {
    // For example, PrefetchPerHost (least 1, default 8) with the value "0" gets 8, and "abc" also
    // gets 8.
    const std::optional<int32_t> number = ParseInteger(value);
    return number && *number >= key.Least ? *number : key.DefaultValue;
}

/// A warning that an integer key's value is not used, and why.
void WarnIfNoNumber(const TTaskKey& key, const std::string& value,
                    std::vector<std::string>* Warnings) {
    // Text and YesNo keys never warn, and nothing happens without a Warnings list.
    if (!Warnings || (key.Kind != TTaskKeyKind::Integer && key.Kind != TTaskKeyKind::OneBased)) {
        return;
    }
    const std::optional<int32_t> number = ParseInteger(value);
    std::string why;
    if (!number) {
        // ParseInteger rejects both out-of-range and malformed text; WrittenAsInteger tells these
        // two cases apart for the message.
        why = WrittenAsInteger(value)
                  ? "is out of the range of an integer (-2147483648 to 2147483647)"
                  : "is not an integer";
    } else if (*number < key.Least) {
        // OneBased keys keep Least at INT32_MIN, so this applies only to the integer keys given a
        // least value.
        why = "is less than " + std::to_string(key.Least);
    } else {
        return;
    }
    // For example: "the value of PrefetchPerHost, '0', is less than 1: the default 8 is used".
    Warnings->push_back("the value of " + key.QualifiedName() + ", '" + value + "', " + why +
                        ": the default " + std::to_string(key.DefaultValue) + " is used");
}

// The limit is TIniFile's, and the same text serves file reads and `--set` alike.
std::string CutValueWarning(const TTaskKey& key) {
    return "the value of " + key.QualifiedName() + " is longer than " +
           std::to_string(TIniFile::MaxValueLength) + " characters: only its first " +
           std::to_string(TIniFile::MaxValueLength) + " are read";
}

/// Sets a field from a value that is present (already trimmed and unquoted).
void SetFromValue(const TTaskKey& key, TTaskParams& params, const std::string& value) {
    // Calls only the accessor that matches Kind, the one the table filled in.
    switch (key.Kind) {
    case TTaskKeyKind::Text:
        key.TextField(params) = value;
        break;
    case TTaskKeyKind::Integer:
        key.IntegerField(params) = IntegerOf(key, value);
        break;
    case TTaskKeyKind::OneBased:
        // Held in 8 bits without a check: a file value 0 becomes 255.
        key.ByteField(params) =
            static_cast<uint8_t>(ParseInteger(value).value_or(key.DefaultValue) - 1);
        break;
    case TTaskKeyKind::YesNo:
        // Only "yes" in any letter case sets the flag; "1", "TRUE" and "" all clear it.
        key.FlagField(params) = UpperAscii(value) == "YES";
        break;
    }
}

} // namespace

std::string TTaskKey::QualifiedName() const {
    // A shared name needs its section to be unambiguous; any other key is named bare.
    return KeyNameShared(*this) ? std::string(Section) + "." + Key : std::string(Key);
}

const std::vector<TTaskKey>& TaskKeys() {
    return kTaskKeys;
}

// A qualified match is tried first across the whole table, so "Output.DBConnectionFileName" is
// found even though its bare name is refused. Unshared keys also accept the qualified form.
const TTaskKey* FindTaskKey(const std::string& name) {
    for (const auto& key : kTaskKeys) {
        if (SameTextAscii(name, std::string(key.Section) + "." + key.Key)) {
            return &key;
        }
    }
    for (const auto& key : kTaskKeys) {
        if (SameTextAscii(name, key.Key)) {
            // The first bare match decides: a shared name returns null instead of picking one of
            // its sections.
            return KeyNameShared(key) ? nullptr : &key;
        }
    }
    return nullptr;
}

void ReadTaskKeys(const TIniFile& ini, TTaskParams& params, std::vector<std::string>* Warnings) {
    if (Warnings) {
        // A NUL byte marks binary content; reading still goes on with whatever keys parse.
        if (ini.Text().find('\0') != std::string::npos) {
            Warnings->push_back("the task file is not a text file");
        }
        // All keys' sections are checked, which covers the four sections named in the message.
        if (std::none_of(kTaskKeys.begin(), kTaskKeys.end(),
                         [&](const TTaskKey& k) { return ini.SectionExists(k.Section); })) {
            Warnings->push_back("the task file has none of the sections [Input], "
                                "[Extract], [Output] and [Options]: every key takes its default");
        }
    }
    // Every field is assigned from its key or its default, so earlier contents of params never
    // survive a read; DefaultTaskParams relies on this.
    for (const auto& key : kTaskKeys) {
        const auto value = ini.ReadValue(key.Section, key.Key);
        // A missing integer key reads its empty default text as not a number,
        // which gives the key's default value.
        SetFromValue(key, params, value ? *value : std::string(key.DefaultText));
        // Only values present in the file can warn; defaults never do.
        if (value && Warnings) {
            if (ini.ValueCut(key.Section, key.Key)) {
                Warnings->push_back(CutValueWarning(key));
            }
            WarnIfNoNumber(key, *value, Warnings);
        }
    }
    auto& extract = params.ExtractParam;
    // This runs after all keys are read, so the table order of the keyword and the path does not
    // matter.
    if (extract.NextPageNodePath.empty() && !extract.NextPageNodeKeyword.empty()) {
        extract.NextPageNodePath = BuildNextPagePath(extract.NextPageNodeKeyword);
    }
}

TTaskParams DefaultTaskParams() {
    TTaskParams params;
    // An empty TIniFile has no values, so every key takes its default, and no warnings are
    // collected.
    ReadTaskKeys(TIniFile(), params);
    return params;
}

std::string TaskKeyValueText(const TTaskKey& key, const TTaskParams& params) {
    // The accessors return non-const references, so a const TTaskParams has to be cast to call
    // them.
    auto& p = const_cast<TTaskParams&>(params); // the accessors only read here
    switch (key.Kind) {
    case TTaskKeyKind::Text:
        return key.TextField(p);
    case TTaskKeyKind::Integer:
        return std::to_string(key.IntegerField(p));
    case TTaskKeyKind::OneBased:
        // The file value the byte was read from (a file value 0 is held as
        // 255), so saving keeps what the file said.
        return std::to_string((key.ByteField(p) + 1) & 0xFF);
    case TTaskKeyKind::YesNo:
        // Written in upper case whatever case the file used, so "yes" is saved as "YES".
        return key.FlagField(p) ? "YES" : "NO";
    }
    // Reached only for a Kind outside the four handled above.
    return {};
}

bool TaskKeyHasDefault(const TTaskKey& key, const TTaskParams& params) {
    // The written text is compared, so for OneBased a byte 0 gives "1", which matches DefaultValue
    // 1; Text keys compare with defaults such as ".A".
    const std::string value = TaskKeyValueText(key, params);
    switch (key.Kind) {
    case TTaskKeyKind::Text:
    case TTaskKeyKind::YesNo:
        return value == key.DefaultText;
    case TTaskKeyKind::Integer:
    case TTaskKeyKind::OneBased:
        return value == std::to_string(key.DefaultValue);
    }
    return false;
}

void WriteTaskKeys(TIniFile& ini, const TTaskParams& params) {
    for (const auto& key : kTaskKeys) {
        // A when-set key at its default is omitted only while the file lacks it. Once the file
        // holds the key, it is rewritten, so a value set back to its default replaces the old one
        // in the file. For example, PrefetchCount 16 is not written into a new file.
        if (key.WrittenWhenSet && TaskKeyHasDefault(key, params) &&
            !ini.ValueExists(key.Section, key.Key)) {
            continue;
        }
        // All other keys are written every time, even when empty.
        ini.WriteString(key.Section, key.Key, TaskKeyValueText(key, params));
    }
}

void SetTaskKeyFromText(const TTaskKey& key, TTaskParams& params, const std::string& valueText,
                        std::vector<std::string>* Warnings) {
    // ParseValueText applies the same unquoting and length limit as a file read, so the same text
    // sets the same value either way.
    const std::string value = TIniFile::ParseValueText(valueText);
    SetFromValue(key, params, value);
    if (Warnings && TIniFile::ValueTextCut(valueText)) {
        Warnings->push_back(CutValueWarning(key));
    }
    // WarnIfNoNumber itself returns at once when Warnings is null.
    WarnIfNoNumber(key, value, Warnings);
}

void SetTaskKeys(TTaskParams& params, const std::vector<TTaskKeySetting>& settings,
                 std::vector<std::string>* Warnings) {
    auto& extract = params.ExtractParam;
    // Decided from the old keyword before any setting is applied: the path counts as derived if it
    // is empty or equals the path built from that keyword.
    const bool pathFromKeyword =
        extract.NextPageNodePath.empty() ||
        extract.NextPageNodePath == BuildNextPagePath(extract.NextPageNodeKeyword);
    // The table keys are compared by address; both bare names are unshared, so these lookups find
    // keys.
    const TTaskKey* keywordKey = FindTaskKey("NextPageNodeKeyword");
    const TTaskKey* pathKey = FindTaskKey("NextPageNodePath");
    bool keywordSet = false;
    bool pathSet = false;
    for (const TTaskKeySetting& setting : settings) {
        // Each setting.Key is dereferenced without a check, so every setting must carry a key from
        // the table.
        SetTaskKeyFromText(*setting.Key, params, setting.Value, Warnings);
        keywordSet = keywordSet || setting.Key == keywordKey;
        pathSet = pathSet || setting.Key == pathKey;
    }
    // For example, keyword "Next" with path ".A(PosText('Next')<10)[1#]", then `--set
    // NextPageNodeKeyword=More`, rebuilds the path with "More". An emptied keyword clears the
    // path, and a path set in the same call wins.
    if (keywordSet && !pathSet && pathFromKeyword) {
        extract.NextPageNodePath = extract.NextPageNodeKeyword.empty()
                                       ? std::string()
                                       : BuildNextPagePath(extract.NextPageNodeKeyword);
    }
}

std::string BuildNextPagePath(const std::string& Keyword) {
    // "rel=next" gives ".A(PosHTML('rel=next')>0)[1#]", while "Next" gives
    // ".A(PosText('Next')<10)[1#]".
    if (Keyword.find('=') != std::string::npos) {
        return ".A(PosHTML('" + Keyword + "')>0)[1#]";
    }
    return ".A(PosText('" + Keyword + "')<10)[1#]";
}

} // namespace linkvane
