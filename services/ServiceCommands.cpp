/*
 * Registers every scripting service's commands with CommandRegistry, then installs a resume hook
 * for the social-network flow. Each registerClass call pairs a class name with a table mapping
 * command strings to that class's member functions. Most class names are string literals. Four
 * come from constants: VantoroWebView::kDeviceCommand, PromoCodeSource::kCommandName,
 * VantoroNotification::kClassName and OAuthServiceSetup::kClassName. The file registers seventeen
 * classes, and in every table each command string is spelled exactly like the member it maps to.
 */
#include "services/ServiceCommands.h"

#include "core/app/SocialNetworkResume.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroWebView.h"
#include "services/commerce/VantoroAdvertising.h"
#include "services/commerce/VantoroAnalytics.h"
#include "services/commerce/VantoroPurchasing.h"
#include "services/commerce/VantoroStats.h"
#include "services/device/VantoroAccelerometer.h"
#include "services/device/VantoroCalendar.h"
#include "services/device/VantoroContacts.h"
#include "services/device/VantoroDevice.h"
#include "services/device/VantoroDisplay.h"
#include "services/device/VantoroLocation.h"
#include "services/device/VantoroSpeech.h"
#include "services/media/VantoroAudio.h"
#include "services/media/VantoroCamera.h"
#include "services/media/VantoroFile.h"
#include "services/notifications/VantoroNotification.h"
#include "services/social/VantoroFacebook.h"
#include "services/social/VantoroOAuth.h"

