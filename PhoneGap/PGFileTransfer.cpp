#include "PhoneGap/PGFileTransfer.h"

#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PluginResult.h"
#include "PhoneGap/UriText.h"
#include "core/bridge/PercentText.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

using nlohmann::json;

namespace {

constexpr const char* kCastUploadResult = "navigator.fileTransfer._castUploadResult";
constexpr const char* kCastTransferError = "navigator.fileTransfer._castTransferError";
constexpr const char* kCookieParameter = "__cookie";
constexpr std::size_t kCopyChunk = 65536;

std::string textOption(const json& options, const char* key) {
    const auto found = options.find(key);
    return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The text a form field sends for a value: texts as they are, numbers as the page would write
// them, booleans as 1 and 0; null, arrays and objects have none.
std::optional<std::string> formText(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_unsigned()) return platform::formatNumber(value.get<std::uint64_t>());
    if (value.is_number_integer()) return platform::formatNumber(value.get<std::int64_t>());
    if (value.is_number_float()) return platform::formatNumber(value.get<double>());
    return std::nullopt;
}

// A name inside the quotes of a Content-Disposition line, written as browsers write it, so that
// no name can end the quotes or the header line early.
std::string quotedName(std::string_view name) {
    std::string quoted;
    for (const char c : name) {
        switch (c) {
        case '"': quoted += "%22"; break;
        case '\r': quoted += "%0D"; break;
        case '\n': quoted += "%0A"; break;
        default: quoted += c;
        }
    }
    return quoted;
}

// The regular file the page named, by a path or a file: URL, inside the page's file system;
// nothing for any other address, a file elsewhere or none at all.
std::optional<std::filesystem::path> pageFile(const std::string& filePath) {
    const auto path = filePath.starts_with('/') ? filePath : FileRoots::pathOfFileAddress(filePath);
    const auto file = path ? FileRoots::confine(*path) : std::nullopt;
    std::error_code error;
    if (!file || !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
    return file;
}

// The reply as the page reads it: escaped, or empty when it is no UTF-8 text.
std::string responseText(const std::string& body) {
    return replaceInvalidUtf8(body) == body ? UriText::escape(body) : std::string();
}

bool breaksHeaderLine(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string boundaryLine() { return std::string("--") + PGFileTransfer::kBoundary + "\r\n"; }

const json& params(const json& options) {
    static const json none;
    const auto found = options.find("params");
    return found == options.end() ? none : *found;
}

// The parameter that becomes the Cookie header, when the page gives one with a text form.
std::optional<std::string> cookieOf(const json& options) {
    const auto& given = params(options);
    const auto found = given.find(kCookieParameter);
    return found == given.end() ? std::nullopt : formText(*found);
}

// The form fields of the parameters, the Cookie header's value left out.
std::string formFields(const json& given) {
    std::string fields;
    if (!given.is_object()) return fields;
    for (const auto& [key, value] : given.items()) {
        const auto text = formText(value);
        if (key == kCookieParameter || !text) continue;
        fields += boundaryLine() + "Content-Disposition: form-data; name=\"" + quotedName(key) + "\"\r\n\r\n" + *text +
                  "\r\n";
    }
    return fields;
}

std::string filePartHead(const json& options) {
    return boundaryLine() + "Content-Disposition: form-data; name=\"" + quotedName(textOption(options, "fileKey")) +
           "\"; filename=\"" + quotedName(textOption(options, "fileName")) + "\"\r\nContent-Type: " +
           textOption(options, "mimeType") + "\r\n\r\n";
}

std::string closingLine() { return std::string("\r\n--") + PGFileTransfer::kBoundary + "--\r\n"; }

// Writes the whole body, the file's bytes between the form's head and its closing line, into
// an owner-only file of its own; nothing when the file could not be read or the body written.
std::optional<std::filesystem::path> writeBody(const std::filesystem::path& file, const json& options) {
    std::ifstream source(file, std::ios::binary);
    const auto folder = platform::Paths::temporary();
    if (!source || folder.empty()) return std::nullopt;
    const auto body = folder / (PGFileTransfer::kBodyFilePrefix + platform::Crypto::randomUUID());
    platform::Files::PendingFile pending(body, platform::Files::NewFileAccess::OwnerOnly);
    bool written = pending.isOpen() && pending.append(formFields(params(options)) + filePartHead(options));
    std::string chunk(kCopyChunk, '\0');
    while (written && source) {
        source.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written = pending.append(std::string_view(chunk.data(), static_cast<std::size_t>(source.gcount())));
    }
    if (!written || source.bad() || !pending.append(closingLine()) || !pending.commit()) return std::nullopt;
    return body;
}

}  // namespace

FileTransferDelegate::FileTransferDelegate(PGFileTransfer& command, std::string callbackId,
                                           std::filesystem::path body)
    : command(command), callbackId(std::move(callbackId)), body_(std::move(body)) {}

// The connection goes first, so nothing reads the body file once it is removed.
FileTransferDelegate::~FileTransferDelegate() {
    connection_.reset();
    std::error_code ignored;
    std::filesystem::remove(body_, ignored);
}

bool FileTransferDelegate::start(const std::string& server, std::vector<platform::HttpHeader> headers) {
    platform::HttpUpload::Handler handler;
    handler.onProgress = [this](std::int64_t sent, std::int64_t) { connectionDidSendBodyData(sent); };
    handler.onFinish = [this](const platform::HttpResponse& response) {
        if (response.error.empty()) {
            connectionDidFinishLoading(response);
        } else {
            connectionDidFailWithError(response.error);
        }
    };
    connection_ = platform::HttpUpload::start(PGFileTransfer::uploadRequest(server, std::move(headers), body_),
                                              std::move(handler));
    return connection_ != nullptr;
}

// A reply with an error status means the server did not take the file: the page hears a
// connection error that carries the status and the reply.
std::string FileTransferDelegate::answerScript(const platform::HttpResponse& response, const std::string& callbackId,
                                               std::int64_t bytesWritten) {
    const std::string escaped = responseText(response.body);
    if (!response.ok()) {
        const json error = {{"code", PGFileTransfer::kConnection}, {"http_status", response.status}, {"body", escaped}};
        const auto result = PluginResult::resultWithStatusMessageAsDictionaryCast(PluginResultStatus::Ok, error,
                                                                                  kCastTransferError);
        return result.toErrorCallbackString(callbackId);
    }
    const json fields = {{"response", escaped}, {"bytesSent", bytesWritten}, {"responseCode", response.status}};
    return PluginResult::resultWithStatusMessageAsDictionaryCast(PluginResultStatus::Ok, fields, kCastUploadResult)
        .toSuccessCallbackString(callbackId);
}

// The reply's text, JSON and script are made on a worker: a large reply would hold the window.
void FileTransferDelegate::connectionDidFinishLoading(const platform::HttpResponse& response) {
    command.uploadFinishedLater(*this, [response, callbackId = callbackId, sent = bytesWritten] {
        return answerScript(response, callbackId, sent);
    });
}

void FileTransferDelegate::connectionDidFailWithError(const std::string& error) {
    platform::logError("PGFileTransfer: upload %s failed: %s", callbackId.c_str(), error.c_str());
    command.uploadFinished(*this, PGFileTransfer::errorScript(callbackId, PGFileTransfer::kConnection));
}

PGFileTransfer::~PGFileTransfer() = default;

void PGFileTransfer::upload(const Arguments& arguments, const Options& options) {
    const std::string& callbackId = arguments.at(0);
    if (callbackId.empty()) return;
    const json& values = options.values();
    const std::string server = textOption(values, "server");
    const auto cookie = cookieOf(values);
    const std::string mimeType = textOption(values, "mimeType");
    const auto file = pageFile(textOption(values, "filePath"));
    if (!platform::isWebAddress(server) || !file || breaksHeaderLine(mimeType) ||
        (cookie && breaksHeaderLine(*cookie))) {
        return writeJavascript(errorScript(callbackId, kInvalidURL));
    }
    const auto body = writeBody(*file, values);
    if (!body) return writeJavascript(errorScript(callbackId, kInvalidURL));

    std::vector<platform::HttpHeader> headers = {
        {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary},
        {"X-Requested-With", "XMLHttpRequest"}};
    const auto view = webView();
    if (view && !view->userAgent().empty()) headers.push_back({"User-Agent", view->userAgent()});
    auto& delegate = *uploads_.emplace_back(std::make_unique<FileTransferDelegate>(*this, callbackId, *body));
    if (cookie || !view) {
        if (cookie) headers.push_back({"Cookie", *cookie});
        return startUpload(delegate, server, std::move(headers));
    }
    // Without the page's own cookie the upload carries the web view's, as the page's own
    // requests to that server would (a login kept in a session cookie).
    view->cookieHeader(server, [weak = weak_from_this(), &delegate, server, headers](std::string header) mutable {
        const auto self = std::static_pointer_cast<PGFileTransfer>(weak.lock());
        if (!self) return;
        if (!header.empty() && !breaksHeaderLine(header)) headers.push_back({"Cookie", std::move(header)});
        self->startUpload(delegate, server, std::move(headers));
    });
}

void PGFileTransfer::startUpload(FileTransferDelegate& delegate, const std::string& server,
                                 std::vector<platform::HttpHeader> headers) {
    if (delegate.start(server, std::move(headers))) return;
    uploadFinished(delegate, errorScript(delegate.callbackId, kInvalidURL));
}

platform::HttpUpload::Request PGFileTransfer::uploadRequest(const std::string& server,
                                                           std::vector<platform::HttpHeader> headers,
                                                           const std::filesystem::path& body) {
    // A large file may take long on a slow line: only a stall ends its sending, never its length.
    // The answer has the bounds of any other, so that a server trickling it cannot hold the call.
    return {.url = server,
            .headers = std::move(headers),
            .body = body,
            .totalLimitSeconds = 0,
            .answerLimitSeconds = answerLimitSeconds};
}

void PGFileTransfer::uploadFinished(FileTransferDelegate& delegate, const std::string& script) {
    writeJavascript(script);
    std::erase_if(uploads_, [&](const auto& upload) { return upload.get() == &delegate; });
}

// The upload is let go at once; its answer follows from the worker, unless the plugin went.
void PGFileTransfer::uploadFinishedLater(FileTransferDelegate& delegate, std::function<std::string()> makeScript) {
    std::erase_if(uploads_, [&](const auto& upload) { return upload.get() == &delegate; });
    const auto answer = [weak = weak_from_this()](std::string script) {
        if (const auto self = weak.lock()) self->injectGuarded(std::move(script));
    };
    const bool started = platform::Threads::detach(
        [makeScript, answer] {
            auto script = guarded(makeScript());
            platform::RunLoop::post([answer, script = std::move(script)]() mutable { answer(std::move(script)); });
        },
        "upload answer");
    if (!started) answer(guarded(makeScript()));
}

std::string PGFileTransfer::errorScript(const std::string& callbackId, TransferError code) {
    return PluginResult::resultWithStatusMessageAsIntCast(PluginResultStatus::Ok, code, kCastTransferError)
        .toErrorCallbackString(callbackId);
}
