/*
 * Starts an HTTPS server and connects to it with a TLS client to check certificate choice,
 * protocol negotiation, redirects and file bodies. Certificates are made in memory by selfSigned,
 * and each host gets a handler that writes its own label and the request's host, so a reply's body
 * tells which host handled it. The shared fixture starts a server with two hosts, while the file
 * test builds its own. Ports are known only after Start has succeeded, so clients are made from
 * httpsPort() or httpPort() afterwards.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "file_answers.hpp"
#include "http_client.hpp"
#include "support/temporary.hpp"
#include "webhost/server.hpp"

namespace {

using webhost::Request;
using webhost::Response;
using webhosttest::Client;
using webhosttest::request;

// BIO_get_mem_data gives a pointer into the BIO's own buffer, without a terminating zero. The text
// is therefore copied by length, and this must happen before BIO_free.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

// A fresh self-signed certificate for the DNS names, the first also its common name.
webhost::Certificate selfSigned(const std::vector<std::string>& names) {
    // P-256 keys are quick to generate, which matters because certificates are made anew for each
    // test. names must hold at least one entry, as names[0] is read below.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (key == nullptr || certificate == nullptr) throw std::runtime_error("couldn't make a certificate");
    // The stored value counts from zero, so 2 means X.509 version 3, the version that allows
    // extensions such as the alternative names.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Validity starts an hour ago, so a small clock difference can't make the certificate not yet
    // valid, and ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(names[0].c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, subject);
    std::string alternatives;
    // For {"beta.test", "*.beta.test"} this gives "DNS:beta.test,DNS:*.beta.test".
    for (const std::string& name : names) alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + name;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternatives.c_str());
    // X509_add_ext stores a copy, so the extension made here still has to be freed. The -1 appends
    // it.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    // Signing comes last because the signature covers the fields and extensions set above; a later
    // change would invalidate it.
    X509_sign(certificate, key, EVP_sha256());

    BIO* certificateBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    webhost::Certificate result{bioText(certificateBio), bioText(keyBio)};
    BIO_free(certificateBio);
    BIO_free(keyBio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

// The text is captured by value because the handler outlives this call. For host alpha.test,
// answer("alpha") replies "alpha alpha.test".
webhost::Handler answer(std::string text) {
    return [text](Response& response, const Request& request) { response.write(text + " " + request.host); };
}

// The order of the certificates matters: alpha.test comes first and is what clients with an
// unknown or empty server name receive. A fatal failure in SetUp keeps GoogleTest from running the
// test body, so the tests use server without checking it.
class WebHostTls : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<webhost::Server>(
            std::vector<webhost::Host>{{"alpha.test", answer("alpha")}, {"beta.test", answer("beta")}},
            std::vector<webhost::Certificate>{selfSigned({"alpha.test"}), selfSigned({"beta.test", "*.beta.test"})},
            std::vector<std::shared_ptr<webhost::DomainChallenge>>{});
        // Port 0 lets the system pick free ports, so parallel runs don't collide.
        const auto started = server->Start("127.0.0.1", 0, 0);
        ASSERT_TRUE(started) << started.error().message();
        ASSERT_NE(server->httpsPort(), 0);
        ASSERT_NE(server->httpsPort(), server->httpPort());
    }
    std::unique_ptr<webhost::Server> server;
};

TEST_F(WebHostTls, ChoosesTheCertificateByServerNameAndSpeaksHttp11) {
    struct Case {
        std::string serverName;
        std::string certificate;
    };
    // The expected value is the common name, the first name given to selfSigned, so a match
    // through *.beta.test still reports beta.test.
    const std::vector<Case> cases = {
        {"beta.test", "beta.test"},
        {"BETA.test", "beta.test"},
        {"www.beta.test", "beta.test"},  // by the wildcard name
        {"alpha.test", "alpha.test"},
        {"unknown.test", "alpha.test"},  // the first certificate
        {"", "alpha.test"},
    };
    for (const Case& c : cases) {
        // The client lists h2 first, so getting http/1.1 shows that the server chooses by what it
        // speaks and not by the client's order.
        Client client(server->httpsPort(), {c.serverName, {"h2", "http/1.1"}});
        EXPECT_EQ(client.peerCommonName(), c.certificate) << c.serverName;
        EXPECT_EQ(client.negotiatedProtocol(), "http/1.1") << c.serverName;
    }

    // One connection carries both requests and the redirect below, so a reply that left bytes
    // behind or closed the connection would break the next one.
    Client client(server->httpsPort(), {"beta.test", {"http/1.1"}});
    for (int i = 0; i < 2; ++i) {
        client.send(request("GET", "/", "beta.test"));
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "beta beta.test");
    }
    // The redirect goes to the host's main name but keeps port 8443 from the request, although the
    // server listens on another port.
    client.send(request("GET", "/", "www.beta.test:8443"));
    const auto redirect = client.receive();
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->header("Location"), "https://beta.test:8443");
}

// With no protocol in common the handshake still succeeds. No protocol is selected, hence the
// empty string, and the connection carries HTTP/1.1.
TEST_F(WebHostTls, ClientsWithoutHttp11InTheirOffersStillGetHttp11) {
    Client client(server->httpsPort(), {"alpha.test", {"h2"}});
    EXPECT_EQ(client.negotiatedProtocol(), "");
    client.send(request("GET", "/", "alpha.test"));
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "alpha alpha.test");
}

// Through TLS the file is read and written in pieces: the same answers as over plain HTTP.
TEST(WebHostTlsFiles, AFileBodyIsSentWholeAndKeepsTheConnectionInStep) {
    // Declared before the server, so it is destroyed after it and the file exists for as long as
    // the server can read it.
    testsupport::TemporaryDirectory directory;
    const std::string large = webhosttest::largeFileContent();
    testsupport::writeTestFile(directory.file("large"), large);
    webhost::Server server({{"files.test", webhosttest::fileAnswer(directory.file("large"))}},
                           {selfSigned({"files.test"})}, {});
    const auto started = server.Start("127.0.0.1", 0, 0);
    ASSERT_TRUE(started) << started.error().message();
    Client client(server.httpsPort(), {"files.test", {"http/1.1"}});
    webhosttest::expectFileAnswers(client, "files.test", large);
}

// The same server object answers on its plain port with the same handlers, without redirecting to
// HTTPS.
TEST_F(WebHostTls, PlainHttpIsServedBesideIt) {
    EXPECT_EQ(webhosttest::roundTrip(server->httpPort(), request("GET", "/", "alpha.test")).body, "alpha alpha.test");
}

}  // namespace
