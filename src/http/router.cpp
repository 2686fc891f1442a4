/*
 * Finds the route for a request by comparing path segments one by one, and puts paths into
 * canonical form. Patterns are split once in add(); match() splits the request path with
 * PathSegments, tries every route and keeps the most specific fit, so registration order only
 * settles full ties. The pointer it returns and stores in the request points into routes_, so all
 * routes must be added before matching starts.
 */
#include "http/router.h"

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <optional>

namespace vantrel::http {

// The size check comes first because front() and back() need a non-empty segment.
static bool isParam(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

// Splits before decoding, so an escaped slash stays inside its segment: "/a%2Fb/c" gives "a/b" and
// "c". A trailing slash gives a last empty segment, and "/" gives a single empty one.
std::optional<std::vector<std::string>> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    size_t slash = path.find('/');
    auto decoded = percentDecode(path.substr(0, slash), false);
    if (!decoded) return std::nullopt;
    segments.push_back(std::move(*decoded));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

void Router::add(std::string method, std::string pattern, std::string operationId,
                 Handler handler) {
  Route route{
      std::move(method), std::move(pattern), std::move(operationId), std::move(handler), {}};
  // Reads route.pattern because `pattern` has already been moved from.
  route.segments = *splitPath(route.pattern);
  routes_.push_back(std::move(route));
}

// Whether `a` is more specific than `b`: at the first segment where one is a literal and the
// other a parameter, the literal wins.
static bool moreSpecific(const Route& a, const Route& b) {
  for (size_t i = 0; i < a.segments.size() && i < b.segments.size(); ++i) {
    bool pa = isParam(a.segments[i]);
    bool pb = isParam(b.segments[i]);
    // For "/a/b/{y}" against "/a/{x}/c" the second segment decides, and the first pattern wins
    // whatever follows.
    if (pa != pb) return !pa;
  }
  return false;
}

// The request's path split into segments. A path without escapes, which is nearly every one, is
// split into views of itself without allocating; one with escapes is decoded.
class PathSegments {
 public:
  // The views point into `path` or into decoded_, so the caller's path must outlive this object. A
  // malformed escape leaves both ok_ and decoded_ unset, which makes ok() false.
  explicit PathSegments(std::string_view path) {
    if (path.find('%') != std::string_view::npos) {
      decoded_ = splitPath(path);
      if (decoded_) views_.assign(decoded_->begin(), decoded_->end());
      return;
    }
    ok_ = true;
    if (path.starts_with('/')) path.remove_prefix(1);
    for (;;) {
      size_t slash = path.find('/');
      views_.push_back(path.substr(0, slash));
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
  }
  bool ok() const { return ok_ || decoded_.has_value(); }
  size_t size() const { return views_.size(); }
  std::string_view operator[](size_t i) const { return views_[i]; }

 private:
  bool ok_ = false;
  std::optional<std::vector<std::string>> decoded_;
  // Up to 8 segments are held without a heap allocation.
  boost::container::small_vector<std::string_view, 8> views_;
};

const Route* Router::match(Request& request) const {
  if (request.route) return request.route;
  const PathSegments segments(request.path);
  if (!segments.ok()) return nullptr;
  const Route* best = nullptr;
  for (const auto& route : routes_) {
    bool methodOk =
        route.method == request.method || (request.method == "HEAD" && route.method == "GET");
    if (!methodOk || route.segments.size() != segments.size()) continue;
    bool ok = true;
    for (size_t i = 0; ok && i < segments.size(); ++i) {
      // A parameter needs a non-empty value, so "/requirements/" does not match
      // "/requirements/{id}".
      ok = isParam(route.segments[i]) ? !segments[i].empty() : route.segments[i] == segments[i];
    }
    if (!ok) continue;
    // An exact HEAD route beats the GET fallback; otherwise the more literal pattern wins.
    if (!best || moreSpecific(route, *best) ||
        (!moreSpecific(*best, route) && route.method == request.method &&
         best->method != request.method)) {
      // The method only breaks ties: for HEAD "/a/b", a GET route "/a/b" still beats a HEAD route
      // "/a/{x}".
      best = &route;
    }
  }
  if (best) {
    // Parameters are stored only for the final winner, so candidates beaten on the way leave none
    // behind. "{id}" against "42" stores "id" with "42".
    request.params.clear();
    for (size_t i = 0; i < segments.size(); ++i) {
      const auto& seg = best->segments[i];
      if (isParam(seg)) request.params.emplace_back(seg.substr(1, seg.size() - 2), segments[i]);
    }
    request.route = best;
  }
  return best;
}

bool isCleanPath(std::string_view path) {
  if (!path.starts_with('/')) return false;
  // The bound includes path.size() so that the empty segment after a trailing slash is visited
  // too. "/a/" passes, while "/a//b" fails at its empty middle segment.
  for (size_t pos = 1; pos <= path.size();) {
    size_t slash = std::min(path.find('/', pos), path.size());
    std::string_view part = path.substr(pos, slash - pos);
    // Only the last segment may be empty: that is a trailing slash.
    if (part == "." || part == ".." || (part.empty() && slash != path.size())) return false;
    pos = slash + 1;
  }
  return true;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> parts;
  bool trailing = path.back() == '/';
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped, so the result never climbs above
      // "/".
      if (!parts.empty()) parts.pop_back();
    } else if (part != "." && !part.empty()) {
      parts.push_back(part);
    }
    pos = slash + 1;
  }
  std::string out;
  for (auto part : parts) out.append("/").append(part);
  // "/a/./b/../c/" leaves the parts "a" and "c" and becomes "/a/c/"; "/a/.." leaves none and
  // becomes "/".
  if (out.empty() || (trailing && out != "/")) out.push_back('/');
  return out;
}

}  // namespace vantrel::http
