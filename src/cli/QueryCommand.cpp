// linkvane-cli query [--engine NAME] [--base-url URL] PAGE NODEPATH: loads a
// page and prints what the link extraction reads from each element that the
// path selects.
#include "cli/Cli.h"
#include "cli/CommandLine.h"

#include "browser/TStaticWebBrowser.h"
#include "query/ExpressParse.h"
#include "query/PageQuery.h"
#include "support/EscapedText.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "workbench/PathWorkbench.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <malloc.h>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace linkvane::cli {
namespace {

constexpr const char* Help =
    "Loads PAGE (a URL, a local file, or - for a page read from stdin), waits\n"
    "until it is complete, evaluates\n"
    "NODEPATH (a NodePath, or a CSS selector written css:SELECTOR) as a\n"
    "task's LinkCollectionNodePath and prints one line per\n"
    "selected element: its position in the path's collection (from 0), TAB,\n"
    "the address, TAB, the text, read as a run reads them before its filters:\n"
    "the address is the href of an A, the src of an IMG or EMBED (resolved and\n"
    "trimmed), the outer HTML of any other element; the text is the inner\n"
    "text, trimmed. Backslash, TAB, CR and LF in them are written \\\\, \\t, \\r\n"
    "and \\n. A path that does not parse gives the parser's message on stderr\n"
    "and exit status 1. A page that could not be loaded gives \"Cannot open\n"
    "URL: reason\" on stderr and exit status 3; so does an HTTP error status,\n"
    "whose error page is still listed. Errors of the query engine on this page\n"
    "(a step that cannot be evaluated) go to stderr as the error log gets them.\n";

/// Seconds after which loading is stopped and the page read as it stands.
constexpr int PageTimeoutSeconds = 30;

/// Runs the event loop until the browser reports its page complete (at most
/// PageTimeoutSeconds, then loading is stopped). Unlike the polling page
/// wait of a run, this returns the moment the page is there.
void WaitForPage(TWebBrowser& Browser) {
    if (!Browser.Busy() && Browser.ReadyState() == TWebBrowser::ReadyStateComplete)
        return;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&Browser, &TWebBrowser::DocumentComplete, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(PageTimeoutSeconds * 1000);
    loop.exec();
    if (Browser.Busy())
        Browser.Stop();
}

/// Freeing a large page takes about as long as querying it, and the process
/// ends right after the command: the last page is left for the system to
/// reclaim (one page at most, the previous one is freed when it is replaced).
void KeepUntilExit(const TNode& Document) {
    static TNode* kept = new TNode;
    *kept = Document;
}

/// A page's trees take about fifty times its size in small blocks, and the
/// first touch of each 4 KB page of them costs a page fault. So the heap is
/// grown once, well ahead, and the kernel is asked for 2 MB pages at its
/// start (granted where it offers them on request). Only the first 64 MB:
/// there they make a page of a few MB a fifth faster, but a heap of a GB in
/// 2 MB pages made one large query in three twice as slow while the kernel
/// gathered free 2 MB blocks. Once per process.
void PrepareHeapForLargePages() {
    static bool done = false;
    if (done)
        return;
    done = true;
    constexpr uintptr_t LargePage = uintptr_t(2) << 20;
    constexpr uintptr_t LargePagesUpTo = uintptr_t(64) << 20;
    constexpr int Reserve = 256 << 20;
    // Large blocks come from the heap too, not from mappings of their own,
    // and freed memory stays in it for the next page.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 2 * Reserve);
    mallopt(M_TOP_PAD, Reserve);
    const auto start = reinterpret_cast<uintptr_t>(sbrk(0));
    // A block larger than the free space at the top makes the heap grow by
    // Reserve (volatile: the compiler may drop a malloc that is only freed).
    void* volatile probe = malloc(LargePage);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    free(probe);
    mallopt(M_TOP_PAD, 16 << 20);
    const uintptr_t from = (start + LargePage - 1) & ~(LargePage - 1);
    const uintptr_t to = std::min(end & ~(LargePage - 1), from + LargePagesUpTo);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

int UsageError(std::ostream& err, const std::string& message) {
    return CommandUsageError(err, "query", message);
}

/// Loads the page that Args name into Browser. Answers a usage error's or a
/// read failure's exit status, which Err has heard; nothing when the page
/// was asked for.
std::optional<int> LoadPage(const TQueryArgs& Args, TWebBrowser& Browser, std::ostream& Err) {
    const std::string& page = Args.Page;
    const bool hasBaseUrl = Args.BaseUrl.has_value();
    const QString pageText = QString::fromStdString(page);
    const QFileInfo file(pageText);
    const bool fromStdin = page == "-";
    const bool isFile = !fromStdin && file.exists() && file.isFile();
    if (!hasBaseUrl && !fromStdin) {
        Browser.Navigate(isFile ? QUrl::fromLocalFile(file.absoluteFilePath()).toString()
                                : pageText);
        return std::nullopt;
    }
    auto* staticBrowser = dynamic_cast<TStaticWebBrowser*>(&Browser);
    if (!staticBrowser)
        return UsageError(Err, fromStdin ? "PAGE '-' needs the static engine"
                                         : "--base-url needs the static engine");
    if (!isFile && !fromStdin)
        return UsageError(Err, "--base-url needs a local file or '-' as PAGE");
    QFile f(fromStdin ? QString() : file.absoluteFilePath());
    const bool opened =
        fromStdin ? f.open(stdin, QIODevice::ReadOnly) : f.open(QIODevice::ReadOnly);
    if (!opened) {
        Err << "Cannot read " << page << ": " << f.errorString().toStdString() << "\n";
        return ExitFailure;
    }
    // Without --base-url a page from stdin has no address: its relative
    // links stay as written.
    staticBrowser->LoadHtml(f.readAll(),
                            hasBaseUrl ? QString::fromStdString(*Args.BaseUrl) : QString());
    return std::nullopt;
}

/// One listed element: "position TAB address TAB text" escaped, a JSON
/// object or a CSV record; each ended by a line break.
void AppendLinkLine(std::string& Lines, const std::string& Format, int32_t Position,
                    const std::string& URL, const std::string& Text) {
    if (Format == "csv") {
        Lines += CsvRecord({std::to_string(Position), URL, Text});
    } else if (Format == "jsonl") {
        Lines += QJsonDocument(QJsonObject{
                                   {"position", Position},
                                   {"url", QString::fromStdString(URL)},
                                   {"text", QString::fromStdString(Text)},
                               })
                     .toJson(QJsonDocument::Compact)
                     .toStdString();
    } else {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, Position).ptr;
        Lines.append(digits, static_cast<size_t>(end - digits));
        Lines += '\t';
        AppendEscaped(Lines, URL);
        Lines += '\t';
        AppendEscaped(Lines, Text);
    }
    Lines += '\n';
}

/// The User-Agent of Browser's requests, for either engine.
void SetUserAgent(TWebBrowser& Browser, const std::string& Agent) {
    TWebBrowser::TFetchOptions options;
    options.UserAgent = QByteArray::fromStdString(Agent);
    Browser.SetFetchOptions(options);
    TWebBrowser::TSettings settings = Browser.Settings();
    settings.UserAgent = QString::fromStdString(Agent);
    Browser.ApplySettings(settings);
}

/// Writes what the path selects on the page Browser shows.
void WriteLinks(TWebBrowser& Browser, const TQueryArgs& Args, std::ostream& Out) {
    TPageQuery extractor;
    extractor.SetMainWB(&Browser);
    // Lines go out in blocks: the whole listing of a large page held at
    // once would add its size to the peak memory.
    constexpr size_t BlockSize = 64 << 10;
    std::string lines;
    lines.reserve(BlockSize + 4096);
    if (Args.Format == "csv")
        lines += CsvRecord({"position", "url", "text"}) + "\n";
    ReadCollectedLinks(extractor, Args.NodePath,
                       [&lines, &Out, &Args](int32_t Position, const TNode&, const std::string& URL,
                                             const std::string& Text) {
                           AppendLinkLine(lines, Args.Format, Position, URL, Text);
                           if (lines.size() >= BlockSize) {
                               Out << lines;
                               lines.clear();
                           }
                       });
    Out << lines;
    if (OneShotProcess())
        KeepUntilExit(extractor.CurrentDocument());
}

int RunQuery(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TQueryArgs parsed;
    if (const auto error = ParseQueryArgs(args, parsed))
        return UsageError(err, error->Message);
    if (OneShotProcess())
        PrepareHeapForLargePages();
    try {
        TNodePath path;
        ParseNodePath(path, parsed.NodePath);
    } catch (const Exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    UseEnvironmentProxies(!parsed.NoProxy);
    std::unique_ptr<TWebBrowser> browser;
    try {
        browser = CreateWebBrowser(QString::fromStdString(parsed.Engine));
    } catch (const Exception& e) {
        return UsageError(err, e.what());
    }
    if (const std::string refused = ApplySettleOptions(parsed.Settle, *browser); !refused.empty())
        return UsageError(err, refused);
    if (parsed.UserAgent)
        SetUserAgent(*browser, *parsed.UserAgent);
    if (parsed.PageMemoryMB) {
        TWebBrowser::TFetchOptions fetch;
        fetch.PageMemoryMB = *parsed.PageMemoryMB;
        if (parsed.UserAgent)
            fetch.UserAgent = QByteArray::fromStdString(*parsed.UserAgent);
        browser->SetFetchOptions(fetch);
    }

    // The query engine's errors (a path step that fails on this page) and
    // every other line of the error log reach the user here too.
    const TLogEchoScope echo(err);
    if (const auto refused = LoadPage(parsed, *browser, err))
        return *refused;
    WaitForPage(*browser);
    // A page that could not be loaded (an error document stands for it) has
    // no links to list; the error page of an HTTP error status is listed,
    // but the status tells that it is not the page asked for.
    int status = ExitSuccess;
    if (const auto failure = browser->PageFailure()) {
        err << "Cannot open " << failure->URL.toStdString() << ": " << failure->Reason.toStdString()
            << "\n";
        if (browser->LoadFailure())
            return ExitNotAllLoaded;
        status = ExitNotAllLoaded;
    }
    // A page cut off (its memory or time spent) is listed as far as it came.
    if (const auto& cut = browser->CutOff()) {
        err << cut->Reason.toStdString() << ": " << cut->URL.toStdString() << "\n";
        status = ExitNotAllLoaded;
    }
    try {
        WriteLinks(*browser, parsed, out);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    out.flush();
    return out.good() ? status : ExitFailure;
}

const TCliRegistrar registrar({"query", "", Help, RunQuery});

} // namespace
} // namespace linkvane::cli
