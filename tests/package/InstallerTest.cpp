/*
 * Exercises the SOAP SDK installer component against a loopback HTTP server, a TLS server and a
 * registry store. Each fixture test points the component at a download URL, a SHA-256 digest and a
 * registration script, then checks the order of the events it fires and which of the two shell
 * scripts left its marker file in the common-files directory. SetUp resets the ProgID key and the
 * CommonFilesDir value and routes every event into the events list. A test may call SetUp again to
 * start over. Other tests cover the component's defaults and text stream form, loading from a form
 * stream with Automatic set, and the SHA-256 helpers.
 */
#include "package/Sha256.h"
#include "package/uNarvoRegister.h"
#include "package/ucSOAPSDKInstaller.h"

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/PackageLoader.h"
#include "platform/Registry.h"

#include "LoopbackServer.h"
#include "TempDir.h"
#include "TlsServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::ReadFile;
using narvo::test::TempDir;

namespace {

// Key under LocalMachine whose CommonFilesDir value SetUp points at the temporary common
// directory. The success test shows that the download is saved there and that both scripts run
// there. TearDown deletes the whole key.
const char* const kWindowsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// The "installer" leaves a mark in the folder it runs in and ends with the code it was built
// with; so does the registration script.
std::string InstallerBody(int exitCode) {
  // The script writes its own path ($0) to installer.ran in its working directory, so a test
  // learns both that it ran and which file ran. The digest is taken over this exact text, so a
  // body built with another exit code also needs its own digest.
  return "#!/bin/sh\necho \"$0\" > installer.ran\nexit " + std::to_string(exitCode) + "\n";
}

// Status defaults to 200; the "download 404" case passes 404 so the download fails before anything
// is saved or run.
CannedResponse Answer(std::string body, int status = 200) {
  CannedResponse r;
  r.Status = status;
  r.Body = std::move(body);
  r.ContentType = "application/octet-stream";
  return r;
}

// Creating the ProgID key under ClassesRoot makes MSSOAPSDKInstalled report true, and deleting it
// makes it report false, as ForceInstallsEvenWhenRegistered checks.
void SetRegistered(bool registered) {
  TRegistry reg(THive::ClassesRoot);
  if (registered) {
    reg.OpenKey(SOAPClientProgID, true);
  } else {
    reg.DeleteKey(SOAPClientProgID);
  }
}

class InstallerTest : public ::testing::Test {
public:
  // Each test starts unregistered, so InstallSDK(false) asks before doing anything. The URL points
  // at the loopback server and the digest matches the body that server sends, so an unchanged
  // fixture installs successfully. The numbers OnDownload receives are recorded as text, so they
  // can be compared with the body's size.
  void SetUp() override {
    SetRegistered(false);
    TRegistry reg(THive::LocalMachine);
    ASSERT_TRUE(reg.OpenKey(kWindowsKey, true));
    reg.WriteString("CommonFilesDir", common.Path().string());
    SetBatch(0);
    installer.SetDownloadURL(server.Url("/download/SoapToolkit20.exe"));
    installer.SetBatchFileName(batch);
    // This must be the digest of exactly what the server answers; otherwise the run fails at the
    // hash check.
    installer.SetDownloadSHA256(Sha256Hex(InstallerBody(0)));
    server.Respond(Answer(InstallerBody(0)));
    installer.SetOnNeedsInstallation([this](bool& go) {
      events.push_back("NeedsInstallation");
      go = !decline;
    });
    installer.SetOnInstallAborted([this](TComponent* s) {
      EXPECT_EQ(s, &installer);
      events.push_back("InstallAborted");
    });
    installer.SetOnInstallFailed([this](TComponent* s) {
      EXPECT_EQ(s, &installer);
      events.push_back("InstallFailed");
    });
    installer.SetOnInstallSuccessful([this](TComponent* s) {
      EXPECT_EQ(s, &installer);
      events.push_back("InstallSuccessful");
    });
    installer.SetOnDownload([this](uint32_t n) { events.push_back(std::to_string(n)); });
  }
  // Deleting the key also removes a value a test wrote, such as the integer CommonFilesDir in
  // ABrokenCommonFilesValueReachesTheCaller.
  void TearDown() override {
    TRegistry reg(THive::LocalMachine);
    reg.DeleteKey(kWindowsKey);
  }

