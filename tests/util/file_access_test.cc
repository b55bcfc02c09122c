// Who may read, write or enter a file by its owner, group and mode, and the
// command that gives what is missing.
#include "util/file_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace korrbuch::util {
namespace {

// Just one set of mode bits applies to a user: the owner's if the user owns the file, else the
// group's if the user belongs to it, else the others'. Sets are not added up, which is why the
// owner under mode 0070 has no access.
TEST(FileAccessTest, OwnerGroupOthersAndTheirCommands) {
  FileUser svc;
  svc.name = "korrbuch";
  svc.uid = 990;
  svc.gid = 990;
  svc.group_name = "korrbuch";
  svc.groups = {990, 991};  // its own group and the planners'
  FileUser root;            // uid 0
  const unsigned rw = kAccessRead | kAccessWrite;
  const unsigned rwx = rw | kAccessEnter;
  // `lacked` is the part of `want` that the mode does not grant, and `mend` is the command that
  // grants it.
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    unsigned want;
    unsigned lacked;
    const char* mend;  // for svc on /db/P.db
  };
  // In the third case svc belongs to group 991, whose digit 4 in 0640 allows reading; of read and
  // write only write is lacking, hence g+w. A stranger gets the file's group changed to its own
  // instead of wider rights for others.
  const Case cases[] = {
      {"owner with rw", 990, 0, 0600, rw, 0, ""},
      {"owner, read only", 990, 0, 0400, rw, kAccessWrite, "chmod u+w /db/P.db"},
      {"group member, group may read", 0, 991, 0640, rw, kAccessWrite, "chmod g+w /db/P.db"},
      {"group member, group may all", 0, 991, 0660, rw, 0, ""},
      {"stranger: the others' bits", 0, 0, 0644, rw, kAccessWrite,
       "chgrp korrbuch /db/P.db && chmod g+w /db/P.db"},
      {"the owner's bits count for the owner alone", 990, 991, 0070, rw, rw,
       "chmod u+rw /db/P.db"},
      {"a folder under umask 077", 0, 0, 0700, rwx, rwx,
       "chgrp korrbuch /db/P.db && chmod g+rwx /db/P.db"},
  };
  for (const Case& c : cases) {
    const unsigned lacked = LackedAccess(svc, c.owner, c.group, c.mode, c.want);
    EXPECT_EQ(lacked, c.lacked) << c.what;
    if (lacked != 0) {
      EXPECT_EQ(MendAccess(svc, c.owner, c.group, lacked, "/db/P.db"), c.mend) << c.what;
    }
    // For uid 0 the mode does not matter, so root lacks nothing in the same cases.
    EXPECT_EQ(LackedAccess(root, c.owner, c.group, c.mode, c.want), 0u) << c.what << ": root";
  }
  EXPECT_EQ(AccessText(rwx), "read, write and enter");
  EXPECT_EQ(AccessText(kAccessWrite), "write");
  // A path with a blank has to be quoted, or the shell would take it as two files.
  EXPECT_EQ(MendAccess(svc, 990, 0, kAccessWrite, "/var/lib/my db/P.db"),
            "chmod u+w '/var/lib/my db/P.db'");
}

TEST(FileAccessTest, FindsUsersByNameAndThisProcess) {
  FileUser me;
  std::string why;
  ASSERT_TRUE(FindFileUser("", &me, &why)) << why;
  EXPECT_EQ(me.uid, ::geteuid());
  FileUser root;
  ASSERT_TRUE(FindFileUser("root", &root, &why)) << why;
  EXPECT_EQ(root.uid, 0u);
  EXPECT_FALSE(FindFileUser("no-such-user-korrbuch", &root, &why));
  EXPECT_EQ(why, "there is no user no-such-user-korrbuch on this machine");
}

}  // namespace
}  // namespace korrbuch::util
