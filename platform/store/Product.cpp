/*
 * Formats a product's price as currency with ICU's C number API, falling back to the plain number
 * when any ICU step fails.
 */
#include "platform/store/Product.h"

#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdint>
#include <memory>

namespace platform::store {

std::string Product::localizedPrice() const {
    UErrorCode status = U_ZERO_ERROR;
    // The formatter is closed by unum_close whenever the function returns.
    const std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_CURRENCY, nullptr, 0, priceLocale.c_str(), nullptr, &status), unum_close);
    std::array<UChar, 64> formatted{};
    // Formatting is skipped when opening failed, and the failure status carries on to the
    // fallback.
    const std::int32_t length =
        U_SUCCESS(status) ? unum_formatDouble(format.get(), price, formatted.data(), formatted.size(), nullptr, &status) : 0;
    std::array<char, 256> utf8{};
    std::int32_t utf8Length = 0;
    // A result too long for either buffer makes ICU set a failure status, so such a price also
    // comes back as the plain number.
    if (U_SUCCESS(status)) u_strToUTF8(utf8.data(), utf8.size(), &utf8Length, formatted.data(), length, &status);
    if (U_FAILURE(status)) {
        logError("store: cannot format %s in the locale \"%s\": %s", formatNumber(price).c_str(), priceLocale.c_str(),
              u_errorName(status));
        return formatNumber(price);
    }
    return std::string(utf8.data(), utf8Length);
}

}  // namespace platform::store
