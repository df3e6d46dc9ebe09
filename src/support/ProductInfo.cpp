// The product's addresses, as the build was given them.
#include "support/ProductInfo.h"

namespace linkvane {

const char* const ProductWebSite = LINKVANE_HOMEPAGE;
const char* const SupportMailAddress = LINKVANE_SUPPORT_EMAIL;

} // namespace linkvane
