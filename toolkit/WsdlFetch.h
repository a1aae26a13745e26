// Locations of WSDL, schema and WSML documents: telling URLs from file names, resolving an
// import against the document that holds it, and fetching the bytes within limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace narvo::wsdlfetch {

struct TLocation {
  std::string Text;    // an absolute URL ("http://h/p/x.wsdl") or a normalised file path
  bool Remote = false; // fetched over http(s)
};

// Raised as EOleException by the callers; carries the status code to use.
struct TFetchError {
  int32_t Code;
  std::string Message;
};

// The location a user named: http(s) URLs stay as they are, file:// URLs and file names become
// absolute, normalised paths. Throws TFetchError for other URL schemes.
TLocation RootLocation(std::string_view text);

// ref as written in an import, resolved against the location of the importing document.
// Throws TFetchError for unsupported schemes, and when a remote document names a local one.
TLocation Resolve(const TLocation& base, std::string_view ref);

// True when ref names an absolute http(s) URL by itself (not relative to its document).
bool IsAbsoluteRemote(std::string_view ref);

struct TFetchLimits {
  size_t MaxSize = 0;
  long TimeoutMs = 30000;
};

// The document's bytes. A file is checked (a regular file, not past MaxSize) before it is
// read. A download goes through the HTTP transport (toolkit/HttpTransport.h): it follows up to
// five redirects, never from https to plain http, and stops as soon as it passes MaxSize;
// effectiveUrl receives the final URL, against which the document's imports resolve. Messages
// never show the user:password part of a URL.
std::string Fetch(const TLocation& location, const TFetchLimits& limits, std::string& effectiveUrl);

} // namespace narvo::wsdlfetch
