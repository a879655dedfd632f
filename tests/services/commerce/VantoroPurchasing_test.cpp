/*
 * Tests the purchasing command against a simulated store that sells "coins100" and a payment
 * service on a loopback server. A test calls purchase() to ask for a product and buy() to press
 * the sheet's buy button. It then calls settle(), which joins worker threads and runs page scripts
 * so the verification verdict reaches the page as a purchasing event. The service's reply to the
 * verify path decides that event and whether the store still holds the transaction. restart()
 * rebuilds the store and the command to check how kept and finished purchases are handled on a new
 * start.
 */
#include "services/commerce/VantoroPurchasing.h"

#include "core/config/AppConfig.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/runtime/Threads.h"
#include "platform/io/Crypto.h"
#include "platform/io/UserDefaults.h"
#include "platform/store/PaymentQueue.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertView.h"
#include "services/ServicePage.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"

#include <gtest/gtest.h>

using nlohmann::json;
using platform::store::PaymentQueue;
using platform::store::PaymentTransaction;
using platform::store::TransactionState;
using platform::ui::AlertView;

namespace {

// Path the command posts each verification to, under paymentServer.
constexpr const char* kVerifyPath = "/tapzen/TapZenServices.asmx/VendorPurchaseInventory";
// Message the page gets when the service can't be reached, sends an empty reply or runs past its
// limit.
constexpr const char* kUnreachable = "Unable to contact the Tapzen servers.";

// The purchasing command on a headless page, the simulated store selling "coins100" and the
// payment service on a loopback server.
class VantoroPurchasingTest : public ServicePage<VantoroPurchasing> {
protected:
    VantoroPurchasingTest() {
        // The store's product list is replaced for each test, so only "coins100" can be sold
        // unless a test says otherwise.
        platform::Settings::shared().replace(
            {{"store.products",
              {{{"id", "coins100"}, {"title", "100 Coins"}, {"price", 0.99}, {"priceLocale", "en_US"}}}}});
        config->appName = "shop";
        config->hasPayments = true;
        config->paymentServer = service.url("");
        webView->setConfig(config);
        // The default reply wraps StatusCode "0" in "d". The busy test shows this form confirms a
        // purchase, as the bare form does in the first test.
        answer(200, R"({"d":{"StatusCode":"0"}})");
    }

