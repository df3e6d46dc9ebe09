// The task's enumerated types: input, output and layout.
#pragma once

#include <array>
#include <cstdint>

namespace linkvane {

// The three type keys of a task. Memory holds them 0-based in one byte, the
// task file 1-based; a value beyond the known ones is kept as it was stored
// (a file value 0 is 255 here), so these enums may hold any byte. Every
// question the program asks of a type is answered here, never by comparing
// its number.

/// Where the entries come from and how the browser is sent to them.
enum class TInputType : uint8_t {
    UrlList = 0,       ///< URL list, each entry navigated to
    LinkTable = 1,     ///< input link table (crawl queue), navigated
    PostUrlList = 2,   ///< URL list, each entry posted to PostTargetURL
    PostLinkTable = 3, ///< link-table entries posted to PostTargetURL
};

/// Where the stored links go.
enum class TOutputType : uint8_t {
    TextFiles = 0,
    LinkTable = 1,
};

/// The line layout of the result text file (or, for the last two, the record
/// format).
enum class TLayoutType : uint8_t {
    LinkURL = 0,
    LinkText = 1,
    URLTabText = 2,
    TextTabURL = 3,
    TwoFiles = 4, ///< LinkText in the main file, LinkURL in the second
    SourceTabURL = 5,
    JsonLines = 6, ///< one JSON object per link, LF line ends
    Csv = 7,       ///< RFC 4180 records with a header line
};

/// The number as memory holds it (0-based): the position in the lists below.
template <typename TType> constexpr int TypeIndex(TType Type) {
    return static_cast<int>(static_cast<uint8_t>(Type));
}

/// The number as the task file and the user see it (1-based).
template <typename TType> constexpr int FileNumber(TType Type) {
    return TypeIndex(Type) + 1;
}

/// The type at a 0-based position, in 8 bits as stored.
template <typename TType> constexpr TType TypeFromIndex(int Index) {
    return static_cast<TType>(static_cast<uint8_t>(Index));
}

/// The type a 1-based file number stands for, in 8 bits as stored.
template <typename TType> constexpr TType TypeFromFileNumber(int Number) {
    return TypeFromIndex<TType>(Number - 1);
}

/// The file values 1 and 3 run over a URL list; every other value runs from
/// the input link table.
constexpr bool IsListRun(TInputType Type) {
    return Type == TInputType::UrlList || Type == TInputType::PostUrlList;
}

/// The entries are posted as form data (so never fetched ahead): the two POST
/// types and any value beyond the four.
constexpr bool PostsEntries(TInputType Type) {
    return static_cast<uint8_t>(Type) >= static_cast<uint8_t>(TInputType::PostUrlList);
}

/// The task names an input link table that loading connects to (exactly the
/// two link-table types).
constexpr bool ReadsInputTable(TInputType Type) {
    return Type == TInputType::LinkTable || Type == TInputType::PostLinkTable;
}

/// The run writes text files; any other value stores into the link table.
constexpr bool WritesTextFiles(TOutputType Type) {
    return Type == TOutputType::TextFiles;
}

/// The task names an output link table that loading connects to.
constexpr bool ReadsOutputTable(TOutputType Type) {
    return Type == TOutputType::LinkTable;
}

/// The layout writes each link's address into a second file as well.
constexpr bool HasSecondFile(TLayoutType Layout) {
    return Layout == TLayoutType::TwoFiles;
}

/// The layout's line starts with the address of the page the link is on.
constexpr bool WritesSourceURL(TLayoutType Layout) {
    return Layout == TLayoutType::SourceTabURL;
}

/// The layout writes one record of named fields per link (JSON Lines or CSV)
/// instead of a line of the six text layouts.
constexpr bool WritesRecords(TLayoutType Layout) {
    return Layout == TLayoutType::JsonLines || Layout == TLayoutType::Csv;
}

/// Whether a run knows the value.
constexpr bool IsKnownType(TInputType Type) {
    return static_cast<uint8_t>(Type) <= static_cast<uint8_t>(TInputType::PostLinkTable);
}
constexpr bool IsKnownType(TOutputType Type) {
    return static_cast<uint8_t>(Type) <= static_cast<uint8_t>(TOutputType::LinkTable);
}
constexpr bool IsKnownType(TLayoutType Layout) {
    return static_cast<uint8_t>(Layout) <= static_cast<uint8_t>(TLayoutType::Csv);
}

/// The names of the known values in their order, as the task dialog lists them.
constexpr std::array<const char*, 4> kInputTypeNames = {
    "URL list",
    "Link table (crawl queue)",
    "URL list, each entry posted to the target URL",
    "Link table, each entry posted to the target URL",
};
constexpr std::array<const char*, 2> kOutputTypeNames = {
    "Text files",
    "Link table",
};
constexpr std::array<const char*, 8> kLayoutTypeNames = {
    "LinkURL",
    "LinkText",
    "LinkURL {Tab} LinkText",
    "LinkText {Tab} LinkURL",
    "LinkText & LinkURL 2 Files",
    "SourceURL {Tab} LinkURL",
    "JSON Lines",
    "CSV",
};

/// The known file values as a refusal names them ("1, 2, 3 or 4").
constexpr const char* kInputTypeValues = "1, 2, 3 or 4";
constexpr const char* kOutputTypeValues = "1 or 2";
constexpr const char* kLayoutTypeValues = "1, 2, 3, 4, 5, 6, 7 or 8";

} // namespace linkvane
