/*
 * Turns an XML document of the radio directory into a tree. The SAX parser calls startElement and
 * endElement: a "DIR" start builds an XMLDirectory, a "NOD" start builds an XMLNode, and
 * tempStack_ holds the open directories so each record joins the innermost one. Attributes reach
 * fields through static tables of member pointers, one per record type, read by one template. The
 * reader keeps this state between calls, so parseXMLData resets it before each document.
 */
#include "player/records/XMLDirectoryReader.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/WallClock.h"
#include "platform/script/ScriptValues.h"
#include "player/records/XMLNode.h"

#include <atomic>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Pairs attribute names with the member of Record they fill: text attributes go into Guarded
// strings, and number attributes go into atomic ints through intFromText.
template <typename Record>
struct AttributeFields {
    std::vector<std::pair<std::string_view, Guarded<std::string> Record::*>> texts;
    std::vector<std::pair<std::string_view, std::atomic<int> Record::*>> numbers;
};

const AttributeFields<XMLDirectory>& directoryAttributes() {
    static const AttributeFields<XMLDirectory> fields{
        .texts = {{"name", &XMLDirectory::dirname},       {"prompt", &XMLDirectory::dirprompt},
                  {"img", &XMLDirectory::dirimg},         {"description", &XMLDirectory::dirdesc},
                  {"id", &XMLDirectory::dirid},           {"message", &XMLDirectory::dirmessage},
                  {"color", &XMLDirectory::dircolor},     {"title", &XMLDirectory::dirtitle},
                  {"url", &XMLDirectory::dirurl},         {"value", &XMLDirectory::dirvalue},
                  {"adimg", &XMLDirectory::diradimg},     {"icon", &XMLDirectory::diricon},
                  {"addart", &XMLDirectory::diraddart},   {"adid", &XMLDirectory::diradid},
                  {"pid", &XMLDirectory::dirpid},         {"guideid", &XMLDirectory::dirguideid},
                  {"align", &XMLDirectory::diralign}},
        .numbers = {{"height", &XMLDirectory::dirheight},
                    {"width", &XMLDirectory::dirwidth},
                    {"version", &XMLDirectory::dirversion}},
    };
    return fields;
}

