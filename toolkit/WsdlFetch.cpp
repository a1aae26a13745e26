/*
 * Turns location text into a TLocation (an http(s) URL marked Remote, or a normalized absolute
 * local path), resolves each import reference against the TLocation of the document that holds it,
 * and fetches the bytes. RootLocation handles the location given to Load. Resolve handles each
 * import and refuses any non-http scheme from a remote base. Fetch then downloads through the HTTP
 * transport or reads the file, capped at limits.MaxSize. Every failure is thrown as a TFetchError
 * with a wsdlerror code, and URLs in messages pass through ScrubCredentials.
 */
#include "toolkit/WsdlFetch.h"

#include "platform/Strings.h"
#include "toolkit/HttpTransport.h"
#include "toolkit/WSDLReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace narvo::wsdlfetch {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(int32_t code, std::string message) {
  throw TFetchError{code, std::move(message)};
}

// "scheme:" at the start (RFC 3986), longer than one letter so "C:" paths are not schemes.
std::string_view SchemeOf(std::string_view ref) {
  // Needs at least two scheme characters before the colon: "http:x" gives "http", while
  // "C:\dir\a.wsdl" gives empty, so Windows drive paths fall through to file names.
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) {
    return {};
  }
  size_t i = 1;
  while (i < ref.size() && (std::isalnum(static_cast<unsigned char>(ref[i])) || ref[i] == '+' ||
                            ref[i] == '-' || ref[i] == '.')) {
    ++i;
  }
  if (i < ref.size() && ref[i] == ':' && i > 1) {
    return ref.substr(0, i);
  }
  return {};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it; "%zz" or a trailing "%4" stays literal.
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string FilePathFromUrl(std::string_view url) {
  std::string_view rest = url.substr(5); // after "file:"
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") {
      Fail(wsdlerror::kUnreadable,
           "File URLs on other hosts are not supported: " + http::ScrubCredentials(url));
    }
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  return PercentDecode(rest);
}

std::string NormalFile(const fs::path& p) {
  std::error_code ec;
  // Relative paths are made absolute against the current directory, kept unchanged if that fails,
  // then normalized lexically without touching the file system.
  fs::path abs = p.is_absolute() ? p : fs::absolute(p, ec);
  if (ec) {
    abs = p;
  }
  return abs.lexically_normal().string();
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  // Example: "/a/b/../c/./d" gives "/a/c/d". Empty segments other than the last are dropped
  // ("a//b" gives "a/b"), ".." at the root pops nothing, and a trailing ".." or "." keeps a
  // trailing slash ("/a/b/.." gives "/a/").
  std::vector<std::string_view> out;
  size_t i = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  std::string_view last;
  // The loop runs to i == size so that the segment after a trailing slash is seen; it is an empty
  // segment that keeps "/a/b/" ending in '/'.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) {
      j = path.size();
    }
    const std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!out.empty()) {
        out.pop_back();
      }
    } else if (seg != "." && !(seg.empty() && j < path.size())) {
      out.push_back(seg);
    }
    last = seg;
    i = j + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) {
      result += '/';
    }
    result += out[k];
  }
  if ((last == "." || last == "..") && !result.empty() && result.back() != '/') {
    result += '/';
  }
  return result;
}

struct TUrlParts {
  std::string Scheme, Authority, Path, Query;
};

TUrlParts SplitUrl(std::string_view url) {
  TUrlParts p;
  const size_t colon = url.find(':');
  p.Scheme = std::string(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  const size_t hash = rest.find('#');
  rest = rest.substr(0, hash);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/?");
    p.Authority = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  const size_t q = rest.find('?');
  p.Path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    p.Query = std::string(rest.substr(q));
  }
  return p;
}

std::string ResolveUrl(std::string_view base, std::string_view ref) {
  const TUrlParts b = SplitUrl(base);
  const size_t hash = ref.find('#');
  ref = ref.substr(0, hash);
  if (ref.substr(0, 2) == "//") {
    return b.Scheme + ":" + std::string(ref);
  }
  std::string path, query;
  const size_t q = ref.find('?');
  const std::string_view refPath = ref.substr(0, q);
  const std::string refQuery = q == std::string_view::npos ? "" : std::string(ref.substr(q));
  if (refPath.empty()) {
    path = b.Path;
    query = q == std::string_view::npos ? b.Query : refQuery;
  } else if (refPath[0] == '/') {
    path = RemoveDotSegments(refPath);
    query = refQuery;
  } else {
    const size_t slash = b.Path.rfind('/');
    // A base with no slash in its path resolves against the root "/".
    const std::string dir = slash == std::string::npos ? "/" : b.Path.substr(0, slash + 1);
    path = RemoveDotSegments(dir + std::string(refPath));
    query = refQuery;
  }
  return b.Scheme + "://" + b.Authority + path + query;
}

std::string TooLargeText(const std::string& where, size_t limit) {
  return where + " is larger than the limit of " + std::to_string(limit) + " bytes";
}

