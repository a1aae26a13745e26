// TSOAPSDKInstaller: a non-visual component that makes sure the SOAP toolkit is registered on
// this machine before a program's SOAP parts run. It tests the toolkit's ProgID, asks the
// program (OnNeedsInstallation) whether to go on, downloads the toolkit's installer, runs it,
// runs a registration command, and reports the outcome through events. With Automatic set it
// does this by itself when its form is loaded at run time.
//
// Downloaded code is run only when it can be trusted: DownloadSHA256, when set, must match the
// download's digest; when it is empty, DownloadURL must be an https URL (the server's
// certificate is always verified). Otherwise OnInstallFailed fires and nothing runs.
#pragma once

#include "platform/Export.h"

#include "package/uWinUtils.h"
#include "platform/Component.h"

#include <functional>
#include <string>

NARVO_PUBLIC_BEGIN
namespace narvo {

using TNotifyEvent = std::function<void(TComponent* Sender)>;
// Arrives with ContinueInstallation True; a handler sets it to False to decline.
using TNeedsInstallationEvent = std::function<void(bool& ContinueInstallation)>;

// The ProgID whose registration shows that the SOAP toolkit is installed.
inline constexpr const char* SOAPClientProgID = "MSSOAP.SOAPClient";
// Where the installer is fetched from unless DownloadURL says otherwise.
inline constexpr const char* DefaultSOAPSDKDownloadURL =
    "https://download.microsoft.com/download/xml/soap/2.0/W98NT42KMe/EN-US/SoapToolkit20.exe";

// Whether the SOAP toolkit's client ProgID is registered.
bool MSSOAPSDKInstalled();

class TSOAPSDKInstaller : public TComponent {
public:
  explicit TSOAPSDKInstaller(TComponent* AOwner);
  ~TSOAPSDKInstaller() override;

  std::string ClassName() const override { return "TSOAPSDKInstaller"; }
  void GetPublishedProperties(TPublishedProperties& list) const override;

  // After the form is read: installs by itself (InstallSDK(false)) when Automatic is set and
  // the component is not in a designer.
  void Loaded() override;

  // Does nothing when the toolkit is registered and Force is False. Otherwise asks
  // OnNeedsInstallation and then runs DownloadAndInstall, or fires OnInstallAborted.
  void InstallSDK(bool Force);

  // Downloads DownloadURL into the common files folder, runs it there, then runs
  // BatchFileName there; fires OnInstallSuccessful when both end with exit code 0. Any failure,
  // including an exception from OnDownload or OnInstallSuccessful, fires OnInstallFailed and
  // goes no further; only an error reading the common files folder from the registry store
  // reaches the caller.
  void DownloadAndInstall();

  const std::string& DownloadURL() const { return DownloadURL_; }
  void SetDownloadURL(const std::string& value) { DownloadURL_ = value; }
  const std::string& BatchFileName() const { return BatchFileName_; }
  void SetBatchFileName(const std::string& value) { BatchFileName_ = value; }
  bool Automatic() const { return Automatic_; }
  void SetAutomatic(bool value) { Automatic_ = value; }
  // The expected SHA-256 of the download as 64 hexadecimal digits (letter case ignored), or "".
  const std::string& DownloadSHA256() const { return DownloadSHA256_; }
  void SetDownloadSHA256(const std::string& value) { DownloadSHA256_ = value; }

  const TNotifyEvent& OnInstallAborted() const { return OnInstallAborted_; }
  void SetOnInstallAborted(TNotifyEvent value) { OnInstallAborted_ = std::move(value); }
  const TNeedsInstallationEvent& OnNeedsInstallation() const { return OnNeedsInstallation_; }
  void SetOnNeedsInstallation(TNeedsInstallationEvent value) {
    OnNeedsInstallation_ = std::move(value);
  }
  const TNotifyEvent& OnInstallFailed() const { return OnInstallFailed_; }
  void SetOnInstallFailed(TNotifyEvent value) { OnInstallFailed_ = std::move(value); }
  const TNotifyEvent& OnInstallSuccessful() const { return OnInstallSuccessful_; }
  void SetOnInstallSuccessful(TNotifyEvent value) { OnInstallSuccessful_ = std::move(value); }
  const TDownloadEvent& OnDownload() const { return OnDownload_; }
  void SetOnDownload(TDownloadEvent value) { OnDownload_ = std::move(value); }

private:
  bool DownloadIsTrusted(const std::string& localFile) const;

  std::string DownloadURL_;
  TNotifyEvent OnInstallAborted_;
  TNeedsInstallationEvent OnNeedsInstallation_;
  TNotifyEvent OnInstallFailed_;
  TNotifyEvent OnInstallSuccessful_;
  std::string BatchFileName_;
  TDownloadEvent OnDownload_;
  bool Automatic_ = false;
  std::string DownloadSHA256_;
};

} // namespace narvo
NARVO_PUBLIC_END
