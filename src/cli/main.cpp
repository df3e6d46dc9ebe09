// linkvane-cli's entry point: the application object, the engine module, and the command.
#include "browser/BrowserEngines.h"
#include "cli/Cli.h"
#include "cli/CommandLine.h"

#include <QCoreApplication>
#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::unique_ptr<QCoreApplication> app;
    // Only the browser engine needs Qt WebEngine and a graphical application
    // object; its module is loaded for it alone, so every other call starts
    // with Qt Core and Network only.
    if (linkvane::cli::CommandLineAsksForBrowserEngine(args)) {
        std::string error;
        app = linkvane::StartBrowserEngineModule(argc, argv, true, error);
        if (!app) {
            std::cerr << error << "\n";
            return 1;
        }
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    linkvane::cli::SetOneShotProcess(true);
    return linkvane::cli::RunCli(args, std::cout, std::cerr);
}
