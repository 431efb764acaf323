// What the browser makes of list, news and LAN bodies, the ping address of an identifier, and the orders.
#include <algorithm>
#include <string>
#include <vector>

#include "browser_test_util.h"
#include "browser/server_view.h"
#include "flags.h"

namespace {

// Builds a list entry with defaults for whatever a test does not care about. A ping of -1 stands
// for unknown, and players_max is left as server_entry sets it.
server_entry entry(const char* name, int players, int ping, const char* country = "DE", const char* map = "m",
                   const char* mode = "ctf") {
  server_entry e;
  // snprintf cuts a text that is too long and still ends it with a zero, so no test name can run
  // past its array.
  std::snprintf(e.name.data(), e.name.size(), "%s", name);
  std::snprintf(e.map.data(), e.map.size(), "%s", map);
  std::snprintf(e.mode.data(), e.mode.size(), "%s", mode);
  std::snprintf(e.country.data(), e.country.size(), "%s", country);
  std::snprintf(e.identifier.data(), e.identifier.size(), "zim://%s", name);
  e.players_current = players;
  e.ping = ping;
  return e;
}

// Reduces a list to its names in order, so that a whole sort order can be compared in one
// expectation.
std::vector<std::string> names(const std::vector<server_entry>& list) {
  std::vector<std::string> out;
  for (const server_entry& e : list) out.push_back(e.name.data());
  return out;
}

}  // namespace

TEST(ServerListParse, ReadsEveryFieldAndCutsTexts) {
  // The body starts with a UTF-8 byte order mark, which the parser has to skip. The last two
  // elements, a number and a string, are there to show that they still take a place in the result.
  const std::string body =
      "\xEF\xBB\xBF[{\"name\":\"A name that is much longer than thirty-one bytes\",\"map\":\"a map name over twenty "
      "bytes\",\"game_mode\":\"arena-long\",\"identifier\":\"zim://16777343:32887\",\"country\":\"GBR\","
      "\"players_current\":5.9,\"players_max\":32},"
      "{\"name\":\"second\",\"players_current\":-1,\"players_max\":1e300}, 7, \"text\"]";
  serverlist_parsed parsed = serverlist_parse_list(body);
  // This has to stop the test on failure, because the lines below index up to entry 3.
  ASSERT_EQ(parsed.entries.size(), 4u);
  const server_entry& a = parsed.entries[0];
  // The kept lengths are 31 bytes for the name, 20 for the map and 7 for the mode.
  EXPECT_STREQ(a.name.data(), "A name that is much longer than");
  EXPECT_STREQ(a.map.data(), "a map name over twen");
  EXPECT_STREQ(a.mode.data(), "arena-l");
  EXPECT_STREQ(a.country.data(), "GBR");
  EXPECT_STREQ(a.identifier.data(), "zim://16777343:32887");
  // A fraction is cut off, not rounded: 5.9 players become 5.
  EXPECT_EQ(a.players_current, 5);
  // The list carries no ping, so a parsed entry starts as unknown.
  EXPECT_EQ(a.ping, -1);
  // A negative count is kept as it came, while 1e300, far beyond an int, is held at the largest
  // int value, 2147483647.
  EXPECT_EQ(parsed.entries[1].players_current, -1);
  EXPECT_EQ(parsed.entries[1].players_max, 2147483647);
  // Elements that are no objects are entries with every field empty.
  EXPECT_STREQ(parsed.entries[2].name.data(), "");
  EXPECT_EQ(parsed.entries[3].players_max, 0);
  // The sum takes the counts as stored: 5 for the first entry, -1 for the second and 0 for the two
  // that are no objects give 4.
  EXPECT_EQ(parsed.total_players, 4);
}

TEST(ServerListParse, WrongTypesAndBadBodiesGiveEmptyFields) {
  // Nothing is converted between types: the string "12" gives 0 players, not 12. The object itself
  // still yields an entry.
  serverlist_parsed parsed = serverlist_parse_list(
      R"([{"name":5,"map":["x"],"game_mode":null,"identifier":{},"country":true,"players_current":"12","players_max":[3]}])");
  ASSERT_EQ(parsed.entries.size(), 1u);
  EXPECT_STREQ(parsed.entries[0].name.data(), "");
  EXPECT_STREQ(parsed.entries[0].identifier.data(), "");
  EXPECT_EQ(parsed.entries[0].players_current, 0);
  EXPECT_EQ(parsed.entries[0].players_max, 0);
  // A body that is not one complete JSON array gives no entries at all. "[1,2,]" is refused whole
  // because of its last comma; the elements before it are not kept.
  for (const char* body : {"", "{\"servers\":[]}", "[{\"name\":\"x\"}", "nul", "\"text\"", "[1,2,]"})
    EXPECT_TRUE(serverlist_parse_list(body).entries.empty()) << body;
}

