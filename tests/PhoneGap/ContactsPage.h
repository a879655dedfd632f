#pragma once

#include "PhoneGapPage.h"
#include "core/app/VantoroDelegate.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/AddressBook.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

// A PhoneGap page beside a master view controller in a headless window, on which the contacts
// plugin presents its screens, and a fresh address book under the temporary data root.
class ContactsTest : public PhoneGapTest {
protected:
    ContactsTest() {
        delegate.window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
        delegate.viewController = VantoroViewController::create();
        delegate.window->setRootViewController(delegate.viewController);
        delegate.window->show();
        page.script.evaluate("var answers = [];"
                             "function ok(v) { answers.push({ ok: v }); }"
                             "function fail(v) { answers.push({ fail: v }); }");
    }

    // Runs the page's call, hands it to the container and answers what the page heard since,
    // once the workers it started (a photo's fetch) are done.
    nlohmann::json call(const std::string& script) {
        heard();
        const auto result = page.script.evaluate(script);
        EXPECT_FALSE(result.threw) << result.text;
        page.deliverSent();
        EXPECT_TRUE(platform::Threads::joinAll(60));
        return heard();
    }

    // What the page heard since the last look, taken off its list.
    nlohmann::json heard() {
        run();
        page.script.advance(0);
        auto answers = page.value("answers");
        page.script.evaluate("answers = [];");
        return answers;
    }

    static int addPerson(platform::device::Person person) {
        return platform::device::AddressBook::shared()->add(std::move(person)).value_or(0);
    }

    template <class Screen>
    std::shared_ptr<Screen> shown(const std::shared_ptr<platform::ui::ViewController>& over) const {
        return std::dynamic_pointer_cast<Screen>(over ? over->modalViewController() : nullptr);
    }
    std::shared_ptr<VantoroViewController> master() const { return delegate.viewController; }

    VantoroDelegate delegate;
    PhoneGapPage page;
};
