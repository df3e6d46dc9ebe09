// What the task dialog and the speed options dialog decide: their contents,
// the checks on OK, and what confirming them changes in the task.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace linkvane {

class TLoadedTask;
class TURLExtractor;
struct TTaskParams;

// What the task parameters dialog and the speed options dialog decide: how
// they are filled from the task, when they may close, and what confirming
// them changes. The dialogs only show these values and hand them back.

/// The contents of the task parameters dialog, as its controls hold them.
struct TParamFormValues {
    // "Input URLs"
    std::string URLPrefix;
    std::string URLListFileName;
    bool URLMidIsUnicode = false;
    std::string URLSuffix;
    // "How to Extract"
    std::string URLMask;
    std::string TextMinLength; ///< combo text, converted when applied
    std::string TextMaxLength;
    std::string NextPageKeyword;
    /// The keyword memos: one keyword a line.
    std::string TextIncludeKeywords;
    std::string TextExcludeKeywords;
    std::string URLIncludeKeywords;
    std::string URLExcludeKeywords;
    // "Output"
    int OutputLayout = 0; ///< the selected layout item (LayoutType - 1); -1 when none is
    std::string OutputFileName;
    // "Advanced": every other key of the task file
    std::string TaskName;
    int InputType = 1; ///< as in the task file, 1-based
    std::string PostTargetURL;
    std::string InitURL;
    std::string InputDBConnectionFileName;
    std::string URLSQL;
    std::string LinkCollectionNodePath;
    std::string LinkRelativeNodePath;
    std::string NextPageNodePath;
    std::string ExtraDataRelativeNodePath;
    std::string URLDataPattern;
    int OutputType = 1; ///< as in the task file, 1-based
    std::string OutputDBConnectionFileName;
    std::string TableSQL;
    int32_t MaxWaitSeconds = 0;
    /// The lines of the URL list file as the "Input URLs" tab shows them
    /// (not a task key: they are saved to the list file).
    std::string URLListText;
    /// The lines were edited since the tab was filled.
    bool URLListEdited = false;
    /// The task has no file yet: typed lines stay with it until it is saved
    /// (nothing is written on OK).
    bool Untitled = false;

    bool operator==(const TParamFormValues&) const = default;
};

/// A field of the task dialog that the checks on OK can find fault with.
enum class TParamField {
    None,
    URLListFileName,
    TextMinLength,
    TextMaxLength,
    URLMask,
    OutputFileName,
    LinkCollectionNodePath,
    LinkRelativeNodePath,
    NextPageNodePath,
    ExtraDataRelativeNodePath,
};

/// What keeps the task dialog open: the field in error and the warning.
struct TParamProblem {
    TParamField Field = TParamField::None;
    std::string Message;

    explicit operator bool() const { return Field != TParamField::None; }
    bool operator==(const TParamProblem&) const = default;
};

/// The dialog's contents for the task of Params.
TParamFormValues FillParamForm(const TTaskParams& Params);

/// The first problem that keeps the dialog open, tab by tab, or none when
/// it may close with OK. Only what the task's types use is checked: the
/// list file of a run over a URL list must exist; the output file's folder must exist when the run
/// writes text files (relative names count from BaseDir; an empty name
/// fails); a missing list file passes when lines were typed for it (for a
/// task without a file, lines shown are enough). The lengths must be integers,
/// the URL mask and the four NodePaths must compile.
TParamProblem CheckParamForm(const TParamFormValues& Values, const std::string& BaseDir);

/// The lines of the list file ListFile (relative names count from BaseDir),
/// one a line, for the "Input URLs" tab; empty when there is no such file.
std::string URLListText(const std::string& ListFile, bool IsUnicode, const std::string& BaseDir);
/// Whether the tab's lines must be saved on OK: they were edited and the
/// list has a name.
bool URLListNeedsSaving(const TParamFormValues& Values);
/// Writes the tab's lines to the list file, each ended by CR LF (UTF-16
/// little-endian when IsUnicode, UTF-8 otherwise); the message "Cannot write
/// '%s': %s" when that fails, empty when it worked.
std::string SaveURLListText(const std::string& ListFile, bool IsUnicode, const std::string& Text,
                            const std::string& BaseDir);

/// The folder a browse button's file dialog starts in: that of the field's
/// name (relative names count from BaseDir), or BaseDir for an empty field.
std::string BrowseStartDir(const std::string& FieldText, const std::string& BaseDir);