// "name" and "description" are read apart: their "&quot;" turns into a quote.
const AttributeFields<XMLNode>& nodeAttributes() {
    // Dotted names such as "ad.banner.zone" are looked up whole, dots included. Like the ad sizes,
    // they are stored as text.
    static const AttributeFields<XMLNode> fields{
        .texts = {{"id", &XMLNode::nodeid},
                  {"url", &XMLNode::nodeurl},
                  {"sid", &XMLNode::nodesid},
                  {"player", &XMLNode::nodeplayer},
                  {"img", &XMLNode::nodeimg},
                  {"favorite", &XMLNode::nodefav},
                  {"author", &XMLNode::nodeauthor},
                  {"color", &XMLNode::nodecolor},
                  {"bcolor", &XMLNode::nodebcolor},
                  {"skip", &XMLNode::nodeskip},
                  {"info", &XMLNode::nodeinfo},
                  {"type", &XMLNode::nodetype},
                  {"value", &XMLNode::nodevalue},
                  {"shout", &XMLNode::nodeshout},
                  {"title", &XMLNode::nodetitle},
                  {"adurl", &XMLNode::nodeadurl},
                  {"adimg", &XMLNode::nodeadimg},
                  {"icon", &XMLNode::nodeicon},
                  {"adid", &XMLNode::nodeadid},
                  {"path", &XMLNode::nodepath},
                  {"bannerAdBucket", &XMLNode::nodebanner},
                  {"adpage", &XMLNode::nodeadpage},
                  {"pid", &XMLNode::nodepid},
                  {"guideid", &XMLNode::nodeguideid},
                  {"addart", &XMLNode::nodeaddart},
                  {"adheight", &XMLNode::nodeadheight},
                  {"adwidth", &XMLNode::nodeadwidth},
                  {"local", &XMLNode::nodelocal},
                  {"minback", &XMLNode::nodeminback},
                  {"podcast", &XMLNode::nodepodcast},
                  {"playlist", &XMLNode::nodeplaylist},
                  {"prerollad", &XMLNode::nodeprerollad},
                  {"prerollheight", &XMLNode::nodeprerollheight},
                  {"prerollwidth", &XMLNode::nodeprerollwidth},
                  {"ad.banner.zone", &XMLNode::adbannerzone},
                  {"ad.banner.width", &XMLNode::adbannerwidth},
                  {"ad.banner.height", &XMLNode::adbannerheight},
                  {"ad.banner.frequency", &XMLNode::adbannerfreq},
                  {"ad.preroll.zone", &XMLNode::adprerollzone},
                  {"ad.preroll.width", &XMLNode::adprerollwidth},
                  {"ad.preroll.height", &XMLNode::adprerollheight},
                  {"ad.preroll.frequency", &XMLNode::adprerollfreq},
                  {"ad.popup.zone", &XMLNode::adpopupzone},
                  {"ad.popup.width", &XMLNode::adpopupwidth},
                  {"ad.popup.height", &XMLNode::adpopupheight},
                  {"ad.popup.frequency", &XMLNode::adpopupfreq},
                  {"ad.interstitial.zone", &XMLNode::adinterzone},
                  {"ad.interstitial.width", &XMLNode::adinterwidth},
                  {"ad.interstitial.height", &XMLNode::adinterheight},
                  {"ad.interstitial.frequency", &XMLNode::adinterfreq},
                  {"ad.signup.zone", &XMLNode::adsignupzone},
                  {"ad.signup.width", &XMLNode::adsignupwidth},
                  {"ad.signup.height", &XMLNode::adsignupheight},
                  {"ad.signup.frequency", &XMLNode::adsignupfreq}},
        .numbers = {{"height", &XMLNode::nodeheight},
                    {"width", &XMLNode::nodewidth},
                    {"expdays", &XMLNode::nodeexpdays},
                    {"expplays", &XMLNode::nodeexpplays},
                    {"bannerInterval", &XMLNode::nodebannerfreq},
                    {"interstitalInterval", &XMLNode::nodeinterfreq},
                    {"deleteOK", &XMLNode::nodeallowdelete},
                    {"shuffleOK", &XMLNode::nodeallowshuffle},
                    {"autoHide", &XMLNode::nodeautohide},
                    {"autoShuffle", &XMLNode::nodeautoshuffle},
                    {"rating", &XMLNode::noderating}},
    };
    return fields;
}

// Returns a pointer into the attribute map, or null when the attribute is absent, so callers can
// tell a missing attribute from an empty one. The pointer is valid only while the map lives.
const std::string* attribute(const platform::XmlSax::Attributes& attributes, std::string_view name) {
    const auto found = attributes.find(std::string(name));
    return found == attributes.end() ? nullptr : &found->second;
}

// An absent attribute leaves its field untouched, so a fresh record keeps its defaults of empty
// text and 0. For example, width="320" stores what intFromText gives for "320", while a missing
// height stays 0.
template <typename Record>
void readAttributes(Record& record, const AttributeFields<Record>& fields,
                    const platform::XmlSax::Attributes& attributes) {
    for (const auto& [name, field] : fields.texts) {
        if (const auto* value = attribute(attributes, name)) (record.*field).set(*value);
    }
    for (const auto& [name, field] : fields.numbers) {
        if (const auto* value = attribute(attributes, name)) (record.*field).store(intFromText(*value));
    }
}

