#pragma once

#include "platform/store/PaymentTransaction.h"
#include "platform/ui/AlertView.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::store {

class PaymentQueue;

// Hears what happens to the queue's transactions. Observers are told later on the main thread,
// never inside the call that caused the change.
class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue, const std::vector<TransactionPtr>& transactions) = 0;
    virtual void paymentQueueRemovedTransactions(PaymentQueue& queue, const std::vector<TransactionPtr>& transactions) = 0;
    virtual void paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue& queue, const std::string& error) = 0;
    virtual void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue& queue) = 0;
};

// The simulated store's payment queue. A payment becomes a transaction that is purchasing while
// the buy sheet asks the user, then purchased (with a receipt) or failed; it stays in the queue
// until the application finishes it. Unfinished transactions and finished purchases are kept in
// "<data root>/Store/transactions.json", so they survive a restart as the phone's do; a
// transaction still purchasing when the container stopped was never paid and comes back failed.
// Main thread only.
class PaymentQueue : private ui::AlertViewDelegate, public std::enable_shared_from_this<PaymentQueue> {
public:
    static constexpr int kCancelButton = 0;
    static constexpr int kBuyButton = 1;

    // The queue of the current data root, read from its file on first use.
    static std::shared_ptr<PaymentQueue> defaultQueue();
    // Tests: forgets the queue in memory, as a restart would; the next defaultQueue() reads the file.
    static void restartForTests();

    explicit PaymentQueue(std::filesystem::path file);
    ~PaymentQueue() override;

    // Non-owning: remove an observer before it goes.
    void addTransactionObserver(PaymentTransactionObserver* observer);
    void removeTransactionObserver(PaymentTransactionObserver* observer);

    void addPayment(const Payment& payment);
    // Unfinished transactions, oldest first.
    std::vector<TransactionPtr> transactions() const;
    // Takes a purchased, failed or restored transaction out of the queue; false (logged) for
    // one that is unknown or still purchasing.
    bool finishTransaction(const PaymentTransaction& transaction);
    // Queues a restored copy of every purchase finished so far.
    void restoreCompletedTransactions();

private:
    struct Sheet {
        std::shared_ptr<ui::AlertView> alert;
        std::string transactionIdentifier;
    };

    void load();
    void save() const;
    PaymentTransaction* find(const std::string& identifier);
    // Asks the user, or fails at once what cannot be sold.
    void present(const std::string& identifier);
    void settle(const std::string& identifier, TransactionState state, const std::string& error);
    void didDismissWithButtonIndex(ui::AlertView& alert, int index) override;

    void tellUpdated(const std::vector<PaymentTransaction>& transactions);
    void tellRemoved(const PaymentTransaction& transaction);
    // Posts the call for every observer still registered when it runs.
    void tell(std::function<void(PaymentTransactionObserver&, PaymentQueue&)> call);

    std::filesystem::path file_;
    std::vector<PaymentTransaction> queue_;
    std::vector<PaymentTransaction> purchases_;  // finished purchases, for restores
    std::vector<PaymentTransactionObserver*> observers_;
    std::vector<Sheet> sheets_;
};

}  // namespace platform::store
