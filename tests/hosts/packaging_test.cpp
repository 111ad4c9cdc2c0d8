// The consumer project, built out of the tree against an installed copy
// (once through the CMake package, once through pkg-config), drives a
// simulated camera with the module the package names. The install holds
// what users read, and the example hosts it carries build against it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "drive_check.h"

namespace {

class PackagingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PackagingTest, ConsumerBuiltAgainstTheInstalledPackageDrivesACamera) {
  const auto result = vorne_test::DrivePelcoCamera(
      std::string(VORNE_CONSUMERS_DIR "/") + GetParam() + "/vorne-consumer", {});
  EXPECT_NE(result.out.find("consumer: ok"), std::string::npos) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Installed, PackagingTest, ::testing::Values("cmake", "pkgconfig"));

// Every path the header, the programs and the man pages send a reader to.
TEST(Packaging, InstallHoldsThePagesDocumentsExamplesAndCompletions) {
  for (const char* file :
       {"share/man/man1/vornectl.1", "share/man/man1/vorne-camsim.1", "share/man/man3/vorne.3",
        "share/doc/vorne/README.md", "share/doc/vorne/HOSTS.md", "share/doc/vorne/CAMERAS.md",
        "share/doc/vorne/VENDOR_LIBRARIES.md", "share/doc/vorne/ARCHITECTURE.md",
        "share/doc/vorne/examples/CMakeLists.txt", "share/doc/vorne/examples/minimal_host.cpp",
        "share/doc/vorne/examples/plain_host.cpp", "share/doc/vorne/examples/windows_host.cpp",
        "share/bash-completion/completions/vornectl",
        "share/bash-completion/completions/vorne-camsim", "share/zsh/site-functions/_vornectl",
        "share/zsh/site-functions/_vorne-camsim", "lib/vorne/vorne.so"}) {
    EXPECT_EQ(access((std::string(VORNE_CONSUMERS_DIR "/prefix/") + file).c_str(), R_OK), 0)
        << file << " is not installed";
  }
}

// Built out of the installed examples, with no module beside them: only
// VORNE_MODULE can lead them to it.
TEST(Packaging, InstalledExamplesFindTheModuleThroughVorneModule) {
  for (const char* host : {"vorne-minimal-host", "vorne-plain-host"}) {
    const auto result = vorne_test::DrivePelcoCamera(
        std::string(VORNE_CONSUMERS_DIR "/examples/") + host, {},
        {{"VORNE_MODULE", VORNE_CONSUMERS_DIR "/prefix/lib/vorne/vorne.so"}});
    EXPECT_EQ(result.exitCode, 0) << host << result.err;
  }
}

}  // namespace
