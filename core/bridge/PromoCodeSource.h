#pragma once

#include <string>

// What start-up asks of the advertising command (found by its name, "VantoroAdvertising"): a
// new promotion code for the cross-promotion start message.
class PromoCodeSource {
public:
    static constexpr const char* kCommandName = "VantoroAdvertising";

    virtual ~PromoCodeSource() = default;
    // Empty when no code can be made (logged).
    virtual std::string getPromoCode() const = 0;
};
