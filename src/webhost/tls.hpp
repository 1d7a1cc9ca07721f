#pragma once
// The TLS layer of HTTPS listeners, one implementation per TLS library (or one that refuses HTTPS).

#include <memory>
#include <vector>

#include "base/error.hpp"
#include "webhost/server.hpp"

namespace webhost::detail {

struct AcceptedSocket;
struct ConnectionSettings;
struct ConnectionSlot;
class TlsServer;

// Loads the certificates; the first is the one served when the client's server name matches none.
base::Result<std::shared_ptr<TlsServer>> newTlsServer(const std::vector<Certificate>& certificates);

// Serves one accepted connection through TLS, on the connection's thread.
void serveTlsConnection(TlsServer& tls, ConnectionSlot& slot, AcceptedSocket&& accepted,
                        const ConnectionSettings& settings);

}  // namespace webhost::detail
