// The commands for the relay's settings, with the daemon itself, and what is found on the way
// there.

#include "ctl/RelayAddress.h"

#include <ctime>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/Config.h"
#include "core/DaemonError.h"
#include "ctl/CtlRun.h"
#include "ctl/PseudoTerminal.h"
#include "ctl/QRImage.h"
#include "support/OpenSSLServer.h"
#include "support/RelayDouble.h"
#include "support/RunningDaemon.h"
#include "support/ScriptedDaemon.h"

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

TEST(RelayAddress, IsSafeToConnectTo) {
    const std::vector<std::pair<const char*, const char*>> good{
        {"https://relay.example", "relay.example"},
        {"HTTPS://Relay.Example:443/base", "relay.example"},
        {"https://relay.example:8443", "relay.example:8443"},
        {"https://[2001:db8::1]", "[2001:db8::1]"},
        {"http://127.0.0.1:8080", "127.0.0.1:8080"},
        {"http://localhost", "localhost"},
        {"http://[::1]:81", "[::1]:81"},
    };
    for (const auto& [url, authority] : good)
        EXPECT_EQ(ctl::RelayAddress::from(url).authority(), authority) << url;
    for (const char* url :
         {"", "relay.example", "wss://relay.example", "https://", "https:relay.example",
          "https://user:secret@relay.example", "https://relay.example/?x", "https://relay.example#",
          "https://relay.example:0", "https://relay.example:65536", "https://relay example",
          "http://relay.example", "http://192.0.2.1", "http://localhost.example",
          "http://127.0.0.1.example", "https://relay.example/\r\nx: y"})
        EXPECT_THROW((void)ctl::RelayAddress::from(url), DaemonError) << url;
}

// What the settings file holds.
Config settingsOf(const std::filesystem::path& home) {
    return Config::over(ConfigFile::read(home / "config.json").members);
}

TEST(Relay, IsSetAndResetWhileTheDaemonRuns) {
    // Nobody listens on the discard port.
    constexpr const char* url = "http://127.0.0.1:9";
    Config config;
    config.raw = {{"custom", 1}};
    config.setRelay(Config::freshRelayConfig(url));
    config.upsertDevice({.id = "0123456789012345678901",
                         .name = "P",
                         .key = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                         .addedAt = 1});
    const RelayConfig first = config.relay().value();
    const RunningDaemon daemon(config.raw, RunningDaemon::Port::inTheSettings);
    const std::filesystem::path& home = daemon.home().path();
    const auto ctl = [&](std::vector<std::string> words) { return runCtl(home, std::move(words)); };
    const auto shown = [&](const char* key) { return *(*daemon.state()["relay"])[key]; };

    EXPECT_EQ(JSONValue::parse(ctl({"relay", "status", "--json"}).output),
              *daemon.state()["relay"]);
    EXPECT_THAT(ctl({"relay", "status"}).output, HasSubstr("沒有連上\n"));
    ASSERT_EQ(ctl({"hooks", "install"}).exitCode, 0);
    EXPECT_THAT(ctl({"test"}).errors, HasSubstr("還沒連上中繼"));

    // The phone would be lost.
    EXPECT_EQ(ctl({"relay", "set", "http://relay.example"}).exitCode, 2);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"relay", "reset"}, {"relay", "set", "http://127.0.0.1:10"}}) {
        const CtlRun run = ctl(words);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.errors, HasSubstr("已配對 1 支手機，之後都要重新配對"));
    }
    for (const char* answer : {"\n", "n\n", "yes please\n"}) {
        PseudoTerminal terminal(home.string(), "tamsellctl relay reset; echo \"code $?\"");
        ASSERT_TRUE(terminal.shows("[y/N]"));
        terminal.type(answer);
        EXPECT_TRUE(terminal.shows("什麼都沒有改\r\ncode 1")) << answer;
    }
    EXPECT_EQ(settingsOf(home).relay(), first);

    // The same relay with new keys.
    PseudoTerminal terminal(home.string(), "tamsellctl relay set ' " + std::string(url) +
                                               "// '; echo \"code $?\"");
    ASSERT_TRUE(terminal.shows("[y/N]"));
    terminal.type("y\n");
    EXPECT_TRUE(terminal.shows("中繼已設為 " + std::string(url) +
                               "\r\n接著用 tamsellctl pair 配對手機\r\ncode 0"));
    EXPECT_EQ(shown("url"), JSONValue(url));
    EXPECT_EQ(shown("devices"), JSONValue(0));
    const RelayConfig second = settingsOf(home).relay().value();
    EXPECT_TRUE(second.agreementKey());
    EXPECT_NE(second.auth, first.auth);
    EXPECT_NE(second.channel, first.channel);
    EXPECT_NE(second.privateKey, first.privateKey);

    EXPECT_EQ(ctl({"relay", "reset", "--yes"}).output, "已移除中繼的設定\n");
    EXPECT_EQ(shown("configured"), JSONValue(false));
    EXPECT_FALSE(settingsOf(home).raw.find("relay"));
    EXPECT_EQ(*settingsOf(home).raw.find("custom"), JSONValue(1));
    EXPECT_THAT(ctl({"relay", "status"}).output, HasSubstr("還沒設定中繼"));
    EXPECT_EQ(ctl({"relay", "reset"}).output, "本來就沒有設定中繼\n");
}

