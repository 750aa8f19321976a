// Random words, sentences and choices for the benchmark corpus generators.
// The same seed always gives the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace ruv::bench {

inline const char* const kDomains[] = {"shop", "billing", "auth", "search", "catalog", "shipping", "reports", "admin"};
inline const char* const kAreas[] = {"cart",  "checkout", "api",    "db",     "ui",
                                     "cache", "events",   "export", "import", "jobs"};
inline const char* const kNouns[] = {"order", "invoice", "user",    "session", "product", "price",
                                     "token", "coupon",  "address", "parcel",  "report",  "queue",
                                     "page",  "filter",  "payment", "refund"};
inline const char* const kVerbs[] = {"creates", "updates", "deletes", "lists",   "validates", "rejects", "exports",
                                     "imports", "retries", "caches",  "renders", "sorts",     "merges",  "archives"};

class RandomText {
 public:
  explicit RandomText(uint64_t seed) : rng_(seed) {}

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <typename T, size_t N>
  const char* pick(const T (&list)[N]) {
    return list[below(N)];
  }

  // Nouns and verbs in turn; now and then a text that needs escaping.
  std::string sentence(size_t words) {
    std::string s = std::string("the ") + pick(kNouns);
    for (size_t i = 1; i < words; ++i) {
      s += ' ';
      s += (i % 2 == 1) ? pick(kVerbs) : pick(kNouns);
    }
    if (chance(0.1)) s += " \"caf\xc3\xa9 <special> & more\"";
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace ruv::bench
