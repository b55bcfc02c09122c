// Reads metrics in Prometheus' text format with Prometheus' own Python
// parser (Debian's python3-prometheus-client, for Debian's /usr/bin/python3),
// so that the tests check the format with a real consumer, not with an idea
// of it.
#ifndef KORRBUCH_TESTS_SUPPORT_PROMETHEUS_TEXT_H_
#define KORRBUCH_TESTS_SUPPORT_PROMETHEUS_TEXT_H_

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace korrbuch::testing {

struct ParsedMetrics {
  bool ok = false;
  std::string error;                          // the parser's complaint, when not ok
  std::map<std::string, std::string> types;   // family name -> counter, gauge, histogram, ...
  // "name{label=value,...}" (labels sorted) -> value
  std::map<std::string, double> samples;

  double Value(const std::string& sample) const {
    const auto it = samples.find(sample);
    return it == samples.end() ? -1 : it->second;
  }
};

// `source` is a URL to fetch (http://...) or the text itself.
inline ParsedMetrics ParsePrometheusText(const std::string& source) {
  static constexpr const char* kScript = R"(import sys, urllib.request
from prometheus_client.parser import text_string_to_metric_families
src = open(sys.argv[1]).read()
if src.startswith('http://'):
    with urllib.request.urlopen(src, timeout=10) as r:
        if r.status != 200 or not r.headers.get('Content-Type', '').startswith('text/plain'):
            sys.exit('bad response: %s %s' % (r.status, r.headers.get('Content-Type')))
        src = r.read().decode('utf-8')
for fam in text_string_to_metric_families(src):
    print('family', fam.name, fam.type)
    for s in fam.samples:
        labels = ','.join('%s=%s' % (k, v) for k, v in sorted(s.labels.items()))
        print('sample', '%s{%s}' % (s.name, labels), repr(float(s.value)))
)";
  TempDir dir;
  WriteFile(dir.File("parse.py"), kScript);
  WriteFile(dir.File("source"), source);
  const std::string cmd = "cd '" + dir.path() + "' && /usr/bin/python3 parse.py source >out 2>err";
  const int rc = std::system(cmd.c_str());
  ParsedMetrics parsed;
  parsed.ok = WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  parsed.error = ReadFile(dir.File("err"));
  std::istringstream lines(ReadFile(dir.File("out")));
  for (std::string kind, a, b; lines >> kind >> a >> b;) {
    if (kind == "family") parsed.types[a] = b;
    if (kind == "sample") parsed.samples[a] = std::stod(b);
  }
  return parsed;
}

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_PROMETHEUS_TEXT_H_