void registerServiceCommands() {
    // Location takes two start and stop pairs, one for location and one for heading. The string
    // and the member pointer are passed separately, so a member can be renamed while its command
    // string stays the same.
    CommandRegistry::registerClass<VantoroLocation>("VantoroLocation",
                                                    {
                                                        {"startLocation", &VantoroLocation::startLocation},
                                                        {"stopLocation", &VantoroLocation::stopLocation},
                                                        {"startHeading", &VantoroLocation::startHeading},
                                                        {"stopHeading", &VantoroLocation::stopHeading},
                                                    });
    // The accelerometer registers only a start and stop pair.
    CommandRegistry::registerClass<VantoroAccelerometer>(
        "VantoroAccelerometer", {{"start", &VantoroAccelerometer::start}, {"stop", &VantoroAccelerometer::stop}});
    // The display registers only the startAR and stopAR pair.
    CommandRegistry::registerClass<VantoroDisplay>("VantoroDisplay",
                                                   {{"startAR", &VantoroDisplay::startAR}, {"stopAR", &VantoroDisplay::stopAR}});
    // The calendar exposes a single command, addEvent.
    CommandRegistry::registerClass<VantoroCalendar>("VantoroCalendar", {{"addEvent", &VantoroCalendar::addEvent}});
    // Audio registers eleven commands, covering playback, recording and stored sounds. Its
    // stopRecording is separate from VantoroSpeech's stopRecording, because each table belongs
    // only to its own class name.
    CommandRegistry::registerClass<VantoroAudio>("VantoroAudio",
                                                 {
                                                     {"startPlaying", &VantoroAudio::startPlaying},
                                                     {"pausePlaying", &VantoroAudio::pausePlaying},
                                                     {"continuePlaying", &VantoroAudio::continuePlaying},
                                                     {"stopPlaying", &VantoroAudio::stopPlaying},
                                                     {"startRecording", &VantoroAudio::startRecording},
                                                     {"pauseRecording", &VantoroAudio::pauseRecording},
                                                     {"continueRecording", &VantoroAudio::continueRecording},
                                                     {"stopRecording", &VantoroAudio::stopRecording},
                                                     {"addSound", &VantoroAudio::addSound},
                                                     {"deleteRecording", &VantoroAudio::deleteRecording},
                                                     {"clearRecordings", &VantoroAudio::clearRecordings},
                                                 });
    // The device class is registered under the name held in VantoroWebView::kDeviceCommand, not
    // under a literal. Its table of twenty-four commands is the largest in the file. It includes
    // cachePackage, along with the paired startManifestCaching and endManifestCaching commands.
    CommandRegistry::registerClass<VantoroDevice>(
        VantoroWebView::kDeviceCommand,
        {
            {"updateConnection", &VantoroDevice::updateConnection},
            {"managePower", &VantoroDevice::managePower},
            {"setAutoRotate", &VantoroDevice::setAutoRotate},
            {"setRotateOrientation", &VantoroDevice::setRotateOrientation},
            {"registerLibrary", &VantoroDevice::registerLibrary},
            {"launchExternal", &VantoroDevice::launchExternal},
            {"showRemoteSite", &VantoroDevice::showRemoteSite},
            {"closeRemoteSite", &VantoroDevice::closeRemoteSite},
            {"mainViewExecute", &VantoroDevice::mainViewExecute},
            {"closeTab", &VantoroDevice::closeTab},
            {"startManifestCaching", &VantoroDevice::startManifestCaching},
            {"endManifestCaching", &VantoroDevice::endManifestCaching},
            {"blockRemotePages", &VantoroDevice::blockRemotePages},
            {"scanBarcode", &VantoroDevice::scanBarcode},
            {"installUpdate", &VantoroDevice::installUpdate},
            {"hideSplashScreen", &VantoroDevice::hideSplashScreen},
            {"rateApplication", &VantoroDevice::rateApplication},
            {"runInstallNativeApp", &VantoroDevice::runInstallNativeApp},
            {"sendEmail", &VantoroDevice::sendEmail},
            {"sendSMS", &VantoroDevice::sendSMS},
            {"hideStatusBar", &VantoroDevice::hideStatusBar},
            {"getRemoteData", &VantoroDevice::getRemoteData},
            {"getRemoteDataExt", &VantoroDevice::getRemoteDataExt},
            {"cachePackage", &VantoroDevice::cachePackage},
        });
    // Analytics exposes only logPageEvent.
    CommandRegistry::registerClass<VantoroAnalytics>("VantoroAnalytics",
                                                     {{"logPageEvent", &VantoroAnalytics::logPageEvent}});
    // Stats exposes only logEvent.
    CommandRegistry::registerClass<VantoroStats>("VantoroStats", {{"logEvent", &VantoroStats::logEvent}});
    // Contacts registers five commands: reading, adding, editing, choosing and removing.
    CommandRegistry::registerClass<VantoroContacts>("VantoroContacts",
                                                    {
                                                        {"getContacts", &VantoroContacts::getContacts},
                                                        {"addContact", &VantoroContacts::addContact},
                                                        {"editContact", &VantoroContacts::editContact},
                                                        {"chooseContact", &VantoroContacts::chooseContact},
                                                        {"removeContact", &VantoroContacts::removeContact},
                                                    });
    // VantoroAdvertising is registered under PromoCodeSource::kCommandName rather than its own
    // class name. Commands sent under that name reach the four advertising members listed here.
    CommandRegistry::registerClass<VantoroAdvertising>(PromoCodeSource::kCommandName,
                                                       {
                                                           {"getAd", &VantoroAdvertising::getAd},
                                                           {"showFullscreen", &VantoroAdvertising::showFullscreen},
                                                           {"hideFullscreen", &VantoroAdvertising::hideFullscreen},
                                                           {"runPromotion", &VantoroAdvertising::runPromotion},
                                                       });
    // Purchasing exposes a single command, purchaseProduct.
    CommandRegistry::registerClass<VantoroPurchasing>("VantoroPurchasing",
                                                      {{"purchaseProduct", &VantoroPurchasing::purchaseProduct}});
    // Camera registers five commands: two capture variants, import, and deleting one picture or
    // all of them.
    CommandRegistry::registerClass<VantoroCamera>("VantoroCamera",
                                                  {
                                                      {"takePicture", &VantoroCamera::takePicture},
                                                      {"takeFrontPicture", &VantoroCamera::takeFrontPicture},
                                                      {"importPicture", &VantoroCamera::importPicture},
                                                      {"deletePicture", &VantoroCamera::deletePicture},
                                                      {"clearPictures", &VantoroCamera::clearPictures},
                                                  });
    // The file class registers uploadToServer together with cancelUpload.
    CommandRegistry::registerClass<VantoroFile>(
        "VantoroFile", {{"uploadToServer", &VantoroFile::uploadToServer}, {"cancelUpload", &VantoroFile::cancelUpload}});
    // Speech registers four commands. stopRecording here maps to VantoroSpeech's own member, not
    // to VantoroAudio's.
    CommandRegistry::registerClass<VantoroSpeech>("VantoroSpeech",
                                                  {
                                                      {"recognize", &VantoroSpeech::recognize},
                                                      {"stopRecording", &VantoroSpeech::stopRecording},
                                                      {"vocalize", &VantoroSpeech::vocalize},
                                                      {"cancel", &VantoroSpeech::cancel},
                                                  });
    // Notifications are registered under VantoroNotification::kClassName with twenty-two commands.
    // These cover alerts, the busy indicator, vibration and beeps, push users, push notifications
    // and the rich push viewer.
    CommandRegistry::registerClass<VantoroNotification>(VantoroNotification::kClassName,
        {
            {"alert", &VantoroNotification::alert},
            {"confirm", &VantoroNotification::confirm},
            {"showBusyIndicator", &VantoroNotification::showBusyIndicator},
            {"hideBusyIndicator", &VantoroNotification::hideBusyIndicator},
            {"vibrate", &VantoroNotification::vibrate},
            {"beep", &VantoroNotification::beep},
            {"autoPushSetup", &VantoroNotification::autoPushSetup},
            {"autoPushViewer", &VantoroNotification::autoPushViewer},
            {"checkPushUser", &VantoroNotification::checkPushUser},
            {"addPushUser", &VantoroNotification::addPushUser},
            {"editPushUser", &VantoroNotification::editPushUser},
            {"deletePushUser", &VantoroNotification::deletePushUser},
            {"sendPushUserPass", &VantoroNotification::sendPushUserPass},
            {"setPushUserAttributes", &VantoroNotification::setPushUserAttributes},
            {"findPushUser", &VantoroNotification::findPushUser},
            {"readPushNotifications", &VantoroNotification::readPushNotifications},
            {"sendPushNotification", &VantoroNotification::sendPushNotification},
            {"broadcastPushNotification", &VantoroNotification::broadcastPushNotification},
            {"refreshPushNotifications", &VantoroNotification::refreshPushNotifications},
            {"refreshUserPushNotifications", &VantoroNotification::refreshUserPushNotifications},
            {"showRichPushViewer", &VantoroNotification::showRichPushViewer},
            {"closeRichPushViewer", &VantoroNotification::closeRichPushViewer},
        });
    // Facebook registers eight commands, including login and logout, the two request styles and
    // the dialog commands.
    CommandRegistry::registerClass<VantoroFacebook>(
        "VantoroFacebook",
        {
            {"login", &VantoroFacebook::login},
            {"logout", &VantoroFacebook::logout},
            {"requestWithGraphAPI", &VantoroFacebook::requestWithGraphAPI},
            {"requestWithRestAPI", &VantoroFacebook::requestWithRestAPI},
            {"showAppRequestDialog", &VantoroFacebook::showAppRequestDialog},
            {"showNewsFeedDialog", &VantoroFacebook::showNewsFeedDialog},
            {"enableFrictionlessRequests", &VantoroFacebook::enableFrictionlessRequests},
            {"setWillHandleUserTouchingLink", &VantoroFacebook::setWillHandleUserTouchingLink},
        });
    // OAuth is registered under OAuthServiceSetup::kClassName, a constant from another class, with
    // two commands.
    CommandRegistry::registerClass<VantoroOAuth>(OAuthServiceSetup::kClassName,
                                                 {
                                                     {"getProtectedData", &VantoroOAuth::getProtectedData},
                                                     {"unauthorizeService", &VantoroOAuth::unauthorizeService},
                                                 });
    // Runs after every class above is registered, handing the member pointer FBDelegate::resume to
    // SocialNetworkResume::install.
    SocialNetworkResume::install(&FBDelegate::resume);
}
