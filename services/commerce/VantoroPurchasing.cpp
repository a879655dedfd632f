/*
 * Turns a page's purchase into a store payment and each paid transaction into a request to the
 * payment service, finishing the store transaction only on confirmation. The static purchasingBusy
 * flag lets one purchase run at a time: purchaseProduct sets it, and a store failure or the
 * service's verdict clears it. A purchase the service did not confirm keeps its user id in user
 * defaults, keyed by transaction id. When a later command gets its web view, initWithWebView
 * verifies those kept purchases again and then asks the store to restore completed transactions.
 */
#include "services/commerce/VantoroPurchasing.h"

#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/io/Crypto.h"
#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <utility>

using platform::store::PaymentQueue;
using platform::store::PaymentTransaction;
using platform::store::TransactionPtr;
using platform::store::TransactionState;

namespace {

// The event both outcomes report to the page; the second string is the failure message for a
// service that gave no answer.
constexpr const char* kCompleteEvent = "vantoro.purchasing.complete";
constexpr const char* kUnreachable = "Unable to contact the Tapzen servers.";
// A reply body containing this exact fragment counts as a confirmation.
constexpr const char* kConfirmed = "\"StatusCode\":\"0\"";

// The service reads a single-quoted object, so each value has its quotes and backslashes escaped.
std::string verificationBody(std::initializer_list<std::pair<const char*, std::string>> fields) {
    // Each field ends with ", ", so the fixed 'bypass' field closes the list without a dangling
    // comma: {"userID","u1"} gives {'userID':'u1', 'bypass':'false'}.
    std::string body = "{";
    for (const auto& [name, value] : fields) {
        body.append("'").append(name).append("':'").append(platform::escapeScriptString(value)).append("', ");
    }
    return body + "'bypass':'false'}";
}

// Both builders make the same event, differing only in success and in whether a product or a
// message follows.
std::string completed(const std::string& product) {
    return platform::EventScript(kCompleteEvent).field("success", true).field("product", product);
}

std::string failed(const std::string& message) {
    return platform::EventScript(kCompleteEvent).field("success", false).field("message", message);
}

// The page's user id of each purchase kept for the payment service, by transaction.
nlohmann::json keptUsers(const std::string& key) {
    // With nothing stored under the key, an empty object stands in, so callers can look up, erase
    // and add entries without a check.
    return platform::UserDefaults::standard().dictionaryForKey(key).value_or(nlohmann::json::object());
}

// Null when the command has no web view; each entry point returns or skips its work on null.
std::shared_ptr<AppConfig> purchasingConfigOf(const VantoroCommand& command) {
    const auto view = command.webView();
    return view ? view->config() : nullptr;
}

}  // namespace

VantoroPurchasing::~VantoroPurchasing() {
    // observed_ is set only by observe, so a command that never observed removes nothing, and a
    // queue already gone is skipped.
    if (const auto queue = observed_.lock()) queue->removeTransactionObserver(this);
}

void VantoroPurchasing::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    VantoroCommand::initWithWebView(webView);
    const auto config = purchasingConfigOf(*this);
    if (!config) return;
    // The flag is persisted by purchaseProduct under the application's name, so it stays set
    // across runs.
    purchasingPending = platform::UserDefaults::standard().boolForKey(AppDefaultsKey::purchasing(config->appName));
    // Nothing is settled for an application that never started a purchase, or while a purchase is
    // running and will settle its own transaction.
    if (!purchasingPending || purchasingBusy) return;
    // Observing first means the store's later updates, including those from the restore below,
    // reach this command.
    observe();
    const auto queue = PaymentQueue::defaultQueue();
    std::vector<TransactionPtr> kept;
    for (const auto& transaction : queue->transactions()) {
        switch (transaction->transactionState) {
        case TransactionState::Purchased:
            kept.push_back(transaction);
            break;
        case TransactionState::Failed:
        case TransactionState::Restored:
            // Failed and restored transactions leave the store unreported.
            finish(*transaction);
            break;
        case TransactionState::Purchasing:
            break;  // the store still asks the user
        }
    }
    // The store restores what is finished, so it is asked once the kept purchases are settled.
    const auto restore = [queue] { queue->restoreCompletedTransactions(); };
    // With no kept purchase there is nothing to wait for, so the restore is asked at once.
    if (kept.empty()) {
        restore();
        return;
    }
    // The shared counter lets only the last verdict trigger the restore: with three kept purchases
    // it goes 3, 2, 1, 0, and the restore runs on the third verdict, whatever the service said.
    auto unsettled = std::make_shared<std::size_t>(kept.size());
    for (const auto& transaction : kept) {
        settleKeptPurchase(*config, *transaction, [unsettled, restore] {
            if (--*unsettled == 0) restore();
        });
    }
}

