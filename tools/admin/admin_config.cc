// korrbuch-admin encrypt, write-config, check-config and rekey: the configuration file and its key.
#include "admin/admin.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include "db/batch_attempts.h"
#include "db/connection.h"
#include "db/corrections.h"
#include "db/control_queue.h"
#include "db/explanations.h"
#include "db/schema_admin.h"
#include "db/schema_status.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "frame/batch_why.h"
#include "frame/config_file.h"
#include "frame/preflight.h"
#include "frame/preview_report.h"
#include "frame/preview_run.h"
#include "frame/startup.h"
#include "util/identifier.h"
#include "util/log_file.h"
#include "util/net8_text.h"

namespace korrbuch::admin {

namespace {

using korrbuch::util::IsPlainIdentifier;

// A descriptor that is closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes it now; false (errno set) when the close failed.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes `text` as the file `path` without ever opening what stands at
// `path`: a new file in the same folder, created exclusively (never through
// a symbolic link, never one that someone else created), mode 0600, owned by
// the caller, written and synced, then renamed over `path`. A symbolic link
// at `path` is replaced by the file, its target left untouched; another
// owner's file is replaced, not written into. On failure *why says what
// failed and nothing is left behind.
// With `like`, the new file gets the owner, group and mode of the file it
// replaces (rekey: the same access as before).
bool WriteNewFile(const std::string& path, const std::string& text, std::string* why,
                  const struct stat* like = nullptr) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                ? std::string("/")
                                                         : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    *why = path + ": names a folder, not a file";
    return false;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      *why = "cannot name a new file beside " + path + ": " + std::strerror(errno);
      return false;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", random[0], random[1],
                  random[2], random[3], random[4], random[5]);
    temp = (slash == std::string::npos ? std::string() : folder + "/") + "." + name + "." +
           suffix + ".new";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = "cannot create a new file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  Fd file(fd);
  bool placed = false;
  struct Cleanup {
    const std::string& temp;
    const bool& placed;
    ~Cleanup() {
      if (!placed) ::unlink(temp.c_str());
    }
  } cleanup{temp, placed};
  const auto failed = [&](const std::string& what) {
    *why = what + ": " + std::strerror(errno);
    return false;
  };
  // The mode whatever the umask.
  if (::fchmod(file.get(), 0600) != 0) return failed(temp);
  if (like != nullptr) {
    if ((like->st_uid != ::geteuid() || like->st_gid != ::getegid()) &&
        ::fchown(file.get(), like->st_uid, like->st_gid) != 0) {
      return failed("cannot give the new file the owner and group of " + path);
    }
    if (::fchmod(file.get(), like->st_mode & 0777) != 0) return failed(temp);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed(temp);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) return failed(temp);
  if (!file.Close()) return failed(temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed("cannot replace " + path);
  placed = true;
  // The rename itself lasts once the folder is synced.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return failed("cannot sync folder " + folder);
  return true;
}

// The first line of a key file, exactly 7 characters (as the service reads
// KORRBUCH_CFG_KEY_FILE).
bool ReadKeyFile(const std::string& path, std::string* key) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) {
    std::fprintf(stderr, "korrbuch-admin: cannot read the new key file %s\n", path.c_str());
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() != frame::kCfgKeyLength) {
    std::fprintf(stderr,
                 "korrbuch-admin: the first line of the new key file %s must hold exactly 7 "
                 "characters\n",
                 path.c_str());
    return false;
  }
  *key = line;
  return true;
}

}  // namespace

int Encrypt() {
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  std::string plain;
  if (!ReadLine(&plain)) plain.clear();
  std::string hex = frame::Cfg_Encrypt(plain, key);
  if (hex.empty()) {
    SayValueRefused("the value", plain);
    return kFailed;
  }
  std::printf("%s\n", hex.c_str());
  return kOk;
}

int WriteConfig(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::string file = args[0];
  std::string net8, schema, login;
  bool have_net8 = false, have_schema = false, have_login = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "--net8") {
      net8 = args[++i];
      have_net8 = true;
    } else if (args[i] == "--schema") {
      schema = args[++i];
      have_schema = true;
    } else if (args[i] == "--login") {
      login = args[++i];
      have_login = true;
    } else {
      return Usage();
    }
  }
  if (!have_net8 || !have_schema || !have_login) return Usage();
  if (!IsPlainIdentifier(schema) || schema.size() > kMaxSchema) {
    std::fprintf(stderr,
                 "korrbuch-admin: SCHEMA must be a plain identifier of at most %zu characters\n",
                 kMaxSchema);
    return kFailed;
  }
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  std::string password;
  if (!ReadLine(&password)) password.clear();

  // The service drops the last character of the SCHEMA value.
  const std::string values[4][2] = {
      {"NET8", net8}, {"SCHEMA", schema + "."}, {"LOGIN", login}, {"PASS", password}};
  std::string text;
  int number = 1;
  for (const auto& v : values) {
    std::string hex = frame::Cfg_Encrypt(v[1], key);
    if (hex.empty()) {
      SayValueRefused(v[0], v[1]);
      return kFailed;
    }
    text += ";korrbuch;" + v[0] + "\n";
    text += std::to_string(number++) + ";" + v[0] + ";" + hex + "\n";
  }
  std::string why;
  if (!WriteNewFile(file, text, &why)) {
    std::fprintf(stderr, "korrbuch-admin: %s\n", why.c_str());
    return kFailed;
  }
  std::printf("wrote %s\n", file.c_str());
  return kOk;
}

