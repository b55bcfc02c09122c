#include "util/net8_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korrbuch::util {
namespace {

// Every way a password can be written into a net service name is masked,
// and everything else is kept; the passwords are found as written and as
// meant (for taking them out of an engine's message).
TEST(MaskedNet8, MasksEveryPasswordAndNothingElse) {
  struct Case {
    std::string net8;
    std::string shown;
    std::vector<std::string> meant;  // the passwords as libpq takes them
  };
  const Case cases[] = {
      // Nothing to mask.
      {"", "", {}},
      {"/var/lib/korrbuch", "/var/lib/korrbuch", {}},
      {"host=db.example dbname=plan", "host=db.example dbname=plan", {}},
      {"postgresql://planner@db.example/plan", "postgresql://planner@db.example/plan", {}},
      {"host=a passwordfile=x", "host=a passwordfile=x", {}},
      {"host=a my_password=x", "host=a my_password=x", {}},
      // A URI's user information, also with "@", ":" or "/" in the password.
      {"postgresql://planner:Geheim@db.example:5432/plan",
       "postgresql://planner:********@db.example:5432/plan",
       {"Geheim"}},
      {"postgres://planner:Ge@h:e/im@db.example/plan?sslmode=require",
       "postgres://planner:********@db.example/plan?sslmode=require",
       {"Ge@h:e/im"}},
      {"postgresql://planner:Ge%40heim@h1:5432,h2:5433/plan",
       "postgresql://planner:********@h1:5432,h2:5433/plan",
       {"Ge@heim"}},
      // In a URI's query, the name also percent-encoded.
      {"postgresql:///plan?host=/run/pg&password=Geheim&sslmode=disable",
       "postgresql:///plan?host=/run/pg&password=********&sslmode=disable",
       {"Geheim"}},
      {"postgresql:///plan?pass%77ord=Ge%26heim", "postgresql:///plan?pass%77ord=********",
       {"Ge&heim"}},
      // A keyword string, whatever its first keyword.
      {"sslmode=require password=Geheim host=db.example",
       "sslmode=require password=******** host=db.example",
       {"Geheim"}},
      {"host=a PASSWORD = Geheim", "host=a PASSWORD = ********", {"Geheim"}},
      {"password=Ge\\ heim host=a", "password=******** host=a", {"Ge heim"}},
      // Quoted, with an escaped quote and an escaped backslash.
      {R"(host=a password='Ge\'he\\im x' dbname=plan)", "host=a password=******** dbname=plan",
       {R"(Ge'he\im x)"}},
      // Never closed: to the end.
      {"host=a password='Geheim dbname=plan", "host=a password=********", {"Geheim dbname=plan"}},
      // A directory name that carries one.
      {"/var/lib/korrbuch password=Geheim", "/var/lib/korrbuch password=********", {"Geheim"}},
      // Quoted in a message.
      {R"(invalid URI query parameter: "password=Ge=heim")",
       R"(invalid URI query parameter: "password=********)",
       {R"(Ge=heim")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net8);
    EXPECT_EQ(MaskedNet8(c.net8), c.shown);
    const std::vector<std::string> found = Net8Passwords(c.net8);
    for (const std::string& p : c.meant) {
      EXPECT_NE(std::find(found.begin(), found.end(), p), found.end()) << p;
    }
    if (c.meant.empty()) {
      EXPECT_TRUE(found.empty());
    }
  }
}

}  // namespace
}  // namespace korrbuch::util
