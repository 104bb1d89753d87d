// Program groups and items as menu files and desktop entries.
#include "kit_fixture.hpp"

using namespace setupkit;

// Creates program groups and items and checks the files they leave: a .directory and a .menu file
// for the group and a .desktop file for each item. A group must be created before it can be shown
// or given items. The menu's Include lists the items in the order they were added, and Included()
// reads that list back for the tests.
class Progman : public KitTest {
 protected:
  // In file names, characters such as blanks and slashes are written as an underscore and their
  // hex code: the blank in "Velmor TCP/IP" becomes _20 and the slash _2F.
  const std::string kMenu = "config/menus/applications-merged/pelsin-Velmor_20TCP_2FIP.menu";
  const std::string kItems = "data/applications/pelsin-Velmor_20TCP_2FIP/";
  // A desktop file's id is its path below applications with each slash turned into a dash, so the
  // folder name in kItems becomes a prefix here.
  const std::string kId = "pelsin-Velmor_20TCP_2FIP-";

  // The <Filename> entries of the menu's Include, in order.
  std::vector<std::string> Included() {
    std::string menu = Read(kMenu);
    std::vector<std::string> ids;
    size_t end = menu.find("</Include>");
    // The bound keeps out Filename entries after the Include. When find has no more matches it
    // returns npos, which is never below end, so the loop stops then too. The 10 is the length of
    // the opening tag.
    for (size_t p = menu.find("<Filename>"); p < end; p = menu.find("<Filename>", p + 1))
      ids.push_back(menu.substr(p + 10, menu.find("</Filename>", p) - p - 10));
    return ids;
  }
};

TEST_F(Progman, GroupIsASubmenuWithItsItemsInOrder) {
  Write("c/VELMOR/halvex", "");
  ASSERT_EQ(FCREATEPROGMANGROUP("Velmor TCP/IP", "", 0), 1);
  EXPECT_EQ(Read("data/desktop-directories/pelsin-Velmor_20TCP_2FIP.directory"),
            "[Desktop Entry]\nType=Directory\nName=Velmor TCP/IP\n");
  EXPECT_EQ(FSHOWPROGMANGROUP("Velmor TCP/IP", "1", 0), 1);
  EXPECT_EQ(FCREATEPROGMANITEM("Velmor TCP/IP", "Velmor NFS server", "C:\\VELMOR\\halvex.exe", 1024), 1);
  EXPECT_EQ(FCREATEPROGMANITEM("Velmor TCP/IP", "ReadNfs.me", "notepad.exe C:\\VELMOR\\halvex.txt", 1024), 1);
  // This title differs from the previous one only in a dash for the dot. Both characters stay as
  // they are in file names, so the two items get separate files.
  EXPECT_EQ(FCREATEPROGMANITEM("Velmor TCP/IP", "ReadNfs-me", "write.exe C:\\VELMOR\\halvex.wri", 1024), 1);
  EXPECT_EQ(Included(), (std::vector<std::string>{kId + "Velmor_20NFS_20server.desktop",
                                                  kId + "ReadNfs.me.desktop", kId + "ReadNfs-me.desktop"}));
  std::string menu = Read(kMenu);
  EXPECT_NE(menu.find("<Directory>pelsin-Velmor_20TCP_2FIP.directory</Directory>"), std::string::npos);
  EXPECT_NE(menu.find("<Layout>"), std::string::npos);
  // Comment keeps the DOS command line with its backslashes doubled, while Exec and Path hold the
  // translated host paths.
  EXPECT_EQ(Read(kItems + "Velmor_20NFS_20server.desktop"),
            "[Desktop Entry]\nType=Application\nName=Velmor NFS server\nComment=C:\\\\VELMOR\\\\halvex.exe\n"
            "Exec=" + Host("c/VELMOR/halvex") + "\nTerminal=true\nPath=" + Host("c/VELMOR") + "\n");
  EXPECT_NE(Read(kItems + "ReadNfs.me.desktop").find("\nExec=xdg-open " + Host("c/VELMOR/halvex.txt") + "\n"),
            std::string::npos);
}

TEST_F(Progman, ItemsOfTheSameTitleAreReplacedOnlyWithOverwrite) {
  ASSERT_EQ(FCREATEPROGMANGROUP("Velmor TCP/IP", "", 0), 1);
  ASSERT_EQ(FCREATEPROGMANITEM("Velmor TCP/IP", "Tool", "C:\\ONE", 1024), 1);
  // Without the 1024 flag an existing item is kept, yet the call still returns 1, so the result
  // does not tell whether the item was written.
  ASSERT_EQ(FCREATEPROGMANITEM("Velmor TCP/IP", "Tool", "C:\\TWO", 0), 1);
  EXPECT_NE(Read(kItems + "Tool.desktop").find("Exec=" + Host("c/ONE")), std::string::npos);
  ASSERT_EQ(FCREATEPROGMANITEM("Velmor TCP/IP", "Tool", "C:\\TWO", 1024), 1);
  EXPECT_NE(Read(kItems + "Tool.desktop").find("Exec=" + Host("c/TWO")), std::string::npos);
  EXPECT_EQ(Included().size(), 1u);
  // Making the group again keeps its items.
  ASSERT_EQ(FCREATEPROGMANGROUP("Velmor TCP/IP", "", 0), 1);
  EXPECT_EQ(Included().size(), 1u);
}

TEST_F(Progman, NoGroupNoItem) {
  EXPECT_EQ(FSHOWPROGMANGROUP("Velmor TCP/IP", "1", 0), 0);
  EXPECT_EQ(FCREATEPROGMANITEM("Velmor TCP/IP", "Tool", "C:\\ONE", 1024), 0);
  ASSERT_EQ(FCREATEPROGMANGROUP("Velmor TCP/IP", "", 0), 1);
  EXPECT_EQ(FSHOWPROGMANGROUP("Velmor TCP/IP", "x", 0), 0);
  // The group exists here, so the failure comes from the command line, whose drive is not mapped.
  EXPECT_EQ(FCREATEPROGMANITEM("Velmor TCP/IP", "Tool", "Q:\\NODRIVE.EXE", 1024), 0);
  EXPECT_EQ(FCREATEPROGMANGROUP("", "", 0), 0);
}

TEST_F(Progman, HomesDefaultUnderHome) {
  unsetenv("XDG_DATA_HOME");
  // The XDG base directory rules accept only absolute paths, so a relative value counts as unset
  // and the default below HOME is used.
  setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  ASSERT_EQ(FCREATEPROGMANGROUP("Velmor TCP/IP", "", 0), 1);
  EXPECT_TRUE(Exists("home/.local/share/desktop-directories/pelsin-Velmor_20TCP_2FIP.directory"));
  EXPECT_TRUE(Exists("home/.config/menus/applications-merged/pelsin-Velmor_20TCP_2FIP.menu"));
}
