// SPDX-FileCopyrightText: 2026 Korvane
// SPDX-License-Identifier: Apache-2.0

#include "tests/sim/SimTestSupport.h"

#include "sim/SimSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

using namespace simtest;

namespace {

// Tests compare journal bodies with this exact text, so it must stay byte-identical to what is
// sent.
constexpr const char* kDiscovery = "{\"mType\":71,\"netType\":1}";

// A client socket on 127.0.0.1, as the discovery of a client would use.
class DiscoveryClient
{
public:
    // Binds to port 0, so the system picks a free port. The 5 s receive limit makes a waiting
    // Receive give up instead of blocking forever.
    DiscoveryClient() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        in_addr loopback{};
        CSimSocket::ParseIPv4("127.0.0.1", loopback);
        sockaddr_in local = CSimSocket::Endpoint(loopback, 0);
        ::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
        timeval limit{5, 0};
        ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    void Send(const std::string& address, int port, const std::string& payload)
    {
        in_addr host{};
        CSimSocket::ParseIPv4(address, host);
        sockaddr_in to = CSimSocket::Endpoint(host, port);
        ::sendto(m_fd.Get(), payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }

    // One datagram and its source; empty when none comes (or, with wait
    // false, when none is queued).
    std::pair<std::string, std::string> Receive(bool wait = true)
    {
        // A 4096-byte buffer; a longer datagram is cut to this size by recvfrom.
        std::string buffer(4096, '\0');
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t count =
            ::recvfrom(m_fd.Get(), buffer.data(), buffer.size(), wait ? 0 : MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&from), &length);
        // Covers both the 5 s timeout and, with MSG_DONTWAIT, an empty queue; both give a pair of
        // empty strings.
        if (count < 0) {
            return {};
        }
        // Trims the buffer to the bytes actually received.
        buffer.resize(static_cast<size_t>(count));
        return {buffer, CSimSocket::FormatIPv4(from.sin_addr)};
    }

private:
    CSimFd m_fd;
};

class SimDiscoveryTest : public ::testing::Test
{
protected:
    // Two displays on distinct loopback addresses share the host's one UDP port, so the target
    // address alone picks the display.
    SimRun sim{{Display("LT30001", "127.0.0.41"), Display("LT30002", "127.0.0.42")}};
    DiscoveryClient client;

    int Port() { return sim.Host().UdpPort(); }
    // Waits until the display has journaled n datagrams; a reply it sends
    // without delay is queued at the client by then.
    bool Journaled(const std::string& serial, size_t n)
    {
        return WaitFor([&] { return sim.Journal(serial).size() >= n; });
    }
};

TEST_F(SimDiscoveryTest, AnswersFromItsOwnAddressToTheSender)
{
    // The reply's source address proves that the display answers from its own address rather than
    // the host's. The size check keeps the reply under 256 bytes.
    client.Send("127.0.0.41", Port(), kDiscovery);
    const auto [payload, from] = client.Receive();
    EXPECT_EQ(from, "127.0.0.41");
    const Json::Value reply = ParsedJson(payload);
    EXPECT_EQ(reply["serial"], "LT30001");
    EXPECT_EQ(reply["terminateName"], "Name of LT30001");
    EXPECT_LT(payload.size(), 256u);

    ASSERT_TRUE(Journaled("LT30001", 1));
    const Json::Value entry = sim.Journal("LT30001")[0];
    EXPECT_EQ(entry["proto"], "udp");
    EXPECT_EQ(entry["body"], kDiscovery);
    EXPECT_TRUE(entry["answered"].asBool());
    // The other display journaled nothing, so a datagram reaches only the display at its target
    // address.
    EXPECT_TRUE(sim.Journal("LT30002").empty());
}

TEST_F(SimDiscoveryTest, OtherDatagramsAreJournaledButNotAnswered)
{
    for (const char* payload : {"hello", "{\"mType\":72,\"netType\":1}"}) {
        client.Send("127.0.0.41", Port(), payload);
    }
    // Waiting until both datagrams are journaled means any reply would already be queued, so the
    // non-blocking receive that follows can prove there was none.
    ASSERT_TRUE(Journaled("LT30001", 2));
    EXPECT_TRUE(client.Receive(false).first.empty());
    for (const auto& entry : sim.Journal("LT30001")) {
        EXPECT_FALSE(entry["answered"].asBool());
    }
}

TEST_F(SimDiscoveryTest, FaultsChangeOrSilenceTheReply)
{
    struct Case
    {
        const char* faults;
        bool answered;
        std::function<void(const std::string&)> check;
    };
    const std::vector<Case> cases = {
        {"{\"silent\":true}", false, nullptr},
        {"{\"oversized_reply\":true}", true,
         [](const std::string& payload) {
             EXPECT_GT(payload.size(), 256u);
             EXPECT_EQ(ParsedJson(payload)["serial"], "LT30001");
         }},
        {"{\"serial\":\"LT39999\"}", true,
         [](const std::string& payload) { EXPECT_EQ(ParsedJson(payload)["serial"], "LT39999"); }},
    };
    // The journal keeps entries across cases, so after the k-th case the test waits for k entries,
    // not one.
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        ASSERT_EQ(sim.Control("LT30001", "PUT", "faults", c.faults).status, 200);
        client.Send("127.0.0.41", Port(), kDiscovery);
        ASSERT_TRUE(Journaled("LT30001", ++sent));
        // Waits only when a reply is expected. In the silent case a non-blocking receive returns
        // at once with nothing, instead of running into the 5 s limit.
        const std::string payload = client.Receive(c.answered).first;
        EXPECT_EQ(!payload.empty(), c.answered);
        if (c.check) {
            c.check(payload);
        }
    }
}

TEST_F(SimDiscoveryTest, DelayedDisplayAnswersAfterAPromptOne)
{
    // The delayed display is asked first but answers second, which shows that its 300 ms delay
    // does not hold up the other display's reply.
    ASSERT_EQ(sim.Control("LT30001", "PUT", "faults", "{\"discovery_delay_ms\":300}").status, 200);
    client.Send("127.0.0.41", Port(), kDiscovery);
    client.Send("127.0.0.42", Port(), kDiscovery);
    EXPECT_EQ(client.Receive().second, "127.0.0.42");
    EXPECT_EQ(client.Receive().second, "127.0.0.41");
}

} // namespace
