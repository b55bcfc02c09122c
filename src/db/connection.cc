#include "db/connection.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/engine.h"
#include "db/engine/oracle_text.h"
#include "db/engine/wait.h"
#include "db/status_codes.h"
#include "util/identifier.h"
#include "util/net8_text.h"
#include "util/printable.h"
#include "util/utf8.h"

namespace korrbuch::db {
namespace {

constexpr std::int32_t kInvalidCursor = -1001;
constexpr std::int32_t kSavepointUnknown = -1086;

// Ends the process at once, as a crash would: no destructor, no exit
// handler, nothing more sent to the database.
[[noreturn]] void EndProcess(int signal) {
  if (signal != SIGABRT) std::raise(signal);
  std::abort();
}

// True when a bound text is not well-formed UTF-8 and travels repaired.
// Plain ASCII, the usual text, is seen as such here: its bytes are or-ed
// together eight, four, two and one at a time and looked at once.
bool NeedsRepair(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t bits = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    bits |= w;
  }
  if ((n & 4) != 0) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    bits |= w;
    p += 4;
  }
  if ((n & 2) != 0) {
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    bits |= w;
    p += 2;
  }
  if ((n & 1) != 0) bits |= static_cast<unsigned char>(*p);
  if ((bits & 0x8080808080808080ULL) == 0) return false;
  return !util::IsUtf8(s);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view NextWord(std::string_view s, std::size_t* pos) {
  std::size_t i = *pos;
  while (i < s.size() && IsBlank(s[i])) ++i;
  std::size_t j = i;
  while (j < s.size() && !IsBlank(s[j])) ++j;
  *pos = j;
  return s.substr(i, j - i);
}

bool IsDataChange(std::string_view text) {
  std::size_t pos = 0;
  std::string_view w = NextWord(text, &pos);
  if (w.size() != 6) return false;
  return engine::EqualsIgnoreCase(w, "insert") || engine::EqualsIgnoreCase(w, "update") ||
         engine::EqualsIgnoreCase(w, "delete");
}

// A control text ("savepoint X", "commit", "rollback", "rollback  to X"),
// read once: its verb and the savepoint it names. Words after those are
// not looked at.
struct ControlText {
  enum class Verb { kOther, kSavepoint, kCommit, kRollback, kRollbackTo };
  Verb verb = Verb::kOther;
  std::string_view name;  // of kSavepoint and kRollbackTo
  bool bad_to = false;    // "rollback" followed by a word other than "to"
};

ControlText ReadControl(std::string_view text) {
  ControlText c;
  std::size_t pos = 0;
  const std::string_view verb = NextWord(text, &pos);
  // One verb can match: the one its first letter names.
  const char first = verb.empty() ? '\0' : static_cast<char>(verb[0] | 0x20);
  if (first == 's' && engine::EqualsIgnoreCase(verb, "savepoint")) {
    c.verb = ControlText::Verb::kSavepoint;
    c.name = NextWord(text, &pos);
  } else if (first == 'c' && engine::EqualsIgnoreCase(verb, "commit")) {
    c.verb = ControlText::Verb::kCommit;
  } else if (first == 'r' && engine::EqualsIgnoreCase(verb, "rollback")) {
    const std::string_view to = NextWord(text, &pos);
    if (to.empty()) {
      c.verb = ControlText::Verb::kRollback;
    } else {
      c.verb = ControlText::Verb::kRollbackTo;
      c.bad_to = !engine::EqualsIgnoreCase(to, "to");
      c.name = NextWord(text, &pos);
    }
  }
  return c;
}

// What the control texts said, kept by where each lies (confirmed by its
// bytes): a run uses a handful of constant ones again and again, and a
// text seen before is not read word by word again.
class KeptControls {
 public:
  ControlText Read(std::string_view text) {
    Entry& e = entries_[Slot(text)];
    if (e.data != text.data() || e.text.size() != text.size() ||
        std::memcmp(e.text.data(), text.data(), text.size()) != 0) {
      const ControlText c = ReadControl(text);
      e.data = text.data();
      e.text.assign(text);
      e.verb = c.verb;
      e.bad_to = c.bad_to;
      e.name_at = c.name.empty() ? 0 : static_cast<std::size_t>(c.name.data() - text.data());
      e.name_size = c.name.size();
      return c;
    }
    ControlText c;
    c.verb = e.verb;
    c.bad_to = e.bad_to;
    c.name = text.substr(e.name_at, e.name_size);
    return c;
  }

