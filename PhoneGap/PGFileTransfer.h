#pragma once

#include "PhoneGap/PGPlugin.h"
#include "platform/io/HttpUpload.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PGFileTransfer;

// One upload: its body file, its connection and what the reply brought. Its plugin keeps it
// until the upload ends; letting it go stops the connection and removes the body file.
class FileTransferDelegate {
public:
    FileTransferDelegate(PGFileTransfer& command, std::string callbackId, std::filesystem::path body);
    ~FileTransferDelegate();
    FileTransferDelegate(const FileTransferDelegate&) = delete;
    FileTransferDelegate& operator=(const FileTransferDelegate&) = delete;

    // Posts the body file; false when the connection could not start.
    bool start(const std::string& server, std::vector<platform::HttpHeader> headers);

    void connectionDidSendBodyData(std::int64_t totalBytesWritten) { bytesWritten = totalBytesWritten; }
    // The whole reply, whatever its status; the plugin answers the page from here.
    void connectionDidFinishLoading(const platform::HttpResponse& response);
    // The page's answer to a whole reply.
    static std::string answerScript(const platform::HttpResponse& response, const std::string& callbackId,
                                    std::int64_t bytesWritten);
    void connectionDidFailWithError(const std::string& error);

    PGFileTransfer& command;
    const std::string callbackId;
    std::int64_t bytesWritten = 0;

private:
    std::filesystem::path body_;
    std::unique_ptr<platform::HttpUpload> connection_;
};

// Uploads a file of the page's file system as a multipart form post, answering the page
// through navigator.fileTransfer's casts. Several uploads may run at once; each answers its
// own callback id on the main thread.
class PGFileTransfer : public PGPlugin {
public:
    static constexpr const char* kServiceName = "com.phonegap.filetransfer";
    static constexpr const char* kBoundary = "*****com.phonegap.formBoundary";

    // The transfer error codes the page sees.
    enum TransferError { kInvalidURL = 2, kConnection = 3 };

    // Going away stops the uploads still running, which then never answer.
    ~PGFileTransfer() override;

    // Arguments: callback id. Options "filePath" (a path or file: URL in the page's file system),
    // "server" (http or https), "fileKey", "fileName", "mimeType" and "params", whose
    // "__cookie" becomes the Cookie header.
    void upload(const Arguments& arguments, const Options& options);

    // How long the server's answer may take once the file is sent; tests shorten it.
    inline static std::atomic<double> answerLimitSeconds{platform::HttpLimits::kTotalSeconds};

    // The connection's request: the idle limit of every request, no limit on sending the file,
    // and answerLimitSeconds on its answer.
    static platform::HttpUpload::Request uploadRequest(const std::string& server,
                                                       std::vector<platform::HttpHeader> headers,
                                                       const std::filesystem::path& body);
    // Called by a delegate at its upload's end: answers the page and lets the delegate go.
    void uploadFinished(FileTransferDelegate& delegate, const std::string& script);
    // The same for an answer made on a worker, as a large one would hold the main thread.
    void uploadFinishedLater(FileTransferDelegate& delegate, std::function<std::string()> makeScript);

    // The first part of the name of every body file, one per running upload in the temporary
    // folder.
    static constexpr const char* kBodyFilePrefix = "com.phonegap.filetransfer.";

    // The error callback of a failed upload, its code as the message.
    static std::string errorScript(const std::string& callbackId, TransferError code);

private:
    // Starts the delegate's connection, or answers its failure and lets it go.
    void startUpload(FileTransferDelegate& delegate, const std::string& server, std::vector<platform::HttpHeader> headers);

    std::vector<std::unique_ptr<FileTransferDelegate>> uploads_;
};
