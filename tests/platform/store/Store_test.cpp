/*
 * Exercises the payment queue on a virtual run loop. The fixture fills the settings with a
 * two-product catalogue and registers a RecordingObserver on the default queue. Each test adds
 * payments, answers the purchase sheet that the store shows as an alert, and calls settle() so
 * queued notifications reach the observer. restart() brings the queue up again over the same
 * temporary documents root, which is how persistence, interrupted payments, restores and a damaged
 * queue file are checked.
 */
#include "platform/store/PaymentQueue.h"
#include "platform/store/Store.h"

#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/AlertView.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace platform::store;
using platform::RunLoop;
using platform::ui::AlertView;

namespace {

// Every call the queue makes, in order.
class RecordingObserver : public PaymentTransactionObserver {
public:
    // Dereferencing copies each transaction into the record, so an entry keeps the state it had
    // when that call came even after the queue moves the same transaction on; updated[0] is the
    // first state heard.
    void paymentQueueUpdatedTransactions(PaymentQueue&, const std::vector<TransactionPtr>& transactions) override {
        for (const auto& transaction : transactions) updated.push_back(*transaction);
    }
    void paymentQueueRemovedTransactions(PaymentQueue&, const std::vector<TransactionPtr>& transactions) override {
        for (const auto& transaction : transactions) removed.push_back(*transaction);
    }
    void paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue&, const std::string& error) override {
        restoreErrors.push_back(error);
    }
    void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) override { ++restoresFinished; }

    std::vector<PaymentTransaction> updated;
    std::vector<PaymentTransaction> removed;
    std::vector<std::string> restoreErrors;
    int restoresFinished = 0;
};

class StoreTest : public ::testing::Test {
protected:
    StoreTest() {
        RunLoop::useVirtualClock(true);
        // The catalogue the store reads: coins100 has a price and locale, while broken has no
        // price and is refused as not available.
        platform::Settings::shared().replace(
            {{"store.products",
              {{{"id", "coins100"}, {"title", "100 Coins"}, {"price", 0.99}, {"priceLocale", "en_US"}},
               {{"id", "broken"}, {"title", "No price"}}}}});
        // Members are built before this body runs, so the temporary documents root exists when the
        // default queue is first fetched here.
        queue()->addTransactionObserver(&observer);
    }

