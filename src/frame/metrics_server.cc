/*
 * Checks a listen address, then runs a small HTTP daemon that answers /metrics with text produced
 * afresh for each request. ParseListenAddress splits and checks the text without looking up the
 * host; Start resolves it and hands the daemon a pointer to the stored render function. Answer
 * then calls that function on the daemon's thread, so the function must be fit to run beside the
 * rest of the process.
 */
#include "frame/metrics_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace korrbuch::frame {
namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

MHD_Result Reply(MHD_Connection* connection, unsigned int code, const std::string& body,
                 const char* type) {
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                      MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  const MHD_Result r = MHD_queue_response(connection, code, response);
  // This gives up our own reference; a queued response stays alive through the one the connection
  // holds.
  MHD_destroy_response(response);
  return r;
}

// libmicrohttpd's request handler, on its thread.
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*upload_data*/,
                  std::size_t* upload_data_size, void** /*req_cls*/) {
  const auto* render = static_cast<const std::function<std::string()>*>(cls);
  if (*upload_data_size != 0) {
    *upload_data_size = 0;  // a body is not read
    // Setting the size to 0 marks the data as consumed, and the library calls again later; the
    // reply is given on a call that carries no body data.
    return MHD_YES;
  }
  const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
                   std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  if (!get) return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", "text/plain");
  if (std::strcmp(url, "/metrics") != 0) {
    return Reply(connection, MHD_HTTP_NOT_FOUND, "korrbuch serves /metrics\n", "text/plain");
  }
  return Reply(connection, MHD_HTTP_OK, (*render)(), kContentType);
}

}  // namespace

bool ParseListenAddress(std::string_view text, ListenAddress* out, std::string* why) {
  *out = ListenAddress{};
  // The last colon divides host and port, so "[::1]:9464" gives "[::1]" and "9464". A bare "::1"
  // gives the host ":", which the colon test below refuses.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    *why = "expected ADDRESS:PORT, for example 127.0.0.1:9464";
    return false;
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') {
      *why = "an IPv6 address stands in brackets, for example [::1]:9464";
      return false;
    }
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    *why = "an IPv6 address stands in brackets, for example [::1]:9464";
    return false;
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The end check refuses trailing text such as "94x", and the range check comes before the
  // narrowing to 16 bits, where 65536 would turn into 0.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    *why = "the port must be a number from 0 to 65535";
    return false;
  }
  out->host = std::string(host);
  out->port = static_cast<std::uint16_t>(value);
  return true;
}

void MetricsServer::DaemonStop::operator()(MHD_Daemon* d) const { MHD_stop_daemon(d); }

MetricsServer::MetricsServer() = default;
// Members go in reverse order of declaration, so daemon_ is stopped before render_, which its
// thread calls, is destroyed.
MetricsServer::~MetricsServer() = default;

bool MetricsServer::Start(const ListenAddress& address, std::function<std::string()> render,
                          std::string* why) {
  // Stored in the object before the daemon starts, since the daemon keeps the address of render_
  // and may call it at once.
  render_ = std::move(render);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *why = "cannot resolve " + address.host + ": " + gai_strerror(rc);
    return false;
  }
  const std::unique_ptr<addrinfo, AddrInfoFree> owned(found);
  unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
  // The flag has to match the family of the socket address passed below.
  if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
  daemon_.reset(MHD_start_daemon(
      flags, address.port, nullptr, nullptr, &Answer, &render_, MHD_OPTION_SOCK_ADDR,
      found->ai_addr, MHD_OPTION_CONNECTION_LIMIT, 16U, MHD_OPTION_CONNECTION_TIMEOUT, 10U,
      MHD_OPTION_END));
  if (daemon_ == nullptr) {
    *why = "cannot listen on " + address.host + " port " + port +
           " (address in use, or not an address of this host)";
    return false;
  }
  // With port 0 the system picks the port, so the real one is asked of the daemon; the requested
  // port is the fallback.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : address.port;
  return true;
}

}  // namespace korrbuch::frame
