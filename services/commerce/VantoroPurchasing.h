#pragma once

#include "core/bridge/VantoroCommand.h"
#include "platform/store/PaymentQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

struct AppConfig;

// Sells the application's products through the store. A paid purchase is recorded by the
// maker's payment service before the store may forget it: the transaction is finished only
// once the service confirmed it, and one it did not confirm is sent again by the next command
// made, which finishes it on confirmation. The page hears "vantoro.purchasing.complete".
// Main thread only: the store's news and the service's reply, which a worker waits for (45 s at most).
class VantoroPurchasing : public VantoroCommand,
                          public platform::store::PaymentTransactionObserver,
                          public std::enable_shared_from_this<VantoroPurchasing> {
public:
    // Set while a purchase runs anywhere in the process, until its transaction is settled.
    inline static std::atomic<bool> purchasingBusy{false};

    ~VantoroPurchasing() override;

    // Once a purchase was started here: settles what the store still holds and asks it to
    // restore completed transactions.
    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // Arguments: product id, quantity, user id. Only when the configuration has payments.
    // Answers with "vantoro.purchasing.busy" while a purchase runs, else later with
    // "vantoro.purchasing.complete".
    void purchaseProduct(const Arguments& arguments, const Options& options);

    void paymentQueueUpdatedTransactions(platform::store::PaymentQueue& queue,
                                         const std::vector<platform::store::TransactionPtr>& transactions) override;
    void paymentQueueRemovedTransactions(platform::store::PaymentQueue& queue,
                                         const std::vector<platform::store::TransactionPtr>& transactions) override;
    void paymentQueueRestoreCompletedTransactionsFailedWithError(platform::store::PaymentQueue& queue,
                                                                 const std::string& error) override;
    void paymentQueueRestoreCompletedTransactionsFinished(platform::store::PaymentQueue& queue) override;

private:
    enum class Verification { Confirmed, Refused, Unanswered };

    void observe();
    // Asks the payment service to record the purchase.
    void verify(const AppConfig& config, const platform::store::PaymentTransaction& transaction,
                const std::string& user, std::function<void(Verification)> then);
    void settlePurchase(const AppConfig& config, const platform::store::PaymentTransaction& transaction);
    // A purchase kept from an earlier run: finished once the service confirms it, silently; then
    // `settled` runs, whatever the service said.
    void settleKeptPurchase(const AppConfig& config, const platform::store::PaymentTransaction& transaction,
                            std::function<void()> settled);
    void keepUser(const AppConfig& config, const std::string& transaction, const std::string& user) const;
    void finish(const platform::store::PaymentTransaction& transaction);
    void report(const std::string& script);

    bool purchasingInit = false;
    bool purchasingPending = false;
    std::string purchasingUser;
    std::weak_ptr<platform::store::PaymentQueue> observed_;
};