/// Applies a confirmed dialog to the loaded task. Shown is what the dialog
/// was filled with, Confirmed what it held at OK.
///
/// The input URL fields, the mask, the lengths, the keyword lists, the layout
/// and the output file name are taken as they stand. A next-page keyword that
/// differs from the task's (letter case counts) gives a new NextPageNodePath
/// (DialogNextPagePath); an unchanged keyword leaves the path as it is. An
/// "Advanced" field is taken only when the user changed it, so nothing the
/// user did not edit changes; a NextPageNodePath edited there wins over the
/// one a new keyword gives. No layout selected keeps the task's LayoutType.
///
/// A task without a file keeps the lines typed for it (see
/// TLoadedTask::TypedList): the list name it came with is dropped then, so
/// saving names the list after the task file, while a name the user gave
/// stays.
///
/// The groups are applied in order: input, extract, output. A length that is
/// not an integer raises "'%s' is not a valid integer value" once the input
/// group has been applied; nothing after it changes then.
void ApplyParamForm(TLoadedTask& Task, const TParamFormValues& Shown,
                    const TParamFormValues& Confirmed);

/// The memo text of a keyword list: one item a line.
std::string KeywordMemoText(const std::string& ListText);
/// The keyword list text of a memo: each line one item (a line break after
/// the last line adds none; empty lines between others are empty items),
/// quoted where needed.
std::string MemoKeywordListText(const std::string& MemoText);

/// The path the dialog writes for a next-page keyword: the first A element
/// whose text holds it (the keyword put in unchanged); empty for no keyword.
std::string DialogNextPagePath(const std::string& Keyword);

/// The integer a field holds: decimal with a sign, or hexadecimal after
/// "0x" or "$", blanks allowed before it; otherwise raises
/// "'%s' is not a valid integer value". No range check.
int32_t IntegerValue(const std::string& Text);

/// The parser's message for a NodePath text, or an empty text when it parses.
std::string NodePathProblem(const std::string& Path);
/// The message for a URL mask that cannot be compiled, or an empty text (an
/// empty mask lets every address through).
std::string URLMaskProblem(const std::string& Mask);

/// The texts of the speed options dialog.
struct TSpeedOptionTexts {
    std::string MinRepeatTimes;
    std::string MinWaitSeconds;
    // How pages are fetched (the task's defaults unless set).
    std::string PrefetchCount = "16";
    std::string PrefetchPerHost = "8";
    std::string HostDelayMs = "0";
    bool RespectRobotsTxt = false;

    bool operator==(const TSpeedOptionTexts&) const = default;
};

/// A field of the speed options dialog.
enum class TSpeedField {
    None,
    MinWaitSeconds,
    MinRepeatTimes,
    PrefetchCount,
    PrefetchPerHost,
    HostDelayMs
};

/// The first field of Texts that is not an integer, in the order they are
/// applied, with the message; none when all are.
std::pair<TSpeedField, std::string> CheckSpeedOptionTexts(const TSpeedOptionTexts& Texts);

/// The text of a data link file (".udl") that connects to Target: a SQLite
/// database file (a relative name counts from the data link file's folder),
/// or, with PostgreSQL, a server given as a "postgresql://" URI.
std::string DataLinkText(bool PostgreSQL, const std::string& Target);
/// What is wrong with Target for the "New connection" form; empty when it
/// will do.
std::string DataLinkTargetProblem(bool PostgreSQL, const std::string& Target);

/// Why the fetch-ahead options of the speed options dialog do nothing with the
/// window's browser (shown on the disabled controls); empty when that
/// browser fetches by them.
std::string FetchOptionsUnusedReason(bool BrowserFetchesAhead);

/// The task's repeat count and wait seconds in decimal, and its fetch options.
TSpeedOptionTexts FillSpeedOptions(const TTaskParams& Params);

/// Applies a confirmed speed options dialog: the wait seconds are converted
/// first, then the repeat count, then the fetch texts (any may raise "'%s' is
/// not a valid integer value", and nothing changes then); the task's
/// MaxWaitSeconds becomes RememberedMaxWaitSeconds, the value it held when the
/// dialog opened; then the page waits follow the task's three values at
/// once, and a run under way fetches by the new options from its next fetch.
void ApplySpeedOptionTexts(TURLExtractor& Runner, int32_t RememberedMaxWaitSeconds,
                           const TSpeedOptionTexts& Texts);

} // namespace linkvane
