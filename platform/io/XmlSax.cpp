/*
 * Drives libxml2's push parser with SAX2 callbacks and turns element starts and ends, text, CDATA
 * and errors into calls on an XmlSax::Handler. parse builds a ParseState that holds the handler,
 * the parser context and a failure flag, and hands it to libxml2 as user data, so each callback
 * can reach it through stateOf. Every handler call goes through deliver, which catches exceptions,
 * logs them and stops the parser. After that, no further events reach the handler. The input is
 * fed in 64 KiB pieces, and the result requires libxml2's own well-formedness verdict as well as a
 * handler that never failed.
 */
#include "platform/io/XmlSax.h"

#include "platform/runtime/Log.h"

#include <libxml/entities.h>
#include <libxml/parser.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace platform {
namespace {

// Bytes per xmlParseChunk call; feed casts each piece's size to int, which this bound keeps in
// range.
constexpr size_t kChunkSize = 64 * 1024;

// Shared by parse and every callback through libxml2's user-data pointer. parse keeps it on its
// stack for the whole parse, so the handler reference stays valid while callbacks run.
struct ParseState {
    XmlSax::Handler& handler;
    xmlParserCtxtPtr context = nullptr;
    bool handlerFailed = false;
};

ParseState& stateOf(void* user) {
    return *static_cast<ParseState*>(user);
}

// libxml2 passes null for an absent prefix or message; that reads as the empty text.
std::string toString(const xmlChar* text) {
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// For example, prefix "xs" and local name "element" give "xs:element", and a null prefix gives
// just "element".
std::string qualifiedName(const xmlChar* prefix, const xmlChar* localName) {
    return prefix ? toString(prefix) + ":" + toString(localName) : toString(localName);
}

// Without entity substitution libxml2 hands over every "&" of an attribute value as "&#38;"
// (so a tree builder could re-parse it); every such run stands for one "&".
std::string attributeValue(const xmlChar* start, const xmlChar* end) {
    constexpr std::string_view kEscapedAmpersand = "&#38;";
    const std::string_view raw(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
    std::string value;
    value.reserve(raw.size());
    // Each character is copied, but at an "&#38;" run only its "&" is kept and the index skips the
    // other four characters; "a&#38;b" becomes "a&b".
    for (size_t i = 0; i < raw.size(); ++i) {
        value += raw[i];
        if (raw.substr(i).starts_with(kEscapedAmpersand)) i += kEscapedAmpersand.size() - 1;
    }
    return value;
}

// Runs a handler call; an exception must not unwind through libxml2, so it stops the parse.
template <typename Call>
void deliver(void* user, Call call) {
    ParseState& state = stateOf(user);
    // Once a handler has failed, later callbacks deliver nothing, so the handler is not called
    // again during this parse.
    if (state.handlerFailed) return;
    try {
        call(state.handler);
    } catch (const std::exception& failure) {
        state.handlerFailed = true;
        VTLog("XmlSax: handler failed: %s", failure.what());
        xmlStopParser(state.context);
    } catch (...) {
        state.handlerFailed = true;
        VTLog("XmlSax: handler failed");
        xmlStopParser(state.context);
    }
}

void onStartElement(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* /*uri*/,
                    int /*namespaceCount*/, const xmlChar** /*namespaces*/, int attributeCount,
                    int /*defaultedCount*/, const xmlChar** attributes) {
    // Five pointers an attribute: local name, prefix, URI, value start, value end.
    XmlSax::Attributes values;
    // The value is the byte range [start, end) and is not null-terminated, so it is copied by
    // length; if two attributes give the same qualified name, the map keeps the later value.
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        values[qualifiedName(attribute[1], attribute[0])] = attributeValue(attribute[3], attribute[4]);
    }
    deliver(user, [&](XmlSax::Handler& handler) { handler.startElement(qualifiedName(prefix, localName), values); });
}

void onEndElement(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* /*uri*/) {
    deliver(user, [&](XmlSax::Handler& handler) { handler.endElement(qualifiedName(prefix, localName)); });
}

void onCharacters(void* user, const xmlChar* text, int length) {
    // The view points into libxml2's buffer and is not null-terminated; a handler that keeps the
    // text past the call must copy it.
    const std::string_view piece(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    deliver(user, [&](XmlSax::Handler& handler) { handler.characters(piece); });
}

// Only the five predefined entities exist: declared ones are never expanded or loaded.
xmlEntityPtr onGetEntity(void* /*user*/, const xmlChar* name) {
    return xmlGetPredefinedEntity(name);
}

void onError(void* user, xmlErrorPtr error) {
    std::string message = error->message ? error->message : "unknown XML error";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    message = "line " + std::to_string(error->line) + ": " + message;
    if (error->level == XML_ERR_WARNING) {
        VTLog("XmlSax: warning: %s", message.c_str());
        return;
    }
    VTLog("XmlSax: %s", message.c_str());
    deliver(user, [&](XmlSax::Handler& handler) { handler.error(message); });
}

xmlSAXHandler makeSaxHandler() {
    // Zero-initialised so that every callback not set here stays null; XML_SAX2_MAGIC makes
    // libxml2 use the namespace-aware startElementNs and endElementNs.
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onCharacters;
    sax.cdataBlock = onCharacters;
    sax.getEntity = onGetEntity;
    sax.serror = onError;
    return sax;
}

// Only the last piece carries the terminate flag, so libxml2 checks that the document is complete
// at the end; 150 KiB goes as 64, 64 and a final 22. An empty input still makes one terminating
// call with no bytes.
bool feed(xmlParserCtxtPtr context, std::string_view xml) {
    do {
        const size_t size = std::min(xml.size(), kChunkSize);
        const bool last = size == xml.size();
        if (xmlParseChunk(context, xml.data(), static_cast<int>(size), last ? 1 : 0) != XML_ERR_OK) return false;
        xml.remove_prefix(size);
    } while (!xml.empty());
    return true;
}

}  // namespace

bool XmlSax::parse(std::string_view xml, Handler& handler) {
    static std::once_flag initialised;
    // xmlInitParser runs once per process, before any context exists; each parse then has its own
    // context and state.
    std::call_once(initialised, xmlInitParser);

    xmlSAXHandler sax = makeSaxHandler();
    ParseState state{handler};
    state.context = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
    if (!state.context) {
        // The handler still hears why no parsing took place.
        deliver(&state, [](Handler& failed) { failed.error("cannot create an XML parser"); });
        return false;
    }
    // No network, no DTD loading and no entity substitution, whatever the process defaults are.
    xmlCtxtUseOptions(state.context, XML_PARSE_NONET);
    const bool parsed = feed(state.context, xml);
    // A parse succeeds only when every chunk was accepted, libxml2 judged the document well formed
    // and no handler call threw.
    const bool wellFormed = parsed && state.context->wellFormed && !state.handlerFailed;
    // A declaration in a document type may leave a scratch document behind.
    if (state.context->myDoc) xmlFreeDoc(state.context->myDoc);
    xmlFreeParserCtxt(state.context);
    return wellFormed;
}

std::string XmlSax::attribute(const Attributes& attributes, const std::string& name) {
    const auto found = attributes.find(name);
    return found == attributes.end() ? std::string() : found->second;
}

}  // namespace platform
