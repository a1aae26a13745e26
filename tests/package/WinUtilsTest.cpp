/*
 * Exercises the package helpers against real resources: registry hives through TRegistry,
 * environment variables, child processes started through sh, and HTTP or HTTPS downloads served by
 * a loopback or TLS test server into a TempDir. Command-line splitting and quoting are checked as
 * a pair, since a quoted argument must split back unchanged. Downloads report progress through a
 * TDownloadEvent that Recorder captures: one call per received piece of at most 1024 bytes, then a
 * final call with 0. The tests that set TMPDIR, NARVO_CA_BUNDLE, the current folder or the folder
 * registry values restore or remove them before they end.
 */
#include "package/uWinUtils.h"

#include "platform/Exception.h"
#include "platform/Registry.h"

#include "LoopbackServer.h"
#include "TempDir.h"
#include "TlsServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::ReadFile;
using narvo::test::TempDir;

namespace {

std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
  // The body gets a shebang line so the loader runs it with /bin/sh. The 0755 mode set next makes
  // it executable, which WinExecAndWait32 needs: a file written without it yields -1 in the test
  // below.
  const std::string path = dir.Write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Open descriptors of files; the loopback server's sockets live in this process too and come
// and go on their own.
size_t OpenFiles() {
  size_t n = 0;
  // Each entry of /proc/self/fd is a symbolic link to what the descriptor refers to. Links that
  // cannot be read are skipped. The iterator's own descriptor is counted the same way on every
  // call, so two counts stay comparable.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind("socket:", 0) != 0) {
      ++n;
    }
  }
  return n;
}

CannedResponse Answer(std::string body, int status = 200, size_t truncateAt = std::string::npos) {
  CannedResponse r;
  r.Status = status;
  r.Body = std::move(body);
  r.ContentType = "application/octet-stream";
  // With npos the server sends the whole body. A smaller value cuts the transfer after that many
  // bytes, which GetInetFile must treat as a failed download.
  r.TruncateAt = truncateAt;
  return r;
}

struct Recorder {
  // Every size the download reports, in order, with the closing 0 as the last entry. Tests clear
  // it between downloads.
  std::vector<uint32_t> Events;
  TDownloadEvent Event() {
    // The lambda captures this, so the Recorder must outlive every download that is handed the
    // event.
    return [this](uint32_t n) { Events.push_back(n); };
  }
};

} // namespace

// The result is plain text after the last '/', with no URL parsing. A query or fragment stays
// attached, a backslash is not a separator, and a trailing slash gives "". In "get?file=a/b.exe"
// the last slash sits inside the query, so the result is "b.exe".
TEST(GetFileNameFromURL, TakesTheTextAfterTheLastSlash) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://host/download/xml/soap/2.0/W98NT42KMe/EN-US/SoapToolkit20.exe", "SoapToolkit20.exe"},
      {"SoapToolkit20.exe", "SoapToolkit20.exe"},
      {"http://host/dir/", ""},
      {"", ""},
      {"/", ""},
      {"http://host/get?file=a/b.exe", "b.exe"},
      {"http://host/a.exe?x=1#frag", "a.exe?x=1#frag"},
      {"http://host/dir\\file.exe", "dir\\file.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileNameFromURL(c.url), c.name) << c.url;
  }
}

// Keys are created with OpenKey's second argument true. Only the ClassesRoot hive decides the
// answer.
TEST(IsValidProgID, LooksTheKeyUpInTheClassesRootHive) {
  EXPECT_FALSE(IsValidProgID("Narvo.Test.Object"));
  {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("Narvo.Test.Object", true)); // another hive does not count
  }
  EXPECT_FALSE(IsValidProgID("Narvo.Test.Object"));
  {
    TRegistry reg(THive::ClassesRoot);
    ASSERT_TRUE(reg.OpenKey("Narvo.Test.Object", true));
  }
  EXPECT_TRUE(IsValidProgID("Narvo.Test.Object"));
  // The lookup ignores case.
  EXPECT_TRUE(IsValidProgID("narvo.test.OBJECT"));
  // A prefix of an existing name is a different key and is not found.
  EXPECT_FALSE(IsValidProgID("Narvo.Test"));
  EXPECT_TRUE(IsValidProgID("")); // the root key itself
}

