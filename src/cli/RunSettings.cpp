// The run command's arguments turned into the task keys they set.
#include "cli/RunSettings.h"

#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "support/PathTools.h"

namespace linkvane::cli {

TRunSettings::TRunSettings(const TRunArgs& Args) {
    for (const TKeySetting& s : Args.Settings) {
        // --failed names a file of the current folder, --set's keys count
        // from the task file as the file's own keys do.
        m_Keys.push_back({FindTaskKey(s.Key), s.Option == "--failed"
                                                  ? ExpandRelativePath(std::string(), s.Value)
                                                  : s.Value});
    }
    if (Args.File.empty()) {
        for (TTaskKeySetting& setting : m_Keys) {
            const std::string key = setting.Key->Key;
            if (key == "URLMidListFileName" || key == "OutputTextFileName") {
                setting.Value = ExpandRelativePath(std::string(), setting.Value);
            }
        }
        // A server's error page holds no links of the site a list names.
        m_Keys.insert(m_Keys.begin(), {{FindTaskKey("InputType"), "1"},
                                       {FindTaskKey("MinRepeatTimes"), "0"},
                                       {FindTaskKey("OutputType"), "1"},
                                       {FindTaskKey("OutputTextFileName"), "-"},
                                       {FindTaskKey("SkipErrorPages"), "YES"}});
        // The sitemap is the whole list: the template's list file is not read.
        if (!Args.HasUrls()) {
            m_Keys.insert(m_Keys.begin(), {FindTaskKey("URLMidListFileName"), ""});
        }
    }
    std::string format = Args.Format;
    if (format.empty() && Args.Output) {
        format = FormatOfFileName(*Args.Output);
    }
    if (Args.Output) {
        m_Keys.push_back({FindTaskKey("OutputType"), "1"});
    }
    // A .txt file keeps the task's own layout.
    if (!format.empty() && format != "txt") {
        m_Keys.push_back({FindTaskKey("LayoutType"), std::to_string(*FormatLayoutType(format))});
    }
}

void TRunSettings::Apply(TTaskParams& Params, std::ostream& Err) const {
    std::vector<std::string> warnings;
    SetTaskKeys(Params, m_Keys, &warnings);
    for (const std::string& warning : warnings) {
        Err << "Warning: --set: " << warning << std::endl;
    }
}

} // namespace linkvane::cli