  // The script name contains a space, and the stored name is the one QuoteCommandArgument returns.
  // The script writes its working directory to batch.ran, which the success test compares with the
  // common directory. An exitCode of 1 makes registration fail after the installer has already
  // run.
  void SetBatch(int exitCode) {
    const std::string body = "#!/bin/sh\npwd > batch.ran\nexit " + std::to_string(exitCode) + "\n";
    batch = scripts.Write("Register SOAP.sh", body);
    ::chmod(batch.c_str(), 0755);
    batch = QuoteCommandArgument(batch);
  }
  bool InstallerRan() const { return fs::exists(common.Path() / "installer.ran"); }
  bool BatchRan() const { return fs::exists(common.Path() / "batch.ran"); }

  using Events = std::vector<std::string>;
  LoopbackServer server;
  TempDir common, scripts;
  std::string batch;
  // Created without an owner. Each event handler checks that its sender is this object.
  TSOAPSDKInstaller installer{nullptr};
  Events events;
  // Read by the OnNeedsInstallation handler when it fires, so a test can set it after SetUp; true
  // answers no.
  bool decline = false;
};

} // namespace

// A fresh component uses the default https URL, has no digest, no handlers and Automatic off. Its
// four own properties come last in the published list, in the order shown. The text stream writes
// the first three but leaves DownloadSHA256 out at its empty default.
TEST(TSOAPSDKInstallerDefaults, PublishedPropertiesAndTheirStreamForm) {
  TSOAPSDKInstaller c(nullptr);
  EXPECT_EQ(c.DownloadURL(), DefaultSOAPSDKDownloadURL);
  EXPECT_EQ(c.DownloadURL().rfind("https://", 0), 0u);
  EXPECT_EQ(GetFileNameFromURL(c.DownloadURL()), "SoapToolkit20.exe");
  EXPECT_NE(c.DownloadURL().find("/download/xml/soap/2.0/W98NT42KMe/EN-US/SoapToolkit20.exe"),
            std::string::npos);
  EXPECT_EQ(c.BatchFileName(), "RegisterSOAP.bat");
  EXPECT_FALSE(c.Automatic());
  EXPECT_EQ(c.DownloadSHA256(), "");
  EXPECT_FALSE(c.OnNeedsInstallation() || c.OnInstallAborted() || c.OnInstallFailed() ||
               c.OnInstallSuccessful() || c.OnDownload());

  TPublishedProperties props;
  c.GetPublishedProperties(props);
  std::vector<std::string> names;
  for (const auto& p : props) {
    names.push_back(p.Name);
  }
  const std::vector<std::string> tail = {"DownloadURL", "BatchFileName", "Automatic",
                                         "DownloadSHA256"};
  ASSERT_GE(names.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()), tail);

  c.SetName("SOAPSDKInstaller1");
  const std::string text = WriteComponentToText(c);
  EXPECT_NE(text.find("DownloadURL = 'https://"), std::string::npos) << text;
  EXPECT_NE(text.find("BatchFileName = 'RegisterSOAP.bat'"), std::string::npos) << text;
  EXPECT_NE(text.find("Automatic = False"), std::string::npos) << text;
  EXPECT_EQ(text.find("DownloadSHA256"), std::string::npos) << text;
}

// Answering no fires InstallAborted right after the question, and no request reaches the server.
TEST_F(InstallerTest, DecliningFiresAbortedAndFetchesNothing) {
  decline = true;
  installer.InstallSDK(false);
  EXPECT_EQ(events, (Events{"NeedsInstallation", "InstallAborted"}));
  EXPECT_EQ(server.RequestCount(), 0u);
}

// A successful run fires the question, then the download event with the body's byte count followed
// by 0, then success. The saved file takes its name from the URL, is made executable, and is what
// the installer script's $0 names.
TEST_F(InstallerTest, AHashCheckedDownloadIsInstalledAndRegistered) {
  installer.InstallSDK(false);
  const std::string size = std::to_string(InstallerBody(0).size());
  EXPECT_EQ(events, (Events{"NeedsInstallation", size, "0", "InstallSuccessful"}));
  const std::string local = common / "SoapToolkit20.exe";
  EXPECT_EQ(ReadFile(local), InstallerBody(0)); // stays where it was downloaded
  // This holds exactly when owner_exec is already among the file's permissions.
  EXPECT_TRUE(fs::status(local).permissions() ==
              (fs::status(local).permissions() | fs::perms::owner_exec));
  EXPECT_EQ(ReadFile(common.Path() / "installer.ran"), local + "\n");
  EXPECT_EQ(ReadFile(common.Path() / "batch.ran"), common.Path().string() + "\n");
  EXPECT_EQ(server.LastRequest().Path, "/download/SoapToolkit20.exe");
}

