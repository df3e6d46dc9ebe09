#include "runner/TextFileSink.h"

#include "runner/OutputFiles.h"

#include <utility>

namespace linkvane {
class TTextFileSink::TFilePage final : public TLinkSink::TPage {
public:
    explicit TFilePage(const TTextFileSink& Sink) : m_sink(Sink) {
        m_files.Open(Sink.m_mainFile,
                     HasSecondFile(Sink.m_layout) ? Sink.m_secondFile : std::string());
    }

    bool Store(const TLinkToStore& Link) override {
        const TLayoutType layout = m_sink.m_layout;
        if (HasSecondFile(layout)) {
            m_files.WriteSecondLine(OneLine(Link.URL));
        }
        const std::string source = WritesSourceURL(layout) ? m_sink.m_sourceURL() : std::string();
        m_files.WriteLine(BuildLinkLine(layout, Link.URL, Link.Text, Link.ExtraData, source));
        return true;
    }

    void Finish() override { m_files.Close(); }

private:
    const TTextFileSink& m_sink;
    TResultPage m_files;
};

TTextFileSink::TTextFileSink(std::string MainFile, std::string SecondFile, TLayoutType LayoutType,
                             std::function<std::string()> SourceURL)
    : m_mainFile(std::move(MainFile)), m_secondFile(std::move(SecondFile)), m_layout(LayoutType),
      m_sourceURL(std::move(SourceURL)) {}

std::unique_ptr<TLinkSink::TPage> TTextFileSink::BeginPage(int, int64_t) {
    return std::make_unique<TFilePage>(*this);
}

} // namespace linkvane
