// The HTTP server that serves GET /metrics from a thread of its own
// (libmicrohttpd's), bound to one address and port. It renders the figures
// handed to it by a function; it never touches the database.
#ifndef KORRBUCH_FRAME_METRICS_SERVER_H_
#define KORRBUCH_FRAME_METRICS_SERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct MHD_Daemon;

namespace korrbuch::frame {

// ADDRESS:PORT as --metrics takes it: an IPv4 address, a bracketed IPv6
// address ("[::1]:9464") or a host name, then a port 0..65535 (0: any free
// port). False with *why when it is not of that form.
struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;
};
bool ParseListenAddress(std::string_view text, ListenAddress* out, std::string* why);

class MetricsServer {
 public:
  MetricsServer();
  ~MetricsServer();  // stops the thread
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds to `address` (resolved numerically first, then as a host name;
  // the first address found) and serves `render`'s text at /metrics, 404
  // elsewhere, 405 for anything but GET and HEAD. False with *why when the
  // address cannot be resolved or bound.
  bool Start(const ListenAddress& address, std::function<std::string()> render,
             std::string* why);

  // The port bound (the one chosen when 0 was asked for); 0 before Start.
  std::uint16_t port() const { return port_; }

 private:
  struct DaemonStop {
    void operator()(MHD_Daemon* d) const;
  };
  std::function<std::string()> render_;
  std::unique_ptr<MHD_Daemon, DaemonStop> daemon_;
  std::uint16_t port_ = 0;
};

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_METRICS_SERVER_H_
