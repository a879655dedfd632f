#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

struct TextMessage {
    std::vector<std::string> recipients;
    std::string body;
};

// The desktop sends no text messages. With the setting "device.sms" true it simulates a
// phone that can: the composer is a dialog with the message and the buttons "Cancel" and
// "Send", and sending only logs. Main thread.
class MessageComposer {
public:
    MessageComposer() = delete;

    static bool canSendText();
    // `finished` runs once, when the composer is dismissed; sent tells which button it was.
    static void present(const TextMessage& message, std::function<void(bool sent)> finished);
};

}  // namespace platform::ui
