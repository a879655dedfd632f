/*
 * Checks that MailComposer::mailtoAddress turns a MailMessage into one mailto address. The message
 * holds to, cc and bcc lists, a subject, a body and a final flag, and compose passes the address
 * to Launcher::open.
 */
#include "platform/ui/MailComposer.h"

#include "platform/ui/Launcher.h"

#include <gtest/gtest.h>

using platform::ui::MailComposer;
using platform::ui::MailMessage;

namespace {

// Lists join with commas, and empty fields are left out. UTF-8 and reserved characters are
// percent-encoded, with spaces as %20. Inside an address, '?', '=' and ',' are encoded too, so an
// address can neither add fields nor split into two recipients, while '@' stays as it is.
TEST(MailComposer, TheMessageBecomesOneMailtoAddress) {
    struct Case {
        MailMessage message;
        const char* address;
    } cases[] = {
        {{}, "mailto:"},
        {{{"ann@example.com", "bob@example.com"}, {}, {}, "Hi", "", false}, "mailto:ann@example.com,bob@example.com?subject=Hi"},
        {{{}, {"c@example.com"}, {"d@example.com", "e@example.com"}, "", "x", false},
         "mailto:?cc=c@example.com&bcc=d@example.com,e@example.com&body=x"},
        {{{"a@example.com"}, {}, {}, "Tom & Jerry? =yes", "line 1\r\nline 2", false},
         "mailto:a@example.com?subject=Tom%20%26%20Jerry%3F%20%3Dyes&body=line%201%0D%0Aline%202"},
        {{{"jürgen@exämple.de"}, {}, {}, "Grüße", "<b>€</b>", true},
         "mailto:j%C3%BCrgen@ex%C3%A4mple.de?subject=Gr%C3%BC%C3%9Fe&body=%3Cb%3E%E2%82%AC%3C%2Fb%3E"},
        {{{"a@x.org?cc=spy@x.org", "b,c@x.org"}, {}, {}, "", "", false}, "mailto:a@x.org%3Fcc%3Dspy@x.org,b%2Cc@x.org"},
    };
    for (const Case& item : cases) EXPECT_EQ(MailComposer::mailtoAddress(item.message), item.address);
}

TEST(MailComposer, ComposingHandsTheAddressToTheLauncher) {
    std::vector<std::string> opened;
    // A recording replacement; the empty replacement below restores the usual launcher for later
    // tests.
    platform::ui::Launcher::replaceForTesting({nullptr, [&opened](const std::string& address) {
                                                   opened.push_back(address);
                                                   return true;
                                               }});
    EXPECT_TRUE(MailComposer::compose({{"a@example.com"}, {}, {}, "S", "B", false}));
    platform::ui::Launcher::replaceForTesting({});
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:a@example.com?subject=S&body=B"});
}

}  // namespace
