/*
 * Looks products up in the "store.products" setting and keeps the failure text that tests set for
 * purchases and restores.
 */
#include "platform/store/Store.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/Settings.h"

#include <nlohmann/json.hpp>

namespace platform::store {
namespace {

// The test failure lives in a function-local static and is empty until a test sets it.
std::string& failure() {
    static std::string description;
    return description;
}

std::optional<Product> productFrom(const nlohmann::json& entry) {
    // A missing or non-string field reads as an empty string, so a product may have an empty title
    // or locale.
    const auto text = [&](const char* key) {
        const auto found = entry.find(key);
        return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const auto price = entry.find("price");
    // Only a non-empty identifier and a numeric price are required.
    if (text("id").empty() || price == entry.end() || !price->is_number()) return std::nullopt;
    return Product{text("id"), text("title"), price->get<double>(), text("priceLocale")};
}

}  // namespace

std::optional<Product> Store::product(const std::string& identifier) {
    const nlohmann::json products = Settings::shared().value("store.products");
    if (!products.is_array()) return std::nullopt;
    for (const auto& entry : products) {
        // Entries with a non-string id never match. A matching entry that is not valid is logged
        // and the scan goes on, so a later valid entry with the same id can still be returned.
        if (!entry.is_object() || entry.value("id", nlohmann::json()) != identifier) continue;
        if (auto product = productFrom(entry)) return product;
        logError("store: the product \"%s\" in \"store.products\" needs a number \"price\"", identifier.c_str());
    }
    return std::nullopt;
}

void Store::setFailureForTests(std::string description) { failure() = std::move(description); }

const std::string& Store::failureForTests() { return failure(); }

}  // namespace platform::store
