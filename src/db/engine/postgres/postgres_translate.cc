// The PostgreSQL adapter's statement translation: besides the shared one
// (numbered parameters, sysdate, NVL, ROWNUM), TO_DATE(x,'format') becomes
// an expression that accepts exactly the texts of the format, as the
// planning database does, and fails with the same date status as on SQLite
// (db/engine/date_format.h); PostgreSQL's own to_date takes "201701" or
// "201701011" without complaint. A date plus or minus a number of days works
// on PostgreSQL's date type; where the server reports that a timestamp
// column has no such operator, the number is turned into an interval of
// days (found once per text).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/date_format.h"
#include "db/engine/oracle_text.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine::pg {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string QuoteIdent(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

namespace {

// The end (one past) of the quoted text starting at s[i] (a ' or a ").
std::size_t SkipQuoted(std::string_view s, std::size_t i) {
  const char q = s[i];
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == q) {
      if (j + 1 < s.size() && s[j + 1] == q) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The arguments of the call whose "(" is at s[open]; *close receives the
// position of its ")". False when the parentheses do not close.
bool SplitCall(std::string_view s, std::size_t open, std::vector<std::string_view>* args,
               std::size_t* close) {
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < s.size();) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      i = SkipQuoted(s, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        args->push_back(Trim(s.substr(start, i - start)));
        *close = i;
        return true;
      }
    } else if (c == ',' && depth == 1) {
      args->push_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  return false;
}
}  // namespace

static std::string StrictToDate(const std::string& x, std::string_view format);

namespace {

// A literal character of a date format that the strict form can match as
// it stands (in a bracket expression of its pattern).
bool PlainLiteral(char literal) {
  const auto c = static_cast<unsigned char>(literal);
  return c < 0x80 && c >= 0x20 && std::strchr("'\\[]^", c) == nullptr;
}

// The number of the parameter a text names exactly ("$3": 3), else 0.
int ParameterNumber(std::string_view x) {
  if (x.size() < 2 || x.size() > 6 || x[0] != '$') return 0;
  int n = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i] < '0' || x[i] > '9') return 0;
    n = n * 10 + (x[i] - '0');
  }
  return n;
}

// Whether the value of a parameter read by `format` (quoted) may be made a
// date by the adapter: the format is one the strict form checks (a literal
// with a year and only plain literal characters).
bool ConvertibleFormat(std::string_view format, bool* with_time) {
  if (format.size() < 2 || format.front() != '\'' || format.back() != '\'') return false;
  format = format.substr(1, format.size() - 2);
  bool year = false;
  *with_time = false;
  std::size_t pos = 0;
  DateFormatPart part;
  while (NextDatePart(format, &pos, &part)) {
    switch (part.field) {
      case DateField::kLiteral:
        if (!PlainLiteral(part.literal)) return false;
        break;
      case DateField::kYear: year = true; break;
      case DateField::kHour:
      case DateField::kMinute:
      case DateField::kSecond: *with_time = true; break;
      default: break;
    }
  }
  return year;
}

}  // namespace

