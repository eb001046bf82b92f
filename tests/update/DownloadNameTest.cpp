#include "update/DownloadName.h"

#include <gtest/gtest.h>

#include "update/UpdateURL.h"

namespace {

TEST(DownloadName, ShowsWhatItIsAndStaysInItsFolder) {
    const auto name = [](const std::string& segment) {
        const auto url = UpdateURL::parse("https://host.test/a/" + segment + "?x=/y#/z");
        return downloadname::sanitised(url.value().lastSegment(), "1.2/..");
    };
    const std::string xs(500, 'x');
    const struct {
        std::string segment;
        std::string name;
    } cases[] = {
        {"tamsell_1.2_amd64.deb", "tamsell_1.2_amd64.deb"},
        {"%E6%96%B0%20%E7%89%88.deb", "新 版.deb"},
        {"..%2F..%2F.bashrc", "_.._.bashrc"},
        {"%2e%2e%2fa", "_a"},
        {"...hidden", "hidden"},
        {"a%5Cb%00c%0Ad", "a_b_c_d"},
        {"bed%E2%80%AE.exe", "bed_.exe"},
        {"a%FF%FE.deb", "a\uFFFD\uFFFD.deb"},
        {"a.deb%20", "a.deb"},
        {"", "tamsell-1.2_.."},
        {"%2F%2F", "tamsell-1.2_.."},
        {"%2E.", "tamsell-1.2_.."},
        {xs, xs.substr(0, 200)},
        {xs.substr(0, 199) + "%20" + xs, xs.substr(0, 199)},
    };
    for (const auto& [segment, expected] : cases)
        EXPECT_EQ(name(segment), expected) << segment;
    EXPECT_EQ(name(xs + ".tar.xz"), xs.substr(0, 193) + ".tar.xz");
    EXPECT_EQ(downloadname::numbered("a.b.deb", 2), "a.b (2).deb");
    EXPECT_EQ(downloadname::numbered("a.tar.gz", 2), "a (2).tar.gz");
    EXPECT_EQ(downloadname::numbered("README", 3), "README (3)");
}

TEST(UpdateURL, LeadsToEncryptedPlacesAndToThisComputer) {
    const struct {
        const char* from;
        const char* reference;
        const char* to; ///< null when it leads nowhere
    } cases[] = {
        {"https://a.test/x/feed.xml", "f/1.deb", "https://a.test/x/f/1.deb"},
        {"https://a.test/x/feed.xml", "//b.test/1", "https://b.test/1"},
        {"https://a.test/", "http://a.test/1", nullptr},
        {"https://a.test/", "http://127.0.0.1/1", nullptr},
        {"https://a.test/", "file:///etc/passwd", nullptr},
        {"https://a.test/", "", nullptr},
        {"http://127.0.0.1:80/", "https://a.test/1", "https://a.test/1"},
        {"http://[::1]/", "http://127.8.8.8:1/2", "http://127.8.8.8:1/2"},
        {"http://127.0.0.1/", "http://192.0.2.1/", nullptr},
        {"http://127.0.0.1/", "http://127.0.0.1.test/", nullptr},
        {"http://127.0.0.1/", "http://127.0.0.1@a.test/", nullptr},
        {"http://127.0.0.1/", "http://localhost/", nullptr},
        {"https://user:word@a.test/", "x", nullptr},
        {"http://localhost/", "x", nullptr},
        {"ftp://a.test/", "x", nullptr},
        {"a.test", "x", nullptr},
        {"https://", "x", nullptr},
    };
    for (const auto& [from, reference, to] : cases) {
        const auto base = UpdateURL::parse(from);
        const auto led = base ? base->follow(reference) : std::nullopt;
        EXPECT_EQ(led ? led->url().toString().toStdString() : "", to ? to : "")
            << from << " " << reference;
    }
}

} // namespace
