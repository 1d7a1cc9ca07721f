// For builds without a TLS library: HTTPS listeners fail to start.

#include "webhost/tls.hpp"

namespace webhost::detail {

class TlsServer {};

base::Result<std::shared_ptr<TlsServer>> newTlsServer(const std::vector<Certificate>&) {
    return base::failText("HTTPS is not available in this build");
}

void serveTlsConnection(TlsServer&, ConnectionSlot&, AcceptedSocket&&, const ConnectionSettings&) {}

}  // namespace webhost::detail