std::string Download(const std::string& url, const TFetchLimits& limits, std::string& effective) {
  http::THttpTransport transport;
  http::TSettings settings;
  settings.Url = url;
  settings.Redirects = http::TRedirects::Follow;
  settings.TimeoutMs = limits.TimeoutMs;
  settings.ConnectTimeoutMs = limits.TimeoutMs;
  // The limit is clamped because the transport setting is a signed 64-bit count.
  settings.MaxSize =
      static_cast<int64_t>(std::min<size_t>(limits.MaxSize, static_cast<size_t>(INT64_MAX)));
  transport.Configure(settings);
  std::string body;
  http::TStringSink sink(body);
  const http::TFailure failure = transport.Perform({}, sink);
  // effective is recorded before any failure check.
  effective = transport.EffectiveUrl();
  const std::string& where = transport.SafeUrl();
  if (failure == http::TFailure::TooLarge) {
    Fail(wsdlerror::kTooLarge, TooLargeText(where, limits.MaxSize));
  }
  if (failure != http::TFailure::None) {
    const std::string detail = transport.FailureDetail();
    Fail(wsdlerror::kUnreadable, "Cannot download " + where + ": " + transport.FailurePhrase() +
                                     (detail.empty() ? "" : ": " + detail));
  }
  const long status = transport.Status();
  // A transfer that succeeds still fails on any status outside 2xx, so an error page is never
  // parsed as WSDL.
  if (status < 200 || status >= 300) {
    Fail(wsdlerror::kUnreadable,
         "Cannot download " + where + ": HTTP status " + std::to_string(status) +
             (transport.Reason().empty() ? "" : " (" + transport.Reason() + ")"));
  }
  return body;
}

std::string ReadLocalFile(const std::string& path, const TFetchLimits& limits) {
  struct stat st {};
  // stat comes first, so a directory, device or FIFO is refused and an oversized file is rejected
  // before anything is read.
  if (::stat(path.c_str(), &st) != 0) {
    Fail(wsdlerror::kUnreadable, "Cannot open " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    Fail(wsdlerror::kUnreadable, "Cannot open " + path + ": not a regular file");
  }
  if (static_cast<unsigned long long>(st.st_size) > limits.MaxSize) {
    Fail(wsdlerror::kTooLarge, TooLargeText(path, limits.MaxSize));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(wsdlerror::kUnreadable, "Cannot open " + path + ": " + std::strerror(errno));
  }
  std::string data;
  data.resize(static_cast<size_t>(st.st_size));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // gcount trims the string when the file shrank after stat.
  data.resize(static_cast<size_t>(in.gcount()));
  // The file may have grown since it was measured; never take more than the limit.
  if (in.peek() != std::char_traits<char>::eof()) {
    Fail(wsdlerror::kTooLarge, TooLargeText(path, limits.MaxSize));
  }
  return data;
}

} // namespace

bool IsAbsoluteRemote(std::string_view ref) {
  return http::IsHttpUrl(ref);
}

TLocation RootLocation(std::string_view text) {
  // The checks run in order: http(s), then a file URL, then any other scheme (refused). Empty text
  // is refused; anything else is taken as a file name.
  if (IsAbsoluteRemote(text)) {
    return {std::string(text), true};
  }
  const std::string_view scheme = SchemeOf(text);
  if (SameText(scheme, "file")) {
    return {NormalFile(FilePathFromUrl(text)), false};
  }
  if (!scheme.empty()) {
    Fail(wsdlerror::kUnreadable, "Unsupported location " + http::ScrubCredentials(text) +
                                     ": only http, https and file locations can be read");
  }
  if (text.empty()) {
    Fail(wsdlerror::kUnreadable, "No WSDL location given");
  }
  return {NormalFile(fs::path(std::string(text))), false};
}

TLocation Resolve(const TLocation& base, std::string_view ref) {
  // Surrounding whitespace, as in an attribute value, is trimmed before the scheme is examined.
  while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.front()))) {
    ref.remove_prefix(1);
  }
  while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.back()))) {
    ref.remove_suffix(1);
  }
  if (IsAbsoluteRemote(ref)) {
    return {std::string(ref), true};
  }
  const std::string_view scheme = SchemeOf(ref);
  // Besides absolute http(s) refs, a remote base accepts only references without a scheme,
  // resolved as URLs. A file: or other scheme fails with kImport, so a downloaded document cannot
  // reach local files.
  if (base.Remote) {
    if (!scheme.empty()) {
      Fail(wsdlerror::kImport, "A document fetched from " + http::ScrubCredentials(base.Text) +
                                   " may not import " + http::ScrubCredentials(ref));
    }
    return {ResolveUrl(base.Text, ref), true};
  }
  if (!scheme.empty()) {
    if (SameText(scheme, "file")) {
      return {NormalFile(FilePathFromUrl(ref)), false};
    }
    Fail(wsdlerror::kUnreadable, "Unsupported import location " + http::ScrubCredentials(ref));
  }
  // Example: base "/srv/w/a.wsdl" with ref "types/t%20x.xsd" gives "/srv/w/types/t x.xsd".
  const std::string decoded = PercentDecode(ref);
  fs::path p(decoded);
  if (!p.is_absolute()) {
    p = fs::path(base.Text).parent_path() / p;
  }
  return {NormalFile(p), false};
}

std::string Fetch(const TLocation& location, const TFetchLimits& limits,
                  std::string& effectiveUrl) {
  // For a download, effectiveUrl is the transport's effective URL, which can differ from
  // location.Text after redirects. For a file it is the path itself.
  if (location.Remote) {
    return Download(location.Text, limits, effectiveUrl);
  }
  effectiveUrl = location.Text;
  return ReadLocalFile(location.Text, limits);
}

} // namespace narvo::wsdlfetch
