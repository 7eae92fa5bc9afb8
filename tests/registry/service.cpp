/*
 * Serves the in-memory registry by checking the bearer token and then dispatching each request
 * either to the draft, review, findings and assistant handlers or to the catalogue. Impl owns the
 * configured token, the catalogue, one mutex, and the Drafts, Reviews and Findings objects that
 * are built over that catalogue. Answer checks the Authorization header and classifies the
 * presented token as member or not. It then takes the mutex and asks Route for a road and an
 * answer. Unmatched requests are released to the catalogue without the lock. Matched ones are
 * checked against the road and answered while the lock is held.
 */
#include "registry/service.h"

#include <functional>
#include <mutex>
#include <utility>

#include "base/tokens.h"
#include "registry/answers.h"
#include "registry/assist.h"
#include "registry/drafts.h"
#include "registry/findings.h"
#include "registry/reviews.h"

namespace testing_support {

namespace {

// Any admits every token that passed the bearer check, Owner refuses member tokens, and Member
// admits only member tokens, as Answer enforces.
enum class Road { Any, Owner, Member };

// The trailing space is part of the prefix, so both the stripping and the exact-header comparison
// in Answer include it.
constexpr std::string_view kBearer = "Bearer ";

}  // namespace

struct Service::Impl {
  explicit Impl(std::string t, std::size_t generated)
      : token(std::move(t)),
        catalogue(generated),
        drafts(catalogue),
        reviews(catalogue),
        findings(catalogue) {}

  const std::string token;
  // Declared before drafts, reviews and findings, which are constructed with a reference to it, so
  // declaration order guarantees it is initialised first.
  Catalogue catalogue;
  // Serialises the write routes' state; the catalogue guards its own.
  std::mutex mu;
  Drafts drafts;
  Reviews reviews;
  Findings findings;

  // The route's road and answer, or nullopt when this layer does not serve it.
  std::optional<std::pair<Road, std::function<Reply()>>> Route(const RecordedRequest& r) {
    using Answer = std::function<Reply()>;
    // Method and path must match whole, so "/recipes/draft" never matches the "/recipes" route.
    auto at = [&](std::string_view method, std::string_view path) {
      return r.method == method && r.path == path;
    };
    auto route = [](Road road, Answer a) { return std::optional(std::pair(road, std::move(a))); };
    // Each answer captures the request and this object by reference, so it is only valid while
    // Answer is still running, which is where it is called.
    if (at("POST", "/recipes")) return route(Road::Owner, [&] { return drafts.Create(r); });
    if (at("PATCH", "/recipes/draft")) return route(Road::Owner, [&] { return drafts.Edit(r); });
    if (at("DELETE", "/recipes/draft")) {
      return route(Road::Owner, [&] { return drafts.Delete(r); });
    }
    if (at("POST", "/recipes/publish")) {
      return route(Road::Owner, [&] { return drafts.Publish(r); });
    }
    if (at("POST", "/contributions/recipes")) {
      return route(Road::Member, [&] { return drafts.Contribute(r); });
    }
    if (at("POST", "/reviews")) return route(Road::Any, [&] { return reviews.Add(r); });
    if (at("GET", "/reviews")) return route(Road::Any, [&] { return reviews.List(r); });
    if (at("GET", "/freshness")) return route(Road::Any, [&] { return reviews.Freshness(r); });
    if (at("GET", "/sources")) return route(Road::Any, [&] { return reviews.Due(r); });
    if (at("POST", "/findings")) {
      return route(Road::Owner, [&] { return findings.Submit(r, false); });
    }
    if (at("POST", "/contributions/findings")) {
      return route(Road::Member, [&] { return findings.Submit(r, true); });
    }
    if (at("POST", "/findings/transition")) {
      return route(Road::Owner, [&] { return findings.Transition(r); });
    }
    if (at("POST", "/findings/correction")) {
      return route(Road::Owner, [&] { return findings.Correction(r); });
    }
    if (at("POST", "/findings/fold")) return route(Road::Owner, [&] { return findings.Fold(r); });
    if (at("GET", "/findings")) return route(Road::Any, [&] { return findings.List(r); });
    if (at("GET", "/findings/item")) return route(Road::Any, [&] { return findings.Item(r); });
    if (at("POST", "/assist")) {
      return route(Road::Any, [&] { return AssistReply(catalogue, r); });
    }
    // Inspect runs now, during routing and under the lock, rather than being deferred; its reply
    // is copied into the answer. When it has none, routing falls through to nullopt and the
    // catalogue answers instead.
    if (at("GET", "/recipes/inspect")) {
      // A draft answers for itself; anything else is the catalogue's.
      if (auto reply = drafts.Inspect(r)) return route(Road::Any, [reply] { return *reply; });
    }
    return std::nullopt;
  }
};

Service::Service(std::string token, std::size_t generated)
    : impl_(std::make_unique<Impl>(std::move(token), generated)) {}

Service::~Service() = default;

const Catalogue& Service::catalogue() const { return impl_->catalogue; }

std::optional<Reply> Service::Answer(const RecordedRequest& r) {
  const std::string header = r.Header("authorization").value_or("");
  const std::string presented = header.starts_with(kBearer) ? header.substr(kBearer.size()) : "";
  // With no token configured, any header or none passes. Otherwise the whole header must equal
  // "Bearer " plus the token, so "Bearer owner-secretx" fails, and member status then follows from
  // the configured token itself.
  if (!impl_->token.empty() && header != std::string(kBearer) + impl_->token) {
    return answers::Unauthorized("missing or invalid bearer token");
  }
  const bool member = base::IsMemberToken(presented);
  // Locked before Route because Inspect reads draft state while routing.
  std::unique_lock<std::mutex> lock(impl_->mu);
  auto route = impl_->Route(r);
  if (!route) {
    // The catalogue's readers run side by side.
    lock.unlock();
    return impl_->catalogue.Answer(r);
  }
  // The road is checked before the answer runs, so a refused request never touches the handlers'
  // state.
  if (route->first == Road::Owner && member) return answers::Forbidden("owner token required");
  if (route->first == Road::Member && !member) return answers::Forbidden("member token required");
  // Runs under the lock, which serialises every Drafts, Reviews and Findings call.
  return route->second();
}

RegistryHandler ServiceHandler(std::string token) {
  // One Service, with zero generated entries, is shared by every copy of the handler, so state
  // persists across requests.
  auto service = std::make_shared<Service>(std::move(token));
  return [service](const RecordedRequest& r) { return service->Answer(r); };
}

}  // namespace testing_support
