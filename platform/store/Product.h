#pragma once

#include <string>

namespace platform::store {

// One product on sale, as the store describes it.
struct Product {
    std::string productIdentifier;
    std::string localizedTitle;
    double price = 0;
    // An ICU locale ("en_US", "de_DE", "ja_JP@currency=USD"); its currency is the price's.
    std::string priceLocale;

    // The price as currency in the price locale: 0.99 in en_US is "$0.99". The plain number
    // when the locale cannot format it.
    std::string localizedPrice() const;
};

}  // namespace platform::store
