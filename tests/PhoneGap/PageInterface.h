#pragma once

// The page library phonegap.js run in JavaScriptCore, checked against the PhoneGap 1.x page
// interface: its documented names and constants as tables, and what a page sees of the plugins.
#include "PhoneGapPage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class PageInterfaceTest : public PhoneGapTest {
protected:
    // Runs a script the plugins wrote, or the page's own code, in the page.
    void runInPage(const std::string& script) {
        const auto result = page.script.evaluate(script);
        ASSERT_FALSE(result.threw) << result.text << "\n" << script;
    }

    // Everything the page sent, taking each call as the container would, so the next goes out.
    std::vector<std::string> allSent() {
        std::vector<std::string> sent;
        for (auto urls = page.takeSent(); !urls.empty(); urls = page.takeSent()) {
            sent.insert(sent.end(), urls.begin(), urls.end());
            page.script.evaluate("Vantoro.queue.ready = true;");
            page.script.advance(0);
        }
        return sent;
    }

    // Runs a page script that ends by setting "done", handing its calls to the plugins and
    // their answers back until the page sends nothing more; gives the value of "done".
    nlohmann::json runPage(const std::string& script) {
        const auto evaluated = page.script.evaluate("var done = null; " + script);
        EXPECT_FALSE(evaluated.threw) << evaluated.text;
        do {
            page.deliverSent();
            page.script.advance(0);
        } while (!page.script.global("sent").empty());
        return page.value("done");
    }

    // Each name is a function of the page.
    void expectFunctions(std::initializer_list<const char*> names) {
        for (const char* name : names) EXPECT_EQ(page.value(std::string("typeof ") + name), "function") << name;
    }

    // Each expression has the value, compared as JSON.
    void expectValues(std::initializer_list<std::pair<const char*, nlohmann::json>> values) {
        for (const auto& [expression, value] : values) EXPECT_EQ(page.value(expression), value) << expression;
    }

    PhoneGapPage page;
};
