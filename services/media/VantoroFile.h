#pragma once

#include "core/bridge/VantoroCommand.h"
#include "services/media/FileUploadRequest.h"

#include <memory>
#include <string>

// Uploads a file of the application's web folder to a server as a multipart form post,
// calling the page's progress function as the bytes leave and answering with
// "vantoro.file.upload" events. Main thread only.
class VantoroFile : public VantoroCommand, public FileUploadRequestDelegate {
public:
    // Script commands.
    // local address, upload address, folder, MIME type, progress function name
    void uploadToServer(const Arguments& arguments, const Options& options);
    void cancelUpload(const Arguments& arguments, const Options& options);

    FileUploadRequest& uploadRequest() { return uploadRequest_; }

    // FileUploadRequestDelegate
    void FileUploadRequestDidCompleteWithResponse(FileUploadRequest& request, const nlohmann::json& response) override;
    void FileUploadRequestDidFailWithError(FileUploadRequest& request, const FileUploadError& error) override;
    void FileUploadRequestFileUploadSentBytes(FileUploadRequest& request, std::int64_t sent, std::int64_t total) override;

private:
    void startUpload(const std::string& localURL, const std::string& uploadURL, const std::string& folder,
                     const std::string& mimeType);
    void clearState();
    void fail(const std::string& message);
    void inject(std::string script);

    std::string fileUpload_;
    std::string updateCallback_;
    FileUploadRequest uploadRequest_{this};
    bool bUploading_ = false;
    bool bShouldUpdate_ = false;
};
