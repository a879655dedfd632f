/*
 * Uploads one file at a time from the application's folder. uploadToServer checks that no upload
 * is running and that a progress function was named. startUpload turns the page's local address
 * into a file inside the application directory and hands its stream to the FileUploadRequest. The
 * request's delegate calls then report progress, success or failure back to the page. The busy
 * flag and the request's sessionInfo together mark an upload in flight, and every ending goes
 * through clearState so that a new upload can start.
 */
#include "services/media/VantoroFile.h"

#include "core/bridge/AddressText.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Files.h"
#include "platform/io/Url.h"
#include "platform/script/ScriptText.h"

#include <fstream>

namespace {

constexpr const char* kUploadEvent = "vantoro.file.upload";

// The part after the last "/", or all of it.
std::string lastPathPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void VantoroFile::uploadToServer(const Arguments& arguments, const Options&) {
    // Either mark means busy. bUploading_ is set before startUpload runs, but sessionInfo is set
    // only once the file has opened.
    if (bUploading_ || !uploadRequest_.sessionInfo.empty()) {
        inject(platform::EventScript("vantoro.file.upload.busy").field("success", false).field("message", "busy"));
        return;
    }
    const std::string& callback = arguments.at(4);
    // Without a progress function nothing starts and no event is sent.
    if (callback.empty()) return;
    bUploading_ = true;
    bShouldUpdate_ = true;
    updateCallback_ = callback;
    startUpload(arguments.at(0), arguments.at(1), arguments.at(2), arguments.at(3));
}

void VantoroFile::startUpload(const std::string& localURL, const std::string& uploadURL, const std::string& folder,
                              const std::string& mimeType) {
    if (localURL.empty()) return fail("Missing filename parameter.");
    // Read as an address, so that only the local server's own files qualify.
    const auto address = platform::Url::parse(localURL);
    if (!address || !isLocalServerAddress(localURL)) return fail("Filename parameter is not fully qualified.");
    if (uploadURL.empty()) return fail("Missing upload URL parameter.");

    const auto config = webView() ? webView()->config() : nullptr;
    // Example: with appName "Shop" and relName "2", the path "/Shop/2/img/a%20b.png" loses its
    // leading slash and then the 7 characters "Shop/2/" (4 + 2 + 1). That leaves "img/a%20b.png",
    // which is relative to the application directory.
    std::string path = address->path.substr(address->path.starts_with('/') ? 1 : 0);
    if (config && path.starts_with(config->appName + "/" + config->relName + "/")) {
        path.erase(0, config->appName.size() + config->relName.size() + 2);
    }
    // Only files of the application's own folder: "../" would reach any file of the user.
    const auto file = config ? platform::Files::confine(config->appDirectory, path) : std::nullopt;
    std::error_code error;
    if (!file || !std::filesystem::is_regular_file(*file, error)) return fail("Cannot find the file for upload!");
    std::ifstream stream(*file, std::ios::binary);
    if (!stream) return fail("Cannot open the file for upload!");

    // clearState does not clear this, so the completion and cancel events can still name the file.
    fileUpload_ = localURL;
    // Setting this before the request starts makes a second uploadToServer call see the upload as
    // busy.
    uploadRequest_.sessionInfo = FileUploadRequest::kUploadStep;
    // The name sent to the server is decoded, so "img/a%20b.png" goes as "a b.png".
    const std::string filename = lastPathPart(platform::Files::percentDecode(path));
    // When the request refuses to start, fail clears both busy marks and reports the message.
    if (!uploadRequest_.uploadFileStream(stream, filename, folder, mimeType.empty() ? "text/plain" : mimeType, uploadURL)) {
        fail("An earlier upload is still running.");
    }
}

// The running upload is stopped too: its late end would otherwise be reported as the next
// file's.
void VantoroFile::cancelUpload(const Arguments&, const Options&) {
    uploadRequest_.cancel();
    clearState();
    inject(platform::EventScript("vantoro.file.upload.cancel").field("success", true).field("localURL", fileUpload_));
}

void VantoroFile::FileUploadRequestDidCompleteWithResponse(FileUploadRequest&, const nlohmann::json&) {
    clearState();
    inject(platform::EventScript(kUploadEvent).field("success", true).field("localURL", fileUpload_));
}

void VantoroFile::FileUploadRequestDidFailWithError(FileUploadRequest&, const FileUploadError& error) {
    fail(error.description);
}

void VantoroFile::FileUploadRequestFileUploadSentBytes(FileUploadRequest&, std::int64_t sent, std::int64_t total) {
    // clearState turns this off, so progress that arrives after cancel, completion or failure
    // never reaches the page.
    if (!bShouldUpdate_) return;
    inject(updateCallback_ + "(" + platform::formatNumber(sent) + ", " + platform::formatNumber(total) + ");");
}

void VantoroFile::clearState() {
    uploadRequest_.sessionInfo.clear();
    bUploading_ = false;
    bShouldUpdate_ = false;
}

void VantoroFile::fail(const std::string& message) {
    clearState();
    inject(platform::EventScript(kUploadEvent).field("success", false).field("message", message));
}

void VantoroFile::inject(std::string script) {
    if (const auto view = webView()) view->injectJS(std::move(script));
}
