#pragma once

#include <string>

namespace platform::social {

// Where the network answers. Each is the Info.json key of the same name, else the network's own
// address: "FBAuthorizeURL" (sign-in page), "FBGraphURL" (Graph API, followed by the path),
// "FBRestURL" (REST API, followed by the method name), "FBDialogURL" (dialogs, followed by the
// action), "FBExtendURL" (token extension) and "FBRedirectURL" (where the sign-in and dialog
// pages send their result).
struct Addresses {
    std::string authorize = "https://m.facebook.com/dialog/oauth";
    std::string graph = "https://graph.facebook.com/";
    std::string rest = "https://api.facebook.com/method/";
    std::string dialog = "https://m.facebook.com/dialog/";
    std::string extend = "https://api.facebook.com/method/auth.extendSSOAccessToken";
    std::string redirect = "fbconnect://success";

    static Addresses fromBundle();

    // Whether the address is the redirect one, whatever its query and fragment.
    bool isRedirect(const std::string& url) const;
};

}  // namespace platform::social
