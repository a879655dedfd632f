// The device, connection and notification names of the PhoneGap 1.x page interface.
#include "PageInterface.h"

using nlohmann::json;

namespace {

class PageDeviceTest : public PageInterfaceTest {};

TEST_F(PageDeviceTest, DeviceAndConnectionHaveTheDocumentedNamesAndConstants) {
    // The test sets DeviceInfo and calls PhoneGapLoaded, the container's part, so device and
    // navigator.network.connection are filled from it; the gap field shows up as device.phonegap.
    runInPage(R"JS(DeviceInfo = { platform: 'Linux', version: '6.1', uuid: 'u-1', name: 'desk', gap: '1.4.1',
                         connection: { type: 'wifi' } };
             PhoneGapLoaded();)JS");
    expectValues({
        {"device", {{"platform", "Linux"}, {"version", "6.1"}, {"uuid", "u-1"}, {"name", "desk"}, {"phonegap", "1.4.1"}}},
        {"Connection", {{"UNKNOWN", "unknown"}, {"ETHERNET", "ethernet"}, {"WIFI", "wifi"}, {"CELL_2G", "2g"},
                        {"CELL_3G", "3g"}, {"CELL_4G", "4g"}, {"NONE", "none"}}},
        {"navigator.network.connection.type === Connection.WIFI", true},
        {"navigator.network.connection.CELL_2G", "2g"},
    });
    // The bridge functions of the PhoneGap object must exist once the page has loaded.
    expectFunctions({"PhoneGap.exec", "PhoneGap.addConstructor", "PhoneGap.fireEvent", "PhoneGap.callbackSuccess",
                     "PhoneGap.callbackError", "PhoneGapLoaded"});
}

TEST_F(PageDeviceTest, NotificationHasTheDocumentedFunctions) {
    expectFunctions({"navigator.notification.alert", "navigator.notification.confirm", "navigator.notification.beep",
                     "navigator.notification.vibrate", "navigator.notification.prompt"});
    // The buttons of a confirmation come as one text, split by the container.
    runInPage("navigator.notification.confirm('Sure?', null, 'Ask', 'Yes,No');");
    // confirm goes out as the notification plugin's alert action with callback Notification0. The
    // message is in the path, and the title and buttonLabel are in the encoded JSON query, with
    // the buttons still one text.
    EXPECT_EQ(allSent(), std::vector<std::string>{"vantoro://com.phonegap.notification.alert/Notification0/Sure%3F?"
                                                  "%7B%22title%22%3A%22Ask%22%2C%22buttonLabel%22%3A%22Yes%2CNo%22%7D"});
}

}  // namespace
