/*
 * Keeps the simulated store's transactions in memory and in a JSON file, and moves each one from
 * purchasing to purchased or failed. addPayment queues and saves a transaction, then posts
 * present, which either fails it at once or shows a buy sheet whose dismissal settles it. Every
 * change is saved before observers hear of it, and tell posts each notice to the run loop, so no
 * observer runs inside the call that made the change. finishTransaction moves purchased
 * transactions into purchases_, which restoreCompletedTransactions copies back into the queue.
 */
#include "platform/store/PaymentQueue.h"

#include "platform/io/Bundle.h"
#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace platform::store {
namespace {

constexpr const char* kInterrupted = "The purchase was interrupted before it was paid.";
constexpr const char* kCancelled = "The purchase was cancelled.";

// One queue for the process, held in a function-local static so defaultQueue and restartForTests
// share it.
std::shared_ptr<PaymentQueue>& sharedQueue() {
    static std::shared_ptr<PaymentQueue> queue;
    return queue;
}

// Computed afresh on each call, so defaultQueue notices when the data root changes.
std::filesystem::path defaultFile() { return Paths::dataRoot() / "Store" / "transactions.json"; }

// Whole seconds since 1970, the unit kept in transactionDate.
std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Eight random bytes as hex text, used for both new and restored transactions.
std::string newIdentifier() { return Crypto::hexText(Crypto::randomBytes(8)); }

// The application identifier falls back to an empty string when the info dictionary has no string
// under that key, so the receipt always has all five fields.
std::string receiptOf(const PaymentTransaction& transaction) {
    const nlohmann::json application = Bundle::main().objectForInfoDictionaryKey("CFBundleIdentifier");
    return Json::write({{"transaction", transaction.transactionIdentifier},
                        {"product", transaction.payment.productIdentifier},
                        {"quantity", transaction.payment.quantity},
                        {"date", transaction.transactionDate},
                        {"application", application.is_string() ? application : nlohmann::json("")}});
}

// A missing or non-array key gives an empty list, and entries that fromJson rejects are dropped
// one by one, so a bad entry does not lose the rest.
std::vector<PaymentTransaction> transactionsIn(const nlohmann::json& stored, const char* key) {
    std::vector<PaymentTransaction> transactions;
    const auto list = stored.find(key);
    if (list == stored.end() || !list->is_array()) return transactions;
    for (const auto& entry : *list) {
        if (auto transaction = PaymentTransaction::fromJson(entry)) transactions.push_back(std::move(*transaction));
    }
    return transactions;
}

nlohmann::json listOf(const std::vector<PaymentTransaction>& transactions) {
    auto list = nlohmann::json::array();
    for (const auto& transaction : transactions) list.push_back(transaction.toJson());
    return list;
}

// Each transaction is copied, so observers keep what they were told even after the queue changes.
std::vector<TransactionPtr> snapshotsOf(const std::vector<PaymentTransaction>& transactions) {
    std::vector<TransactionPtr> snapshots;
    for (const auto& transaction : transactions) snapshots.push_back(std::make_shared<const PaymentTransaction>(transaction));
    return snapshots;
}

// The price shown is the price of one unit; no total is computed.
std::string sheetMessage(const Product& product, int quantity) {
    return "Do you want to buy " + formatNumber(quantity) + " \u00d7 " + product.localizedTitle + " for " +
           product.localizedPrice() + " each?";
}

}  // namespace

// A new queue is made when there is none yet or when the data root has moved since the last one
// was made; holders of the old queue keep it alive.
std::shared_ptr<PaymentQueue> PaymentQueue::defaultQueue() {
    auto& queue = sharedQueue();
    if (!queue || queue->file_ != defaultFile()) queue = std::make_shared<PaymentQueue>(defaultFile());
    return queue;
}

void PaymentQueue::restartForTests() { sharedQueue().reset(); }

// Loading in the constructor means the saved state is in place before any call.
PaymentQueue::PaymentQueue(std::filesystem::path file) : file_(std::move(file)) { load(); }

PaymentQueue::~PaymentQueue() {
    // A sheet still asking answers no one once the queue has gone. It is left to the platform,
    // which may already be gone itself when the process ends.
    for (const auto& sheet : sheets_) sheet.alert->setDelegate(nullptr);
}

