// The events a run raises and the link record they carry.
#pragma once

#include <QString>
#include <string>

namespace linkvane {

/// One link as the runner stored it: the values that went into the result
/// file or the link table, after every filter, the host's check, the
/// URLDataPattern cut and the duplicate test.
struct TLinkRecord {
    QString PageURL; ///< the address of the page it was found on
    QString LinkURL;
    QString LinkText;
    QString ExtraData;
    /// The level the link table stores with it: its page's level + 1 (1 for
    /// the links of a list run).
    int PageLevel = 0;
    /// The link-table row whose page it was found on; 0 in a list run and on
    /// next pages.
    int64_t ParentID = 0;
    /// The 1-based number of the entry under way (URLNo of its events).
    int EntryNo = 0;
};

/// What a runner reports while it runs, to the one listener it has. Every
/// method does nothing unless overridden.
class TRunListener {
public:
    virtual ~TRunListener() = default;

    virtual void OnBeforeExectuteOneEntry(const QString& /*EntryURL*/, int /*URLNo*/,
                                          int /*URLCount*/) {}
    /// After each page of an entry: NextPageNo 0 for the entry's own page,
    /// then 1, 2, ... for its next pages; RecordCount the links it stored.
    virtual void OnExtractedOnePage(const QString& /*EntryURL*/, int /*URLNo*/, int /*URLCount*/,
                                    int /*NextPageNo*/, int /*RecordCount*/) {}
    virtual void OnAfterExectuteOneEntry(const QString& /*EntryURL*/, int /*URLNo*/,
                                         int /*URLCount*/) {}
    /// A link that passed the task's filters, before its host's check: the
    /// listener may rewrite the address and the text, or set IsValid to
    /// false to drop it. Asked only while ChecksLinks answers true.
    virtual void OnCheckLinkValid(QString& /*LinkURL*/, QString& /*LinkText*/, bool& /*IsValid*/) {}
    virtual bool ChecksLinks() const { return false; }
    /// Each link stored (a line written or a row the table took), never one
    /// dropped by a filter, the host or the duplicate test. Reported only
    /// while HearsStoredLinks answers true: reading the page's address for
    /// each link is work the runner saves for a listener that wants it.
    virtual void OnLinkStored(const TLinkRecord& /*Link*/) {}
    virtual bool HearsStoredLinks() const { return false; }
    /// An entry whose page could not be loaded (refused, unreachable, an
    /// HTTP error status, an unsupported address, nothing before the
    /// time-out), after its line was written to the error log. Message:
    /// "Cannot open URL: reason".
    virtual void OnEntryNotLoaded(const QString& /*EntryURL*/, const std::string& /*Message*/) {}
    /// An entry whose page was cut off (too long, too big): what arrived is
    /// stored. Message: "Page cut off after ...: URL".
    virtual void OnPageCut(const QString& /*EntryURL*/, const std::string& /*Message*/) {}
    /// An entry whose page failed in a way that may pass is tried again:
    /// Try of Tries (1 of 2 for the first retry), after the wait of
    /// DelayMs; Message: "Cannot open URL: reason" of the try that failed.
    /// Only the final try raises OnExtractedOnePage or OnEntryNotLoaded.
    virtual void OnEntryRetry(const QString& /*EntryURL*/, int /*URLNo*/, int /*URLCount*/,
                              int /*Try*/, int /*Tries*/, int /*DelayMs*/,
                              const std::string& /*Message*/) {}
    /// Where loading a task or a list file changed what the file says (a
    /// value cut short, a number that is none, a list ended by a NUL). A
    /// runner without a listener writes the message to the error log.
    virtual void OnWarning(const std::string& /*Message*/) {}
    /// The first time in a run that a row of the link table is skipped
    /// because another worker holds it; HeldCount: such rows so far.
    virtual void OnRowHeld(const QString& /*EntryURL*/, int /*HeldCount*/) {}
};

} // namespace linkvane
