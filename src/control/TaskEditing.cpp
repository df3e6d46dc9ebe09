// What the task dialog and the speed options dialog decide, and applying
// what they confirm to the task.
#include "control/TaskEditing.h"

#include "query/ExpressParse.h"
#include "runner/EntryList.h"
#include "runner/uURLExtractor.h"
#include "support/Exception.h"
#include "support/IntegerText.h"
#include "support/KeywordList.h"
#include "support/Mask.h"
#include "support/PathTools.h"
#include "support/SystemTools.h"
#include "support/TextTrim.h"
#include "task/ListFileName.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tuple>

namespace linkvane {
namespace {

/// Target := Confirmed when the user changed the field.
template <typename TValue, typename TField>
bool TakeEdited(TField& Target, const TValue& Shown, const TValue& Confirmed) {
    // The comparison is with what the form showed, not with Target. A field the user left alone
    // therefore keeps the task's value even if it differs from the form. The answer tells callers
    // whether a query-relevant field changed.
    if (Shown == Confirmed)
        return false;
    Target = Confirmed;
    return true;
}

} // namespace

TParamFormValues FillParamForm(const TTaskParams& Params) {
    const TURLInputParam& input = Params.InputParam;
    const TURLExtractParam& extract = Params.ExtractParam;
    const TURLOutputParam& output = Params.OutputParam;

    // Numbers become decimal text and keyword lists become one keyword per line, the forms the
    // Apply functions parse back.
    TParamFormValues v;
    v.URLPrefix = input.URLPrefix;
    v.URLListFileName = input.URLMidListFileName;
    v.URLMidIsUnicode = input.URLMidIsUnicode;
    v.URLSuffix = input.URLSuffix;

    v.URLMask = extract.LinkURL_Pattern;
    v.TextMinLength = std::to_string(extract.LinkText_Length_Min);
    v.TextMaxLength = std::to_string(extract.LinkText_Length_Max);
    v.NextPageKeyword = extract.NextPageNodeKeyword;
    v.TextIncludeKeywords = KeywordMemoText(extract.LinkText_Keywords_Include);
    v.TextExcludeKeywords = KeywordMemoText(extract.LinkText_Keywords_Exclude);
    v.URLIncludeKeywords = KeywordMemoText(extract.LinkURL_Keywords_Include);
    v.URLExcludeKeywords = KeywordMemoText(extract.LinkURL_Keywords_Exclude);

    // A layout beyond the six selects nothing.
    v.OutputLayout = IsKnownType(output.LayoutType) ? TypeIndex(output.LayoutType) : -1;
    v.OutputFileName = output.OutputTextFileName;

    v.TaskName = input.TaskName;
    // The form holds input and output types as the numbers the task file uses. TypeFromFileNumber
    // turns them back when applying.
    v.InputType = FileNumber(input.InputType);
    v.PostTargetURL = input.PostTargetURL;
    v.InitURL = input.InitURL;
    v.InputDBConnectionFileName = input.DBConnectionFileName;
    v.URLSQL = input.URLSQL;
    v.LinkCollectionNodePath = extract.LinkCollectionNodePath;
    v.LinkRelativeNodePath = extract.LinkRelativeNodePath;
    v.NextPageNodePath = extract.NextPageNodePath;
    v.ExtraDataRelativeNodePath = extract.ExtraDataRelativeNodePath;
    v.URLDataPattern = output.URLDataPattern;
    v.OutputType = FileNumber(output.OutputType);
    v.OutputDBConnectionFileName = output.DBConnectionFileName;
    v.TableSQL = output.TableSQL;
    v.MaxWaitSeconds = Params.MaxWaitSeconds;
    return v;
}

TParamProblem CheckParamForm(const TParamFormValues& Values, const std::string& BaseDir) {
    using F = TParamField;
    // A missing list file is still accepted when lines were typed and they will be saved under the
    // edited name or kept by an untitled task. Relative names count from BaseDir.
    if (IsListRun(TypeFromFileNumber<TInputType>(Values.InputType)) &&
        !FileExists(ExpandRelativePath(BaseDir, Values.URLListFileName)) &&
        !((URLListNeedsSaving(Values) || Values.Untitled) && !Values.URLListText.empty()))
        return {F::URLListFileName,
                "URL midfix list file not exist: '" + Values.URLListFileName + "'!"};
    if (const std::string problem = URLMaskProblem(Values.URLMask); !problem.empty())
        return {F::URLMask, problem};
    // Both lengths must parse with no trailing blanks; for example, "12 " is refused. The first
    // failing field is the one reported.
    const std::pair<F, const std::string*> lengths[] = {{F::TextMinLength, &Values.TextMinLength},
                                                        {F::TextMaxLength, &Values.TextMaxLength}};
    for (const auto& [field, text] : lengths)
        if (!ParseInteger(*text, TTrailingBlanks::Refused))
            return {field, FormatMessage("'%s' is not a valid integer value", {*text})};
    // The output folder matters only for text-file output, and is checked on the name resolved
    // against BaseDir.
    if (WritesTextFiles(TypeFromFileNumber<TOutputType>(Values.OutputType))) {
        const std::string folder =
            ExtractFilePath(ExpandRelativePath(BaseDir, Values.OutputFileName));
        std::error_code ec;
        if (folder.empty() || !std::filesystem::is_directory(folder, ec))
            return {F::OutputFileName,
                    "Directory not exist for output file: '" + Values.OutputFileName + "'!"};
    }
    const std::tuple<F, const char*, const std::string*> paths[] = {
        {F::LinkCollectionNodePath, "LinkCollectionNodePath", &Values.LinkCollectionNodePath},
        {F::LinkRelativeNodePath, "LinkRelativeNodePath", &Values.LinkRelativeNodePath},
        {F::NextPageNodePath, "NextPageNodePath", &Values.NextPageNodePath},
        {F::ExtraDataRelativeNodePath, "ExtraDataRelativeNodePath",
         &Values.ExtraDataRelativeNodePath}};
    // Each node path is parsed only to validate it. The parser's message gets the key as prefix,
    // e.g. "NextPageNodePath: " followed by the error.
    for (const auto& [field, key, path] : paths)
        if (const std::string problem = NodePathProblem(*path); !problem.empty())
            return {field, std::string(key) + ": " + problem};
    return {};
}

std::string URLListText(const std::string& ListFile, bool IsUnicode, const std::string& BaseDir) {
    const std::string name = ExpandRelativePath(BaseDir, ListFile);
    // No name, a missing file and a read error all give empty text. A list that cannot be read
    // shows as an empty box instead of failing the dialog.
    if (ListFile.empty() || !FileExists(name))
        return {};
    try {
        return ReadEntryListFile(name, IsUnicode).join(u'\n').toStdString();
    } catch (const std::exception&) {
        return {};
    }
}

bool URLListNeedsSaving(const TParamFormValues& Values) {
    // Edited lines without a file name are not saved to disk; KeepTypedLines keeps them with an
    // untitled task instead.
    return Values.URLListEdited && !Values.URLListFileName.empty();
}

std::string SaveURLListText(const std::string& ListFile, bool IsUnicode, const std::string& Text,
                            const std::string& BaseDir) {
    const std::string name = ExpandRelativePath(BaseDir, ListFile);
    QString lines;
    // Every line, the last included, ends in CR LF.
    for (const QString& line : SplitEntryLines(QString::fromStdString(Text)))
        lines += line + QStringLiteral("\r\n");
    std::string bytes;
    if (IsUnicode) {
        // Each UTF-16 unit is written low byte first (little-endian), e.g. 'A' (0x0041) becomes
        // 0x41 then 0x00; no byte-order mark is added here.
        for (const char16_t unit : lines.toStdU16String()) {
            bytes += static_cast<char>(unit & 0xff);
            bytes += static_cast<char>(unit >> 8);
        }
    } else {
        // QString::toStdString gives UTF-8.
        bytes = lines.toStdString();
    }
    if (!ReplaceFileContents(name, bytes))
        return "Cannot write '" + name + "': " + std::strerror(errno);
    return {};
}

std::string BrowseStartDir(const std::string& FieldText, const std::string& BaseDir) {
    // An empty field starts browsing in BaseDir; otherwise browsing starts in the folder of the
    // name resolved against BaseDir.
    return FieldText.empty() ? BaseDir : ExtractFilePath(ExpandRelativePath(BaseDir, FieldText));
}

namespace {

/// A task without a file keeps its typed lines in memory until it is saved.
void KeepTypedLines(TLoadedTask& Task, TURLInputParam& Input, const TParamFormValues& s,
                    const TParamFormValues& c) {
    const bool typed = Task.TypedList().has_value();
    // Nothing changes when the list was not edited and the task holds no typed lines yet.
    if (!c.URLListEdited && !typed)
        return;
    if (c.URLListText.empty()) {
        // No lines left: the list file named is the list again.
        Task.SetTypedList(std::nullopt);
        return;
    }
    Task.SetTypedList(c.URLListText);
    // The name the template gave is no name for these lines.
    if (!typed && s.URLListFileName == c.URLListFileName)
        Input.URLMidListFileName.clear();
}

/// The dialog's input group; answers whether a link-table setting changed.
bool ApplyInputGroup(TLoadedTask& Task, const TParamFormValues& s, const TParamFormValues& c) {
    // Prefix, list name, encoding and suffix always take the confirmed values. The other fields
    // change only when edited. A changed input type, database connection or SQL marks the
    // link-table queries as edited.
    TURLInputParam input = Task.InputParam();
    input.URLPrefix = c.URLPrefix;
    input.URLMidListFileName = c.URLListFileName;
    input.URLMidIsUnicode = c.URLMidIsUnicode;
    input.URLSuffix = c.URLSuffix;
    TakeEdited(input.TaskName, s.TaskName, c.TaskName);
    bool queriesEdited = false;
    if (s.InputType != c.InputType) {
        input.InputType = TypeFromFileNumber<TInputType>(c.InputType);
        queriesEdited = true;
    }
    TakeEdited(input.PostTargetURL, s.PostTargetURL, c.PostTargetURL);
    TakeEdited(input.InitURL, s.InitURL, c.InitURL);
    queriesEdited |= TakeEdited(input.DBConnectionFileName, s.InputDBConnectionFileName,
                                c.InputDBConnectionFileName);
    queriesEdited |= TakeEdited(input.URLSQL, s.URLSQL, c.URLSQL);
    // Only a task without a file name keeps typed lines. KeepTypedLines works on the local copy,
    // so a cleared list name reaches the task through SetInputParam below.
    if (Task.TaskFileName().empty())
        KeepTypedLines(Task, input, s, c);
    Task.SetInputParam(input);
    return queriesEdited;
}

void ApplyExtractGroup(TLoadedTask& Task, const TParamFormValues& s, const TParamFormValues& c) {
    TURLExtractParam extract;
    Task.GetExtractParam(extract);
    extract.LinkURL_Pattern = c.URLMask;
    // IntegerValue throws on text that CheckParamForm would refuse. It throws before
    // SetExtractParam, after the input group has already been applied.
    extract.LinkText_Length_Min = IntegerValue(c.TextMinLength);
    extract.LinkText_Length_Max = IntegerValue(c.TextMaxLength);
    // A new keyword rebuilds NextPageNodePath. The TakeEdited of that path runs later, so a path
    // the user edited by hand wins over the rebuilt one.
    if (c.NextPageKeyword != extract.NextPageNodeKeyword) {
        extract.NextPageNodeKeyword = c.NextPageKeyword;
        extract.NextPageNodePath = DialogNextPagePath(c.NextPageKeyword);
    }
    extract.LinkText_Keywords_Include = MemoKeywordListText(c.TextIncludeKeywords);
    extract.LinkText_Keywords_Exclude = MemoKeywordListText(c.TextExcludeKeywords);
    extract.LinkURL_Keywords_Include = MemoKeywordListText(c.URLIncludeKeywords);
    extract.LinkURL_Keywords_Exclude = MemoKeywordListText(c.URLExcludeKeywords);
    TakeEdited(extract.LinkCollectionNodePath, s.LinkCollectionNodePath, c.LinkCollectionNodePath);
    TakeEdited(extract.LinkRelativeNodePath, s.LinkRelativeNodePath, c.LinkRelativeNodePath);
    TakeEdited(extract.NextPageNodePath, s.NextPageNodePath, c.NextPageNodePath);
    TakeEdited(extract.ExtraDataRelativeNodePath, s.ExtraDataRelativeNodePath,
               c.ExtraDataRelativeNodePath);
    Task.SetExtractParam(extract);
}

/// The dialog's output group; answers whether a link-table setting changed.
bool ApplyOutputGroup(TLoadedTask& Task, const TParamFormValues& s, const TParamFormValues& c) {
    TURLOutputParam output;
    Task.GetOutputParam(output);
    // No layout item selected keeps the task's layout.
    if (c.OutputLayout >= 0 && c.OutputLayout < static_cast<int>(kLayoutTypeNames.size()))
        output.LayoutType = TypeFromIndex<TLayoutType>(c.OutputLayout);
    output.OutputTextFileName = c.OutputFileName;
    TakeEdited(output.URLDataPattern, s.URLDataPattern, c.URLDataPattern);
    bool queriesEdited = false;
    if (s.OutputType != c.OutputType) {
        output.OutputType = TypeFromFileNumber<TOutputType>(c.OutputType);
        queriesEdited = true;
    }
    queriesEdited |= TakeEdited(output.DBConnectionFileName, s.OutputDBConnectionFileName,
                                c.OutputDBConnectionFileName);
    queriesEdited |= TakeEdited(output.TableSQL, s.TableSQL, c.TableSQL);
    Task.SetOutputParam(output);
    return queriesEdited;
}

} // namespace

void ApplyParamForm(TLoadedTask& Task, const TParamFormValues& Shown,
                    const TParamFormValues& Confirmed) {
    // The extract group sits between the other two; only the input and output groups report query
    // edits.
    bool queriesEdited = ApplyInputGroup(Task, Shown, Confirmed);
    ApplyExtractGroup(Task, Shown, Confirmed);
    queriesEdited |= ApplyOutputGroup(Task, Shown, Confirmed);

    const bool waitEdited = Shown.MaxWaitSeconds != Confirmed.MaxWaitSeconds;
    if (waitEdited)
        Task.SetMaxWaitSeconds(Confirmed.MaxWaitSeconds);

    // A query edit refreshes everything derived from the task. Otherwise only the output name is
    // updated, plus the speed options when the maximum wait changed.
    if (queriesEdited) {
        // The link-table queries, the output names and the page waits follow
        // the edited task, as after loading it.
        Task.RefreshDerivedParams();
    } else {
        Task.UpdateOutputFileName();
        if (waitEdited)
            Task.ApplySpeedOptions();
    }
}

std::string KeywordMemoText(const std::string& ListText) {
    std::string text;
    const std::vector<std::string> items = KeywordTextToList(ListText);
    // Items are joined by '\n' with none after the last, so one keyword gives its own text and
    // none give an empty memo.
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += items[i];
    }
    return text;
}

