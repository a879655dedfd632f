#pragma once

#include "platform/io/HttpUpload.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>

class FileUploadRequest;

// Why an upload failed: a code of the upload error domain with its reason, and a description
// for the user that names both the reason and what went wrong.
struct FileUploadError {
    long code = 0;
    std::string reason;
    std::string description;
};

// What a FileUploadRequest reports, on the main thread; each operation may be left as it is.
class FileUploadRequestDelegate {
public:
    virtual ~FileUploadRequestDelegate() = default;
    virtual void FileUploadRequestDidCompleteWithResponse(FileUploadRequest&, const nlohmann::json&) {}
    virtual void FileUploadRequestDidFailWithError(FileUploadRequest&, const FileUploadError&) {}
    virtual void FileUploadRequestFileUploadSentBytes(FileUploadRequest&, std::int64_t, std::int64_t) {}
};

// Sends one file as a multipart form post: the whole body is written into a temporary file
// first, which is then posted as a stream of known length. Main thread.
class FileUploadRequest {
public:
    static constexpr const char* kUploadStep = "UploadStep";
    static constexpr long kConnectionErrorCode = 0x7FFF0001;
    static constexpr long kTimeoutErrorCode = 0x7FFF0002;
    static constexpr long kUnknownErrorCode = 0x7FFF0042;
    static constexpr std::size_t kCopyChunk = 65536;

    // The reverse-domain name of the upload errors, which also names the body files.
    static std::string errorDomain();

    // The delegate is not owned and must outlive the request.
    explicit FileUploadRequest(FileUploadRequestDelegate* delegate);
    ~FileUploadRequest();
    FileUploadRequest(const FileUploadRequest&) = delete;
    FileUploadRequest& operator=(const FileUploadRequest&) = delete;

    // False, doing nothing, while an upload runs. Otherwise the upload starts, or its failure
    // (the body could not be written, the address cannot be posted to) has been reported.
    bool uploadFileStream(std::istream& stream, std::string filename, std::string foldername, const std::string& mimeType,
                          const std::string& endPoint);
    // Stops the upload without telling the delegate and deletes the body file.
    void cancel();
    bool isRunning() const;

    double requestTimeoutInterval() const { return timeout_; }
    void setRequestTimeoutInterval(double seconds) { timeout_ = seconds; }

    // The caller's marker of a running upload; empty when none.
    std::string sessionInfo;
    // The body file while it exists; empty otherwise.
    const std::filesystem::path& uploadTempFilename() const { return uploadTempFilename_; }

    // The multipart body around the file's bytes. An empty file name becomes a new UUID text in
    // each place; an empty folder leaves its part out.
    static std::string bodyStart(const std::string& boundary, const std::string& filename, const std::string& foldername,
                                 const std::string& mimeType);
    static std::string bodyEnd(const std::string& boundary);

private:
    // The body file; an error text when it could not be written whole.
    std::string writeBody(std::istream& stream, const std::string& start, const std::string& end);
    void deleteBodyFile();
    void finished(const platform::HttpResponse& response);
    void fail(long code, const std::string& what);

    FileUploadRequestDelegate* delegate_;
    std::unique_ptr<platform::HttpUpload> HTTPRequest_;
    std::filesystem::path uploadTempFilename_;
    double timeout_ = 60;
};