TEST(ServerListParse, TextsAreCutOnWholeCharacters) {
  // 15 two-byte characters: 30 bytes, then one more would cross the 31-byte limit.
  std::string name;
  // Sixteen characters make 32 bytes, so a plain cut at 31 would leave the first byte of the last
  // character standing alone.
  for (int i = 0; i < 16; i++) name += "\xC3\xA9";
  serverlist_parsed parsed = serverlist_parse_list("[{\"name\":\"" + name + "\"}]");
  EXPECT_EQ(std::string(parsed.entries[0].name.data()), name.substr(0, 30));
}

TEST(ServerListParse, DeepNestingIsRefused) {
  // The brackets are balanced, so the text is well formed and its depth is the one thing to refuse
  // it for.
  const std::string deep = "[" + std::string(10000, '[') + std::string(10000, ']') + "]";
  std::string log = logged([&] { EXPECT_TRUE(serverlist_parse_list(deep).entries.empty()); });
  // An empty result alone would also fit a syntax error; the message proves that the depth limit
  // was the cause.
  EXPECT_NE(log.find("nests deeper than 32 levels, refused"), std::string::npos) << log;
  // Brackets inside strings do not count.
  serverlist_parsed parsed = serverlist_parse_list("[{\"name\":\"" + std::string(100, '[') + "\\\"\"}]");
  // The name ends in an escaped quote ahead of the real one. A depth count that took the escaped
  // quote for the end of the string would lose track of what is inside it.
  ASSERT_EQ(parsed.entries.size(), 1u);
  EXPECT_EQ(parsed.entries[0].name[0], '[');
}

TEST(ServerListParse, HugeListsAreCut) {
  std::string body = "[";
  // With the element added below, the list is six over the limit.
  for (size_t i = 0; i < serverlist_max_servers + 5; i++) body += "{},";
  // The last element has no comma after it, because a trailing comma would get the whole body
  // refused and hide the cut.
  body += "{}]";
  std::string log = logged([&] { EXPECT_EQ(serverlist_parse_list(body).entries.size(), serverlist_max_servers); });
  EXPECT_NE(log.find("WARN"), std::string::npos);
}

TEST(NewsParse, ReadsItemsAndDecodesPictures) {
  // With no upload hook set, the decoded pixels can be examined in the item itself, and image.name
  // is expected to be 0.
  serverlist_hooks.upload_image = nullptr;
  std::vector<news_item> items = serverlist_parse_news(listservice_news_json(3));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].caption, "News tile 1");
  EXPECT_EQ(items[0].url, "zim://127.0.0.1:32887");
  EXPECT_FLOAT_EQ(items[1].tile_size, 1.75f);
  EXPECT_EQ(items[2].color, 0x30C0F0);
  EXPECT_EQ(items[1].image.width, 112);
  EXPECT_EQ(items[1].image.height, 64);
  // Four bytes for each pixel of the 112 by 64 picture.
  EXPECT_EQ(items[1].image.pixels.size(), 112u * 64 * 4);
  EXPECT_EQ(items[1].image.name, 0u);
}

TEST(NewsParse, RefusesBadPictures) {
  struct Case {
    std::string image;
    const char* warning;
  };
  const std::vector<uint8_t> big = listservice_png(2048, 8);
  // Each picture fails for a reason of its own: bytes that decode well but start like a GIF, text
  // outside the Base64 alphabet, a PNG too wide though just 8 high, and 2 MiB of valid Base64
  // letters that are simply too many.
  for (const Case& c : {Case{listservice_base64({'G', 'I', 'F', '8', '9', 'a', 0, 0}), "not a PNG"},
                        Case{"!!not base64!!", "not Base64"},
                        Case{listservice_base64(big), "refused (at most 1024 a side)"},
                        Case{std::string(2 * 1024 * 1024, 'A'), "larger than"}}) {
    std::vector<news_item> items;
    std::string log = logged([&] {
      items = serverlist_parse_news("[{\"caption\":\"c\",\"image\":\"" + c.image + "\"}]");
    });
    // A refused picture costs the item its image but not its place in the list or its caption.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].image.pixels.empty());
    EXPECT_EQ(items[0].caption, "c");
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
  }
}

