#include "browser/fetch/ResponseCache.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

/// A response of Size bytes that do not compress, in a buffer grown to
/// Capacity, as a body read piece by piece ends up.
TFetchedResponse ReadResponse(qsizetype Size, qsizetype Capacity, unsigned Seed = 1) {
    TFetchedResponse r;
    r.Status = 200;
    r.ContentType = "text/html";
    r.Body.reserve(Capacity);
    for (qsizetype i = 0; i < Size; ++i) {
        Seed = Seed * 1103515245u + 12345u;
        r.Body.append(static_cast<char>(Seed >> 16));
    }
    return r;
}

QUrl Page(int N, const char* Fragment = nullptr) {
    QUrl url(QStringLiteral("http://h/p%1").arg(N));
    if (Fragment)
        url.setFragment(QString::fromLatin1(Fragment));
    return url;
}

// Pages of 2.3 KB read into 32 KB buffers: the cache keeps only the pages'
// bytes (compressed), and its bound counts what it really holds.
TEST(ResponseCacheTest, KeepsOnlyThePagesBytesAndCountsWhatItHolds) {
    TResponseCache cache;
    const int pages = 20000;
    for (int i = 0; i < pages; ++i)
        cache.Keep(Page(i), ReadResponse(2300, 32 * 1024, static_cast<unsigned>(i)));
    const auto last = cache.VariantOf(Page(pages - 1, "a"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Response().Body, ReadResponse(2300, 2300, pages - 1).Body);
    EXPECT_LT(last->CompressedBody.capacity(), 2300 + 64);
    EXPECT_LE(cache.Bytes(), TResponseCache::MaxBytes);
    qsizetype held = 0;
    int kept = 0;
    for (int i = 0; i < pages; ++i) {
        if (const auto page = cache.VariantOf(Page(i, "a"))) {
            held += page->CompressedBody.capacity();
            ++kept;
        }
    }
    EXPECT_LE(held, cache.Bytes());
    // The last pages, as many as the count allows: they weigh less than the
    // bound of bytes.
    EXPECT_EQ(kept, TResponseCache::MaxPages);
}

TEST(ResponseCacheTest, APageKeptAgainIsNotDroppedWithItsOlderKeeping) {
    TResponseCache cache;
    cache.Keep(Page(0), ReadResponse(1000, 1000));
    const qsizetype big = TResponseCache::MaxBytes / 5;
    for (int i = 1; i <= 3; ++i)
        cache.Keep(Page(i), ReadResponse(big, big));
    // Page 0 again, then more: the oldest keeping of page 0 goes first, but
    // its page stays as kept the second time.
    cache.Keep(Page(0), ReadResponse(1000, 1000));
    cache.Keep(Page(4), ReadResponse(big, big));
    cache.Keep(Page(5), ReadResponse(big, big));
    EXPECT_NE(cache.VariantOf(Page(0, "a")), nullptr);
    EXPECT_EQ(cache.VariantOf(Page(1, "a")), nullptr);
    EXPECT_LE(cache.Bytes(), TResponseCache::MaxBytes);
}

// A busy server's answer stands for no variant: a retry of it, or a later
// variant, goes to the server again. Other error pages are kept as pages.
TEST(ResponseCacheTest, AnswersThatMayPassAreNotKept) {
    const std::pair<int, bool> cases[] = {{200, true},  {404, true}, {408, false}, {429, false},
                                          {500, false}, {501, true}, {503, false}, {504, false}};
    for (const auto& [status, kept] : cases) {
        TResponseCache cache;
        TFetchedResponse r = ReadResponse(100, 100);
        r.Status = status;
        cache.Keep(Page(1), r);
        EXPECT_EQ(cache.VariantOf(Page(1, "a")) != nullptr, kept) << status;
    }
}

} // namespace
} // namespace linkvane