TEST(Relay, LosesNothingThatItCannotRead) {
    const TemporaryDirectory home;
    EXPECT_EQ(runCtl(home.path(), {"relay", "set", "https://r.example"}).exitCode, 1);
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>());
    home.put("config.json", R"({"relay": {)");
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"relay", "set", "https://r.example", "--yes"},
          {"relay", "reset", "--yes"}})
        EXPECT_EQ(runCtl(home.path(), words).exitCode, 1);
    EXPECT_EQ(contentOf(home / "config.json"), R"({"relay": {)");

    home.put("config.json", R"({"port": 9})");
    EXPECT_THAT(runCtl(home.path(), {"relay", "set", "https://r.example"}).output,
                HasSubstr("Tamsell 下次啟動時採用"));
    EXPECT_EQ(settingsOf(home.path()).relay()->url, "https://r.example");
}

TEST(Relay, EchoesATestPush) {
    const RelayDouble relay;
    const RunningDaemon daemon({}, RunningDaemon::Port::inTheSettings);
    const std::filesystem::path& home = daemon.home().path();
    ASSERT_EQ(runCtl(home, {"hooks", "install"}).exitCode, 0);
    ASSERT_EQ(runCtl(home, {"relay", "set", relay.url()}).exitCode, 0);
    ASSERT_TRUE(relay.waitUntil([&] { return relay.open() == 1; }));
    ASSERT_TRUE(until([&] { return *(*daemon.state()["relay"])["connected"] == JSONValue(true); }));
    const CtlRun walked = runCtl(home, {"test"});
    EXPECT_EQ(walked.exitCode, 0) << walked.errors;
    EXPECT_THAT(walked.output,
                HasSubstr("✓ 中繼：已連線\n– 推播：中繼有回應，還沒有手機註冊推播，先在手機上打開 "
                          "Tamsell App\n整個流程都正常\n"));
    // Looking does not take the daemon's place.
    EXPECT_THAT(runCtl(home, {"doctor"}).output, HasSubstr("✓ 中繼連線：127.0.0.1:"));
    EXPECT_EQ(relay.connections(), 1);

    PseudoTerminal terminal(home.string(), "exec tamsellctl pair", 60, 100);
    ASSERT_TRUE(terminal.shows("只能配對一支手機"));
    EXPECT_THAT(scanned(terminal.before()), StartsWith(relay.url() + "/#v=2&c="));
}

// A home without a daemon whose settings name this relay.
void setRelay(const TemporaryDirectory& home, const std::string& url) {
    Config config;
    config.raw.set("port", 9);
    config.setRelay(Config::freshRelayConfig(url));
    home.put("config.json", json::pretty(config.raw));
    ASSERT_EQ(::chmod((home / "config.json").c_str(), 0600), 0);
}

std::string dateHeader(std::time_t offset) {
    const std::time_t now = std::time(nullptr) + offset;
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), "date: %a, %d %b %Y %H:%M:%S GMT\r\n",
                  std::gmtime(&now));
    return text.data();
}