TEST(NewsParse, BoundsItemsAndTexts) {
  std::string body = "[";
  // Forty items plus the empty one that closes the array exceed the item limit, and both texts are
  // longer than what is kept of them.
  for (int i = 0; i < 40; i++) body += "{\"caption\":\"" + std::string(100, 'c') + "\",\"url\":\"" + std::string(200, 'u') + "\"},";
  body += "{}]";
  std::vector<news_item> items = serverlist_parse_news(body);
  ASSERT_EQ(items.size(), serverlist_max_news);
  EXPECT_EQ(items[0].caption.size(), 64u);
  EXPECT_EQ(items[0].url.size(), 128u);
  // The items must be the top-level array; one wrapped in an object is not searched for.
  EXPECT_TRUE(serverlist_parse_news("{\"news\":[]}").empty());
}

TEST(PingAddress, IdentifiersGiveHostAndPort) {
  struct Row {
    const char* identifier;
    const char* host;
    uint16_t port;
  };
  for (const Row& row : {Row{"zim://16777343:32887", "127.0.0.1", 32887}, Row{"zim://16777343", "127.0.0.1", 32887},
                         Row{"zim://127.0.0.1:40000", "127.0.0.1", 40000}, Row{"aos zim://10.0.0.5", "10.0.0.5", 32887},
                         Row{"zim://4294967295:1", "255.255.255.255", 1}, Row{"zim://play.example.org:5", "play.example.org", 5}}) {
    std::optional<ping_host> target = ping_target_of(row.identifier);
    ASSERT_TRUE(target) << row.identifier;
    EXPECT_EQ(target->host, row.host) << row.identifier;
    EXPECT_EQ(target->port, row.port) << row.identifier;
    // The target keeps the identifier exactly as listed, not one rebuilt from host and port,
    // because ping results are matched to list entries by that text.
    EXPECT_EQ(target->identifier, row.identifier);
  }
  // 4294967296 is one more than 32 bits can hold. "localhost" is refused although
  // "play.example.org" is taken, and an empty port after the colon does not fall back to 32887.
  for (const char* bad : {"", "127.0.0.1:32887", "zim://", "zim://4294967296", "zim://localhost:32887", "zim://1.2.3.4:",
                          "zim://1.2.3.4:0", "zim://1.2.3.4:65536", "zim://-1"})
    EXPECT_FALSE(ping_target_of(bad)) << bad;
}

TEST(PingReply, HiVariants) {
  struct Row {
    std::string bytes;
    bool counted;
  };
  // A reply counts when "HI" is the whole of it or is followed by a zero byte, whatever comes
  // after that zero. The rows with a zero give their length, since a string built from the bare
  // literal would end at it.
  for (const Row& row : {Row{"HI", true}, Row{std::string("HI\0", 3), true}, Row{std::string("HI\0xyz", 6), true},
                         Row{"HIX", false}, Row{"HIT", false}, Row{"H", false}, Row{"", false}, Row{"hi", false},
                         Row{"HELLO", false}})
    EXPECT_EQ(ping_is_reply(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size()), row.counted)
        << '"' << row.bytes << '"';
}

// A reply whose bytes are not UTF-8 is read in the game's code page: the name keeps its letters.
TEST(LanReply, ANameInTheGamesCodePageReadsAsItsCharacters) {
  struct Row {
    std::string reply, name;
  };
  // In the first reply 0x82 cannot stand alone in UTF-8, so the text is read in the code page:
  // 0x82 becomes é, 0xB0 and 0xB1 become shade characters. The second is valid UTF-8 and must pass
  // unchanged; read in the code page, its é would turn into two characters.
  for (const Row& row : {Row{"{\"name\":\"Caf\x82 \xb0\xb1\"}", "Caf\xc3\xa9 \xe2\x96\x91\xe2\x96\x92"},
                         Row{"{\"name\":\"Caf\xc3\xa9\"}", "Caf\xc3\xa9"}}) {
    const std::optional<server_entry> e =
        ping_parse_lan_reply(reinterpret_cast<const uint8_t*>(row.reply.data()), row.reply.size(), 1, 2);
    ASSERT_TRUE(e) << row.reply;
    EXPECT_STREQ(e->name.data(), row.name.c_str());
  }
}