void VantoroPurchasing::observe() {
    // purchasingInit makes repeated calls add the observer only once.
    if (purchasingInit) return;
    const auto queue = PaymentQueue::defaultQueue();
    queue->addTransactionObserver(this);
    observed_ = queue;
    purchasingInit = true;
}

void VantoroPurchasing::purchaseProduct(const Arguments& arguments, const Options&) {
    const auto config = purchasingConfigOf(*this);
    if (!config || !config->hasPayments) return;
    observe();
    // exchange sets the flag and returns its old value in one step, so of two concurrent calls
    // only one adds a payment.
    if (purchasingBusy.exchange(true)) {
        report(platform::EventScript("vantoro.purchasing.busy").field("success", false).field("message", "busy"));
        return;
    }
    purchasingPending = true;
    // Stored before the payment so that, if the app ends before the verdict, the next command's
    // initWithWebView still settles it.
    platform::UserDefaults::standard().setBool(AppDefaultsKey::purchasing(config->appName), true);
    // Kept for settlePurchase, which reads it when the store reports the transaction as purchased.
    purchasingUser = arguments.at(2);
    // The quantity arrives as text and is read as an integer.
    PaymentQueue::defaultQueue()->addPayment({arguments.at(0), intFromText(arguments.at(1))});
}

void VantoroPurchasing::paymentQueueUpdatedTransactions(PaymentQueue&, const std::vector<TransactionPtr>& transactions) {
    const auto config = purchasingConfigOf(*this);
    // Only a failure, or a purchase with no configuration left to verify it, clears the busy flag
    // here; a verified purchase clears it in its verdict.
    bool settled = false;
    for (const auto& transaction : transactions) {
        const PaymentTransaction& current = *transaction;
        switch (current.transactionState) {
        case TransactionState::Purchasing:
            VTLog("purchasing: %s is purchasing", current.payment.productIdentifier.c_str());
            break;
        case TransactionState::Restored:
            VTLog("purchasing: %s is restored", current.payment.productIdentifier.c_str());
            break;
        case TransactionState::Purchased:
            // Without its page the transaction waits in the store for the next command; with it,
            // the purchase runs on until the service has answered.
            if (config) settlePurchase(*config, current);
            else settled = true;
            break;
        case TransactionState::Failed:
            report(failed(current.errorDescription));
            // A failed transaction is finished at once; nothing was paid, so there is nothing to
            // record.
            finish(current);
            settled = true;
            break;
        }
    }
    if (settled) purchasingBusy = false;
}

void VantoroPurchasing::settlePurchase(const AppConfig& config, const PaymentTransaction& transaction) {
    // The callback gets copies of the configuration, transaction and user, because it runs after
    // this call returns and purchasingUser may change by then.
    verify(config, transaction, purchasingUser,
           [this, config, transaction, user = purchasingUser](Verification verification) {
               // Any verdict ends the purchase, so a new one may start even when this one is kept
               // for later.
               purchasingBusy = false;
               switch (verification) {
               case Verification::Confirmed:
                   report(completed(transaction.payment.productIdentifier));
                   finish(transaction);
                   return;
               case Verification::Refused:
                   report(failed(transaction.errorDescription));
                   break;
               case Verification::Unanswered:
                   report(failed(kUnreachable));
                   break;
               }
               // Paid but not recorded: the store keeps it until the service confirms it.
               keepUser(config, transaction.transactionIdentifier, user);
           });
}

