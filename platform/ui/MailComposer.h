#pragma once

#include <string>
#include <vector>

namespace platform::ui {

struct MailMessage {
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::vector<std::string> bccRecipients;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;  // the desktop's mail address carries text only: the markup goes as written
};

// Composes mail in the desktop's mail program: the message becomes a mailto: address for the
// launcher, every part percent-encoded.
class MailComposer {
public:
    MailComposer() = delete;

    static std::string mailtoAddress(const MailMessage& message);
    // False when no program takes the address (logged by the launcher).
    static bool compose(const MailMessage& message);
};

}  // namespace platform::ui
