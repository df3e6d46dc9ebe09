// The line layouts of the result text files (one or two files) as a sink.
#include "runner/TextFileSink.h"

#include "runner/OutputFiles.h"

#include <utility>

namespace linkvane {
// One page's share of the files: opened at construction, written by Store and closed by Finish. It
// keeps a reference to its sink, which must outlive it.
class TTextFileSink::TFilePage final : public TLinkSink::TPage {
public:
    explicit TFilePage(const TTextFileSink& Sink) : m_Sink(Sink), m_Files(Sink.m_Watch) {
        // No second file name is passed unless the layout has a second file.
        m_Files.Open(Sink.m_MainFile,
                     HasSecondFile(Sink.m_Layout) ? Sink.m_SecondFile : std::string());
    }

    bool Store(const TLinkToStore& Link) override {
        const TLayoutType layout = m_Sink.m_Layout;
        if (HasSecondFile(layout)) {
            // The bare address goes to the second file before the layout's line goes to the main
            // file.
            m_Files.WriteSecondLine(OneLine(Link.URL));
        }
        // The source address is asked for once per link, and only for layouts that write it.
        const std::string source = WritesSourceURL(layout) ? m_Sink.m_SourceURL() : std::string();
        m_Files.WriteLine(BuildLinkLine(layout, Link.URL, Link.Text, Link.ExtraData, source));
        return true;
    }

    void Finish() override { m_Files.Close(); }

private:
    const TTextFileSink& m_Sink;
    TResultPage m_Files;
};

TTextFileSink::TTextFileSink(std::string MainFile, std::string SecondFile, TLayoutType LayoutType,
                             std::function<std::string()> SourceURL, TAppendWatch* Watch)
    : m_MainFile(std::move(MainFile)), m_SecondFile(std::move(SecondFile)), m_Layout(LayoutType),
      m_SourceURL(std::move(SourceURL)), m_Watch(Watch) {}

// Level and parent are not used: every page gets its own files object over the same names.
std::unique_ptr<TLinkSink::TPage> TTextFileSink::BeginPage(int, int64_t) {
    return std::make_unique<TFilePage>(*this);
}

} // namespace linkvane
