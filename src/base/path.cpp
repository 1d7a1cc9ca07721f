/*
 * Path handling on text alone, without asking the file system. Only "/" separates elements; a
 * backslash is an ordinary character. Joining goes through the cleaning step, so its results are
 * already in shortest form.
 */
#include "base/path.hpp"

namespace base {

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path[0] == '/';
    const size_t n = path.size();
    std::string out;
    out.reserve(n);
    size_t r = 0;
    // Moves past each ".." that is kept, so a later one cannot cancel it: "a/../../b" becomes
    // "../b".
    size_t dotdot = 0;  // index in out where ".." must stop backtracking
    if (rooted) {
        out.push_back('/');
        r = 1;
        dotdot = 1;
    }
    while (r < n) {
        if (path[r] == '/') {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
            // Reading `path[r + 1]` was in range, as the branch before takes a final lone dot.
            r += 2;
            if (out.size() > dotdot) {
                size_t w = out.size() - 1;
                while (w > dotdot && out[w] != '/') --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out.push_back('/');
                out += "..";
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
            for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
        }
    }
    if (out.empty()) return ".";
    return out;
}

// The child is always appended, even when rooted: "a" and "/b" give "a/b", while "a" and "../b"
// give "b".
std::string joinPath(std::string_view parent, std::string_view child) {
    if (parent.empty() && child.empty()) return "";
    if (parent.empty()) return cleanPath(child);
    if (child.empty()) return cleanPath(parent);
    std::string joined;
    joined.reserve(parent.size() + 1 + child.size());
    joined.append(parent).push_back('/');
    joined.append(child);
    return cleanPath(joined);
}

// "a/b//" gives "b" and "///" gives "/". The result may point into `path`.
std::string_view lastElement(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return "/";
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace base