    void TearDown() override {
        // Open alerts are dismissed and purchasingBusy is cleared because the flag is static. A
        // test ending mid-purchase would otherwise leave the next one busy.
        for (const auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(platform::ui::kNoButton);
        ServicePage::TearDown();
        PaymentQueue::restartForTests();
        VantoroPurchasing::purchasingBusy = false;
    }

    void answer(int status, const std::string& body) {
        service.reply(kVerifyPath, testkit::CannedReply(status, body, "application/json"));
    }

    void purchase(const std::string& product = "coins100", const std::string& user = "user-7") {
        // The arguments are product, "2" and user. runScripts() lets the sheet appear and any
        // immediate event, such as busy, reach the page.
        command->purchaseProduct(Arguments({product, "2", user}), {});
        runScripts();
    }

    // The store's sheet on screen; null when none is.
    static std::shared_ptr<AlertView> sheet() {
        const auto alerts = AlertView::visibleAlerts();
        // Two visible alerts also give null, so a doubled sheet counts the same as a missing one.
        return alerts.size() == 1 ? alerts.front() : nullptr;
    }

    // Buys on the sheet shown; the command verifies as the store reports the purchase.
    void buy() {
        const auto shown = sheet();
        // An ASSERT in a void helper returns only from buy(); the test itself carries on.
        ASSERT_TRUE(shown) << "no buy sheet";
        shown->pressButton(PaymentQueue::kBuyButton);
        runScripts();
        settle();
    }

    // The payment service is asked on a worker; its verdict reaches the page on the main thread.
    void settle() {
        EXPECT_TRUE(platform::Threads::joinAll(60));
        runScripts();
    }

    // The fields of the page's only purchasing event since the last look; null when there is
    // not exactly one.
    json completeEvent() {
        json found;
        int count = 0;
        // eventsSeen advances past every event examined, so each call sees only events since the
        // previous one. Calling it and ignoring the result clears the backlog.
        for (; eventsSeen < page.events().size(); ++eventsSeen) {
            const auto& event = page.events()[eventsSeen];
            if (event.name.starts_with("vantoro.purchasing.")) {
                // A complete event yields its fields, and any other purchasing event yields its
                // name as a JSON string, e.g. "vantoro.purchasing.busy". Zero or several events
                // yield null.
                found = event.name == "vantoro.purchasing.complete" ? event.fields : json(event.name);
                ++count;
            }
        }
        return count == 1 ? found : json();
    }

    static std::vector<platform::store::TransactionPtr> queued() { return PaymentQueue::defaultQueue()->transactions(); }

    // The container started again: the store reads its file, a new command is made.
    void restart() {
        PaymentQueue::restartForTests();
        // Only the command is replaced; the web view, its config and the loopback server's request
        // log carry over.
        command = std::make_shared<VantoroPurchasing>();
        command->initWithWebView(webView);
        runScripts();
        settle();
    }

    std::vector<testkit::ReceivedRequest> verifications() const {
        std::vector<testkit::ReceivedRequest> found;
        for (const auto& request : service.requests()) {
            if (request.path == kVerifyPath) found.push_back(request);
        }
        return found;
    }

    testkit::LoopbackServer service;
    std::shared_ptr<AppConfig> config = std::make_shared<AppConfig>();
    std::size_t eventsSeen = 0;
};

TEST_F(VantoroPurchasingTest, TheServicesReplyDecidesTheEventAndWhetherTheStoreForgetsThePurchase) {
    const struct {
        const char* name;
        int status;
        const char* body;
        bool unreachable;  // the service's address refuses connections
        json event;
        bool finished;
    } cases[] = {
        {"confirmed", 200, R"({"StatusCode":"0"})", false, {{"success", true}, {"product", "coins100"}}, true},
        {"refused", 200, R"({"StatusCode":"1"})", false, {{"success", false}, {"message", ""}}, false},
        {"empty", 200, "", false, {{"success", false}, {"message", kUnreachable}}, false},
        {"closed port", 200, "", true, {{"success", false}, {"message", kUnreachable}}, false},
        {"error status", 500, R"({"StatusCode":"0"})", false, {{"success", false}, {"message", ""}}, false},
    };
    const testkit::RefusedAddress refused;
    for (const auto& c : cases) {
        answer(c.status, c.body);
        config->paymentServer = c.unreachable ? refused.url("") : service.url("");
        purchase();
        buy();
        EXPECT_EQ(completeEvent(), c.event) << c.name;
        const auto kept = queued();
        EXPECT_EQ(kept.size(), c.finished ? 0u : 1u) << c.name;
        for (const auto& transaction : kept) {
            EXPECT_EQ(transaction->transactionState, TransactionState::Purchased) << c.name;
            // Kept transactions are still Purchased and are finished here by hand, so the next
            // case starts with an empty store queue.
            PaymentQueue::defaultQueue()->finishTransaction(*transaction);
        }

        // A new sheet shows that a failed verification still released the busy state. Cancelling
        // it and draining the events leaves the next case clean.
        purchase();
        EXPECT_TRUE(sheet()) << c.name << ": the next purchase was not accepted";
        sheet()->pressButton(PaymentQueue::kCancelButton);
        runScripts();
        completeEvent();
    }
}

// The verification holds the main thread: a service that trickles its reply (for far longer
// than the wait here) lets go after the 45 s, as a service that could not be reached.
TEST_F(VantoroPurchasingTest, ATricklingServiceLetsGoAfterItsLimitAsUnreachable) {
    // A thousand-byte body is trickled out in 200 ms steps; the test only requires buy() to return
    // within 120 s.
    service.reply(kVerifyPath, testkit::CannedReply(200, std::string(1000, ' ')).trickling(std::chrono::milliseconds(200)));
    purchase();
    const auto start = std::chrono::steady_clock::now();
    buy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120)) << "well before the trickle ends";
    EXPECT_EQ(completeEvent(), (json{{"success", false}, {"message", kUnreachable}}));
    // Running past the limit counts as unreachable, and the transaction stays in the store.
    EXPECT_EQ(queued().size(), 1u) << "the purchase is kept for a later verification";
}

TEST_F(VantoroPurchasingTest, TheServiceGetsTheTransactionWithEveryValueEscaped) {
    answer(200, R"({"StatusCode":"1"})");
    purchase("coins100", "o'brien\\x");
    buy();
    const auto kept = queued();
    ASSERT_EQ(kept.size(), 1u);
    const PaymentTransaction& transaction = *kept[0];
    const auto requests = verifications();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const std::string receipt = platform::Crypto::base64Encode(transaction.transactionReceipt);
    // The body is single-quoted text with a fixed key order. Here device is deviceIdentifier() and
    // bypass is 'false'.
    EXPECT_EQ(request.body, "{'userID':'o\\'brien\\\\x', 'appName':'shop', 'vendorTransactionID':'" +
                                transaction.transactionIdentifier + "', 'productID':'coins100', 'receiptData':'" +
                                receipt + "', 'device':'" + deviceIdentifier() + "', 'bypass':'false'}");
    // 15 is the length of "'receiptData':'", so the substring starts exactly at the receipt.
    const auto sent = request.body.substr(request.body.find("'receiptData':'") + 15, receipt.size());
    EXPECT_EQ(platform::Crypto::base64Decode(sent), transaction.transactionReceipt);
    // The simulated store's receipt is JSON whose "transaction" field is the transaction id.
    EXPECT_EQ(json::parse(transaction.transactionReceipt).value("transaction", ""), transaction.transactionIdentifier);
    // The purchasing key for the app is set even though the service refused this purchase.
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(AppDefaultsKey::purchasing("shop")));
}

