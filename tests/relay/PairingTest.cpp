#include "relay/Pairing.h"

#include <gmock/gmock.h>

#include "relay/PairingKeys.h"
#include "relay/Vectors.h"
#include "support/FakeScheduler.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

TEST(PairingKeys, AreThoseOfTheVectors) {
    for (const JSONValue& vector : vectorsOf("pairing.json")) {
        SCOPED_TRACE(textIn(vector, "label"));
        const Invite invite{textIn(vector, "relayURL"), textIn(vector, "channel"),
                            bytesIn<32>(vector, "inviteSecret"),
                            bytesIn<32>(vector, "computerPublicKey")};
        EXPECT_EQ(invite.link(), textIn(vector, "inviteLink"));
        EXPECT_EQ(pairing::inviteHash(invite), textIn(vector, "inviteHash"));
        const std::string device = textIn(vector, "device");
        EXPECT_EQ(pairing::proof(invite.secret, device, textIn(vector, "phonePublicKey"),
                                 textIn(vector, "name")),
                  textIn(vector, "proof"));
        const auto own = X25519PrivateKey::from(bytesIn<32>(vector, "computerPrivateKey"));
        const auto key =
            pairing::deviceKey(*own, bytesIn<32>(vector, "phonePublicKey"), invite, device);
        ASSERT_TRUE(key);
        EXPECT_EQ(base64url::encode(key->bytes()), textIn(vector, "deviceKey"));
        EXPECT_EQ(pairing::admissionHash(*key), textIn(vector, "admissionTokenHash"));
    }
}

class PairingTest : public testing::Test {
  protected:
    /// What a phone would send that has seen the invite.
    [[nodiscard]] JSONObject request(const Invite& invite,
                                     const std::string& name = "Phone") const {
        const std::string publicKey = base64url::encode(m_phone.publicKey());
        return {{"t", "pair"},
                {"device", m_device},
                {"invite", pairing::inviteHash(invite)},
                {"pub", publicKey},
                {"proof", pairing::proof(invite.secret, m_device, publicKey, name)},
                {"name", name}};
    }

    /// The log line of a refusal, or "paired".
    std::string judged(const JSONObject& request) {
        const auto outcome = m_pairing.judge(m_relay, request);
        const auto* refusal = std::get_if<Pairing::Refusal>(&outcome);
        return refusal ? refusal->logLine : "paired";
    }

    FakeScheduler m_time;
    RelayConfig m_relay = Config::freshRelayConfig("https://relay.test");
    Pairing m_pairing{[this] { return m_time.now(); }, m_time};
    X25519PrivateKey m_phone = X25519PrivateKey::generate();
    std::string m_device = "0123456789abcdefghijkl";
};

TEST_F(PairingTest, AnInvitePairsOnePhoneWithinTenMinutes) {
    const auto made = m_pairing.makeInvite(m_relay);
    ASSERT_TRUE(made);
    m_time.pass(599s);
    EXPECT_TRUE(m_pairing.isLive(*made));
    const auto outcome = m_pairing.judge(m_relay, request(made->invite));
    const auto* paired = std::get_if<Pairing::Paired>(&outcome);
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->device.id, m_device);
    EXPECT_EQ(paired->device.addedAt, 1'700'000'599'000.0);
    EXPECT_EQ(pairing::keyFromText(paired->device.key)->bytes()[0], paired->key.bytes()[0]);
    EXPECT_FALSE(m_pairing.isLive(*made));
    EXPECT_THAT(judged(request(made->invite)), HasSubstr("(no live invite)"));

    const auto late = m_pairing.makeInvite(m_relay);
    m_time.pass(600s);
    EXPECT_FALSE(m_pairing.isLive(*late));
    EXPECT_THAT(judged(request(late->invite)), HasSubstr("(no live invite)"));
    EXPECT_TRUE(m_pairing.announcements().empty());

    // A clock that is set back does not make it live longer.
    const auto lasting = m_pairing.makeInvite(m_relay);
    m_time.jump(-24h);
    m_time.pass(600s);
    EXPECT_FALSE(m_pairing.isLive(*lasting));
}

