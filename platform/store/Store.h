#pragma once

#include "platform/store/Product.h"

#include <optional>
#include <string>

namespace platform::store {

// The desktop has no store: a simulated one sells the products of the setting
// "store.products", an array of {"id", "title", "price", "priceLocale"}, and asks the user on a
// buy sheet (an alert with "Cancel" and "Buy"). Its payment queue is PaymentQueue.
class Store {
public:
    Store() = delete;

    // The product of that identifier in the setting, read afresh; nothing when it is not there.
    static std::optional<Product> product(const std::string& identifier);

    // Tests: from now on every payment the user buys and every restore fails with this
    // description, as when the store cannot be reached; empty: they go through. Main thread.
    static void setFailureForTests(std::string description);
    static const std::string& failureForTests();
};

}  // namespace platform::store