TEST_F(VantoroPurchasingTest, ASecondPurchaseWhileOneRunsIsBusyAndStartsNoPayment) {
    purchase();
    // The first purchase's sheet is still up, so the second arrives while busy.
    purchase("other");
    EXPECT_EQ(completeEvent(), json("vantoro.purchasing.busy"));
    EXPECT_EQ(page.events().back().fields, json({{"success", false}, {"message", "busy"}}));
    EXPECT_EQ(queued().size(), 1u);
    // The busy request adds nothing to the store queue and opens no second sheet, and the first
    // purchase can still be completed.
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
    buy();
    EXPECT_EQ(completeEvent(), json({{"success", true}, {"product", "coins100"}}));
}

TEST_F(VantoroPurchasingTest, CancellingTheSheetFailsWithTheStoresDescriptionAndFinishes) {
    purchase();
    ASSERT_TRUE(sheet());
    sheet()->pressButton(PaymentQueue::kCancelButton);
    runScripts();
    // The message is the store's description of the cancellation. A cancelled transaction is
    // finished and never verified, and busy clears.
    EXPECT_EQ(completeEvent(), json({{"success", false}, {"message", "The purchase was cancelled."}}));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(verifications().empty());
    EXPECT_FALSE(VantoroPurchasing::purchasingBusy);
}

TEST_F(VantoroPurchasingTest, WithoutPaymentsNothingHappens) {
    config->hasPayments = false;
    // With payments off there is no event and no sheet, and the purchasing key is never written.
    purchase();
    EXPECT_TRUE(page.events().empty());
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(VantoroPurchasing::purchasingBusy);
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey(AppDefaultsKey::purchasing("shop")));
}

TEST_F(VantoroPurchasingTest, ARestartVerifiesAKeptPurchaseSilentlyAndFinishesRestoredOnes) {
    // The first purchase is confirmed by the default reply and finished; the second is refused and
    // kept.
    purchase("coins100", "first");
    buy();
    answer(200, R"({"StatusCode":"1"})");
    purchase("coins100", "o'brien");
    buy();
    ASSERT_EQ(queued().size(), 1u);
    const std::string kept = queued()[0]->transactionIdentifier;
    completeEvent();

    answer(200, R"({"StatusCode":"0"})");
    // The restart verifies only the kept purchase, making the third request, and sends the page no
    // event.
    restart();
    auto requests = verifications();
    ASSERT_EQ(requests.size(), 3u) << "one request for the kept purchase";
    EXPECT_NE(requests[2].body.find("'userID':'o\\'brien', 'appName':'shop', 'vendorTransactionID':'" + kept + "'"),
              std::string::npos)
        << requests[2].body;
    EXPECT_TRUE(completeEvent().is_null()) << "no event for a kept purchase";
    const auto restored = queued();
    // The store now holds a Restored copy of each finished purchase, the second pointing back at
    // the kept id. A further restart sends no request and replaces these copies with new ones.
    ASSERT_EQ(restored.size(), 2u) << "a restored copy of each finished purchase";
    for (const auto& transaction : restored) EXPECT_EQ(transaction->transactionState, TransactionState::Restored);
    EXPECT_EQ(restored[1]->originalTransactionIdentifier, kept);

    restart();
    EXPECT_EQ(verifications().size(), 3u) << "restored copies are not verified";
    for (const auto& transaction : queued()) {
        for (const auto& before : restored) EXPECT_NE(transaction->transactionIdentifier, before->transactionIdentifier);
    }
}

TEST_F(VantoroPurchasingTest, AKeptPurchaseStaysWhileTheServiceStillRefusesIt) {
    answer(200, R"({"StatusCode":"1"})");
    purchase();
    buy();
    EXPECT_EQ(completeEvent(), json({{"success", false}, {"message", ""}}));
    // The restart verifies the kept purchase again as the second request. It is refused again, so
    // it stays Purchased with no event.
    restart();
    ASSERT_EQ(verifications().size(), 2u);
    const auto left = queued();
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0]->transactionState, TransactionState::Purchased);
    EXPECT_TRUE(completeEvent().is_null());
}

}  // namespace
