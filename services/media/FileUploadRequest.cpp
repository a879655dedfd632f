/*
 * Builds a multipart form body around a stream's bytes in a private temporary file, then posts
 * that file through platform::HttpUpload and turns the outcome into delegate calls.
 * uploadFileStream writes the body with writeBody, starts the post, and routes progress and the
 * finish back through lambdas that capture this; finished and fail decide between success and
 * failure. The body file is named in uploadTempFilename_ from writeBody until deleteBodyFile,
 * which success, each failure, cancel and the destructor all reach.
 */
#include "services/media/FileUploadRequest.h"

#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Any code other than the connection and timeout codes, kUnknownErrorCode included, reads "Unknown
// error".
std::string reasonOf(long code) {
    switch (code) {
    case FileUploadRequest::kConnectionErrorCode: return "Network connection error";
    case FileUploadRequest::kTimeoutErrorCode: return "Request timeout";
    default: return "Unknown error";
    }
}

// Only the library's exact texts for a lost connection or a timeout get their own codes; every
// other error text maps to kUnknownErrorCode.
long codeOf(const std::string& libraryText) {
    if (libraryText == platform::HttpUpload::kConnectionLost) return FileUploadRequest::kConnectionErrorCode;
    if (libraryText == platform::HttpUpload::kTimedOut) return FileUploadRequest::kTimeoutErrorCode;
    return FileUploadRequest::kUnknownErrorCode;
}

std::string orNewUUID(const std::string& name) {
    return name.empty() ? platform::Crypto::randomUUID() : name;
}

// One text field: the boundary line, its Content-Disposition header, a blank line, then the value
// and a CRLF.
std::string formPart(const std::string& boundary, const std::string& field, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"\r\n\r\n" + value + "\r\n";
}

}  // namespace

std::string FileUploadRequest::errorDomain() {
    return TOLBIN_UPLOAD_ERROR_DOMAIN;
}

FileUploadRequest::FileUploadRequest(FileUploadRequestDelegate* delegate) : delegate_(delegate) {}

FileUploadRequest::~FileUploadRequest() {
    cancel();
}

std::string FileUploadRequest::bodyStart(const std::string& boundary, const std::string& filename,
                                         const std::string& foldername, const std::string& mimeType) {
    // With an empty filename, orNewUUID runs here and again in the Filedata part, so the two parts
    // carry different UUIDs.
    std::string start = formPart(boundary, "Filename", orNewUUID(filename));
    if (!foldername.empty()) start += formPart(boundary, "folder", foldername);
    start += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"" + orNewUUID(filename) +
             "\"\r\n";
    // The blank line ends the part's headers; the file's raw bytes follow at once, and bodyEnd
    // supplies the CRLF before the closing boundary.
    start += "Content-Type: " + mimeType + "\r\n\r\n";
    return start;
}

std::string FileUploadRequest::bodyEnd(const std::string& boundary) {
    return "\r\n--" + boundary + "--";
}

bool FileUploadRequest::uploadFileStream(std::istream& stream, std::string filename, std::string foldername,
                                         const std::string& mimeType, const std::string& endPoint) {
    if (isRunning()) return false;
    const std::string boundary = platform::Crypto::randomUUID();
    // Drops any body file still named from an earlier call before writeBody names a new one.
    deleteBodyFile();
    // A body that cannot be written is reported to the delegate and still returns true; only a
    // running upload gives false.
    if (const auto error = writeBody(stream, bodyStart(boundary, filename, foldername, mimeType), bodyEnd(boundary));
        !error.empty()) {
        fail(kUnknownErrorCode, error);
        return true;
    }
    platform::HttpUpload::Handler handler;
    handler.onProgress = [this](std::int64_t sent, std::int64_t total) {
        // Progress reaches the delegate only while a body file is named, so reports arriving after
        // cancel or a finish are dropped.
        if (!uploadTempFilename_.empty()) delegate_->FileUploadRequestFileUploadSentBytes(*this, sent, total);
    };
    handler.onFinish = [this](const platform::HttpResponse& response) { finished(response); };
    // The boundary in this header must be the one written into the body; the body is posted from
    // the file path, with timeout_ (60 seconds unless set).
    HTTPRequest_ = platform::HttpUpload::start(
        {.url = endPoint,
         .headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}},
         .body = uploadTempFilename_,
         .timeoutSeconds = timeout_},
        std::move(handler));
    // fail deletes the body file and reports; the call still returns true.
    if (!HTTPRequest_) fail(kUnknownErrorCode, "cannot post to " + endPoint);
    return true;
}

std::string FileUploadRequest::writeBody(std::istream& stream, const std::string& start, const std::string& end) {
    const auto folder = platform::Paths::temporary();
    if (folder.empty()) return "no temporary folder for the upload body";
    // Each upload gets its own file: the error domain, a dot and a fresh UUID, in the temporary
    // folder.
    uploadTempFilename_ = folder / (errorDomain() + "." + platform::Crypto::randomUUID());
    platform::Files::PendingFile body(uploadTempFilename_, platform::Files::NewFileAccess::OwnerOnly);
    bool written = body.isOpen() && body.append(start);
    std::vector<char> chunk(kCopyChunk);
    // Copies kCopyChunk bytes per read; the last read hits end of stream and gcount gives its
    // partial size, so a 100000-byte file takes reads of 65536 and 34464 bytes.
    while (written && stream) {
        stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        written = body.append(std::string_view(chunk.data(), static_cast<std::size_t>(stream.gcount())));
    }
    // bad() marks a read error, as opposed to the normal end of the stream that stops the loop.
    if (written && stream.bad()) return "cannot read the file for upload";
    // The pending file removes what it wrote when it is not committed.
    if (!written || !body.append(end) || !body.commit()) {
        return std::string("cannot write the upload body: ") + std::strerror(errno);
    }
    return {};
}

void FileUploadRequest::cancel() {
    if (HTTPRequest_) HTTPRequest_->cancel();
    deleteBodyFile();
}

bool FileUploadRequest::isRunning() const {
    return HTTPRequest_ && HTTPRequest_->isRunning();
}

void FileUploadRequest::deleteBodyFile() {
    if (uploadTempFilename_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(uploadTempFilename_, ignored);
    uploadTempFilename_.clear();
}

// A reply outside 2xx is a failure too: the server did not take the file.
void FileUploadRequest::finished(const platform::HttpResponse& response) {
    // A transport error wins over the status; codeOf picks its code from the library's text.
    if (!response.error.empty()) {
        fail(codeOf(response.error), response.error);
    } else if (!response.ok()) {
        // A reply such as 404 gives the description "Unknown error (HTTP status 404)".
        fail(kUnknownErrorCode, "HTTP status " + std::to_string(response.status));
    } else {
        deleteBodyFile();
        delegate_->FileUploadRequestDidCompleteWithResponse(*this, {{"status", "Uploading done!"}});
    }
}

void FileUploadRequest::fail(long code, const std::string& what) {
    deleteBodyFile();
    // The description is the reason with what in parentheses, and the log line carries the same
    // text.
    const FileUploadError error{code, reasonOf(code), reasonOf(code) + " (" + what + ")"};
    platform::logError("FileUploadRequest: %s", error.description.c_str());
    delegate_->FileUploadRequestDidFailWithError(*this, error);
}