int CheckConfig(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  const std::string& file = args[0];
  // What is wrong is said on standard error, never with a value; a value
  // that does not decrypt to text is not shown.
  const std::vector<std::string> problems = frame::Cfg_Problems(file, key);
  for (const std::string& p : problems) {
    std::fprintf(stderr, "korrbuch-admin: configuration file %s: %s\n", file.c_str(), p.c_str());
  }
  auto undecryptable = [&](std::string_view name) {
    const std::string record = "record " + std::string(name) + " ";
    for (const std::string& p : problems) {
      if (p.rfind(record, 0) == 0 && p != record + "is empty") return true;
    }
    return false;
  };
  auto shown = [&](std::string_view name, const std::string& value) {
    return undecryptable(name) ? std::string("(not readable with this key)") : value;
  };
  std::string net8 = frame::Cfg_Read("", "NET8", 0, file, key);
  std::string schema = frame::Cfg_Read("", "SCHEMA", 0, file, key);
  std::string login = frame::Cfg_Read("", "LOGIN", 0, file, key);
  std::string pass = frame::Cfg_Read("", "PASS", 0, file, key);
  std::string taken;
  if (!schema.empty() && schema.size() <= kMaxSchema + 1) taken = schema.substr(0, schema.size() - 1);
  const bool schema_ok = IsPlainIdentifier(taken);
  std::printf("NET8:   %s\n", shown("NET8", MaskNet8(net8)).c_str());
  std::printf("SCHEMA: %s%s\n", shown("SCHEMA", taken).c_str(),
              schema_ok ? "" : "  (not usable: the service takes an empty schema)");
  std::printf("LOGIN:  %s\n", shown("LOGIN", login).c_str());
  std::printf("PASS:   %s\n", pass.empty() ? "(empty)" : "********");
  return net8.empty() || !schema_ok || !problems.empty() ? kFailed : kOk;
}

// rekey --new-key-file KEYFILE FILE...: each file re-encrypted from the
// current key to the new one, checked by a round trip before it replaces
// the old file (owner, group and mode kept). A file the current key does
// not decrypt is left as it is.
int Rekey(const std::vector<std::string>& args) {
  std::string new_key_file;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--new-key-file" && i + 1 < args.size()) {
      new_key_file = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (new_key_file.empty() || files.empty()) return Usage();
  std::string old_key;
  if (!LoadKey(&old_key)) return kUsage;
  std::string new_key;
  if (!ReadKeyFile(new_key_file, &new_key)) return kUsage;
  if (new_key == old_key) {
    std::fprintf(stderr, "korrbuch-admin: the new key is the current one; nothing to do\n");
    return kUsage;
  }
  int rc = kOk;
  for (const std::string& file : files) {
    struct stat st {};
    std::ifstream in(file, std::ios::binary);
    if (!in || ::stat(file.c_str(), &st) != 0) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: cannot be read: %s\n",
                   file.c_str(), std::strerror(errno));
      rc = kFailed;
      continue;
    }
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    std::string rekeyed;
    std::string why;
    if (!frame::Cfg_Rekey(text, old_key, new_key, &rekeyed, &why)) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: %s; left as it was\n",
                   file.c_str(), why.c_str());
      rc = rc == kOk ? kUsage : rc;
      continue;
    }
    // The round trip: back to the current key, the same as the file
    // re-encrypted with it.
    std::string back;
    std::string same;
    if (!frame::Cfg_Rekey(rekeyed, new_key, old_key, &back, &why) ||
        !frame::Cfg_Rekey(text, old_key, old_key, &same, &why) || back != same) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: the round trip failed; "
                   "left as it was\n", file.c_str());
      rc = kFailed;
      continue;
    }
    if (!WriteNewFile(file, rekeyed, &why, &st)) {
      std::fprintf(stderr, "korrbuch-admin: %s\n", why.c_str());
      rc = kFailed;
      continue;
    }
    std::printf("re-encrypted %s\n", file.c_str());
  }
  return rc;
}

}  // namespace korrbuch::admin
