/*
 * Checks how native text reaches page scripts. EventScript builds a script that creates an event,
 * sets its fields in the order given and dispatches it. escapeScriptString escapes a text for a
 * single- or double-quoted literal and repairs bytes that are not UTF-8, and the UTF-8/UTF-16
 * conversions follow the same repair rule. formatNumber and formatFixed write numbers with a
 * decimal point whatever the locale. Exact-text tests pin the output, and ScriptHarness runs the
 * scripts to show the values arrive unchanged.
 */
#include "platform/script/ScriptText.h"
#include "platform/io/Json.h"
#include "testkit/CommaLocale.h"
#include "testkit/ScriptHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <string>

using platform::EventScript;
using testkit::CommaLocale;
using testkit::ScriptHarness;

namespace {

TEST(EventScriptForm, FieldsInOrderWithExactPunctuation) {
    // A builder converts to std::string directly, as here, or through str(). raw inserts its text
    // as script without escaping, while field escapes strings and writes numbers and booleans as
    // literals; the default event variable is e.
    const std::string script = EventScript("vantoro.test.done")
                                   .field("success", true)
                                   .field("message", "it's")
                                   .field("current", 7)
                                   .field("ratio", 0.5)
                                   .raw("list", "[1,2]");
    EXPECT_EQ(script,
              "var e = document.createEvent('Events');e.initEvent('vantoro.test.done',true,true);"
              "e.success=true;e.message='it\\'s';e.current=7;e.ratio=0.5;e.list=[1,2];"
              "document.dispatchEvent(e);");
}

TEST(EventScriptForm, FieldlessUsesTheEvVariable) {
    EXPECT_EQ(EventScript::fieldless("vantoro.player.show"),
              "var ev = document.createEvent('Events');ev.initEvent('vantoro.player.show',true,true);"
              "document.dispatchEvent(ev);");
    // The second constructor argument names the variable, which fieldless sets to ev; an empty
    // text becomes ''.
    EXPECT_EQ(EventScript("vantoro.audio.done", "ev").field("text", "a").field("url", "").str(),
              "var ev = document.createEvent('Events');ev.initEvent('vantoro.audio.done',true,true);"
              "ev.text='a';ev.url='';document.dispatchEvent(ev);");
}

TEST(ScriptEscaping, EachSpecialCharacter) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"'", "\\'"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"a\r\nb", "a\\r\\nb"},
        {"\xE2\x80\xA8", "\\u2028"},
        {"\xE2\x80\xA9", "\\u2029"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},  // neighbours pass through
    };
    for (const auto& c : cases) EXPECT_EQ(platform::escapeScriptString(c.text), c.escaped) << c.text;
}

// Bytes that are not UTF-8 (a Latin-1 title, a cut-off name) become U+FFFD, one for each broken
// piece, exactly as Json::write repairs them: one rule for every text the page is sent.
TEST(ScriptEscaping, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string text;
        std::string escaped;
    };
    // The number of r follows the broken pieces. A cut-off sequence gives one, while an overlong
    // form, an encoded surrogate and a value past the range give one for each of their two, three
    // and four bytes.
    const Case cases[] = {
        {"Latin-1", "Caf\xE9 del Mar", "Caf" + r + " del Mar"},
        {"cut off at the end", "ab\xE2\x80", "ab" + r},
        {"cut off before a quote", "\xE2\x80'", r + "\\'"},
        {"a lone continuation byte", "a\x80" "b", "a" + r + "b"},
        {"an overlong slash", "\xC0\xAF", r + r},
        {"an encoded surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"a four-byte start then text", "\xF0\x9F\x98z", r + "z"},
        {"valid neighbours stay", "\xC3\xA9\xFF\xF0\x9F\x98\x80", "\xC3\xA9" + r + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::escapeScriptString(c.text), c.escaped);
        // Json::write must match the double-quote escape wrapped in quotes, so the repair is the
        // same for every text sent.
        EXPECT_EQ(platform::Json::write(c.text), "\"" + platform::escapeScriptString(c.text, platform::ScriptQuote::Double) + "\"");
    }
}