// A missing file leaves both lists empty. A file that cannot be read or parsed is moved aside, so
// its content survives the next save.
void PaymentQueue::load() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return;
    const auto text = Files::readFile(file_);
    const auto stored = text ? Json::parseObject(*text) : std::nullopt;
    if (!stored) {
        logError("store: cannot read %s; it is kept aside and the queue starts empty", file_.c_str());
        Files::moveAside(file_);
        return;
    }
    queue_ = transactionsIn(*stored, "queue");
    purchases_ = transactionsIn(*stored, "purchases");
    bool interrupted = false;
    // No sheet survives a restart, so a transaction still purchasing was never answered; it is
    // failed and saved at once so the file agrees.
    for (auto& transaction : queue_) {
        if (transaction.transactionState != TransactionState::Purchasing) continue;
        transaction.transactionState = TransactionState::Failed;
        transaction.errorDescription = kInterrupted;
        interrupted = true;
    }
    if (interrupted) save();
}

// The whole state is rewritten on every change, readable by the owner only; a failed write is only
// logged and the state in memory stays as it is.
void PaymentQueue::save() const {
    const nlohmann::json stored{{"queue", listOf(queue_)}, {"purchases", listOf(purchases_)}};
    if (!Files::writeAtomic(file_, Json::write(stored), Files::NewFileAccess::OwnerOnly)) {
        logError("store: cannot save the payment queue to %s", file_.c_str());
    }
}

// Adding an observer twice has no effect, so each observer hears each notice once.
void PaymentQueue::addTransactionObserver(PaymentTransactionObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void PaymentQueue::removeTransactionObserver(PaymentTransactionObserver* observer) {
    std::erase(observers_, observer);
}

// The new transaction starts in the default purchasing state. The sheet is presented from the run
// loop, after this call returns, and only if the queue still exists then.
void PaymentQueue::addPayment(const Payment& payment) {
    PaymentTransaction transaction;
    transaction.transactionIdentifier = newIdentifier();
    transaction.payment = payment;
    transaction.transactionDate = secondsNow();
    queue_.push_back(transaction);
    save();
    tellUpdated({transaction});
    RunLoop::post([weak = weak_from_this(), identifier = transaction.transactionIdentifier] {
        if (const auto queue = weak.lock()) queue->present(identifier);
    });
}

std::vector<TransactionPtr> PaymentQueue::transactions() const { return snapshotsOf(queue_); }

// The pointer points into queue_ and is good only until queue_ changes.
PaymentTransaction* PaymentQueue::find(const std::string& identifier) {
    const auto found = std::find_if(queue_.begin(), queue_.end(), [&](const PaymentTransaction& transaction) {
        return transaction.transactionIdentifier == identifier;
    });
    return found == queue_.end() ? nullptr : &*found;
}

// The product is read afresh from the settings. A missing product or a quantity below 1 fails the
// transaction without showing a sheet.
void PaymentQueue::present(const std::string& identifier) {
    const PaymentTransaction* transaction = find(identifier);
    if (!transaction) return;
    const Payment& payment = transaction->payment;
    const auto product = Store::product(payment.productIdentifier);
    if (!product) {
        settle(identifier, TransactionState::Failed,
               "The product \u201c" + payment.productIdentifier + "\u201d is not available in the store.");
        return;
    }
    if (payment.quantity < 1) {
        settle(identifier, TransactionState::Failed,
               "The quantity " + formatNumber(payment.quantity) + " is not valid; it must be at least 1.");
        return;
    }
    // create adds the cancel title first, so "Cancel" is index 0 and "Buy" is index 1, matching
    // kCancelButton and kBuyButton.
    auto alert = ui::AlertView::create("Confirm Your In-App Purchase", sheetMessage(*product, payment.quantity), this,
                                       "Cancel", {"Buy"});
    sheets_.push_back({alert, identifier});
    alert->show();
}

// Only sheets this queue recorded are handled. The identifier is copied before the erase because
// the erase invalidates the entry.
void PaymentQueue::didDismissWithButtonIndex(ui::AlertView& alert, int index) {
    const auto sheet = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& shown) { return shown.alert.get() == &alert; });
    if (sheet == sheets_.end()) return;
    const std::string identifier = sheet->transactionIdentifier;
    sheets_.erase(sheet);
    // Any index but Buy, including an alert that ends with no button, counts as cancelled; a test
    // failure overrides a Buy.
    if (index != kBuyButton) {
        settle(identifier, TransactionState::Failed, kCancelled);
    } else if (!Store::failureForTests().empty()) {
        settle(identifier, TransactionState::Failed, Store::failureForTests());
    } else {
        settle(identifier, TransactionState::Purchased, "");
    }
}

