// Loading a library and finding its functions (platform/library.h) on the
// system's loader: a library the test builds, found and called; a library
// or a function that is not there fails with the system's reason and
// nothing loaded; and what a library asks about itself.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ProbeFn = int (*)(int);

TEST(PlatLibrary, LoadsALibraryAndCallsAFunctionItExports)
{
    std::string why;
    PlatLibrary lib = PlatLibraryLoad(QV_PROBE_LIBRARY, &why);
    ASSERT_NE(lib, nullptr) << why;
    PlatAnyFn f = PlatLibraryFind(lib, "qv_probe_answer");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(reinterpret_cast<ProbeFn>(f)(20), 41);
    EXPECT_EQ(PlatLibraryFind(lib, "qv_probe_missing"), nullptr);
    // The library knows itself by an address inside it, and its folder is
    // the one the test built it in.
    EXPECT_TRUE(PlatLibraryHolds(lib, reinterpret_cast<const void*>(f)));
    EXPECT_FALSE(PlatLibraryHolds(lib, reinterpret_cast<const void*>(&PlatLibraryLoad)));
    const std::string path = QV_PROBE_LIBRARY;
    EXPECT_EQ(PlatLibraryFolder(reinterpret_cast<const void*>(f)), path.substr(0, path.find_last_of('/') + 1));
    PlatLibraryFree(lib);
}

TEST(PlatLibrary, LoadsASystemLibraryByItsBareName)
{
    std::string why;
    PlatLibrary lib = PlatLibraryLoad("libz.so.1", &why);
    ASSERT_NE(lib, nullptr) << why;
    using VersionFn = const char* (*)();
    PlatAnyFn f = PlatLibraryFind(lib, "zlibVersion");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(reinterpret_cast<VersionFn>(f)()[0], '1');
    PlatLibraryFree(lib);
}

TEST(PlatLibrary, AMissingOrBrokenLibraryFailsWithTheReason)
{
    const struct {
        const char* path;
        const char* named; // what the reason names
    } cases[] = {
        {"/nonexistent/qv_no_such_library.so", "qv_no_such_library.so"},
        {"qv_no_such_library.so", "qv_no_such_library.so"},
        {"/etc/passwd", "/etc/passwd"}, // there, but no library
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_EQ(PlatLibraryLoad(c.path, &why), nullptr);
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
    }
}

TEST(PlatLibrary, ARelativeNameIsTakenFromTheWorkingFolder)
{
    EXPECT_EQ(PlatLibraryPath("/a/b.so"), "/a/b.so");
    const std::string rel = PlatLibraryPath("b.so");
    ASSERT_EQ(rel[0], '/');
    EXPECT_EQ(rel.substr(rel.size() - 5), "/b.so");
}

} // namespace
