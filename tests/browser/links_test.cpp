// The address box's forms of a server address and the reasons a text is refused; which news links may
// reach the user's web browser; service addresses of a real length in config.ini.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "browser/links.h"
#include "config/config.h"

// Each row fills either the joined address or the problem, and both fields are compared. A refused
// text must therefore leave the address empty, and a joined one must leave no message behind.
TEST(JoinAddress, TheFormsTheBoxJoinsAndWhyOthersAreRefused) {
  struct Row {
    std::string typed;
    std::string address;  // empty when refused
    std::string problem;  // empty when joined
  };
  // One character over the limit of 31. With longest_host below, it pins the boundary from both
  // sides: 31 is joined, 32 is refused.
  const std::string long_host(32, 'h');
  const std::string longest_host(31, 'h');
  for (const Row& row : {
           // The accepted rows show what is normalised: a missing scheme is added, an upper-case
           // one is lowered, and blanks around the text are dropped. A missing port stays missing
           // instead of being filled in.
           Row{"zim://127.0.0.1:32887", "zim://127.0.0.1:32887", ""},
           Row{"127.0.0.1:32887", "zim://127.0.0.1:32887", ""},
           Row{"  127.0.0.1:32887 \t", "zim://127.0.0.1:32887", ""},
           Row{"ZIM://game.example.org:1", "zim://game.example.org:1", ""},
           Row{"game.example.org", "zim://game.example.org", ""},
           Row{"zim://16777343:65535", "zim://16777343:65535", ""},
           Row{longest_host + ":32887", "zim://" + longest_host + ":32887", ""},
           Row{"", "", "Type a server address (host:port) or the path of a map file"},
           Row{"   ", "", "Type a server address (host:port) or the path of a map file"},
           Row{"http://127.0.0.1:32887", "", "Only zim:// server addresses can be joined"},
           Row{"aos://127.0.0.1:32887", "", "Only zim:// server addresses can be joined"},
           Row{"zim://", "", "The address names no host"},
           Row{":32887", "", "The address names no host"},
           Row{"my server:32887", "", "The host name may not contain blanks"},
           Row{long_host + ":32887", "", "The host name is longer than 31 characters"},
           Row{"127.0.0.1:0", "", "The port must be a number from 1 to 65535"},
           Row{"127.0.0.1:65536", "", "The port must be a number from 1 to 65535"},
           Row{"127.0.0.1:port", "", "The port must be a number from 1 to 65535"},
           Row{"127.0.0.1:", "", "The port must be a number from 1 to 65535"},
           Row{"127.0.0.1:-5", "", "The port must be a number from 1 to 65535"},
           Row{"127.0.0.1:32887x", "", "The port must be a number from 1 to 65535"},
           Row{"127.0.0.1/path", "", "A server address has no path"},
       }) {
    const links_join join = links_join_address(row.typed);
    EXPECT_EQ(join.address, row.address) << '"' << row.typed << '"';
    EXPECT_EQ(join.problem, row.problem) << '"' << row.typed << '"';
  }
}

// Unlike the address box, this check trims nothing: a leading blank, a trailing tab or an embedded
// line break refuses the link even when the rest is a good web address.
TEST(NewsLinks, OnlyWebAddressesGoToTheWebBrowser) {
  struct Row {
    const char* url;
    bool opened;
  };
  for (const Row& row : {Row{"http://example.org", true}, Row{"https://example.org/news/1?x=2#top", true},
                         Row{"HTTPS://EXAMPLE.ORG", true}, Row{"http://127.0.0.1:8080/", true},
                         Row{"file:///etc/passwd", false}, Row{"javascript:alert(1)", false},
                         Row{"--help", false}, Row{"-https://example.org", false}, Row{"ftp://example.org", false},
                         Row{"zim://127.0.0.1:32887", false}, Row{"example.org", false}, Row{"", false},
                         Row{"http://", false}, Row{"https:///etc/passwd", false}, Row{"http://a b", false},
                         Row{"http://example.org\n--version", false}, Row{"http://example.org\t", false},
                         Row{" http://example.org", false}, Row{"httpx://example.org", false}})
    EXPECT_EQ(links_is_web_address(row.url), row.opened) << '"' << row.url << '"';
}

TEST(ServiceAddresses, AnAddressWithAPathUpTo255CharactersIsReadAndSavedWhole) {
  const std::string path_part(200, 'p');
  // The part before the q's is 29 characters long, so 226 of them bring the address to exactly
  // 255, the longest that is taken.
  const std::string longest = "https://services.example.org/" + std::string(255 - 29, 'q');
  ASSERT_EQ(longest.size(), 255u);
  // The settings and the parsed entries are globals that outlive a test, so both are emptied
  // before parsing.
  settings_reset();
  config_entries.clear();
  config_parse(("[client]\nname = Tester\nlist_service = https://list.example.org/cobalite/" + path_part +
                "\nnews_service = " + longest + "\nvol = 4\n\n[controls]\nmove_forward = 73\n")
                   .c_str());
  EXPECT_EQ(settings.list_service, "https://list.example.org/cobalite/" + path_part);
  EXPECT_EQ(settings.news_service, longest);
  EXPECT_EQ(settings.volume, 4) << "the lines after a long one are read";
  // The process id keeps test processes that share the temporary directory from overwriting each
  // other's file.
  const std::string file = testing::TempDir() + "/links-config-" + std::to_string(getpid()) + ".ini";
  ASSERT_TRUE(config_save(file));
  // Read back as at the next start: the same addresses.
  settings_reset();
  // The settings were reset just before, so the long addresses, the volume and the name checked
  // below have to come from the saved file.
  config_load(file);
  EXPECT_EQ(settings.list_service, "https://list.example.org/cobalite/" + path_part);
  EXPECT_EQ(settings.news_service, longest);
  EXPECT_EQ(settings.volume, 4);
  EXPECT_STREQ(settings.name.data(), "Tester");
  std::remove(file.c_str());
}