 private:
  struct Entry {
    const char* data = nullptr;
    std::string text;
    ControlText::Verb verb = ControlText::Verb::kOther;
    bool bad_to = false;
    std::size_t name_at = 0;
    std::size_t name_size = 0;
  };
  static constexpr std::size_t kSlots = 32;
  static std::size_t Slot(std::string_view text) {
    const auto a = reinterpret_cast<std::uintptr_t>(text.data());
    return static_cast<std::size_t>((a >> 3) ^ (a >> 9) ^ text.size()) % kSlots;
  }
  std::array<Entry, kSlots> entries_;
};

// The values of a read, each with its kind, and how many rows are asked
// for, appended to *key.
void AppendValuesKey(std::span<const Param> params, std::size_t max_rows, std::string* key) {
  for (const Param& p : params) {
    switch (p.kind()) {
      case Param::Kind::kText:
        *key += p.is_null() ? '\x01' : p.blob() ? '\x05' : '\x02';
        *key += p.text();
        *key += '\0';
        break;
      case Param::Kind::kInt: {
        *key += '\x03';
        const std::int32_t v = p.int_value();
        key->append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
      case Param::Kind::kReal: {
        *key += '\x04';
        const double v = p.real_value();
        key->append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
    }
  }
  *key += static_cast<char>(max_rows > 2 ? 'n' : '1');
}

// The key of a reference read kept for the unit: where the text lies and
// its length (the texts are named constants; a hit is confirmed against the
// text kept with the answer), then the values. Built into *key, whose
// buffer is reused.
void KeptReadKey(std::string_view text, std::span<const Param> params, std::size_t max_rows,
                 std::string* key) {
  key->clear();
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  const std::size_t size = text.size();
  key->append(reinterpret_cast<const char*>(&at), sizeof at);
  key->append(reinterpret_cast<const char*>(&size), sizeof size);
  AppendValuesKey(params, max_rows, key);
}

// Checks a fetched row against its outputs; on success stores it.
Status StoreRow(const Row& row, std::span<const Out> outs, std::string* error) {
  if (row.size() != outs.size()) {
    *error = "statement delivers " + std::to_string(row.size()) + " columns for " +
             std::to_string(outs.size()) + " outputs";
    return Status(code::kBadStatement);
  }
  std::size_t i = 0;
  for (const Out& out : outs) {
    if (row[i].type == Value::Type::kNull && out.ind() == Ind::kNone) {
      *error = "NULL fetched into output " + std::to_string(i) + " without indicator";
      return Status(code::kNullFetched);
    }
    ++i;
  }
  i = 0;
  for (const Out& out : outs) {
    const Value& v = row[i++];
    if (v.type != Value::Type::kNull) {
      out.Store(v);
    } else if (out.ind() == Ind::kNullEmpty) {
      out.StoreNull();
    }
  }
  return Status::Ok();
}

// The observer the engine shows its statements to.
StatementObserver* StatementsFor(StatementObserver* observer) {
  return observer != nullptr && observer->wants_statements() ? observer : nullptr;
}

}  // namespace

Status Cursor::Fetch(std::span<const Out> outs) {
  if (!open_) return Status(kInvalidCursor);
  if (!open_status_.ok()) return open_status_;
  if (next_ >= rows_.size()) return Status::NoRow();
  std::string ignored;
  return StoreRow(rows_[next_++], outs, &ignored);
}

Status Cursor::Close() {
  if (!open_) return Status(kInvalidCursor);
  open_ = false;
  // The rows of a small result stay as the buffer of the next open; a large
  // one gives its memory back.
  if (rows_.size() > kKeptRows) {
    rows_.clear();
    rows_.shrink_to_fit();
  }
  next_ = 0;
  return Status::Ok();
}

Connection::Connection() = default;

Connection::~Connection() {
  // The password lives in memory only as long as the connection.
  if (!password_.empty()) explicit_bzero(password_.data(), password_.size());
}

Status Connection::Connect(std::string_view login, std::string_view password,
                           std::string_view net8, std::string_view schema,
                           const ConnectOptions& options) {
  engine_.reset();
  in_tx_ = false;
  EndUnit();
  last_savepoint_.clear();
  cursors_.clear();
  column_sets_.clear();
  if (!password_.empty()) explicit_bzero(password_.data(), password_.size());
  login_ = login;
  password_ = password;
  net8_ = net8;
  schema_ = schema;
  options_ = options;
  lost_ = false;
  instance_locked_ = false;
  return OpenSession();
}

Status Connection::OpenSession() {
  error_.clear();
  prepared_ahead_.clear();
  engine::Options eo;
  eo.lock_timeout_ms = options_.lock_timeout_ms;
  eo.index_searches = options_.index_searches;
  Status s = engine::IsPostgresName(net8_)
                 ? engine::OpenPostgres(net8_, login_, password_, eo, &engine_, &error_)
                 : engine::OpenSqlite(engine::SqliteDirectory(net8_), eo, &engine_);
  if (!s.ok()) {
    if (engine_ != nullptr) error_ = engine_->last_error();
    engine_.reset();
    if (error_.empty() && s.code() == code::kDatabaseNotFound &&
        !engine::IsPostgresName(net8_)) {
      // A SQLite directory is named when it is text (a value decrypted with
      // a wrong key is not), a password in it masked.
      const std::string_view dir = engine::SqliteDirectory(net8_);
      if (dir.empty()) {
        error_ = "no database directory named (NET8 is empty)";
      } else if (!util::IsPrintableText(dir)) {
        error_ = "the database directory named by NET8 does not exist (its name is not text)";
      } else {
        error_ = "database directory " + util::MaskedNet8(dir) + " does not exist";
      }
    }
    if (error_.empty()) error_ = "connect failed";
    return s;
  }
  if (options_.require_read_write) {
    checked_place_ = SessionPlace{};
    s = engine_->Place(&checked_place_);
    if (!s.ok()) {
      error_ = engine_->last_error();
      return s;
    }
    if (!checked_place_.read_write) {
      error_ = "the server reached, " + checked_place_.Shown() + ", is " +
               checked_place_.Access() + ": nothing can be booked there";
      return Status(code::kReadOnlySession);
    }
  }
  if (!util::IsPlainIdentifier(schema_)) {
    error_ = schema_.empty() ? "no schema (SCHEMA is empty or not usable)"
                            : "schema is not a plain identifier";
    return Status(code::kSchemaInvalid);
  }
  engine_->set_observer(StatementsFor(observer_));
  s = engine_->SwitchSchema(schema_);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

bool Connection::lost() const { return lost_ || (engine_ != nullptr && engine_->lost()); }

Status Connection::Reconnect() {
  engine_.reset();
  in_tx_ = false;
  EndUnit();
  last_savepoint_.clear();
  for (auto& [name, cursor] : cursors_) {
    if (cursor.is_open()) cursor.Close().Ignore();
  }
  Status s = OpenSession();
  if (s.ok() && instance_locked_) s = TakeInstanceLock();
  lost_ = !s.ok();
  if (lost_) engine_.reset();
  return s;
}

Status Connection::TakeInstanceLock() {
  SessionKeeping keeping = SessionKeeping::kDirect;
  Status s = CheckSessionKept(&keeping);
  if (!s.ok()) return s;
  if (keeping == SessionKeeping::kPerTransaction) {
    error_ = kPerTransactionText;
    return Status(code::kSessionPooled);
  }
  s = engine_->LockInstance();
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::LockInstance() {
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  const Status s = TakeInstanceLock();
  if (s.ok()) instance_locked_ = true;
  return s;
}

Status Connection::CheckSessionKept(SessionKeeping* keeping, bool always_probe) {
  *keeping = SessionKeeping::kDirect;
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  if (in_tx_ || in_unit_) {
    error_ = "the session is looked at outside a transaction only";
    return Status(code::kBadStatement);
  }
  const engine::Engine::SameConnect again{net8_, login_, password_};
  const Status s = engine_->CheckSessionKept(again, always_probe, keeping);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::Place(SessionPlace* place) {
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->Place(place);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::InstanceLockHeld(bool* held) {
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->InstanceLockHeld(held);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status dbConnect(Connection& conn, std::string_view login, std::string_view password,
                 std::string_view net8, std::string_view schema, const ConnectOptions& options) {
  return conn.Connect(login, password, net8, schema, options);
}

const std::string& Connection::last_error() const { return error_; }

WaitEnd Connection::WaitForWork(long max_millis) {
  if (engine_ == nullptr || lost() || !wake_up_) return engine::SleepFor(max_millis);
  return engine_->WaitForWork(max_millis);
}

Status Connection::EnsureTransaction() {
  if (in_tx_) return Status::Ok();
  Status s = Send().Begin();
  if (s.ok()) {
    in_tx_ = true;
  } else {
    error_ = engine_->last_error();
  }
  return s;
}

bool Connection::failure_costs_only_itself() const {
  return !optimistic() || (engine_ != nullptr && engine_->FailureWillBeUndone());
}

Status Connection::Noted(Status s) {
  if (in_unit_ && unit_lock_conflict_.ok() && IsLockConflict(s)) unit_lock_conflict_ = s;
  return s;
}

Status Connection::Spoil() {
  error_ = "the unit met a failure it cannot undo without savepoints; it runs again protected";
  return Status(code::kUnitSpoiled);
}

bool Connection::Step() {
  ++step_;
  if (!guided_.empty() && std::binary_search(guided_.begin(), guided_.end(), step_)) return true;
  if (protect_from_ <= 0 || step_ < protect_from_ || stretch_end_ >= 0) return false;
  if (guided_writes_ < kStretchWrites) return true;
  stretch_end_ = step_;
  return false;
}

void Connection::MarkSpoiled(std::int64_t step) {
  if (spoiled_) return;
  spoiled_ = true;
  spoil_step_ = step;
}

void Connection::CheckWaited() {
  std::size_t first = 0;
  Status failure;
  if (!engine_->TakeDeferredMismatch(&first, &failure)) return;
  // Another session's lock in a change that waited is a lock conflict of
  // the unit as much as one met at once.
  Noted(failure).Ignore();
  MarkSpoiled(first < waiting_steps_.size() ? waiting_steps_[first] : -1);
}

Status Connection::RunStatement(std::string_view text, std::span<const Param> params,
                                std::size_t max_rows, Rows* rows, std::int64_t* changed,
                                bool guided, bool duplicate_answer) {
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  if (in_unit_ && spoiled_) {
    error_ = "not run: the unit is spoiled and runs again protected";
    return Status(code::kUnitSpoiled);
  }
  // Texts that are not well-formed UTF-8 travel repaired (a rare case: the
  // usual one binds the caller's values as they are); an exact value
  // (Param::Exact) travels as it was fetched.
  std::vector<std::string> repaired;
  std::vector<Param> repaired_params;
  for (const Param& p : params) {
    if (p.kind() == Param::Kind::kText && !p.exact() && NeedsRepair(p.text())) {
      repaired.reserve(params.size());  // the views below must stay valid
      repaired_params.reserve(params.size());
      for (const Param& q : params) {
        if (q.kind() == Param::Kind::kText && !q.is_null() && !q.exact()) {
          repaired.push_back(util::Utf8Repaired(q.text()));
          repaired_params.emplace_back(repaired.back());
        } else {
          repaired_params.push_back(q);
        }
      }
      params = repaired_params;
      break;
    }
  }
  // A guided step of an optimistic unit runs as in a protected unit.
  const bool protect = guided && optimistic();
  if (protect) engine_->SetStatementProtection(true);
  Status s = Noted(duplicate_answer ? Send().RunInsertOrDuplicate(text, params, changed)
                                    : Send().Run(text, params, max_rows, rows, changed));
  if (protect) {
    engine_->SetStatementProtection(false);
    if (s.ok() && changed != nullptr && *changed > 0) ++guided_writes_;
    if (!s.ok() && s.code() != code::kNoRow && !engine_->lost()) needed_steps_.push_back(step_);
  }
  CheckWaited();
  if (!s.ok()) {
    error_ = engine_->last_error();
    // Without savepoints, a failure the engine did not undo by itself
    // leaves the unit's work incomplete: it runs again protected.
    if (s.code() != code::kNoRow && optimistic() && in_tx_ && !engine_->lost() &&
        !engine_->FailureUndone()) {
      MarkSpoiled(step_);
    }
  }
  return s;
}

Status Connection::Execute(std::string_view text, std::span<const Param> params) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  const bool guided = Step();
  return ExecuteNow(text, params, guided, false);
}

Status Connection::ExecuteNow(std::string_view text, std::span<const Param> params, bool guided,
                              bool duplicate_answer) {
  fetched_.clear();
  next_fetched_ = 0;
  const bool dml = IsDataChange(text);
  if (dml) {
    // A change opens a transaction, which lasts until its commit.
    Status s = EnsureTransaction();
    if (!s.ok()) return s;
  }
  std::int64_t changed = 0;
  Status s = RunStatement(text, params, 0, nullptr, &changed, guided, duplicate_answer && dml);
  if (s.ok() && dml && changed == 0) return Status::NoRow();
  if (s.ok() && dml) {
    for (HeldSavepoint& h : held_savepoints_) h.changed = true;
  }
  return s;
}

namespace {

// The key of a read: the text, each value with its kind, and how many rows
// are asked for.
std::string ReadKey(std::string_view text, std::span<const Param> params, std::size_t max_rows) {
  std::string key(text);
  AppendValuesKey(params, max_rows, &key);
  return key;
}

}  // namespace

void Connection::Prefetch(std::initializer_list<PlannedRead> reads) {
  fetched_.clear();
  next_fetched_ = 0;
  const bool guided = Step();
  if (engine_ == nullptr || !optimistic() || spoiled_ || !in_tx_ || guided) return;
  std::vector<engine::Read> items;
  items.reserve(reads.size());
  for (const PlannedRead& r : reads) {
    engine::Read item;
    item.text = r.text;
    item.params = Span(r.params);
    item.max_rows = r.cursor ? SIZE_MAX : 2;
    items.push_back(std::move(item));
  }
  engine_->RunReads(items);
  CheckWaited();
  if (spoiled_) return;
  for (engine::Read& item : items) {
    if (!item.done) break;
    Send();  // each read that reached the engine counts (test hook)
    Noted(item.status).Ignore();
    if (!item.status.ok()) {
      error_ = engine_->last_error();
      if (!item.status.no_row() && !engine_->lost() && !engine_->FailureUndone()) {
        // The read gives its own failure; what comes after it runs as always
        // (and finds the unit spoiled).
        MarkSpoiled(step_);
        fetched_.push_back(FetchedRead{ReadKey(item.text, item.params, item.max_rows),
                                       item.status, Rows()});
        return;
      }
    }
    fetched_.push_back(FetchedRead{ReadKey(item.text, item.params, item.max_rows), item.status,
                                   std::move(item.rows)});
  }
}

bool Connection::TakeFetched(std::string_view text, std::span<const Param> params,
                             std::size_t max_rows, bool guided, Rows* rows, Status* status) {
  if (guided) {
    fetched_.clear();
    next_fetched_ = 0;
  }
  if (next_fetched_ >= fetched_.size()) return false;
  FetchedRead& f = fetched_[next_fetched_];
  if (f.key != ReadKey(text, params, max_rows)) {
    fetched_.clear();
    next_fetched_ = 0;
    return false;
  }
  ++next_fetched_;
  *rows = std::move(f.rows);
  *status = f.status;
  if (next_fetched_ == fetched_.size()) {
    fetched_.clear();
    next_fetched_ = 0;
  }
  return true;
}

Status Connection::Rows_(std::string_view text, std::span<const Param> params,
                         std::size_t max_rows, Rows* rows, bool reference, const Rows** kept) {
  const bool guided = Step();
  Status fetched;
  if (TakeFetched(text, params, max_rows, guided, rows, &fetched)) return fetched;
  if (!reference || !in_unit_) return RunStatement(text, params, max_rows, rows, nullptr, guided);
  KeptReadKey(text, params, max_rows, &read_key_);
  auto it = kept_reads_.find(read_key_);
  if (it != kept_reads_.end() && it->second.text == text) {
    if (kept != nullptr) {
      *kept = &it->second.rows;  // read where it is kept
    } else {
      *rows = it->second.rows;
    }
    return it->second.status;
  }
  Status s = RunStatement(text, params, max_rows, rows, nullptr, guided);
  if (s.ok() || s.no_row()) {
    // A text that lies where another one lay before replaces its answer.
    kept_reads_.insert_or_assign(read_key_, KeptRead{s, std::string(text), *rows});
  }
  return s;
}

Status Connection::QueryOne(std::string_view text, std::span<const Param> params,
                            std::span<const Out> outs) {
  return QueryOneRows(text, params, outs, false);
}

Status Connection::QueryOneReference(std::string_view text, std::span<const Param> params,
                                     std::span<const Out> outs) {
  return QueryOneRows(text, params, outs, true);
}

Status Connection::QueryOneRows(std::string_view text, std::span<const Param> params,
                                std::span<const Out> outs, bool reference) {
  // The rows go to the connection's own buffer, read into again by every
  // such query (nothing in between runs another one on this connection).
  const Rows* read = &query_rows_;
  Status s = Rows_(text, params, 2, &query_rows_, reference, &read);
  if (!s.ok()) return s;
  const Rows& rows = *read;
  if (rows.empty()) return Status::NoRow();
  if (rows.size() > 1) {
    error_ = "single-row query found more than one row";
    return Status(code::kTooManyRows);
  }
  return StoreRow(rows.front(), outs, &error_);
}

Status Connection::OpenReference(Cursor& cursor, std::string_view text,
                                 std::span<const Param> params) {
  // The rows replace what the cursor's buffer holds (reusing it).
  cursor.next_ = 0;
  cursor.open_ = true;
  cursor.open_status_ = Rows_(text, params, SIZE_MAX, &cursor.rows_, true);
  if (!cursor.open_status_.ok()) cursor.rows_.clear();
  return cursor.open_status_;
}

Status Connection::Open(Cursor& cursor, std::string_view text,
                        std::span<const Param> params) {
  // The rows replace what the cursor's buffer holds (reusing it).
  cursor.next_ = 0;
  cursor.open_ = true;
  const bool guided = Step();
  Status fetched;
  cursor.open_status_ =
      TakeFetched(text, params, SIZE_MAX, guided, &cursor.rows_, &fetched)
          ? fetched
          : RunStatement(text, params, SIZE_MAX, &cursor.rows_, nullptr, guided);
  if (!cursor.open_status_.ok()) cursor.rows_.clear();
  return cursor.open_status_;
}

Status Connection::ControlOptimistic(bool savepoint, bool commit, std::string_view name) {
  auto find = [this](std::string_view n) {
    for (std::size_t i = held_savepoints_.size(); i > 0; --i) {
      if (engine::EqualsIgnoreCase(held_savepoints_[i - 1].name, n)) return i - 1;
    }
    return held_savepoints_.size();
  };
  if (savepoint) {
    // A guided savepoint is set in the engine, as a protected unit sets it.
    const bool real = Step();
    if (real) {
      const Status s = Send().Savepoint(name);
      if (!s.ok()) {
        error_ = engine_->last_error();
        return s;
      }
      ++guided_writes_;  // it writes when anything inside it does
    }
    held_savepoints_.push_back(HeldSavepoint{std::string(name), false, step_, real});
    last_savepoint_.assign(name);
    return Status::Ok();
  }
  if (commit) {
    // The change is kept: its savepoint is released.
    Status s;
    if (!last_savepoint_.empty()) {
      const std::size_t at = find(last_savepoint_);
      if (at < held_savepoints_.size()) {
        if (held_savepoints_[at].real) s = Send().Release(last_savepoint_);
        held_savepoints_.resize(at);
      }
    }
    last_savepoint_.clear();
    if (!s.ok()) error_ = engine_->last_error();
    return s;
  }
  // "rollback  to name": nothing to undo when no row changed since the
  // savepoint (a failed statement the engine undid changed none); otherwise
  // only a real savepoint could undo it.
  last_savepoint_.clear();
  const std::size_t at = find(name);
  if (at == held_savepoints_.size()) return Status(kSavepointUnknown);
  // A changed row marks every savepoint held at the time, so the one named
  // tells for all set after it.
  const HeldSavepoint held = held_savepoints_[at];
  held_savepoints_.resize(at);
  if (held.real) {
    // Set in the engine: undone there, as in a protected unit.
    if (held.changed) needed_steps_.push_back(held.step);
    Status s = Send().RollbackTo(name);
    Status r = Send().Release(name);
    if (s.ok()) s = r;
    if (!s.ok()) error_ = engine_->last_error();
    return Noted(s);
  }
  if (held.changed) {
    MarkSpoiled(held.step);
    return Spoil();
  }
  return Status::Ok();
}

Status Connection::Control(std::string_view text) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  using Verb = ControlText::Verb;
  thread_local KeptControls kept;
  const ControlText c = kept.Read(text);
  Status s;
  if (in_unit_ && (spoiled_ || optimistic()) && c.verb != Verb::kOther &&
      c.verb != Verb::kRollback) {
    if (c.verb == Verb::kRollbackTo && c.bad_to) return Status(code::kBadStatement);
    if (c.verb != Verb::kCommit && !util::IsPlainIdentifier(c.name)) {
      return Status(code::kBadStatement);
    }
    if (spoiled_) return Status::Ok();  // nothing more reaches the engine
    return ControlOptimistic(c.verb == Verb::kSavepoint, c.verb == Verb::kCommit, c.name);
  }
  switch (c.verb) {
    case Verb::kSavepoint:
      if (!util::IsPlainIdentifier(c.name)) return Status(code::kBadStatement);
      s = EnsureTransaction();
      if (s.ok()) s = Send().Savepoint(c.name);
      if (s.ok()) last_savepoint_.assign(c.name);
      break;
    case Verb::kCommit:
      if (in_unit_) {
        // Inside a unit the change is kept; only the end of the unit commits.
        if (!last_savepoint_.empty()) s = Send().Release(last_savepoint_);
        last_savepoint_.clear();
      } else if (in_tx_) {
        in_tx_ = false;
        last_savepoint_.clear();
        s = Send().Commit();
      }
      break;
    case Verb::kRollback:
      if (in_tx_) s = Send().Rollback();
      in_tx_ = false;
      EndUnit();
      last_savepoint_.clear();
      break;
    case Verb::kRollbackTo: {
      if (c.bad_to || !util::IsPlainIdentifier(c.name)) return Status(code::kBadStatement);
      if (!in_tx_) return Status(kSavepointUnknown);
      s = Send().RollbackTo(c.name);
      if (in_unit_) {
        Status r = Send().Release(c.name);
        if (s.ok()) s = r;
      } else {
        // Everything before the savepoint was committed: end the now empty
        // transaction, so that no lock is held between operations.
        Status r = Send().Rollback();
        in_tx_ = false;
        if (s.ok()) s = r;
      }
      last_savepoint_.clear();
      break;
    }
    case Verb::kOther:
      return Status(code::kBadStatement);
  }
  if (!s.ok()) error_ = engine_->last_error();
  return Noted(s);
}

Status Connection::ReleaseSavepoint(std::string_view name) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  if (!util::IsPlainIdentifier(name)) return Status(code::kBadStatement);
  if (!in_unit_ || !in_tx_) return Status::Ok();
  if (spoiled_) return Status::Ok();
  if (optimistic()) {
    Status s;
    for (std::size_t i = held_savepoints_.size(); i > 0; --i) {
      if (engine::EqualsIgnoreCase(held_savepoints_[i - 1].name, name)) {
        if (held_savepoints_[i - 1].real) s = Send().Release(name);
        held_savepoints_.resize(i - 1);
        break;
      }
    }
    if (last_savepoint_ == name) last_savepoint_.clear();
    if (!s.ok()) error_ = engine_->last_error();
    return s;
  }
  Status s = Send().Release(name);
  if (!s.ok()) error_ = engine_->last_error();
  if (last_savepoint_ == name) last_savepoint_.clear();
  return s;
}

Status Connection::Execute(std::string_view text, std::span<const Param> params,
                           Deferral deferral) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  const bool guided = Step();
  if (deferral == Deferral::kNever || guided || !engine_->defers_changes() || !optimistic() ||
      spoiled_ || !in_tx_ || !IsDataChange(text)) {
    return ExecuteNow(text, params, guided, false);
  }
  for (const Param& p : params) {
    if (p.kind() == Param::Kind::kText && NeedsRepair(p.text())) {
      return ExecuteNow(text, params, guided, false);
    }
  }
  fetched_.clear();
  next_fetched_ = 0;
  if (!engine_->Defer(text, params, deferral == Deferral::kRowsOptional)) {
    return ExecuteNow(text, params, guided, false);
  }
  waiting_steps_.push_back(step_);
  Send();  // handed to the engine (test hook)
  for (HeldSavepoint& h : held_savepoints_) h.changed = true;
  return Status::Ok();
}

void Connection::Flush() {
  if (engine_ == nullptr || !in_unit_ || spoiled_) return;
  const Status s = engine_->FlushDeferred();
  CheckWaited();
  if (!s.ok() && !engine_->lost()) MarkSpoiled(-1);
}

Status Connection::Change(const ChangeStatement& change, std::span<const Param> params) {
  // Outside a unit and a transaction the change commits at once: where the
  // engine can, the change and its commit travel together.
  if (engine_ != nullptr && !in_unit_ && !in_tx_ && !lost() && IsDataChange(change.statement) &&
      std::all_of(params.begin(), params.end(), [](const Param& p) {
        return p.kind() != Param::Kind::kText || util::IsUtf8(p.text());
      })) {
    std::int64_t changed = 0;
    Status s;
    if (engine_->RunCommitted(change.statement, params,
                              change.on_duplicate == OnDuplicate::kAnswer, &changed, &s)) {
      if (!s.ok()) {
        error_ = engine_->last_error();
        return s;
      }
      return changed == 0 ? Status::NoRow() : s;
    }
  }
  Control(change.savepoint).Ignore();
  Status s;
  if (change.on_duplicate == OnDuplicate::kAnswer) {
    if (engine_ == nullptr) return Status(code::kNotConnected);
    const bool guided = Step();
    s = ExecuteNow(change.statement, params, guided, true);
  } else {
    s = Execute(change.statement, params, change.deferral);
  }
  if (s.ok()) {
    Control("commit").Ignore();
  } else {
    Control(change.rollback).Ignore();
  }
  return s;
}

void Connection::EndUnit() {
  in_unit_ = false;
  kept_reads_.clear();
  fetched_.clear();
  next_fetched_ = 0;
  spoiled_ = false;
  held_savepoints_.clear();
  guided_.clear();
  protect_from_ = 0;
  waiting_steps_.clear();
  if (unit_mode_ != UnitMode::kProtected && engine_ != nullptr) {
    engine_->SetStatementProtection(true);
  }
  unit_mode_ = UnitMode::kProtected;
}

Status Connection::BeginUnit(UnitMode mode, std::vector<std::int64_t> guided_steps,
                             std::int64_t protect_from) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  if (in_unit_) return Status(code::kBadStatement);
  if (in_tx_) {
    // Whatever is pending belongs to the caller's earlier work: keep it.
    Status s = Send().Commit();
    in_tx_ = false;
    if (!s.ok()) {
      error_ = engine_->last_error();
      return s;
    }
  }
  // The unit's own begin already counts among its statements (test hook).
  in_unit_ = true;
  spoiled_ = false;
  held_savepoints_.clear();
  kept_reads_.clear();
  step_ = 0;
  spoil_step_ = -1;
  waiting_steps_.clear();
  guided_ = std::move(guided_steps);
  std::sort(guided_.begin(), guided_.end());
  protect_from_ = mode == UnitMode::kOptimistic ? protect_from : 0;
  guided_writes_ = 0;
  stretch_end_ = -1;
  needed_steps_.clear();
  Status s = EnsureTransaction();
  if (!s.ok()) {
    in_unit_ = false;
  } else if (mode != UnitMode::kProtected) {
    unit_mode_ = mode;
    engine_->SetStatementProtection(false);
  }
  unit_lock_conflict_ = Status::Ok();
  return s;
}

Status Connection::CommitUnit() {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  if (!in_unit_) return Status(code::kBadStatement);
  Flush();
  if (spoiled_) {
    // Never committed: what ran of it is incomplete.
    RollbackUnit().Ignore();
    error_ = "the unit was spoiled and is rolled back";
    return Status(code::kUnitSpoiled);
  }
  if (observer_ != nullptr) observer_->BeforeCommit(*this);
  if (engine_ == nullptr) return Status(code::kNotConnected);
  engine::Engine& e = Send();
  EndUnit();
  in_tx_ = false;
  last_savepoint_.clear();
  Status s = e.Commit();
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::RollbackUnit() {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  if (!in_unit_) return Status(code::kBadStatement);
  engine::Engine& e = Send();
  EndUnit();
  in_tx_ = false;
  last_savepoint_.clear();
  Status s = e.Rollback();
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                             bool* exists) {
  *exists = false;
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->HasObject(kind, table, name, exists);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::ForeignCode(std::vector<std::string>* found) {
  found->clear();
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->ForeignCode(found);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

engine::Engine& Connection::Send() {
  if (in_unit_ && abort_after_ >= 0) {
    if (abort_after_ == 0) EndProcess(abort_signal_);
    --abort_after_;
  }
  return *engine_;
}

const SessionStats& Connection::stats() const {
  static const SessionStats kNone;
  return engine_ != nullptr ? engine_->stats() : kNone;
}

void Connection::set_observer(StatementObserver* observer) {
  observer_ = observer;
  if (engine_ != nullptr) engine_->set_observer(StatementsFor(observer));
}

void Connection::AbortAfterStatements(std::int64_t n, int signal) {
  abort_after_ = n;
  abort_signal_ = signal;
}

void Connection::PrepareAhead(std::string_view group,
                              const std::function<void(std::vector<AheadStatement>*)>& fill) {
  if (engine_ == nullptr || lost() || in_unit_ || in_tx_) return;
  if (prepared_ahead_.contains(group)) return;
  prepared_ahead_.emplace(group);
  std::vector<AheadStatement> statements;
  fill(&statements);
  engine_->PrepareAhead(statements);
}

Status Connection::HasTableCached(std::string_view table, bool* exists) {
  auto it = tables_present_.find(table);
  if (it != tables_present_.end()) {
    *exists = it->second;
    return Status::Ok();
  }
  Status s = HasObject(SchemaObject::kTable, table, "", exists);
  if (s.ok()) tables_present_.emplace(std::string(table), *exists);
  return s;
}

ColumnSetSwitch& Connection::column_set(std::string_view table) {
  auto it = column_sets_.find(table);
  if (it == column_sets_.end()) it = column_sets_.emplace(std::string(table), ColumnSetSwitch{}).first;
  return it->second;
}

Cursor& Connection::cursor(std::string_view name) {
  auto it = cursors_.find(name);
  if (it == cursors_.end()) it = cursors_.emplace(std::string(name), Cursor{}).first;
  return it->second;
}

}  // namespace korrbuch::db
