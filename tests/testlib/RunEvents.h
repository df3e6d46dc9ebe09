/*
 * Adapts a TURLExtractor's listener interface to a set of std::function fields that a test can
 * fill one by one. The constructor registers the object with the runner, and the destructor
 * unregisters it only while it is still the runner's listener, so a listener installed later is
 * left in place. Most overrides test their function and do nothing when it is empty.
 * OnCheckLinkValid and OnLinkStored call theirs directly, and ChecksLinks and HearsStoredLinks
 * report whether those two are set.
 */
#pragma once

#include "runner/RunListener.h"
#include "runner/uURLExtractor.h"

#include <functional>

namespace linkvane::test {

/// The listener of a runner under test: each event calls the function a
/// test set for it (an unset one does nothing). It listens from its
/// construction to its end.
struct TRunEvents final : TRunListener {
    explicit TRunEvents(TURLExtractor& Runner) : runner(Runner) { runner.SetListener(this); }
    ~TRunEvents() override {
        // Another listener may have replaced this one since construction; clearing the listener
        // unconditionally would unhook that one.
        if (runner.Listener() == this) {
            runner.SetListener(nullptr);
        }
    }
    // The runner holds this object's address, so a copy would never be the registered listener.
    TRunEvents(const TRunEvents&) = delete;
    TRunEvents& operator=(const TRunEvents&) = delete;

    std::function<void(const QString& EntryURL, int URLNo, int URLCount)> BeforeExectuteOneEntry;
    std::function<void(const QString& EntryURL, int URLNo, int URLCount, int NextPageNo,
                       int RecordCount)>
        ExtractedOnePage;
    std::function<void(const QString& EntryURL, int URLNo, int URLCount)> AfterExectuteOneEntry;
    // Gets its arguments by reference, so a test can rewrite the link's address or text and set
    // IsValid.
    std::function<void(QString& LinkURL, QString& LinkText, bool& IsValid)> CheckLinkValid;
    std::function<void(const TLinkRecord& Link)> LinkStored;
    std::function<void(const QString& EntryURL, const std::string& Message)> EntryNotLoaded;
    std::function<void(const QString& EntryURL, const std::string& Message)> PageCut;
    std::function<void(const std::string& Message)> Warning;
    std::function<void(const QString& EntryURL, int HeldCount)> RowHeld;
    std::function<void(const QString& EntryURL, int URLNo, int URLCount, int Try, int Tries,
                       int DelayMs, const std::string& Message)>
        EntryRetry;

    void OnBeforeExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount) override {
        if (BeforeExectuteOneEntry)
            BeforeExectuteOneEntry(EntryURL, URLNo, URLCount);
    }
    void OnExtractedOnePage(const QString& EntryURL, int URLNo, int URLCount, int NextPageNo,
                            int RecordCount) override {
        if (ExtractedOnePage)
            ExtractedOnePage(EntryURL, URLNo, URLCount, NextPageNo, RecordCount);
    }
    void OnAfterExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount) override {
        if (AfterExectuteOneEntry)
            AfterExectuteOneEntry(EntryURL, URLNo, URLCount);
    }
    void OnCheckLinkValid(QString& LinkURL, QString& LinkText, bool& IsValid) override {
        // Not tested for emptiness: an empty std::function throws std::bad_function_call, so this
        // relies on being reached only while ChecksLinks answers true. The same holds for
        // OnLinkStored with HearsStoredLinks.
        CheckLinkValid(LinkURL, LinkText, IsValid);
    }
    bool ChecksLinks() const override { return static_cast<bool>(CheckLinkValid); }
    void OnLinkStored(const TLinkRecord& Link) override { LinkStored(Link); }
    bool HearsStoredLinks() const override { return static_cast<bool>(LinkStored); }
    void OnEntryNotLoaded(const QString& EntryURL, const std::string& Message) override {
        if (EntryNotLoaded)
            EntryNotLoaded(EntryURL, Message);
    }
    void OnPageCut(const QString& EntryURL, const std::string& Message) override {
        if (PageCut)
            PageCut(EntryURL, Message);
    }
    void OnWarning(const std::string& Message) override {
        if (Warning)
            Warning(Message);
    }
    void OnRowHeld(const QString& EntryURL, int HeldCount) override {
        if (RowHeld)
            RowHeld(EntryURL, HeldCount);
    }

    void OnEntryRetry(const QString& EntryURL, int URLNo, int URLCount, int Try, int Tries,
                      int DelayMs, const std::string& Message) override {
        if (EntryRetry)
            EntryRetry(EntryURL, URLNo, URLCount, Try, Tries, DelayMs, Message);
    }

    // The destructor uses this reference, so the runner must outlive the listener.
    TURLExtractor& runner;
};

} // namespace linkvane::test
