#pragma once

#include <cstdint>
#include <string>

namespace linkvane {

class TURLExtractor;

// What the task parameters dialog and the speed options dialog decide: how
// they are filled from the runner, when they may close, and what confirming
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

    bool operator==(const TParamFormValues&) const = default;
};

/// The dialog's contents for the runner's task.
TParamFormValues FillParamForm(const TURLExtractor& Runner);

/// The folder that the dialog's checks resolve relative names against: that
/// of TaskFile, or the program's folder for a task without a file.
std::string ParamFormBaseDir(const std::string& TaskFile);

/// The warning that keeps the dialog open, or an empty text when it may close
/// with OK: the list file must exist and the output file's folder too
/// (relative names count from BaseDir; an empty name fails).
std::string CheckParamForm(const TParamFormValues& Values, const std::string& BaseDir);

/// The folder a browse button's file dialog starts in: that of the field's
/// name (relative names count from BaseDir), or BaseDir for an empty field.
std::string BrowseStartDir(const std::string& FieldText, const std::string& BaseDir);

/// Applies a confirmed dialog to the runner. Shown is what the dialog was
/// filled with, Confirmed what it held at OK.
///
/// The input URL fields, the mask, the lengths, the keyword lists, the layout
/// and the output file name are taken as they stand. A next-page keyword that
/// differs from the task's (letter case counts) gives a new NextPageNodePath
/// (DialogNextPagePath); an unchanged keyword leaves the path as it is. An
/// "Advanced" field is taken only when the user changed it, so nothing the
/// user did not edit changes; a NextPageNodePath edited there wins over the
/// one a new keyword gives. No layout selected keeps the task's LayoutType.
///
/// The groups are applied in order: input, extract, output. A length that is
/// not an integer raises "'%s' is not a valid integer value" once the input
/// group has been applied; nothing after it changes then.
void ApplyParamForm(TURLExtractor& Runner, const TParamFormValues& Shown,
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
    std::string PrefetchCount = "0";
    std::string PrefetchPerHost = "4";
    std::string HostDelayMs = "0";
    bool RespectRobotsTxt = false;

    bool operator==(const TSpeedOptionTexts&) const = default;
};

/// The runner's repeat count and wait seconds in decimal.
TSpeedOptionTexts FillSpeedOptions(const TURLExtractor& Runner);

/// Applies a confirmed speed options dialog: the wait seconds are converted
/// first, then the repeat count, then the fetch texts (any may raise "'%s' is
/// not a valid integer value", and nothing changes then); the runner's
/// MaxWaitSeconds becomes RememberedMaxWaitSeconds, the value it held when the
/// dialog opened; then the page waits follow the runner's three values at
/// once, and a run under way fetches by the new options from its next fetch.
void ApplySpeedOptionTexts(TURLExtractor& Runner, int32_t RememberedMaxWaitSeconds,
                           const TSpeedOptionTexts& Texts);

} // namespace linkvane
