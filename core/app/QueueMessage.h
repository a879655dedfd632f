#pragma once

#include "platform/io/Http.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The maker's statistics and cross-promotion queues take one text message per request; each
// batch of messages is preceded by an echo request that tells the device its public address.

// "<server>/external/echoip.aspx"
std::string EchoIPRequest(std::string_view servicesServer);
// The public address in an echo reply: the body of a successful reply of 1 to 15 bytes.
std::optional<std::string> echoedAddress(const platform::HttpResponse& reply);

// "<queue address>?Action=SendMessage&MessageBody=<message>&Version=2009-02-01", the message
// percent-encoded.
std::string QueueMessageRequest(std::string_view queueAddress, std::string_view message);
// The same for the queue of that name on the server ("<server>/<queue>").
std::string QueueMessageRequest(std::string_view server, std::string_view queue, std::string_view message);

// An echo or queue request for that address: it gives up after 5 s and is never retried.
platform::HttpRequest queueRequest(const std::string& address);
// Whether the queue took the message.
bool messageAccepted(const platform::HttpResponse& reply);

// What every start message says about the device and the moment.
struct DeviceReport {
    std::string date;           // "YYYY-MM-DD hh:mm:ss +0000"
    std::string model;          // the machine
    std::string systemVersion;  // the kernel release
    std::string address;        // the public address from the echo
};
DeviceReport currentDeviceReport(std::string address);
std::string dateText(std::chrono::system_clock::time_point time);

// "APP_START~app~rel~analytics device id~date~iOS~model~system version~address"
std::string appStartMessage(std::string_view app, std::string_view rel, std::string_view analyticsDeviceID,
                            const DeviceReport& device);

// "type~app~rel~device id~date~iOS~model~system version~address~promo app~advertising code~promo code"
struct PromoStart {
    std::string type;  // "XPROMO_RUN_PROMO" or "XPROMO_RUN_HOME"
    std::string promoApp;
    std::string advertisingCode;
    std::string promoCode;
};
std::string xpromoRunMessage(const PromoStart& promo, std::string_view app, std::string_view rel,
                             std::string_view deviceID, const DeviceReport& device);

// "XPROMO_CLICK~app~rel~device id~date~iOS~model~system version~address~source id~promo code~promo id"
struct PromoClick {
    std::string sourceId;
    std::string promoCode;
    std::string promoId;
};
std::string xpromoClickMessage(const PromoClick& click, std::string_view app, std::string_view rel,
                               std::string_view deviceID, const DeviceReport& device);
