// The run command's status line and closing summary, worked out from the run's events.
#include "cli/RunProgress.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace linkvane::cli {

// Assigning a fresh object resets every counter and clears the causes, so the progress of one task
// never carries into the next; only the start time and the kind of run are then set.
void TRunProgress::Start(int64_t NowMs, bool ListRun) {
    *this = TRunProgress();
    m_startMs = NowMs;
    m_listRun = ListRun;
}

void TRunProgress::EntryStarted(int URLNo, int URLCount) {
    // Only a crawl counts passes: a count larger than the last one seen opens a new pass, so the
    // first entry (count above 0) makes pass 1.
    if (!m_listRun && URLCount > m_entryCount)
        ++m_pass;
    m_entryNo = URLNo;
    m_entryCount = URLCount;
    // Cleared for each entry, so that only a NotLoaded for this entry keeps its pages from
    // counting.
    m_entryFailed = false;
}

void TRunProgress::PageExtracted(int Records) {
    // The error document that stands for a page not loaded is no page read.
    if (!m_entryFailed)
        ++m_pages;
    // Links are added even for a failed entry; only the page count skips it.
    m_links += Records;
}

void TRunProgress::LinkStored(int PageLevel) {
    // The shown level is the page's, one below the link's: PageLevel 1 gives 0, 3 gives 2; 0 is
    // clamped to 0.
    m_level = std::max(0, PageLevel - 1);
}

void TRunProgress::EntryFinished() {
    // Taken from the number of the entry that began last, not counted up.
    m_entriesDone = m_entryNo;
}

void TRunProgress::NotLoaded(const std::string& Message) {
    ++m_notLoaded;
    m_entryFailed = true;
    // Grouped by cause for the summary's lines.
    ++m_causes[CauseOf(Message)];
}

std::string TRunProgress::CauseOf(const std::string& Message) {
    // "Cannot open URL: reason", or "Page cut off after N s: URL"; an
    // address holds no ": " (its scheme is followed by "//").
    const size_t colon = Message.find(": ");
    if (colon == std::string::npos) {
        return Message;
    }
    return Message.rfind("Cannot open ", 0) == 0 ? Message.substr(colon + 2)
                                                 : Message.substr(0, colon);
}

std::string TRunProgress::Duration(int64_t Ms) {
    // Negative spans show as 0; hours do not wrap: 3725000 ms is 3725 s, "1:02:05".
    const int64_t s = std::max<int64_t>(0, Ms) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

double TRunProgress::PagesPerSecond(int64_t NowMs) const {
    const int64_t ms = NowMs - m_startMs;
    // No time gone yet gives 0 rather than a division by zero.
    return ms > 0 ? m_pages * 1000.0 / static_cast<double>(ms) : 0.0;
}

namespace {

std::string Rate(double PerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", PerSecond);
    return text;
}

} // namespace

std::string TRunProgress::StatusLine(int64_t NowMs) const {
    std::string line;
    // Shown as pass 1 before any entry has begun.
    if (!m_listRun)
        line += "pass " + std::to_string(std::max(1, m_pass)) + "  level " +
                std::to_string(m_level) + "  ";
    line += std::to_string(m_entriesDone) + "/" + std::to_string(m_entryCount) + " entries  " +
            std::to_string(m_pages) + " pages  " + Rate(PagesPerSecond(NowMs)) + " pages/s  " +
            std::to_string(m_links) + " links  " + std::to_string(m_notLoaded) + " not loaded";
    // The time the entries left would take at the pace so far.
    if (m_listRun && m_entriesDone > 0 && m_entriesDone < m_entryCount) {
        const int64_t elapsed = NowMs - m_startMs;
        // Elapsed scaled by entries left over entries done: 30000 ms with 12 of 40 done gives
        // 30000 * 28 / 12 = 70000 ms, "0:01:10". There is none before the first entry ends or
        // after the last.
        line += "  ETA " + Duration(elapsed * (m_entryCount - m_entriesDone) / m_entriesDone);
    }
    return line;
}

std::string TRunProgress::Summary(int64_t NowMs) const {
    std::string text = "Elapsed " + Duration(NowMs - m_startMs) + ": " + std::to_string(m_pages) +
                       " pages, " + std::to_string(m_links) + " links, " +
                       Rate(PagesPerSecond(NowMs)) + " pages/s\n";
    // The map is ordered by cause name; the stable sort by falling count keeps equal counts in
    // that name order.
    std::vector<std::pair<std::string, int>> causes(m_causes.begin(), m_causes.end());
    std::stable_sort(causes.begin(), causes.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [cause, count] : causes)
        text += "Not loaded: " + std::to_string(count) + " x " + cause + "\n";
    return text;
}

} // namespace linkvane::cli