// The service writes quotes in names as "&amp;quot;", which the parser leaves as "&quot;".
std::string withQuotesRestored(const std::string* text) {
    // A missing attribute gives empty text.
    if (!text) return {};
    constexpr std::string_view kEntity = "&quot;";
    std::string result;
    std::string_view rest = *text;
    // Tracing say &quot;hi&quot;: the first entity is at 4, so "say " and a quote are appended and
    // 10 characters dropped. The next is at 2 in hi&quot;, adding "hi" and a quote. The empty rest
    // ends the loop with say "hi".
    for (auto found = rest.find(kEntity); found != std::string_view::npos; found = rest.find(kEntity)) {
        result.append(rest.substr(0, found)).push_back('"');
        rest.remove_prefix(found + kEntity.size());
    }
    return result.append(rest);
}

}  // namespace

// The reset runs before the parse, so a reused reader starts with an empty stack and a zero count.
// directory_ is not cleared, so a document with no "DIR" leaves the previous result in place.
void XMLDirectoryReader::parseXMLData(std::string_view data) {
    parserDidStartDocument();
    platform::XmlSax::parse(data, *this);
}

void XMLDirectoryReader::parserDidStartDocument() {
    tempStack_.clear();
    rootRead_ = false;
    nodesRead_ = 0;
}

void XMLDirectoryReader::startElement(const std::string& name, const Attributes& attributes) {
    if (name == "DIR") {
        startDirectory(attributes);
    } else if (name == "NOD") {
        startNode(attributes);
    }
}

void XMLDirectoryReader::endElement(const std::string& name) {
    // Only "DIR" pops, since only directories are pushed. The emptiness check keeps an unmatched
    // closing tag from popping an empty vector.
    if (name == "DIR" && !tempStack_.empty()) tempStack_.pop_back();
}

// The first directory of a document becomes the result; a later one joins the directory it is
// in. One at the top level after the first has closed belongs nowhere and is not kept.
void XMLDirectoryReader::startDirectory(const Attributes& attributes) {
    auto directory = std::make_shared<XMLDirectory>();
    readAttributes(*directory, directoryAttributes(), attributes);
    directory->dirtimecode = platform::WallClock::secondsSinceReferenceDate();
    // Only the first directory of the document becomes the root. Every later one is pushed as
    // well, so its own entries still attach to it. One that has an empty stack under it is
    // attached to nothing and is released when it is popped.
    if (!rootRead_) {
        directory_ = directory;
        rootRead_ = true;
    } else if (!tempStack_.empty()) {
        tempStack_.back()->appendChild(directory);
    }
    tempStack_.push_back(std::move(directory));
}

// A node belongs to the innermost open directory; outside every directory it is dropped.
void XMLDirectoryReader::startNode(const Attributes& attributes) {
    // Returns before counting, so nodes outside every directory do not use up the limit.
    if (tempStack_.empty()) return;
    // Each node costs the memory of a record and later of a track: a document of more than any
    // directory holds is cut, so no server can fill the memory or hold a start.
    if (++nodesRead_ > kMaxNodes) {
        // The count is checked after the increment. With kMaxNodes at 10000, the 10,001st node
        // logs once, and it and every later node return here. Nodes inside a detached directory
        // count too.
        if (nodesRead_ == kMaxNodes + 1) {
            platform::logError("XMLDirectoryReader: more than %zu nodes; the rest of the directory is ignored",
                               kMaxNodes);
        }
        return;
    }
    auto node = std::make_shared<XMLNode>();
    readAttributes(*node, nodeAttributes(), attributes);
    // These two are read here rather than from the table so that quotes are restored. An absent
    // name or description becomes empty text, whereas table fields keep their value when absent.
    node->nodename = withQuotesRestored(attribute(attributes, "name"));
    node->nodedesc = withQuotesRestored(attribute(attributes, "description"));
    // Only a present "skyback" attribute sets the flag, and it sets it to true when its number is
    // not 0.
    if (const auto* skyback = attribute(attributes, "skyback")) node->nodeisSkyBack = intFromText(*skyback) != 0;
    node->nodetimecode = platform::WallClock::secondsSinceReferenceDate();
    tempStack_.back()->appendChild(std::move(node));
}
