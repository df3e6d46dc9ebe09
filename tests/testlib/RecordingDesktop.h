#pragma once

#include "support/HelpTools.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

namespace linkvane::test {

/// Records what would be launched or opened instead of doing it.
class TRecordingDesktop final : public TDesktop {
public:
    struct TLaunch {
        QString Program;
        QStringList Arguments;
        bool Wait = false;
    };
    bool StartProcess(const QString& Program, const QStringList& Arguments, bool Wait) override {
        Launches.push_back({Program, Arguments, Wait});
        return StartSucceeds;
    }
    void Open(const QUrl& Target) override { Opened.push_back(Target); }

    std::vector<TLaunch> Launches;
    std::vector<QUrl> Opened;
    /// What StartProcess answers.
    bool StartSucceeds = true;
};

} // namespace linkvane::test
