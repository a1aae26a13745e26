// The bare libcurl client the benchmarks measure Narvo against: one easy handle posting fixed
// SOAP request bytes the way the call processor's transport would (no proxy, no Expect header,
// compressed answers accepted), collecting each answer into a string. Header-only: each
// benchmark is a program of its own.
#pragma once

#include <curl/curl.h>

#include <string>

namespace bench {

class TBareCurl {
public:
  // Request must outlive the client: libcurl posts it without copying.
  TBareCurl(const std::string& Url, const std::string& SoapAction, const std::string& Request)
      : handle_(curl_easy_init()) {
    headers_ = curl_slist_append(headers_, "Content-Type: text/xml; charset=utf-8");
    headers_ = curl_slist_append(headers_, ("SOAPAction: \"" + SoapAction + "\"").c_str());
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(handle_, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, Request.data());
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Request.size()));
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &Body);
    curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_PROXY, "");
  }
  ~TBareCurl() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(handle_);
  }
  TBareCurl(const TBareCurl&) = delete;
  TBareCurl& operator=(const TBareCurl&) = delete;

  // One exchange; the answer is in Body.
  CURLcode Post() {
    Body.clear();
    return curl_easy_perform(handle_);
  }
  CURL* Handle() const { return handle_; }

  std::string Body;

private:
  static size_t Collect(char* Data, size_t Size, size_t Count, void* Out) {
    static_cast<std::string*>(Out)->append(Data, Size * Count);
    return Size * Count;
  }

  CURL* handle_;
  curl_slist* headers_ = nullptr;
};

} // namespace bench