TEST(RelayChecks, TellWhatTheRelayAnswers) {
    struct Case {
        std::string reply;
        std::vector<const char*> lines; // with "@" for the relay
    };
    const std::string refused = "HTTP/1.1 426 Upgrade Required\r\n";
    const std::vector<Case> cases{
        {refused + dateHeader(0) + "\r\n",
         {"✓ 中繼連線：@ 有回應（HTTP 426，", "✓ 時鐘：與中繼相差 "}},
        {refused + dateHeader(-120) + "\r\n",
         {"– 時鐘：這台電腦比中繼快 2 分鐘，超過 10 分鐘就不能與手機通訊 → "}},
        {refused + dateHeader(660) + "\r\n",
         {"✗ 時鐘：這台電腦比中繼慢 1", " 分鐘，手機與這台電腦都會拒收對方的訊息 → "}},
        {refused + "date: yesterday\r\n\r\n", {"✓ 中繼連線：@ 有回應（HTTP 426，"}},
        {"HTTP/1.1 502 Bad Gateway\r\n\r\n",
         {"✗ 中繼連線：@ 有回應（HTTP 502，", "但它出了問題 → "}},
        {"SSH-2.0-x\r\n", {"✗ 中繼連線：@ 的回應不是 HTTP → "}},
    };
    for (const Case& one : cases) {
        std::string request;
        const ScriptedDaemon relay([&](const std::string& text) {
            request = text;
            return one.reply;
        });
        const TemporaryDirectory home;
        const std::string authority = "127.0.0.1:" + std::to_string(relay.port());
        setRelay(home, "http://" + authority);
        const RelayConfig settings = settingsOf(home.path()).relay().value();
        const CtlRun run = runCtl(home.path(), {"doctor"});
        for (const std::string line : one.lines) {
            std::string expected = line;
            if (const std::size_t at = expected.find('@'); at != std::string::npos)
                expected.replace(at, 1, authority);
            EXPECT_THAT(run.output, HasSubstr(expected));
        }
        // It does not take the daemon's place, and gives no secret away.
        EXPECT_TRUE(ScriptedDaemon::asks(request, "GET /ws/" + settings.channel)) << request;
        EXPECT_THAT(request, Not(HasSubstr("pgrade")));
        for (const std::string& text : {request, run.output, run.errors}) {
            EXPECT_THAT(text, Not(HasSubstr(settings.auth)));
            EXPECT_THAT(text, Not(HasSubstr(settings.privateKey)));
        }
    }
}

TEST(RelayChecks, NameWhatIsInTheWay) {
    Certificates authority;
    const OpenSSLServer server(authority.issue("IP:127.0.0.1"));
    const std::string secure = "https://127.0.0.1:" + std::to_string(server.port());
    const FakeDaemon resetting;
    const std::jthread peer([&] {
        const Descriptor connection = resetting.accept();
        (void)requestOf(connection);
        const linger reset{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(connection.number(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    const std::string broken = "127.0.0.1:" + std::to_string(resetting.port());
    struct Case {
        std::string url;
        std::string trustedFile;
        std::string line;
    };
    const std::vector<Case> cases{
        {secure, authority.authority(), "✓ 中繼連線：127.0.0.1:"},
        {secure, "", "✗ 中繼連線：127.0.0.1 的憑證由不受信任的機構簽發 → "},
        {"http://" + broken, "",
         "✗ 中繼連線：與 " + broken +
             " 的連線中斷（Connection reset by peer） → 檢查網路與中繼網址"},
        {"https://127.0.0.1:9", "", "✗ 中繼連線：連不上 127.0.0.1:9（Connection refused） → "},
        {"http://192.0.2.1", "", "✗ 中繼連線：config.json 的中繼網址有問題：http 只能"},
    };
    for (const Case& one : cases) {
        const TemporaryDirectory home;
        setRelay(home, one.url);
        const CtlRun run =
            runCtl(home.path(), {"doctor"}, "", {"TAMSELL_RELAY_CA=" + one.trustedFile});
        EXPECT_THAT(run.output, HasSubstr(one.line)) << one.url << " " << one.trustedFile;
    }
}

} // namespace
