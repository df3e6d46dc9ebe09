#pragma once

#include "browser/TWebBrowser.h"
#include "runner/uURLExtractor.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace linkvane {

/// A task written into a temporary folder with the given keys (others take
/// their defaults), fast page waits, and pages beside it.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override { browser = CreateWebBrowser(QStringLiteral("static")); }

    std::string Page(const std::string& name, const std::string& body) {
        return dir.Write(name, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" +
                                   body + "</body></html>");
    }
    std::string Url(const std::string& name) { return "file://" + dir.File(name); }

    /// The text of a task file with the given keys.
    static std::string TaskText(std::map<std::string, std::string> keys) {
        keys.emplace("MinRepeatTimes", "0");
        keys.emplace("MaxWaitSeconds", "10");
        keys.emplace("OutputTextFileName", "out.txt");
        keys.emplace("URLMidListFileName", "list.txt");
        static const std::map<std::string, std::string> sections = {
            {"InputType", "Input"},           {"URLPrefix", "Input"},
            {"URLSuffix", "Input"},           {"URLMidListFileName", "Input"},
            {"PostTargetURL", "Input"},       {"URLMidIsUnicode", "Input"},
            {"OutputType", "Output"},         {"LayoutType", "Output"},
            {"OutputTextFileName", "Output"}, {"URLDataPattern", "Output"},
            {"MinRepeatTimes", "Options"},    {"MaxWaitSeconds", "Options"},
            {"MinWaitSeconds", "Options"},    {"PrefetchCount", "Options"},
            {"PrefetchPerHost", "Options"},   {"HostDelayMs", "Options"},
            {"RespectRobotsTxt", "Options"},  {"PrefetchMemoryMB", "Options"},
        };
        std::map<std::string, std::string> bySection;
        for (const auto& [k, v] : keys) {
            const auto it = sections.find(k);
            const std::string section = it == sections.end() ? "Extract" : it->second;
            bySection[section] += k + "=" + v + "\r\n";
        }
        std::string text;
        for (const auto& [s, lines] : bySection) {
            text += "[" + s + "]\r\n" + lines;
        }
        return text;
    }
    void LoadTask(const std::map<std::string, std::string>& keys) {
        ASSERT_TRUE(runner.LoadParam(dir.Write("task.lvt", TaskText(keys))));
        runner.SetWebBrowser(browser.get());
    }
    void List(const std::string& text) { dir.Write("list.txt", text); }
    std::string Output() { return test::ReadFileBytes(dir.File("out.txt")); }

    test::TempDir dir;
    // Before the browser, so the browser's connections close before the
    // server waits for them.
    test::TestHttpServer server;
    std::unique_ptr<TWebBrowser> browser;
    TURLExtractor runner;
};

} // namespace linkvane
