#include "imagesearch/search.hpp"

#include <thread>

#include "base/channel.hpp"
#include "imagesearch/google.hpp"

namespace imagesearch {

FindResult Find(std::string_view query) { return findWith(query, {searchFunction(searchGoogle)}); }

FindResult findWith(std::string_view query, const std::vector<searchFunction>& backends) {
    base::Channel<std::optional<base::Error>> errors;
    base::Channel<std::vector<std::string>> results;
    const std::string text(query);

    std::vector<std::jthread> tasks;
    tasks.reserve(backends.size());
    for (const searchFunction& backend : backends) {
        tasks.emplace_back([&errors, &results, &backend, &text] {
            auto found = backend(text);
            if (found) {
                errors.send(std::nullopt);
                results.send(std::move(*found));
            } else {
                errors.send(found.error());
                results.send({});
            }
        });
    }

    FindResult result;
    for (std::size_t i = 0; i < backends.size(); ++i) {
        std::optional<base::Error> error = errors.receive().value_or(std::nullopt);
        if (error && !result.error) result.error = std::move(error);
        std::vector<std::string> urls = results.receive().value_or(std::vector<std::string>{});
        result.URLs.insert(result.URLs.end(), std::make_move_iterator(urls.begin()), std::make_move_iterator(urls.end()));
    }
    return result;
}

}  // namespace imagesearch
