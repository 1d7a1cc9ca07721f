#pragma once
// Answers ACME HTTP-01 validation requests ("/.well-known/acme-challenge/<token>") for a set of host
// names: GET serves the current token's value; POST with the right "X-Password" sets token and value.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "webhost/server.hpp"

namespace webhost {

class DomainChallenge {
public:
    DomainChallenge(std::vector<std::string> hosts, std::string password);

    void ServeHTTP(Response& response, const Request& request);
    // Replaces the stored name and value; "Invalid password" changes nothing.
    base::Status Set(std::string name, std::string value, std::string_view password);
    // The stored value when the name is the stored one, else "Invalid name".
    base::Result<std::string> Get(std::string_view name) const;
    // Whether the challenge answers for the host name (compared byte for byte).
    bool servesHost(std::string_view hostName) const;

private:
    void getDomainChallenge(Response& response, const Request& request);
    void setDomainChallenge(Response& response, const Request& request);

    const std::vector<std::string> hosts;
    const std::string password;
    mutable std::mutex mutex_;
    std::string name;
    std::string value;
};

std::shared_ptr<DomainChallenge> NewDomainChallenge(std::vector<std::string> hosts, std::string password);

}  // namespace webhost