// Over https the digest may be empty. The server's certificate is checked against the CA bundle
// that NARVO_CA_BUNDLE names, and that variable is set only around the call. The handler is
// cleared, so the first event is no longer the question, and only the last event is checked.
TEST_F(InstallerTest, AnHttpsDownloadNeedsNoHash) {
  narvo::test::TestCertificates certs;
  narvo::test::TlsServer tls(certs, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(InstallerBody(0), "application/octet-stream");
  });
  setenv("NARVO_CA_BUNDLE", certs.CaFile().c_str(), 1);
  installer.SetDownloadURL(tls.Url("/setup/SoapToolkit20.exe"));
  installer.SetDownloadSHA256("");
  installer.SetOnNeedsInstallation(nullptr); // unassigned: the installation proceeds
  installer.InstallSDK(false);
  unsetenv("NARVO_CA_BUNDLE");
  EXPECT_EQ(events.back(), "InstallSuccessful");
  EXPECT_TRUE(InstallerRan());
  EXPECT_TRUE(BatchRan());
}

// Each of the three cases ends in InstallFailed with no script run. Plain http with no digest
// makes no request at all. A digest of other text downloads the body (its size and 0 appear) and
// then refuses it. Https without NARVO_CA_BUNDLE set reports only 0 before failing.
TEST_F(InstallerTest, UntrustedDownloadsAreNeverRun) {
  // Plain http without a digest: nothing is fetched at all.
  installer.SetDownloadSHA256("");
  installer.InstallSDK(false);
  EXPECT_EQ(events, (Events{"NeedsInstallation", "InstallFailed"}));
  EXPECT_EQ(server.RequestCount(), 0u);

  // A digest that does not match.
  events.clear();
  installer.SetDownloadSHA256(Sha256Hex("something else"));
  installer.InstallSDK(false);
  const std::string size = std::to_string(InstallerBody(0).size());
  EXPECT_EQ(events, (Events{"NeedsInstallation", size, "0", "InstallFailed"}));
  EXPECT_FALSE(InstallerRan());
  EXPECT_FALSE(BatchRan());

  // A certificate nobody vouches for.
  narvo::test::TestCertificates certs;
  narvo::test::TlsServer tls(certs, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(InstallerBody(0), "application/octet-stream");
  });
  events.clear();
  installer.SetDownloadURL(tls.Url("/SoapToolkit20.exe"));
  installer.SetDownloadSHA256("");
  installer.InstallSDK(false);
  EXPECT_EQ(events, (Events{"NeedsInstallation", "0", "InstallFailed"}));
  EXPECT_FALSE(InstallerRan());
}

// Each case starts from a fresh SetUp and changes one thing. InstallSDK must not throw, the events
// must run from the question to InstallFailed with no success, and the markers show how far the
// run got. For example, "registration exits 1" runs both scripts, while an exception from the
// download handler stops the run before anything runs.
TEST_F(InstallerTest, AFailingStepFiresFailedAndStops) {
  struct Case {
    const char* what;
    std::function<void(InstallerTest&)> arrange;
    bool installerRuns;
    bool batchRuns;
  };
  const Case cases[] = {
      {"installer exits 3",
       [](InstallerTest& t) {
         t.server.Respond(Answer(InstallerBody(3)));
         // The digest follows the body; otherwise this case would fail at the hash check rather
         // than at the installer's exit code.
         t.installer.SetDownloadSHA256(Sha256Hex(InstallerBody(3)));
       },
       true, false},
      {"registration exits 1", [](InstallerTest& t) { t.SetBatch(1); }, true, true},
      {"registration missing",
       [](InstallerTest& t) { t.installer.SetBatchFileName("NoSuchRegisterSOAP.bat"); }, true,
       false},
      {"download 404", [](InstallerTest& t) { t.server.Respond(Answer("gone", 404)); }, false,
       false},
      {"URL names no file",
       [](InstallerTest& t) { t.installer.SetDownloadURL(t.server.Url("/download/")); }, false,
       false},
      {"download event raises",
       [](InstallerTest& t) {
         t.installer.SetOnDownload([](uint32_t) { throw std::runtime_error("no room"); });
       },
       false, false},
  };
  for (const Case& c : cases) {
    // SetUp is called again so each case gets back the default answer, digest, batch script and
    // handlers that an earlier case changed.
    SetUp();
    events.clear();
    // The markers live in the shared common directory, so they are removed first; only this case's
    // runs then show.
    fs::remove(common.Path() / "installer.ran");
    fs::remove(common.Path() / "batch.ran");
    c.arrange(*this);
    EXPECT_NO_THROW(installer.InstallSDK(false)) << c.what;
    ASSERT_FALSE(events.empty()) << c.what;
    EXPECT_EQ(events.front(), "NeedsInstallation") << c.what;
    EXPECT_EQ(events.back(), "InstallFailed") << c.what;
    EXPECT_EQ(std::count(events.begin(), events.end(), "InstallSuccessful"), 0) << c.what;
    EXPECT_EQ(InstallerRan(), c.installerRuns) << c.what;
    EXPECT_EQ(BatchRan(), c.batchRuns) << c.what;
  }
}

