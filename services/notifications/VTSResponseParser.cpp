/*
 * Turns the push service's XML reply into a VTSResponse as the SAX parser reports element starts.
 * A "function" element fills the response's own fields from its attributes, and
 * "GetAuthorizedItems" starts an empty response. Each later "message" or "purchase" element
 * appends a notification or purchase built from its attributes.
 */
#include "services/notifications/VTSResponseParser.h"

#include "platform/script/ScriptValues.h"

namespace {

using Attributes = platform::XmlSax::Attributes;
using platform::XmlSax;

VTSNotification notificationFrom(const Attributes& attributes) {
    VTSNotification note;
    note.ident = intFromText(XmlSax::attribute(attributes, "id"));
    note.userkey = XmlSax::attribute(attributes, "userkey");
    note.message = XmlSax::attribute(attributes, "message");
    note.target = XmlSax::attribute(attributes, "usertarget");
    note.url = XmlSax::attribute(attributes, "userurl");
    note.data = XmlSax::attribute(attributes, "userdata");
    note.richhtml = XmlSax::attribute(attributes, "richhtml");
    note.richurl = XmlSax::attribute(attributes, "richurl");
    // A notification counts as rich when either of its two rich fields is non-empty.
    note.isrich = !note.richurl.empty() || !note.richhtml.empty();
    note.hidden = flagFromText(XmlSax::attribute(attributes, "hidden"));
    return note;
}

VTSPurchase purchaseFrom(const Attributes& attributes) {
    VTSPurchase purchase;
    purchase.app = XmlSax::attribute(attributes, "app");
    purchase.rel = XmlSax::attribute(attributes, "rel");
    purchase.url = XmlSax::attribute(attributes, "url");
    // Any non-zero number read from the attribute counts as authorized.
    purchase.authorized = intFromText(XmlSax::attribute(attributes, "authorized")) != 0;
    return purchase;
}

}  // namespace

std::shared_ptr<VTSResponse> VTSResponseParser::parseXMLData(std::string_view data) {
    // Cleared first so that a response from an earlier call is never returned. A failed parse also
    // drops whatever had been built.
    responseBeingParsed = nullptr;
    if (!platform::XmlSax::parse(data, *this)) responseBeingParsed = nullptr;
    return responseBeingParsed;
}

void VTSResponseParser::startElement(const std::string& name, const Attributes& attributes) {
    if (name == "function") {
        // A later response start replaces the earlier one, dropping the messages and purchases
        // gathered so far.
        responseBeingParsed = std::make_shared<VTSResponse>();
        responseBeingParsed->name = XmlSax::attribute(attributes, "name");
        responseBeingParsed->result = XmlSax::attribute(attributes, "return");
        responseBeingParsed->message = XmlSax::attribute(attributes, "msg");
        responseBeingParsed->email = XmlSax::attribute(attributes, "email");
        responseBeingParsed->user = XmlSax::attribute(attributes, "username");
    } else if (name == "GetAuthorizedItems") {
        responseBeingParsed = std::make_shared<VTSResponse>();
    } else if (!responseBeingParsed) {
        // A message or purchase before any response has nowhere to go.
    } else if (name == "message") {
        responseBeingParsed->notifications.push_back(notificationFrom(attributes));
    } else if (name == "purchase") {
        responseBeingParsed->purchases.push_back(purchaseFrom(attributes));
    }
}
