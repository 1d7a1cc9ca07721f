// HTTPS through OpenSSL: the certificate is chosen by the server name the client indicates, and
// "http/1.1" is the only application protocol offered.

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <string>
#include <string_view>

#include "webhost/connection.hpp"
#include "webhost/tls.hpp"

namespace webhost::detail {

namespace ssl = asio::ssl;

// The certificates of one listener: names[i] belongs to contexts[i]. newTlsServer fills both,
// after which connection threads only read them, so no lock is needed.
class TlsServer {
public:
    std::vector<std::unique_ptr<ssl::context>> contexts;  // one per certificate, in the given order
    std::vector<std::vector<std::string>> names;          // each certificate's DNS names, lower case

    // The certificate for a server name: an exact name, then a "*." name covering it, else the first.
    size_t choose(std::string_view serverName) const {
        // Brought to the form of the stored names: "Example.COM." becomes "example.com".
        std::string name(serverName);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name.ends_with('.')) name.pop_back();
        // All certificates are tried for the exact name before any wildcard, so a later
        // certificate with the exact name beats an earlier one with a wildcard.
        for (size_t i = 0; i < names.size(); ++i) {
            if (std::find(names[i].begin(), names[i].end(), name) != names[i].end()) return i;
        }
        if (const size_t dot = name.find('.'); dot != std::string::npos && dot > 0) {
            // Replaces the first label only: "a.b.example.com" looks for "*.b.example.com" and is
            // not covered by "*.example.com".
            const std::string wildcard = "*" + name.substr(dot);
            for (size_t i = 0; i < names.size(); ++i) {
                if (std::find(names[i].begin(), names[i].end(), wildcard) != names[i].end()) return i;
            }
        }
        return 0;
    }
};

namespace {

// Uses the stored length rather than a terminating zero. Lower case is what choose() compares
// with.
std::string lowerText(const ASN1_STRING* text) {
    std::string result(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                       static_cast<size_t>(ASN1_STRING_length(text)));
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// The subject alternative DNS names and the common name of a certificate.
std::vector<std::string> certificateNames(X509* certificate) {
    std::vector<std::string> names;
    if (certificate == nullptr) return names;
    // A decoded copy that must be freed here, or null when the certificate has no such extension;
    // the names are copied out first.
    auto* alternatives =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (alternatives != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
            if (name->type == GEN_DNS) names.push_back(lowerText(name->d.dNSName));
        }
        GENERAL_NAMES_free(alternatives);
    }
    // The subject still belongs to the certificate and is not freed. The search from -1 finds the
    // first common name, and a negative index means there is none.
    X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) names.push_back(lowerText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index))));
    return names;
}

// Called by OpenSSL during the handshake, on the connection's thread. A client that indicates no
// name stays with the first certificate.
int chooseCertificate(SSL* connection, int*, void* argument) {
    const auto& server = *static_cast<const TlsServer*>(argument);
    const char* serverName = SSL_get_servername(connection, TLSEXT_NAMETYPE_host_name);
    if (serverName == nullptr) return SSL_TLSEXT_ERR_OK;
    const size_t chosen = server.choose(serverName);
    // Every connection starts on context 0, so only another choice needs the switch.
    if (chosen != 0) SSL_set_SSL_CTX(connection, server.contexts[chosen]->native_handle());
    return SSL_TLSEXT_ERR_OK;
}

// The offer is a row of names, each after a length byte. For 2 "h2" 8 "http/1.1", 12 bytes in all,
// the second round starts at 3, and the selected name begins at 4.
int selectHTTP11(SSL*, const unsigned char** selected, unsigned char* selectedSize, const unsigned char* offered,
                 unsigned int offeredSize, void*) {
    static constexpr std::string_view wanted = "http/1.1";
    for (unsigned int i = 0; i < offeredSize;) {
        const unsigned int size = offered[i];
        // A length that runs past the end stops the search before anything beyond the buffer is
        // read.
        if (i + 1 + size > offeredSize) break;
        if (std::string_view(reinterpret_cast<const char*>(offered + i + 1), size) == wanted) {
            *selected = offered + i + 1;
            *selectedSize = static_cast<unsigned char>(size);
            return SSL_TLSEXT_ERR_OK;
        }
        i += 1 + size;
    }
    // The handshake goes on with no protocol agreed.
    return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

// Builds one context per certificate and fails at the first that can't be used, counting from 1 in
// the message. The server is created on the heap first because the name callback keeps its
// address.
base::Result<std::shared_ptr<TlsServer>> newTlsServer(const std::vector<Certificate>& certificates) {
    auto server = std::make_shared<TlsServer>();
    for (size_t i = 0; i < certificates.size(); ++i) {
        auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
        beast::error_code error;
        // Leaves TLS 1.2 and later. An error here skips the chain loading and is reported by the
        // check after it.
        context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                                 ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                             error);
        if (!error) context->use_certificate_chain(asio::buffer(certificates[i].chainPEM), error);
        if (error) return base::fail("newTlsServer couldn't load certificate {} ({})", i + 1, error.message());
        context->use_private_key(asio::buffer(certificates[i].privateKeyPEM), ssl::context::pem, error);
        if (error) return base::fail("newTlsServer couldn't load the key of certificate {} ({})", i + 1, error.message());
        // A key of another certificate fails the start instead of the later handshakes.
        if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
            return base::fail("newTlsServer couldn't load the key of certificate {} (key does not match)", i + 1);
        }
        // Set on each context, since chooseCertificate may move a connection to any of them.
        SSL_CTX_set_alpn_select_cb(context->native_handle(), selectHTTP11, nullptr);
        server->names.push_back(certificateNames(SSL_CTX_get0_certificate(context->native_handle())));
        server->contexts.push_back(std::move(context));
    }
    // choose() falls back to index 0 and connections start on contexts.front(), so there must be
    // at least one.
    if (server->contexts.empty()) return base::failText("newTlsServer couldn't start without certificates");
    SSL_CTX* first = server->contexts.front()->native_handle();
    SSL_CTX_set_tlsext_servername_callback(first, chooseCertificate);
    // A plain pointer, as the server owns this context. Each connection thread holds a shared_ptr
    // to the server while it serves.
    SSL_CTX_set_tlsext_servername_arg(first, server.get());
    return server;
}

void serveTlsConnection(TlsServer& tls, ConnectionSlot& slot, AcceptedSocket&& accepted,
                        const ConnectionSettings& settings) {
    // Declared before the TLS stream, which only refers to it and so must be destroyed first.
    deadlineStream plain(std::move(accepted.socket), slot);
    ssl::stream<deadlineStream&> stream(plain, *tls.contexts.front());
    // Gives the handshake a deadline, so a client that connects and stays silent can't keep the
    // thread.
    plain.expires_after(settings.timeouts.read);
    beast::error_code error;
    stream.handshake(ssl::stream_base::server, error);
    if (!error) {
        serveRequests(stream, slot, settings);
        // Closing TLS also waits for the client's closing message, so it gets a deadline of its
        // own, the shorter of the two times. Its error is ignored, as the connection is closed
        // next anyway.
        plain.expires_after(std::min<std::chrono::milliseconds>(settings.timeouts.write, lingerTime));
        stream.shutdown(error);
    }
    plain.close();
}

}  // namespace webhost::detail
