// Small operating-system helpers the SOAP Toolkit installer is built from: naming a download
// after its URL, testing a COM ProgID in the registry store, downloading a URL to a file with
// progress reports, starting a program and waiting for it, and three well-known folders.
//
// Folders end in "/" (the Linux path separator). The program files and common files folders
// come from the registry store (HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion,
// values "ProgramFilesDir" and "CommonFilesDir"); when a value is missing or empty, a folder
// the current user can write is used instead (see DefaultProgramFilesDir).
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

// Progress of a download: the number of bytes delivered by one read (at most 1024), not a
// running total. A last call with 0 marks the end of the transfer.
using TDownloadEvent = std::function<void(uint32_t BytesReceived)>;

// Everything after the last "/" of the URL: the whole text when there is none, "" when the URL
// ends in "/". Queries and fragments are not treated specially.
std::string GetFileNameFromURL(const std::string& URL);

// Whether the key named by the ProgID exists in the classes-root hive of the registry store.
// The empty ProgID names the root key itself, which always exists.
bool IsValidProgID(const std::string& ProgID);

// Downloads an http or https URL into FileName, overwriting it, through the HTTP transport
// (toolkit/HttpTransport.h): certificates verified, NARVO_CA_BUNDLE naming the trusted ones when
// set; up to five redirects, never from https to plain http; the environment's proxy settings;
// the NARVO_TRACE trace, which notes the body's size only. The progress event, when assigned,
// receives the size of every piece written (1024 bytes each but the last), then 0 once when the
// transfer ends. Returns True only when the whole body arrived: an HTTP error status, a connection
// that cannot be made or breaks off, a host that does not resolve, or a body shorter than announced
// return False. The body is written to a new file beside FileName that replaces it only when
// complete, so a failure leaves FileName as it was and no partial file behind.
// Raises EInOutError when FileName cannot be created or written. An exception from the progress
// event stops the download and propagates, again leaving FileName as it was.
bool GetInetFile(const std::string& fileURL, const std::string& FileName,
                 const TDownloadEvent& OnDownload);
// The same, saying why it returned False: ErrorText receives a message that names the URL
// without its user:password part ("" after a success). A body past MaxSize bytes (negative: no
// limit) is a failure too.
bool GetInetFile(const std::string& fileURL, const std::string& FileName,
                 const TDownloadEvent& OnDownload, std::string& ErrorText, int64_t MaxSize = -1);

// Starts a program and waits until it ends; returns its exit code (128 + the signal number when
// a signal ended it), or -1 when no process could be started.
//
// The command line (at most 512 characters; a longer one starts nothing) is split into
// arguments by the Windows rules: blanks separate arguments, double quotes group blanks into
// one, a backslash escapes a double quote, and "" inside quotes stands for one quote; no shell
// is involved. A program name without "/" is looked up in the folder of the running program,
// the current folder, the system folders (/usr/local/sbin ... /bin) and then PATH. The process
// starts in WorkDir (the caller's folder when WorkDir is empty) with the caller's environment.
// Visibility (a show-window value) has no meaning on Linux and is ignored.
int32_t WinExecAndWait32(const std::string& FileName, const std::string& WorkDir,
                         int32_t Visibility);

// The command line split into arguments as WinExecAndWait32 does it.
std::vector<std::string> SplitCommandLine(const std::string& CommandLine);
// One argument written so that SplitCommandLine gives it back unchanged (quoted when needed).
std::string QuoteCommandArgument(const std::string& Argument);

// The temporary folder ($TMPDIR, else /tmp), ending in "/".
std::string TemporaryDirectory();
// The program files and common files folders, ending in "/"; see the top of this file.
std::string ProgramFilesDirectory();
std::string CommonFilesDirectory();

// The folders used when the registry store holds no value: for root /opt and /usr/local/share;
// for any other user $XDG_DATA_HOME/narvo/programs and $XDG_DATA_HOME/narvo/common
// (~/.local/share when XDG_DATA_HOME is unset). Without trailing "/"; created when missing.
std::string DefaultProgramFilesDir();
std::string DefaultCommonFilesDir();

} // namespace narvo
NARVO_PUBLIC_END
