/*
 * Keeps one name and value pair in memory and serves it over HTTP. ServeHTTP picks the reader or
 * the writer by method, both take the name from the request target, and both end in Get or Set,
 * where the mutex guards the pair. The host list and the password are const after construction, so
 * they are read without the lock.
 */
#include "webhost/domainchallenge.hpp"

#include <algorithm>

namespace webhost {

namespace {

constexpr size_t challengePrefixSize = std::string_view("/.well-known/acme-challenge/").size();

// Everything after the prefix, undecoded, query included.
std::string tokenName(const Request& request) {
    // The length check keeps substr from throwing on a short target. The prefix has 28 characters,
    // so a target of 31 yields the last 3.
    return request.target.size() >= challengePrefixSize ? request.target.substr(challengePrefixSize) : "";
}

// Takes as long for every password of a given length, wrong or right.
bool samePassword(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

DomainChallenge::DomainChallenge(std::vector<std::string> hosts, std::string password)
    : hosts(std::move(hosts)), password(std::move(password)) {}

std::shared_ptr<DomainChallenge> NewDomainChallenge(std::vector<std::string> hosts, std::string password) {
    return std::make_shared<DomainChallenge>(std::move(hosts), std::move(password));
}

void DomainChallenge::ServeHTTP(Response& response, const Request& request) {
    if (request.method == "GET") {
        getDomainChallenge(response, request);
    } else if (request.method == "POST") {
        setDomainChallenge(response, request);
    } else {
        response.writeHeader(404);
    }
}

void DomainChallenge::getDomainChallenge(Response& response, const Request& request) {
    const auto found = Get(tokenName(request));
    if (!found) {
        response.writeHeader(404);
        return;
    }
    response.writeHeader(200);
    response.write(*found);
}

void DomainChallenge::setDomainChallenge(Response& response, const Request& request) {
    // Leaves the stored pair as it was and writes no status here.
    if (request.bodyFailed) return;
    if (!Set(tokenName(request), request.body, request.headers.get("X-Password"))) {
        response.writeHeader(404);
        return;
    }
    response.writeHeader(200);
}

base::Status DomainChallenge::Set(std::string newName, std::string newValue, std::string_view givenPassword) {
    if (!samePassword(givenPassword, password)) return base::failText("Invalid password");
    std::lock_guard lock(mutex_);
    // Both fields change under one lock, so Get can't pair the new name with the old value.
    name = std::move(newName);
    value = std::move(newValue);
    return base::ok();
}

base::Result<std::string> DomainChallenge::Get(std::string_view wanted) const {
    std::lock_guard lock(mutex_);
    if (wanted != name) return base::failText("Invalid name");
    // The result is built before the lock is released, so a concurrent Set can't change the string
    // during the copy.
    return value;
}

bool DomainChallenge::servesHost(std::string_view hostName) const {
    return std::find(hosts.begin(), hosts.end(), hostName) != hosts.end();
}

}  // namespace webhost
