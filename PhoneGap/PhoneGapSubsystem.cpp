/*
 * Registers the PhoneGap module class and, for each plugin class, the method names the page may
 * call, mapped to member functions. File actions go through PGFile::withCallbackId and media
 * actions through PGSound::withMediaId, while the other classes map names straight to members.
 * PGConnection and PGDevice get no method names here.
 */
#include "PhoneGap/PhoneGapSubsystem.h"

#include "PhoneGap/PGAccelerometer.h"
#include "PhoneGap/PGCamera.h"
#include "PhoneGap/PGCapture.h"
#include "PhoneGap/PGContacts.h"
#include "PhoneGap/PGDebugConsole.h"
#include "PhoneGap/PGFile.h"
#include "PhoneGap/PGFileTransfer.h"
#include "PhoneGap/PGLocation.h"
#include "PhoneGap/PGNotification.h"
#include "PhoneGap/PGSound.h"
#include "PhoneGap/PGSplashScreen.h"
#include "PhoneGap/PhoneGapModule.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/ModuleRegistry.h"

namespace {

// A variable template that gives, for one PGFile action, the address of withCallbackId
// instantiated with that action, so each table entry stays one short expression.
template <void (PGFile::*action)(const Arguments&, const Options&)>
constexpr auto fileAction = &PGFile::withCallbackId<action>;

// The same for PGSound: every media action then runs only when its media id is non-empty, and
// otherwise nothing at all goes back to the page.
template <void (PGSound::*action)(const Arguments&, const Options&)>
constexpr auto mediaAction = &PGSound::withMediaId<action>;

}  // namespace

// Plugins are reached only under their service names, where the module stores them.
void registerPhoneGap() {
    // The module class, whose setup makes the plugins these tables serve, goes in under
    // kClassName.
    ModuleRegistry::registerClass<PhoneGapModule>(PhoneGapModule::kClassName);
    // Each table pairs a name the page calls with a member of that class; these start and stop
    // belong to the accelerometer alone, apart from the media plugin's stop.
    CommandRegistry::registerMethods<PGAccelerometer>({{"start", &PGAccelerometer::start},
                                                       {"stop", &PGAccelerometer::stop}});
    CommandRegistry::registerMethods<PGCamera>({{"getPicture", &PGCamera::getPicture}});
    CommandRegistry::registerMethods<PGCapture>({{"captureAudio", &PGCapture::captureAudio},
                                                 {"captureImage", &PGCapture::captureImage},
                                                 {"captureVideo", &PGCapture::captureVideo},
                                                 {"getMediaModes", &PGCapture::getMediaModes},
                                                 {"getFormatData", &PGCapture::getFormatData}});
    // Names are kept per class: "remove" here is the contacts action, while the file table below
    // has its own.
    CommandRegistry::registerMethods<PGContacts>({{"newContact", &PGContacts::newContact},
                                                  {"displayContact", &PGContacts::displayContact},
                                                  {"chooseContact", &PGContacts::chooseContact},
                                                  {"search", &PGContacts::search},
                                                  {"save", &PGContacts::save},
                                                  {"remove", &PGContacts::remove}});
    // PGDebugConsole is registered here by class, while the module stores it under the literal
    // "com.phonegap.debugconsole".
    CommandRegistry::registerMethods<PGDebugConsole>({{"log", &PGDebugConsole::log}});
    // All nineteen file actions go through fileAction, so none reaches PGFile directly.
    CommandRegistry::registerMethods<PGFile>({{"requestFileSystem", fileAction<&PGFile::requestFileSystem>},
                                              {"resolveLocalFileSystemURI", fileAction<&PGFile::resolveLocalFileSystemURI>},
                                              {"getDirectory", fileAction<&PGFile::getDirectory>},
                                              {"getFile", fileAction<&PGFile::getFile>},
                                              {"getParent", fileAction<&PGFile::getParent>},
                                              {"getMetadata", fileAction<&PGFile::getMetadata>},
                                              {"getFileMetadata", fileAction<&PGFile::getFileMetadata>},
                                              {"remove", fileAction<&PGFile::remove>},
                                              {"removeRecursively", fileAction<&PGFile::removeRecursively>},
                                              {"copyTo", fileAction<&PGFile::copyTo>},
                                              {"moveTo", fileAction<&PGFile::moveTo>},
                                              {"readEntries", fileAction<&PGFile::readEntries>},
                                              {"readFile", fileAction<&PGFile::readFile>},
                                              {"readAsDataURL", fileAction<&PGFile::readAsDataURL>},
                                              {"write", fileAction<&PGFile::write>},
                                              {"truncateFile", fileAction<&PGFile::truncateFile>},
                                              {"testFileExists", fileAction<&PGFile::testFileExists>},
                                              {"testDirectoryExists", fileAction<&PGFile::testDirectoryExists>},
                                              {"getFreeDiskSpace", fileAction<&PGFile::getFreeDiskSpace>}});
    // upload is the only transfer action.
    CommandRegistry::registerMethods<PGFileTransfer>({{"upload", &PGFileTransfer::upload}});
    // Location and heading each start and stop separately.
    CommandRegistry::registerMethods<PGLocation>({{"startLocation", &PGLocation::startLocation},
                                                  {"stopLocation", &PGLocation::stopLocation},
                                                  {"startHeading", &PGLocation::startHeading},
                                                  {"stopHeading", &PGLocation::stopHeading}});
    // Each notification name maps straight to its member, unwrapped.
    CommandRegistry::registerMethods<PGNotification>({{"alert", &PGNotification::alert},
                                                      {"prompt", &PGNotification::prompt},
                                                      {"vibrate", &PGNotification::vibrate}});
    // All nine media actions pass through mediaAction, so even prepare and getCurrentPosition,
    // which answer a callback, stay silent without a media id.
    CommandRegistry::registerMethods<PGSound>({{"play", mediaAction<&PGSound::play>},
                                               {"pause", mediaAction<&PGSound::pause>},
                                               {"stop", mediaAction<&PGSound::stop>},
                                               {"seekTo", mediaAction<&PGSound::seekTo>},
                                               {"release", mediaAction<&PGSound::release>},
                                               {"prepare", mediaAction<&PGSound::prepare>},
                                               {"getCurrentPosition", mediaAction<&PGSound::getCurrentPosition>},
                                               {"startAudioRecord", mediaAction<&PGSound::startAudioRecord>},
                                               {"stopAudioRecord", mediaAction<&PGSound::stopAudioRecord>}});
    // "show" and "__show" reach the same member, which does nothing; only "hide" acts.
    CommandRegistry::registerMethods<PGSplashScreen>({{"show", &PGSplashScreen::show},
                                                      {"__show", &PGSplashScreen::show},
                                                      {"hide", &PGSplashScreen::hide}});
}
