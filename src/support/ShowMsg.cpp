// Messages to the user through the installed handler; the handler that prints to stderr.
#include "support/ShowMsg.h"

#include <iostream>
#include <mutex>

namespace linkvane {
namespace {

// Guards g_handler and g_title. Each function holds it only while it reads or swaps a value, so
// the handler itself runs unlocked and may call SetMessageHandler or ApplicationTitle without
// blocking.
std::mutex g_mutex;
// Null until MessageHandler first runs, and again after SetMessageHandler(nullptr); in both cases
// the next MessageHandler call installs a fresh stderr handler.
std::shared_ptr<TMessageHandler> g_handler;
std::string g_title = "Linkvane";

} // namespace

namespace {

/// A message box's CR LF line ends as a stream's LF.
std::string OneLineEnds(std::string Text) {
    // Each pass erases only the CR of the first CR LF pair, so "a\r\nb" becomes "a\nb"; a lone CR
    // or LF stays as it is.
    for (size_t at; (at = Text.find("\r\n")) != std::string::npos;)
        Text.erase(at, 1);
    return Text;
}

} // namespace

// The stream is only pointed to, never owned: one passed to the other constructor must outlive the
// handler.
TStderrMessageHandler::TStderrMessageHandler() : m_stream(&std::cerr) {}

TMsgResult TStderrMessageHandler::MessageBox(const std::string& Text, const std::string& Caption,
                                             TMsgButtons Buttons, TMsgIcon) {
    *m_stream << Caption << ": " << OneLineEnds(Text) << std::endl;
    // Every button set except OK answers with its declining choice, so AskConfirm returns false in
    // both of its forms.
    switch (Buttons) {
    case TMsgButtons::OK:
        return TMsgResult::OK;
    case TMsgButtons::OKCancel:
        return TMsgResult::Cancel;
    case TMsgButtons::YesNo:
        return TMsgResult::No;
    case TMsgButtons::AbortRetryIgnore:
        return TMsgResult::Abort;
    case TMsgButtons::SaveDiscardCancel:
        return TMsgResult::Cancel;
    }
    // Reached only for a value outside the listed enumerators.
    return TMsgResult::Cancel;
}

// Font size, width and OK caption play no part in printed text; the dialog counts as acknowledged.
bool TStderrMessageHandler::MessageDlg(const std::string& Caption, const std::string& Message, int,
                                       int, const std::string&) {
    *m_stream << Caption << ": " << OneLineEnds(Message) << std::endl;
    return true;
}

std::shared_ptr<TMessageHandler> SetMessageHandler(std::shared_ptr<TMessageHandler> handler) {
    std::lock_guard lock(g_mutex);
    // The previous handler may be null when none was fetched yet; restoring it through
    // TMessageHandlerScope then brings the stderr handler back on next use.
    auto previous = g_handler;
    g_handler = std::move(handler);
    return previous;
}

std::shared_ptr<TMessageHandler> MessageHandler() {
    std::lock_guard lock(g_mutex);
    if (!g_handler) {
        g_handler = std::make_shared<TStderrMessageHandler>();
    }
    // Returned by value, so the handler stays alive through the caller's call even if another
    // thread replaces it meanwhile.
    return g_handler;
}

std::string ApplicationTitle() {
    std::lock_guard lock(g_mutex);
    return g_title;
}

void SetApplicationTitle(const std::string& title) {
    std::lock_guard lock(g_mutex);
    g_title = title;
}

TMsgResult ShowMessageBox(const std::string& Text, const std::string& Caption, TMsgButtons Buttons,
                          TMsgIcon Icon) {
    // The empty caption is replaced here, which keeps the rule that a handler never receives an
    // empty caption.
    return MessageHandler()->MessageBox(Text, Caption.empty() ? ApplicationTitle() : Caption,
                                        Buttons, Icon);
}

void ShowInfo(const std::string& Text, const std::string& Caption) {
    ShowMessageBox(Text, Caption, TMsgButtons::OK, TMsgIcon::Information);
}

void ShowWarning(const std::string& Text, const std::string& Caption) {
    ShowMessageBox(Text, Caption, TMsgButtons::OK, TMsgIcon::Warning);
}

bool AskConfirm(const std::string& Text, bool YesNo, const std::string& Caption) {
    if (YesNo) {
        return ShowMessageBox(Text, Caption, TMsgButtons::YesNo, TMsgIcon::Question) ==
               TMsgResult::Yes;
    }
    return ShowMessageBox(Text, Caption, TMsgButtons::OKCancel, TMsgIcon::Warning) ==
           TMsgResult::OK;
}

bool ShowMessageDlg(const std::string& Caption, const std::string& Message, int FontSize, int Width,
                    const std::string& OKCaption) {
    // Unlike ShowMessageBox, the caption is passed on unchanged, even when empty.
    return MessageHandler()->MessageDlg(Caption, Message, FontSize, Width, OKCaption);
}

} // namespace linkvane
