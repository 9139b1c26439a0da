#ifndef TARVOLEN_TESTS_E2E_POSIX_TEST_SETTINGS_H_
#define TARVOLEN_TESTS_E2E_POSIX_TEST_SETTINGS_H_

// The deployment settings of the native launchers the end-to-end tests
// drive (TARVOLEN_TEST_SETTINGS of tests/e2e/CMakeLists.txt), whatever the
// build's own settings are. The built-in web hosts are the three of
// kGameHosts (game_folder.h); no public keys and no site name but in the
// launcher made with the test keys; the classic install mode but in the
// incremental launcher.
namespace tarvolen::testing::test_settings {

// The client the fallback launch starts.
inline constexpr char kDefaultClient[] = TARVOLEN_TEST_DEFAULT_CLIENT;
// The game server of the fallback client arguments (dotted IPv4).
inline constexpr char kFallbackGameServer[] =
    TARVOLEN_TEST_FALLBACK_GAME_SERVER;
// The address of the web server used when no web host resolves (port 80).
inline constexpr char kFallbackWebServer[] = TARVOLEN_TEST_FALLBACK_WEB_SERVER;

}  // namespace tarvolen::testing::test_settings

#endif  // TARVOLEN_TESTS_E2E_POSIX_TEST_SETTINGS_H_
