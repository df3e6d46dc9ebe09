// Form submission as browsers do it: the submitter, the name-value pairs, the request.
#pragma once

// Submitting a form as browsers do (HTML, "form submission algorithm").

#include "browser/Dom.h"

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

namespace linkvane {

using TFormDataSet = std::vector<std::pair<std::string, std::string>>;

/// An INPUT of type submit or image, or a BUTTON that submits.
bool IsSubmitButton(const TNode& Element);
/// The name-value pairs Form submits when Submitter submits it, line
/// breaks written as CR LF.
TFormDataSet FormDataSet(const TNode& Form, const TNode& Submitter);
/// Data as application/x-www-form-urlencoded (WHATWG URL, section 5.2), its
/// text in the page's Charset; text the encoding cannot hold, and encodings
/// Qt does not know, stay UTF-8.
QByteArray UrlEncodedForm(const TFormDataSet& Data, const std::string& Charset);

} // namespace linkvane
