// The product's fixed texts: name, web site and support mail address.
#pragma once

namespace linkvane {

/// The product's fixed texts: the Help commands and the About box show and
/// open these, and nothing else spells them out.
inline constexpr const char* ProductName = "Linkvane";
/// The product's web page, which is also the maker's web address.
inline constexpr const char* ProductWebSite = "https://linkvane.example.org/";
inline constexpr const char* SupportMailAddress = "support@linkvane.example.org";
/// The query of the support mail address.
inline constexpr const char* SupportMailSubject = "subject=About Linkvane";

} // namespace linkvane
