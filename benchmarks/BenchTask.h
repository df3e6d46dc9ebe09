#pragma once
// A list task over local pages that the benchmarks share.

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace linkvane::bench {

/// A folder with a task, its list file and its pages; removed at the end.
struct TBenchTask {
    std::filesystem::path Dir;
    TBenchTask(int pageCount, const std::string& pageBody) {
        namespace fs = std::filesystem;
        Dir = fs::temp_directory_path() / ("linkvane-bench-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        std::ofstream list(Dir / "list.txt", std::ios::binary);
        for (int i = 0; i < pageCount; ++i) {
            const std::string name = "p" + std::to_string(i) + ".html";
            std::ofstream(Dir / name, std::ios::binary) << pageBody;
            list << "file://" << (Dir / name).string() << "\r\n";
        }
        std::ofstream(Dir / "task.lvt", std::ios::binary)
            << "[Input]\r\nURLMidListFileName=list.txt\r\n[Output]\r\nLayoutType=3\r\n"
               "OutputTextFileName=out.txt\r\n[Options]\r\nMinRepeatTimes=0\r\n";
    }
    ~TBenchTask() {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    std::string Task() const { return (Dir / "task.lvt").string(); }
    std::string Output() const { return (Dir / "out.txt").string(); }
};

/// A small page with a heading and a list of 20 links.
inline std::string SmallLinkPage() {
    std::string body = "<html><body><h1>Small page</h1><ul>";
    for (int i = 0; i < 20; ++i)
        body +=
            "<li><a href=\"/a/" + std::to_string(i) + "\">Link " + std::to_string(i) + "</a></li>";
    return body + "</ul></body></html>";
}

} // namespace linkvane::bench
