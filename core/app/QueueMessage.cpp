/*
 * Builds the statistics and cross-promotion traffic: the echo address, the queue send addresses
 * and their requests, and the '~'-joined message bodies. A DeviceReport, made once from the echoed
 * address, supplies the date, device and address fields of each message.
 */
#include "core/app/QueueMessage.h"

#include "platform/device/DeviceFacts.h"

#include <ctime>
#include <initializer_list>

namespace {

// Example: {"A", "B", "C"} gives "A~B~C". A '~' is added before a field only when text has already
// been collected.
std::string joinFields(std::initializer_list<std::string_view> fields) {
    std::string text;
    for (std::string_view field : fields) {
        if (!text.empty()) text += '~';
        text += field;
    }
    return text;
}

}  // namespace

std::string EchoIPRequest(std::string_view servicesServer) {
    return std::string(servicesServer) + "/external/echoip.aspx";
}

std::optional<std::string> echoedAddress(const platform::HttpResponse& reply) {
    // An IPv4 address in dotted form has at most 15 characters; anything longer is no answer.
    if (!reply.ok() || reply.body.empty() || reply.body.size() > 15) return std::nullopt;
    return reply.body;
}

std::string QueueMessageRequest(std::string_view queueAddress, std::string_view message) {
    return std::string(queueAddress) + "?Action=SendMessage&MessageBody=" + platform::Http::percentEncode(message) +
           "&Version=2009-02-01";
}

std::string QueueMessageRequest(std::string_view server, std::string_view queue, std::string_view message) {
    return QueueMessageRequest(std::string(server) + "/" + std::string(queue), message);
}

platform::HttpRequest queueRequest(const std::string& address) {
    platform::HttpRequest request;
    request.url = address;
    // A total limit: the promotion sends these on the main thread, which a trickling peer must
    // not hold longer.
    request.timeoutSeconds = 5;
    // Both the idle timeout and the total limit are 5 s, so a slow peer cannot stretch the request
    // past 5 s.
    request.totalLimitSeconds = 5;
    return request;
}

bool messageAccepted(const platform::HttpResponse& reply) {
    // Only the body is checked: a reply that contains the element counts as accepted, whatever its
    // status.
    return reply.body.find("<SendMessageResponse") != std::string::npos;
}

std::string dateText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // The time is converted to UTC, which makes the fixed "+0000" suffix correct.
    gmtime_r(&seconds, &utc);
    char text[32];
    // A four-digit year makes the text 25 characters, which fits the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

DeviceReport currentDeviceReport(std::string address) {
    DeviceReport report;
    // The date is taken once, when the report is made, so every message built from one report
    // carries the same moment.
    report.date = dateText(std::chrono::system_clock::now());
    report.model = platform::device::DeviceFacts::model();
    report.systemVersion = platform::device::DeviceFacts::systemVersion();
    report.address = std::move(address);
    return report;
}

std::string appStartMessage(std::string_view app, std::string_view rel, std::string_view analyticsDeviceID,
                            const DeviceReport& device) {
    return joinFields({"APP_START", app, rel, analyticsDeviceID, device.date, "iOS", device.model,
                       device.systemVersion, device.address});
}

std::string xpromoRunMessage(const PromoStart& promo, std::string_view app, std::string_view rel,
                             std::string_view deviceID, const DeviceReport& device) {
    // The promotion's app, advertising code and promo code follow the nine fields shared with the
    // start message.
    return joinFields({promo.type, app, rel, deviceID, device.date, "iOS", device.model, device.systemVersion,
                       device.address, promo.promoApp, promo.advertisingCode, promo.promoCode});
}

std::string xpromoClickMessage(const PromoClick& click, std::string_view app, std::string_view rel,
                               std::string_view deviceID, const DeviceReport& device) {
    return joinFields({"XPROMO_CLICK", app, rel, deviceID, device.date, "iOS", device.model, device.systemVersion,
                       device.address, click.sourceId, click.promoCode, click.promoId});
}