// Script texts are UTF-16: every code unit crosses whole, NUL included; only a lone surrogate,
// which UTF-8 cannot carry, has no exact form (and is U+FFFD where a text is shown or sent).
TEST(UnicodeConversion, WholeTextsBothWays) {
    const std::string r = "\xEF\xBF\xBD";
    std::u16string first256;
    std::string first256Utf8;
    for (char16_t unit = 0; unit < 256; ++unit) first256 += unit;
    for (int byte = 0; byte < 0x80; ++byte) first256Utf8 += static_cast<char>(byte);
    // Each unit from 0x80 to 0xFF takes two UTF-8 bytes, 0xC0 | (b >> 6) and 0x80 | (b & 0x3F), so
    // 0xE9 gives 0xC3 0xA9.
    for (int byte = 0x80; byte < 0x100; ++byte) {
        first256Utf8 += static_cast<char>(0xC0 | (byte >> 6));
        first256Utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
    struct Case {
        const char* what;
        std::u16string units;
        std::string utf8;  // with U+FFFD for each lone surrogate
        bool exact;
    };
    const Case cases[] = {
        {"empty", u"", "", true},
        {"NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3), true},
        {"NUL alone", std::u16string(1, u'\0'), std::string(1, '\0'), true},
        {"the 256 first characters", first256, first256Utf8, true},
        {"three bytes", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF", true},
        {"a pair", u"\U0001F600 \U0010FFFF", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"lone high inside", u"kk\xD800x", "kk" + r + "x", false},
        {"lone high at the end", u"kk\xDBFF", "kk" + r, false},
        {"lone low", u"save\xDC00", "save" + r, false},
        {"low before high", u"\xDC00\xD800", r + r, false},
        {"two highs then a low", u"\xD800\xD83D\xDE00", r + "\xF0\x9F\x98\x80", false},
    };
    // exactUtf8FromUtf16 gives nothing once any lone surrogate is present, while utf8FromUtf16
    // writes U+FFFD for it; only exact cases must convert back to the same units. In "two highs
    // then a low", the first high is lone and the second pairs with the low.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::utf8FromUtf16(c.units), c.utf8);
        EXPECT_EQ(platform::exactUtf8FromUtf16(c.units), c.exact ? std::optional(c.utf8) : std::nullopt);
        if (c.exact) {
            EXPECT_EQ(platform::utf16FromUtf8(c.utf8), c.units);
        }
    }
}

// Bytes that are not UTF-8 read as U+FFFD by the one rule every text follows.
TEST(UnicodeConversion, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    const std::string texts[] = {"Caf\xE9",         "ab\xE2\x80",         "\xC0\xAF",
                                 "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98z"};
    for (const auto& text : texts) {
        // Converting to UTF-16 and back must match replaceInvalidUtf8, so both directions put in
        // the same number of U+FFFD.
        const auto units = platform::utf16FromUtf8(text);
        EXPECT_EQ(platform::exactUtf8FromUtf16(units), platform::replaceInvalidUtf8(text)) << text;
    }
}

// Texts from native code reach page scripts whole, NUL and non-BMP characters included.
TEST(EventScriptInPage, TextsWithNulArriveWhole) {
    ScriptHarness page;
    // The length is given explicitly because the text holds NUL; the four-byte character arrives
    // as the two units 55357 and 56832.
    const std::string text("a\0b\xF0\x9F\x98\x80\0", 8);
    ASSERT_FALSE(page.evaluate(EventScript("vantoro.test.text").field("message", text).str()).threw);
    ASSERT_EQ(page.events().size(), 1u);
    EXPECT_EQ(page.events()[0].fields["message"], text);
    const auto codes =
        page.evaluate("var codes = [].map.call(e.message, function (c) { return c.charCodeAt(0); }).join();");
    ASSERT_FALSE(codes.threw) << codes.text;
    EXPECT_EQ(page.global("codes"), "97,0,98,55357,56832,0");
}

// The web engine drops a script holding such bytes as a whole; repaired, the text arrives.
TEST(EventScriptInPage, ATitleThatIsNotUtf8StillArrives) {
    ScriptHarness page;
    const auto result = page.evaluate(EventScript("vantoro.player.track").field("title", "Caf\xE9 \xE6\x97").str());
    ASSERT_FALSE(result.threw) << result.text;
    ASSERT_EQ(page.events().size(), 1u);
    EXPECT_EQ(page.events()[0].fields["title"], "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

// Every awkward text, put into an event, reaches the page's listener exactly as it was.
TEST(EventScriptInPage, TextFieldsArriveUnchanged) {
    // Besides quotes and backslashes, some texts try to close the literal and run code, and
    // injected staying unset shows that none got out. A new page per text keeps events() to one
    // entry.
    const std::string texts[] = {
        "",
        "it's a \"quote\"",
        "back\\slash \\' \\\" \\\\",
        "line1\nline2\r\nline3\r",
        "sep\xE2\x80\xA8para\xE2\x80\xA9" "end",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
        "</script><script>alert(1)</script>",
        "'; window.injected = true; '",
        "\"); window.injected = true; (\"",
        "\\",
        "tab\there",
    };
    for (const auto& text : texts) {
        ScriptHarness page;
        const auto result = page.evaluate(EventScript("vantoro.test.text").field("message", text).str());
        ASSERT_FALSE(result.threw) << result.text << " for " << text;
        ASSERT_EQ(page.events().size(), 1u);
        EXPECT_EQ(page.events()[0].name, "vantoro.test.text");
        EXPECT_EQ(page.events()[0].fields["message"], text);
        EXPECT_TRUE(page.global("injected").is_null());
    }
}

TEST(EventScriptInPage, EventNameIsEscapedToo) {
    ScriptHarness page;
    const std::string name = "odd'name\"\\";
    ASSERT_FALSE(page.evaluate(EventScript(name).str()).threw);
    ASSERT_EQ(page.events().size(), 1u);
    EXPECT_EQ(page.events()[0].name, name);
}

// The escaped text is also a valid double-quoted literal.
TEST(EventScriptInPage, EscapedTextWorksInDoubleQuotes) {
    ScriptHarness page;
    const std::string text = "a'b\"c\\d\re\nf\xE2\x80\xA8g\xE2\x80\xA9";
    // The single-quote form escapes double quotes too, so its output also works between double
    // quotes.
    ASSERT_FALSE(page.evaluate("var t = \"" + platform::escapeScriptString(text) + "\";").threw);
    EXPECT_EQ(page.global("t"), text);
}

// The double-quote form makes a JSON string as well as a script literal: "'" keeps no
// backslash (no JSON escape) and control characters become \u escapes.
TEST(EventScriptInPage, DoubleQuoteFormIsJsonAndScript) {
    const std::string text = "a'b\"c\\d\re\nf\tg\x01h\xE2\x80\xA8i";
    const std::string literal = "\"" + platform::escapeScriptString(text, platform::ScriptQuote::Double) + "\"";
    EXPECT_EQ(literal.find("\\'"), std::string::npos) << literal;
    // With exceptions off, nlohmann returns a discarded value on a parse error, and that value
    // never equals the text.
    EXPECT_EQ(nlohmann::json::parse(literal, nullptr, false), text) << literal;
    ScriptHarness page;
    // The same literal is used as script, and, escaped once more in single quotes, as the argument
    // to JSON.parse.
    ASSERT_FALSE(page.evaluate("var t = " + literal + "; var u = JSON.parse('" +
                               platform::escapeScriptString(literal) + "');").threw);
    EXPECT_EQ(page.global("t"), text);
    EXPECT_EQ(page.global("u"), text);
}

TEST(EventScriptInPage, ValueKindsArriveAsTheirTypes) {
    ScriptHarness page;
    // The edge values test exact round trips. -9007199254740991 is the lowest integer a script
    // number holds exactly, 5e-324 is the smallest positive double and 1.7976931348623157e308 the
    // largest. raw's single-quoted list arrives as an array.
    page.evaluate(EventScript("vantoro.test.kinds")
                      .field("success", false)
                      .field("count", std::int64_t{-9007199254740991})
                      .field("size", size_t{42})
                      .field("ratio", 0.1)
                      .field("tiny", 5e-324)
                      .field("big", 1.7976931348623157e308)
                      .raw("list", "['a',2]").str());
    ASSERT_EQ(page.events().size(), 1u);
    const auto& fields = page.events()[0].fields;
    EXPECT_EQ(fields["success"], false);
    EXPECT_EQ(fields["count"], -9007199254740991);
    EXPECT_EQ(fields["size"], 42);
    EXPECT_EQ(fields["ratio"].get<double>(), 0.1);
    EXPECT_EQ(fields["tiny"].get<double>(), 5e-324);
    EXPECT_EQ(fields["big"].get<double>(), 1.7976931348623157e308);
    EXPECT_EQ(fields["list"], nlohmann::json::parse(R"(["a",2])"));
}

TEST(EventScriptInPage, NonFiniteNumbersAreScriptLiterals) {
    ScriptHarness page;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The event fields must come out as script expressions for NaN and the infinities, which JSON
    // cannot write.
    ASSERT_FALSE(page.evaluate(EventScript("n").field("a", nan).field("b", infinity).field("c", -infinity).str()).threw);
    ASSERT_FALSE(page.evaluate("var checks = [isNaN(e.a), e.b === Infinity, e.c === -Infinity];").threw);
    EXPECT_EQ(page.global("checks"), nlohmann::json::parse("[true,true,true]"));
}

TEST(NumberFormatting, ShortestRoundTripAndFixed) {
    struct Case {
        double value;
        std::string shortest;
        std::string sixDecimals;
    };
    // formatNumber keeps the sign of -0 and switches to an exponent at 1e21; formatFixed writes
    // six decimals here, rounding the last one.
    const Case cases[] = {
        {0.0, "0", "0.000000"},
        {-0.0, "-0", "-0.000000"},
        {1.5, "1.5", "1.500000"},
        {-90.0, "-90", "-90.000000"},
        {0.1, "0.1", "0.100000"},
        {1e21, "1e+21", "1000000000000000000000.000000"},
        {123456.7890125, "123456.7890125", "123456.789012"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::formatNumber(c.value), c.shortest);
        EXPECT_EQ(platform::formatFixed(c.value, 6), c.sixDecimals);
    }
    EXPECT_EQ(platform::formatFixed(2.5, 0), "2");  // round half to even, as printf does
    EXPECT_EQ(platform::formatFixed(std::numeric_limits<double>::quiet_NaN(), 6), "NaN");
    EXPECT_EQ(platform::formatNumber(std::int64_t{-42}), "-42");
    // The integer overloads print every digit, up to the full uint64 maximum.
    EXPECT_EQ(platform::formatNumber(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

// A numpunct facet with a comma as decimal point, used to build a global C++ locale.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Neither the C locale nor the C++ global locale may turn a decimal point into a comma.
TEST(NumberFormatting, DecimalCommaLocaleDoesNotLeakIn) {
    // The new locale takes ownership of the facet, and the previous global locale is kept so it
    // can be restored.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const auto expectPoints = [] {
        EXPECT_EQ(platform::formatNumber(1.5), "1.5");
        EXPECT_EQ(platform::formatFixed(-12.25, 6), "-12.250000");
        EXPECT_NE(EventScript("x").field("v", 0.25).str().find("e.v=0.25;"), std::string::npos);
    };
    expectPoints();
    std::locale::global(previous);  // also resets the C locale, so switch that one after

    CommaLocale cLocale;
    // Skipped where no such C locale exists. The snprintf check makes sure the C locale really
    // switched before the helpers are tested under it.
    if (!cLocale.active()) GTEST_SKIP() << "no C locale with a decimal comma is installed";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    ASSERT_STREQ(printed, "1,5") << "the locale did not switch the decimal point";
    expectPoints();
}

}  // namespace