// Without force, a registered SDK makes InstallSDK do nothing: no event and no request. With
// force, it asks and installs anyway.
TEST_F(InstallerTest, ForceInstallsEvenWhenRegistered) {
  SetRegistered(true);
  EXPECT_TRUE(MSSOAPSDKInstalled());
  installer.InstallSDK(false);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.RequestCount(), 0u);
  installer.InstallSDK(true);
  EXPECT_EQ(events.front(), "NeedsInstallation");
  EXPECT_EQ(events.back(), "InstallSuccessful");
  EXPECT_TRUE(InstallerRan());
  SetRegistered(false);
  EXPECT_FALSE(MSSOAPSDKInstalled());
}

// DownloadAndInstall skips the question. When the success handler throws, the exception does not
// escape, and InstallFailed follows InstallSuccessful.
TEST_F(InstallerTest, AnExceptionFromSuccessfulIsReportedAsFailure) {
  installer.SetOnInstallSuccessful([this](TComponent*) {
    events.push_back("InstallSuccessful");
    throw std::runtime_error("handler broke");
  });
  EXPECT_NO_THROW(installer.DownloadAndInstall());
  const std::string size = std::to_string(InstallerBody(0).size());
  EXPECT_EQ(events, (Events{size, "0", "InstallSuccessful", "InstallFailed"}));
}

// An integer where the directory string belongs makes the registry read throw ERegistryException
// out of DownloadAndInstall before any event fires.
TEST_F(InstallerTest, ABrokenCommonFilesValueReachesTheCaller) {
  TRegistry reg(THive::LocalMachine);
  ASSERT_TRUE(reg.OpenKey(kWindowsKey, false));
  reg.WriteInteger("CommonFilesDir", 1);
  EXPECT_THROW(installer.DownloadAndInstall(), ERegistryException);
  EXPECT_TRUE(events.empty());
}

// A no-op receiver lets Register make the class known to form streams without a palette, and the
// receiver is cleared again afterwards. Only an instance with Automatic true and an owner that is
// not designing asks, and it asks once. The handler declines, so the unreachable URL is never
// tried.
TEST_F(InstallerTest, AutomaticInstallsWhenLoadedAtRunTimeOnly) {
  SetRegisterComponentsProc([](const std::string&, const std::vector<TComponentClass>&) {});
  uNarvoRegister::Register(); // makes the class known to form streams
  SetRegisterComponentsProc(nullptr);

  const std::string form = "object Form1: TComponent\n"
                           "  object SOAPSDKInstaller1: TSOAPSDKInstaller\n"
                           "    DownloadURL = 'http://127.0.0.1:1/x.exe'\n"
                           "    Automatic = %s\n"
                           "  end\n"
                           "end\n";
  struct Case {
    bool automatic;
    bool designing;
    size_t asked;
  };
  // Each case lists Automatic, whether the owner is designing, and the expected number of
  // questions.
  for (const Case c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
    TComponent owner(nullptr);
    owner.SetName("Form1");
    owner.SetDesigning(c.designing);
    size_t asked = 0;
    std::string text = form;
    text.replace(text.find("%s"), 2, c.automatic ? "True" : "False");
    // The handler must be in place before Loaded runs: hook the instance as it is created.
    RegisterComponentClass("TSOAPSDKInstaller", [&asked](TComponent* o) -> TComponent* {
      auto* inst = new TSOAPSDKInstaller(o);
      // A designer puts what it creates in its forms into design mode.
      inst->SetDesigning(o && o->HasState(csDesigning));
      inst->SetOnNeedsInstallation([&asked](bool& go) {
        ++asked;
        go = false;
      });
      return inst;
    });
    ReadComponentFromText(owner, text);
    ASSERT_EQ(owner.ComponentCount(), 1);
    auto* inst = dynamic_cast<TSOAPSDKInstaller*>(owner.Components(0));
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->Automatic(), c.automatic);
    EXPECT_EQ(asked, c.asked) << c.automatic << c.designing;
  }
}

// Fixed digests for inputs of 0, 3, 56 and 1,000,000 bytes. The file form must agree with the
// string form, and a missing file throws EInOutError.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  TempDir dir;
  EXPECT_EQ(Sha256FileHex(dir.Write("f", "abc")), Sha256Hex("abc"));
  EXPECT_THROW(Sha256FileHex(dir / "missing"), EInOutError);
}
