// Server address parsing: the scheme, the decimal form, the default port and the host length limit.
#include <gtest/gtest.h>

#include "net/network.h"
#include "net_test_util.h"

namespace {

TEST(NetworkAddress, ParsesEveryAcceptedForm) {
  struct Row {
    const char* text;
    const char* host;
    int port;
  };
  // The decimal form keeps the first octet in the lowest byte: 16777343 is 0x0100007F, read from
  // the low end as 7F 00 00 01, hence 127.0.0.1. A missing port becomes 32887, a character ahead
  // of the scheme is tolerated, and a port's digits count up to the first other character.
  for (Row row : {Row{"zim://16777343", "127.0.0.1", 32887}, Row{"zim://16777343:40000", "127.0.0.1", 40000},
                  Row{"zim://127.0.0.1:32887", "127.0.0.1", 32887}, Row{"zim://localhost:32888", "localhost", 32888},
                  Row{"zim://10.0.0.5", "10.0.0.5", 32887}, Row{"-zim://127.0.0.1:5", "127.0.0.1", 5},
                  Row{"zim://4294967295", "255.255.255.255", 32887}, Row{"zim://0", "0.0.0.0", 32887},
                  Row{"zim://127.0.0.1:123abc", "127.0.0.1", 123}}) {
    SCOPED_TRACE(row.text);
    std::optional<network_address> a = network_parse_address(row.text);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, row.host);
    EXPECT_EQ(a->port, row.port);
  }
}

TEST(NetworkAddress, RejectsAddressesItCannotUse) {
  // Several rows sit just past a limit: 65536 does not fit 16 bits, 4294967296 does not fit 32,
  // and the last port overflows even 64 bits.
  for (const char* text : {"localhost:32888", "", "zim:/127.0.0.1", "zim://", "zim://127.0.0.1:", "zim://127.0.0.1:x",
                           "zim://127.0.0.1:65536", "zim://4294967296", "zim://1:99999999999999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(network_parse_address(text));
  }
}

TEST(NetworkAddress, HostOfMoreThan31CharactersIsRejectedWithALogLine) {
  std::string host31(31, 'a');
  EXPECT_TRUE(network_parse_address("zim://" + host31 + ":1"));
  std::string log = logged([] { EXPECT_FALSE(network_parse_address("zim://" + std::string(32, 'a') + ":1")); });
  EXPECT_NE(log.find("longer than 31 characters"), std::string::npos) << log;
}

TEST(NetworkAddress, WithoutTheSchemeConnectFailsAtOnce) {
  network_init();
  // A missing "Connecting" line shows that the address was refused before an attempt began.
  std::string log = logged([] { EXPECT_FALSE(network_connect("localhost:32888")); });
  EXPECT_EQ(log.find("Connecting"), std::string::npos);
}

}  // namespace