// Rewrites every TO_DATE(x,'format') of a translated text. Each placeholder
// of a layer text is a parameter of its own ($1, $2, ... by occurrence), so
// a parameter turned into a date is read nowhere else.
std::string RewriteToDate(std::string_view s, std::vector<DateParam>* dates) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      std::size_t j = SkipQuoted(s, i);
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (IsWordChar(c) && (i == 0 || !IsWordChar(s[i - 1]))) {
      std::size_t j = i;
      while (j < s.size() && IsWordChar(s[j])) ++j;
      std::string_view word = s.substr(i, j - i);
      std::size_t k = j;
      while (k < s.size() && IsBlank(s[k])) ++k;
      std::vector<std::string_view> args;
      std::size_t close = 0;
      if (EqualsIgnoreCase(word, "to_date") && k < s.size() && s[k] == '(' &&
          SplitCall(s, k, &args, &close) && args.size() == 2) {
        const int n = dates != nullptr ? ParameterNumber(args[0]) : 0;
        bool with_time = false;
        if (n > 0 && ConvertibleFormat(args[1], &with_time)) {
          dates->push_back(DateParam{n - 1, std::string(args[1].substr(1, args[1].size() - 2)),
                                     with_time});
          out += "CAST(" + std::string(args[0]) + (with_time ? " AS timestamp(0))" : " AS date)");
        } else {
          out += StrictToDate(RewriteToDate(args[0]), args[1]);
        }
        i = close + 1;
        continue;
      }
      out.append(word);
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

void DateParamText(const DateTimeParts& p, bool with_time, std::string* out) {
  char buf[24];
  std::size_t n = 0;
  if (!FormatOracleDate(p, with_time ? "yyyy-mm-dd hh24:mi:ss" : "yyyy-mm-dd", buf, sizeof buf,
                        &n)) {
    n = 0;
  }
  out->assign(buf, n);
}

// TO_DATE(x,format) of a format that is not a plain literal: x must read
// back as the same text, else the statement fails with -1861 (a text cast to
// a date with a prefix that no date has raises invalid_datetime_format).
static std::string LenientToDate(const std::string& x, std::string_view format) {
  const std::string lower = Lower(format);
  const bool with_time = lower.find("hh") != std::string::npos ||
                         lower.find("mi") != std::string::npos ||
                         lower.find("ss") != std::string::npos;
  const std::string f(format);
  const std::string parse = with_time ? "to_timestamp(" + x + "," + f + ")"
                                      : "to_date(" + x + "," + f + ")";
  const std::string type = with_time ? "timestamp(0)" : "date";
  const std::string value = with_time ? "CAST(" + parse + " AS timestamp(0))" : parse;
  return "(CASE WHEN to_char(" + parse + "," + f + ")=" + x + " THEN " + value +
         " ELSE CAST('not a date of format '||" + f + "||': '||" + x + " AS " + type + ") END)";
}

// The text of a fault as the date check reports it: "ORA-01843: not a valid
// month", quoted as an SQL literal.
static std::string FaultLiteral(int status) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "'not a date: ORA-%05d: %s'", -status, DateFaultText(status));
  return buf;
}

