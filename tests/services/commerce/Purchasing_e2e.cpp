/*
 * Runs a purchase end to end in the running container. Settings supply a product, the loopback
 * server stands in for the payment verification service, and the page asks VantoroPurchasing to
 * buy. The test answers the buy dialog, then checks the page's completion event, that verification
 * was requested and that the store queue is empty.
 */
#include "platform/store/PaymentQueue.h"
#include "services/ProbedApplication.h"
#include "services/commerce/VantoroPurchasing.h"

#include <gtk/gtk.h>

using nlohmann::json;
using platform::store::PaymentQueue;

namespace {

// Verification endpoint on the loopback server; the handler below answers it.
constexpr const char* kVerifyPath = "/pay/tapzen/TapZenServices.asmx/VendorPurchaseInventory";

class PurchasingE2E : public ProbedApplication {
protected:
    void TearDown() override {
        ProbedApplication::TearDown();
        // The payment queue and purchasingBusy outlive the fixture, so both are reset after the
        // base TearDown; otherwise the next test would start with a used queue or a busy flag.
        PaymentQueue::restartForTests();
        VantoroPurchasing::purchasingBusy = false;
    }
};

TEST_F(PurchasingE2E, ABoughtProductIsRecordedByThePaymentServiceAndReachesThePage) {
    // The price 0.99 in the en_US locale is what the dialog shows as "$0.99".
    settings({{"store.products",
               {{{"id", "coins100"}, {"title", "100 Coins"}, {"price", 0.99}, {"priceLocale", "en_US"}}}}});
    bundle.withPayments = true;
    // The service confirms only a purchase of the page's user and product, sent as JSON.
    services.handle(kVerifyPath, [](const testkit::ReceivedRequest& request, testkit::CannedReply& reply) {
        // StatusCode 0 comes back only for a JSON POST naming user-7, demo.test and coins100
        // without bypass. Any other body gets 9, which the test's success expectation would catch.
        const bool expected = request.method == "POST" && request.header("Content-Type") == "application/json" &&
                              request.body.starts_with("{'userID':'user-7', 'appName':'demo.test', 'vendorTransactionID':'") &&
                              request.body.find("', 'productID':'coins100', 'receiptData':'") != std::string::npos &&
                              request.body.ends_with("', 'bypass':'false'}");
        reply = testkit::CannedReply(200, expected ? R"({"d":{"StatusCode":"0"}})" : R"({"d":{"StatusCode":"9"}})",
                                     "application/json");
    });
    run("document.addEventListener('vantoro.purchasing.complete', function (e) {"
        "  report('complete', {success: e.success, product: e.product, message: e.message}); });"
        "Vantoro.exec('VantoroPurchasing', 'purchaseProduct', ['coins100', '2', 'user-7']);");

    ASSERT_TRUE(tolbin::test::pumpUntil([] { return tolbin::test::shownDialog() != nullptr; })) << "no buy sheet";
    const auto alerts = platform::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The quantity 2 comes from purchaseProduct's second argument.
    EXPECT_EQ(alerts[0]->message(), "Do you want to buy 2 \u00d7 100 Coins for $0.99 each?");
    // Answers the dialog as if its buy button were clicked.
    gtk_dialog_response(GTK_DIALOG(tolbin::test::shownDialog()), PaymentQueue::kBuyButton);

    // JSON.stringify drops undefined fields, so the expected object having no "message" means the
    // event's message was undefined.
    EXPECT_EQ(waitFor("complete"), json({{"success", true}, {"product", "coins100"}}));
    EXPECT_TRUE(requested(kVerifyPath));
    EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty()) << "the store still holds the purchase";
}

}  // namespace
