#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::store {

// What the application asks the store to sell.
struct Payment {
    std::string productIdentifier;
    int quantity = 1;
};

enum class TransactionState { Purchasing, Purchased, Failed, Restored };

// One payment on its way through the store's queue.
struct PaymentTransaction {
    std::string transactionIdentifier;
    Payment payment;
    TransactionState transactionState = TransactionState::Purchasing;
    std::int64_t transactionDate = 0;  // seconds since 1970
    // The JSON document that proves the purchase; empty until purchased.
    std::string transactionReceipt;
    // Why the store failed it; empty otherwise.
    std::string errorDescription;
    // A restored copy's purchase.
    std::string originalTransactionIdentifier;

    // As the store keeps it in its file, and back; nothing when a field is missing or wrong.
    nlohmann::json toJson() const;
    static std::optional<PaymentTransaction> fromJson(const nlohmann::json& stored);
};

// Observers see the transaction as it was when they were told.
using TransactionPtr = std::shared_ptr<const PaymentTransaction>;

}  // namespace platform::store
