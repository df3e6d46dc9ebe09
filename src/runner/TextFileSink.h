// The line layouts of the result text files (one or two files) as a sink.
#pragma once

#include "runner/LinkSink.h"
#include "task/TaskTypes.h"

#include <functional>
#include <string>

namespace linkvane {

class TAppendWatch;

/// The result text files: one line per link in the main file in the task's
/// layout and, in the two-file layout, the bare address in the second file.
/// A page goes into the files whole when it is finished, or not at all.
class TTextFileSink final : public TLinkSink {
public:
    /// SourceURL answers the address of the page shown, asked for each line
    /// of the layout that writes it; Watch hears every append (see
    /// TAppendWatch), none when null.
    TTextFileSink(std::string MainFile, std::string SecondFile, TLayoutType LayoutType,
                  std::function<std::string()> SourceURL, TAppendWatch* Watch = nullptr);
    std::unique_ptr<TPage> BeginPage(int PageLevel, int64_t ParentID) override;

private:
    class TFilePage;

    std::string m_MainFile;
    std::string m_SecondFile;
    TLayoutType m_Layout;
    std::function<std::string()> m_SourceURL;
    TAppendWatch* m_Watch;
};

} // namespace linkvane
