/*
 * Tests XmlSax::parse by feeding it strings and recording every callback through Recorder.
 * Recorder turns elements and joined text runs into lines, so a whole parse compares as one
 * vector. The cases check event order and entity decoding, a large document, and rejection of
 * malformed input with an error callback. They also check that a handler exception ends the parse
 * and that neither nested internal entities nor external ones are expanded or loaded.
 */
#include "platform/io/XmlSax.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using platform::XmlSax;

namespace {

// Writes every event as one line, so a whole parse compares as a list.
class Recorder : public XmlSax::Handler {
public:
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::string text;  // all characters, joined

    void startElement(const std::string& name, const XmlSax::Attributes& attributes) override {
        std::string line = "<" + name;
        for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
        // Text seen since the last tag is written before this tag's line, so pieces delivered
        // separately appear as one line in document order.
        flushText();
        lines.push_back(line + ">");
    }
    void endElement(const std::string& name) override {
        flushText();
        lines.push_back("</" + name + ">");
    }
    void characters(std::string_view piece) override {
        // pending_ holds only the text since the last tag, while text keeps everything from the
        // whole parse.
        pending_ += piece;
        text += piece;
    }
    void error(const std::string& message) override { errors.push_back(message); }

private:
    void flushText() {
        if (!pending_.empty()) lines.push_back("'" + pending_ + "'");
        pending_.clear();
    }
    std::string pending_;
};

TEST(XmlSax, ElementsAttributesAndTextInOrder) {
    Recorder recorder;
    // The title attribute is decoded once: &amp;#38; must become the literal &#38;, not &.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<config version="2"><app name="demo" title="a &amp; b &lt;c&gt; &#x263A; &#38; &amp;#38;"/><text>one<![CDATA[ <two> ]]>three</text>
<p:item xmlns:p="urn:x" p:kind="k">caf&#233;</p:item></config>)";
    ASSERT_TRUE(XmlSax::parse(xml, recorder));
    EXPECT_TRUE(recorder.errors.empty());
    // The xmlns:p declaration is not reported as an attribute, and prefixed names arrive as
    // written. The CDATA section joins its neighbours into one text run. The newline between
    // elements inside config is text, while the one after the declaration is not.
    const std::vector<std::string> expected = {
        "<config version=2>",
        "<app name=demo title=a & b <c> \xE2\x98\xBA & &#38;>",
        "</app>",
        "<text>",
        "'one <two> three'",
        "</text>",
        "'\n'",
        "<p:item p:kind=k>",
        "'caf\xC3\xA9'",
        "</p:item>",
        "</config>",
    };
    EXPECT_EQ(recorder.lines, expected);
}

TEST(XmlSax, LargeDocumentArrivesWhole) {
    std::string xml = "<list>";
    for (int i = 0; i < 20000; ++i) xml += "<i n=\"" + std::to_string(i) + "\">x</i>";
    xml += "</list>";
    Recorder recorder;
    ASSERT_TRUE(XmlSax::parse(xml, recorder));
    // Each of the 20000 items gives a start, a text and an end line, plus two for the list: 60002.
    EXPECT_EQ(recorder.lines.size(), 2u + 3u * 20000u);
    // The last four lines are the final item's start, its text, its end and </list>.
    EXPECT_EQ(recorder.lines[recorder.lines.size() - 4], "<i n=19999>");
}

TEST(XmlSax, MalformedInputFailsWithAnError) {
    const char* documents[] = {
        "",
        "not xml",
        "<a><b></a>",
        "<a>",
        "<a x=\"1\" x=\"2\"/>",
        "<a>&undefined;</a>",
        "<!DOCTYPE a [<!ENTITY x \"declared\">]><a>&x;</a>",  // declared entities are not expanded
        "<a></a><b></b>",
    };
    for (const char* xml : documents) {
        Recorder recorder;
        EXPECT_FALSE(XmlSax::parse(xml, recorder)) << xml;
        EXPECT_FALSE(recorder.errors.empty()) << xml;
    }
}

TEST(XmlSax, HandlerExceptionStopsTheParse) {
    struct Throwing : Recorder {
        void startElement(const std::string& name, const XmlSax::Attributes& attributes) override {
            Recorder::startElement(name, attributes);
            if (name == "b") throw std::runtime_error("stop");
        }
    } handler;
    // parse must catch the exception and report failure; events stop at b, so neither b's end nor
    // c arrives.
    EXPECT_FALSE(XmlSax::parse("<a><b/><c/></a>", handler));
    EXPECT_EQ(handler.lines, (std::vector<std::string>{"<a>", "<b>"}));
}

TEST(XmlSax, EntityBombIsNotExpanded) {
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    xml += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int level = 2; level <= 9; ++level) {
        std::string previous = "&lol" + std::to_string(level - 1) + ";";
        xml += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) xml += previous;
        xml += "\">";
    }
    // Expanded, lol9 would be 10^9 copies of "lol", about 3 GB of text.
    xml += "]><lolz>&lol9;</lolz>";
    Recorder recorder;
    XmlSax::parse(xml, recorder);  // failing is fine; expanding is not
    // 1000 bytes is below the 3000 that lol3 alone would produce.
    EXPECT_LT(recorder.text.size(), 1000u);
}

class ExternalEntity : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed puts the run's seed into the file name.
        secretPath_ = std::filesystem::temp_directory_path() /
                      ("xmlsax-secret-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt");
        std::ofstream(secretPath_) << "SECRET-CONTENT";
    }
    void TearDown() override { std::filesystem::remove(secretPath_); }
    std::string secretUrl() const { return "file://" + secretPath_.string(); }

    std::filesystem::path secretPath_;
};

TEST_F(ExternalEntity, IsNeverLoaded) {
    // The secret is reached through a general entity in content, one in an attribute, an external
    // DTD and a parameter entity; the last case uses a network URL instead.
    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secretUrl() + "\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secretUrl() + "\">]><r a=\"&x;\"/>",
        "<!DOCTYPE r SYSTEM \"" + secretUrl() + "\"><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + secretUrl() + "\"> %p;]><r/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>",
    };
    for (const auto& xml : documents) {
        Recorder recorder;
        XmlSax::parse(xml, recorder);
        // Only leaked content is checked; whether parse fails is not.
        EXPECT_EQ(recorder.text.find("SECRET"), std::string::npos) << xml;
        for (const auto& line : recorder.lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << xml;
    }
}

}  // namespace
