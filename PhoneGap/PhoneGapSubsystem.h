#pragma once

// Registers the PhoneGap module and the script commands of its plugins; called once at
// start-up. The bundle's "modules" must name "PhoneGapModule" for web views to get the plugins.
void registerPhoneGap();
