#include "core/cloud/api_request.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/http_test_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane {
namespace {

using testing::chunkedResponse;
using testing::HttpTestServer;
using testing::httpResponse;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string failureOf(const APIResult& result) {
    const auto* error = std::get_if<OVError>(&result);
    return error ? error->msg : "(a response)";
}

APIHTTPResponse responseOf(const APIResult& result) {
    const auto* response = std::get_if<APIHTTPResponse>(&result);
    EXPECT_TRUE(response) << failureOf(result);
    return response ? *response : APIHTTPResponse{};
}

APIRequest at(std::string url) {
    APIRequest request;
    request.url = std::move(url);
    return request;
}

APIRequest withBearer(std::string url) {
    APIRequest request = at(std::move(url));
    request.headers.emplace_back("Authorization", "Bearer secret-token");
    return request;
}

TEST(AddressChecks, HostsSchemesAndSegments) {
    EXPECT_TRUE(isLoopbackHost("[::1]"));
    EXPECT_TRUE(isLoopbackHost("LocalHost"));
    EXPECT_FALSE(isLoopbackHost("127.0.0.2"));
    EXPECT_FALSE(isLoopbackHost("localhost.example.com"));

    EXPECT_TRUE(apiRequestSchemeAllowed("HTTPS://api.example.com/x", false));
    EXPECT_FALSE(apiRequestSchemeAllowed("http://[::1]:8080/", false));
    EXPECT_TRUE(apiRequestSchemeAllowed("http://[::1]:8080/", true));
    EXPECT_FALSE(apiRequestSchemeAllowed("http://127.0.0.2/", true));
    EXPECT_FALSE(apiRequestSchemeAllowed("api.example.com/x", true));

    EXPECT_TRUE(bearerHostAllowed("https://Api.Box.com/2.0", {"api.box.COM"}));
    EXPECT_FALSE(bearerHostAllowed("https://upload.api.box.com/", {"api.box.com"}));
    EXPECT_FALSE(bearerHostAllowed("http://api.box.com/", {"api.box.com"}));
    EXPECT_FALSE(bearerHostAllowed("https://api.box.com/", {}));

    EXPECT_TRUE(redirectKeepsCredentials("api.example.com", "https://API.EXAMPLE.com/next"));
    EXPECT_FALSE(redirectKeepsCredentials("example.com", "https://files.example.com/"));
    EXPECT_FALSE(redirectKeepsCredentials("", "https://example.com/"));

    EXPECT_EQ(pathSegmentEncoded("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(pathSegmentEncoded(std::string("\x01-._~\xC3\xA9", 7)), "%01-._~%C3%A9");
}

TEST(BoundedBodyCollector, TheFirstFailureStands) {
    BoundedBodyCollector overrun(4, "h", false);
    ASSERT_TRUE(overrun.responseReceived(200, {}, -1));
    EXPECT_TRUE(overrun.dataReceived("abc"));
    EXPECT_FALSE(overrun.dataReceived("de"));
    overrun.completed("Failure writing output to destination");
    EXPECT_EQ(failureOf(overrun.outcome()), "The provider's response went past this request's 4-byte limit.");

    BoundedBodyCollector declared(4, "h", false);
    EXPECT_FALSE(declared.responseReceived(200, {}, 5));
    EXPECT_FALSE(declared.dataReceived("a"));
    EXPECT_EQ(failureOf(declared.outcome()), "The provider declared a 5-byte response; this request allows 4.");

    BoundedBodyCollector nothing(4, "h", false);
    nothing.completed(std::nullopt);
    EXPECT_EQ(failureOf(nothing.outcome()), "The provider returned no HTTP response.");
}

TEST(PerformAPIRequest, RefusalsContactNothing) {
    HttpTestServer server;
    const std::string plain = server.url("/x");
    EXPECT_EQ(failureOf(performAPIRequest(at(plain), 5, false, 10, false)),
              "Refused: " + plain + " is not an HTTPS address.");
    EXPECT_EQ(failureOf(performAPIRequest(at("http://example.com/"), 5, false, 10, true)),
              "Refused: http://example.com/ is neither HTTPS nor a local address.");
    EXPECT_EQ(failureOf(performAPIRequest({}, 5, false, 10, false)), "Refused: that address is not an HTTPS address.");
    EXPECT_EQ(failureOf(performAPIRequest(at("http://alex:hunter2@example.com/"), 5, false, 10, false)),
              "Refused: http://example.com/ is not an HTTPS address.");
    // The address is judged before the budget.
    EXPECT_EQ(failureOf(performAPIRequest(at(plain), 5, false, 0, false)),
              "Refused: " + plain + " is not an HTTPS address.");
    EXPECT_EQ(failureOf(performAPIRequest(at(plain), 5, false, 0, true)),
              "Refused a request with no response-size budget.");
    APIRequest smuggling = at(plain);
    smuggling.headers.emplace_back("Authorization", "Bearer t\r\nX-Injected: 1");
    EXPECT_EQ(failureOf(performAPIRequest(smuggling, 5, false, 10, true)),
              "Refused a request whose header fields span lines.");
    EXPECT_TRUE(server.seen().empty());
}

TEST(PerformAPIRequest, BudgetToTheExactByte) {
    HttpTestServer server;
    const std::string ten(10, 'x'), eleven(11, 'x'), large(100'000, 'y');
    server.on("/declared", {httpResponse(200, ten)});
    server.on("/declared-over", {httpResponse(200, eleven)});
    server.on("/chunked", {chunkedResponse(200, ten, 3)});
    server.on("/chunked-over", {chunkedResponse(200, eleven, 3)});
    server.on("/chunked-large", {chunkedResponse(200, large, 4096)});
    const auto fetch = [&](const std::string& path, std::int64_t budget) {
        return performAPIRequest(at(server.url(path)), 5, false, budget, true);
    };
    EXPECT_EQ(responseOf(fetch("/declared", 10)).data, ten);
    EXPECT_EQ(failureOf(fetch("/declared-over", 10)), "The provider declared a 11-byte response; this request allows 10.");
    EXPECT_EQ(responseOf(fetch("/chunked", 10)).data, ten);
    // The transfer ends in a write error after the overrun; the reason stays the budget.
    EXPECT_EQ(failureOf(fetch("/chunked-over", 10)), "The provider's response went past this request's 10-byte limit.");
    EXPECT_EQ(failureOf(fetch("/chunked-large", 50'000)),
              "The provider's response went past this request's 50000-byte limit.");
}

TEST(PerformAPIRequest, RedirectsCarryTheCredentialOnlyToTheSameHost) {
    HttpTestServer server;
    const auto moved = [&](int status, const std::string& to) { return httpResponse(status, "", {"Location: " + to}); };
    server.on("/same", {moved(302, server.url("/kept", "LOCALHOST"))});
    server.on("/cross", {moved(301, server.url("/back", "localhost"))});
    server.on("/back", {moved(307, server.url("/dropped"))});  // back to the origin host
    server.on("/post303", {moved(303, "/as-get")});
    server.on("/post307", {moved(307, "/as-post")});
    server.on("/loop", {moved(302, "/loop")});
    for (const char* end : {"/kept", "/dropped", "/as-get", "/as-post"}) server.on(end, {httpResponse(200, "done")});

    EXPECT_EQ(responseOf(performAPIRequest(withBearer(server.url("/same", "localhost")), 5, false, 100, true)).data, "done");
    EXPECT_EQ(responseOf(performAPIRequest(withBearer(server.url("/cross")), 5, false, 100, true)).data, "done");
    APIRequest post = withBearer(server.url("/post303"));
    post.method = "POST";
    post.body = "payload";
    EXPECT_EQ(responseOf(performAPIRequest(post, 5, false, 100, true)).status, 200);
    post.url = server.url("/post307");
    EXPECT_EQ(responseOf(performAPIRequest(post, 5, false, 100, true)).status, 200);
    EXPECT_EQ(responseOf(performAPIRequest(at(server.url("/loop")), 5, false, 100, true)).status, 302);

    std::map<std::string, testing::SeenRequest> last;
    int loops = 0;
    for (const auto& request : server.seen()) {
        last[request.target] = request;
        loops += request.target == "/loop";
    }
    EXPECT_EQ(last["/kept"].headers["authorization"], "Bearer secret-token");
    EXPECT_FALSE(last["/back"].headers.contains("authorization"));
    EXPECT_FALSE(last["/dropped"].headers.contains("authorization"));
    EXPECT_EQ(last["/as-get"].method, "GET");
    EXPECT_EQ(last["/as-get"].body, "");
    EXPECT_EQ(last["/as-post"].method, "POST");
    EXPECT_EQ(last["/as-post"].body, "payload");
    EXPECT_EQ(loops, kMaxRedirects + 1);
}

TEST(PerformAPIRequest, HTTPSThroughTheGivenAuthority) {
    const auto certificate = testing::TestCertificate::make();
    testing::TempDir dir;
    const std::string caFile = dir.write("ca.pem", certificate.certificatePEM);
    HttpTestServer tls(&certificate), plain;
    tls.on("/ok", {httpResponse(200, "secure", {"X-Answer: Yes"})});
    tls.on("/down", {httpResponse(302, "moved", {"Location: " + plain.url("/insecure", "localhost")})});

    APIRequest request = withBearer(tls.url("/ok", "localhost"));
    request.caFile = caFile;
    const auto response = responseOf(performAPIRequest(request, 5, false, 100, false));
    EXPECT_EQ(response.data, "secure");
    EXPECT_EQ(response.header("x-ANSWER"), "Yes");

    // Refused to HTTP on another host: the 3xx at hand is the answer, body and all.
    request.url = tls.url("/down");
    const auto redirect = responseOf(performAPIRequest(request, 5, false, 100, false));
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.data, "moved");
    EXPECT_TRUE(plain.seen().empty());

    request.caFile.reset();
    const std::string untrusted = failureOf(performAPIRequest(request, 5, false, 100, false));
    EXPECT_NE(untrusted, "(a response)");
    EXPECT_EQ(untrusted.find("secret"), std::string::npos) << untrusted;
}

TEST(PerformAPIRequest, RateLimitRetriedOnceAfterACappedWait) {
    HttpTestServer server;
    server.on("/once", {httpResponse(429, "", {"Retry-After: 3600"}), httpResponse(200, "later")});
    server.on("/hour", {httpResponse(429, "", {"retry-AFTER: 3600"}), httpResponse(200, "later")});
    server.on("/date", {httpResponse(429, "", {"Retry-After: Wed, 21 Oct 2015 07:28:00 GMT"}), httpResponse(429)});

    EXPECT_EQ(responseOf(performAPIRequest(at(server.url("/once")), 5, false, 100, true)).status, 429);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(responseOf(performAPIRequest(at(server.url("/hour")), 5, true, 100, true)).data, "later");
    EXPECT_GT(secondsSince(start), 4.8);
    EXPECT_LT(secondsSince(start), 8.0);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(responseOf(performAPIRequest(at(server.url("/date")), 5, true, 100, true)).status, 429);
    EXPECT_GT(secondsSince(start), 1.8);
    EXPECT_LT(secondsSince(start), 4.5);
    EXPECT_EQ(server.seen().size(), 5U);
}

TEST(PerformAPIRequest, ASilentProviderIsLetGo) {
    HttpTestServer server;
    server.silentOn("/silent");
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = failureOf(performAPIRequest(at(server.url("/silent")), 1, false, 100, true));
    EXPECT_NE(failure, "(a response)");
    EXPECT_GT(secondsSince(start), 0.9);
    EXPECT_LT(secondsSince(start), 6.0);
    EXPECT_EQ(server.seen().size(), 1U);
}

}  // namespace
}  // namespace orvane