TEST(Folders, EndInASlashAndFallBackToWritableDefaults) {
  // Only the shape of the result is checked here, since it follows TMPDIR, which the next test
  // covers.
  const std::string tmp = TemporaryDirectory();
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.back(), '/');

  // A fresh registry store: folders of this user, never the bare root.
  const std::string common = CommonFilesDirectory();
  const std::string programs = ProgramFilesDirectory();
  // Each default must be an existing folder the test user can write to, ending in '/'.
  for (const std::string& dir : {common, programs}) {
    EXPECT_NE(dir, "/");
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(::access(dir.c_str(), W_OK), 0) << dir;
  }
  EXPECT_NE(common, programs);

  TempDir dir;
  TRegistry reg(THive::LocalMachine);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true));
  // A value without a trailing slash gets one appended, and one that has it is not doubled. So
  // "/tmp/abc" and "/tmp/abc/" both read back as "/tmp/abc/".
  reg.WriteString("CommonFilesDir", dir.Path().string());
  reg.WriteString("ProgramFilesDir", dir.Path().string() + "/");
  EXPECT_EQ(CommonFilesDirectory(), dir.Path().string() + "/");
  EXPECT_EQ(ProgramFilesDirectory(), dir.Path().string() + "/");

  reg.WriteString("CommonFilesDir", ""); // an empty value is as good as none
  EXPECT_EQ(CommonFilesDirectory(), common);

  // A value of the wrong type is not silently replaced by the default; the read raises
  // ERegistryException.
  reg.WriteInteger("ProgramFilesDir", 7);
  EXPECT_THROW(ProgramFilesDirectory(), ERegistryException);
  // Deleting the key removes both values written here, so later calls see the defaults again.
  ASSERT_TRUE(reg.DeleteKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
}

