// The SQLite adapter and the rights of the service's user: SQLite has no
// users of its own, so the rights are the operating system's on the
// database folder and the files of the schema (sqlite_engine.h).
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "db/engine/sqlite/sqlite_engine.h"
#include "db/status_codes.h"
#include "util/file_access.h"

namespace korrbuch::db::engine {
namespace sqlite {

Status SqliteEngine::CheckRights(std::string_view who, std::span<const TableRights> needed,
                                 RightsReport* report) {
  (void)needed;  // a file holds all its tables: the rights are the file's
  *report = RightsReport();
  util::FileUser user;
  std::string why;
  if (!util::FindFileUser(who, &user, &why)) {
    error_ = why;
    return Status(code::kLoginRefused);
  }
  report->kind = "user";
  report->who = user.name;
  using util::kAccessEnter;
  using util::kAccessRead;
  using util::kAccessWrite;
  // The folder: the service creates the write-ahead log, its index and the
  // lock file of the schema there. The schema's files are written, the
  // shared file only read (its log and index, when there, are written by
  // every reader).
  struct Wanted {
    std::string path;
    unsigned access;
    bool optional;  // looked at only when it is there
    const char* kind;
  };
  // Named absolute, so that the commands can be run from anywhere.
  std::error_code ec;
  std::string dir = std::filesystem::absolute(directory_, ec).lexically_normal().string();
  if (ec || dir.empty()) dir = directory_;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::vector<Wanted> wanted = {{dir, kAccessRead | kAccessWrite | kAccessEnter, false,
                                 "folder"}};
  if (!schema_.empty()) {
    const std::string base = dir + "/" + schema_;
    wanted.push_back({base + ".db", kAccessRead | kAccessWrite, false, "file"});
    wanted.push_back({base + ".db-wal", kAccessRead | kAccessWrite, true, "file"});
    wanted.push_back({base + ".db-shm", kAccessRead | kAccessWrite, true, "file"});
    wanted.push_back({base + ".lock", kAccessRead | kAccessWrite, true, "file"});
  }
  const std::string shared = dir + "/RZBSHARE.db";
  wanted.push_back({shared, kAccessRead, false, "file"});
  wanted.push_back({shared + "-wal", kAccessRead | kAccessWrite, true, "file"});
  wanted.push_back({shared + "-shm", kAccessRead | kAccessWrite, true, "file"});
  for (const Wanted& w : wanted) {
    struct stat st {};
    if (::stat(w.path.c_str(), &st) != 0) {
      if (w.optional) continue;
      ++report->objects;
      report->lacked.push_back({std::string(w.kind) + " " + w.path, "existence",
                                "korrbuch-admin init"});
      continue;
    }
    ++report->objects;
    const unsigned lacked = util::LackedAccess(user, st.st_uid, st.st_gid, st.st_mode, w.access);
    if (lacked == 0) continue;
    report->lacked.push_back({std::string(w.kind) + " " + w.path, util::AccessText(lacked),
                              util::MendAccess(user, st.st_uid, st.st_gid, lacked, w.path)});
  }
  return Status::Ok();
}

}  // namespace sqlite
}  // namespace korrbuch::db::engine