// The new state replaces whatever the transaction had; a receipt is made only for a purchase.
void PaymentQueue::settle(const std::string& identifier, TransactionState state, const std::string& error) {
    PaymentTransaction* transaction = find(identifier);
    if (!transaction) return;
    transaction->transactionState = state;
    transaction->errorDescription = error;
    if (state == TransactionState::Purchased) transaction->transactionReceipt = receiptOf(*transaction);
    save();
    tellUpdated({*transaction});
}

bool PaymentQueue::finishTransaction(const PaymentTransaction& finished) {
    const PaymentTransaction* found = find(finished.transactionIdentifier);
    if (!found || found->transactionState == TransactionState::Purchasing) {
        logError("store: cannot finish the transaction \"%s\": it is %s", finished.transactionIdentifier.c_str(),
                 found ? "still purchasing" : "not in the queue");
        return false;
    }
    // The transaction is copied first because erasing from queue_ invalidates found.
    const PaymentTransaction transaction = *found;
    std::erase_if(queue_, [&](const PaymentTransaction& queued) {
        return queued.transactionIdentifier == transaction.transactionIdentifier;
    });
    // Only purchases are kept for restores; failed and restored transactions are dropped, so
    // restores never copy restored copies.
    if (transaction.transactionState == TransactionState::Purchased) purchases_.push_back(transaction);
    save();
    tellRemoved(transaction);
    return true;
}

void PaymentQueue::restoreCompletedTransactions() {
    // With a test failure set, observers hear only the failure and the queue is left unchanged.
    if (const std::string& failure = Store::failureForTests(); !failure.empty()) {
        tell([failure](PaymentTransactionObserver& observer, PaymentQueue& queue) {
            observer.paymentQueueRestoreCompletedTransactionsFailedWithError(queue, failure);
        });
        return;
    }
    std::vector<PaymentTransaction> restored;
    // Each copy gets a new identifier, the restored state and the current date, and keeps its
    // purchase's identifier as the original. With two finished purchases, two restored
    // transactions are queued on every restore.
    for (const auto& purchase : purchases_) {
        PaymentTransaction copy = purchase;
        copy.transactionIdentifier = newIdentifier();
        copy.transactionState = TransactionState::Restored;
        copy.transactionDate = secondsNow();
        copy.originalTransactionIdentifier = purchase.transactionIdentifier;
        restored.push_back(copy);
        queue_.push_back(std::move(copy));
    }
    save();
    if (!restored.empty()) tellUpdated(restored);
    // The finished notice is sent even when nothing was restored.
    tell([](PaymentTransactionObserver& observer, PaymentQueue& queue) {
        observer.paymentQueueRestoreCompletedTransactionsFinished(queue);
    });
}

void PaymentQueue::tellUpdated(const std::vector<PaymentTransaction>& transactions) {
    tell([snapshots = snapshotsOf(transactions)](PaymentTransactionObserver& observer, PaymentQueue& queue) {
        observer.paymentQueueUpdatedTransactions(queue, snapshots);
    });
}

void PaymentQueue::tellRemoved(const PaymentTransaction& transaction) {
    tell([snapshots = snapshotsOf({transaction})](PaymentTransactionObserver& observer, PaymentQueue& queue) {
        observer.paymentQueueRemovedTransactions(queue, snapshots);
    });
}

// Each notice is posted, so observers hear it after the change; it is dropped if the queue has
// gone by then.
void PaymentQueue::tell(std::function<void(PaymentTransactionObserver&, PaymentQueue&)> call) {
    RunLoop::post([weak = weak_from_this(), call = std::move(call)] {
        const auto queue = weak.lock();
        if (!queue) return;
        // An observer may remove itself, or another, while it is told.
        for (auto* observer : std::vector<PaymentTransactionObserver*>(queue->observers_)) {
            const auto& current = queue->observers_;
            if (std::find(current.begin(), current.end(), observer) != current.end()) call(*observer, *queue);
        }
    });
}

}  // namespace platform::store
