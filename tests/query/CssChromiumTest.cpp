// CSS selectors answered as Chromium's querySelectorAll answers them: the
// selector table over small documents and a set of selectors over the saved
// corpus pages, against stored answers, and against Chromium itself where it
// is installed.
//
// LINKVANE_CSS_WRITE_ANSWERS=1 with Chromium installed rewrites the stored
// answers from Chromium's.
#include "testlib/QueryTestUtil.h"
#include "testlib/TestUtil.h"

#include "support/Exception.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace linkvane {
namespace {

// The ChromiumAnswersTheSame test is skipped when no file exists at this fixed path.
constexpr const char* Chromium = "/usr/bin/chromium";

/// Selectors tried on every corpus page: the kinds a scraper writes.
const std::vector<std::string> CorpusSelectors = {
    "a",
    "main article > a[href$=\".pdf\" i]",
    "a[href$=\".pdf\" i]",
    "nav a[href]",
    "ul > li:nth-child(odd) > a",
    "li:last-child a:first-of-type",
    "div:has(> a) > a:only-child",
    "a:not([href^=\"http\"]):not([href^=\"/\"])",
    ":is(h1, h2, h3) a",
    "p + ul, h2 ~ p",
    "[class~=\"menu\" i] a",
    "a:any-link",
    "table tr:nth-of-type(2n) td:nth-last-child(1)",
    "img[alt=\"\"]",
    "input:enabled, select:disabled, option:checked",
    ":root > body > :not(script)",
    "li:nth-child(2n+1 of :has(a)) > a",
    "div:empty",
};

// One selector to try on one page; the answers of a suite line up with its cases by index.
struct TCase {
    size_t Page; ///< index into the pages
    std::string Selector;
};

// Name is the page's file name and forms the first half of the stored answer's key.
struct TPage {
    std::string Name;
    QByteArray Bytes;
};

std::string CssDir() {
    return test::QueryFixture("css");
}

std::string CorpusDir() {
    return test::SourceDir() + "/../shared/corpus/pages";
}

// A file that cannot be opened reads as an empty byte array, so its page is parsed as an empty
// document rather than failing here.
QByteArray ReadBytes(const std::string& Path) {
    QFile f(QString::fromStdString(Path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Many matches are stored as their number and a digest.
std::string Digest(const std::string& Answer) {
    // Short answers, including "invalid" and the empty answer of no match, are stored and compared
    // as they are.
    if (Answer.size() < 200)
        return Answer;
    // A 64-bit hash folded over every byte; the multiplication wraps modulo 2^64, so equal answers
    // always give equal digests.
    uint64_t h = 1469598103934665603ull;
    for (const char c : Answer)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Places are separated by single spaces, so "3 7 12" has two spaces and counts 3 matches.
    const size_t count = static_cast<size_t>(std::count(Answer.begin(), Answer.end(), ' ')) + 1;
    return std::to_string(count) + " matches, digest " + std::to_string(h);
}

/// What the query engine answers: the matched elements' places among the
/// document's elements, or "invalid".
std::string OurAnswer(const TNode& Document, const std::string& Selector) {
    TCoreDataExtractor engine;
    engine.SetDocument(Document);
    std::vector<int32_t> positions;
    TNode found;
    try {
        // The "css:" prefix has the engine read the path as a CSS selector; positions index into
        // found, not into the document.
        found = engine.GetNodeCollection("css:" + Selector, positions);
    } catch (const Exception&) {
        // A selector the engine rejects answers "invalid", the same word the page script returns
        // when querySelectorAll throws.
        return "invalid";
    }
    std::string answer;
    for (const int32_t p : positions)
        answer += (answer.empty() ? "" : " ") + std::to_string(found.Item(p).SourceIndex());
    return answer;
}

/// Chromium's answers: each page parsed as a page is (parseHTMLUnsafe:
/// declared shadow roots attached; scripts not run, the charset our parser
/// detects), each selector's matches as places among the page's elements.
std::vector<std::string> ChromiumAnswers(const std::vector<TPage>& Pages,
                                         const std::vector<TCase>& Cases) {
    // Pages travel as base64 so that any bytes survive the JSON, and each carries the charset our
    // own detector finds, so both sides decode the same text.
    QJsonArray pages;
    for (const TPage& p : Pages)
        pages.append(QJsonObject{
            {"b64", QString::fromLatin1(p.Bytes.toBase64())},
            {"charset", QString::fromStdString(DetectHtmlCharset(p.Bytes.toStdString()))}});
    QJsonArray cases;
    for (const TCase& c : Cases)
        cases.append(QJsonArray{static_cast<int>(c.Page), QString::fromStdString(c.Selector)});
    const QByteArray data = QJsonDocument(QJsonObject{{"pages", pages}, {"cases", cases}})
                                .toJson(QJsonDocument::Compact);
    // The script file and Chromium's profile both live in this folder, which is removed when it
    // goes out of scope.
    QTemporaryDir dir;
    QFile html(dir.filePath("run.html"));
    // A failed open is only recorded; the run goes on and then fails below when no answers come
    // back.
    EXPECT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<!DOCTYPE html><meta charset=utf-8><body><script>const data = ");
    html.write(data);
    html.write(R"(;
const docs = data.pages.map(p => {
  const bytes = Uint8Array.from(atob(p.b64), c => c.charCodeAt(0));
  const text = new TextDecoder(p.charset).decode(bytes);
  const doc = Document.parseHTMLUnsafe ? Document.parseHTMLUnsafe(text)
                                       : new DOMParser().parseFromString(text, 'text/html');
  const places = new Map();
  Array.from(doc.getElementsByTagName('*')).forEach((e, i) => places.set(e, i));
  return {doc, places};
});
const out = data.cases.map(([page, sel]) => {
  try {
    return Array.from(docs[page].doc.querySelectorAll(sel), e => docs[page].places.get(e)).join(' ');
  } catch (e) { return 'invalid'; }
});
document.body.setAttribute('data-out', btoa(unescape(encodeURIComponent(JSON.stringify(out)))));
</script>)");
    html.close();
    QProcess chromium;
    chromium.start(Chromium, {"--headless", "--no-sandbox", "--disable-gpu",
                              "--user-data-dir=" + dir.filePath("profile"), "--dump-dom",
                              QUrl::fromLocalFile(html.fileName()).toString()});
    // Waits at most 300000 ms, five minutes, for Chromium to finish.
    chromium.waitForFinished(300000);
    const QByteArray dump = chromium.readAllStandardOutput();
    // The script leaves its answers in the body's data-out attribute, which --dump-dom prints with
    // the rest of the document.
    const qsizetype at = dump.indexOf("data-out=\"");
    if (at < 0) {
        // Returning no answers makes CheckLive's size check fail.
        ADD_FAILURE() << "Chromium gave no answers: "
                      << chromium.readAllStandardError().toStdString();
        return {};
    }
    // Skips the 10 characters of data-out=" to reach the value.
    const qsizetype from = at + 10;
    // Base64 contains no quote, so the next quote ends the value; the script encoded the UTF-8 of
    // its JSON, so decoding it gives that JSON back.
    const QByteArray json = QByteArray::fromBase64(dump.mid(from, dump.indexOf('"', from) - from));
    std::vector<std::string> answers;
    for (const QJsonValue v : QJsonDocument::fromJson(json).array())
        answers.push_back(v.toString().toStdString());
    return answers;
}

/// The selector table (page, selector) and the corpus cases, with their pages.
struct TSuite {
    std::vector<TPage> Pages;
    std::vector<TCase> Cases;
    std::string StoredFile;
};

// Each line of selectors.tsv is a page file name, a tab and a selector; empty lines and lines
// starting with # are skipped.
TSuite TableSuite() {
    TSuite s;
    s.StoredFile = CssDir() + "/chromium.tsv";
    std::map<std::string, size_t> pageIndex;
    std::ifstream in(CssDir() + "/selectors.tsv");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        const std::string page = line.substr(0, tab);
        // pageIndex reads each page file once, however many lines name it.
        if (!pageIndex.count(page)) {
            pageIndex[page] = s.Pages.size();
            s.Pages.push_back({page, ReadBytes(CssDir() + "/" + page)});
        }
        s.Cases.push_back({pageIndex[page], line.substr(tab + 1)});
    }
    return s;
}

// Entries are sorted by name, so page indices and case order stay the same from run to run.
TSuite CorpusSuite() {
    TSuite s;
    s.StoredFile = CssDir() + "/corpus-chromium.tsv";
    const QStringList names =
        QDir(QString::fromStdString(CorpusDir())).entryList({"*.html"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // The cases are added before the page is appended, so s.Pages.size() is the index this
        // page is about to take.
        for (const std::string& selector : CorpusSelectors)
            s.Cases.push_back({s.Pages.size(), selector});
        s.Pages.push_back({name.toStdString(), ReadBytes(CorpusDir() + "/" + name.toStdString())});
    }
    return s;
}

// The stored file's lines are this key, a tab and the answer.
std::string Key(const TSuite& S, const TCase& C) {
    return S.Pages[C.Page].Name + "\t" + C.Selector;
}

std::map<std::string, std::string> ReadStored(const std::string& File) {
    std::map<std::string, std::string> stored;
    std::ifstream in(File);
    for (std::string line; std::getline(in, line);) {
        // The key itself holds a tab, so the line is split at its last tab; the line has a tab
        // before line[0] is read, so an empty line never reaches that read.
        const size_t last = line.rfind('\t');
        if (last != std::string::npos && line[0] != '#')
            stored[line.substr(0, last)] = line.substr(last + 1);
    }
    return stored;
}

/// Every case whose answer differs from Expected's, one per line.
std::string Differences(const TSuite& S, const std::vector<std::string>& Expected) {
    // Each page is parsed once and shared by all of its cases.
    std::vector<TNode> documents;
    for (const TPage& p : S.Pages)
        documents.push_back(ParseHtmlDocument(p.Bytes.toStdString()));
    std::ostringstream out;
    for (size_t i = 0; i < S.Cases.size(); ++i) {
        const TCase& c = S.Cases[i];
        // Our answer is digested just as the expected answers were when they were stored, so long
        // answers compare by count and hash.
        const std::string ours = Digest(OurAnswer(documents[c.Page], c.Selector));
        // An empty result means every case agreed.
        if (ours != Expected[i])
            out << Key(S, c) << "\n  expected: " << Expected[i] << "\n  answered: " << ours << "\n";
    }
    return out.str();
}

void CheckStored(const TSuite& S) {
    const std::map<std::string, std::string> stored = ReadStored(S.StoredFile);
    std::vector<std::string> expected;
    for (const TCase& c : S.Cases) {
        const auto found = stored.find(Key(S, c));
        // A case with no stored answer gets a text no answer can equal, so it always shows up as a
        // difference.
        expected.push_back(found == stored.end() ? "(no stored answer)" : found->second);
    }
    EXPECT_EQ(Differences(S, expected), "");
}

void CheckLive(const TSuite& S) {
    std::vector<std::string> answers = ChromiumAnswers(S.Pages, S.Cases);
    ASSERT_EQ(answers.size(), S.Cases.size());
    for (std::string& a : answers)
        a = Digest(a);
    // Only whether the variable is set matters, not its value; the stored file is rewritten before
    // the comparison, so it takes Chromium's answers even when ours differ.
    if (qEnvironmentVariableIsSet("LINKVANE_CSS_WRITE_ANSWERS")) {
        std::ofstream out(S.StoredFile);
        out << "# page\tselector\tChromium's querySelectorAll: places among the page's elements\n";
        for (size_t i = 0; i < S.Cases.size(); ++i)
            out << Key(S, S.Cases[i]) << "\t" << answers[i] << "\n";
    }
    // Compares against Chromium's answers from this run, not against the stored file.
    EXPECT_EQ(Differences(S, answers), "");
}

TEST(CssChromiumTest, SelectorTableAnswersAsChromiumDid) {
    CheckStored(TableSuite());
}

TEST(CssChromiumTest, CorpusPagesAnswerAsChromiumDid) {
    // A checkout without the corpus skips this test instead of failing it.
    if (!QDir(QString::fromStdString(CorpusDir())).exists())
        GTEST_SKIP() << "no corpus at " << CorpusDir();
    CheckStored(CorpusSuite());
}

TEST(CssChromiumTest, ChromiumAnswersTheSame) {
    if (!QFile::exists(Chromium))
        GTEST_SKIP() << "Chromium is not installed";
    CheckLive(TableSuite());
    // Without the corpus only the selector table is checked against Chromium.
    if (QDir(QString::fromStdString(CorpusDir())).exists())
        CheckLive(CorpusSuite());
}

} // namespace
} // namespace linkvane
