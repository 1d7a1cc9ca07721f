/*
 * Runs each backend in its own thread, waits until all have answered or the time is up, and merges
 * the answers in backend order. Threads that answered are joined at once; late ones move to a
 * global list, which is swept whenever another late task is added. The answers live in a
 * shared_ptr held by every task, so a late one still has a valid place to write. One mutex guards
 * them, another the list.
 */
#include "imagesearch/search.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "imagesearch/google.hpp"
#include "imagesearch/http.hpp"
#include "imagesearch/steam.hpp"
#include "imagesearch/wikipedia.hpp"

namespace imagesearch {
namespace {

// What the backends of one search have answered; shared with tasks that may outlive the search.
struct Answers {
    explicit Answers(std::size_t count) : answers(count), answered(count, false) {}
    std::mutex mutex;
    std::condition_variable arrived;
    // Backends that have not answered yet; reaching zero ends the wait early.
    std::size_t pending = 0;
    // One slot per backend: an empty optional means no answer yet, a filled one holds either URLs
    // or the backend's error.
    std::vector<std::optional<base::Result<std::vector<std::string>>>> answers;
    std::vector<bool> answered;
};

// Tasks of searches that stopped waiting for them. Never destroyed: the program may end while one still runs.
struct Abandoned {
    std::thread task;
    // Set as the task's last step, so joining a task whose flag is set hardly waits.
    std::shared_ptr<std::atomic<bool>> done;
};
std::mutex abandonedMutex;
auto* abandoned = new std::vector<Abandoned>;

// Keeps a late task, and joins those that have ended since.
void abandon(Abandoned late) {
    std::vector<Abandoned> ended;
    {
        std::lock_guard lock(abandonedMutex);
        for (auto task = abandoned->begin(); task != abandoned->end();) {
            if (task->done->load()) {
                // Ended tasks are only moved out under the lock and joined after its release, so
                // other searches are not held up by a join.
                ended.push_back(std::move(*task));
                task = abandoned->erase(task);
            } else {
                ++task;
            }
        }
        abandoned->push_back(std::move(late));
    }
    for (Abandoned& task : ended) task.task.join();
}

}  // namespace

void waitForAbandonedSearchTasks() {
    std::vector<Abandoned> tasks;
    {
        std::lock_guard lock(abandonedMutex);
        // Takes the whole list, so the lock is free during the joins; a task abandoned after this
        // point is not waited for.
        tasks.swap(*abandoned);
    }
    for (Abandoned& task : tasks) task.task.join();
}

FindResult Find(std::string_view query) { return findWith(query, searchBackends(), backendTimeLimit); }

std::vector<searchFunction> searchBackends() {
    return {searchFunction(searchGoogle), searchFunction(searchSteam), searchFunction(searchWikipedia)};
}

FindResult findWith(std::string_view query, const std::vector<searchFunction>& backends,
                    std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto shared = std::make_shared<Answers>(backends.size());
    shared->pending = backends.size();
    std::vector<Abandoned> tasks;
    // With the room reserved, push_back need not allocate while a thread is running; an exception
    // there would destroy a joinable std::thread, which ends the program.
    tasks.reserve(backends.size());
    for (std::size_t i = 0; i < backends.size(); ++i) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The task owns copies of the backend and the query text, since the caller's may be gone
        // by the time a late task uses them.
        std::thread task([shared, done, i, backend = backends[i], text = std::string(query)] {
            auto found = backend(text);
            {
                std::lock_guard lock(shared->mutex);
                shared->answers[i] = std::move(found);
                shared->answered[i] = true;
                --shared->pending;
                shared->arrived.notify_all();
            }
            done->store(true);
        });
        tasks.push_back({std::move(task), std::move(done)});
    }

    std::vector<std::optional<base::Result<std::vector<std::string>>>> answers;
    std::vector<bool> answered;
    {
        std::unique_lock lock(shared->mutex);
        // The predicate covers spurious wakeups and answers that came before the wait began; with
        // no backends it returns at once.
        shared->arrived.wait_until(lock, deadline, [&] { return shared->pending == 0; });
        answers = std::move(shared->answers);
        // Copied under the same lock as the answers are taken, so both agree: a task that answers
        // a moment later counts as late in both.
        answered = shared->answered;
        // Tasks that answer later write into the emptied slots of a search nobody reads.
        shared->answers.assign(answers.size(), std::nullopt);
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Every thread must be joined or handed over here, because destroying a joinable one ends
        // the program. An answered task has only its flag left to set, so this join is short.
        if (answered[i]) tasks[i].task.join();
        else abandon(std::move(tasks[i]));
    }

    FindResult result;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        std::optional<base::Error> error;
        if (!answers[i]) {
            error = base::Error(fmt::format("Find couldn't get the answer of backend {} within {} ms", i + 1,
                                            limit.count()));
        } else if (!*answers[i]) {
            error = answers[i]->error();
        } else {
            for (std::string& url : **answers[i]) {
                // Leaves only this backend's loop; later backends are still looked at for errors.
                if (result.URLs.size() == maximumFound) break;
                // insert copies the URL into the set, so moving it into the result afterwards is
                // fine. A repeat keeps the place of its first appearance.
                if (seen.insert(url).second) result.URLs.push_back(std::move(url));
            }
        }
        // First means first in backend order, not the earliest in time.
        if (error && !result.error) result.error = std::move(error);
    }
    return result;
}

}  // namespace imagesearch