TEST(LanReply, JsonObjectsBecomeLanEntries) {
  const std::string reply =
      "\xEF\xBB\xBF{\"name\":\"Local\",\"game_mode\":\"ctf\",\"map\":\"island\",\"players_current\":3,\"players_max\":16}";
  // The last two arguments are the sender's address, as the decimal number used in identifiers,
  // and its port. The identifier is made from them, and the country is set to "LAN"; the reply
  // itself names neither.
  std::optional<server_entry> e =
      ping_parse_lan_reply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), 16777343, 32887);
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->identifier.data(), "zim://16777343:32887");
  EXPECT_STREQ(e->country.data(), "LAN");
  EXPECT_STREQ(e->name.data(), "Local");
  EXPECT_STREQ(e->map.data(), "island");
  EXPECT_EQ(e->players_current, 3);
  EXPECT_EQ(e->players_max, 16);
  // Whatever is not a complete JSON object gives no entry, including the plain ping answer "HI"
  // and 600 unclosed brackets.
  for (const std::string& bad : std::vector<std::string>{"[1]", "HI", "{", "\"x\"", "", "{\"name\":" + std::string(600, '[')}) {
    EXPECT_FALSE(ping_parse_lan_reply(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), 1, 2)) << bad;
  }
  // Fields of the wrong type do not spoil the reply: it is still an object, so an entry comes back
  // with those texts empty.
  const std::string odd = R"({"name":1,"map":null})";
  e = ping_parse_lan_reply(reinterpret_cast<const uint8_t*>(odd.data()), odd.size(), 1, 2);
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->name.data(), "");
}

TEST(ServerOrder, LanFirstThenPlayersPingName) {
  // lan2 stands ahead of lan1 despite 0 players against 9, so player counts do not rank LAN
  // servers. Among the others, "full" leads with 10 players; those with 3 follow by ping, where -1
  // sorts as a plain number ahead of 20, and the names settle the tie at 50.
  std::vector<server_entry> list = {entry("b", 3, 50),        entry("a", 3, 50),         entry("lan2", 0, -1, "LAN"),
                                    entry("full", 10, 200),   entry("unknown", 3, -1),   entry("fast", 3, 20),
                                    entry("lan1", 9, 5, "LAN")};
  std::stable_sort(list.begin(), list.end(), server_order);
  EXPECT_EQ(names(list), (std::vector<std::string>{"lan2", "lan1", "full", "unknown", "fast", "a", "b"}));
}

TEST(ServerOrder, ColumnSortsEachWayWithUnknownPingsLast) {
  // Two entries share the mode "tc" and two have no ping, so the rows below also show how ties and
  // unknown values are placed.
  const std::vector<server_entry> start = {entry("b", 3, 50, "DE", "mz", "tc"), entry("a", 7, -1, "US", "ma", "ctf"),
                                           entry("C", 0, 110, "FR", "mb", "arena"), entry("d", 2, -1, "FR", "mc", "tc")};
  struct Row {
    int column;
    bool reversed;
    std::vector<std::string> order;
  };
  // The default column leaves the list's order alone, and players start with the fullest server.
  // Names compare by character code, which puts "C" before "a". Reversing by mode gives b, d, a,
  // C: the two "tc" servers keep their list order instead of swapping.
  for (const Row& row : {Row{server_view_default, false, {"b", "a", "C", "d"}},
                         Row{SERVERLIST_PLAYERS, false, {"a", "b", "d", "C"}}, Row{SERVERLIST_PLAYERS, true, {"C", "d", "b", "a"}},
                         Row{SERVERLIST_NAME, false, {"C", "a", "b", "d"}}, Row{SERVERLIST_NAME, true, {"d", "b", "a", "C"}},
                         Row{SERVERLIST_MAP, false, {"a", "C", "d", "b"}}, Row{SERVERLIST_MAP, true, {"b", "d", "C", "a"}},
                         Row{SERVERLIST_MODE, false, {"C", "a", "b", "d"}}, Row{SERVERLIST_MODE, true, {"b", "d", "a", "C"}},
                         // Unknown pings after every measured one, both ways, in the list's order among themselves.
                         Row{SERVERLIST_PING, false, {"b", "C", "a", "d"}}, Row{SERVERLIST_PING, true, {"C", "b", "a", "d"}}}) {
    std::vector<std::string> shown;
    // server_view_rows returns positions in the list and leaves the list itself unsorted, so each
    // one is looked up in start.
    for (int i : server_view_rows(start, "", {row.column, row.reversed})) shown.push_back(start[size_t(i)].name.data());
    EXPECT_EQ(shown, row.order) << "column " << row.column << (row.reversed ? " reversed" : "");
  }
}

