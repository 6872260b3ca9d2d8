/*
 * Serves two URI schemes to the web engine: one from files embedded in the program, one from files
 * under the allowed folders on disk. For each request the engine calls on_request with the scheme
 * object given at registration; its answer method builds an Answer, and finish turns that into the
 * engine's response. An Answer is plain data, so status, body and headers can be changed until
 * finish consumes it. The scheme objects belong to the web context, which deletes them through
 * destroy.
 */
#include "schemes.gtk.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "asset_scope.h"
#include "gobject.gtk.h"

namespace framework {

namespace {

struct GBytesUnref {
  void operator()(GBytes* p) const { g_bytes_unref(p); }
};
struct GUriUnref {
  void operator()(GUri* p) const { g_uri_unref(p); }
};
struct SoupHeadersUnref {
  void operator()(SoupMessageHeaders* p) const { soup_message_headers_unref(p); }
};

// What a scheme wants sent back, free of engine types. The content type is kept apart from the
// other headers because finish has to set it in two places.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

const char* reason_for(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    // Any status not listed gets this text while keeping its own number.
    default:
      return "Internal Server Error";
  }
}

// The body is the reason text itself, so an error is readable when opened directly.
Answer plain(int status) { return {status, reason_for(status), "text/plain", {}}; }

void finish(WebKitURISchemeRequest* request, Answer answer) {
  // The body moves to the heap because the bytes object borrows its buffer instead of copying it.
  // The string is deleted by the callback when the last reference to the bytes goes, which may be
  // after this function has returned.
  auto* body = new std::string(std::move(answer.body));
  std::unique_ptr<GBytes, GBytesUnref> bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), reason_for(answer.status));

  std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  // The engine takes the type from the response; fetch() sees only the header.
  if (!answer.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    soup_message_headers_append(headers.get(), "Content-Type", answer.content_type.c_str());
  }
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
  }
  // The response takes over the headers, hence release(); keeping them in the unique_ptr would
  // free them twice.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Both schemes answer for the host "localhost" alone, in any letter case. A missing or unparsable
// URI or a URI without a host gives false, and the callers answer 404.
bool from_localhost(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::unique_ptr<GUri, GUriUnref> parsed(uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr);
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  return host && g_ascii_strcasecmp(host, "localhost") == 0;
}

struct PageScheme {
  // Only a view: the embedded files must outlive the web context that holds this object.
  std::span<const EmbeddedFile> files;

  Answer answer(WebKitURISchemeRequest* request) const {
    if (!from_localhost(request)) return plain(404);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedFile* file = resolve_page_path(files, path ? path : "");
    // An unknown path is the page's error (404), while an embedded file that fails to inflate is
    // the program's (500).
    if (!file) return plain(404);
    std::optional<std::string> bytes = inflate(*file);
    if (!bytes) return plain(500);
    return {200, std::move(*bytes), std::string(file->mime), {}};
  }
};

struct AssetScheme {
  std::vector<std::filesystem::path> roots;
  std::string origin;

  // Adds the cross-origin headers to whatever compute returns, refusals included. The page has
  // another origin than the assets, so without them its fetch() could read neither the status nor
  // the body; Content-Range also has to be exposed by name before a script sees it.
  Answer answer(WebKitURISchemeRequest* request) const {
    Answer a = compute(request);
    a.headers.emplace_back("Access-Control-Allow-Origin", origin);
    a.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Content-Length");
    return a;
  }

 private:
  Answer compute(WebKitURISchemeRequest* request) const {
    if (!from_localhost(request)) return plain(404);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A missing method passes as GET; g_strcmp0 accepts null, so the HEAD test below copes with it
    // too.
    if (method && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) return plain(405);

    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing path or Range header goes on as an empty string.
    AssetReply reply = serve_asset(path ? path : "", range ? range : "", roots);

    const std::string size = std::to_string(reply.size);
    switch (reply.status) {
      case 200:
      case 206: {
        Answer a{reply.status, std::move(reply.body), std::string(reply.mime), {}};
        if (g_strcmp0(method, "HEAD") == 0) a.body.clear();
        a.headers.emplace_back("Accept-Ranges", "bytes");
        if (reply.status == 206) {
          // Both ends of the range are inclusive: the first 100 bytes of a 1000-byte file give
          // "bytes 0-99/1000".
          a.headers.emplace_back("Content-Range", "bytes " + std::to_string(reply.range.first) + "-" +
                                                      std::to_string(reply.range.last) + "/" + size);
        }
        return a;
      }
      case 416: {
        Answer a = plain(416);
        a.headers.emplace_back("Content-Range", "bytes */" + size);
        return a;
      }
      default:
        return plain(reply.status);
    }
  }
};

// Exceptions stay here: the callbacks return into the engine.
template <typename Scheme>
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  Answer a;
  try {
    a = static_cast<const Scheme*>(data)->answer(request);
  } catch (const std::exception&) {
    a = plain(500);
  }
  finish(request, std::move(a));
}

template <typename Scheme>
void destroy(gpointer data) {
  delete static_cast<Scheme*>(data);
}

}  // namespace

// Each scheme object is handed to the context together with the destroy of the same type. The
// settings are taken by value, so the folder list can be moved out while the scheme names stay
// readable for the loop below.
void register_schemes(WebKitWebContext* context, SchemeSettings settings) {
  webkit_web_context_register_uri_scheme(context, settings.page_scheme.c_str(), on_request<PageScheme>,
                                         new PageScheme{settings.files}, destroy<PageScheme>);
  webkit_web_context_register_uri_scheme(context, settings.asset_scheme.c_str(), on_request<AssetScheme>,
                                         new AssetScheme{std::move(settings.asset_roots), settings.page_origin},
                                         destroy<AssetScheme>);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const std::string& scheme : {settings.page_scheme, settings.asset_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace framework