TEST_F(PairingTest, ARequestIsRefusedForAnythingThatIsNotRight) {
    const auto made = m_pairing.makeInvite(m_relay);
    const JSONObject good = request(made->invite);
    const std::string ignored = "relay: ignored a pairing attempt (no live invite)";
    const std::string rejected = "relay: rejected a pairing attempt with a bad proof";
    const struct {
        const char* member;
        JSONValue value;
        std::string expected;
    } changes[] = {
        {"device", "0123456789abcdefghijk", ignored},
        {"device", "0123456789abcdefghijklm", ignored},
        {"device", 22, ignored},
        {"device", "0123456789abcdefghijk\u0301" + std::string(100, 'x'), ignored},
        {"device", "0123456789abcdefghijkL", rejected},
        {"invite", std::string(43, 'A'), ignored},
        {"invite", nullptr, ignored},
        {"pub", "AAAA", ignored},
        {"pub", "not base64", ignored},
        {"pub", *good.string("pub") + "=", rejected}, // The same key, but another text.
        {"pub", base64url::encode(X25519PrivateKey::generate().publicKey()), rejected},
        {"proof", true, ignored},
        {"proof", "", rejected},
        {"proof", good.string("proof")->substr(0, 42), rejected},
        {"name", "Another", rejected},
        {"name", 5, rejected}, // It counts as no name, which the proof does not say.
    };
    for (const auto& change : changes) {
        JSONObject changed = good;
        changed.set(change.member, change.value);
        EXPECT_EQ(judged(changed), change.expected)
            << change.member << " " << json::compact(change.value).value_or("");
    }

    JSONObject degenerate = good;
    const std::string zero = base64url::encode(std::array<std::uint8_t, 32>{});
    degenerate.set("pub", zero);
    degenerate.set("proof", pairing::proof(made->invite.secret, m_device, zero, "Phone"));
    EXPECT_EQ(judged(degenerate), "");

    auto known = m_relay;
    known.devices.push_back({m_device, "Known", "", 0});
    std::swap(known, m_relay);
    EXPECT_EQ(judged(good), ignored);
    std::swap(known, m_relay);
    EXPECT_EQ(judged(good), "paired") << "no refusal uses the invite up";
}

TEST_F(PairingTest, ANameIsCleaned) {
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += "機";
    const struct {
        std::string given;
        std::string kept;
    } names[] = {
        {" Ann\u0085's\n phone\t", "Ann's phone"},
        {"\x01 \x7f\u009f ", "iPhone"},
        {"", "iPhone"},
        {longName, longName.substr(0, 64 * 3)},
        {"\t" + longName, longName.substr(0, 64 * 3)}, // What is removed does not count.
        {"家👨‍👩‍👧", "家👨‍👩‍👧"},
    };
    for (const auto& [given, kept] : names) {
        const auto made = m_pairing.makeInvite(m_relay);
        const auto outcome = m_pairing.judge(m_relay, request(made->invite, given));
        ASSERT_TRUE(std::holds_alternative<Pairing::Paired>(outcome));
        EXPECT_EQ(std::get<Pairing::Paired>(outcome).device.name, kept);
    }
    const auto made = m_pairing.makeInvite(m_relay);
    JSONObject nameless = request(made->invite, "");
    nameless.erase("name");
    EXPECT_EQ(judged(nameless), "paired");
}

TEST_F(PairingTest, WithoutUsableSettingsThereIsNoInvite) {
    for (const char* url : {"", "relay.test", "https://", "https://a b/", "http://[::1",
                            "https://user:secret@relay.test"}) {
        auto relay = m_relay;
        relay.url = url;
        EXPECT_FALSE(m_pairing.makeInvite(relay)) << url;
    }
    m_relay.privateKey = "short";
    EXPECT_FALSE(m_pairing.makeInvite(m_relay));
}

} // namespace