// The user id comes from the kept dictionary; a missing or non-string entry gives an empty id,
// which is still sent.
void VantoroPurchasing::settleKeptPurchase(const AppConfig& config, const PaymentTransaction& transaction,
                                           std::function<void()> settled) {
    const std::string key = AppDefaultsKey::purchasingUsers(config.appName);
    const auto users = keptUsers(key);
    const auto user = users.find(transaction.transactionIdentifier);
    const std::string userID = user != users.end() && user->is_string() ? user->get<std::string>() : std::string();
    verify(config, transaction, userID, [this, key, transaction, settled](Verification verification) {
        if (verification == Verification::Confirmed) {
            finish(transaction);
            // The dictionary is read again at verdict time rather than reused from the lookup
            // above, so entries other verdicts erased or added meanwhile stay as they are.
            auto kept = keptUsers(key);
            kept.erase(transaction.transactionIdentifier);
            platform::UserDefaults::standard().setDictionary(key, kept);
        }
        // Runs on every verdict, so the counter in initWithWebView always reaches zero.
        settled();
    });
}

void VantoroPurchasing::keepUser(const AppConfig& config, const std::string& transaction, const std::string& user) const {
    const std::string key = AppDefaultsKey::purchasingUsers(config.appName);
    auto users = keptUsers(key);
    // A transaction id already present gets its user replaced, so a purchase refused twice stays
    // as one entry.
    users[transaction] = user;
    platform::UserDefaults::standard().setDictionary(key, users);
}

// The service is asked on a worker; its verdict reaches `then` on the main thread while this
// command lives.
void VantoroPurchasing::verify(const AppConfig& config, const PaymentTransaction& transaction, const std::string& user,
                               std::function<void(Verification)> then) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = config.paymentServer + "/tapzen/TapZenServices.asmx/VendorPurchaseInventory";
    request.headers = {{"Content-Type", "application/json"}};
    // Both limits are 45 seconds, so a stalled service turns into an empty reply, and so
    // Unanswered, after at most that long.
    request.timeoutSeconds = 45;
    request.totalLimitSeconds = 45;
    request.body = verificationBody({{"userID", user},
                                     {"appName", config.appName},
                                     {"vendorTransactionID", transaction.transactionIdentifier},
                                     {"productID", transaction.payment.productIdentifier},
                                     {"receiptData", platform::Crypto::base64Encode(transaction.transactionReceipt)},
                                     {"device", deviceIdentifier()}});
    platform::Http::sendInBackground(
        std::move(request),
        [weak = weak_from_this(), then = std::move(then)](const platform::HttpResponse& reply) {
            VTLog("purchasing: the payment service answered %ld \"%s\"%s", reply.status, reply.body.c_str(),
                  reply.error.c_str());
            if (!weak.lock()) return;
            // An empty body counts as no answer whatever the status; a successful status with the
            // fragment confirms; anything else is a refusal. For example, status 200 with the
            // fragment confirms, and status 200 without it is refused.
            if (reply.body.empty()) then(Verification::Unanswered);
            else if (reply.ok() && reply.body.find(kConfirmed) != std::string::npos) then(Verification::Confirmed);
            else then(Verification::Refused);
        },
        "purchase verification");
}

void VantoroPurchasing::finish(const PaymentTransaction& transaction) {
    // The shared default queue is used, not the one passed to the observer callbacks.
    PaymentQueue::defaultQueue()->finishTransaction(transaction);
}

void VantoroPurchasing::report(const std::string& script) {
    VTLog("%s", script.c_str());
    // Always logged; reaching the page needs a web view.
    if (const auto page = webView()) page->injectJS(script);
}

// Removal and restore results are only logged; they change no state here.
void VantoroPurchasing::paymentQueueRemovedTransactions(PaymentQueue&, const std::vector<TransactionPtr>& transactions) {
    for (const auto& transaction : transactions) {
        VTLog("purchasing: %s removed from the queue", transaction->transactionIdentifier.c_str());
    }
}

void VantoroPurchasing::paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue&, const std::string& error) {
    VTLog("purchasing: restoring completed transactions failed: %s", error.c_str());
}

void VantoroPurchasing::paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) {
    VTLog("purchasing: restoring completed transactions finished");
}
