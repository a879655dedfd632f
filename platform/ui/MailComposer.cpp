/*
 * Builds a mailto: address from a message and hands it to the launcher. The to-list forms the
 * path, and cc, bcc, subject and body follow as query fields.
 */
#include "platform/ui/MailComposer.h"

#include "platform/io/Http.h"
#include "platform/ui/Launcher.h"

namespace platform::ui {
namespace {

// Addresses keep their "@" readable; everything else that is not unreserved is escaped, so a
// "," or "?" inside one cannot start another recipient or field.
std::string addressList(const std::vector<std::string>& addresses) {
    std::string list;
    for (const auto& address : addresses) {
        // Commas go only between entries, so an empty list gives empty text and its field is left
        // out.
        if (!list.empty()) list += ",";
        std::string encoded = Http::percentEncode(address);
        // Each %40 in the encoded text is turned back into '@'. The search resumes one past the
        // replacement, which shortened the text by two.
        for (std::size_t at = encoded.find("%40"); at != std::string::npos; at = encoded.find("%40", at + 1)) {
            encoded.replace(at, 3, "@");
        }
        list += encoded;
    }
    return list;
}

}  // namespace

std::string MailComposer::mailtoAddress(const MailMessage& message) {
    std::string address = "mailto:" + addressList(message.toRecipients);
    char separator = '?';
    const auto field = [&](const char* name, const std::string& value) {
        // Empty lists and texts leave no field at all, not an empty one.
        if (value.empty()) return;
        address += separator;
        address += name;
        address += "=" + value;
        separator = '&';
    };
    field("cc", addressList(message.ccRecipients));
    field("bcc", addressList(message.bccRecipients));
    field("subject", Http::percentEncode(message.subject));
    field("body", Http::percentEncode(message.body));
    return address;
}

bool MailComposer::compose(const MailMessage& message) {
    return Launcher::open(mailtoAddress(message));
}

}  // namespace platform::ui