    ~StoreTest() override {
        // The observer is taken off first, and only from a queue that exists, because dismissing a
        // sheet left open below fails that sheet's purchase.
        if (const auto current = PaymentQueue::defaultQueue()) current->removeTransactionObserver(&observer);
        for (const auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(platform::ui::kNoButton);
        PaymentQueue::restartForTests();
        Store::setFailureForTests("");
        platform::Settings::shared().replace(nlohmann::json::object());
    }

    static std::shared_ptr<PaymentQueue> queue() { return PaymentQueue::defaultQueue(); }
    // Advancing the virtual clock by zero runs only work already due, such as showing a sheet or
    // delivering an update.
    static void settle() { RunLoop::advance(0); }

    // Adds the payment and lets the store show its sheet.
    std::shared_ptr<AlertView> pay(const std::string& product, int quantity = 1) {
        // The sheet appears only after settle(); when the store refuses outright, as for an
        // unknown product or quantity 0, no alert is visible and nullptr is returned.
        queue()->addPayment({product, quantity});
        settle();
        const auto alerts = AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }

    // A container started again on the same data root.
    void restart() {
        // Removed before the queue is replaced, then reset so later assertions see only what the
        // new queue reports, and registered on whatever defaultQueue() now returns.
        queue()->removeTransactionObserver(&observer);
        PaymentQueue::restartForTests();
        observer = RecordingObserver();
        queue()->addTransactionObserver(&observer);
    }

    testkit::TempDocuments documents;
    RecordingObserver observer;
};

// The currency follows the locale: decimal comma and trailing euro for de_DE, no decimals for
// ja_JP, and the currency keyword choosing EUR for de_CH.
TEST(ProductTest, PricesAreCurrencyOfTheirLocale) {
    const struct {
        double price;
        const char* locale;
        const char* shown;
    } cases[] = {
        {0.99, "en_US", "$0.99"},
        {1.5, "de_DE", "1,50\u00a0\u20ac"},
        {1200, "ja_JP", "\uffe51,200"},
        {3, "de_CH@currency=EUR", "EUR\u00a03.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((Product{"p", "P", c.price, c.locale}.localizedPrice()), c.shown) << c.locale;
    }
}

TEST_F(StoreTest, BuyingPurchasesWithAReceiptOfThePurchase) {
    const auto bundle = documents.root() / "bundle";
    ASSERT_TRUE(platform::Files::writeAtomic(bundle / "Info.json", R"({"CFBundleIdentifier": "com.example.shop"})"));
    platform::Bundle::setMainResources(bundle);

    const auto sheet = pay("coins100", 2);
    ASSERT_TRUE(sheet);
    // The sheet states the quantity and the unit price, 2 × $0.99, not a total.
    EXPECT_EQ(sheet->message(), "Do you want to buy 2 \u00d7 100 Coins for $0.99 each?");
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Cancel", "Buy"}));
    // Showing the sheet already reports Purchasing, before any button is pressed.
    ASSERT_EQ(observer.updated.size(), 1u);
    EXPECT_EQ(observer.updated[0].transactionState, TransactionState::Purchasing);

    ASSERT_TRUE(sheet->pressButton(PaymentQueue::kBuyButton));
    settle();
    ASSERT_EQ(observer.updated.size(), 2u);
    const PaymentTransaction& bought = observer.updated[1];
    EXPECT_EQ(bought.transactionState, TransactionState::Purchased);
    EXPECT_EQ(bought.transactionIdentifier, observer.updated[0].transactionIdentifier);
    EXPECT_EQ(bought.errorDescription, "");
    // The receipt is JSON naming transaction, product, quantity, date and application, its date
    // equal to the transaction's own.
    EXPECT_EQ(platform::Json::parse(bought.transactionReceipt),
              nlohmann::json({{"transaction", bought.transactionIdentifier},
                              {"product", "coins100"},
                              {"quantity", 2},
                              {"date", bought.transactionDate},
                              {"application", "com.example.shop"}}));
    ASSERT_EQ(queue()->transactions().size(), 1u);
    EXPECT_EQ(queue()->transactions()[0]->transactionState, TransactionState::Purchased);
}

// Each refusal, whether by the buyer, the store or the payment itself, ends as a Failed update
// without a receipt, and is finished so the queue ends empty.
TEST_F(StoreTest, WhatIsNotBoughtFailsWithTheStoresDescription) {
    const struct {
        const char* name;
        const char* product;
        int quantity;
        const char* failure;  // the test's store failure
        std::optional<int> button;  // nothing: no sheet is shown
        const char* description;
    } cases[] = {
        {"cancel", "coins100", 1, "", PaymentQueue::kCancelButton, "The purchase was cancelled."},
        {"closed", "coins100", 1, "", platform::ui::kNoButton, "The purchase was cancelled."},
        {"store down", "coins100", 1, "Cannot connect to the store.", PaymentQueue::kBuyButton,
         "Cannot connect to the store."},
        {"unknown", "gold", 1, "", std::nullopt, "The product \u201cgold\u201d is not available in the store."},
        {"no price", "broken", 1, "", std::nullopt, "The product \u201cbroken\u201d is not available in the store."},
        {"quantity", "coins100", 0, "", std::nullopt, "The quantity 0 is not valid; it must be at least 1."},
    };
    for (const auto& c : cases) {
        // Assigning a fresh recorder clears it in place; the queue still holds the same address,
        // so it stays registered.
        observer = RecordingObserver();
        Store::setFailureForTests(c.failure);
        const auto sheet = pay(c.product, c.quantity);
        // Refused before any sheet, yet the checks below still expect two updates, Purchasing then
        // Failed.
        if (!c.button) {
            EXPECT_FALSE(sheet) << c.name;
        } else {
            ASSERT_TRUE(sheet) << c.name;
            if (*c.button == platform::ui::kNoButton) {
                sheet->dismissWithClickedButtonIndex(*c.button);
            } else {
                sheet->pressButton(*c.button);
            }
        }
        settle();
        ASSERT_EQ(observer.updated.size(), 2u) << c.name;
        EXPECT_EQ(observer.updated[1].transactionState, TransactionState::Failed) << c.name;
        EXPECT_EQ(observer.updated[1].errorDescription, c.description) << c.name;
        EXPECT_EQ(observer.updated[1].transactionReceipt, "") << c.name;
        EXPECT_TRUE(queue()->finishTransaction(observer.updated[1])) << c.name;
    }
    EXPECT_TRUE(queue()->transactions().empty());
}

TEST_F(StoreTest, UnfinishedTransactionsSurviveARestartAndUnpaidOnesComeBackFailed) {
    // The first purchase is paid; the second sheet stays open, so that transaction is still
    // Purchasing when restart() runs.
    pay("coins100")->pressButton(PaymentQueue::kBuyButton);
    settle();
    const PaymentTransaction bought = observer.updated.back();
    ASSERT_TRUE(pay("coins100"));  // left on the sheet when the container stops
    const std::string unpaid = observer.updated.back().transactionIdentifier;

    restart();
    const auto kept = queue()->transactions();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->toJson(), bought.toJson());
    EXPECT_EQ(kept[1]->transactionIdentifier, unpaid);
    // The payment left on its sheet comes back as Failed with its own description, and observers
    // are not told of it.
    EXPECT_EQ(kept[1]->transactionState, TransactionState::Failed);
    EXPECT_EQ(kept[1]->errorDescription, "The purchase was interrupted before it was paid.");
    settle();
    EXPECT_TRUE(observer.updated.empty()) << "observers hear of no change on starting";
}

TEST_F(StoreTest, FinishingTakesTransactionsOutButNotOnesStillPurchasing) {
    const auto sheet = pay("coins100");
    const PaymentTransaction purchasing = observer.updated.back();
    // Neither a transaction still Purchasing nor a default one the queue does not hold can be
    // finished.
    EXPECT_FALSE(queue()->finishTransaction(purchasing));
    EXPECT_FALSE(queue()->finishTransaction(PaymentTransaction{}));
    sheet->pressButton(PaymentQueue::kBuyButton);
    settle();

    EXPECT_TRUE(queue()->finishTransaction(observer.updated.back()));
    EXPECT_FALSE(queue()->finishTransaction(observer.updated.back())) << "finished twice";
    settle();
    // Removals reach observers on the run loop, hence the settle(); the removed entry carries the
    // identifier it had since Purchasing.
    ASSERT_EQ(observer.removed.size(), 1u);
    EXPECT_EQ(observer.removed[0].transactionIdentifier, purchasing.transactionIdentifier);
    EXPECT_TRUE(queue()->transactions().empty());
    restart();
    EXPECT_TRUE(queue()->transactions().empty());
}

TEST_F(StoreTest, RestoringQueuesCopiesOfFinishedPurchasesAcrossRestarts) {
    // Both sheets are answered before settling, one bought with quantity 3 and one cancelled, then
    // every transaction is finished, the Failed one included.
    pay("coins100", 3)->pressButton(PaymentQueue::kBuyButton);
    pay("coins100")->pressButton(PaymentQueue::kCancelButton);
    settle();
    for (const auto& transaction : queue()->transactions()) queue()->finishTransaction(*transaction);
    const auto isPurchase = [](const PaymentTransaction& t) { return t.transactionState == TransactionState::Purchased; };
    ASSERT_EQ(std::count_if(observer.updated.begin(), observer.updated.end(), isPurchase), 1);
    const PaymentTransaction bought = *std::find_if(observer.updated.begin(), observer.updated.end(), isPurchase);

    restart();
    // After the restart, restoring queues a Restored copy of the finished purchase with a new
    // identifier, the original's as originalTransactionIdentifier, and the same quantity and
    // receipt.
    queue()->restoreCompletedTransactions();
    settle();
    ASSERT_EQ(observer.updated.size(), 1u) << "the failed purchase is not restored";
    const PaymentTransaction& restored = observer.updated[0];
    EXPECT_EQ(restored.transactionState, TransactionState::Restored);
    EXPECT_NE(restored.transactionIdentifier, bought.transactionIdentifier);
    EXPECT_EQ(restored.originalTransactionIdentifier, bought.transactionIdentifier);
    EXPECT_EQ(restored.payment.quantity, 3);
    EXPECT_EQ(restored.transactionReceipt, bought.transactionReceipt);
    EXPECT_EQ(observer.restoresFinished, 1);
    EXPECT_EQ(queue()->transactions().size(), 1u);

    Store::setFailureForTests("Cannot connect to the store.");
    queue()->restoreCompletedTransactions();
    settle();
    // With the store failing, the restore reports its error instead of finishing, so the finished
    // count stays 1.
    EXPECT_EQ(observer.restoreErrors, std::vector<std::string>{"Cannot connect to the store."});
    EXPECT_EQ(observer.restoresFinished, 1);
}

TEST_F(StoreTest, ADamagedFileIsKeptAsideAndTheQueueStartsEmpty) {
    const auto file = documents.root() / "Store" / "transactions.json";
    ASSERT_TRUE(platform::Files::writeAtomic(file, "{\"queue\": ["));
    restart();
    EXPECT_TRUE(queue()->transactions().empty());
    // The damaged file is moved aside, not deleted: its name is gone but a
    // transactions.json.corrupt- file sits beside it.
    EXPECT_FALSE(std::filesystem::exists(file));
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        keptAside = keptAside || entry.path().filename().string().starts_with("transactions.json.corrupt-");
    }
    EXPECT_TRUE(keptAside);
}

TEST_F(StoreTest, AnObserverRemovedBeforeTheNewsArrivesHearsNothing) {
    // The observer leaves between the payment and settle() and hears nothing, so updates go to
    // observers registered at delivery time.
    queue()->addPayment({"coins100", 1});
    queue()->removeTransactionObserver(&observer);
    settle();
    EXPECT_TRUE(observer.updated.empty());
}

}  // namespace