TEST(ServerOrder, ASecondClickOnAHeaderReversesItAndAnotherHeaderStartsItsOwnWay) {
  struct Row {
    int click;
    int column;
    bool reversed;
  };
  // A fresh order has the default column; the first click below therefore counts as a change of
  // column.
  server_view_order order;
  EXPECT_EQ(order.column, server_view_default);
  // The rows form one sequence, each click acting on the order the one before it left, so they
  // cannot be rearranged. The ping click comes while the name column is reversed and must not
  // inherit that.
  for (const Row& row : {Row{SERVERLIST_NAME, SERVERLIST_NAME, false}, Row{SERVERLIST_NAME, SERVERLIST_NAME, true},
                         Row{SERVERLIST_NAME, SERVERLIST_NAME, false}, Row{SERVERLIST_NAME, SERVERLIST_NAME, true},
                         Row{SERVERLIST_PING, SERVERLIST_PING, false}, Row{SERVERLIST_PING, SERVERLIST_PING, true},
                         Row{SERVERLIST_PLAYERS, SERVERLIST_PLAYERS, false}}) {
    order = server_view_click(order, row.click);
    EXPECT_EQ(order.column, row.column);
    EXPECT_EQ(order.reversed, row.reversed) << "click on " << row.click;
  }
}

TEST(ServerOrder, TheChosenOrderOutlivesAPingThatResortsTheList) {
  {
    // The lock is held just while the list is filled and is released at the end of the block,
    // before the update and the snapshot use the same list.
    std::lock_guard lock(serverlist.lock);
    serverlist.entries = {entry("b", 3, 50), entry("a", 7, -1), entry("C", 0, 110)};
  }
  // The next ping result brings back the default order of the list; what is shown keeps its column.
  server_list_update(nullptr, 0.0101f, "zim://C");
  std::vector<server_entry> after = list_snapshot();
  // The entries were stored as b, a, C; the update has re-sorted them by players: 7, 3, 0.
  EXPECT_EQ(names(after), (std::vector<std::string>{"a", "b", "C"}));
  // Seconds are turned into milliseconds and rounded up: 0.0101 s is 10.1 ms and shows as 11.
  EXPECT_EQ(find_entry(after, "zim://C")->ping, 11);
  std::vector<std::string> shown;
  for (int i : server_view_rows(after, "", {SERVERLIST_PING, false})) shown.push_back(after[size_t(i)].name.data());
  // With its new ping of 11, C comes before b at 50; with the old 110 it would have come after.
  // The unknown ping of a stays last.
  EXPECT_EQ(shown, (std::vector<std::string>{"C", "b", "a"}));
}

