// On PostgreSQL: how many subtransactions of each unit's transaction wrote
// (got a transaction id of their own), followed in the statements the
// engine ran (a statement observer on the connection; on PostgreSQL 15 a
// released subtransaction no longer shows in pg_locks, so the session
// cannot be asked). A subtransaction gets an id with its first row written
// or locked (and so do the subtransactions around it); released, it keeps
// it until the transaction ends; rolled back, it gives it up. These are the
// ids the server keeps per session, 64 of them before it overflows and
// every other session's snapshot has to look them up. The count of a unit
// is taken just before its commit.
#ifndef KORRBUCH_TESTS_SUPPORT_SUBTRANSACTION_COUNT_H_
#define KORRBUCH_TESTS_SUPPORT_SUBTRANSACTION_COUNT_H_

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/values.h"

namespace korrbuch::testing {

class SubtransactionCount : public db::StatementObserver {
 public:
  void Ran(std::string_view text, std::span<const db::Param>, bool ok,
           std::int64_t rows) override {
    const std::string t = Lower(text.substr(0, 40));
    if (t.rfind("begin", 0) == 0) {
      open_.clear();
      released_ = 0;
    } else if (t == "rollback" || t.rfind("rollback;", 0) == 0) {
      max_any_ = std::max(max_any_, Writing());
    } else if (t.rfind("savepoint ", 0) == 0) {
      open_.push_back({Name(text.substr(10)), false});
    } else if (t.rfind("release savepoint ", 0) == 0) {
      const std::string name = Name(text.substr(18));
      while (!open_.empty()) {
        const Open o = open_.back();
        open_.pop_back();
        if (o.wrote) ++released_;
        if (o.name == name) break;
      }
    } else if (t.rfind("rollback to savepoint ", 0) == 0) {
      const std::string name = Name(text.substr(22));
      while (!open_.empty() && open_.back().name != name) open_.pop_back();
      if (!open_.empty()) open_.back().wrote = false;
    } else if (ok && rows > 0 &&
               (t.rfind("insert", 0) == 0 || t.rfind("update", 0) == 0 ||
                t.rfind("delete", 0) == 0 ||
                Lower(text).find(" for update") != std::string::npos)) {
      for (Open& o : open_) o.wrote = true;
    }
  }

  void BeforeCommit(db::Connection&) override {
    const int writing = Writing();
    max_any_ = std::max(max_any_, writing);
    last_ = writing;
    max_ = std::max(max_, writing);
    sum_ += writing;
    ++units_;
  }

  // Of the units committed while it looked on: the largest count, the
  // mean, the count of the last one and how many there were.
  int max() const { return max_; }
  // The largest count of any unit's transaction, rolled back ones too
  // (taken at their rollback): a preview's run, a run done again.
  int max_with_rolled_back() const { return max_any_; }
  double mean() const { return units_ > 0 ? static_cast<double>(sum_) / units_ : 0; }
  int last() const { return last_; }
  int units() const { return units_; }

 private:
  struct Open {
    std::string name;
    bool wrote;
  };
  static std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }
  // A savepoint name as the server folds it: quotes kept as written.
  static std::string Name(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == ';')) s.remove_suffix(1);
    return Lower(s);
  }

  int Writing() const {
    int writing = released_;
    for (const Open& o : open_) writing += o.wrote ? 1 : 0;
    return writing;
  }

  std::vector<Open> open_;
  int released_ = 0;
  int last_ = 0;
  int max_ = 0;
  int max_any_ = 0;
  long sum_ = 0;
  int units_ = 0;
};

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_SUBTRANSACTION_COUNT_H_
