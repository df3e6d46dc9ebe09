#include "browser/FormSubmission.h"

#include "support/TextTrim.h"

#include <QStringEncoder>

namespace linkvane {
namespace {

/// CR, LF and CR LF become CR LF, as form submission writes line breaks.
std::string CrLfNormalized(const std::string& Text) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
        } else if (Text[i] == '\n') {
            out += "\r\n";
        } else {
            out += Text[i];
        }
    }
    return out;
}

/// UTF-8 text in the page's encoding, as form submission sends it; text
/// the encoding cannot hold, and encodings Qt does not know, stay UTF-8.
QByteArray InCharset(const std::string& Text, const std::string& Charset) {
    QByteArray utf8(Text.data(), static_cast<qsizetype>(Text.size()));
    const std::string cs = LowerAscii(Charset);
    if (cs.empty() || cs == "utf-8")
        return utf8;
    QStringEncoder encoder(cs.c_str());
    if (!encoder.isValid())
        return utf8;
    QByteArray out = encoder.encode(QString::fromUtf8(utf8));
    return encoder.hasError() ? utf8 : out;
}

} // namespace

bool IsSubmitButton(const TNode& Element) {
    const std::string tag = Element.TagName();
    const std::string type = LowerAscii(Element.GetRawAttribute("type"));
    if (tag == "INPUT")
        return type == "submit" || type == "image";
    if (tag == "BUTTON")
        return type.empty() || type == "submit";
    return false;
}

std::vector<std::pair<std::string, std::string>> FormDataSet(const TNode& Form,
                                                             const TNode& Submitter) {
    std::vector<std::pair<std::string, std::string>> data;
    TNode all = Form.All();
    for (int32_t i = 0, count = all.Length(); i < count; ++i) {
        TNode e = all.Item(i);
        const std::string tag = e.TagName();
        if (tag != "INPUT" && tag != "BUTTON" && tag != "SELECT" && tag != "TEXTAREA")
            continue;
        if (e.HasAttribute("disabled"))
            continue;
        const std::string name = e.GetRawAttribute("name");
        const std::string type = LowerAscii(e.GetRawAttribute("type"));
        if (tag == "INPUT" && type == "image") {
            if (e == Submitter) {
                const std::string prefix = name.empty() ? std::string() : name + ".";
                data.push_back({prefix + "x", "0"});
                data.push_back({prefix + "y", "0"});
            }
            continue;
        }
        if (name.empty())
            continue;
        if (tag == "INPUT") {
            if (type == "submit" || type == "button" || type == "reset") {
                if (e == Submitter)
                    data.push_back({name, e.GetRawAttribute("value")});
                continue;
            }
            if (type == "checkbox" || type == "radio") {
                if (e.HasAttribute("checked"))
                    data.push_back({name, e.HasAttribute("value") ? e.GetRawAttribute("value")
                                                                  : std::string("on")});
                continue;
            }
            if (type == "file") {
                data.push_back({name, std::string()});
                continue;
            }
            data.push_back({name, e.GetRawAttribute("value")});
        } else if (tag == "BUTTON") {
            if (e == Submitter)
                data.push_back({name, e.GetRawAttribute("value")});
        } else if (tag == "SELECT") {
            TNode options = e.Tags("OPTION");
            bool any = false;
            for (int32_t k = 0, n = options.Length(); k < n; ++k) {
                TNode o = options.Item(k);
                if (o.HasAttribute("selected") && !o.HasAttribute("disabled")) {
                    data.push_back({name, o.Value()});
                    any = true;
                    if (!e.HasAttribute("multiple"))
                        break;
                }
            }
            if (!any && !e.HasAttribute("multiple")) {
                for (int32_t k = 0, n = options.Length(); k < n; ++k) {
                    TNode o = options.Item(k);
                    if (!o.HasAttribute("disabled")) {
                        data.push_back({name, o.Value()});
                        break;
                    }
                }
            }
        } else {
            data.push_back({name, e.Value()});
        }
    }
    for (auto& [name, value] : data) {
        name = CrLfNormalized(name);
        value = CrLfNormalized(value);
    }
    return data;
}

QByteArray UrlEncodedForm(const std::vector<std::pair<std::string, std::string>>& Data,
                          const std::string& Charset) {
    static const char hex[] = "0123456789ABCDEF";
    auto append = [&](QByteArray& out, const QByteArray& bytes) {
        for (char ch : bytes) {
            auto c = static_cast<unsigned char>(ch);
            if (c == ' ')
                out += '+';
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '*' || c == '-' || c == '.' || c == '_')
                out += ch;
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    };
    QByteArray out;
    for (const auto& [name, value] : Data) {
        if (!out.isEmpty())
            out += '&';
        append(out, InCharset(name, Charset));
        out += '=';
        append(out, InCharset(value, Charset));
    }
    return out;
}

} // namespace linkvane