TEST(BrowserSettings, ServiceAddressesAndTimeOutsComeFromTheClientSection) {
  settings_reset();
  config_entries.clear();
  // The news address is well over 255 characters because of its 300 x's, and the two time-outs
  // behind it show that parsing goes on after the refusal.
  std::string log = logged([] {
    config_parse(("[client]\nlist_service = https://list.example.org\nversion_service = http://127.0.0.1:8080\n"
                  "news_service = http://a-host-name-that-is-" + std::string(300, 'x') +
                  ".example.org\nhttp_connect_timeout = 4\nhttp_timeout = 12\n")
                     .c_str());
  });
  EXPECT_EQ(settings.list_service, "https://list.example.org");
  EXPECT_EQ(settings.version_service, "http://127.0.0.1:8080");
  // Saving keeps at most 255 characters of a service address, so a longer one is not taken at all.
  EXPECT_EQ(settings.news_service, "http://127.0.0.1:32886");
  // The refusal has to be logged, since the setting otherwise just keeps its default.
  EXPECT_NE(log.find("news_service is longer than 255 characters"), std::string::npos) << log;
  EXPECT_EQ(settings.http_connect_timeout, 4);
  EXPECT_EQ(settings.http_timeout, 12);
  // They are written back as the file had them, and never added to a file without them.
  const std::string saved = config_format();
  // The sought text includes the padding between key and equals sign, so a change in the layout of
  // config_format fails here too.
  EXPECT_NE(saved.find("list_service                   = https://list.example.org"), std::string::npos) << saved;
  // Emptying the entries stands for a file that lacks these keys, while the settings still hold
  // the values parsed above. What is not written below is thus left out for want of an entry, not
  // for want of a value.
  config_entries.clear();
  const std::string path = testing::TempDir() + "/browser-config-" + std::to_string(getpid()) + ".ini";
  ASSERT_TRUE(config_save(path));
  EXPECT_EQ(config_format().find("_service"), std::string::npos);
  EXPECT_EQ(config_format().find("http_"), std::string::npos);
  std::remove(path.c_str());
}

TEST(ServerFlags, CodesFindTheirAtlasCells) {
  // The client's table is the one the flag atlas was drawn from.
  const std::vector<std::string>& atlas = assetgen_country_codes();
  // The sizes must agree before the loop, which uses one index for both tables.
  ASSERT_EQ(atlas.size(), country_codes.size());
  for (size_t k = 0; k < atlas.size(); k++) EXPECT_EQ(atlas[k], country_codes[k]);
  struct Row {
    const char* country;
    int icon;
  };
  // A known code gives 64 plus its position in the table, so "AD" at position 0 is 64 and "ZW" at
  // 250 is 314; anything else gives 63. Codes match whole and in their exact case: "LA" and "LAN"
  // are neighbours with cells of their own, while "LANX" and "de" are unknown.
  for (const Row& row : {Row{"AD", 64}, Row{"ZW", 64 + 250}, Row{"LAN", 64 + 126}, Row{"DE", 64 + 56}, Row{"", 63},
                         Row{"de", 63}, Row{"QQ", 63}, Row{"LA", 64 + 125}, Row{"LANX", 63}})
    EXPECT_EQ(serverlist_flag_icon(row.country), row.icon) << '"' << row.country << '"';
}

TEST(ServerFilter, SubstringOfNameIdentifierMapOrModeInAnyCase) {
  // The word "ctf" is in the name of a, in the map and mode of b, and nowhere in c, so one filter
  // tests several fields at once.
  const server_entry a = entry("Fun ctf house", 1, 1, "DE", "island", "tc");
  const server_entry b = entry("Other", 1, 1, "DE", "CTF arena", "ctf");
  const server_entry c = entry("Third", 1, 1, "DE", "hill", "tc");
  struct Row {
    const char* filter;
    bool a, b, c;
  };
  // An empty filter matches every server. The last row is one character longer than a's name, so
  // the filter must be contained in a field, not the other way round.
  for (const Row& row : {Row{"", true, true, true}, Row{"ctf", true, true, false}, Row{"CTF", true, true, false},
                         Row{"cTf", true, true, false}, Row{"zim://Third", false, false, true},
                         Row{"ZIM://THIRD", false, false, true}, Row{"hill", false, false, true}, Row{"HiLL", false, false, true},
                         Row{"xyz", false, false, false}, Row{"Fun ctf house!", false, false, false}}) {
    EXPECT_EQ(server_view_matches(a, row.filter), row.a) << row.filter;
    EXPECT_EQ(server_view_matches(b, row.filter), row.b) << row.filter;
    EXPECT_EQ(server_view_matches(c, row.filter), row.c) << row.filter;
  }
  const std::vector<server_entry> list = {a, b, c};
  // The results are positions in the unfiltered list, hence 0 and 2 with a gap. b is left out
  // because "ctf" has the two letters the other way round.
  EXPECT_EQ(server_view_rows(list, "TC", {}), (std::vector<int>{0, 2}));  // the modes "tc"
  EXPECT_EQ(server_view_rows(list, "ISLAND", {}), (std::vector<int>{0}));
  EXPECT_TRUE(server_view_rows(list, "nowhere", {}).empty());
}