std::string MemoKeywordListText(const std::string& MemoText) {
    return KeywordListToText(SplitTextLines(MemoText));
}

std::string DialogNextPagePath(const std::string& Keyword) {
    // For example, the keyword "Next" gives .a(PosText('Next')>0)[1#]; an empty keyword gives an
    // empty path.
    return Keyword.empty() ? std::string() : ".a(PosText('" + Keyword + "')>0)[1#]";
}

// The message matches the one the dialog checks show, so a refused text reads the same either way.
int32_t IntegerValue(const std::string& Text) {
    const std::optional<int32_t> value = ParseInteger(Text, TTrailingBlanks::Refused);
    if (!value)
        throw Exception(FormatMessage("'%s' is not a valid integer value", {Text}));
    return *value;
}

std::string NodePathProblem(const std::string& Path) {
    // The parsed path is thrown away; the parser's exception text becomes the answer.
    try {
        TNodePath parsed;
        ParseNodePath(parsed, Path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string URLMaskProblem(const std::string& Mask) {
    // An empty mask is accepted without compiling; any other mask must compile as a TMask.
    if (Mask.empty())
        return {};
    try {
        TMask compiled(Mask);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::pair<TSpeedField, std::string> CheckSpeedOptionTexts(const TSpeedOptionTexts& Texts) {
    using F = TSpeedField;
    const std::pair<F, const std::string*> fields[] = {{F::MinWaitSeconds, &Texts.MinWaitSeconds},
                                                       {F::MinRepeatTimes, &Texts.MinRepeatTimes},
                                                       {F::PrefetchCount, &Texts.PrefetchCount},
                                                       {F::PrefetchPerHost, &Texts.PrefetchPerHost},
                                                       {F::HostDelayMs, &Texts.HostDelayMs}};
    // Fields are checked in the array's order and the first bad one is reported. TSpeedField::None
    // with an empty message means all parsed.
    for (const auto& [field, text] : fields)
        if (!ParseInteger(*text, TTrailingBlanks::Refused))
            return {field, FormatMessage("'%s' is not a valid integer value", {*text})};
    return {F::None, {}};
}

std::string DataLinkText(bool PostgreSQL, const std::string& Target) {
    // For example, SQLite with "links.db" gives "Provider=SQLite;Data Source=links.db" followed by
    // CR LF.
    return std::string(PostgreSQL ? "Provider=PostgreSQL" : "Provider=SQLite") +
           ";Data Source=" + Target + "\r\n";
}

std::string DataLinkTargetProblem(bool PostgreSQL, const std::string& Target) {
    if (TrimText(Target).empty())
        return PostgreSQL ? "Give the server as postgresql://user@host:port/database"
                          : "Give the SQLite database file";
    // The target is written into a ';'-separated line ending in CR LF, so those characters in the
    // target are refused.
    if (Target.find_first_of(";\r\n") != std::string::npos)
        return "A connection target cannot hold ';' or a line break";
    if (PostgreSQL && Target.rfind("postgresql://", 0) != 0 && Target.rfind("postgres://", 0) != 0)
        return "Give the server as postgresql://user@host:port/database";
    return {};
}

std::string FetchOptionsUnusedReason(bool BrowserFetchesAhead) {
    // An empty reason means the fetch options apply to the current browser.
    if (BrowserFetchesAhead)
        return {};
    return "The window's browser runs page scripts and loads each page itself: fetching ahead "
           "is kept with the task for runs without scripts (linkvane-cli run).";
}

TSpeedOptionTexts FillSpeedOptions(const TTaskParams& Params) {
    const TRunOptions& run = Params.RunOptions;
    return {std::to_string(Params.MinRepeatTimes), std::to_string(Params.MinWaitSeconds),
            std::to_string(run.PrefetchCount),     std::to_string(run.PrefetchPerHost),
            std::to_string(run.HostDelayMs),       run.RespectRobotsTxt};
}

void ApplySpeedOptionTexts(TURLExtractor& Runner, int32_t RememberedMaxWaitSeconds,
                           const TSpeedOptionTexts& Texts) {
    // Every text is parsed before SetTaskParams, so one bad text throws and leaves the task
    // unchanged. The maximum wait comes from the caller, not from the texts.
    const int32_t waitSeconds = IntegerValue(Texts.MinWaitSeconds);
    const int32_t repeatTimes = IntegerValue(Texts.MinRepeatTimes);
    TTaskParams params = Runner.Task().TaskParams();
    params.RunOptions.PrefetchCount = IntegerValue(Texts.PrefetchCount);
    params.RunOptions.PrefetchPerHost = IntegerValue(Texts.PrefetchPerHost);
    params.RunOptions.HostDelayMs = IntegerValue(Texts.HostDelayMs);
    params.RunOptions.RespectRobotsTxt = Texts.RespectRobotsTxt;
    params.MaxWaitSeconds = RememberedMaxWaitSeconds;
    params.MinWaitSeconds = waitSeconds;
    params.MinRepeatTimes = repeatTimes;
    // The parameters are stored first, then the task's speed options are applied, then the
    // runner's fetch options follow the stored values.
    Runner.Task().SetTaskParams(params);
    Runner.Task().ApplySpeedOptions();
    Runner.ApplyFetchOptions();
}

} // namespace linkvane
