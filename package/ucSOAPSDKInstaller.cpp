#include "package/ucSOAPSDKInstaller.h"

#include "package/Sha256.h"
#include "platform/Exception.h"
#include "platform/Strings.h"
#include "toolkit/HttpTransport.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace narvo {

namespace {

constexpr int32_t SW_SHOWNORMAL = 5;

// Makes the file executable for its owner, keeping its other permissions.
void MakeExecutable(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0 ||
      ::chmod(fileName.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) {
    const int err = errno;
    throw EInOutError("Cannot make \"" + fileName + "\" executable: " + std::strerror(err), err);
  }
}

} // namespace

bool MSSOAPSDKInstalled() {
  return IsValidProgID(SOAPClientProgID);
}

TSOAPSDKInstaller::TSOAPSDKInstaller(TComponent* AOwner)
    : TComponent(AOwner), DownloadURL_(DefaultSOAPSDKDownloadURL),
      BatchFileName_("RegisterSOAP.bat"), Automatic_(false) {}

TSOAPSDKInstaller::~TSOAPSDKInstaller() = default;

void TSOAPSDKInstaller::GetPublishedProperties(TPublishedProperties& list) const {
  TComponent::GetPublishedProperties(list);
  // The events between BatchFileName and Automatic, and OnDownload after it, are published as
  // well but hold code, which a form stream does not carry.
  list.push_back(PublishString("DownloadURL", &TSOAPSDKInstaller::DownloadURL,
                               &TSOAPSDKInstaller::SetDownloadURL));
  list.push_back(PublishString("BatchFileName", &TSOAPSDKInstaller::BatchFileName,
                               &TSOAPSDKInstaller::SetBatchFileName));
  list.push_back(
      PublishBoolean("Automatic", &TSOAPSDKInstaller::Automatic, &TSOAPSDKInstaller::SetAutomatic));
  list.push_back(PublishString("DownloadSHA256", &TSOAPSDKInstaller::DownloadSHA256,
                               &TSOAPSDKInstaller::SetDownloadSHA256));
}

void TSOAPSDKInstaller::Loaded() {
  TComponent::Loaded();
  if (!HasState(csDesigning) && Automatic_) {
    InstallSDK(false);
  }
}

void TSOAPSDKInstaller::InstallSDK(bool Force) {
  if (MSSOAPSDKInstalled() && !Force) {
    return;
  }
  bool continueInstallation = true;
  if (OnNeedsInstallation_) {
    OnNeedsInstallation_(continueInstallation);
  }
  if (continueInstallation) {
    DownloadAndInstall();
  } else if (OnInstallAborted_) {
    OnInstallAborted_(this);
  }
}

bool TSOAPSDKInstaller::DownloadIsTrusted(const std::string& localFile) const {
  if (!DownloadSHA256_.empty()) {
    return SameText(Sha256FileHex(localFile), DownloadSHA256_);
  }
  // GetInetFile verifies the certificate and keeps redirects of an https download on https.
  return http::IsHttpsUrl(DownloadURL_);
}

void TSOAPSDKInstaller::DownloadAndInstall() {
  // Outside the protected part: a broken registry store reaches the caller.
  const std::string localFile = CommonFilesDirectory() + GetFileNameFromURL(DownloadURL_);
  try {
    if (DownloadSHA256_.empty() && !http::IsHttpsUrl(DownloadURL_)) {
      Abort(); // could not be checked after the download: do not fetch it at all
    }
    if (!GetInetFile(DownloadURL_, localFile, OnDownload_)) {
      Abort();
    }
    if (!DownloadIsTrusted(localFile)) {
      Abort();
    }
    MakeExecutable(localFile);
    // Quoted, so that a folder name with blanks cannot make another program run.
    if (WinExecAndWait32(QuoteCommandArgument(localFile), CommonFilesDirectory(), SW_SHOWNORMAL) !=
        0) {
      Abort();
    }
    if (WinExecAndWait32(BatchFileName_, CommonFilesDirectory(), SW_SHOWNORMAL) != 0) {
      Abort();
    }
    if (OnInstallSuccessful_) {
      OnInstallSuccessful_(this);
    }
  } catch (...) {
    // Every failure is reported the same way, and only through the event.
    if (OnInstallFailed_) {
      OnInstallFailed_(this);
    }
  }
}

} // namespace narvo
