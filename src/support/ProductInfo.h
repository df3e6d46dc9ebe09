// The product's fixed texts: name, web site and support mail address.
#pragma once

namespace linkvane {

/// The product's fixed texts: the Help commands and the About box show and
/// open these, and nothing else spells them out.
inline constexpr const char* ProductName = "Linkvane";
/// The product's web page, which is also the maker's web address, and the
/// support mail address: set when the program is built (the CMake cache
/// variables LINKVANE_HOMEPAGE and LINKVANE_SUPPORT_EMAIL).
extern const char* const ProductWebSite;
extern const char* const SupportMailAddress;
/// The query of the support mail address.
inline constexpr const char* SupportMailSubject = "subject=About Linkvane";

} // namespace linkvane
