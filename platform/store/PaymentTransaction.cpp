/*
 * Converts a transaction to and from the JSON object kept in the queue's file. States are stored
 * by name, and reading back requires every field to be present and of the right type, so a damaged
 * entry yields nothing rather than a partial transaction.
 */
#include "platform/store/PaymentTransaction.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace platform::store {
namespace {

// The names are in the order of TransactionState, because both conversions use the enum value as
// the index.
constexpr std::array<std::string_view, 4> kStateNames{"purchasing", "purchased", "failed", "restored"};

// A name that is not in the list gives nothing, which makes fromJson reject the entry.
std::optional<TransactionState> stateNamed(std::string_view name) {
    for (std::size_t index = 0; index < kStateNames.size(); ++index) {
        if (kStateNames[index] == name) return static_cast<TransactionState>(index);
    }
    return std::nullopt;
}

}  // namespace

// The state name is looked up by the enum value; "purchased", for example, is index 1.
nlohmann::json PaymentTransaction::toJson() const {
    return {{"id", transactionIdentifier},
            {"product", payment.productIdentifier},
            {"quantity", payment.quantity},
            {"state", kStateNames[static_cast<std::size_t>(transactionState)]},
            {"date", transactionDate},
            {"receipt", transactionReceipt},
            {"error", errorDescription},
            {"original", originalTransactionIdentifier}};
}

std::optional<PaymentTransaction> PaymentTransaction::fromJson(const nlohmann::json& stored) {
    if (!stored.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> const std::string* {
        const auto found = stored.find(key);
        return found != stored.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
    };
    const auto quantity = stored.find("quantity");
    const auto date = stored.find("date");
    const std::string* state = text("state");
    const auto known = state ? stateNamed(*state) : std::nullopt;
    if (!text("id") || !text("product") || !text("receipt") || !text("error") || !text("original") || !known ||
        quantity == stored.end() || !quantity->is_number_integer() || date == stored.end() ||
        !date->is_number_integer()) {
        return std::nullopt;
    }
    PaymentTransaction transaction;
    transaction.transactionIdentifier = *text("id");
    transaction.payment = {*text("product"), quantity->get<int>()};
    transaction.transactionState = *known;
    transaction.transactionDate = date->get<std::int64_t>();
    transaction.transactionReceipt = *text("receipt");
    transaction.errorDescription = *text("error");
    transaction.originalTransactionIdentifier = *text("original");
    return transaction;
}

}  // namespace platform::store
