// Whether an operating system user may read, write or enter a file or
// folder by its owner, group and mode bits (ACLs are not looked at), and
// the command that gives what it lacks. For the preflight's look at a SQLite
// database folder, run as the service's user or naming it.
#ifndef KORRBUCH_UTIL_FILE_ACCESS_H_
#define KORRBUCH_UTIL_FILE_ACCESS_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace korrbuch::util {

struct FileUser {
  std::string name;        // the user's name (or its number when it has none)
  uid_t uid = 0;
  gid_t gid = 0;           // its primary group
  std::string group_name;  // the primary group's name (or number)
  std::vector<gid_t> groups;  // every group it belongs to, the primary one included
};

// The user named `name`, or (empty name) the effective user of this process
// with its groups. False with *why when there is no such user.
bool FindFileUser(std::string_view name, FileUser* user, std::string* why);

// Access bits, as in a mode's triplets.
enum FileAccess : unsigned { kAccessEnter = 1, kAccessWrite = 2, kAccessRead = 4 };

// The bits of `want` that `user` lacks on a file with this owner, group and
// mode: the owner's triplet for the owner, the group's for a member of the
// group, the others' for anyone else; root (uid 0) lacks none.
unsigned LackedAccess(const FileUser& user, uid_t owner, gid_t group, mode_t mode,
                      unsigned want);

// "read and write", "read, write and enter" ...
std::string AccessText(unsigned access);

// The command that gives `user` the bits `lacked` on `path`: "chmod u+rw
// PATH" for its owner, "chmod g+rw PATH" for a member of the group, else
// "chgrp GROUP PATH && chmod g+rw PATH" with the user's primary group.
std::string MendAccess(const FileUser& user, uid_t owner, gid_t group, unsigned lacked,
                       const std::string& path);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_FILE_ACCESS_H_
