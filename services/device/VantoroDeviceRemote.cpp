// The device command's remote data for pages and package caching: each operation returns at
// once and its worker thread answers the page through injectJS.
#include "core/bridge/RemoteData.h"
#include "core/bridge/RemoteDataHeld.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppCache.h"
#include "core/config/AppConfig.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/Zip.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"
#include "services/device/PackageCacheDelegate.h"
#include "services/device/VantoroDevice.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::RunLoop;

namespace {

// Event names for the answers of getRemoteDataExt and cachePackage.
constexpr const char* kRemoteDataEvent = "vantoro.device.remote.data";
constexpr const char* kPackageCacheEvent = "vantoro.device.package.cache";

// Called on the workers; the web view is looked up on the main thread, so the worker never
// holds the last reference to it. The script moves along, never copied: an answer's may be large.
// What it holds of the remote-data bound is given back once the page has it.
void inject(const std::weak_ptr<VantoroWebView>& webView, std::string script,
            RemoteData::HeldAnswer held = RemoteData::heldAnswers().share()) {
    // Script and held share go into one shared pair, so the posted closure can be copied without
    // copying the script. The share is released after injecting, and also when the page is already
    // gone.
    auto hand = std::make_shared<std::pair<std::string, RemoteData::HeldAnswer>>(std::move(script), std::move(held));
    RunLoop::post([webView, hand] {
        if (const auto view = webView.lock()) view->injectJS(std::move(hand->first));
        hand->second.release();
    });
}

// The range is inclusive: 204 counts as success, while 304 and 404 do not.
bool isSuccessStatus(long status) { return status >= 200 && status <= 299; }

// A name no other download of this process uses, for files and folders beside the target.
std::string uniqueName(const std::string& stem) {
    // The atomic counter keeps concurrent workers apart, and the process id keeps processes apart.
    // For example, stem "package" gives something like ".package-4242-1".
    static std::atomic<unsigned> counter = 0;
    return "." + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Whether the relative path inner is outer or lies below it.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    // Compares whole path elements, not characters: "a/b/c" is within "a/b", but "a/bc" is not. An
    // empty outer contains every path.
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Unpacks the package beside target and only then puts it in target's place, so a damaged
// package leaves the old folder as it was.
bool replaceWithPackage(const fs::path& package, const fs::path& target) {
    const fs::path parent = target.parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    const fs::path staging = parent / uniqueName(target.filename().string());
    std::string why;
    // The staging folder is a sibling of target, so the final move stays within one parent folder.
    if (!platform::Zip::extractInto(package, staging, &why)) {
        VTLog("VantoroDevice: the package for %s did not unpack: %s", target.c_str(), why.c_str());
        platform::Files::removeUnder(parent, staging);
        return false;
    }
    const fs::path aside = parent / uniqueName(target.filename().string() + "-old");
    // symlink_status counts a link at target as present even when it points nowhere, so the link
    // is moved aside rather than left in the way.
    const bool hadTarget = fs::exists(fs::symlink_status(target));
    // The old folder is set aside first. If that fails, target is untouched and only the staging
    // copy is removed.
    if (hadTarget && !platform::Files::move(target, aside)) {
        platform::Files::removeUnder(parent, staging);
        return false;
    }
    if (!platform::Files::move(staging, target)) {
        // If the new folder cannot take target's place, the old one is moved back.
        if (hadTarget) platform::Files::move(aside, target);
        platform::Files::removeUnder(parent, staging);
        return false;
    }
    // The old folder is deleted only once the new one is in place.
    if (hadTarget) platform::Files::removeUnder(parent, aside);
    return true;
}

// The page's callback with the reply, or with why there is none.
std::string remoteDataScript(const Arguments& arguments, const platform::HttpResponse& response) {
    // Argument 3 is the success callback, 4 the error callback, 5 the id and 6 whether to pass it.
    // A transport error or a non-2xx status goes to callback 4 with escaped text, so a 404 with
    // the id flag set gives <4>("<5>", "<status text>");.
    const std::string& id = arguments.at(5);
    const bool hasId = flagFromText(arguments.at(6));
    std::string callback = arguments.at(4);
    std::string text;
    if (!response.error.empty()) {
        text = platform::escapeScriptString(RemoteData::transportErrorText(response));
    } else if (isSuccessStatus(response.status)) {
        callback = arguments.at(3);
        text = RemoteData::replyText(response.body);
    } else {
        text = platform::escapeScriptString(RemoteData::statusErrorText(response.status));
    }
    // Callback names and ids are the page's own and go in as it gave them. Built in place, as the
    // text may be the larger part of the memory the call holds.
    std::string script;
    // 12 covers the fixed punctuation, which is at most 9 characters when the id is included.
    script.reserve(callback.size() + id.size() + text.size() + 12);
    script.append(callback).append("(\"");
    if (hasId) script.append(id).append("\", \"");
    script.append(text).append("\");");
    return script;
}

std::string remoteDataExtScript(const Arguments& arguments, const platform::HttpResponse& response) {
    platform::EventScript event(kRemoteDataEvent);
    // success is true whenever the transport had no error, whatever the HTTP status. The id comes
    // from argument 1, and the reply is wrapped in quotes here.
    if (!response.error.empty()) {
        event.field("success", false)
            .field("id", arguments.at(1))
            .field("response", "")
            .raw("extras", "{}")
            .field("error", RemoteData::transportErrorText(response));
    } else {
        event.field("success", true)
            .field("id", arguments.at(1))
            .raw("response", "\"" + RemoteData::replyText(response.body) + "\"")
            .raw("extras", RemoteData::extrasScript(response));
    }
    return event;
}

void injectPackageCached(const std::weak_ptr<VantoroWebView>& webView, const std::string& url, bool success) {
    inject(webView, platform::EventScript(kPackageCacheEvent).field("success", success).field("url", url));
}

}  // namespace

// Remote data

void VantoroDevice::getRemoteData(const Arguments& arguments, const Options&) {
    // Needs five arguments with a non-empty first argument and both callbacks; anything less is
    // dropped without an answer.
    if (arguments.size() < 5 || arguments.at(0).empty() || arguments.at(3).empty() || arguments.at(4).empty()) return;
    std::weak_ptr<VantoroWebView> view = webView();
    // The worker gets copies of the arguments and only a weak view. If no thread can be started,
    // the page gets the kNoThread failure through its error callback right away.
    if (!platform::Threads::detach([view, arguments] { downloadRemoteData(view, arguments); }, "remote data")) {
        inject(view, remoteDataScript(arguments, platform::HttpResponse::failure(platform::Http::kNoThread)));
    }
}

void VantoroDevice::downloadRemoteData(const std::weak_ptr<VantoroWebView>& webView, const Arguments& arguments) {
    const auto request = RemoteData::request(arguments.at(0), arguments.at(1), arguments.at(2));
    // The share is taken before the fetch and passed to it. It then goes to inject, which gives it
    // back on the main thread after the page has the script.
    auto held = RemoteData::heldAnswers().share();
    std::string script = remoteDataScript(arguments, RemoteData::fetch(request, held));
    inject(webView, std::move(script), std::move(held));
}

void VantoroDevice::getRemoteDataExt(const Arguments& arguments, const Options&) {
    std::weak_ptr<VantoroWebView> view = webView();
    // Unlike getRemoteData, this checks no arguments; a failed thread start answers with a failed
    // event.
    if (!platform::Threads::detach([view, arguments] { downloadRemoteDataExt(view, arguments); }, "remote data")) {
        inject(view, remoteDataExtScript(arguments, platform::HttpResponse::failure(platform::Http::kNoThread)));
    }
}

void VantoroDevice::downloadRemoteDataExt(const std::weak_ptr<VantoroWebView>& webView, const Arguments& arguments) {
    auto request = RemoteData::request(arguments.at(0), arguments.at(2), arguments.at(3));
    // The request comes from arguments 0, 2 and 3, and its headers from the text of argument 4.
    request.headers = RemoteData::parseHeaderText(arguments.at(4));
    auto held = RemoteData::heldAnswers().share();
    std::string script = remoteDataExtScript(arguments, RemoteData::fetch(request, held));
    inject(webView, std::move(script), std::move(held));
}

// Package caching

std::optional<fs::path> VantoroDevice::packageFolder(const fs::path& webFolder, const std::string& folder) {
    // Returns nothing for an empty web folder or folder, any segment isSafeSegment rejects, the
    // library folder, preserved folders or any path overlapping the plugin folder.
    if (webFolder.empty() || folder.empty()) return std::nullopt;
    fs::path relative;
    for (const auto& segment : fs::path(folder)) {
        if (!platform::Files::isSafeSegment(segment.string())) return std::nullopt;
        relative /= segment;
    }
    const std::string first = relative.begin()->string();
    // Overlap is checked both ways: if the plugin folder were p/q, both "p", which would replace
    // it, and "p/q/r" are refused.
    const bool touchesPlugins = isWithin(relative, AppCache::kPluginFolder) || isWithin(AppCache::kPluginFolder, relative);
    if (first == AppCache::kLibraryFolder || AppCache::isPreservedFolder(first) || touchesPlugins) return std::nullopt;
    const fs::path target = webFolder / relative;
    // A last check that the joined path still lies under the web folder.
    if (!platform::Files::isUnder(webFolder, target)) return std::nullopt;
    return target;
}

void VantoroDevice::cachePackage(const Arguments& arguments, const Options&) {
    const std::string& url = arguments.at(1);
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    const fs::path webFolder = config ? fs::path(config->appDirectory) : fs::path();
    // Argument 0 is the folder relative to the application directory, and argument 1 is the
    // package address.
    const auto target = packageFolder(webFolder, arguments.at(0));
    if (!target) {
        platform::logError("VantoroDevice: refused to cache a package into \"%s\"", arguments.at(0).c_str());
        // A refused folder is answered at once with success false, and nothing is downloaded.
        injectPackageCached(view, url, false);
        return;
    }
    std::weak_ptr<VantoroWebView> weakView = view;
    const bool started = platform::Threads::detach([weakView, url, webFolder, target = *target] {
        downloadPackageExt(weakView, url, webFolder, target);
    }, "package cache");
    if (!started) injectPackageCached(view, url, false);
}

void VantoroDevice::downloadPackageExt(const std::weak_ptr<VantoroWebView>& webView, const std::string& url,
                                       const fs::path& webFolder, const fs::path& target) {
    // The zip is downloaded to a uniquely named file at the top of the web folder.
    const fs::path file = webFolder / (uniqueName("package") + ".zip");
    // Scripts from the delegate are injected into the page as they come. Its finish callback hands
    // the result to finishedPackageCache together with this call's target.
    PackageCacheDelegate delegate(
        url, file, [&webView](const std::string& script) { inject(webView, script); },
        [&](const std::string& finishedUrl, const std::optional<fs::path>& downloaded, bool success) {
            finishedPackageCache(webView, finishedUrl, downloaded, success, target);
        },
        RunLoop::now);
    delegate.run();
}

void VantoroDevice::finishedPackageCache(const std::weak_ptr<VantoroWebView>& webView, const std::string& url,
                                         const std::optional<fs::path>& file, bool success, const fs::path& target) {
    bool replaced = false;
    if (file) {
        // The downloaded file is removed whether or not it unpacked; without a file the page hears
        // success false.
        replaced = success && replaceWithPackage(*file, target);
        removeQuietly(*file);
    }
    injectPackageCached(webView, url, replaced);
}
