// Submitting a form as browsers do: the entries it sends and their encoding.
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

/// An INPUT's entries: a button's only when it submits the form, a check
/// box's or radio button's only when checked, a file chooser's without a file.
void AddInputEntries(TFormDataSet& Data, const TNode& Input, const std::string& Name,
                     const std::string& Type, const TNode& Submitter) {
    if (Type == "submit" || Type == "button" || Type == "reset") {
        if (Input == Submitter)
            Data.push_back({Name, Input.GetRawAttribute("value")});
        return;
    }
    if (Type == "checkbox" || Type == "radio") {
        if (Input.HasAttribute("checked"))
            Data.push_back({Name, Input.HasAttribute("value") ? Input.GetRawAttribute("value")
                                                              : std::string("on")});
        return;
    }
    if (Type == "file") {
        Data.push_back({Name, std::string()});
        return;
    }
    Data.push_back({Name, Input.GetRawAttribute("value")});
}

/// A SELECT's entries: its selected options that are not disabled (the
/// first only, unless it takes several); without any, a single-choice list
/// sends its first option that is not disabled.
void AddSelectEntries(TFormDataSet& Data, const TNode& Select, const std::string& Name) {
    TNode options = Select.Tags("OPTION");
    const bool multiple = Select.HasAttribute("multiple");
    bool any = false;
    for (int32_t k = 0, n = options.Length(); k < n; ++k) {
        TNode o = options.Item(k);
        if (o.HasAttribute("selected") && !o.HasAttribute("disabled")) {
            Data.push_back({Name, o.Value()});
            any = true;
            if (!multiple)
                break;
        }
    }
    if (any || multiple)
        return;
    for (int32_t k = 0, n = options.Length(); k < n; ++k) {
        TNode o = options.Item(k);
        if (!o.HasAttribute("disabled")) {
            Data.push_back({Name, o.Value()});
            return;
        }
    }
}

/// The entries of one enabled control (INPUT, BUTTON, SELECT or TEXTAREA).
void AddControlEntries(TFormDataSet& Data, const TNode& Control, const TNode& Submitter) {
    const std::string tag = Control.TagName();
    const std::string name = Control.GetRawAttribute("name");
    const std::string type = LowerAscii(Control.GetRawAttribute("type"));
    // An image button sends where it was clicked, even without a name.
    if (tag == "INPUT" && type == "image") {
        if (Control == Submitter) {
            const std::string prefix = name.empty() ? std::string() : name + ".";
            Data.push_back({prefix + "x", "0"});
            Data.push_back({prefix + "y", "0"});
        }
        return;
    }
    if (name.empty())
        return;
    if (tag == "INPUT") {
        AddInputEntries(Data, Control, name, type, Submitter);
    } else if (tag == "BUTTON") {
        if (Control == Submitter)
            Data.push_back({name, Control.GetRawAttribute("value")});
    } else if (tag == "SELECT") {
        AddSelectEntries(Data, Control, name);
    } else {
        Data.push_back({name, Control.Value()});
    }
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

TFormDataSet FormDataSet(const TNode& Form, const TNode& Submitter) {
    TFormDataSet data;
    TNode all = Form.All();
    for (int32_t i = 0, count = all.Length(); i < count; ++i) {
        TNode e = all.Item(i);
        const std::string tag = e.TagName();
        if (tag != "INPUT" && tag != "BUTTON" && tag != "SELECT" && tag != "TEXTAREA")
            continue;
        if (!e.HasAttribute("disabled"))
            AddControlEntries(data, e, Submitter);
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