// TO_DATE(x,'format') as the planning database has it, with the statuses of
// db/engine/date_format.h, as the SQLite adapter's TO_DATE gives them.
// PostgreSQL's own to_date is lenient ("201701" is a date to it) and knows
// only one error for every fault, so the text is checked here: a pattern for
// the shape, then each field in the order of the list. A fault is raised by
// casting a text that no date has and that names the fault ("not a date:
// ORA-01843: ..."); the SQLSTATE mapping reads the number from the message.
// The date is built from its fields (make_date, make_timestamp), which needs
// no time zone: the wall-clock time is the text's. A format with a time of
// day gives a timestamp, a date-only format a date, so that date + days
// keeps working.
static std::string StrictToDate(const std::string& x, std::string_view format) {
  if (format.size() < 2 || format.front() != '\'' || format.back() != '\'') {
    return LenientToDate(x, format);
  }
  struct Place {
    int pos = 0;  // 1-based; 0: the format does not name the field
    int digits = 0;
  };
  Place year;
  Place month;
  Place day;
  Place hour;
  Place minute;
  Place second;
  std::string pattern = "^";
  int pos = 1;
  for (const DateFormatPart& part : SplitDateFormat(format.substr(1, format.size() - 2))) {
    if (part.field == DateField::kLiteral) {
      if (!PlainLiteral(part.literal)) return LenientToDate(x, format);
      const auto c = static_cast<unsigned char>(part.literal);
      pattern += std::isalnum(c) != 0 ? std::string(1, part.literal)
                                      : "[" + std::string(1, part.literal) + "]";
      ++pos;
      continue;
    }
    const Place place{pos, part.digits};
    switch (part.field) {
      case DateField::kYear: year = place; break;
      case DateField::kMonth: month = place; break;
      case DateField::kDay: day = place; break;
      case DateField::kHour: hour = place; break;
      case DateField::kMinute: minute = place; break;
      case DateField::kSecond: second = place; break;
      case DateField::kLiteral: break;
    }
    pattern += "[0-9]{" + std::to_string(part.digits) + "}";
    pos += part.digits;
  }
  pattern += "$";
  const auto field = [&](const Place& p, const char* absent) {
    if (p.pos == 0) return std::string(absent);
    return "substr(" + x + "," + std::to_string(p.pos) + "," + std::to_string(p.digits) + ")::int";
  };
  const std::string y = field(year, "0");
  const std::string m = field(month, "1");
  const std::string d = field(day, "1");
  const std::string h = field(hour, "0");
  const std::string mi = field(minute, "0");
  const std::string sec = field(second, "0");

  // The first fault of the text, or NULL.
  std::string fault = "CASE WHEN " + x + " IS NULL THEN NULL";
  fault += " WHEN " + x + " !~ '" + pattern + "' THEN " + FaultLiteral(code::kDateFormat);
  if (year.pos == 0) {
    fault += " WHEN true THEN " + FaultLiteral(code::kDateFormat);
  } else {
    fault += " WHEN " + y + "=0 THEN " + FaultLiteral(code::kDateYear);
  }
  if (month.pos != 0) {
    fault += " WHEN " + m + " NOT BETWEEN 1 AND 12 THEN " + FaultLiteral(code::kDateMonth);
  }
  if (day.pos != 0) {
    fault += " WHEN " + d + " NOT BETWEEN 1 AND CAST(extract(day from make_date(" + y + "," + m +
             ",1)+interval '1 month -1 day') AS int) THEN " + FaultLiteral(code::kDateDay);
  }
  if (hour.pos != 0) fault += " WHEN " + h + ">23 THEN " + FaultLiteral(code::kDateHour);
  if (minute.pos != 0) fault += " WHEN " + mi + ">59 THEN " + FaultLiteral(code::kDateMinute);
  if (second.pos != 0) fault += " WHEN " + sec + ">59 THEN " + FaultLiteral(code::kDateSecond);
  fault += " END";

  const bool with_time = hour.pos != 0 || minute.pos != 0 || second.pos != 0;
  const std::string type = with_time ? "timestamp(0)" : "date";
  const std::string value =
      with_time ? "CAST(make_timestamp(" + y + "," + m + "," + d + "," + h + "," + mi + "," + sec +
                      ") AS timestamp(0))"
                : "make_date(" + y + "," + m + "," + d + ")";
  return "(CASE WHEN (" + fault + ") IS NULL THEN " + value + " ELSE CAST((" + fault + ")||': '||" +
         x + " AS " + type + ") END)";
}

// The byte offset of the 1-based character position `chars` in `s`.
std::size_t ByteOffset(std::string_view s, int chars, bool utf8) {
  if (chars <= 0) return kNone;
  std::size_t i = 0;
  for (int n = 1; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (utf8 && (b & 0xC0) == 0x80) continue;  // continuation byte
    if (n == chars) return i;
    ++n;
  }
  return kNone;
}

// Date arithmetic on a timestamp: PostgreSQL has date + integer but no
// timestamp + integer. Given the position of the operator the server named,
// turns the number of days after it (an integer parameter or literal) into
// an interval of days. False when the text there is not of that form.
bool RewriteDayArithmetic(std::string* sql, std::size_t at, const std::vector<Oid>& types) {
  if (at == kNone || at >= sql->size() || ((*sql)[at] != '+' && (*sql)[at] != '-')) return false;
  std::size_t b = at + 1;
  while (b < sql->size() && IsBlank((*sql)[b])) ++b;
  std::size_t e = b;
  if (e < sql->size() && (*sql)[e] == '$') {
    ++e;
    std::size_t digits = e;
    while (e < sql->size() && (*sql)[e] >= '0' && (*sql)[e] <= '9') ++e;
    if (e == digits) return false;
    const long n = std::strtol(sql->c_str() + digits, nullptr, 10);
    if (n < 1 || static_cast<std::size_t>(n) > types.size() ||
        types[static_cast<std::size_t>(n) - 1] != kInt4Oid)
      return false;
  } else {
    while (e < sql->size() && (*sql)[e] >= '0' && (*sql)[e] <= '9') ++e;
    if (e == b) return false;
  }
  if (e < sql->size() && (IsWordChar((*sql)[e]) || (*sql)[e] == '.')) return false;
  const std::string days = sql->substr(b, e - b);
  sql->replace(b, e - b, "make_interval(days => " + days + ")");
  return true;
}

}  // namespace korrbuch::db::engine::pg
