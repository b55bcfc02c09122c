/*
 * Looks a user up in the system's user and group databases and judges access from owner, group and
 * mode values alone, without touching the file. FindFileUser fills the FileUser that LackedAccess
 * and MendAccess take; the bits LackedAccess returns are what AccessText words and MendAccess
 * turns into a shell command. Both test owner before group, so for these two the command changes
 * the very triplet that was judged.
 */
#include "util/file_access.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace korrbuch::util {
namespace {

std::string GroupName(gid_t gid) {
  std::vector<char> buf(16384);
  group g{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  // Reached for a group without an entry and for a failed lookup alike.
  return std::to_string(gid);
}

// A path as one shell word.
std::string ShellWord(const std::string& path) {
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '/' || c == '.' ||
           c == '_' || c == '-' || c == '+' || c == ':' || c == '@' || c == ',';
  });
  // An empty path must become '' or the word would vanish from the command.
  if (plain && !path.empty()) return path;
  std::string q = "'";
  // Nothing can be escaped within single quotes, so a quote closes the word, adds \' and reopens
  // it: a'b becomes 'a'\''b'.
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Letters(unsigned access) {
  std::string out;
  if ((access & kAccessRead) != 0) out += 'r';
  if ((access & kAccessWrite) != 0) out += 'w';
  if ((access & kAccessEnter) != 0) out += 'x';
  return out;
}

}  // namespace

bool FindFileUser(std::string_view name, FileUser* user, std::string* why) {
  *user = FileUser();
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (name.empty()) {
    user->uid = ::geteuid();
    user->gid = ::getegid();
    if (::getpwuid_r(user->uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
      user->name = found->pw_name;
    } else {
      user->name = std::to_string(user->uid);
    }
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
      user->groups.resize(static_cast<std::size_t>(n));
      const int got = ::getgroups(n, user->groups.data());
      user->groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
  } else {
    const std::string n(name);
    if (::getpwnam_r(n.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
      *why = "there is no user " + n + " on this machine";
      return false;
    }
    user->name = found->pw_name;
    user->uid = found->pw_uid;
    user->gid = found->pw_gid;
    int count = 64;
    for (int attempt = 0; attempt < 4; ++attempt) {
      user->groups.assign(static_cast<std::size_t>(count), 0);
      int want = count;
      if (::getgrouplist(found->pw_name, found->pw_gid, user->groups.data(), &want) >= 0) {
        user->groups.resize(static_cast<std::size_t>(want));
        break;
      }
      // A list that is too short makes the call fail with the number needed in want: with 100
      // groups the try at 64 fails and the next has 101 places.
      count = want + 1;
    }
  }
  // getgroups need not report the effective group, so it is added here when absent.
  if (std::find(user->groups.begin(), user->groups.end(), user->gid) == user->groups.end()) {
    user->groups.push_back(user->gid);
  }
  user->group_name = GroupName(user->gid);
  return true;
}

unsigned LackedAccess(const FileUser& user, uid_t owner, gid_t group, mode_t mode,
                      unsigned want) {
  if (user.uid == 0) return 0;
  unsigned has = 0;
  // Just one triplet counts: with mode 0077 the owner has no bits, whatever the others may do.
  if (owner == user.uid) {
    has = (mode >> 6) & 7u;
  } else if (std::find(user.groups.begin(), user.groups.end(), group) != user.groups.end()) {
    has = (mode >> 3) & 7u;
  } else {
    has = mode & 7u;
  }
  return want & ~has;
}

std::string AccessText(unsigned access) {
  std::vector<std::string> words;
  if ((access & kAccessRead) != 0) words.push_back("read");
  if ((access & kAccessWrite) != 0) words.push_back("write");
  if ((access & kAccessEnter) != 0) words.push_back("enter");
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

std::string MendAccess(const FileUser& user, uid_t owner, gid_t group, unsigned lacked,
                       const std::string& path) {
  const std::string p = ShellWord(path);
  const std::string bits = Letters(lacked);
  if (owner == user.uid) return "chmod u+" + bits + " " + p;
  if (std::find(user.groups.begin(), user.groups.end(), group) != user.groups.end()) {
    return "chmod g+" + bits + " " + p;
  }
  // The && keeps chmod from widening the old group's access when chgrp fails.
  return "chgrp " + ShellWord(user.group_name) + " " + p + " && chmod g+" + bits + " " + p;
}

}  // namespace korrbuch::util