TEST(TemporaryDirectory, FollowsTmpdirWithoutLengthLimit) {
  const char* old = std::getenv("TMPDIR");
  // The value is copied because setenv may overwrite the storage getenv pointed to.
  const std::string saved = old ? old : "";
  // "/tmp/" plus 200 characters is 205 characters. The result must be all of them plus '/', 206 in
  // total, with nothing cut.
  const std::string longPath = "/tmp/" + std::string(200, 'x');
  setenv("TMPDIR", longPath.c_str(), 1);
  EXPECT_EQ(TemporaryDirectory(), longPath + "/");
  // A value already ending in '/' is returned as is.
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(TemporaryDirectory(), "/var/tmp/");
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// Whitespace separates arguments only outside double quotes, and quote runs can sit inside a word
// ("a"b c"d" gives "ab cd"). Backslashes are literal unless a quote follows them. Before a quote,
// 2n backslashes give n and the quote toggles quoting; 2n+1 give n plus a literal quote. A doubled
// quote inside quotes gives one literal quote. An unclosed quote runs to the end of the line.
// Single quotes are ordinary characters.
TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
  using V = std::vector<std::string>;
  const struct {
    const char* line;
    V args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog \t a  ", {"prog", "a"}},
      {"", {}},
      {"   ", {}},
      {R"(prog "a b" c)", {"prog", "a b", "c"}},
      {R"("/opt/My Programs/setup" /q)", {"/opt/My Programs/setup", "/q"}},
      {R"(prog "")", {"prog", ""}},
      {R"(prog a"b c"d)", {"prog", "ab cd"}},
      {R"(prog \"a\")", {"prog", "\"a\""}},
      {R"(prog a\\b)", {"prog", "a\\\\b"}},
      {R"(prog "a\\" b)", {"prog", "a\\", "b"}},
      {R"(prog "a\\\"b")", {"prog", "a\\\"b"}},
      {R"(prog "say ""hi""")", {"prog", "say \"hi\""}},
      {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
      {"prog 'single quoted'", {"prog", "'single", "quoted'"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
  }
}

TEST(QuoteCommandArgument, SplitsBackUnchanged) {
  // The cases cover an empty argument, whitespace, embedded quotes, a trailing backslash that must
  // not escape the closing quote, and leading double backslashes.
  for (const std::string arg : {"plain", "", "two words", "tab\there", "say \"hi\"", "trail\\",
                                "/opt/My Programs/a\\ b\\", "a\\\\\"b", "\\\\server\\share"}) {
    // The argument is put between two others, so a quote left open or closed too early would show
    // up in its neighbours.
    const std::string line = "prog " + QuoteCommandArgument(arg) + " next";
    EXPECT_EQ(SplitCommandLine(line), (std::vector<std::string>{"prog", arg, "next"})) << line;
  }
  // An argument with nothing to protect is returned unquoted.
  EXPECT_EQ(QuoteCommandArgument("/usr/bin/env"), "/usr/bin/env");
}

TEST(WinExecAndWait32, ReturnsTheProgramsOwnExitCode) {
  TempDir dir;
  EXPECT_EQ(WinExecAndWait32("sh -c \"exit 0\"", dir.Path().string(), 5), 0);
  EXPECT_EQ(WinExecAndWait32("sh -c \"exit 3\"", dir.Path().string(), 5), 3);
  // With an empty working folder and a last argument of 0, the call still waits for the child and
  // returns its code.
  EXPECT_EQ(WinExecAndWait32("sh -c \"exit 255\"", "", 0), 255);
  // A child killed by a signal reports 128 plus the signal number, 143 for TERM.
  EXPECT_EQ(WinExecAndWait32("sh -c \"kill -TERM $$\"", "", 5), 128 + 15);
  const std::string prog = Script(dir, "seven", "exit 7\n");
  EXPECT_EQ(WinExecAndWait32(prog, "", 5), 7);
}

// None of these starts a process, so none can produce an exit code. A program that really exits
// with 255 returns 255, not -1.
TEST(WinExecAndWait32, ReturnsMinusOneOnlyWhenNothingStarted) {
  TempDir dir;
  EXPECT_EQ(WinExecAndWait32("narvo-no-such-program-here", "", 5), -1);
  EXPECT_EQ(WinExecAndWait32(dir / "missing", "", 5), -1);
  EXPECT_EQ(WinExecAndWait32("", "", 5), -1);
  EXPECT_EQ(WinExecAndWait32("\"\" arg", "", 5), -1);
  const std::string plain = dir.Write("not-executable", "#!/bin/sh\nexit 0\n");
  // Written without the chmod that Script applies, so the file is not executable.
  EXPECT_EQ(WinExecAndWait32(plain, "", 5), -1);
  EXPECT_EQ(WinExecAndWait32(dir.Path().string(), "", 5), -1); // a folder
  // A working folder that does not exist also counts as nothing started, even though the program
  // is valid.
  EXPECT_EQ(WinExecAndWait32("sh -c true", dir / "no-such-folder", 5), -1);
}

TEST(WinExecAndWait32, PassesQuotedArgumentsAndStartsInTheWorkingFolder) {
  TempDir dir;
  TempDir work;
  const std::string prog = Script(dir, "with space/probe",
                                  "pwd > probe.out\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" "
                                  ">> probe.out; done\nexit 0\n");
  // The quoted path keeps the space in the folder name. The line is not passed through a shell, so
  // "$HOME" reaches the script literally. 'x y' splits into two arguments because single quotes do
  // not group. \"q\" gives a literal "q", and "" gives an empty argument.
  const std::string line = "\"" + prog + "\" plain \"two words\" \\\"q\\\" \"$HOME\" 'x y' \"\"";
  ASSERT_EQ(WinExecAndWait32(line, work.Path().string(), 5), 0);
  // The script writes with a relative path, so probe.out lands in the working folder; the first
  // line, from pwd, confirms the child started there.
  EXPECT_EQ(ReadFile(work.Path() / "probe.out"),
            work.Path().string() + "\n[plain]\n[two words]\n[\"q\"]\n[$HOME]\n['x]\n[y']\n[]\n");
}

TEST(WinExecAndWait32, FindsABareNameInTheCurrentFolder) {
  TempDir dir;
  Script(dir, "narvo-probe-in-cwd", "exit 42\n");
  const fs::path old = fs::current_path();
  fs::current_path(dir.Path());
  // The child starts in "/", yet the bare name is found in the test process's current folder,
  // which the next line restores.
  const int32_t rc = WinExecAndWait32("narvo-probe-in-cwd", "/", 5);
  fs::current_path(old);
  EXPECT_EQ(rc, 42);
}

TEST(WinExecAndWait32, RefusesACommandLinePastTheLimit) {
  TempDir dir;
  const std::string marker = dir / "ran";
  const std::string head = "touch " + marker + " ";
  // 512 characters are accepted, 513 are refused without starting anything.
  const std::string exact = head + std::string(512 - head.size(), ' ');
  ASSERT_EQ(exact.size(), 512u);
  EXPECT_EQ(WinExecAndWait32(exact, dir.Path().string(), 5), 0);
  EXPECT_TRUE(fs::exists(marker));
  fs::remove(marker);
  // One more character makes 513, which is refused before anything starts, so no marker appears.
  EXPECT_EQ(WinExecAndWait32(exact + " ", dir.Path().string(), 5), -1);
  EXPECT_FALSE(fs::exists(marker));
}

// Each test gets its own server, temporary folder and recorder.
class GetInetFileTest : public ::testing::Test {
protected:
  LoopbackServer server;
  TempDir dir;
  Recorder rec;
};

TEST_F(GetInetFileTest, ReportsEachFullPieceThenZero) {
  const struct {
    size_t size;
    std::vector<uint32_t> events;
  } cases[] = {
      {0, {0}}, {1, {1, 0}}, {1024, {1024, 0}}, {1025, {1024, 1, 0}}, {2048, {1024, 1024, 0}},
  };
  for (const auto& c : cases) {
    std::string body(c.size, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
      // A repeating pattern rather than zeros, so a misplaced or dropped piece changes the content
      // that ReadFile compares.
      body[i] = static_cast<char>(i * 7 + 3);
    }
    server.Respond(Answer(body));
    rec.Events.clear();
    const std::string file = dir / "download.bin";
    ASSERT_TRUE(GetInetFile(server.Url("/SoapToolkit20.exe"), file, rec.Event())) << c.size;
    EXPECT_EQ(rec.Events, c.events) << c.size;
    EXPECT_EQ(ReadFile(file), body);
  }
  // umask can only be read by setting it; the next line puts the old mask back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "download.bin").c_str(), &st), 0);
  // With a mask of 022 this is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask); // as any newly created file
  // Only the downloaded file remains in the folder, with nothing else left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  EXPECT_EQ(server.LastRequest().Method, "GET");
  EXPECT_EQ(server.LastRequest().Path, "/SoapToolkit20.exe");
  EXPECT_EQ(server.LastRequest().Header("User-Agent"), "package_winutils_test");
}

TEST_F(GetInetFileTest, DownloadsALargeBodyAndOverwritesTheFile) {
  // 3 MiB plus 17 bytes, with every 4099th byte varied. That gives 3072 full pieces, a 17-byte
  // remainder and the final 0, 3074 events in all.
  std::string body(3 * 1024 * 1024 + 17, 'x');
  for (size_t i = 0; i < body.size(); i += 4099) {
    body[i] = static_cast<char>(i & 0xff);
  }
  server.Respond(Answer(body));
  // The existing file is larger than the body, so equal content afterwards shows it was replaced
  // whole, not overwritten in place.
  const std::string file = dir.Write("big.bin", std::string(5 * 1024 * 1024, 'o'));
  ASSERT_TRUE(GetInetFile(server.Url("/big"), file, rec.Event()));
  EXPECT_EQ(ReadFile(file), body);
  ASSERT_EQ(rec.Events.size(), 3u * 1024 + 2);
  EXPECT_EQ(rec.Events[0], 1024u);
  EXPECT_EQ(rec.Events[rec.Events.size() - 2], 17u);
  EXPECT_EQ(rec.Events.back(), 0u);
  // And without an event at all.
  ASSERT_TRUE(GetInetFile(server.Url("/big"), file, nullptr));
  EXPECT_EQ(ReadFile(file).size(), body.size());
}

TEST_F(GetInetFileTest, FailuresReturnFalseAndLeaveNoFile) {
  const std::string file = dir / "x.bin";
  server.Respond(Answer("not here", 404));
  EXPECT_FALSE(GetInetFile(server.Url("/missing"), file, rec.Event()));
  EXPECT_FALSE(fs::exists(file));

  server.Respond(Answer("broken", 500));
  EXPECT_FALSE(GetInetFile(server.Url("/broken"), file, nullptr));
  EXPECT_FALSE(fs::exists(file));

  // The server claims 10000 bytes but stops after 3000. Progress was already reported for what
  // arrived, and the closing 0 still comes even though the call fails.
  server.Respond(Answer(std::string(10000, 'b'), 200, 3000));
  rec.Events.clear();
  EXPECT_FALSE(GetInetFile(server.Url("/cut"), file, rec.Event()));
  EXPECT_FALSE(fs::exists(file));
  ASSERT_FALSE(rec.Events.empty());
  EXPECT_EQ(rec.Events.back(), 0u);

  // A failed download leaves a file that was there before alone.
  dir.Write("x.bin", "previous");
  server.Respond(Answer("gone", 404));
  EXPECT_FALSE(GetInetFile(server.Url("/missing"), file, nullptr));
  // The failed download leaves the earlier file as it was.
  EXPECT_EQ(ReadFile(file), "previous");
  fs::remove(file);

  // Only http and https.
  dir.Write("local.txt", "secret");
  EXPECT_FALSE(GetInetFile("file://" + (dir / "local.txt"), file, nullptr));
  EXPECT_FALSE(fs::exists(file));

  const std::string refused = server.Url("/gone");
  // Once the server stops, the port refuses connections, and GetInetFile reports this as false
  // rather than throwing.
  server.Stop();
  EXPECT_FALSE(GetInetFile(refused, file, nullptr));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(GetInetFileTest, ADestinationThatCannotBeCreatedRaisesAnInputOutputError) {
  server.Respond(Answer("data"));
  // A destination that cannot be created is an input-output error raised as EInOutError, unlike a
  // network failure, which returns false.
  EXPECT_THROW(GetInetFile(server.Url("/a"), dir / "no-such-folder/a.exe", rec.Event()),
               EInOutError);
  EXPECT_THROW(GetInetFile(server.Url("/a"), dir.Path().string() + "/", rec.Event()), EInOutError);
  // The error comes before any progress is reported.
  EXPECT_TRUE(rec.Events.empty());
}

TEST_F(GetInetFileTest, AnExceptionFromTheEventStopsTheDownloadAndPropagates) {
  server.Respond(Answer(std::string(100 * 1024, 'z')));
  const std::string file = dir / "stopped.bin";
  // Warm up libcurl's one-time state so the descriptor count compares like with like.
  ASSERT_TRUE(GetInetFile(server.Url("/warm"), dir / "warm.bin", nullptr));
  fs::remove(dir / "warm.bin");
  // The count is taken after the warm-up, so descriptors that libcurl keeps for good are in both
  // counts.
  const size_t before = OpenFiles();
  int calls = 0;
  auto stop = [&calls](uint32_t) {
    // Throws on the third progress call, in the middle of a 100 KiB body.
    if (++calls == 3) {
      throw std::runtime_error("stop here");
    }
  };
  EXPECT_THROW(
      {
        try {
          GetInetFile(server.Url("/stop"), file, stop);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "stop here");
          // The message is checked inside, then the same exception is rethrown for EXPECT_THROW to
          // see.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(fs::exists(file));
  // Neither the destination nor anything else remains in the folder after the aborted download.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0);
  EXPECT_EQ(OpenFiles(), before);
  // The same exception from the final call with 0.
  auto atEnd = [](uint32_t n) {
    if (n == 0) {
      throw EAbort();
    }
  };
  // Even with every byte received, an exception from the final call leaves no file and no extra
  // open descriptor.
  EXPECT_THROW(GetInetFile(server.Url("/end"), file, atEnd), EAbort);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(OpenFiles(), before);
}

TEST(GetInetFileHttps, VerifiesTheCertificate) {
  // TestCertificates supplies the CA and server certificate. NARVO_CA_BUNDLE decides whether
  // GetInetFile trusts that CA.
  narvo::test::TestCertificates certs;
  narvo::test::TlsServer tls(certs, [](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/downgrade") {
      // Redirects an HTTPS request to a plain http URL.
      res.set_redirect("http://127.0.0.1:9/plain");
      return;
    }
    res.set_content(std::string(1500, 's'), "application/octet-stream");
  });
  TempDir dir;
  const std::string file = dir / "tls.bin";
  unsetenv("NARVO_CA_BUNDLE");
  EXPECT_FALSE(GetInetFile(tls.Url("/file"), file, nullptr)); // unknown authority
  EXPECT_FALSE(fs::exists(file));

  setenv("NARVO_CA_BUNDLE", certs.CaFile().c_str(), 1);
  Recorder rec;
  EXPECT_TRUE(GetInetFile(tls.Url("/file"), file, rec.Event()));
  EXPECT_EQ(ReadFile(file), std::string(1500, 's'));
  // 1500 bytes arrive as a full 1024-byte piece, the remaining 476, and the closing 0.
  EXPECT_EQ(rec.Events, (std::vector<uint32_t>{1024, 476, 0}));
  // A verified download is not handed over to plain http.
  EXPECT_FALSE(GetInetFile(tls.Url("/downgrade"), file, nullptr));
  // Removed again so later tests start without the test CA.
  unsetenv("NARVO_CA_BUNDLE");
}
